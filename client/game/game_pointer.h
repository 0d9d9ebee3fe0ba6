// Orders from the pointer: once a frame the game screen picks the cursor, moves the view by
// the minimap, pings the allies, hands left clicks on the map to the selection, and turns a
// right click, a pending panel action or a pending building into one command for the local
// player's selection. Commands wait on the game's command list for the next game step.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "client/game/game_state.h"
#include "client/game/panel.h"
#include "client/game/view_sprites.h"

namespace kh::core {
class Core;
}
namespace kh::view {
struct TileBounds;
}

namespace kh::game {

// The per-frame pointer dispatch of the game screen.
void pointer_input(core::Core& core);

}  // namespace kh::game

namespace kh::mouse {

using MapPoint = std::optional<std::array<float, 2>>;

// The tile of a map point: each coordinate toward zero, saturated, then shifted right by 5.
std::array<std::int32_t, 2> tile_of(std::array<float, 2> point);

// The order a right click at tile (tx, ty) gives the local player's selection: a rally point
// per selected building that takes one, else a smart order or an attack-move. Without a map
// point (a minimap click) there is no target.
void right_click_order(game::GameState& game, game::GameScreenState& screen,
                       const view::SpriteSets* sprites, const view::TileBounds& visible,
                       MapPoint point, std::int32_t tx, std::int32_t ty, bool smart_attack_move,
                       bool queue);

// The action code a targeting mode sends, kinds 0-8.
std::optional<std::uint8_t> action_code(panel::CardMode mode);

// Completes the command card's targeted action at the tile; the mode ends either way.
void aim_pending_action(game::GameState& game, game::GameScreenState& screen, panel::CardMode& mode,
                        const view::SpriteSets* sprites, const view::TileBounds& visible,
                        MapPoint point, std::int32_t tx, std::int32_t ty, bool queue);

// The notice of a refused building site, by the site check's status.
std::optional<std::uint16_t> refusal_notice(std::uint8_t status);

// The cue of a building site that fits, and of one refused.
inline constexpr std::uint8_t kSiteFitsCue = 1;
inline constexpr std::uint8_t kSiteRefusedCue = 0;

// The worker is ordered to build the type at the tile when the site fits; a refused site
// gives its notice and the placement goes on.
void place_building(game::GameState& game, std::uint32_t worker, panel::CardMode& mode,
                    std::uint8_t type, std::int32_t tx, std::int32_t ty, bool queue);

}  // namespace kh::mouse
