/*
 * Drives a started game through made-up frames and checks what the palette step marks dirty and
 * what the renderers then draw. The fixture owns the core and its clock; frame() moves the clock,
 * lets animate change the palette and mark tiles, then runs view_update and step_update, so tiles
 * are marked before they are rendered. The tests read the outcome from shared state: the display's
 * palette and filter, the dirty flags with their count, and the pixels of the terrain picture.
 */
#include "client/game/terrain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/core/view_cursor.h"
#include "client/frontend/gamemenu.h"  // upward: the in-game menu the core holds
#include "client/game/hud_draw.h"
#include "client/game/started_game.h"
#include "testkit/game_data.h"

namespace kh::terrain {
namespace {

// A started game with colour cycling on, the window focused and the clock at `ms`.
struct Game {
    std::unique_ptr<core::Core> core = testing::started_game(testkit::kSmallMapName);
    std::uint64_t ms = 1000;

    // When no game could be started the core stays null and nothing is set up, so each test
    // asserts the core before its first frame.
    Game() {
        if (!core) return;
        core->input.focus = true;
        core->settings.bits |= kColourCycling;
        at(ms);
    }
    // The clock counts nanoseconds: 1000 ms becomes 1,000,000,000.
    void at(std::uint64_t t) {
        ms = t;
        core->clock.total = clock::Duration::from_nanos(t * 1'000'000);
    }
    // One frame's terrain step, `dt` ms after the last.
    void frame(std::uint64_t dt) {
        at(ms + dt);
        animate(*core);
        game::view_update(*core, 0);
        game::step_update(*core);
    }
    game::TerrainState& state() { return *core->terrain; }
    world::World& world() { return core->game->world; }
    // The count is stored apart from the flags, so both must be reset together.
    void clean() {
        std::ranges::fill(state().dirty, 0);
        state().dirty_count = 0;
    }
    bool dirty(std::int32_t x, std::int32_t y) {
        return state().dirty[world().terrain.index(x, y)] != 0;
    }
    // The terrain picture's tile against its megatile in the current palette.
    bool tile_shows(std::int32_t x, std::int32_t y) {
        // Compares the tile row by row. A row is 32 pixels of 4 bytes, hence 128; in the big
        // picture tile (2, 1) starts at pixel column 64 of row 32.
        const RgbaPicture* p = core->pictures.peek(state().picture);
        const RgbaPicture tile = hud::megatile_picture(
            state().tileset, world().terrain.graphics[world().terrain.index(x, y)],
            core->display->palette);
        for (std::size_t row = 0; row < 32; ++row)
            if (!std::equal(tile.pixels.begin() + row * 128, tile.pixels.begin() + row * 128 + 128,
                            p->pixels.begin() + ((y * 32 + row) * p->width + x * 32) * 4))
                return false;
        return true;
    }
};

TEST(PaletteStep, CyclesEvery20MsOnlyWhileAllowed) {
    Game g;
    ASSERT_TRUE(g.core);
    game::GameDisplay& d = *g.core->display;
    g.frame(0);  // the first frame starts the cycling
    EXPECT_TRUE(d.cycle_started);
    const double started = d.last_cycle_ms;
    // The two steps add up: after 19 ms nothing is due, and 1 ms later exactly 20 have passed, so
    // the limit itself counts as reached.
    g.frame(19);
    EXPECT_EQ(d.last_cycle_ms, started) << "within 20 ms";
    g.frame(1);
    EXPECT_EQ(d.last_cycle_ms, started + 20);
    struct Case {
        std::string what;
        std::function<void(core::Core&, bool)> set;
    };
    const std::vector<Case> cases = {
        {"paused", [](core::Core& c, bool on) { c.game->world.paused = on; }},
        {"under the menu",
         [](core::Core& c, bool on) {
             if (on)
                 c.in_game_menu.emplace();
             else
                 c.in_game_menu.reset();
         }},
        {"bit 0x40 off",
         [](core::Core& c, bool on) {
             c.settings.bits =
                 on ? c.settings.bits & ~kColourCycling : c.settings.bits | kColourCycling;
         }},
    };
    // Each state is switched on, checked and switched off again, so the next case starts with
    // cycling allowed. The 40 ms frame is twice the interval, so a cycle would be due.
    for (const Case& c : cases) {
        c.set(*g.core, true);
        const double before = d.last_cycle_ms;
        g.frame(40);
        EXPECT_EQ(d.last_cycle_ms, before) << c.what;
        c.set(*g.core, false);
    }
}

TEST(PaletteStep, TheFilterFadesInGreysAndFlashes) {
    Game g;
    ASSERT_TRUE(g.core);
    game::GameDisplay& d = *g.core->display;
    g.frame(0);
    EXPECT_TRUE(d.filter.dim && d.filter.a == 0 && d.filter.b == 10) << "the fade starts";
    g.frame(10);
    EXPECT_FALSE(d.filter.dim) << "and ends after 10 ms";
    // Three frames are asked for, so the first three of the four below are inverted and the fourth
    // is normal again.
    d.screenshot_frames = 3;
    std::vector<bool> inverted;
    for (int i = 0; i < 4; ++i) {
        g.frame(1);
        inverted.push_back(d.filter.invert);
    }
    EXPECT_EQ(inverted, (std::vector<bool>{true, true, true, false}));
    g.world().paused = true;
    g.frame(1);
    EXPECT_TRUE(d.filter.grey);
    const std::size_t i = 30;  // a grey palette entry has three equal components
    EXPECT_EQ(d.palette[i * 3], d.palette[i * 3 + 1]);
    EXPECT_EQ(d.palette[i * 3], d.palette[i * 3 + 2]);
}

TEST(PaletteStep, APauseRerendersOnlyTheWidenedView) {
    Game g;
    ASSERT_TRUE(g.core);
    g.frame(0), g.frame(20);  // past the fade
    g.clean();
    g.core->view->centre_x = 1024, g.core->view->centre_y = 1024;  // tiles 21.5 to 42.5 across
    g.world().paused = true;
    g.frame(1);
    // Pausing greys the palette and so marks tiles all over the map, while only those near the
    // view are rendered; the rest keep the count above zero.
    EXPECT_GT(g.state().dirty_count, 0u);
    EXPECT_FALSE(g.dirty(21, 25)) << "in view";
    EXPECT_FALSE(g.dirty(20, 25)) << "one tile left of the view";
    EXPECT_FALSE(g.dirty(43, 25)) << "two right of the view";
    EXPECT_TRUE(g.tile_shows(30, 30)) << "drawn grey";
    EXPECT_TRUE(g.dirty(2, 2)) << "far off stays dirty";

    // Scrolled onto, the tiles are ready in the same frame.
    g.core->view->centre_x = 300, g.core->view->centre_y = 300;
    // Called without frame(), so the tile must be rendered by the cursor update itself, with no
    // palette step before it.
    core::view_cursor_update(*g.core);
    EXPECT_FALSE(g.dirty(2, 2));
    EXPECT_TRUE(g.tile_shows(2, 2));
}

TEST(PaletteStep, ColoursNoMegatileUsesMarkNothing) {
    Game g;
    ASSERT_TRUE(g.core);
    g.frame(0), g.frame(20);
    g.clean();
    // The union of all sets shows which entries are in use; the first clear bit is one that no
    // megatile uses. Reaching 256 would mean there is none to test with.
    const std::vector<std::bitset<256>> sets = colour_sets(g.state().tileset);
    std::bitset<256> any;
    for (const auto& s : sets) any |= s;
    std::size_t unused = 0;
    while (unused < 256 && any[unused]) ++unused;
    ASSERT_LT(unused, 256u);
    g.core->display->palette[unused * 3] ^= 0xff;  // differs from what the step will give
    g.frame(1);
    EXPECT_EQ(g.state().dirty_count, 0u);
}

TEST(PaletteStep, APulseOnlyWhilePlacingABuilding) {
    for (const std::uint8_t card : {9, 11}) {
        Game g;
        ASSERT_TRUE(g.core);
        g.core->panel->mode.kind = card;
        const pcx::Palette start = g.core->display->cycle->palette();
        // Forty frames of 20 ms give the cycling a step each. Bytes 30 to 32 are palette entry 10,
        // which must differ from its start for card 11 and stay equal for card 9.
        for (int i = 0; i < 40; ++i) g.frame(20);
        const pcx::Palette& now = g.core->display->cycle->palette();
        EXPECT_EQ(std::equal(now.begin() + 30, now.begin() + 33, start.begin() + 30), card != 11)
            << int(card);
    }
}

TEST(TerrainChanges, AFelledTreeFarOffAtOnce) {
    Game g;
    ASSERT_TRUE(g.core);
    g.frame(0), g.frame(20);
    terrain::Terrain& t = g.world().terrain;
    const std::size_t i = t.index(60, 60);
    // The next megatile, wrapping to 0 after the last, so the index stays valid and the tile needs
    // a new picture.
    t.graphics[i] =
        static_cast<std::uint16_t>((t.graphics[i] + 1) % g.state().tileset.megatiles.size());
    t.changed.push_back({60, 60});
    t.changed.push_back({99, 99});  // off the map: skipped
    // The tile is also marked dirty by hand, so the check below shows that rendering a changed
    // tile clears its flag and lowers the count from 1 to 0.
    g.state().dirty[i] = 1, g.state().dirty_count = 1;
    g.frame(1);
    EXPECT_TRUE(g.tile_shows(60, 60));
    EXPECT_EQ(g.state().dirty_count, 0u);
    EXPECT_TRUE(t.changed.empty());
}

TEST(TerrainChanges, RunsAndDirtyTilesInARectangle) {
    // Tiles become pixels by a factor of 32: the run of 4 from (2, 3) starts at (64, 96) and is
    // 128 wide and one tile high.
    const std::vector<terrain::Run> runs = {{2, 3, 4}, {0, 0, 1}};
    EXPECT_EQ(run_rects(runs), (std::vector<Rect>{{64, 96, 128, 32}, {0, 0, 32, 32}}));
    Game g;
    ASSERT_TRUE(g.core);
    g.clean();
    g.state().dirty[g.world().terrain.index(5, 1)] = 1;
    g.state().dirty[g.world().terrain.index(63, 63)] = 1;
    // The rectangle reaches past the map on every side and is cut to it. Row order puts (5, 1)
    // before (63, 63).
    const auto tiles = dirty_in_rect(g.state(), g.world(), -5, 100, -5, 100);
    ASSERT_EQ(tiles.size(), 2u);
    EXPECT_EQ(tiles[0].x, 5);
    EXPECT_EQ(tiles[1].y, 63);
    // Column 5 lies before the start at 6, and the end 63 is exclusive, so neither dirty tile is
    // found.
    EXPECT_TRUE(dirty_in_rect(g.state(), g.world(), 6, 63, 0, 63).empty());
}

}  // namespace
}  // namespace kh::terrain
