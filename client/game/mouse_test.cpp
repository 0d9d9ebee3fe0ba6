/*
 * Pins down how pointer input becomes a selection, an order target or a control group recall, to
 * the exact pixel and time unit. A fixture world with chosen box sizes holds the units, and a
 * context built from it for one viewer and one view rectangle answers the hit tests. Whole mouse
 * releases, remembered box selections and group key presses are then tested on top. Several
 * answers depend on the order of the world's unit list, so the fixture sorts expected ids by that
 * list. The view rectangle must be set before a context is built from it.
 */
#include "client/game/mouse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "client/game/view.h"
#include "testkit/sim_world.h"

namespace kh::mouse {

// GoogleTest finds this printer by argument-dependent lookup in the namespace of Selected. Inside
// the unnamed namespace below it would not be found, and a failed comparison would not show the
// ids.
void PrintTo(const Selected& s, std::ostream* os) {
    *os << "{";
    for (const std::uint32_t id : s.ids) *os << id << " ";
    *os << (s.voice ? "voice}" : "silent}");
}

namespace {

using testkit::kFarm;
using testkit::kFootman;
using testkit::kWorker;

constexpr std::uint8_t kFlyer = 40;
// The reach counts from the edge of the unit's own tile. The constructor below picks box widths so
// that the box ends exactly on a tile border.
constexpr std::uint8_t kReachTwo = 8;     // a box reaching two tiles beyond its own
constexpr std::uint8_t kReachThree = 10;  // three tiles
constexpr std::uint8_t kBigBox = 12;      // the crowd that overlaps under one point
// Has to be an index beyond the world's unit type table, because the UnitView test expects such a
// type to have no box and no flags.
constexpr std::uint8_t kPastTable = 200;

// A small world whose types have boxes: 24 × 24 units, 30 × 30 farms (smaller than their
// 2 × 2 footprint), a flyer, and three types with wide boxes.
struct Pointer {
    world::World w = testkit::sim_world(64, 64);
    // In tiles, not pixels. Tests overwrite it before they call context(), which passes it on at
    // that moment.
    view::TileBounds all{0, 0, 64, 64};

    Pointer() {
        // Gives every type the same box first. The lines below override single types, so they have
        // to come after this loop.
        for (auto& t : w.unit_types) t.box_w = t.box_h = 24;
        // A 2 × 2 footprint is 64 pixels wide, so a box of 30 leaves ground that belongs to the
        // building's tiles but not to its box.
        w.unit_types[kFarm].box_w = w.unit_types[kFarm].box_h = 30;
        w.unit_types[kFlyer].flags = udta::kFlagAir;
        w.unit_types[kFlyer].rect_selectable = true;
        // The box runs from −64 to 96 relative to the tile's left edge, which is two whole tiles
        // on either side of the unit's own. The height stays 24, so the type is wide in x only.
        w.unit_types[kReachTwo].box_w = 160;    // from 16 − 80 to 16 + 80 around its middle
        // From −96 to 128, three whole tiles on either side.
        w.unit_types[kReachThree].box_w = 224;  // 16 ± 112
        // From −84 to 116 in both directions, so units up to two tiles apart all cover the middle
        // of the tile between them.
        w.unit_types[kBigBox].box_w = w.unit_types[kBigBox].box_h = 200;
        w.unit_types[kBigBox].rect_selectable = true;
        w.vision.explored.assign(w.vision.explored.size(), 0);  // every tile explored
    }
    // A unit standing exactly on the tile (or at the pixel given), seen by everyone.
    std::uint32_t add(std::uint8_t type, std::uint8_t owner, std::int32_t tx, std::int32_t ty,
                      std::optional<Point> pixel = std::nullopt) {
        const std::uint32_t id = testkit::add_unit(w, type, owner, tx, ty);
        world::Unit& u = testkit::unit_of(w, id);
        // Tile and pixel are written through the unit container's setters, not into the unit, and
        // both are set so that they agree unless the caller passes a pixel of its own.
        w.units.set_tile(u, {tx, ty});
        w.units.set_pixel(u, pixel.value_or(Point{tx * 32, ty * 32}));
        // Both masks hold one bit per player. A clear hidden_from and a full seen_by make the unit
        // plainly visible to players 0 to 7 until a test changes them.
        u.hidden_from = 0;
        u.seen_by = 0xff;
        return id;
    }
    world::Unit& unit(std::uint32_t id) { return testkit::unit_of(w, id); }
    // Builds a new context at each call. The sprite sets are handed over by address, so they have
    // to outlive the context.
    PointerContext context(std::uint8_t viewer = 0, const view::SpriteSets* sprites = nullptr) {
        return PointerContext::build(w, viewer, all, sprites);
    }
    // Whichever of the two comes first in the world's unit list.
    std::uint32_t first_of(std::uint32_t a, std::uint32_t b) {
        // Dereferences both lookups, so both ids must belong to units in the world. Ties in the
        // hit tests go to the earlier list entry, which need not be the unit added first.
        return *w.unit_index(a) < *w.unit_index(b) ? a : b;
    }
    // The ids in the order of the world's unit list.
    std::vector<std::uint32_t> in_list_order(std::vector<std::uint32_t> ids) {
        // Sorts by position in the list through the projection. Each id has to exist, as the
        // lookup is dereferenced.
        std::ranges::sort(ids, {}, [&](std::uint32_t id) { return *w.unit_index(id); });
        return ids;
    }
};

// The pixel at the middle of a tile, on either axis: tile 2 gives 2 × 32 + 16 = 80.
std::int32_t middle(std::int32_t tile) { return tile * 32 + 16; }

// Checks the flags that depend on the viewer, then the complete summary of one unit, then the
// occupied flag and a type without a table entry.
TEST(UnitView, FlagsByViewer) {
    Pointer p;
    const std::uint32_t id = p.add(kFootman, 1, 3, 3);
    world::Unit& u = p.unit(id);
    struct Row {
        const char* name;
        std::uint8_t viewer;
        std::uint8_t seen_by, hidden_from;
        std::uint8_t show_all;
        std::uint32_t cheats;
        bool remembered, seen;
    };
    // The owner sees its unit although seen_by is 0. Show-all and the cheat turn off remembering
    // but do not set seen, and viewer 9 has no bit in either mask, so both flags are false even
    // with full masks.
    const Row rows[] = {
        {"the owner", 1, 0, 0xff, 0, 0, false, true},
        {"an enemy that sees it", 0, 0x01, 0, 0, 0, false, true},
        {"an enemy that does not", 0, 0x02, 0, 0, 0, false, false},
        {"an enemy that remembers it", 0, 0, 0x01, 0, 0, true, false},
        {"show-all", 0, 0, 0x01, 1, 0, false, false},
        {"the see-everything cheat", 0, 0, 0x01, 0, 0x20, false, false},
        {"viewer 8 and above", 9, 0xff, 0xff, 0, 0, false, false},
    };
    // One unit serves all the rows. Each row sets both masks, show_all and the cheat flags, so
    // nothing carries over from the row before.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        u.seen_by = r.seen_by;
        u.hidden_from = r.hidden_from;
        p.w.view.show_all = r.show_all;
        p.w.cheat_flags = r.cheats;
        const UnitView v = UnitView::of_unit(p.w, u, r.viewer);
        EXPECT_EQ(v.remembered, r.remembered);
        EXPECT_EQ(v.seen, r.seen);
    }

    // The last row left both masks at 0xff and cleared show_all and the cheats. For the owner the
    // unit still counts as seen and not as remembered.
    const UnitView v = UnitView::of_unit(p.w, u, 1);
    EXPECT_EQ(v, (UnitView{.x = 96,
                           .y = 96,
                           .tile_x = 3,
                           .tile_y = 3,
                           .box_w = 24,
                           .box_h = 24,
                           .id = id,
                           .type = kFootman,
                           .owner = 1,
                           .mobile = true,
                           .seen = true,
                           .box_selectable = true}));
    // The box lies around the middle of the tile: 96 + 16 = 112, and 12 to either side gives 100
    // and 124.
    EXPECT_EQ(box_of(v), (Box{100, 100, 124, 124}));

    // Entering a building now or next makes a unit occupied; a type past the table has no
    // box and no type flags.
    u.order.tag = 19;
    EXPECT_TRUE(UnitView::of_unit(p.w, u, 1).occupied);
    // Puts the current order back to one that does not occupy the unit, so that the next order
    // alone has to raise the flag.
    u.order.tag = 2;
    u.next_order = world::Order{};
    u.next_order->tag = 32;
    EXPECT_TRUE(UnitView::of_unit(p.w, u, 1).occupied);
    p.w.units.set_type(u, kPastTable);
    const UnitView past = UnitView::of_unit(p.w, u, 1);
    EXPECT_EQ(past.box_w + past.box_h, 0u);
    EXPECT_FALSE(past.air || past.mobile || past.box_selectable);
}

// Each point is asked two questions, which units lie under it and which unit an order would aim
// at. The answers differ for building footprints, remembered buildings and unexplored tiles.
TEST(PointerContext, HitTests) {
    Pointer p;
    // Two units on one tile.
    const std::uint32_t a = p.add(kFootman, 0, 2, 2), b = p.add(kFootman, 0, 2, 2);
    // Wide boxes on their own rows.
    const std::uint32_t two = p.add(kReachTwo, 0, 10, 2), three = p.add(kReachThree, 0, 10, 6);
    // Ten overlapping boxes on the tiles x 40-44, y 10-11.
    std::map<std::pair<int, int>, std::uint32_t> crowd;
    for (int y = 10; y <= 11; ++y)
        for (int x = 40; x <= 44; ++x) crowd[{x, y}] = p.add(kBigBox, 0, x, y);
    // An air unit over a farm; a remembered enemy farm and footman; a unit on a tile never
    // explored; a unit beyond the view.
    const std::uint32_t farm = p.add(kFarm, 0, 20, 40), flyer = p.add(kFlyer, 0, 20, 40);
    p.unit(farm).is_building = true;
    const std::uint32_t their_farm = p.add(kFarm, 1, 30, 40),
                        their_man = p.add(kFootman, 1, 34, 40);
    p.unit(their_farm).is_building = true;
    // Bit 0 hides both from viewer 0 while seen_by stays full. The rows below expect the building
    // to remain a target for orders and the footman not to.
    p.unit(their_farm).hidden_from = p.unit(their_man).hidden_from = 0x01;
    const std::uint32_t dark = p.add(kFootman, 0, 10, 50);
    p.w.vision.explored[p.w.vision.index(10, 50)] = vision::kDark;
    const std::uint32_t beyond = p.add(kFootman, 0, 50, 50);
    // Moves the right edge of the view to tile 48, so the unit on tile 50 lies outside. It has to
    // happen before the context is built.
    p.all = {0, 0, 48, 64};

    // The order expected for a point on tile 42, 10: its own column first, then one step left, one
    // right, two left, two right, with row 10 before row 11 in each. The tenth box, at 44, 11,
    // also covers the point but is cut off by the limit of nine.
    std::vector<std::uint32_t> nine;
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{42, 10},
                                                               {42, 11},
                                                               {41, 10},
                                                               {41, 11},
                                                               {43, 10},
                                                               {43, 11},
                                                               {40, 10},
                                                               {40, 11},
                                                               {44, 10}})
        nine.push_back(crowd[{x, y}]);

    struct Row {
        const char* name;
        std::int32_t x, y;
        std::vector<std::uint32_t> under;
        std::optional<std::uint32_t> target;
    };
    // The two wide boxes show that the search reaches two tiles. Point 410 lies on tile 12, two
    // from the unit, and inside its box, which ends at 336 + 80 = 416. Point 442 is inside the
    // other box, which ends at 448, but lies on tile 13, three away, and finds nothing. At 642,
    // 1342 the farm's box has ended at y 1311, yet the tile belongs to its footprint, so it is
    // still the target.
    const Row rows[] = {
        {"two on one tile: the first", middle(2), middle(2), {p.first_of(a, b)}, p.first_of(a, b)},
        {"a box two tiles away", middle(12) + 10, middle(2), {two}, two},
        {"a box three tiles away", middle(13) + 10, middle(6), {}, std::nullopt},
        {"ten overlapping: nine", middle(42), middle(10), nine, nine[0]},
        {"the building before the flyer", 660, 1300, {farm, flyer}, farm},
        {"bare ground of a footprint", 20 * 32 + 2, 41 * 32 + 30, {}, farm},
        {"a remembered building", 30 * 32 + 2, 40 * 32 + 2, {}, their_farm},
        {"a remembered unit", middle(34), middle(40), {}, std::nullopt},
        {"an unexplored tile", middle(10), middle(50), {dark}, std::nullopt},
        {"outside the view", middle(50), middle(50), {}, std::nullopt},
        {"a huge point",
         std::numeric_limits<std::int32_t>::max(),
         std::numeric_limits<std::int32_t>::min(),
         {},
         std::nullopt},
    };
    const PointerContext c = p.context();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(c.units_at(r.x, r.y), r.under);
        // Takes the point as floats and the tile separately. Shifting right by 5 divides by 32, so
        // 660 lies on tile 20.
        EXPECT_EQ(c.order_target(p.w, static_cast<float>(r.x), static_cast<float>(r.y), r.x >> 5,
                                 r.y >> 5),
                  r.target);
    }
    (void)beyond;
    (void)three;

    // The see-everything cheat aims at the unexplored tile too; a NaN point is point 0, 0.
    p.w.cheat_flags = 0x20;
    // The context was built before the cheat was switched on. The new answer shows that the flag
    // is read from the world passed in with the call.
    EXPECT_EQ(c.order_target(p.w, middle(10), middle(50), 10, 50), dark);
    EXPECT_EQ(c.order_target(p.w, NAN, NAN, 0, 0), std::nullopt);
}

// Covers the conversion of the view from tiles to pixels and the maps from a tile to the unit
// standing on it.
TEST(PointerContext, ViewRectangleAndTileMaps) {
    Pointer p;
    // Fractions of a tile count: 1.5 × 32 = 48 on the left, and 22.5 × 32 − 1 = 719 on the right,
    // because the right and bottom edges are inclusive.
    p.all = {1.5f, 2.0f, 22.5f, 16.0f};
    const std::uint32_t hidden = p.add(kFootman, 0, 3, 3), shown = p.add(kFootman, 0, 3, 3);
    // Both footmen stand on tile 3, 3. Being inside something has to keep this one out of the tile
    // map.
    p.unit(hidden).inside = true;
    const std::uint32_t farm = p.add(kFarm, 0, 6, 6);
    p.unit(farm).is_building = true;
    const PointerContext c = p.context();
    EXPECT_EQ((std::array{c.view_x0, c.view_y0, c.view_x1, c.view_y1}),
              (std::array{48, 64, 719, 511}));
    // In tiles: 22.5 − 1.5.
    EXPECT_EQ(c.view_width, 21);
    EXPECT_EQ(c.map_width, 64u);
    EXPECT_EQ(c.selection_limit, 9u);
    // The hidden unit leaves the tile to the one after it; a building covers its footprint.
    EXPECT_EQ(c.views[*c.ground_tiles.find(3, 3)].id, shown);
    // The 2 × 2 footprint of a building on tile 6, 6 covers tiles 6 and 7 in both directions, and
    // tile 8 is the first one free again.
    for (auto [x, y] : {std::pair{6, 6}, {7, 6}, {6, 7}, {7, 7}})
        EXPECT_EQ(c.views[*c.ground_tiles.find(x, y)].id, farm);
    EXPECT_FALSE(c.ground_tiles.find(8, 6));
    // A ground unit is entered in the ground map only.
    EXPECT_FALSE(c.air_tiles.find(3, 3));

    // A NaN or huge view saturates.
    p.all = {NAN, -1e30f, 1e30f, NAN};
    // NaN counts as 0 and values out of range stop at the integer limits. The inclusive edges then
    // take off 1, which gives −1 for the NaN bottom and the maximum less 1 for the right.
    const PointerContext odd = p.context();
    EXPECT_EQ((std::array{odd.view_x0, odd.view_y0, odd.view_x1, odd.view_y1}),
              (std::array{0, std::numeric_limits<std::int32_t>::min(),
                          std::numeric_limits<std::int32_t>::max() - 1, -1}));
}

// Checks the pixel test against the drawn frame, including how facing and animation frame choose a
// frame of the sheet and when it is mirrored.
TEST(PointerContext, SpriteHitTest) {
    Pointer p;
    const std::uint32_t id = p.add(kFootman, 0, 5, 5);
    world::Unit& u = p.unit(id);
    // Eight frames of 8 × 8 in a 32 × 32 sheet; frame 2 has one opaque pixel at (3, 4).
    grp::SpriteSheet sheet;
    sheet.width = sheet.height = 32;
    // Index 0 is the transparent one, so before the next step the whole sheet is transparent.
    for (int i = 0; i < 8; ++i)
        sheet.frames.push_back({std::vector<std::uint8_t>(64, 0), 0, 0, 8, 8});
    // Pixels are stored row by row: row 4 of a frame 8 wide, column 3, is index 35.
    sheet.frames[2].pixels[4 * 8 + 3] = 7;
    view::SpriteSets sets;
    sets.units[kFootman] = sheet;
    sets.units[kWorker] = grp::SpriteSheet{};  // no frames at all
    const PointerContext c = p.context(0, &sets);
    // The views run parallel to the world's unit list, so the unit's index in the list finds its
    // view.
    const UnitView v = c.views[*p.w.unit_index(id)];

    struct Row {
        const char* name;
        std::uint8_t facing, frame;
        std::int32_t x, y;
        bool hit;
    };
    // The 32-pixel sheet starts at pixel 160 on the unit's tile, so the opaque pixel lies at 163,
    // 164. Facing 2 with frame 0 and facing 1 with frame 1 both reach sheet frame 2. Facing 6 uses
    // the same frame mirrored, which moves the pixel to 160 + 31 − 3 = 188.
    const Row rows[] = {
        {"facing 2", 2, 0, 163, 164, true},
        {"a transparent pixel", 2, 0, 164, 164, false},
        {"facing 1 with frame 1", 1, 1, 163, 164, true},
        {"facing 6 is mirrored", 6, 0, 188, 164, true},
        {"facing 6 not at the unmirrored pixel", 6, 0, 163, 164, false},
        {"outside the frame", 2, 0, 150, 164, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Neither the context nor the view is built again, so the hit test has to read facing and
        // frame from the live unit.
        u.facing = r.facing;
        u.frame = r.frame;
        EXPECT_EQ(c.sprite_hit_test(v, r.x, r.y), r.hit);
    }
    // A set without the frame, no sets, and a unit that is gone never hit.
    UnitView empty_set = v;
    // The sheet is looked up by the type in the view, while the unit is found by its id. Changing
    // the copy is therefore enough to reach the empty sheet.
    empty_set.type = kWorker;
    EXPECT_FALSE(c.sprite_hit_test(empty_set, 163, 164));
    // Together with frame 0 from the last row this makes the point a hit if there are sets, so the
    // missing sets alone cause the miss.
    u.facing = 2;
    EXPECT_FALSE(p.context(0, nullptr).sprite_hit_test(v, 163, 164));
    UnitView gone = v;
    gone.id = 99999;
    EXPECT_FALSE(c.sprite_hit_test(gone, 163, 164));
}

// Fills all sixteen slots and then follows which slot gives way. A successful recall counts as a
// use, just as storing does.
TEST(SelectionMemory, StoresRecallsAndReplacesTheLeastRecentlyUsed) {
    SelectionMemory m;
    // The list with id i lands in slot i − 1, so slot 0 is the oldest once the loop ends.
    for (std::uint32_t i = 1; i <= 16; ++i) m.remember(std::vector<std::uint32_t>{i, 100 + i});
    EXPECT_EQ(m.recall_with(101), (std::vector<std::uint32_t>{1, 101}));  // slot 0 is fresh
    m.remember(std::vector<std::uint32_t>{17, 117});  // replaces slot 1, stored longest ago
    EXPECT_EQ(m.slots[1].ids, (std::vector<std::uint32_t>{17, 117}));
    EXPECT_FALSE(m.recall_with(2));
    EXPECT_TRUE(m.recall_with(1));
    // Sixteen stores, the recall of 101, the store of 17 and the recall of 1 make 19. The failed
    // recall of 2 did not count.
    EXPECT_EQ(m.counter, 19u);

    // Storing takes the ids out of the other lists, and an emptied slot is taken first.
    m.remember(std::vector<std::uint32_t>{3, 103, 4});
    // Slot 2 held 3 and 103. Taking both out emptied it, so the new list went there although other
    // slots were older.
    EXPECT_EQ(m.slots[2].ids, (std::vector<std::uint32_t>{3, 103, 4}));
    EXPECT_EQ(m.slots[3].ids, (std::vector<std::uint32_t>{104}));
    EXPECT_FALSE(m.recall_with(12345));
}

// ---- Release

struct Clicks : Pointer {
    // Two own mages side by side: boxes x 68-92 and 96-120, y 68-92.
    std::uint32_t m1 = add(testkit::kMage, 0, 2, 2);
    // The pixel moves the box four pixels left of its usual place on tile 3. It leaves a narrow
    // gap, from 92 to 96, that the click and tap tests aim at.
    std::uint32_t m2 = add(testkit::kMage, 0, 3, 2, Point{92, 64});
    // An own worker with an own flyer over it; two enemies side by side.
    std::uint32_t foot = add(kWorker, 0, 8, 2);
    // On the same tile as the worker and with a box of the same size, so only flying or list order
    // can tell the two apart.
    std::uint32_t flyer = add(kFlyer, 0, 8, 2);
    std::uint32_t e1 = add(kFootman, 1, 12, 2);
    std::uint32_t e2 = add(kFootman, 1, 13, 2);
    std::uint32_t enemy_farm = add(kFarm, 1, 16, 2);
    // Twelve own footmen in a block at tiles x 20-23, y 20-22.
    std::map<std::pair<int, int>, std::uint32_t> block;
    // The member initialisers above have already run, in order of declaration, so the farm exists
    // here and the block comes after the other units.
    Clicks() {
        unit(enemy_farm).is_building = true;
        for (int y = 20; y <= 22; ++y)
            for (int x = 20; x <= 23; ++x) block[{x, y}] = add(kFootman, 0, x, y);
    }
};

// Fills in the two points only. Modifiers, the double click and the tap radius keep the defaults
// of Release.
Release drag(float x0, float y0, float x1, float y1) {
    Release r;
    r.press_x = x0;
    r.press_y = y0;
    r.release_x = x1;
    r.release_y = y1;
    return r;
}
Release click_at(float x, float y) { return drag(x, y, x, y); }
Release with(Release r, bool shift, bool ctrl, bool alt, bool double_click) {
    r.shift = shift;
    r.ctrl = ctrl;
    r.alt = alt;
    r.double_click = double_click;
    return r;
}

// Each row gives the rules in force, the release and the selection before it. A result of none
// means that the release changes nothing.
TEST(ReleaseSelect, ClicksBoxesAndModifiers) {
    Clicks g;
    auto at = [&](int x, int y) { return g.block[{x, y}]; };
    // A double click takes the clicked unit and then walks the ring around it clockwise from the
    // upper left. One ring already gives nine, so column 23 of the block is left out.
    const std::vector<std::uint32_t> rings = {at(21, 21), at(20, 20), at(21, 20),
                                              at(22, 20), at(22, 21), at(22, 22),
                                              at(21, 22), at(20, 22), at(20, 21)};
    // A Shift-drag over two enemies keeps just one of them, the later in the list.
    const std::uint32_t later_enemy = g.first_of(g.e1, g.e2) == g.e1 ? g.e2 : g.e1;
    // Built from the list itself, since a box over the whole map fills up in list order until it
    // has nine.
    std::vector<std::uint32_t> first_nine;
    for (const world::Unit& u : g.w.units)
        if (u.owner == 0 && first_nine.size() < 9) first_nine.push_back(u.id);
    using Ids = std::vector<std::uint32_t>;
    struct Row {
        const char* name;
        bool enhanced;
        Release release;
        Ids selection;
        std::optional<Selected> want;
    };
    // A movement of 4 pixels is still a click, and it picks the mage under the press point: the
    // release at x 96 already touches the other one. At 5 pixels it becomes a box that touches
    // both. The silent results belong to deselecting and to Alt-clicks.
    const Row rows[] = {
        {"4 × 4 is a click", true, drag(92, 80, 96, 84), {}, Selected{{g.m1}, true}},
        {"5 is a box",
         true,
         drag(92, 80, 97, 84),
         {},
         Selected{g.in_list_order({g.m1, g.m2}), true}},
        {"Enhanced click on empty ground", true, click_at(300, 300), {g.m1}, std::nullopt},
        {"Classic click on empty ground", false, click_at(300, 300), {g.m1}, std::nullopt},
        {"Classic click on a flyer over a unit",
         false,
         click_at(middle(8), middle(2)),
         {},
         Selected{{g.flyer}, true}},
        {"an enemy alone", true, click_at(middle(12), middle(2)), {}, Selected{{g.e1}, true}},
        {"Shift-click removes",
         true,
         with(click_at(80, 80), true, false, false, false),
         {g.m1, g.m2},
         Selected{{g.m2}, false}},
        {"Shift-click removes the last",
         true,
         with(click_at(80, 80), true, false, false, false),
         {g.m1},
         Selected{{}, false}},
        {"Shift-drag over enemies",
         true,
         with(drag(middle(12), middle(2), middle(13), middle(2) + 5), true, false, false, false),
         {g.m1},
         Selected{{later_enemy}, true}},
        {"double click on type 0",
         true,
         with(click_at(middle(21), middle(21)), false, false, false, true),
         {at(21, 21)},
         Selected{rings, true}},
        {"Ctrl+Shift after an enemy building",
         true,
         with(click_at(80, 80), true, true, false, false),
         {g.enemy_farm},
         std::nullopt},
        {"Alt-click outside every memory",
         true,
         with(click_at(80, 80), false, false, true, false),
         {},
         Selected{{g.m1}, false}},
        {"a NaN release is a click at 0, 0", true, click_at(NAN, NAN), {}, std::nullopt},
        {"a huge drag: the first nine own units",
         true,
         drag(-1e30f, -1e30f, 1e30f, 1e30f),
         {},
         Selected{first_nine, true}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        g.w.rules.enhanced = r.enhanced;
        // A new memory for each row, so that no earlier box can answer the Alt-click row.
        SelectionMemory memory;
        EXPECT_EQ(release_select(g.w, 0, nullptr, g.all, r.release, r.selection, memory), r.want);
    }
}

// A click that misses every box takes the nearest one within the radius, measured to the edge of
// the box.
TEST(ReleaseSelect, TapRadiusSnapsToTheNearestBox) {
    Clicks g;
    struct Row {
        const char* name;
        float x;
        std::int32_t radius;
        std::optional<Selected> want;
    };
    // Between the mages' boxes (x 68-92 and 96-120) at y 80.
    const Row rows[] = {
        {"a tie: the first", 94, 8, Selected{{g.first_of(g.m1, g.m2)}, true}},
        {"the nearer", 95, 8, Selected{{g.m2}, true}},
        {"too far", 94, 1, std::nullopt},
        {"inside a box stays", 90, 100, Selected{{g.m1}, true}},
        {"a huge radius", 300, std::numeric_limits<std::int32_t>::max(),
         Selected{{g.first_of(g.foot, g.flyer)}, true}},
    };
    // At x 94 both boxes are 2 pixels away, which is a tie at radius 8 and out of reach at radius
    // 1. At 95 the distances are 3 and 1. At 300 the worker and the flyer tie at 16, and the
    // largest radius must not overflow.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Release release = click_at(r.x, 80);
        release.tap_radius = r.radius;
        SelectionMemory memory;
        EXPECT_EQ(release_select(g.w, 0, nullptr, g.all, release, {}, memory), r.want);
    }
}

TEST(ReleaseSelect, BoxesAreRememberedForTheAltClick) {
    Clicks g;
    SelectionMemory memory;
    const auto box = release_select(g.w, 0, nullptr, g.all, drag(60, 60, 130, 90), {}, memory);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->ids, g.in_list_order({g.m1, g.m2}));
    // The previous selection is passed as empty, so both ids can only come from the memory that
    // the drag above filled.
    const auto alt = release_select(g.w, 0, nullptr, g.all,
                                    with(click_at(80, 80), false, false, true, false), {}, memory);
    EXPECT_EQ(alt, (Selected{box->ids, false}));

    // The limit refuses a Shift-drag that would go past it.
    std::vector<std::uint32_t> full;
    for (const auto& [tile, id] : g.block) full.push_back(id);
    // Nine units fill the selection to its limit, so the two mages under the next drag have no
    // room.
    full.resize(9);
    EXPECT_FALSE(release_select(g.w, 0, nullptr, g.all,
                                with(drag(60, 60, 130, 90), true, false, false, false), full,
                                memory));
}

TEST(SameTypeNearby, RingsStopAtTheViewWidthAndTheMap) {
    Clicks g;
    // Lifts the limit well above the twelve units of the block, so that only the view and the map
    // can end the search.
    g.w.rules.extras.selection_limit = 255;
    const PointerContext wide = g.context();
    // Refers into the views of the first context, which has to stay alive while the second one is
    // tested.
    const UnitView& corner = *wide.view_of(g.block[{20, 20}]);
    EXPECT_EQ(wide.same_type_nearby(corner).size(), 12u);
    // A view one tile wide searches no ring.
    g.all = {0, 0, 1, 64};
    EXPECT_EQ(g.context().same_type_nearby(corner), (std::vector<std::uint32_t>{corner.id}));
}

// ---- Control groups

TEST(GroupSelection, ModesAndTheSecondPress) {
    Clicks g;
    // Own units, an enemy and an id without a unit. The functions below each drop a different part
    // of this list.
    const std::vector<std::uint32_t> members = {g.m1, g.m2, g.e1, 99999};
    const PointerContext c = g.context();
    EXPECT_EQ(group_members(members, c), (std::vector<std::uint32_t>{g.m1, g.m2}));
    // With no own unit in the group the enemy is kept, whereas beside own units it was dropped.
    EXPECT_EQ(group_members(std::vector<std::uint32_t>{g.e1}, c),
              (std::vector<std::uint32_t>{g.e1}));
    // The camera's list leaves out only the missing unit, so the enemy still pulls the centre
    // towards it.
    EXPECT_EQ(group_members_for_camera(members, c), (std::vector<std::uint32_t>{g.m1, g.m2, g.e1}));
    EXPECT_EQ(group_centre(std::vector<std::uint32_t>{g.m1, g.m2, g.e1}, c),
              (std::array<std::int32_t, 2>{5, 2}));  // (2 + 3 + 12) / 3
    EXPECT_FALSE(group_centre(std::vector<std::uint32_t>{99999}, c));

    // The last value is the time of the press, which comes back in the key and is compared with
    // the next press.
    const GroupPress show{0, kShowGroup, 3, false, 1000};
    const GroupOutcome first = group_selection(c, members, show, std::nullopt);
    EXPECT_EQ(first.command, (world::Command{world::Command::RecallGroup{0, 3}}));
    EXPECT_EQ(first.key, (GroupKey{3, 1000}));
    EXPECT_EQ(first.selection, (std::vector<std::uint32_t>{g.m1, g.m2}));
    EXPECT_EQ(first.camera, (std::array<std::int32_t, 2>{5, 2}));

    GroupPress again = show;
    again.time = 1500;
    // Within 500 of the first press, the same group centres the camera and sends no command. The
    // centre is then that of the two picked units: (2 + 3) / 2 = 2.
    const GroupOutcome second = group_selection(c, members, again, first.key);
    EXPECT_FALSE(second.command);
    EXPECT_FALSE(second.key);
    EXPECT_EQ(second.camera, (std::array<std::int32_t, 2>{2, 2}));  // of the picked two
    // 501 after the key is too late, so the press counts as a first one and recalls the group
    // again.
    again.time = 1501;
    EXPECT_TRUE(group_selection(c, members, again, first.key).command);
    again.time = 10;  // earlier than the key: no time has passed
    EXPECT_FALSE(group_selection(c, members, again, first.key).command);
}

}  // namespace
}  // namespace kh::mouse
