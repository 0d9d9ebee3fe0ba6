/*
 * Compares the step lengths with a table written out by hand, to the nanosecond and without
 * tolerance. Each row gives a game speed with its lengths under both rule sets, and the test feeds
 * speed, divisor and rule set through a world and a fake session into step_length. Two smaller
 * tests cover set_step, which puts such a length into the clock.
 */
#include "client/core/speed.h"

#include <gtest/gtest.h>

#include <array>

#include "client/core/test_session.h"
#include "sim/world/world.h"

namespace kh::speed {
namespace {

using core::testing::FakeSession;

// One game speed; the index into both arrays is the index of the divisor.
struct Row {
    std::uint8_t speed;
    std::array<std::uint64_t, 4> classic;  // ns at divisors 1, 2, 4, 8
    std::array<std::uint64_t, 4> enhanced;
};

// Speed 2 shows the rounding. Classic takes the mean of 50, 50 and 60 ms, 53,333,333 ns, and a
// divisor of 2 gives 26,666,667 because the division comes before the rounding. Enhanced starts
// from a whole 53 ms. Past speed 8 the Classic lengths stay at 20 ms while the Enhanced ones go on
// falling until 11; 255, the largest speed the type can hold, checks the clamp.
constexpr std::array<Row, 14> kTable{{
    {0,
     {60'000'000, 30'000'000, 15'000'000, 7'500'000},
     {80'000'000, 40'000'000, 20'000'000, 10'000'000}},
    {1,
     {60'000'000, 30'000'000, 15'000'000, 7'500'000},
     {60'000'000, 30'000'000, 15'000'000, 7'500'000}},
    {2,
     {53'333'333, 26'666'667, 13'333'333, 6'666'667},
     {53'000'000, 26'500'000, 13'250'000, 6'625'000}},
    {3,
     {46'666'667, 23'333'333, 11'666'667, 5'833'333},
     {46'000'000, 23'000'000, 11'500'000, 5'750'000}},
    {4,
     {40'000'000, 20'000'000, 10'000'000, 5'000'000},
     {40'000'000, 20'000'000, 10'000'000, 5'000'000}},
    {5,
     {33'333'333, 16'666'667, 8'333'333, 4'166'667},
     {33'000'000, 16'500'000, 8'250'000, 4'125'000}},
    {6,
     {26'666'667, 13'333'333, 6'666'667, 3'333'333},
     {26'000'000, 13'000'000, 6'500'000, 3'250'000}},
    {7,
     {20'000'000, 10'000'000, 5'000'000, 2'500'000},
     {20'000'000, 10'000'000, 5'000'000, 2'500'000}},
    {8,
     {20'000'000, 10'000'000, 5'000'000, 2'500'000},
     {13'000'000, 6'500'000, 3'250'000, 1'625'000}},
    {9,
     {20'000'000, 10'000'000, 5'000'000, 2'500'000},
     {10'000'000, 5'000'000, 2'500'000, 1'250'000}},
    {10,
     {20'000'000, 10'000'000, 5'000'000, 2'500'000},
     {8'000'000, 4'000'000, 2'000'000, 1'000'000}},
    {11,
     {20'000'000, 10'000'000, 5'000'000, 2'500'000},
     {6'000'000, 3'000'000, 1'500'000, 750'000}},
    {12,
     {20'000'000, 10'000'000, 5'000'000, 2'500'000},
     {6'000'000, 3'000'000, 1'500'000, 750'000}},
    {255,
     {20'000'000, 10'000'000, 5'000'000, 2'500'000},
     {6'000'000, 3'000'000, 1'500'000, 750'000}},
}};

TEST(StepLength, MatchesTheTableForEverySpeedDivisorAndRuleSet) {
    constexpr std::array<std::uint32_t, 4> kDivisors{1, 2, 4, 8};
    world::World world;
    FakeSession session;
    for (const Row& row : kTable) {
        for (std::size_t d = 0; d < kDivisors.size(); ++d) {
            world.game_speed = row.speed;
            session.divisor = kDivisors[d];
            world.rules.enhanced = false;
            // In the message, int{} makes the speed print as a number; a std::uint8_t would print
            // as a character.
            EXPECT_EQ(step_length(world, session), clock::Duration::from_nanos(row.classic[d]))
                << "Classic speed " << int{row.speed} << " divisor " << kDivisors[d];
            world.rules.enhanced = true;
            EXPECT_EQ(step_length(world, session), clock::Duration::from_nanos(row.enhanced[d]))
                << "Enhanced speed " << int{row.speed} << " divisor " << kDivisors[d];
        }
    }
}

TEST(StepLength, AChangedStepReplacesTheClocksAndTheLagStays) {
    clock::Clock c;
    // Any lag other than zero would do: it shows that set_step does not reset it.
    c.lag = clock::Duration::from_nanos(7);
    set_step(c, clock::Duration::from_nanos(53'333'333));
    EXPECT_EQ(c.step, clock::Duration::from_nanos(53'333'333));
    EXPECT_EQ(c.lag, clock::Duration::from_nanos(7));
}

// set_step returns early when the step equals the clock's, so this relies on a new clock having a
// step other than zero. The call runs in a child process, whose error output must contain the
// text.
TEST(StepLengthDeathTest, AStepOfZeroStopsTheProgram) {
    clock::Clock c;
    EXPECT_DEATH(set_step(c, clock::Duration{}), "a step of zero");
}

}  // namespace
}  // namespace kh::speed
