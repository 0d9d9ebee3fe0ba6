#include "client/core/screenshot.h"

namespace kh::screenshot {

void write_pending(core::Core&) {}

}  // namespace kh::screenshot
