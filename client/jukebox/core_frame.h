// The jukebox's frame on the application core.
#pragma once

namespace kh::core {
class Core;
}

namespace kh::jukebox {

// Advances the core's jukebox by the frame time, with the core's audio, its game files as
// the track source and a scripted scene's waiting reads.
void frame(core::Core& core);

}  // namespace kh::jukebox
