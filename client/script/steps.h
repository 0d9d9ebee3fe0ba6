// A scripted scene's part of the core's frame.
#pragma once

#include "client/shell/metrics.h"

namespace kh::core {
class Core;
}

namespace kh::script {

// Stand-ins until the scene runner: runs the scene's steps of this frame (pushing input,
// setting the scene pointer), and copies the frame's sound log into the run.
void apply_steps(core::Core& core, const sdl::WindowMetrics& metrics);
void log_sounds(core::Core& core);

}  // namespace kh::script
