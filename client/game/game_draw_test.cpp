/*
 * Checks the HUD draw pass at two levels. The first tests call the pure helpers, such as the clock
 * note and the cut of changed regions, with hand-made values. The others start a whole game
 * through a small wrapper, change one thing in its state and look at what the next draw or view
 * makes of it. The picture's stamp and damage list show whether a frame repainted and where, so
 * the order of draws and changes in those tests matters.
 */
#include "client/game/game_draw.h"

#include <gtest/gtest.h>

#include "client/core/core.h"
#include "client/core/extras.h"
#include "client/game/game_state.h"
#include "client/game/hud_fixture.h"
#include "client/game/started_game.h"
#include "sim/world/world.h"
#include "testkit/game_data.h"
#include "testkit/sim_world.h"

namespace kh::game {
namespace {

// The hour field appears only from 3600 seconds on. The largest time, 4294967 whole seconds, is
// 1193 hours with 167 seconds left, hence 1193:02:47. The rate is commands times 60000 over the
// milliseconds, so 30 in 120000 ms gives 15; the last row's product does not fit in 32 bits.
TEST(GameDraw, ClockTexts) {
    const struct {
        std::uint8_t mode;
        std::uint32_t ms, commands;
        std::optional<std::string> want;
    } cases[] = {
        {0, 5000, 0, std::nullopt},
        {1, 5000, 0, "0:05"},
        {1, 3'599'999, 0, "59:59"},
        {1, 3'600'000, 0, "1:00:00"},
        {1, 4'294'967'295u, 0, "1193:02:47"},
        {2, 500, 9, "0:00  APM -"},
        {2, 120'000, 30, "2:00  APM 15"},
        {2, 60'000, 100'000, "1:00  APM 100000"},
        {2, 1000, 4'294'967'295u, "0:01  APM 257698037700"},
    };
    for (const auto& c : cases) EXPECT_EQ(clock_text(c.mode, c.ms, c.commands), c.want) << c.ms;
}

TEST(GameDraw, ChangedRegionsAreCutToTheCanvas) {
    std::array<hud::RegionKey, 7> before{}, after{};
    // Each region gets its own key, so a result can only come from the entries altered below.
    for (std::size_t i = 0; i < 7; ++i) before[i] = after[i] = {{0, 0, 10, 10}, i};
    // Cutting moves the corner to 0 and takes the 4 lost pixels off each side, so 20 becomes 16.
    after[0] = {{-4, -4, 20, 20}, 100};
    after[3] = {{630, 470, 20, 20}, 101};
    after[5] = {{700, 0, 20, 20}, 102};  // off the canvas: dropped
    after[6].rect = {5, 5, 5, 5};        // moved but the same key: not repainted
    EXPECT_EQ(changed_regions(after, before, 640, 480),
              (std::vector<Rect>{{0, 0, 16, 16}, {630, 470, 10, 10}}));
    EXPECT_TRUE(changed_regions(before, before, 640, 480).empty());
}

TEST(GameDraw, GroupTabsAndSlotIcons) {
    world::World world = testkit::sim_world();
    const std::uint32_t a = testkit::add_unit(world, 0, 0, 1, 1);
    const std::uint32_t b = testkit::add_unit(world, 3, 0, 4, 1);
    // Group 2 counts one unit because b is dying, group 5 holds only b and group 7 only an id
    // without a unit, so neither of those two gets a tab.
    world.groups[0].control_groups[2] = {a, b};
    world.groups[0].control_groups[5] = {b};
    testkit::unit_of(world, b).dying = true;
    world.groups[0].control_groups[7] = {999};
    EXPECT_EQ(group_tabs(world, 0), (std::vector<GroupTab>{{2, 1}}));
    EXPECT_TRUE(group_tabs(world, 16).empty());
    testkit::unit_of(world, a).hit_points = 12;
    // A type maximum of 0 must come out as 1. The dying b still has an icon here, although the
    // group tabs leave it out.
    world.unit_types[3].hit_points = 0;
    const auto icons = slot_icons(world, {a, std::nullopt, b, 999});
    EXPECT_EQ(icons[0], (hud::Icon{0, 0, 12, 60}));
    EXPECT_EQ(icons[1], std::nullopt);
    EXPECT_EQ(icons[2]->max_hp, 1);
    EXPECT_EQ(icons[3], std::nullopt);
}

// A started game with its HUD laid out as the layout step does for 640 × 480.
class Drawn {
  public:
    // A game that fails to start leaves the core null, so tests assert ok() before they touch
    // anything else.
    Drawn() : core_(testing::started_game(testkit::kSmallMapName)) {
        if (!core_) return;
        core::Core& c = *core_;
        c.hud->layout = testing::hud_layout(c.picture_width, c.picture_height);
    }
    bool ok() const { return core_ != nullptr; }
    core::Core& core() { return *core_; }
    // This is a reference into the picture store. Tests copy it when they need to compare pixels
    // across a later draw.
    const RgbaPicture& picture() { return *core_->pictures.peek(*core_->hud->picture); }
    std::uint64_t stamp() { return core_->pictures.entry(*core_->hud->picture)->stamp; }

  private:
    std::unique_ptr<core::Core> core_;
};

TEST(GameDraw, OnlyChangedRegionsRepaintAndAnUnchangedFrameKeepsTheStamp) {
    Drawn d;
    ASSERT_TRUE(d.ok());
    core::Core& core = d.core();
    draw(core);
    EXPECT_EQ(d.picture().width, core.picture_width);
    const std::uint64_t first = d.stamp();
    draw(core);
    // An equal stamp shows that the second draw left the stored picture alone.
    EXPECT_EQ(d.stamp(), first);
    // Gold changes the resource bar only.
    const RgbaPicture before = d.picture();
    core.game->shown_gold += 1000;
    draw(core);
    EXPECT_NE(d.stamp(), first);
    const auto* entry = core.pictures.entry(*core.hud->picture);
    ASSERT_TRUE(entry->damaged);
    EXPECT_EQ(*entry->damaged, (std::vector<Rect>{core.hud->layout.top}));
    EXPECT_NE(before, d.picture());
    // A new size repaints everything.
    core.hud->layout.canvas.width = 864;
    core.hud->layout.viewport.w = core.hud->layout.top.w = core.hud->layout.bottom.w = 864 - 192;
    draw(core);
    EXPECT_EQ(d.picture().width, 864u);
    // No damage list stands for the whole picture, as opposed to a list of changed rectangles.
    EXPECT_FALSE(core.pictures.entry(*core.hud->picture)->damaged);
}

TEST(GameDraw, PausingRefiltersTheHudGreyAndResumingBack) {
    Drawn d;
    ASSERT_TRUE(d.ok());
    core::Core& core = d.core();
    draw(core);
    const RgbaPicture plain = d.picture();
    core.display->filter.grey = true;
    draw(core);
    const RgbaPicture& grey = d.picture();
    bool coloured = false;
    for (std::size_t i = 0; i < grey.pixels.size(); i += 4) {
        // Fully transparent pixels are skipped, since their colour is never seen.
        if (grey.pixels[i + 3] == 0) continue;
        EXPECT_EQ(grey.pixels[i], grey.pixels[i + 1]);
        EXPECT_EQ(grey.pixels[i], grey.pixels[i + 2]);
        // Remembers whether the unfiltered picture had a pixel with unequal red and green; without
        // one the grey checks would prove nothing.
        coloured |= plain.pixels[i] != plain.pixels[i + 1];
        // One bad pixel is enough, so the loop stops instead of reporting thousands.
        if (grey.pixels[i] != grey.pixels[i + 1]) break;
    }
    EXPECT_TRUE(coloured);
    // A change while grey is drawn grey too.
    core.game->shown_gold += 7;
    draw(core);
    core.display->filter.grey = false;
    draw(core);
    core.game->shown_gold -= 7;
    draw(core);
    // Equality holds only if the colours come back from the picture kept before the filter,
    // because grey pixels no longer carry them.
    EXPECT_EQ(d.picture(), plain);
}

TEST(GameDraw, TheViewOfAStartedGame) {
    Drawn d;
    ASSERT_TRUE(d.ok());
    core::Core& core = d.core();
    world::World& world = core.game->world;
    const std::uint8_t seat = core.game->local_seat;
    // The rows are looked up by name and dereferenced unchecked, so these names must exist in the
    // table. Mode 2 asks for the clock with the actions per minute.
    core.extras[extras::find_row("game-clock")->index] = 2;
    core.extras[extras::find_row("idle-worker")->index] = 1;
    core.extras[extras::find_row("group-bar")->index] = 1;
    world.rules.enhanced = true;
    hud::HudView view = hud_view(core);
    EXPECT_TRUE(view.note);
    EXPECT_EQ(view.idle_text, "F6");
    EXPECT_EQ(view.panel_colour, seat);
    EXPECT_EQ(view.tabs, group_tabs(world, seat));
}

TEST(GameDraw, FoodShowsAtMostTwoHundredUnderEnhancedRules) {
    Drawn d;
    ASSERT_TRUE(d.ok());
    core::Core& core = d.core();
    // The units below belong to owner 0, so the viewer must sit there too.
    core.game->local_seat = 0;
    world::World& world = core.game->world = testkit::sim_world(48, 48);
    for (int i = 0; i < 60; ++i)
        testkit::add_unit(world, testkit::kFarm, 0, 2 * (i % 20), 2 * (i / 20));
    // Rows of 40 from tile row 12 down to 17 stay clear of the farms' rows and inside the 48 × 48
    // map. The count of 201 goes one past the cap, showing that only the supply is held to 200,
    // not the food used.
    for (int i = 0; i < 201; ++i) testkit::add_unit(world, 0, 0, i % 40, 12 + i / 40);
    world.rules.enhanced = true;
    EXPECT_EQ(hud_view(core).food, (hud::Food{201, 200, true}));
    world.rules.enhanced = false;
    EXPECT_EQ(hud_view(core).food, std::nullopt);
}

}  // namespace
}  // namespace kh::game
