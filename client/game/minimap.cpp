/*
 * Paints the small picture of the map and turns points on it back into tiles and view positions.
 * tick counts down to the next rebuild, then gathers remembered ruins and visible units into one
 * list and hands it to build. build renews the kept terrain when it has to and paints terrain,
 * items and the view's outline in that order, so later ones cover earlier ones. It reports which
 * items were shown as attacked, and tick clears those units' hit marks. MinimapState carries the
 * terrain, the picture and the counters from call to call; the ping and coordinate functions keep
 * no state.
 */
#include "client/game/minimap.h"

#include <algorithm>

#include "client/game/game_state.h"
#include "client/game/hud_frame.h"
#include "sim/world/world.h"

namespace kh::minimap {

namespace {

constexpr std::uint32_t kRebuildSteps = 40;
constexpr std::uint32_t kMovedViewSteps = 4;
constexpr std::uint32_t kTerrainEvery = 6;  // builds between two terrain passes
constexpr std::uint32_t kSeeEverything = 0x20;
constexpr std::uint8_t kDemolishedType = 93;  // drawn black
constexpr std::uint8_t kGoldMineType = 57;
constexpr std::uint8_t kMineColour = 247;
constexpr std::uint8_t kAttackedColour = 3;  // a cycled entry: blinks while colours cycle
constexpr std::uint8_t kOwnColour = 250;
constexpr std::uint8_t kOutlineColour = 246;
constexpr std::size_t kSampleByte = 6 * 8 + 7;  // row 6, column 7 of a minitile

// Plain division cuts toward zero; this rounds down, so positions left of or above the map keep
// their order: -4 over 3 gives -2, not -1. `b` must not be 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// A tile coordinate in minimap pixels.
std::int64_t scale_position(std::uint32_t size, std::int64_t v) {
    switch (size) {
        case 32:
            return v * 4;
        case 64:
            return v * 2;
        case 96:
            // Three tiles share four pixels: tiles 0, 1, 2 and 3 start at 0, 1, 2 and 4.
            return floor_div(v * 4, 3);
        default:
            return v;
    }
}

// A unit's size in minimap pixels: never thinner than 2.
std::int64_t scale_item_size(std::uint32_t size, std::int64_t z) {
    const std::int64_t s = size == 96 ? floor_div(4 * z, 3) : scale_position(size, z);
    return s < 3 ? 2 : s;
}

// The view's size in minimap pixels, rounded up on a 96-tile map.
std::int64_t scale_view_size(std::uint32_t size, std::int64_t v) {
    return size == 96 ? floor_div(4 * v + 3, 3) : scale_position(size, v);
}

// Clips the rectangle to the picture, so callers may pass units and outlines that hang over an
// edge.
void fill(std::vector<std::uint8_t>& picture, std::int64_t x, std::int64_t y, std::int64_t w,
          std::int64_t h, std::uint8_t colour) {
    const std::int64_t x0 = std::max<std::int64_t>(x, 0), x1 = std::min<std::int64_t>(x + w, kSide);
    const std::int64_t y0 = std::max<std::int64_t>(y, 0), y1 = std::min<std::int64_t>(y + h, kSide);
    // std::fill needs its first iterator not to lie past its last, which a rectangle wholly off
    // one side would break. A reversed row range needs no such test, as the loop then has no rows.
    if (x0 >= x1) return;
    for (std::int64_t row = y0; row < y1; ++row) {
        const auto at = picture.begin() + row * kSide;
        std::fill(at + x0, at + x1, colour);
    }
}

// Steps 1-3 of the terrain: where each pixel lies on the map and its colour there.
void compute_terrain(MinimapState& state, const tileset::Tileset& tileset,
                     const MinimapInputs& in) {
    // One table serves both rows and columns; a map with fewer rows than its width is cut off by
    // the map_height test below.
    const auto table = tile_table(state.map_size);
    const std::uint32_t width = state.map_size;
    // Cells start off the map and colours at 0, and stay so wherever a lookup below runs out of
    // data.
    std::vector<Cell> cells(kPixels);
    state.colours.assign(kPixels, 0);
    for (std::uint32_t row = 0; row < kSide; ++row) {
        const auto [ty, sy] = table[row];
        for (std::uint32_t col = 0; col < kSide; ++col) {
            const auto [tx, sx] = table[col];
            const std::size_t i = std::size_t{row} * kSide + col;
            if (ty >= in.map_height || tx >= width) continue;
            const std::uint64_t tile = std::uint64_t{ty} * width + tx;
            cells[i] = {true, static_cast<std::uint32_t>(tile)};
            // The cell is already recorded, so a tile without graphics still counts as on the map
            // and paints in colour 0.
            if (tile >= in.megatiles.size()) continue;
            const std::uint16_t m = in.megatiles[tile];
            if (m >= tileset.megatiles.size()) continue;
            const std::uint16_t word = tileset.megatiles[m][std::size_t{sy} * 4 + sx];
            // The word's low two bits are dropped to get the minitile, which takes 64 bytes, and
            // one of its pixels stands for the whole: word 10 gives minitile 2 and byte 2 * 64 +
            // 55 = 183.
            const std::size_t at = std::size_t{word} / 4 * 64 + kSampleByte;
            if (at < tileset.minitiles.size()) state.colours[i] = tileset.minitiles[at];
        }
    }
    state.cells = std::move(cells);
    // The width and the flag are kept with the cells because build compares them to tell whether
    // this terrain still holds.
    state.built_width = width;
    state.built_show_all = in.show_all;
}

// Zero means clear. A tile past the layer's end counts as not clear, so a short layer hides ground
// rather than showing it.
bool clear_at(std::span<const std::uint8_t> layer, std::uint32_t tile) {
    return tile < layer.size() && layer[tile] == 0;
}

// Step 2 of the picture: explored ground on even columns, ground in sight on odd ones.
void paint_terrain(const MinimapState& state, const MinimapInputs& in,
                   std::vector<std::uint8_t>& picture) {
    // Needs compute_terrain to have run, which build sees to whenever there are no cells.
    const std::vector<Cell>& cells = *state.cells;
    for (std::size_t i = 0; i < kPixels; ++i) {
        const Cell c = cells[i];
        if (!c.on_map) continue;
        // The pixel index has the parity of its column because a row has an even length. Explored
        // ground out of sight therefore gets every other column, while ground in sight gets both.
        const bool shown =
            in.show_all || clear_at(i % 2 == 0 ? in.unexplored : in.not_visible, c.tile);
        if (shown) picture[i] = state.colours[i];
    }
}

// The order of the tests decides: demolished things and gold mines keep their colour even when
// attacked, and an attack goes before the viewer's own colour.
std::uint8_t item_colour(const MinimapItem& item, const MinimapInputs& in) {
    if (item.unit_type == kDemolishedType) return 0;
    if (item.unit_type == kGoldMineType) return kMineColour;
    if (item.attacked) return kAttackedColour;
    if (item.owner == in.viewer && in.own_colour_off == 0) return kOwnColour;
    return player_colour(item.owner);
}

void paint_outline(std::uint32_t size, const TileRect& view, std::vector<std::uint8_t>& picture) {
    const std::int64_t x = scale_position(size, view.x), y = scale_position(size, view.y);
    const std::int64_t w = scale_view_size(size, view.w), h = scale_view_size(size, view.h);
    // Without a size there is no far edge: x + w - 1 would lie left of x.
    if (w <= 0 || h <= 0) return;
    fill(picture, x, y, w, 1, kOutlineColour);
    fill(picture, x, y + h - 1, w, 1, kOutlineColour);
    fill(picture, x, y, 1, h, kOutlineColour);
    fill(picture, x + w - 1, y, 1, h, kOutlineColour);
}

// Step 1 of the unit list: the ruins the viewer remembers.
void add_ruins(const world::World& world, std::vector<MinimapItem>& items,
               std::vector<std::uint32_t>& ids) {
    for (const std::optional<world::RememberedRuin>& slot : world.view.fog_mark_slots) {
        if (!slot) continue;
        items.push_back({slot->tile.x, slot->tile.y, slot->width, slot->height, slot->unit_type,
                         slot->look, 0});
        // Keeps `ids` in step with `items`. The 0 is not looked up later, because a ruin is pushed
        // with its attacked field at 0.
        ids.push_back(0);
    }
}

// Step 2: the units the viewer may see, owners 15 down to 0.
void add_units(const world::World& world, std::vector<MinimapItem>& items,
               std::vector<std::uint32_t>& ids) {
    // The test comes before the decrement, so the body sees 15 down to 0 and the unsigned counter
    // cannot wrap inside it. Lower owners are painted later and cover higher ones where units
    // overlap.
    for (std::uint8_t owner = world::kPlayerSlots; owner-- > 0;) {
        const auto [first, second] = world.owner_lists.slices(owner);
        for (const std::span<const std::uint16_t> run : {first, second}) {
            for (const std::uint16_t key : run) {
                const world::Unit* u = hud::unit_lookup(world, owner, key);
                if (!u) continue;
                items.push_back({u->tile.x, u->tile.y, u->width, u->height, u->unit_type, u->owner,
                                 static_cast<std::uint8_t>(u->hit_mark ? 1 : 0)});
                ids.push_back(u->id);
            }
        }
    }
}

}  // namespace

std::uint8_t player_colour(std::uint8_t owner) {
    static constexpr std::array<std::uint8_t, 8> kColours{208, 1, 216, 220, 224, 228, 255, 2};
    return owner < kColours.size() ? kColours[owner] : 251;
}

std::array<std::pair<std::uint32_t, std::uint8_t>, kSide> tile_table(std::uint32_t size) {
    const std::int64_t h = std::max<std::uint32_t>(size, 1);
    std::array<std::pair<std::uint32_t, std::uint8_t>, kSide> table{};
    // `r` is what is left of the current tile's share, and each pixel takes `h` from it; when it
    // runs out the next tile begins. For size 96 it goes 128, 32, 64, 96 and back to 128, so
    // pixels 0 and 1 show tile 0, pixel 2 tile 1 and pixel 3 tile 2. Size 32 gives four pixels a
    // tile, with parts 0 to 3.
    std::int64_t r = kSide;
    std::uint32_t n = 0, m = 0;
    for (auto& entry : table) {
        // On maps under 32 tiles `m` runs past 3, which would index outside a megatile's four by
        // four words.
        entry = {n, static_cast<std::uint8_t>(std::min<std::uint32_t>(m, 3))};
        const std::int64_t d = r - h;
        if (d < 1) {
            r = d + floor_div(h - r + kSide, kSide) * kSide;
            ++n;
            m = 0;
        } else {
            r = d;
            ++m;
        }
    }
    return table;
}

std::vector<bool> build(MinimapState& state, const tileset::Tileset& tileset,
                        const MinimapInputs& in) {
    // The terrain is redone on builds 0, 6, 12 and so on, and at once when the flag or the map
    // size differs from what it was made with: its cells hold row times width, so another width
    // makes them wrong.
    if (!state.cells || state.builds % kTerrainEvery == 0 || in.show_all != state.built_show_all ||
        state.built_width != state.map_size)
        compute_terrain(state, tileset, in);
    ++state.builds;
    std::vector<std::uint8_t> picture(kPixels, 0);
    if (in.terrain_shown) paint_terrain(state, in, picture);
    std::vector<bool> attacked(in.items.size(), false);
    for (std::size_t i = 0; i < in.items.size(); ++i) {
        const MinimapItem& item = in.items[i];
        const std::uint8_t colour = item_colour(item, in);
        // True only for an item really painted in the attack colour. An attacked gold mine is not
        // reported, so its hit mark stays set.
        attacked[i] = colour == kAttackedColour && item.attacked;
        const std::uint32_t s = state.map_size;
        fill(picture, scale_position(s, item.x), scale_position(s, item.y),
             scale_item_size(s, item.width), scale_item_size(s, item.height), colour);
    }
    paint_outline(state.map_size, in.view, picture);
    state.picture = std::move(picture);
    return attacked;
}

bool tick(MinimapState& state, world::World& world, const tileset::Tileset& tileset, TileRect view,
          bool terrain_shown) {
    const std::uint32_t c = state.countdown;
    if (c != 0) state.countdown = c - 1;
    // From 40, the calls that find 40 down to 2 return here and the fortieth builds. A countdown
    // of 0 builds at once.
    if (c >= 2) {
        // A moved view brings the build forward to the fourth call from now, but only if it was
        // further off, so a view that keeps moving cannot put it off. Before the first build there
        // is no earlier position to compare with.
        if (state.ever_built && c - 1 > kMovedViewSteps &&
            (view.x != state.last_x || view.y != state.last_y))
            state.countdown = kMovedViewSteps;
        return false;
    }
    state.countdown = kRebuildSteps;
    state.ever_built = true;
    state.last_x = view.x;
    state.last_y = view.y;

    std::vector<MinimapItem> items;
    std::vector<std::uint32_t> ids;  // the unit of each item; 0 for a ruin
    // Ruins go in first so that units standing on them are painted over them.
    if (world.view.show_all == 0) add_ruins(world, items, ids);
    add_units(world, items, ids);
    MinimapInputs in;
    in.megatiles = world.terrain.graphics;
    in.map_height = world.terrain.height;
    // Both layers are read with zero meaning clear, whichever way their names read.
    in.unexplored = world.vision.explored;
    in.not_visible = world.vision.visible;
    in.view = view;
    in.items = items;
    in.viewer = world.viewer();
    in.show_all = (world.cheat_flags & kSeeEverything) != 0 || world.view.show_all != 0;
    in.terrain_shown = terrain_shown;
    in.own_colour_off = world.view.own_colour_off;
    const std::vector<bool> attacked = build(state, tileset, in);
    // The marks go only after the picture has shown them, so a hit between two builds is not lost.
    // `attacked` and `ids` share the item's index.
    for (std::size_t i = 0; i < attacked.size(); ++i)
        if (attacked[i])
            if (world::Unit* u = world.find_unit(ids[i])) u->hit_mark = false;
    return true;
}

std::vector<game::MapPing> visible_pings(std::span<const game::MapPing> pings, std::uint32_t tick) {
    std::vector<game::MapPing> out;
    for (const game::MapPing& p : pings) {
        // A ping from a later tick counts as new; the unsigned subtraction would otherwise wrap to
        // a huge age.
        const std::uint32_t age = tick >= p.cycle ? tick - p.cycle : 0;
        // Blinks by age: shown for ages 0 to 7, hidden for 8 to 15, shown again from 16.
        if ((age & 8) == 0) out.push_back(p);
    }
    return out;
}

std::vector<PingMark> ping_marks(std::span<const game::MapPing> pings, std::uint32_t map_size) {
    std::vector<PingMark> out;
    out.reserve(pings.size());
    // Scaling can multiply a position by 4 and leave the 32-bit range, so the result is held at
    // its ends instead of wrapping.
    const auto clamp32 = [](std::int64_t v) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
    };
    for (const game::MapPing& p : pings)
        out.push_back({clamp32(scale_position(map_size, p.x)),
                       clamp32(scale_position(map_size, p.y)), player_colour(p.player)});
    return out;
}

namespace {

constexpr std::int32_t kLeft = 24;  // the minimap's corner on the picture
constexpr std::int32_t kTop = 26;

// Another size maps pixels to tiles one to one, held on the map.
std::int32_t to_tile(std::int32_t size, std::int32_t v) {
    // Expects a pixel already held to the picture: 127 on a 96-tile map gives 381 / 4 = 95, the
    // last tile.
    switch (size) {
        case 32:
            return v / 4;
        case 64:
            return v / 2;
        case 96:
            return v * 3 / 4;
        default:
            return std::min(v, std::max(size - 1, 0));
    }
}

std::int32_t half_view(std::int32_t size, std::int32_t v) {
    // Half the view in minimap pixels: at 32 tiles a tile is 4 pixels, so half of `v` tiles is 2 *
    // v. For 96, 15 tiles give 63 / 3 = 21 and then 10.
    switch (size) {
        case 32:
            return 2 * v;
        case 64:
            return v;
        case 96:
            return ((4 * v + 3) / 3) / 2;
        default:
            return v / 2;
    }
}

std::int32_t clamp_pixel(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, kSide - 1));
}

}  // namespace

std::array<std::int32_t, 2> point_to_tile(std::int32_t map_size, std::int32_t x, std::int32_t y) {
    // A point outside the minimap goes to its nearest edge: x 10 becomes pixel 0. On a 64-tile map
    // x 124 is pixel 100, tile 50. Widening first keeps the subtraction from overflowing.
    return {to_tile(map_size, clamp_pixel(std::int64_t{x} - kLeft)),
            to_tile(map_size, clamp_pixel(std::int64_t{y} - kTop))};
}

std::array<std::int32_t, 2> view_origin(std::int32_t map_size, std::int32_t x, std::int32_t y,
                                        std::int32_t w, std::int32_t h, std::int32_t largest_x,
                                        std::int32_t largest_y) {
    // The view sizes are whole tiles of a map: held to the map's 128 pixels' worth so the
    // halves cannot overflow.
    const std::int32_t vw = std::clamp(w, -4096, 4096), vh = std::clamp(h, -4096, 4096);
    // Centres the view on the point: on a 64-tile map, x 88 and 14 tiles give 88 - 24 - 14 = 50,
    // tile 25, which is 7 tiles left of the point's tile 32.
    const std::int32_t px = clamp_pixel(std::int64_t{x} - kLeft - half_view(map_size, vw));
    const std::int32_t py = clamp_pixel(std::int64_t{y} - kTop - half_view(map_size, vh));
    // The largest origin keeps the view's far side on the map; a negative one, from a view larger
    // than the map, counts as 0.
    return {std::min(to_tile(map_size, px), std::max(largest_x, 0)),
            std::min(to_tile(map_size, py), std::max(largest_y, 0))};
}

}  // namespace kh::minimap
