// The title and the main menu: the title's sequencer (music, a hundred ticks, the fade
// and leaving, any key or button shortening it) and the sections that run both screens.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "client/frontend/menu_list.h"
#include "client/host/update.h"

namespace kh::core {
class Core;
}

namespace kh::frontend {

struct TickThrottle;

// The title screen's record, made by its enter handler.
inline constexpr std::uint64_t kTimerOff = 0;
inline constexpr std::uint64_t kTimerSet = 1;
struct TitleState {
    std::uint64_t timer = kTimerOff;
    double due = 0;              // total-clock ms
    std::uint32_t progress = 0;  // ticks counted, up to 100
    bool fade_started = false;
    bool skip_request = false;
    bool done = false;
    friend bool operator==(const TitleState&, const TitleState&) = default;
};

// What the title asks of its section: start the music, fade out over `value` ms, leave.
enum class TitleEventKind : std::uint32_t { Music = 0, FadeOut = 1, Leave = 2 };
struct TitleEvent {
    TitleEventKind kind = TitleEventKind::Music;
    std::uint32_t value = 0;
    friend bool operator==(const TitleEvent&, const TitleEvent&) = default;
};

// Timing of the title, in ms.
inline constexpr double kTitleMusicDelay = 272;
inline constexpr std::uint32_t kTitleTicks = 100;
inline constexpr std::uint32_t kTitleFade = 250;
inline constexpr std::uint32_t kTitleSkipFade = 1;
inline constexpr double kTitleSkipLeaveDelay = 32;

// One frame of the title at `now` (total-clock ms): the events to act on, in order.
std::vector<TitleEvent> title_step(TitleState& state, TickThrottle& throttle, double now,
                                   bool skip);

// What the update check shows over the main menu: a notice line, and whether "Update now"
// and "Later" are offered.
struct UpdateNotice {
    std::optional<std::string> text;
    bool offer = false;
    friend bool operator==(const UpdateNotice&, const UpdateNotice&) = default;
};
UpdateNotice update_notice(const std::optional<update::Offer>& offer);

// Brings the menu's notice and its two offer items in line with `notice`; the focus stays
// on an item that is still there. Whether anything changed (the menu then redraws).
bool show_notice(MenuList& list, const UpdateNotice& notice);

// The look the main menu's list is marked with while the touch controls page covers it: a
// focus the list never draws.
inline constexpr MenuListLook kTouchPageLook{std::nullopt, std::nullopt,
                                             std::numeric_limits<std::size_t>::max()};

}  // namespace kh::frontend
