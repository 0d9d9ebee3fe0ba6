/*
 * Turns a new selection or a control-group key into commands queued for the world, a click voice
 * and the screen's own selection. Both entry points share the voice helper, which compares the
 * world before and after the click. Group keys leave the decision to `mouse::group_selection` and
 * carry out those parts of its outcome that are set.
 */
#include "client/game/game_select.h"

#include <vector>

#include "client/game/view.h"
#include "sim/select.h"
#include "sim/sound.h"

namespace kh::game {
namespace {

bool is_dying(const world::World& world, std::uint32_t id) {
    const world::Unit* unit = world.find_unit(id);
    return unit && unit->dying;
}

// The clicked voice of the unit. Clicks that blow a critter up change the world outside the
// commands, which a recording must hear of: the generator moves, or the unit dies without a
// draw.
void click_voice(GameState& game, std::uint32_t id) {
    // Both values are read before the click, which can change them. A unit already dying does not
    // count as killed again.
    const std::uint32_t before = game.world.rng.state();
    const bool was_dying = is_dying(game.world, id);
    sound::unit_clicked(game.world, id);
    if (game.world.rng.state() != before || (!was_dying && is_dying(game.world, id)))
        game.session->note_inexact(kCritterNote);
}

}  // namespace

void apply_selection(GameState& game, GameScreenState& screen, std::span<const std::uint32_t> ids,
                     bool voice) {
    if (voice && !ids.empty() && (ids.size() == 1 || game.world.rules.enhanced))
        click_voice(game, ids.front());
    // The command may name fewer units than the local selection, which keeps every id.
    game.commands.push_back(
        world::Command::Select{game.local_seat, select::recall_keys(game.world, ids)});
    screen.last_group_key.reset();
    screen.selection.assign(ids.begin(), ids.end());
}

void group_action(GameState& game, GameScreenState& screen, const view::SpriteSets* sprites,
                  MapView& view, std::uint8_t mode, std::uint8_t group, bool targeting,
                  std::uint64_t time) {
    const std::uint8_t player = game.local_seat;
    std::span<const std::uint32_t> members;
    // A seat or group out of range leaves the span empty instead of indexing past the arrays.
    if (player < world::kPlayerSlots && group < world::kControlGroups)
        members = game.world.groups[player].control_groups[group];
    const mouse::PointerContext context =
        mouse::PointerContext::build(game.world, player, view::visible_tiles(view), sprites);
    mouse::GroupOutcome out = mouse::group_selection(
        context, members, {player, mode, group, targeting, time}, screen.last_group_key);
    if (out.key) screen.last_group_key = out.key;
    if (out.command) game.commands.push_back(std::move(*out.command));
    if (out.camera) {
        // The middle of a tile in map pixels: tile 4 gives 4.5 * 32 = 144.
        auto middle = [](std::int32_t tile) {
            return static_cast<float>((tile + 0.5) * mapview::kTilePixels);
        };
        view.centre_x = middle((*out.camera)[0]);
        view.centre_y = middle((*out.camera)[1]);
    }
    if (out.selection) {
        // Must come before the move below, which takes the list out of the outcome.
        if (!out.selection->empty()) click_voice(game, out.selection->front());
        screen.selection = std::move(*out.selection);
    }
}

}  // namespace kh::game
