#include "client/frontend/dispatch.h"

namespace kh::app {

void screen_frame(core::Core&) {}

}  // namespace kh::app
