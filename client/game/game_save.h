// Saving the running game from the game screen: what the screen knows of the game, with
// the world and the remembered start, written as a saved game that game start restores as
// it was.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "base/codec.h"
#include "client/core/clock.h"
#include "client/game/game_start.h"
#include "client/host/storage.h"
#include "client/savefile/savefile.h"
#include "sim/world/world.h"

namespace kh::core {
class Core;
}

namespace kh::savefile {

// The saved game's bytes: a header of kind Single from the start, the world's rules and
// the name and time, then `screen` with the world's snapshot. Under Classic rules the
// playing time and the per-seat bytes are left out, so they load as unknown and default.
codec::Buffer save_game(const world::World& world, const game::RememberedStart& start,
                        SaveSession screen, std::string_view name, std::uint64_t time);

}  // namespace kh::savefile

namespace kh::game {

// The milliseconds played at the core's total time `now`: the fixed value of a stopped
// timer, else the whole milliseconds since its start (none when `now` is earlier) plus
// those carried over, saturating at 4,294,967,295.
std::uint32_t playing_ms(const PlayingTime& timer, clock::Duration now);

// Writes a save of the kind as "<name>.sav", ".mlt" or ".net" into the save folder; an
// older file of the name is replaced only once the new one is whole.
std::expected<void, savefile::SaveError> write_save_file(const storage::Storage& storage,
                                                         std::string_view name,
                                                         savefile::SaveKind kind,
                                                         std::span<const std::uint8_t> bytes);

// Saves the running game as "<file name>.sav" under the display name `name`. WriteFailed
// without a game, a remembered start or the game screen's colour cycling and view, or when
// the write fails; CantCreate when the file or its folder can't be made (a file name that
// is not a single name among them). A failed save leaves the game running as it was.
std::expected<void, savefile::SaveError> save(core::Core& core, std::string_view file_name,
                                              std::string_view name);

}  // namespace kh::game
