#include "client/frontend/sections.h"

#include "client/core/core.h"
#include "client/frontend/multiplayer.h"

namespace kh::frontend {

void custom_setup_section(core::Core&) {}
void settings_section(core::Core&) {}
void multiplayer_section(core::Core& core) { multiplayer_frame(core); }
void save_dialog_section(core::Core&) {}

bool savedlg_open(const core::Core&) { return false; }

}  // namespace kh::frontend
