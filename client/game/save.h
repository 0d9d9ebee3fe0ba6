// Saving the running game from the game screen, and the playing time it stores.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "client/core/clock.h"
#include "client/game/game_start.h"
#include "client/savefile/savefile.h"

namespace kh::core {
class Core;
}

namespace kh::game {

// The milliseconds played at the core's total time `now`: the fixed value of a stopped
// timer, else the whole milliseconds since its start (none when `now` is earlier) plus
// those carried over, saturating at 4,294,967,295.
std::uint32_t playing_ms(const PlayingTime& timer, clock::Duration now);

// Saves the running game as "<file name>.sav" under the display name `name`. This stands in
// until the game step's upkeep is built: nothing is written, and the answer is WriteFailed.
std::expected<void, savefile::SaveError> save(core::Core& core, std::string_view file_name,
                                              std::string_view name);

}  // namespace kh::game
