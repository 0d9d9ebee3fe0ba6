#include "client/game/game_pointer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "client/core/core.h"
#include "client/core/frame.h"
#include "client/game/game_select.h"
#include "client/game/messages.h"
#include "client/game/minimap.h"
#include "client/game/mouse.h"
#include "client/game/view.h"
#include "client/shell/window.h"
#include "sim/rally.h"
#include "sim/tech.h"
#include "sim/world/world.h"

namespace kh::mouse {
namespace {

using world::Command;

constexpr std::uint8_t kFlashFrames = 31;
constexpr std::uint8_t kAttackMove = 8;
constexpr std::uint8_t kRepairKind = 4;
constexpr std::uint8_t kAttackGroundKind = 5;
constexpr std::uint8_t kCastKind = 8;
constexpr std::int64_t kMarkerInset = 8;  // a minimap right click marks near the tile's corner

std::int32_t saturate(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

Command queued_if(bool queue, std::uint8_t player, Command command) {
    if (!queue) return command;
    return Command::Queued{player, world::InnerCommand(std::move(command))};
}

// The unit flashes its outline; without a target the marker goes to the map point, or to the
// tile's corner moved in by `inset` for a minimap order.
void feedback(game::GameState& game, game::GameScreenState& screen,
              std::optional<std::uint32_t> target, MapPoint point, std::int32_t tx, std::int32_t ty,
              std::int64_t inset) {
    if (target) {
        if (world::Unit* unit = game.world.find_unit(*target)) unit->flash_timer = kFlashFrames;
        return;
    }
    game::OrderMarker& marker = screen.order_marker;
    marker.active = 1;
    marker.age = 0;
    if (point) {
        marker.x = sdl::saturate_i32(std::floor(double{(*point)[0]}));
        marker.y = sdl::saturate_i32(std::floor(double{(*point)[1]}));
    } else {
        marker.x = saturate(std::int64_t{tx} * mapview::kTilePixels + inset);
        marker.y = saturate(std::int64_t{ty} * mapview::kTilePixels + inset);
    }
}

std::optional<std::uint32_t> target_at(const game::GameState& game, const PointerContext& context,
                                       MapPoint point, std::int32_t tx, std::int32_t ty) {
    if (!point) return std::nullopt;
    return context.order_target(game.world, (*point)[0], (*point)[1], tx, ty);
}

// Every selected unit is the player's own fighter: no worker, no building.
bool all_fighters(const world::World& world, std::uint8_t player,
                  std::span<const std::uint32_t> selection) {
    return !selection.empty() && std::ranges::all_of(selection, [&](std::uint32_t id) {
        const FightingFlags f = fighting_flags(world, player, id);
        return f.owned && f.attacks && !f.worker && !f.building;
    });
}

}  // namespace

std::array<std::int32_t, 2> tile_of(std::array<float, 2> point) {
    return {sdl::saturate_i32(point[0]) >> 5, sdl::saturate_i32(point[1]) >> 5};
}

void right_click_order(game::GameState& game, game::GameScreenState& screen,
                       const view::SpriteSets* sprites, const view::TileBounds& visible,
                       MapPoint point, std::int32_t tx, std::int32_t ty, bool smart_attack_move,
                       bool queue) {
    const std::uint8_t p = game.local_seat;
    const std::vector<std::uint32_t>& selection = screen.selection;
    std::optional<std::uint32_t> target;
    bool orderable = false;
    {
        const PointerContext context = PointerContext::build(game.world, p, visible, sprites);
        target = target_at(game, context, point, tx, ty);
        const UnitView* first = selection.empty() ? nullptr : context.view_of(selection.front());
        const bool on_itself = target && selection.size() == 1 && *target == selection.front();
        orderable = first && first->owner == p && first->mobile && !on_itself;
    }
    const Point tile{tx, ty};
    if (!selection.empty() && rally::takes_rally_point(game.world, p, selection.front())) {
        for (const std::uint32_t id : selection)
            if (rally::takes_rally_point(game.world, p, id))
                game.commands.push_back(Command::SetRallyPoint{p, id, target, tile});
        feedback(game, screen, target, point, tx, ty, kMarkerInset);
        return;
    }
    if (!orderable) return;
    Command order = smart_attack_move && !target && all_fighters(game.world, p, selection)
                        ? Command(Command::OrderSelection{p, kAttackMove, std::nullopt, tile})
                        : Command(Command::SmartOrder{p, target, tile});
    game.commands.push_back(queued_if(queue, p, std::move(order)));
    game.world.push_unit_event(selection.front());
    feedback(game, screen, target, point, tx, ty, kMarkerInset);
}

std::optional<std::uint8_t> action_code(panel::CardMode mode) {
    // Move, Attack, Patrol, Harvest, Repair, Attack ground, Demolish, Unload at; a cast sends
    // its spell.
    constexpr std::array<std::uint8_t, 8> kCodes = {3, 8, 5, 23, 27, 17, 19, 29};
    if (mode.kind == kCastKind) return mode.arg;
    if (mode.kind < kCodes.size()) return kCodes[mode.kind];
    return std::nullopt;
}

void aim_pending_action(game::GameState& game, game::GameScreenState& screen, panel::CardMode& mode,
                        const view::SpriteSets* sprites, const view::TileBounds& visible,
                        MapPoint point, std::int32_t tx, std::int32_t ty, bool queue) {
    const std::optional<std::uint8_t> action = action_code(mode);
    if (!action) return;
    const std::uint8_t kind = mode.kind;
    mode.kind = panel::kNormalMode;  // whatever follows, the action ends
    const std::vector<std::uint32_t>& selection = screen.selection;
    if (selection.empty()) return;
    const std::uint8_t p = game.local_seat;
    std::optional<std::uint32_t> target;
    {
        const PointerContext context = PointerContext::build(game.world, p, visible, sprites);
        target = target_at(game, context, point, tx, ty);
    }
    if (kind == kRepairKind && !target) return;
    const world::OptionalUnit aimed = kind == kAttackGroundKind ? std::nullopt : target;
    game.commands.push_back(
        queued_if(queue, p, Command::OrderSelection{p, *action, aimed, Point{tx, ty}}));
    game.world.push_unit_event(selection.front());
    feedback(game, screen, target, point, tx, ty, 0);
}

std::optional<std::uint16_t> refusal_notice(std::uint8_t status) {
    // Statuses 1-7: off the map, then the kinds of obstruction.
    constexpr std::array<std::uint16_t, 7> kNotices = {442, 444, 445, 447, 448, 446, 443};
    if (status == 0 || status > kNotices.size()) return std::nullopt;
    return kNotices[status - 1];
}

void place_building(game::GameState& game, std::uint32_t worker, panel::CardMode& mode,
                    std::uint8_t type, std::int32_t tx, std::int32_t ty, bool queue) {
    const Point site = tech::snap_to_mover_grid(game.world, type, tx, ty);
    const std::uint8_t status =
        tech::site_status_for_cursor(game.world, type, site.x, site.y, worker);
    if (status != 0) {
        game.sound_cues.push_back(kSiteRefusedCue);
        if (const auto code = refusal_notice(status))
            game.messages.push_back(game::Notice{game::Notice::Stat{*code}});
        return;
    }
    const std::uint8_t p = game.local_seat;
    game.sound_cues.push_back(kSiteFitsCue);
    game.world.push_unit_event(worker);
    game.commands.push_back(queued_if(queue, p, Command::Build{p, worker, type, site}));
    if (!queue) mode.kind = panel::kNormalMode;  // a queued placement stays for the next one
}

}  // namespace kh::mouse

namespace kh::game {
namespace {

using input::Button;
using mouse::MapPoint;
using mouse::Region;
using mouse::Targeting;
using sdl::InputKey;
using sdl::KeyKind;

constexpr Button kRightButton{1, 0};
constexpr std::uint32_t kPingTicks = 12;  // between two pings of the local player

bool held(const input::Input& in, KeyKind left, KeyKind right) {
    return in.is_held(InputKey::of(left)) || in.is_held(InputKey::of(right));
}

bool pressed(const std::vector<Button>& buttons, Button b) {
    return std::ranges::find(buttons, b) != buttons.end();
}

double now_seconds(const core::Core& core) {
    return static_cast<double>(core.clock.total.seconds) +
           static_cast<double>(core.clock.total.nanos) / 1e9;
}

// What one frame of the dispatch works with, computed once in steps 2 and 5.
struct Frame {
    GameState& game;
    GameScreenState& screen;
    PanelState& panel;
    MapView& view;
    const view::SpriteSets* sprites;
    view::TileBounds visible;
    MapPoint map_point;
    std::array<std::int32_t, 2> tile{};                    // of the map point
    std::optional<std::array<std::int32_t, 2>> picture{};  // the pointer, whole pixels
    std::optional<std::array<std::int32_t, 2>> minimap_tile{};
    mapview::TileRect tiles{};  // the view in whole tiles
    std::int32_t map_width = 0;
    std::int32_t map_height = 0;
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool smart_attack_move = false;
    bool minimap_ping = false;
};

// The view centres on the minimap's picture point, as far as the map allows.
void centre_on_minimap(Frame& f) {
    if (!f.picture) return;
    const auto [px, py] = *f.picture;
    const auto [x, y] = minimap::view_origin(f.map_width, px, py, f.tiles.width, f.tiles.height,
                                             std::max(f.map_width - f.tiles.width, 0),
                                             std::max(f.map_height - f.tiles.height, 0));
    mapview::scroll_to_tile(f.view, x, y);
}

// Step 3: the building site given at game start, once the world has made two steps.
void start_placement(Frame& f) {
    PanelState::StartPlacement& start = f.panel.start_placement;
    if (!start.confirmed || f.panel.mode.kind != panel::kPlacementMode ||
        f.screen.selection.empty() || !start.shown || f.game.world.tick < 2)
        return;
    start.confirmed = false;
    mouse::place_building(f.game, f.screen.selection.front(), f.panel.mode, f.panel.mode.arg,
                          start.x, start.y, false);
}

// Step 4: the left release ends a press on the map with a selection.
void left_release(Frame& f, const core::Core& core) {
    f.screen.minimap_drag = false;
    mouse::MapPress& press = f.screen.map_press;
    if (!press.down) return;
    press.down = false;
    if (!f.map_point) return;
    mouse::Release release{press.x,    press.y, (*f.map_point)[0],  (*f.map_point)[1], press.shift,
                           press.ctrl, f.alt,   press.double_click, std::nullopt};
    if (core.input.tap_radius)
        release.tap_radius = mapview::round_i32(*core.input.tap_radius * f.view.zoom);
    const std::optional<mouse::Selected> selected =
        mouse::release_select(f.game.world, f.game.local_seat, f.sprites, f.visible, release,
                              f.screen.selection, f.screen.memory);
    if (selected) apply_selection(f.game, f.screen, selected->ids, selected->voice);
}

// Step 8: the cursor of the frame, with the pointer's picture position.
void frame_cursor(Frame& f, core::Core& core) {
    if (!f.picture) return;
    const Region region = mouse::pointer_region(core.hud->layout, (*f.picture)[0], (*f.picture)[1]);
    mouse::CursorClass where = mouse::CursorClass::Other;
    std::vector<std::uint8_t> owners;
    if (region == Region::Minimap) {
        where = mouse::CursorClass::Minimap;
    } else if (region == Region::Map) {
        where = mouse::CursorClass::Map;
        if (f.map_point && f.sprites)
            owners = mouse::owners_under_pointer(f.game.world, f.game.local_seat, *f.sprites,
                                                 f.visible, (*f.map_point)[0], (*f.map_point)[1]);
    }
    const std::optional<WaitInfo> wait = f.game.session->waiting();
    const std::array<std::int8_t, 2> edge =
        core.scroll ? core.scroll->edge_dir : std::array<std::int8_t, 2>{};
    const core::Cursor shape = mouse::choose_cursor(owners, edge, f.game.local_seat, where,
                                                    mouse::targeting_of(f.panel.mode.kind),
                                                    wait && wait->over_2s, f.game.world.paused);
    core.hud->cursor = GameCursor{shape, (*f.picture)[0], (*f.picture)[1]};
}

// Step 9.1: an Alt press on the minimap pings the allies, at most once in 12 ticks.
bool ping(Frame& f) {
    if (!f.alt || !f.minimap_ping || !f.picture || f.game.world.paused ||
        !f.game.session->is_network() || !f.minimap_tile)
        return false;
    const std::uint32_t tick = f.game.world.tick;
    std::optional<std::uint32_t>& last = f.game.last_ping;
    const std::int64_t since = std::int64_t{tick} - (last ? std::int64_t{*last} : 0);
    if (last && since >= 0 && since < kPingTicks) return true;
    last = tick;
    const auto [x, y] = *f.minimap_tile;
    f.game.session->send_ping(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
    return true;
}

void right_click(Frame& f, std::int32_t tx, std::int32_t ty, MapPoint point, bool queue) {
    mouse::right_click_order(f.game, f.screen, f.sprites, f.visible, point, tx, ty,
                             f.smart_attack_move, queue);
}

void aim(Frame& f, std::int32_t tx, std::int32_t ty, MapPoint point, bool queue) {
    mouse::aim_pending_action(f.game, f.screen, f.panel.mode, f.sprites, f.visible, point, tx, ty,
                              queue);
}

void cancel(Frame& f) { f.panel.mode = panel::CardMode{}; }

void minimap_press(Frame& f, bool left, Targeting mode, bool queue) {
    const bool second = f.panel.second_mouse_style;
    if (left && mode == Targeting::Target) {
        if (f.minimap_tile) aim(f, (*f.minimap_tile)[0], (*f.minimap_tile)[1], std::nullopt, queue);
        return;
    }
    if (!left && mode == Targeting::None && !second) {
        if (f.minimap_tile)
            right_click(f, (*f.minimap_tile)[0], (*f.minimap_tile)[1], std::nullopt, queue);
        return;
    }
    centre_on_minimap(f);
    f.screen.minimap_drag = left;
}

void map_press(Frame& f, const core::Core& core, bool left, Targeting mode, bool queue) {
    if (!left && mode != Targeting::None) return cancel(f);
    if (!f.map_point) return;
    const auto [tx, ty] = f.tile;
    if (mode == Targeting::None && left) {
        mouse::remember_press(f.screen.map_press, (*f.map_point)[0], (*f.map_point)[1],
                              now_seconds(core), f.shift, f.ctrl, f.game.world.rules.enhanced);
    } else if (mode == Targeting::None && !f.panel.second_mouse_style) {
        right_click(f, tx, ty, f.map_point, queue);
    } else if (mode == Targeting::None) {
        f.view.centre_x = static_cast<float>((tx + 0.5) * mapview::kTilePixels);
        f.view.centre_y = static_cast<float>((ty + 0.5) * mapview::kTilePixels);
    } else if (mode == Targeting::Target) {
        aim(f, tx, ty, f.map_point, queue);
    } else if (!f.screen.selection.empty() && f.panel.mode.kind == panel::kPlacementMode) {
        mouse::place_building(f.game, f.screen.selection.front(), f.panel.mode, f.panel.mode.arg,
                              tx, ty, queue);
    }
}

// Step 9: the left press first, then the right one.
void presses(Frame& f, core::Core& core) {
    if (!f.picture || f.panel.handled) return;
    const input::Input& in = core.input;
    const bool queue = f.game.world.rules.extras.shift_queued_orders && f.shift;
    const Region region = mouse::pointer_region(core.hud->layout, (*f.picture)[0], (*f.picture)[1]);
    const std::array<std::int8_t, 2> edge =
        core.scroll ? core.scroll->edge_dir : std::array<std::int8_t, 2>{};
    for (const bool left : {true, false}) {
        if (!pressed(in.buttons_pressed, left ? input::kLeftButton : kRightButton)) continue;
        if (region == Region::Minimap && ping(f)) continue;
        if (edge[0] != 0 || edge[1] != 0 || f.game.world.paused) continue;
        const Targeting mode = mouse::targeting_of(f.panel.mode.kind);
        if (region == Region::Minimap) {
            minimap_press(f, left, mode, queue);
        } else if (region == Region::Map) {
            map_press(f, core, left, mode, queue);
        } else if (!left) {
            cancel(f);
        }
    }
}

}  // namespace

void pointer_input(core::Core& core) {
    // 1. The game screen's records, a game with a view, a pointer in a window and a layout.
    if (!core.game_screen || !core.panel || !core.hud) return;
    core.hud->cursor.reset();
    const input::Input& in = core.input;
    if (!core.game || !core.view || core.view->state == kNoMapView || !in.pointer ||
        in.metrics.scale_mode == sdl::kNoWindow || !core.hud->layout.valid)
        return;

    // 2. The extras, the modifiers, the map point and the visible tiles.
    GameState& game = *core.game;
    const extras::ExtraValues extras = core::effective_extras(core);
    Frame f{game,
            *core.game_screen,
            *core.panel,
            *core.view,
            core.sprites ? &*core.sprites : nullptr,
            view::visible_tiles(*core.view),
            mouse::pointer_map_point(in, *core.view)};
    f.shift = held(in, KeyKind::LeftShift, KeyKind::RightShift);
    f.ctrl = held(in, KeyKind::LeftCtrl, KeyKind::RightCtrl);
    f.alt = held(in, KeyKind::LeftAlt, KeyKind::RightAlt);
    f.smart_attack_move = core::value_of(extras, "smart-attack-move") != 0;
    f.minimap_ping = core::value_of(extras, "minimap-ping") != 0;
    if (f.map_point) f.tile = mouse::tile_of(*f.map_point);

    // 3-4.
    start_placement(f);
    if (pressed(in.buttons_released, input::kLeftButton)) left_release(f, core);

    // 5. The view in whole tiles; the pointer on the picture and on the minimap.
    f.map_width = game.world.terrain.width;
    f.map_height = game.world.terrain.height;
    f.tiles = mapview::tile_rect(f.view, f.map_width, f.map_height);
    if (const auto p = mouse::pointer_in_picture(in))
        f.picture =
            std::array{sdl::saturate_i32(std::floor(p->x)), sdl::saturate_i32(std::floor(p->y))};
    if (f.picture && mouse::pointer_region(core.hud->layout, (*f.picture)[0], (*f.picture)[1]) ==
                         Region::Minimap)
        f.minimap_tile = minimap::point_to_tile(f.map_width, (*f.picture)[0], (*f.picture)[1]);

    // 6. The minimap drag.
    if (f.screen.minimap_drag && in.buttons_held.contains(input::kLeftButton)) centre_on_minimap(f);

    // 7. The placement cursor.
    PanelState::PlacementCursor& site = f.panel.placement_cursor;
    if (f.panel.mode.kind != panel::kPlacementMode) {
        site.valid = false;
    } else if (f.map_point && mouse::pointer_in_viewport(core.hud->layout, in)) {
        site = {true, f.tile[0], f.tile[1]};
    }

    // 8-9.
    frame_cursor(f, core);
    presses(f, core);
}

}  // namespace kh::game
