// The game screen's sounds: the screen's own cues and the world's sound events of the
// frame, played through the game's sound player.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "client/audio/game_sounds.h"

namespace kh::core {
class Core;
}

namespace kh::game {

// The cues' sounds in cue order: cue 0 a refusal ("misc\error"), any other cue an
// acknowledgement ("misc\thunk"), at 99/100 of the effects volume; nothing to play while
// the effects volume is 0. Cues are effects and post nothing.
std::vector<audio::SoundChoice> cue_items(std::span<const std::uint8_t> cues,
                                          const audio::GameSounds& sounds);

// Once a frame: takes the game's cues and the world's sound events and plays them, cues
// first; an event's notice goes to the game's messages as a network-table entry. While the
// sounds are silenced both are dropped unplayed.
void sound_step(core::Core& core);

}  // namespace kh::game
