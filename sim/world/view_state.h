// What the viewing player sees and hears, but the simulation must not depend on. It may
// differ between the machines of one game and stays out of the state hash.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "base/point.h"
#include "sim/world/events.h"
#include "sim/world/markers.h"

namespace kh::world {

inline constexpr std::size_t kRememberedRuins = 25;

struct ViewState {
    std::vector<Point> alert_points;  // tiles of alerts raised, in order
    std::optional<Point> latest_alert;
    // Sound cool-downs, each lowered by one per tick: the second is the construction-sound
    // cool-down, the third the click-voice cool-down.
    std::array<std::uint16_t, 3> alert_timers{};
    std::optional<std::uint32_t> last_clicked;  // the unit the viewing player clicked last
    std::uint8_t click_repeats = 0;
    std::uint8_t critter_clicks = 0;                      // counts 0-9 and starts again
    std::map<std::uint32_t, std::uint8_t> timed_entries;  // unit id → alert countdown
    // Unit id → pending unit sound (kind, argument), taken when the sound is pushed.
    std::map<std::uint32_t, std::pair<std::uint8_t, std::uint8_t>> live_refs;
    bool viewer_cheated = false;           // the viewing player applied a cheat word
    std::vector<SoundEvent> sound_events;  // drained by the client after each step

    std::array<Point, 4> start_views{};  // the viewer's starting view origin
    std::uint8_t view_style = 0;
    std::uint8_t view_flag = 0;
    // Building outlines the viewer remembers in the fog.
    std::array<std::optional<RememberedRuin>, kRememberedRuins> fog_mark_slots{};

    // Client switches the rules never read.
    std::uint8_t show_all = 0;
    std::uint8_t own_colour_off = 0;
    std::uint8_t status_hold = 0;
    std::uint8_t alerts_muted = 0;

    friend bool operator==(const ViewState&, const ViewState&) = default;
};

// Records an alert point: the latest one, and one more in the tick's list.
inline void note_point(ViewState& view, std::int32_t x, std::int32_t y) {
    view.latest_alert = Point{x, y};
    view.alert_points.push_back({x, y});
}

}  // namespace kh::world
