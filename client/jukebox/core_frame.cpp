#include "client/jukebox/core_frame.h"
#include "client/script/scene_run.h"  // upward: the scene run the core holds

#include <chrono>

#include "client/core/core.h"  // upward: the jukebox's frame reads the core

namespace kh::jukebox {

void frame(core::Core& core) {
    const clock::Duration& dt = core.clock.frame_time;
    const auto elapsed = std::chrono::seconds(dt.seconds) + std::chrono::nanoseconds(dt.nanos);
    GameTracks tracks(core.resources.data);
    core.jukebox.frame({elapsed, core.audio, tracks, core.scene.has_value()});
}

}  // namespace kh::jukebox
