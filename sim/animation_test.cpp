/*
 * Checks the animation interpreter on small hand-written byte scripts, then the two measuring
 * functions on whole script files built with testkit. The interpreter tests mostly go through
 * run_once, which starts at offset 0 with a wait about to run out, and compare the complete state
 * and step, so an unwanted side effect fails them too. The measuring tests give each unit type its
 * own script, with jumps written as absolute offsets, low byte first.
 */
#include "sim/animation.h"

#include <gtest/gtest.h>

#include <vector>

#include "testkit/script_bytes.h"

namespace kh::animation {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Only the sign of the modifier matters to the interpreter; the size 5 has no effect on the
// expected waits.
constexpr std::int16_t kHaste = 5;
constexpr std::int16_t kSlow = -5;

std::uint8_t lo(std::uint16_t v) { return v & 0xff; }
std::uint8_t hi(std::uint16_t v) { return v >> 8; }

// One call from a state whose wait runs out now.
struct Ran {
    AnimationState state;
    AnimationStep step;
};
Ran run_once(const Bytes& script, std::uint8_t facing = 2, std::int16_t jitter = 0,
             std::uint8_t carrying = 0) {
    // The wait of 1 drops to 0 on this call, which is what lets the ops run.
    AnimationState state{0, 1, 0};
    const AnimationStep step = run_animation(state, script, facing, jitter, carrying);
    return {state, step};
}

TEST(Animation, AWaitThatDoesNotRunOutOnlyCountsDown) {
    AnimationState state{0, 3, 7};
    // If op 5 ran it would move 9 pixels, so an empty step and an unchanged offset show that no op
    // was read.
    EXPECT_EQ(run_animation(state, Bytes{5, 9, 1, 1}, 2, 0, 0), AnimationStep{});
    EXPECT_EQ(state, (AnimationState{0, 2, 7}));
}

TEST(Animation, MovesAlongTheFacing) {
    const Ran r = run_once({5, 2, 1, 4});
    EXPECT_EQ(r.step, (AnimationStep{.dx = 2, .dy = 0}));
    // Offset 4 is past both two-byte ops: the move does not end the step, the wait does.
    EXPECT_EQ(r.state, (AnimationState{4, 4, 0}));

    const int steps[8][2] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};
    // Facings 8 to 15 must behave as 0 to 7, since the interpreter keeps only the low three bits.
    for (std::uint8_t facing = 0; facing < 16; ++facing) {
        SCOPED_TRACE(int(facing));
        const int fx = steps[facing & 7][0];
        const int fy = steps[facing & 7][1];
        // 3 + (-2) + 2 * 5 + 2 * 1 pixels, with frames set by ops 6 and 14.
        const Ran m = run_once({5, 3, 6, 0xfe, 8, 13, 5, 14, 1, 9, 1, 1}, facing);
        EXPECT_EQ(m.step.dx, 13 * fx);
        EXPECT_EQ(m.step.dy, 13 * fy);
        // Op 6 sets frame 8 first and op 14 then replaces it, so the last frame set in a step
        // wins.
        EXPECT_EQ(m.state.frame, 9);
    }
}

TEST(Animation, WaitsUnderHasteAndSlow) {
    struct Case {
        const char* name;
        std::uint8_t op;
        std::uint8_t t;
        std::int16_t jitter;
        std::uint8_t carrying;
        std::uint8_t wait;
    };
    // Halving rounds down, so 9 becomes 4. Doubling wraps at 256: 200 gives 400 - 256 = 144. The
    // carried tick is added before scaling, so 9 + 1 halves to 5, and 255 + 1 wraps to 0, which
    // haste lifts to 1.
    const Case cases[] = {
        {"plain wait", 1, 9, kHaste, 1, 9},
        {"plain wait of 0", 1, 0, 0, 0, 0},
        {"scaled, normal speed", 7, 9, 0, 0, 9},
        {"scaled under haste", 7, 9, kHaste, 0, 4},
        {"scaled under haste, never 0", 7, 1, kHaste, 0, 1},
        {"scaled under slow", 7, 9, kSlow, 0, 18},
        {"scaled under slow wraps", 7, 200, kSlow, 0, 144},
        {"haste-only under haste", 8, 9, kHaste, 0, 4},
        {"haste-only under haste, never 0", 8, 0, kHaste, 0, 1},
        {"haste-only under slow", 8, 9, kSlow, 0, 9},
        {"slow-only under slow", 9, 9, kSlow, 0, 18},
        {"slow-only under slow wraps", 9, 200, kSlow, 0, 144},
        {"slow-only under haste", 9, 9, kHaste, 0, 9},
        {"extra delay, empty", 12, 9, 0, 0, 9},
        {"extra delay, carrying", 12, 9, 0, 1, 10},
        {"extra delay, carrying, haste", 12, 9, kHaste, 1, 5},
        {"extra delay, carrying, slow", 12, 9, kSlow, 1, 20},
        {"extra delay wraps before scaling", 12, 255, kHaste, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The trailing wait of 77 is a tripwire: if the tested op did not end the step, the wait
        // would be 77 and the offset 4.
        const Ran r = run_once({c.op, c.t, 1, 77}, 2, c.jitter, c.carrying);
        EXPECT_EQ(r.state.anim_wait, c.wait);
        EXPECT_EQ(r.state.anim_pos, 2);
        EXPECT_EQ(r.step, AnimationStep{});
    }
}

TEST(Animation, EndsStopsAndMarkers) {
    const Ran end = run_once({0, 1, 9});
    EXPECT_EQ(end.step, (AnimationStep{.end_of_cycle = true}));
    // Op 0 sets a wait of 1 itself, so the next call carries on with the op after it.
    EXPECT_EQ(end.state, (AnimationState{1, 1, 0}));

    const Ran stop = run_once({2, 1, 9});
    EXPECT_EQ(stop.step, (AnimationStep{.stop_marker = true}));
    // The stop marker leaves a wait of 0, which holds the script for 256 calls before the next op
    // runs.
    EXPECT_EQ(stop.state, (AnimationState{1, 0, 0}));

    // Markers and frame changes do not end a step, so they all pile up in one result until the
    // wait at the end.
    const Ran marks = run_once({10, 11, 11, 15, 4, 9, 1, 1});
    EXPECT_EQ(marks.step, (AnimationStep{.strikes = 2, .to_neutral = true, .sound = true}));
    EXPECT_EQ(marks.state, (AnimationState{8, 1, 9}));
}

TEST(Animation, JumpsAndUnknownBytes) {
    // The target bytes 5, 0 mean offset 5, which skips the first wait and lands on the wait of 7.
    const Ran jump = run_once({3, 5, 0, 1, 1, 1, 7});
    EXPECT_EQ(jump.state, (AnimationState{7, 7, 0}));

    // Bytes 200 and 16 each take up one byte, so the wait is still found at offset 2.
    const Ran unknown = run_once({200, 16, 1, 2});
    EXPECT_EQ(unknown.state, (AnimationState{4, 2, 0}));
}

TEST(Animation, RunningOffTheEndLeavesAWaitOfZero) {
    // Op 3 needs two target bytes and has one, so the step ends with the offset still on it. The
    // pixel moved before it is kept.
    const Ran truncated = run_once({5, 1, 3, 0});
    EXPECT_EQ(truncated.step, (AnimationStep{.dx = 1}));
    EXPECT_EQ(truncated.state, (AnimationState{2, 0, 0}));

    const Ran at_end = run_once({4, 3});
    EXPECT_EQ(at_end.state, (AnimationState{2, 0, 3}));
}

TEST(Animation, StopsAfter256Ops) {
    // Strike, strike, jump back: 85 whole rounds and one more strike.
    const Ran r = run_once({11, 11, 3, 0, 0});
    EXPECT_EQ(r.step.strikes, 171);
    // The cap ends the step without setting a wait, so it stays at 0 and the next ops run 256
    // calls later.
    EXPECT_EQ(r.state, (AnimationState{1, 0, 0}));
}

TEST(Animation, AWaitOfZeroActsAs256) {
    AnimationState state{0, 1, 0};
    const Bytes script = {1, 0, 1, 3};
    run_animation(state, script, 0, 0, 0);
    EXPECT_EQ(state, (AnimationState{2, 0, 0}));
    // The first of these calls wraps 0 to 255 and the other 254 bring it down to 1, so the 256th
    // call is the one that runs the next op.
    for (int i = 0; i < 255; ++i) run_animation(state, script, 0, 0, 0);
    EXPECT_EQ(state, (AnimationState{2, 1, 0}));
    run_animation(state, script, 0, 0, 0);
    EXPECT_EQ(state, (AnimationState{4, 3, 0}));
}

script::UnitScripts parse(const testkit::ScriptBytes& s) {
    auto scripts = script::UnitScripts::parse(s.bytes());
    EXPECT_TRUE(scripts.has_value());
    return *scripts;
}

TEST(Animation, AttackInterval) {
    testkit::ScriptBytes s;
    // A strike every 12 ticks.
    const std::uint16_t strike = s.next_offset();
    s.add_ops({11, 1, 12, 3, lo(strike), hi(strike)});
    s.set_animation(0, script::kAttackAnimation, strike);
    // No strike: the cycle from one end to the next, 5 ticks of waiting and 1 of the end.
    const std::uint16_t plain = s.next_offset();
    s.add_ops({1, 5, 0, 3, lo(plain), hi(plain)});
    s.set_animation(1, script::kAttackAnimation, plain);
    // A single strike, then two ends and a stop held forever: not measurable.
    const std::uint16_t once = s.add_ops({11, 1, 5, 0, 1, 5, 0});
    const std::uint16_t hold = s.add_ops({2});
    s.add_ops({3, lo(hold), hi(hold)});
    s.set_animation(2, script::kAttackAnimation, once);
    // Strikes counted per step: two in one step still make one entry.
    const std::uint16_t twice = s.next_offset();
    s.add_ops({11, 11, 1, 7, 3, lo(twice), hi(twice)});
    s.set_animation(3, script::kAttackAnimation, twice);
    const script::UnitScripts scripts = parse(s);

    EXPECT_EQ(attack_interval(scripts, 0), 12);
    EXPECT_EQ(attack_interval(scripts, 1), 6);
    // The single strike rules out measuring by cycle ends, although this script has two of them.
    EXPECT_EQ(attack_interval(scripts, 2), 0);
    EXPECT_EQ(attack_interval(scripts, 3), 7);
    EXPECT_EQ(attack_interval(scripts, 4), 0);  // stops again and again
    EXPECT_EQ(attack_interval(scripts, 110), 0);
}

// Each script reaches its first end early, because the measurement only starts there.
TEST(Animation, CollectAnimationSteps) {
    testkit::ScriptBytes s;
    // The first step (64 pixels, ending a cycle) is not counted; the second cycle's 32
    // pixels count, including those of the step that ends it.
    const std::uint16_t walk = s.add_ops({5, 64, 0});
    const std::uint16_t loop = s.add_ops({5, 4, 1, 1, 5, 4, 1, 1, 5, 4, 1, 1, 5, 4, 1, 1,
                                          5, 4, 1, 1, 5, 4, 1, 1, 5, 4, 1, 1, 5, 4, 0});
    s.add_ops({3, lo(loop), hi(loop)});
    s.set_animation(0, script::kMoveAnimation, walk);
    // 100 pixels a cycle is capped at 2 tiles.
    const std::uint16_t fast = s.add_ops({0, 5, 100, 0, 3, 0, 0});
    s.set_animation(1, script::kMoveAnimation, fast);
    // Backwards gives 0.
    const std::uint16_t back = s.add_ops({0, 5, 0xc0, 0});
    // 0xc0 is -64 as a signed byte, so the cycle comes to -2 tiles before the clamp.
    s.set_animation(2, script::kMoveAnimation, back);
    // No second end within 1024 steps.
    const std::uint16_t idle = s.add_ops({0});
    const std::uint16_t wait = s.next_offset();
    s.add_ops({1, 1, 3, lo(wait), hi(wait)});
    s.set_animation(3, script::kMoveAnimation, idle);
    const script::UnitScripts scripts = parse(s);

    EXPECT_EQ(collect_animation_steps(scripts, 0, 4), (std::vector<std::uint8_t>{1, 2, 0, 0}));
    // The result has one entry for each type asked for; a type that cannot be measured gives 0 and
    // is not left out.
    EXPECT_EQ(collect_animation_steps(scripts, 108, 112), (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace kh::animation
