// Frame statistics, a development aid for finding slow frames: with KEELHAVEN_FRAME_STATS
// on, the windowed client times every frame and eleven phases of it and reports a summary
// every ten seconds on standard error (and appends it to a file when the variable names one).
// Off, a timed scope costs one test of a flag.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kh::frame_stats {

using Clock = std::chrono::steady_clock;

enum class FramePhase : std::uint8_t {
    Input,
    Cycles,
    Systems,
    Terrain,
    View,
    Fog,
    Colours,
    Hud,
    Compose,
    Upload,
    Present,
};

inline constexpr std::size_t kPhaseCount = 11;
inline constexpr std::array<std::string_view, kPhaseCount> kPhaseNames = {
    "input",   "cycles", "systems", "terrain", "view",   "fog",
    "colours", "hud",    "compose", "upload",  "present"};

// Milliseconds per phase of one frame.
using PhaseTimes = std::array<float, kPhaseCount>;

inline constexpr auto kReportEvery = std::chrono::seconds(10);

// What the variable's value switches: unset, empty or "0" off; "1" on; anything else on
// and also the file the reports are appended to.
struct Switch {
    bool on = false;
    std::optional<std::filesystem::path> output_file;
    friend bool operator==(const Switch&, const Switch&) = default;
};

Switch read_switch(const std::optional<std::string>& value);

// A duration as 32-bit milliseconds: (seconds + nanoseconds / 1e9) × 1000.
float millis(Clock::duration d);

// Adds the time since `start` to the calling thread's slot of the phase, when switched on.
void add(FramePhase phase, Clock::time_point start);
// Adds a measured time to the calling thread's slot of the phase, when switched on.
void add(FramePhase phase, Clock::duration elapsed);

// The process-wide switch: whether phases are timed at all.
bool on();
void set_on(bool on);

// The calling thread's phase slots, emptied.
PhaseTimes take_slots();

// The recorder, owned by the windowed shell and fed once per frame after presenting.
class FrameStats {
  public:
    FrameStats(Switch s, Clock::time_point now);

    // Records the frame (and takes this thread's phase slots); every ten seconds reports and
    // starts over. Whether a report was made.
    bool report(Clock::duration interval, Clock::duration work, Clock::time_point now);
    bool report(Clock::duration interval, Clock::duration work) {
        return report(interval, work, Clock::now());
    }

    // Prints the text on standard error and appends it to the output file, if any.
    void write_out(std::string_view text) const;

  private:
    Switch switch_;
    std::vector<float> intervals_;
    std::vector<float> works_;
    std::vector<PhaseTimes> phases_;
    Clock::time_point last_report_;
};

// Creates the recorder and sets the process-wide switch from KEELHAVEN_FRAME_STATS.
FrameStats enabled();

// "mean {:.2} p50 {:.2} p99 {:.2} max {:.2} ms", or "-" for no values.
std::string summary(std::vector<float> values);
// One row per phase, in phase order.
std::vector<std::string> phase_rows(std::span<const PhaseTimes> frames);
// "name value" for each phase of that frame that took at least 0.05 ms.
std::vector<std::string> slowest_rows(std::span<const PhaseTimes> frames, std::size_t index);
// The three report lines, without a final line break.
std::string report_text(std::span<const float> intervals, std::span<const float> works,
                        std::span<const PhaseTimes> frames);

}  // namespace kh::frame_stats
