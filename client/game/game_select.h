// Applying a new selection on the game screen, and the control-group keys: the click voice,
// the command that tells the world, and the local selection that the screen reads.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "client/game/game_state.h"
#include "client/game/mapview.h"
#include "client/game/view_sprites.h"

namespace kh::game {

// The note a session gets when clicks blew a critter up, which draws from the world's
// generator outside the commands.
inline constexpr std::string_view kCritterNote =
    "a critter was killed by repeated clicks (single player)";

// The ids become the local selection and the world is told with a `Command::Select`; the
// voice plays for one unit, or for the first of many under the Enhanced rules.
void apply_selection(GameState& game, GameScreenState& screen, std::span<const std::uint32_t> ids,
                     bool voice);

// A control-group key or group-bar button of the local seat: mode 0 stores the world's
// selection as the group, 1 recalls it and 2 recalls it and centres the view on it; a second
// recall within half a second only reselects and centres. Nothing under the Classic rules, and
// only showing while the command card chooses a target. `time` is the core's running time
// in milliseconds.
void group_action(GameState& game, GameScreenState& screen, const view::SpriteSets* sprites,
                  MapView& view, std::uint8_t mode, std::uint8_t group, bool targeting,
                  std::uint64_t time);

}  // namespace kh::game
