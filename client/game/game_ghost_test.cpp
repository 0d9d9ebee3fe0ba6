/*
 * Drives the ghost step on a started game and checks the layer it leaves behind. A fixture selects
 * a worker, puts the card into placement and sets the pointer; each test then changes one input,
 * runs the step and reads the layer's visibility, place and pixels. The expected pixels are built
 * with the same scene and site functions the step uses, so these tests cover the choice of inputs
 * and the placement rather than the drawing itself.
 */
#include "client/game/game_ghost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "client/core/core.h"
#include "client/game/started_game.h"
#include "client/game/view.h"
#include "client/game/view_scene.h"
#include "sim/tech.h"
#include "testkit/game_data.h"
#include "testkit/png.h"

namespace kh::game {
namespace {

// A started game with a worker selected and a building of the viewer's chosen to place;
// the window shows the picture at scale 1, so window points are picture pixels.
struct Placing {
    // Null when the game does not start; the constructor then stops early, so tests assert it
    // first.
    std::unique_ptr<core::Core> core = testing::started_game(testkit::kSmallMapName);
    std::uint32_t worker = 0;
    std::uint8_t building = 0;

    // Takes the seat's first building type and its first unit that is neither a building nor
    // inside something. Zero means not found yet for both, which is why the first test checks them
    // against 0.
    Placing() {
        if (!core) return;
        world::World& w = core->game->world;
        for (const world::Unit& u : w.units) {
            if (u.owner != core->game->local_seat) continue;
            if (u.is_building && building == 0) building = u.unit_type;
            if (!u.is_building && !u.inside && worker == 0) worker = u.id;
        }
        core->game_screen->selection = {worker};
        // The kind that ghost_step() accepts as placement; with it, arg is the type to place.
        core->panel->mode.kind = 11;
        core->panel->mode.arg = building;
        core->input.metrics = {.window_w = 640,
                               .window_h = 480,
                               .density = 1,
                               .safe = {},
                               .picture_w = 640,
                               .picture_h = 480,
                               .scale_mode = sdl::kScaleAutomatic};
        // A point over the map area, so that the tile given to cursor() counts.
        pointer(300, 200);
    }
    world::World& world() { return core->game->world; }
    void pointer(float x, float y) { core->input.pointer = input::PointerPos{x, y}; }
    void cursor(std::int32_t x, std::int32_t y) { core->panel->placement_cursor = {true, x, y}; }
    core::PlacedPicture& layer() {
        for (core::PlacedPicture& p : core->placed)
            if (p.kind == kGhostLayerKind) return p;
        // The failure is recorded but does not end the function, which still has to return some
        // layer.
        ADD_FAILURE() << "no ghost layer";
        return core->placed.front();
    }
    // The ghost's picture as the map view would convert it, for the type at the site.
    RgbaPicture expected(std::uint8_t type, Point site) {
        const auto sheet = core->sprites->units.find(type);
        const udta::UnitType& row = world().unit_type(type);
        // For a type past the table the row's size is not used and the footprint is 1 × 1, as in
        // ghost_step().
        const bool known = type < world().unit_types.size();
        const view::MapCanvas c =
            view::build_ghost(sheet == core->sprites->units.end() ? nullptr : &sheet->second,
                              view::colour_base_of(world(), core->game->local_seat),
                              known ? row.size_w : 1, known ? row.size_h : 1,
                              tech::site_cells_for_cursor(world(), type, site.x, site.y, worker));
        return {view::to_rgba(c, core->display->palette), static_cast<std::uint32_t>(c.width),
                static_cast<std::uint32_t>(c.height)};
    }
    const RgbaPicture& shown_picture() { return *core->pictures.peek(layer().picture); }
    // The site whose top-left corner the shown layer's picture lies on.
    Point site() {
        // Undoes the step's placement, where the layer's position is the picture's centre. A
        // picture 64 wide on tile 10 has x = 32 + 320 = 352, and (352 - 32) / 32 gives 10 again.
        const core::PlacedPicture& l = layer();
        const auto [w, h] = l.size.value();
        return {static_cast<std::int32_t>((l.x - w / 2) / 32),
                static_cast<std::int32_t>((l.y - h / 2) / 32)};
    }
};

TEST(Ghost, FollowsTheCursorAndShowsWhatTheSiteRefuses) {
    Placing g;
    ASSERT_TRUE(g.core);
    ASSERT_NE(g.worker, 0u);
    ASSERT_NE(g.building, 0u);
    // The second and third tiles each move one axis by one, so a swapped or ignored coordinate
    // shows up. The last lies off the map, where the ghost is still shown.
    for (const Point tile : {Point{10, 12}, Point{11, 12}, Point{11, 13}, Point{70, 70}}) {
        g.cursor(tile.x, tile.y);
        ghost_step(*g.core);
        const core::PlacedPicture& l = g.layer();
        ASSERT_TRUE(l.shown) << tile.x;
        EXPECT_EQ(g.site(), tile) << "the picture's corner lies on the tile's";
        EXPECT_EQ(l.depth, 11);
        const RgbaPicture want = g.expected(g.building, tile);
        EXPECT_EQ(l.size, (std::array<float, 2>{static_cast<float>(want.width),
                                                static_cast<float>(want.height)}));
        EXPECT_EQ(l.x, static_cast<float>(want.width) / 2 + 32.0f * static_cast<float>(tile.x));
        EXPECT_TRUE(g.shown_picture() == want) << "tile " << tile.x << "," << tile.y;
    }
    const std::vector<std::uint8_t> off =
        tech::site_cells_for_cursor(g.world(), g.building, 70, 70, g.worker);
    EXPECT_EQ(std::count(off.begin(), off.end(), 1), static_cast<std::ptrdiff_t>(off.size()))
        << "a site off the map is refused whole: every cell blocked";
}

TEST(Ghost, OverTheSidePanelItHidesUnlessTheTouchOutlineIsShown) {
    Placing g;
    ASSERT_TRUE(g.core);
    g.cursor(10, 12);
    ghost_step(*g.core);
    ASSERT_TRUE(g.layer().shown);

    // The placement cursor stays valid here, so it is the pointer's position outside the map area
    // that hides the ghost.
    g.pointer(50, 200);  // over the side panel
    ghost_step(*g.core);
    EXPECT_FALSE(g.layer().shown);
    g.core->panel->touch_outline = {5, 6, true};
    ghost_step(*g.core);
    EXPECT_TRUE(g.layer().shown);
    EXPECT_EQ(g.site(), (Point{5, 6}));

    g.pointer(300, 200);
    // Now the pointer is over the map but has no site, the other way to fall back on the outline.
    g.core->panel->placement_cursor.valid = false;
    ghost_step(*g.core);
    EXPECT_EQ(g.site(), (Point{5, 6})) << "no site under the pointer: the outline's tile";
    // With a valid cursor and no outline, the missing pointer alone must hide the layer.
    g.core->input.pointer.reset();
    g.core->panel->touch_outline.shown = false;
    g.cursor(10, 12);
    ghost_step(*g.core);
    EXPECT_FALSE(g.layer().shown) << "the pointer is in no window";
}

TEST(Ghost, HidesWhenThePlacementEndsOrTheWorkerGoes) {
    struct Case {
        std::string what;
        std::function<void(Placing&)> change;
    };
    const std::vector<Case> cases{
        {"the card leaves placement", [](Placing& g) { g.core->panel->mode.kind = 9; }},
        {"the worker is deselected", [](Placing& g) { g.core->game_screen->selection.clear(); }},
        {"the first selected unit is gone",
         [](Placing& g) { g.core->game_screen->selection = {999999}; }},
    };
    for (const Case& c : cases) {
        // A fresh game for each case keeps one change from hiding the ghost for the next.
        Placing g;
        ASSERT_TRUE(g.core);
        g.cursor(10, 12);
        ghost_step(*g.core);
        // Shown first, so that the hidden layer below is the result of the change.
        ASSERT_TRUE(g.layer().shown);
        c.change(g);
        ghost_step(*g.core);
        EXPECT_FALSE(g.layer().shown) << c.what << ": hidden in the same frame";
    }
    Placing g;
    ASSERT_TRUE(g.core);
    g.cursor(10, 12);
    ghost_step(*g.core);
    // The empty selection would hide the layer, but the step returns on the missing panel before
    // it looks at the selection or the layer.
    g.core->panel.reset();
    g.core->game_screen->selection.clear();
    ghost_step(*g.core);
    EXPECT_TRUE(g.layer().shown) << "without the panel the layer keeps its state";
}

TEST(Ghost, SnapsForMovementClassTwoAndCopesWithBrokenTypes) {
    Placing g;
    ASSERT_TRUE(g.core);
    g.world().unit_types[g.building].movement_class = 2;
    struct Case {
        Point cursor, site;
    };
    // Each coordinate lands on an odd tile: 4 goes to 3, 7 to 5 and 9 to 7, while 0 goes up to 1.
    for (const Case c : {Case{{4, 7}, {3, 5}}, Case{{0, 0}, {1, 1}}, Case{{9, 9}, {7, 7}}}) {
        g.cursor(c.cursor.x, c.cursor.y);
        ghost_step(*g.core);
        EXPECT_EQ(g.site(), c.site) << c.cursor.x << "," << c.cursor.y;
    }
    // Back to a class that does not snap, so the sites below equal the cursor's tile.
    g.world().unit_types[g.building].movement_class = 0;

    // A type past the table counts as 1 × 1; a type without a sheet shows the checker alone.
    g.core->panel->mode.arg = 200;
    g.cursor(10, 12);
    ghost_step(*g.core);
    EXPECT_EQ(g.layer().size, (std::array<float, 2>{32, 32}));
    EXPECT_TRUE(g.shown_picture() == g.expected(200, {10, 12}));
    g.core->panel->mode.arg = g.building;
    // The step then passes no sheet to the scene, and expected() does the same because it looks in
    // the same table.
    g.core->sprites->units.erase(g.building);
    ghost_step(*g.core);
    EXPECT_TRUE(g.shown_picture() == g.expected(g.building, {10, 12}));

    // A broken table's footprint is held small; a footprint of 0 leaves one clear pixel.
    g.world().unit_types[g.building].size_w = 60000;
    // Without the limit, 60000 tiles of 32 pixels would ask for a picture 1920000 pixels wide.
    ghost_step(*g.core);
    EXPECT_EQ(g.layer().size.value()[0], 32.0f * world::kMaxFootprintSide);
    g.world().unit_types[g.building].size_w = 0;
    ghost_step(*g.core);
    EXPECT_EQ(g.layer().size, (std::array<float, 2>{1, 1}));
    EXPECT_EQ(g.shown_picture().pixels, (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

// Writes the picture out to be looked at; only the saving itself and the layer being shown are
// checked.
TEST(Ghost, SavedForAPerson) {
    Placing g;
    ASSERT_TRUE(g.core);
    g.cursor(2, 2);  // next to the map's corner: some cells free, some refused
    ghost_step(*g.core);
    ASSERT_TRUE(g.layer().shown);
    const auto saved = testkit::save_picture("placement-ghost", g.shown_picture());
    EXPECT_TRUE(saved) << (saved ? "" : saved.error());
}

}  // namespace
}  // namespace kh::game
