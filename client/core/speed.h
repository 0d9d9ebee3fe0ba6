// The length of one game step: the game speed picks milliseconds from the rule set's table,
// a replay may divide them by its playback factor.
#pragma once

#include <array>
#include <cstdint>

#include "client/core/clock.h"

namespace kh::world {
struct World;
}
namespace kh::game {
class Session;
}

namespace kh::speed {

// Classic rules: the frame-time row of each speed (speeds past 8 read row 8's), and the
// rows of three frame times in milliseconds, whose mean is the step.
inline constexpr std::array<std::uint8_t, 9> CLASSIC_SPEED_ROW{0, 0, 1, 2, 3, 4, 5, 6, 6};
inline constexpr std::array<std::array<std::uint32_t, 3>, 7> CLASSIC_FRAME_TIMES{{
    {60, 60, 60},
    {50, 50, 60},
    {40, 50, 50},
    {40, 40, 40},
    {30, 30, 40},
    {20, 30, 30},
    {20, 20, 20},
}};

// The step at the world's game speed, divided by the session's divisor, to the nearest
// nanosecond (ties to even).
clock::Duration step_length(const world::World& world, const game::Session& session);

// Makes `step` the clock's step when it differs; the lag stays. A step of zero stops the
// program.
void set_step(clock::Clock& clock, clock::Duration step);

}  // namespace kh::speed
