/*
 * Drives the scroll step one frame at a time through a fixture that owns a started core. A test
 * places the view and sets the scroll settings, then gives each frame a pointer, the held keys and
 * a time; the step reads these from the core and moves the view, and the test reads back the
 * top-left tile and the edge direction. The clocks live in the core's scroll state and carry over
 * between frames, so the times given to one fixture rise. The last test needs no core and checks
 * the key lookup alone.
 */
#include "client/game/game_scroll.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "client/core/core.h"
#include "client/game/screen_steps.h"
#include "client/game/started_game.h"
#include "client/game/view.h"
#include "testkit/sim_world.h"

namespace kh::game {
namespace {

using sdl::InputKey;
using sdl::KeyKind;
using Tile = std::array<std::int32_t, 2>;

// The scroll step in a started game over a blank 64 × 64 world, its view 21 × 14 tiles, the
// picture filling a 640 × 480 window at scale 1 (window points are picture pixels).
class Scrolling {
  public:
    // When the game cannot be started the core stays null, which `ok` reports. Otherwise the blank
    // world replaces the one the game was started with.
    Scrolling() : core_(testing::started_game(testkit::kSmallMapName)) {
        if (!core_) return;
        core::Core& c = *core_;
        c.game->world = testkit::sim_world(64, 64);
        c.hud->layout.canvas.width = 640;
        c.hud->layout.canvas.height = 480;
        c.hud->layout.valid = true;
        // Window and picture have the same size, so a pointer at window point (630, 200) is also
        // picture pixel (630, 200), and the cases can state edge distances directly.
        sdl::WindowMetrics& m = c.input.metrics;
        m.window_w = m.picture_w = 640;
        m.window_h = m.picture_h = 480;
        m.scale_mode = sdl::kScaleWhole;
    }
    // To be asserted before the other members are used, since they dereference the core unchecked.
    bool ok() const { return core_ != nullptr; }
    core::Core& core() { return *core_; }
    ScrollState& state() { return *core_->scroll; }
    Tile top_left() const {
        // The two zeros stand where the map's size goes; the rectangle only carries them along,
        // and only its corner is read here.
        const mapview::TileRect r = mapview::tile_rect(*core_->view, 0, 0);
        return {r.x, r.y};
    }

    void frame(std::optional<std::array<float, 2>> pointer, const std::vector<InputKey>& held,
               std::uint64_t ms) {
        input::Input& in = core_->input;
        // Cleared first, so that a frame given no pointer does not keep the one of the frame
        // before.
        in.pointer.reset();
        if (pointer) in.pointer = input::PointerPos{(*pointer)[0], (*pointer)[1]};
        testing::hold(in, held);
        testing::at_ms(*core_, ms);
        scroll_step(*core_);
    }

  private:
    std::unique_ptr<core::Core> core_;
};

// With 64 tiles across and 21 in view, the left tile can be at most 64 - 21 = 43: a start at 40
// goes to 42, then to 43 instead of 44, and stays there. The expected edge comes from the pointer
// alone; keys move the view but leave it at (0, 0).
TEST(Scrolling, EdgeAndKeysFrameByFrame) {
    const InputKey left = InputKey::of(KeyKind::Left), right = InputKey::of(KeyKind::Right);
    const InputKey up = InputKey::of(KeyKind::Up), ctrl = InputKey::of(KeyKind::LeftCtrl);
    const InputKey keypad9{KeyKind::KeypadDigit, 9, 0}, keypad5{KeyKind::KeypadDigit, 5, 0};
    using Edge = std::array<std::int8_t, 2>;
    const struct {
        const char* name;
        Tile start;
        std::optional<std::array<float, 2>> pointer;
        std::vector<InputKey> held;
        // At 4 the view moves on the first accepted tick and on every third after it: 5020, 5040
        // and 5060 are accepted after 5000, and 5060 moves it. The frame at 5030 comes 10 ms after
        // 5020 and does not count.
        std::uint8_t key_scroll;
        bool paused;
        std::vector<std::uint64_t> times;  // ms, one frame each
        Edge edge;                         // after the last frame
        std::vector<Tile> after;           // the view's top-left tile after each frame
    } cases[] = {
        {"x 5 at the left map edge: no edge",
         {0, 10},
         {{5, 200}},
         {},
         4,
         false,
         {0},
         {0, 0},
         {{0, 10}}},
        {"x 5 away from it scrolls two tiles",
         {10, 10},
         {{5, 200}},
         {},
         4,
         false,
         {0},
         {-1, 0},
         {{8, 10}}},
        {"one tile from the map edge goes to it",
         {1, 10},
         {{5, 200}},
         {},
         4,
         false,
         {0},
         {-1, 0},
         {{0, 10}}},
        {"10 pixels from the right edge scrolls",
         {10, 10},
         {{630, 200}},
         {},
         4,
         false,
         {0},
         {1, 0},
         {{12, 10}}},
        {"11 pixels from it does not",
         {10, 10},
         {{629, 200}},
         {},
         4,
         false,
         {0},
         {0, 0},
         {{10, 10}}},
        {"at the map's right end no edge",
         {43, 10},
         {{630, 200}},
         {},
         4,
         false,
         {0},
         {0, 0},
         {{43, 10}}},
        {"the top-right corner", {10, 10}, {{635, 2}}, {}, 4, false, {0}, {1, -1}, {{12, 8}}},
        {"Left with Right gives 0",
         {10, 10},
         std::nullopt,
         {left, right},
         4,
         false,
         {0},
         {0, 0},
         {{10, 10}}},
        {"Up with keypad 9 gives (1, -1)",
         {10, 10},
         std::nullopt,
         {up, keypad9},
         4,
         false,
         {0},
         {0, 0},
         {{12, 8}}},
        {"keypad 5 moves nothing",
         {10, 10},
         std::nullopt,
         {keypad5},
         4,
         false,
         {0},
         {0, 0},
         {{10, 10}}},
        {"Ctrl stops the keys",
         {10, 10},
         std::nullopt,
         {left, ctrl},
         4,
         false,
         {0},
         {0, 0},
         {{10, 10}}},
        {"but not the edge",
         {10, 10},
         {{2, 200}},
         {right, ctrl},
         4,
         false,
         {0},
         {-1, 0},
         {{8, 10}}},
        {"paused, nothing moves and there is no edge",
         {10, 10},
         {{2, 200}},
         {right},
         4,
         true,
         {0},
         {0, 0},
         {{10, 10}}},
        {"key_scroll 4: every third accepted tick, the first at once",
         {10, 10},
         std::nullopt,
         {right},
         4,
         false,
         {5000, 5020, 5030, 5040, 5060, 5080},
         {0, 0},
         {{12, 10}, {12, 10}, {12, 10}, {12, 10}, {14, 10}, {14, 10}}},
        {"key_scroll 6: every tick of 20 ms",
         {10, 10},
         std::nullopt,
         {right},
         6,
         false,
         {0, 19, 20, 40},
         {0, 0},
         {{12, 10}, {12, 10}, {14, 10}, {16, 10}}},
        {"scrolling stops at the map's end",
         {40, 10},
         std::nullopt,
         {right},
         6,
         false,
         {0, 20, 40},
         {0, 0},
         {{42, 10}, {43, 10}, {43, 10}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, so that the clocks start fresh and the first frame can
        // scroll at once.
        Scrolling s;
        ASSERT_TRUE(s.ok());
        mapview::scroll_to_tile(*s.core().view, c.start[0], c.start[1]);
        s.state().key_scroll = c.key_scroll;
        s.core().game->world.paused = c.paused;
        std::vector<Tile> after;
        for (const std::uint64_t t : c.times) {
            s.frame(c.pointer, c.held, t);
            // Read after every frame, because a wrong pace could still end on the right tile.
            after.push_back(s.top_left());
        }
        EXPECT_EQ(s.state().edge_dir, c.edge);
        EXPECT_EQ(after, c.after);
    }
}

TEST(Scrolling, TheEdgeAndTheKeysKeepTheirOwnClocks) {
    Scrolling s;
    ASSERT_TRUE(s.ok());
    mapview::scroll_to_tile(*s.core().view, 20, 20);
    // At setting 0 a step leaves the edge clock a countdown of 6, which the next frame can then
    // show to be untouched.
    s.state().mouse_scroll = 0;
    const InputKey down = InputKey::of(KeyKind::Down);
    s.frame({{320, 2}}, {}, 100);
    EXPECT_EQ(s.top_left(), (Tile{20, 18})) << "the edge at once";
    EXPECT_EQ(s.state().edge_clock.countdown, 6);
    // The pointer is now in the middle of the picture, so the edge clock stands still at 6, while
    // Down takes the view from row 18 back to 20.
    s.frame({{320, 240}}, {down}, 120);
    EXPECT_EQ(s.top_left(), (Tile{20, 20})) << "the keys' own clock lets them through at once";
    EXPECT_EQ(s.state().edge_clock.countdown, 6) << "the edge's waits";
    EXPECT_EQ(s.state().edge_dir, (std::array<std::int8_t, 2>{0, 0}));

    s.core().input.metrics.scale_mode = sdl::kNoWindow;
    // Set by hand to a direction other than (0, 0), as the frame before already left it there and
    // a missing reset would not show.
    s.state().edge_dir = {1, 1};
    s.frame({{320, 2}}, {down}, 200);
    EXPECT_EQ(s.top_left(), (Tile{20, 20})) << "no window, no scrolling";
    EXPECT_EQ(s.state().edge_dir, (std::array<std::int8_t, 2>{0, 0})) << "but the edge is reset";
}

TEST(Scrolling, HeldDirectionsInTheTablesOrder) {
    // PageDown goes in before Up, the reverse of the table, along with a letter that has no entry:
    // the result must follow the table and leave the letter out.
    input::OrderedSet<InputKey> held;
    held.insert(InputKey::of(KeyKind::PageDown));
    held.insert(InputKey::letter('A'));
    held.insert(InputKey::of(KeyKind::Up));
    const std::vector<DirectionKey> found = held_directions(kDirectionKeys, held);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].key, InputKey::of(KeyKind::Up));
    EXPECT_EQ(found[1].direction, (Direction{1, 1}));
}

}  // namespace
}  // namespace kh::game
