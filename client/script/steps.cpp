#include "client/script/steps.h"

namespace kh::script {

void apply_steps(core::Core&, const sdl::WindowMetrics&) {}
void log_sounds(core::Core&) {}

}  // namespace kh::script
