// The act title's sequence of fades and its sound, with the act's video after it, and the
// edition credits' pages walked one after the other.
#pragma once

#include <cstdint>
#include <vector>

#include "client/frontend/acts.h"
#include "client/frontend/screens.h"

namespace kh::core {
class Core;
}

namespace kh::frontend {

// The act title's events: 0 the titles fade in, 1 the picture fades in, 2 the act sound,
// 3 the fade-out, 4 the end (the music fades).
inline constexpr std::uint8_t kActTitlesIn = 0;
inline constexpr std::uint8_t kActPictureIn = 1;
inline constexpr std::uint8_t kActSound = 2;
inline constexpr std::uint8_t kActFadeOut = 3;
inline constexpr std::uint8_t kActEnd = 4;

// The act title's sequencer at `now` (total-clock ms): the events due, in order. It counts
// 100 ms ticks through the throttle and waits between some of them; a skip is kept until
// it can be taken, is lost before the first tick, and only the first counts.
std::vector<std::uint8_t> act_step(ActState& act, TickThrottle& throttle, double now, bool skip);

// The Act screen's frame: its events, then, once the music has faded, the act's video (unless
// it was the last shown) and the flow.
void act_section(core::Core& core);

// The edition credits' frame: the page and offset of the time, the cursor of each page, the
// redraw, and the 100 ms fade after the last page or on a skip.
void edition_credits_section(core::Core& core);

}  // namespace kh::frontend
