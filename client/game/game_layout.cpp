#include "client/game/game_layout.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/core/core.h"
#include "client/game/game_select.h"
#include "client/game/hud_art.h"
#include "client/game/info.h"
#include "client/game/mouse.h"
#include "client/game/view.h"
#include "formats/udta.h"

namespace kh::game {
namespace {

constexpr std::int32_t kMinimapX = 24;
constexpr std::int32_t kMinimapBelowTop = 2;  // pixels below the panel's top piece
constexpr std::uint32_t kMinimapSide = 128;

std::int32_t saturate(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// a − b, or 0 when b is larger.
std::uint32_t less(std::uint64_t a, std::uint64_t b) {
    return static_cast<std::uint32_t>(a > b ? std::min<std::uint64_t>(a - b, UINT32_MAX) : 0);
}

// Step 3: the map area follows the viewport, on the picture and at least 1 × 1.
void follow_viewport(MapView& view, const Rect& viewport) {
    const std::int32_t x = std::max(viewport.x, 0), y = std::max(viewport.y, 0);
    const std::uint32_t w = std::max(viewport.w, 1u), h = std::max(viewport.h, 1u);
    if (view.state == kMapAreaKnown && view.area_x == x && view.area_y == y && view.area_w == w &&
        view.area_h == h)
        return;
    view.state = kMapAreaKnown;
    view.area_x = x, view.area_y = y, view.area_w = w, view.area_h = h;
}

// The name of the unit for the status bar, as the HUD's text table gives its type's name.
std::optional<std::string> name_of(const world::World& world,
                                   const string_table::StringTable& texts, std::uint32_t id) {
    const world::Unit* unit = world.find_unit(id);
    if (!unit) return std::nullopt;
    const std::optional<std::uint16_t> text = info::name_text(unit->unit_type);
    if (!text) return std::nullopt;
    return texts.get(std::size_t{*text} - 1);
}

// A click on a box: picks a unit out of a group or drops it with Shift; for one selected
// unit, unloads the passenger of a transport's box or centres the view on the unit.
void click_box(core::Core& core, std::uint8_t box, std::uint32_t unit, bool shift) {
    GameState& game = *core.game;
    GameScreenState& screen = *core.game_screen;
    const std::vector<std::uint32_t> selection = screen.selection;
    if (selection.size() >= 2) {
        if (shift) {
            apply_selection(game, screen, info::ids_without(selection, unit), false);
        } else {
            apply_selection(game, screen, std::array{unit}, true);
        }
        return;
    }
    if (selection.empty()) return;
    const world::Unit* s = game.world.find_unit(selection.front());
    if (!s) return;  // gone: the view stays where it is
    const std::uint8_t type = s->unit_type;
    const bool transport = type < game.world.unit_types.size() &&
                           (game.world.unit_types[type].flags & udta::kFlagTransport) != 0;
    if (transport && box != 0) {
        constexpr std::uint8_t kFirstPassengerBox = 3;
        if (box >= kFirstPassengerBox)
            game.unload_requests.push_back(
                {s->id, static_cast<std::uint64_t>(box - kFirstPassengerBox)});
        return;
    }
    const bool visible = s->owner == game.local_seat || s->invisibility_timer == 0;
    if (!visible || !core.view) return;
    core.view->centre_x = static_cast<float>(std::int64_t{s->pixel.x()} + 16 * s->width);
    core.view->centre_y = static_cast<float>(std::int64_t{s->pixel.y()} + 16 * s->height);
}

}  // namespace

LayoutSizes sizes_of(const hud::HudArt& art) {
    return {art.panel_width,          art.bar_height,  art.panel_top_height,
            art.minimap_piece_height, art.info_height, art.buttons_height};
}

Layout compute_layout(const LayoutSizes& s, Canvas canvas) {
    const std::uint64_t W = canvas.width, H = canvas.height, L = s.panel_width, T = s.bar;
    const std::int32_t left = saturate(L), bar = saturate(T);
    const std::uint32_t width = std::max(less(W, L + T), 1u);
    const std::int64_t info_y = std::int64_t{s.panel_top} + s.minimap;
    Layout l;
    l.canvas = canvas;
    l.viewport = {left, bar, width, std::max(less(H, 2 * T), 1u)};
    l.minimap = {kMinimapX, saturate(std::int64_t{s.panel_top} + kMinimapBelowTop), kMinimapSide,
                 kMinimapSide};
    l.info = {0, saturate(info_y), s.panel_width, s.info};
    l.buttons = {0, saturate(info_y + s.info), s.panel_width, s.buttons};
    l.top = {left, 0, width, s.bar};
    l.bottom = {left, saturate(static_cast<std::int64_t>(less(H, T))), width, s.bar};
    return l;
}

void layout_step(core::Core& core) {
    // 1. The HUD art, the game screen's picture, the window placement and the view.
    if (!core.hud || !core.hud->art || !core.hud->picture || !core.view ||
        core.input.metrics.scale_mode == sdl::kNoWindow)
        return;
    Hud& hud = *core.hud;
    MapView& view = *core.view;
    const float requested = core.view_start ? core.view_start->zoom : view.zoom;

    // 2. A new layout for a new picture size; the map stays put under the view's left edge.
    const Canvas canvas{core.picture_width, core.picture_height};
    if (!hud.layout.valid || hud.layout.canvas != canvas) {
        const bool resized = hud.layout.valid;
        const double old_width = hud.layout.viewport.w;
        hud.layout = compute_layout(sizes_of(*hud.art), canvas);
        if (resized)
            view.centre_x = static_cast<float>(view.centre_x + (hud.layout.viewport.w - old_width) *
                                                                   double{requested} / 2);
        hud.layout.background = hud::compose_background(*hud.art, hud.layout);
        hud.layout.valid = true;
    }

    // 3-4. The map area and the zoom.
    follow_viewport(view, hud.layout.viewport);
    if (view.zoom != requested) view.zoom = requested;
}

void selection_boxes(core::Core& core) {
    // 1. A game with its HUD, selection and panel; the world, a window and a layout.
    if (!core.game || !core.hud || !core.game_screen || !core.panel) return;
    GameScreenState& screen = *core.game_screen;
    screen.box_hover.reset();
    const input::Input& in = core.input;
    const Layout& layout = core.hud->layout;
    if (in.metrics.scale_mode == sdl::kNoWindow || !layout.valid) return;

    // 2. The box under the pointer and the name of its unit.
    std::optional<std::uint8_t> box;
    if (const std::optional<sdl::PicturePoint> p = mouse::pointer_in_picture(in))
        box = info::slot_at(static_cast<float>(double{p->x} - layout.info.x),
                            static_cast<float>(double{p->y} - layout.info.y));
    const std::optional<std::uint32_t> unit = box ? screen.selection_slots[*box] : std::nullopt;
    if (unit && core.hud->art)
        screen.box_hover = name_of(core.game->world, core.hud->art->texts, *unit);

    // 3. A left press on a box, unless the panel took it or the view scrolls at the edge.
    PanelState& panel = *core.panel;
    const auto left = [](const std::vector<input::Button>& buttons) {
        return std::ranges::find(buttons, input::kLeftButton) != buttons.end();
    };
    const bool edge = core.scroll && core.scroll->edge_dir != std::array<std::int8_t, 2>{};
    if (left(in.buttons_pressed) && unit && !panel.handled && !edge) {
        screen.box_press = box;
        panel.handled = true;
    }

    // 4. The release on the box of the press clicks it.
    if (!left(in.buttons_released)) return;
    const std::optional<std::uint8_t> pressed = std::exchange(screen.box_press, std::nullopt);
    if (!unit || pressed != box) return;
    panel.handled = true;
    const bool shift = in.is_held(sdl::InputKey::of(sdl::KeyKind::LeftShift)) ||
                       in.is_held(sdl::InputKey::of(sdl::KeyKind::RightShift));
    click_box(core, *box, *unit, shift);
}

}  // namespace kh::game
