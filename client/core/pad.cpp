#include "client/core/pad.h"

namespace kh::pad {

void frame(core::Core&, clock::Duration, const sdl::WindowMetrics&) {}

}  // namespace kh::pad
