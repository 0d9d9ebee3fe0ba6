#include "client/core/settings_screen.h"

namespace kh::settings {

void enter(core::Core&) {}

}  // namespace kh::settings
