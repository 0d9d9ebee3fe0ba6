/*
 * Checks which taps game_input reports as orders and which as selections. The table test builds a
 * new screen for each case with a selected soldier and an own farm, applies the case's change and
 * compares the answer for one tap. The second test gives extreme radii and coordinates and then
 * takes the game away.
 */
#include "client/game/touch_input.h"
#include "client/game/view.h"

#include <gtest/gtest.h>

#include <functional>

#include "client/game/pointer_fixture.h"

namespace kh::touch {
namespace {

using testing::on_tile;
using testing::Screen;
using testkit::kFarm;
using testkit::kFootman;
using testkit::kWorker;

constexpr std::uint16_t kWallBit = 0x0004;

TEST(TouchGameInput, OrderOrSelect) {
    // The selected soldier stands at tile (2, 2); the own farm covers tiles (8, 8) to (9, 9)
    // with its 24-pixel box from map pixel 276 to 300 each way.
    const struct {
        const char* name;
        // Runs after the soldier is selected and the farm is placed, so a case can replace or
        // clear that selection.
        std::function<void(Screen&)> set_up;
        // Written as the offset (176, 16) plus a map pixel. A tap at 310 is 10 pixels past the
        // farm's edge at 300, within a radius of 20; one at 330 is 30 past it and out of reach.
        std::array<float, 2> at;  // picture pixels
        float radius;
        bool order;
    } cases[] = {
        {"empty ground with a worker selected: an order",
         [](Screen& s) { s.select(kWorker, 4, 4); }, on_tile(12, 3), 20, true},
        {"only an enemy selected: a left click",
         [](Screen& s) { s.screen().selection = {s.add(kFootman, 1, 4, 4)}; }, on_tile(12, 3), 20,
         false},
        {"on an own building: select", [](Screen&) {}, {176 + 288, 16 + 288}, 20, false},
        {"just beside it within the radius: select",
         [](Screen&) {},
         {176 + 310, 16 + 288},
         20,
         false},
        {"beyond the radius: an order", [](Screen&) {}, {176 + 330, 16 + 288}, 20, true},
        {"a negative radius counts as 0: only direct hits",
         [](Screen&) {},
         {176 + 310, 16 + 288},
         -20,
         true},
        {"beside it on a wall tile: an order",
         [](Screen& s) { s.world().terrain.set_flags(9, 10, kWallBit); },
         {176 + 300, 16 + 330},
         40,
         true},
        {"own and enemy units overlapping: select",
         [](Screen& s) {
             world::Unit& enemy = testkit::unit_of(s.world(), s.add(kFootman, 1, 12, 12));
             // Map pixel (288, 288) now lies in both boxes. One own unit among the direct hits is
             // enough to select, whichever is looked at first.
             s.world().units.set_pixel(enemy, {270, 270});  // its box 274-298 each way
         },
         {176 + 288, 16 + 288},
         0,
         false},
        {"beside an enemy: an order",
         [](Screen& s) { s.add(kFootman, 1, 13, 3); },
         {176 + 13 * 32 + 40, 16 + 3 * 32 + 16},
         20,
         true},
        {"while Move waits for its target: a left click",
         [](Screen& s) {
             s.panel().mode = {0, 0};
         },
         on_tile(12, 3), 20, false},
        {"while a building waits for its site: a left click",
         [](Screen& s) {
             s.panel().mode = {11, kFarm};
         },
         on_tile(12, 3), 20, false},
        {"nothing selected: a left click", [](Screen& s) { s.screen().selection.clear(); },
         on_tile(12, 3), 20, false},
        {"before a frame was shown: a left click", [](Screen& s) { s.view().drawn = false; },
         on_tile(12, 3), 20, false},
    };
    // A new screen each time keeps one case's units, walls and panel mode out of the next.
    for (const auto& c : cases) {
        Screen s;
        ASSERT_TRUE(s.ok());
        s.select(kFootman, 2, 2);
        s.add(kFarm, 0, 8, 8);
        c.set_up(s);
        EXPECT_EQ(game_input(s.core(), c.at[0], c.at[1], c.radius), c.order) << c.name;
    }
}

TEST(TouchGameInput, TheTouchLayerAsksTheGame) {
    Screen s;
    ASSERT_TRUE(s.ok());
    s.select(kFootman, 2, 2);
    core::Core& c = s.core();
    // The tap hits no box directly, so the nearest unit within reach decides, and that is the
    // viewer's own.
    EXPECT_FALSE(game_input(c, on_tile(12, 3)[0], on_tile(12, 3)[1], 1e30f))
        << "a huge radius reaches the own soldier";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(game_input(c, nan, nan, nan)) << "a NaN tap saturates to a point";
    // The view and the selection remain, so the missing game alone must turn the tap down.
    c.game.reset();
    EXPECT_FALSE(game_input(c, 300, 200, 10)) << "no game";
}

}  // namespace
}  // namespace kh::touch
