// The fixed-step clock: exact durations, the backlog drop, at most three steps, the gates
// that keep a game still, and the step given back.
#include "client/core/clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "client/core/test_core.h"
#include "client/frontend/gamemenu.h"  // upward: the in-game menu the core holds
#include "client/game/view.h"

namespace kh::clock {
namespace {

// from_nanos splits off whole seconds, so ms(1300) is 1 s and 300,000,000 ns.
constexpr Duration ms(std::uint64_t n) { return Duration::from_nanos(n * 1'000'000); }

// Kept outside the tests because Tick is a plain function pointer and cannot carry state. The
// table test resets both counters before each run.
int g_ticks = 0;
int g_refuse_at = 0;  // the tick that answers true, counted from 1; 0 none

bool counting_tick(core::Core&) {
    ++g_ticks;
    // The count is at least 1 by now, so a g_refuse_at of 0 never matches.
    return g_ticks == g_refuse_at;
}

// A session that is a network game.
class NetworkSession : public game::LocalSession {
  public:
    bool is_network() const override { return true; }
};

TEST(Durations, ExactWithCarries) {
    // The nanoseconds add up to exactly one second, the smallest sum that carries.
    EXPECT_EQ(add(Duration{1, 999'999'999}, Duration{0, 1}), (Duration{2, 0}));
    EXPECT_EQ(add(ms(700), ms(600)), (Duration{1, 300'000'000}));
    // A borrow: 0 ns is less than 1 ns, so one second is turned into nanoseconds, leaving 2 - 0 -
    // 1 = 1 s and 1,000,000,000 - 1 ns.
    EXPECT_EQ(subtract(Duration{2, 0}, Duration{0, 1}), (Duration{1, 999'999'999}));
    EXPECT_EQ(subtract(ms(45), ms(10)), ms(35));
    // Seconds are compared before nanoseconds because the defaulted comparison follows the order
    // of the fields.
    EXPECT_LT((Duration{0, 999'999'999}), (Duration{1, 0}));
}

TEST(ClockCreate, StepOfARate) {
    Clock c;
    // Lag and total start nonzero to show that create clears the first and keeps the second.
    c.lag = ms(30);
    c.total = ms(5);
    c.create(25.0);
    EXPECT_EQ(c.step, ms(40));
    EXPECT_TRUE(c.lag.is_zero());
    EXPECT_EQ(c.total, ms(5));  // the rest stays
    c.create(64.0);
    EXPECT_EQ(c.step, Duration::from_nanos(15'625'000));
    // 1e9 / 3 is 333,333,333.33, which rounds down.
    c.create(3.0);
    EXPECT_EQ(c.step, Duration::from_nanos(333'333'333));  // to the nearest nanosecond
    // Two billion nanoseconds, split into whole seconds with none left over.
    c.create(0.5);
    EXPECT_EQ(c.step, (Duration{2, 0}));
}

TEST(ClockFrame, TotalAndTheCappedAnimationTime) {
    Clock c;
    c.add_frame(ms(250));
    EXPECT_EQ(c.anim_time, ms(250));
    // One nanosecond over the cap: only the animation time is cut, while the frame time and the
    // total keep the full length.
    c.add_frame(Duration{0, 250'000'001});
    EXPECT_EQ(c.anim_time, ms(250));
    EXPECT_EQ(c.frame_time, (Duration{0, 250'000'001}));
    c.add_frame(Duration{3, 0});
    EXPECT_EQ(c.anim_time, ms(250));
    EXPECT_EQ(c.total, (Duration{3, 500'000'001}));
}

TEST(ClockDeathTest, BrokenInvariantsStop) {
    Clock c;
    // 1e9 / 3e9 is a third of a nanosecond and rounds to zero; an infinite rate gives zero
    // directly.
    EXPECT_DEATH(c.create(3e9), "a step of zero");
    EXPECT_DEATH(c.create(std::numeric_limits<double>::infinity()), "a step of zero");
    // The frame adds no seconds, so the seconds alone still fit. It is the carry from the
    // nanoseconds that overflows, which exercises the second checked addition.
    c.total = {std::numeric_limits<std::uint64_t>::max(), 999'999'999};
    EXPECT_DEATH(c.add_frame(Duration{0, 1}), "overflow when adding durations");
}

TEST(RunSteps, LagStepsAndGates) {
    enum class Setting {
        Plain,
        OffGame,
        EndDialog,
        NetworkEndDialog,
        FlowAction,
        Menu,
        NetworkMenu,
        Unfocused,
        UnfocusedNoWindow,
        UnfocusedMultiplayer
    };
    // Steps and ticks are counted apart because a step held back by a gate still uses up lag and
    // counts as a step, but never calls the tick.
    struct Case {
        const char* what;
        Duration step;
        Duration lag_before;
        Duration frame;
        Setting setting;
        int refuse_at;
        std::uint32_t steps;
        Duration lag_after;
        int ticks;
    };
    // For 130 ms over 40 ms steps, three steps use 120 ms and leave 10 ms. When the second tick
    // refuses, the lag has gone 130, 90, 50; the 40 ms come back, giving 90 ms, one step and two
    // ticks. With 500 ms the limit of three steps leaves 380 ms waiting.
    const Case cases[] = {
        {"a lag of exactly 0.5 s stays", ms(40), {}, ms(500), Setting::Plain, 0, 3, ms(380), 3},
        {"0.5 s and 1 ns is dropped whole",
         ms(40),
         {},
         Duration{0, 500'000'001},
         Setting::Plain,
         0,
         0,
         {},
         0},
        {"the backlog over 0.5 s goes", ms(40), ms(450), ms(60), Setting::Plain, 0, 0, {}, 0},
        {"130 ms over 40 ms steps", ms(40), {}, ms(130), Setting::Plain, 0, 3, ms(10), 3},
        {"45 ms over 10 ms steps", ms(10), {}, ms(45), Setting::Plain, 0, 3, ms(15), 3},
        {"shorter than a step", ms(40), ms(10), ms(16), Setting::Plain, 0, 0, ms(26), 0},
        {"a refused second step is given back",
         ms(40),
         {},
         ms(130),
         Setting::Plain,
         2,
         1,
         ms(90),
         2},
        {"a refused first step", ms(40), {}, ms(50), Setting::Plain, 1, 0, ms(50), 1},
        {"off the game screen", ms(40), {}, ms(130), Setting::OffGame, 0, 3, ms(10), 0},
        {"the end-of-game dialog", ms(40), {}, ms(130), Setting::EndDialog, 0, 3, ms(10), 0},
        {"a network game under the end-of-game dialog",
         ms(40),
         {},
         ms(130),
         Setting::NetworkEndDialog,
         0,
         3,
         ms(10),
         3},
        {"a flow action waits", ms(40), {}, ms(130), Setting::FlowAction, 0, 3, ms(10), 0},
        {"under the in-game menu", ms(40), {}, ms(130), Setting::Menu, 0, 3, ms(10), 0},
        {"a network game under the menu",
         ms(40),
         {},
         ms(130),
         Setting::NetworkMenu,
         0,
         3,
         ms(10),
         3},
        {"a single-player game unfocused",
         ms(40),
         {},
         ms(130),
         Setting::Unfocused,
         0,
         3,
         ms(10),
         0},
        {"no window ticks anyway",
         ms(40),
         {},
         ms(130),
         Setting::UnfocusedNoWindow,
         0,
         3,
         ms(10),
         3},
        {"a multiplayer world unfocused",
         ms(40),
         {},
         ms(130),
         Setting::UnfocusedMultiplayer,
         0,
         3,
         ms(10),
         3},
    };
    for (const Case& c : cases) {
        // A new core for each case, since ever_stepped is never cleared and would leak from one
        // case into the next.
        auto core = core::testing::make_core();
        // These four lines open every gate, so each setting below changes only what it is meant to
        // test.
        core->current_screen = core::Screen::Game;
        core->game.emplace();
        core->input.metrics.scale_mode = sdl::kScaleAutomatic;
        core->input.focus = true;
        switch (c.setting) {
            case Setting::Plain:
                break;
            case Setting::OffGame:
                core->current_screen = core::Screen::Score;
                break;
            case Setting::EndDialog:
                core->end_dialog.emplace();
                break;
            case Setting::NetworkEndDialog:
                core->end_dialog.emplace();
                // The dialog stays open; the session's answer alone lets the ticks through.
                core->game->session = std::make_unique<NetworkSession>();
                break;
            case Setting::FlowAction:
                core->pending_flow_action = 1;
                break;
            case Setting::Menu:
                core->in_game_menu.emplace();
                break;
            case Setting::NetworkMenu:
                core->in_game_menu.emplace();
                core->game->session = std::make_unique<NetworkSession>();
                break;
            case Setting::Unfocused:
                core->input.focus = false;
                break;
            case Setting::UnfocusedNoWindow:
                core->input.focus = false;
                // may_tick looks for a missing window before it looks at the focus, so the lost
                // focus does not matter.
                core->input.metrics.scale_mode = sdl::kNoWindow;
                break;
            case Setting::UnfocusedMultiplayer:
                core->input.focus = false;
                // may_tick reads this flag of the world, whereas the menu and dialog gate asks the
                // session, so the session is left alone here.
                core->game->world.rules.multiplayer = true;
                break;
        }
        Clock& clock = core->clock;
        clock.step = c.step;
        clock.lag = c.lag_before;
        clock.frame_time = c.frame;
        g_ticks = 0;
        g_refuse_at = c.refuse_at;
        // counting_tick stands in for the real game tick, so only the clock's own decisions are
        // measured.
        run_steps(1, *core, counting_tick);
        EXPECT_EQ(clock.steps, c.steps) << c.what;
        EXPECT_EQ(clock.lag, c.lag_after) << c.what;
        EXPECT_EQ(g_ticks, c.ticks) << c.what;
        // stepped is set before the tick runs and is not taken back on a refusal. A refused first
        // step therefore ends with no steps counted but both flags true.
        bool took = c.steps > 0 || c.refuse_at == 1;
        EXPECT_EQ(clock.stepped, took) << c.what;
        EXPECT_EQ(clock.ever_stepped, took) << c.what;
    }
}

TEST(RunSteps, FramesFasterThanTheLagDropGrowTheBacklogUntilItGoes) {
    // The core is not moved to the game screen: steps use up lag whether or not a gate holds the
    // tick back.
    auto core = core::testing::make_core();
    Clock& clock = core->clock;
    clock.step = ms(10);
    int dropped_at = 0;
    // Ends at the first drop; the limit of 40 frames keeps a backlog that never goes from looping
    // forever.
    for (int frame = 1; frame <= 40 && !dropped_at; ++frame) {
        clock.frame_time = ms(45);
        run_steps(1, *core, counting_tick);
        // One frame of 45 ms already covers a 10 ms step, so a run without steps means the lag was
        // dropped.
        if (clock.steps == 0) dropped_at = frame;
        // This holds in the dropping frame too, where stepped itself is false.
        EXPECT_TRUE(clock.ever_stepped);
    }
    // 15 ms stay each frame: 465 + 45 ms pass 0.5 s in the 32nd frame.
    EXPECT_EQ(dropped_at, 32);
    EXPECT_TRUE(clock.lag.is_zero());
}

TEST(TimedPasses, IntoTheirCallersSlotsWhileStatisticsAreOn) {
    auto core = core::testing::make_core();
    // The passes below read the time through this pointer, which makes their clock reads
    // countable.
    core->read_clock = core::testing::counting_clock;
    core::testing::clock_reads = 0;
    view::MapCanvas canvas;
    const fog::FogPieces pieces;
    frame_stats::set_on(false);
    core::timed_world_updates(3, *core);
    core::timed_view_draw(4, *core);
    core::timed_fog_draw(5, *core, canvas, 0, {}, pieces);
    core::timed_game_draw(7, *core);
    EXPECT_EQ(core::testing::clock_reads, 0);

    // The slots are emptied right after switching on, so that only the four passes below show up
    // in them.
    frame_stats::set_on(true);
    (void)frame_stats::take_slots();
    core::timed_world_updates(3, *core);
    core::timed_view_draw(4, *core);
    core::timed_fog_draw(5, *core, canvas, 0, {}, pieces);
    core::timed_game_draw(7, *core);
    frame_stats::PhaseTimes slots = frame_stats::take_slots();
    frame_stats::set_on(false);
    // Four passes, each reading the clock once before and once after its work.
    EXPECT_EQ(core::testing::clock_reads, 8);
    // Slot 6 stays at zero because no pass here was given it; every other slot outside 3 to 7 must
    // be untouched as well.
    for (std::size_t slot = 0; slot < slots.size(); ++slot)
        EXPECT_EQ(slots[slot], slot >= 3 && slot <= 7 && slot != 6 ? 1.0f : 0.0f) << slot;
}

TEST(TimedPasses, TheViewPassGrowsItsTargetFirst) {
    // Three source pixels need 12 bytes, so these two are too few. Growing the vector keeps the
    // two nines and appends ten zeros, and with the last field of the pass empty no colours are
    // written over them.
    std::vector<std::uint8_t> target = {9, 9};
    const std::vector<std::uint16_t> source(3, 1);
    const pcx::Palette palette{};
    core::timed_view_pass(6, {target, source, 3, palette, {}});
    EXPECT_EQ(target, (std::vector<std::uint8_t>{9, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // The scroll pass does not resize, so its caller must bring a target that is already large
    // enough.
    core::timed_view_scroll(6, {target, source, 3, palette, {}});
    EXPECT_EQ(target.size(), 12u);  // the prepared target is left as it is
}

}  // namespace
}  // namespace kh::clock
