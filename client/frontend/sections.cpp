/*
 * Passes the multiplayer section of the front-end frame on to multiplayer_frame.
 */
#include "client/frontend/sections.h"

#include "client/core/core.h"
#include "client/frontend/multiplayer.h"

namespace kh::frontend {

void multiplayer_section(core::Core& core) { multiplayer_frame(core); }

}  // namespace kh::frontend
