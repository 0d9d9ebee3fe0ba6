/*
 * Scrolls the map view by whole tiles from the pointer at the picture's edge or from held
 * direction keys. Each scroll_step works out an edge direction first and turns to the keys only
 * when there is none. The chosen direction then has to pass that source's own clock, which sets
 * the pace, before the view moves. The scroll state in the core keeps both clocks and the latest
 * edge direction between steps.
 */
#include "client/game/game_scroll.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "client/core/core.h"
#include "client/game/game_keys.h"
#include "client/game/screen_steps.h"
#include "client/game/view.h"
#include "client/shell/window.h"

namespace kh::game {

namespace {

constexpr std::uint64_t kScrollTickMs = 20;
constexpr std::int32_t kScrollTiles = 2;

std::int8_t sign(std::int32_t v) { return static_cast<std::int8_t>((v > 0) - (v < 0)); }

// The sum of the held keys' directions, as signs.
Direction key_direction(const input::OrderedSet<sdl::InputKey>& held) {
    // Opposite keys cancel out, and two keys for the same direction add up to 2, which sign brings
    // back to 1, so doubling up doesn't scroll faster.
    std::int32_t dx = 0, dy = 0;
    for (const DirectionKey& k : held_directions(kDirectionKeys, held)) {
        dx += k.direction.dx;
        dy += k.direction.dy;
    }
    return {sign(dx), sign(dy)};
}

// The sums are done in 64 bits so they can't overflow. With 32 map tiles and 14 in view the last
// start is 18, so a step from 17 goes to 18, not 19. A map smaller than the view stays at 0.
std::int32_t scrolled(std::int32_t from, std::int8_t d, std::int32_t map_tiles,
                      std::int32_t view_tiles) {
    const std::int64_t last = std::max<std::int64_t>(0, std::int64_t{map_tiles} - view_tiles);
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(std::int64_t{from} + kScrollTiles * d, 0, last));
}

// Whether the clock lets a scroll through now: at most one run every 20 ms, and of the runs
// only every (countdown + 1)-th.
bool clock_allows(ScrollState::Clock& clock, std::uint8_t speed, std::uint64_t now) {
    if (clock.time_ms && now < *clock.time_ms + kScrollTickMs) return false;
    // The time is stored even when the countdown then refuses the scroll, so each countdown step
    // takes at least 20 ms. Speed 4 sets the countdown to 2, letting every third run through, or
    // one scroll per 60 ms at best; 6 and above scroll on each run.
    clock.time_ms = now;
    if (clock.countdown != 0) {
        --clock.countdown;
        return false;
    }
    clock.countdown = speed < 7 ? static_cast<std::uint8_t>(6 - speed) : 0;
    return true;
}

void scroll(MapView& view, const mapview::TileRect& r, Direction d) {
    if (d == Direction{}) return;
    mapview::scroll_to_tile(view, scrolled(r.x, d.dx, r.a, r.width),
                            scrolled(r.y, d.dy, r.b, r.height));
}

}  // namespace

// The result follows the table's order, not the order in which the keys were pressed.
std::vector<DirectionKey> held_directions(std::span<const DirectionKey> table,
                                          const input::OrderedSet<sdl::InputKey>& held) {
    std::vector<DirectionKey> out;
    for (const DirectionKey& k : table)
        if (held.contains(k.key)) out.push_back(k);
    return out;
}

void scroll_step(core::Core& core) {
    if (!core.game || !core.hud || !core.game_screen || !core.scroll) return;
    ScrollState& state = *core.scroll;
    // Cleared before the checks below, so a step that returns early doesn't leave the previous
    // direction standing.
    state.edge_dir = {0, 0};
    const Layout& layout = core.hud->layout;
    if (!core.view || core.input.metrics.scale_mode == sdl::kNoWindow || !layout.valid) return;

    const world::World& world = core.game->world;
    MapView& view = *core.view;
    // The map sizes are unsigned, so they are capped before the cast to keep a huge one from
    // turning negative.
    const mapview::TileRect rect = mapview::tile_rect(
        view, static_cast<std::int32_t>(std::min<std::uint32_t>(world.terrain.width, INT32_MAX)),
        static_cast<std::int32_t>(std::min<std::uint32_t>(world.terrain.height, INT32_MAX)));
    if (world.paused) return;

    Direction edge;
    if (const auto p = mouse::pointer_in_picture(core.input))
        edge = mouse::edge_dir(sdl::saturate_i32(std::floor(p->x)),
                               sdl::saturate_i32(std::floor(p->y)), layout.canvas.width,
                               layout.canvas.height, rect);
    state.edge_dir = {edge.dx, edge.dy};

    const std::uint64_t now = core.clock.total.whole_ms();
    // An edge direction shuts out the keys for this step even when its clock refuses the scroll.
    if (edge != Direction{}) {
        if (clock_allows(state.edge_clock, state.mouse_scroll, now)) scroll(view, rect, edge);
        return;
    }
    const Modifiers modifiers = held_modifiers(core.input);
    if (modifiers.ctrl || modifiers.alt) return;
    const Direction keys = key_direction(core.input.held);
    // The key clock runs even with no direction held, because scroll drops an empty direction only
    // afterwards. A new key press may therefore wait out a countdown already under way.
    if (clock_allows(state.key_clock, state.key_scroll, now)) scroll(view, rect, keys);
}

}  // namespace kh::game

namespace kh::mouse {

namespace {

// One axis: toward the near edge while the view is off the map's start, toward the far edge
// while it is off the map's end.
std::int8_t edge_axis(std::int32_t p, std::uint32_t canvas, std::int32_t first,
                      std::int32_t map_tiles, std::int32_t view_tiles) {
    // The near band is pixels 0 to 5 and the far band the last 10, so on a 640-pixel canvas it
    // starts at 630. The far test is done in 64 bits so that a canvas under 10 pixels gives a
    // negative limit instead of wrapping.
    if (p < 6 && first > 0) return -1;
    if (std::int64_t{p} >= std::int64_t{canvas} - 10)
        return std::int64_t{first} < std::int64_t{map_tiles} - view_tiles ? 1 : 0;
    return 0;
}

}  // namespace

// The axes are judged separately, so a pointer in a corner can give a diagonal, or just one
// direction when the view is already at the map's limit on the other axis.
game::Direction edge_dir(std::int32_t x, std::int32_t y, std::uint32_t canvas_width,
                         std::uint32_t canvas_height, const mapview::TileRect& view) {
    return {edge_axis(x, canvas_width, view.x, view.a, view.width),
            edge_axis(y, canvas_height, view.y, view.b, view.height)};
}

}  // namespace kh::mouse
