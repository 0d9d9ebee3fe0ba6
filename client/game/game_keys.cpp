/*
 * Turns the keys pressed this frame into game actions. A key and the held modifiers form a chord,
 * the player's key map resolves it, and the resolved chord's default action is carried out. Speed
 * and pause go into the game's command queue, while view moves, remembered views and the music
 * volume change client state at once. Space and the idle worker key are handled apart from that
 * path, and nothing runs when the panel has already handled the input.
 */
#include "client/game/game_keys.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "client/core/core.h"
#include "client/core/frame.h"
#include "client/game/game_select.h"
#include "client/game/mapview.h"
#include "client/game/messages.h"
#include "client/game/panel.h"
#include "client/game/screen_steps.h"
#include "client/game/view.h"
#include "client/shell/queries.h"

namespace kh::game {

namespace {

using keymap::ActionKind;
using keymap::GroupOp;
using sdl::InputKey;
using sdl::KeyKind;

// Looks in the queue because a Pause that still waits there does not show in the world's paused
// flag.
bool pause_waits(const GameState& game) {
    return std::ranges::any_of(game.commands, [](const world::Command& c) {
        return std::holds_alternative<world::commands::Pause>(c.v);
    });
}

// Keeps a view of view_tiles inside the map: on 128 tiles with 14 in view the last corner is 114.
// The inner max gives 0 for a view larger than the map, as std::clamp needs an upper bound no
// lower than the lower one.
std::int32_t clamp_tile(std::int64_t tile, std::int64_t map_tiles, std::int64_t view_tiles) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(tile, 0, std::max<std::int64_t>(0, map_tiles - view_tiles)));
}

// The view's size in whole tiles, from its area at the zoom.
std::array<std::int32_t, 2> view_tiles(const MapView& view) {
    const auto tiles = [&](std::uint32_t area) {
        const std::int32_t n =
            mapview::round_i32(static_cast<float>(area) * view.zoom / mapview::kTilePixels);
        // An area or zoom that rounds to no tiles at all gets a fallback size, so callers always
        // have a positive one.
        return n > 0 ? n : mapview::kFallbackTiles;
    };
    return {tiles(view.area_w), tiles(view.area_h)};
}

// Moves the view's top-left corner onto the tile, kept inside the map.
void show_tile(MapView& view, const world::World& world, std::int32_t x, std::int32_t y) {
    const auto [w, h] = view_tiles(view);
    mapview::scroll_to_tile(view, clamp_tile(x, world.terrain.width, w),
                            clamp_tile(y, world.terrain.height, h));
}

// A tile is 32 pixels, so 16 per tile of size is half the footprint: a unit 2 tiles wide is
// centred 32 pixels right of its position. The centre is set directly, without the clamp of
// show_tile().
void centre_on_unit(MapView& view, const world::Unit& unit) {
    view.centre_x = static_cast<float>(unit.pixel.x() + 16 * unit.width);
    view.centre_y = static_cast<float>(unit.pixel.y() + 16 * unit.height);
}

// Space: the next of the last eight alerts, from the newest again after a second without.
void alert_jump(core::Core& core, std::uint64_t now) {
    AlertHistory& alerts = *core.alerts;
    // The min makes the gap 0 when the stored time is later than now; the unsigned subtraction
    // would otherwise wrap to a huge gap and restart the round.
    if (now - std::min(now, alerts.newest_ms) > 1000) alerts.index = 0;
    const Point tile = alerts.tiles[alerts.index % alerts.tiles.size()];
    alerts.index = static_cast<std::uint8_t>((alerts.index + 1) % alerts.tiles.size());
    // The jump renews the time as well, so presses at most 1000 ms apart keep stepping through the
    // alerts.
    alerts.newest_ms = now;
    show_tile(*core.view, core.game->world, tile.x, tile.y);
}

// Steps from the replay's speed when there is one, else from the world's. The ends hold, since 255
// + 1 would wrap to 0 and 0 - 1 to 255.
std::uint8_t changed_speed(const GameState& game, bool up) {
    const std::uint8_t speed = game.session->replay_speed().value_or(game.world.game_speed);
    if (up) return speed == 255 ? speed : static_cast<std::uint8_t>(speed + 1);
    return speed == 0 ? speed : static_cast<std::uint8_t>(speed - 1);
}

// The first selected unit, when the viewer may look at it.
void centre_on_selection(core::Core& core) {
    const GameState& game = *core.game;
    const std::vector<std::uint32_t>& selection = core.game_screen->selection;
    if (selection.empty()) return;
    const world::Unit* unit = game.world.find_unit(selection.front());
    // The seat's own units can always be centred on; another owner's only while its invisibility
    // timer is 0, or the key would give away where it is.
    if (!unit || (unit->owner != game.local_seat && unit->invisibility_timer != 0)) return;
    centre_on_unit(*core.view, *unit);
}

// The music mute key: the volume it took away comes back.
void toggle_music(settings::Settings& s) {
    if (s.music_before_mute) {
        // The exchange empties the saved volume while reading it, so the next press mutes again.
        // An emptied optional, not a volume of 0, marks the unmuted state, so muting at volume 0
        // also works.
        s.music_volume = *std::exchange(s.music_before_mute, std::nullopt);
    } else {
        s.music_before_mute = s.music_volume;
        s.music_volume = 0;
    }
}

// Needs the game, view and game screen, which key_input() checks. The panel and sprites may be
// missing and are tested where they are used.
void carry_out(core::Core& core, const keymap::KeyAction& action, std::uint64_t now) {
    GameState& game = *core.game;
    MapView& view = *core.view;
    GameScreenState& screen = *core.game_screen;
    switch (action.kind) {
        case ActionKind::Group: {
            // Tells the group action that the card is waiting for a target or a site.
            const bool targeting = core.panel && panel::awaits_target_or_site(core.panel->mode);
            const std::uint8_t mode = action.op == GroupOp::Make     ? mouse::kSetGroup
                                      : action.op == GroupOp::Select ? mouse::kRecallGroup
                                                                     : mouse::kShowGroup;
            group_action(game, screen, core.sprites ? &*core.sprites : nullptr, view, mode,
                         action.number, targeting, now);
            break;
        }
        case ActionKind::Speed:
            game.commands.push_back(world::commands::SetSpeed{
                game.local_seat, changed_speed(game, action.number != 0)});
            break;
        case ActionKind::CentrePrimary:
            centre_on_selection(core);
            break;
        case ActionKind::ToggleMusic:
            toggle_music(core.settings);
            break;
        case ActionKind::Pause:
            game.commands.push_back(pause_command(game));
            break;
        case ActionKind::GotoView: {
            // The remainder keeps any number inside the array. show_tile() clamps the corner
            // again, which matters when the zoom has changed since it was remembered.
            const auto& corner = screen.views[action.number % screen.views.size()];
            show_tile(view, game.world, corner[0], corner[1]);
            break;
        }
        case ActionKind::RememberView: {
            // The view's corner in tiles, the same form in which GotoView hands it to show_tile().
            const mapview::TileRect r = mapview::tile_rect(view, 0, 0);
            screen.views[action.number % screen.views.size()] = {r.x, r.y};
            break;
        }
        default:  // the in-game menu's
            break;
    }
}

}  // namespace

// Left and right keys count alike. The results must stay in the order shift, ctrl, alt, because
// they fill the struct by position.
Modifiers held_modifiers(const input::Input& in) {
    const auto either = [&](KeyKind left, KeyKind right) {
        return sdl::held_either(in, InputKey::of(left), InputKey::of(right));
    };
    return {either(KeyKind::LeftShift, KeyKind::RightShift),
            either(KeyKind::LeftCtrl, KeyKind::RightCtrl),
            either(KeyKind::LeftAlt, KeyKind::RightAlt)};
}

// Gives the chord after the player's key map, not the one typed; none when the key forms no chord
// or the map resolves it to nothing.
std::optional<keymap::Chord> key_action(const keymap::KeyMap& map, InputKey key,
                                        Modifiers modifiers) {
    const std::optional<keymap::Chord> chord =
        keymap::chord_for_key(key, modifiers.shift, modifiers.ctrl, modifiers.alt);
    if (!chord) return std::nullopt;
    return keymap::resolve(map, *chord);
}

std::optional<keymap::KeyAction> key_command(const keymap::Chord& chord, bool enhanced) {
    // Digits do nothing without the enhanced rules, whatever modifiers are held.
    if (chord.key.kind == keymap::KeyKind::Digit && !enhanced) return std::nullopt;
    return keymap::default_action(chord);
}

// Asks the map about the chord as typed, without resolving it first as key_action() does.
bool is_idle_worker_key(const keymap::KeyMap& map, InputKey key, Modifiers modifiers) {
    const std::optional<keymap::Chord> chord =
        keymap::chord_for_key(key, modifiers.shift, modifiers.ctrl, modifiers.alt);
    return chord && keymap::is_idle_worker_key(map, *chord);
}

world::Command pause_command(const GameState& game) {
    const std::uint8_t seat = game.local_seat;
    // Running with no Pause waiting gives Pause. Running with one waiting gives Resume, so a
    // second press before the queue is carried out takes the first back, and so does paused with
    // none waiting.
    if (game.world.paused != pause_waits(game)) return world::commands::Resume{seat};
    return world::commands::Pause{seat};
}

void key_input(core::Core& core) {
    if (!core.game || !core.game_screen || !core.view || (core.panel && core.panel->handled))
        return;
    const input::Input& in = core.input;
    const Modifiers modifiers = held_modifiers(in);
    const std::uint64_t now = core.clock.total.whole_ms();
    const bool enhanced = core.game->world.rules.enhanced;
    const bool space =
        std::ranges::find(in.pressed, InputKey::of(KeyKind::Space)) != in.pressed.end();
    if (space && core.alerts && enhanced) alert_jump(core, now);

    const keymap::KeyMap& map = core.settings.key_map;
    // Read once from the extras in effect rather than from the raw settings.
    const bool idle_worker_extra = core::value_of(core::effective_extras(core), "idle-worker") != 0;
    for (const InputKey key : in.pressed) {
        if (idle_worker_extra && is_idle_worker_key(map, key, modifiers)) {
            next_idle_worker(*core.game, *core.game_screen, &*core.view);
            // The key is used up here, so it cannot also trigger an action bound to the same
            // chord.
            continue;
        }
        const std::optional<keymap::Chord> chord = key_action(map, key, modifiers);
        if (!chord) continue;
        if (const auto action = key_command(*chord, enhanced)) carry_out(core, *action, now);
    }
}

// Selects the idle worker after the last one picked and goes round at the end: with 4, 9 and 15
// idle, a last pick of 9 gives 15, and 15 gives 4. The search by id needs the list in ascending
// order, and it still finds a successor when the last pick is no longer idle. With none idle
// nothing changes, not even the selection.
void next_idle_worker(GameState& game, GameScreenState& state, MapView* view) {
    const std::vector<std::uint32_t> idle = panel::idle_workers(game.world, game.local_seat);
    if (idle.empty()) return;
    auto next = idle.begin();
    if (state.last_idle_worker) {
        next = std::ranges::upper_bound(idle, *state.last_idle_worker);
        if (next == idle.end()) next = idle.begin();
    }
    const std::uint32_t pick = *next;
    state.last_idle_worker = pick;
    apply_selection(game, state, std::array{pick}, true);
    // The view is optional: without one the worker is still selected and only the move is left
    // out.
    if (view)
        if (const world::Unit* unit = game.world.find_unit(pick)) centre_on_unit(*view, *unit);
}

}  // namespace kh::game
