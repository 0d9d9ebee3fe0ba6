/*
 * Times phases of a frame and folds ten seconds of frames into a text report. enabled() reads the
 * variable once and sets the process-wide flag; after that add() sums times into the calling
 * thread's slots. FrameStats::report() takes those slots once per frame, so it must run on the
 * thread whose phases it should show. When a report is due, report_text() builds it from the
 * recorded frames and write_out() sends it off.
 */
#include "client/host/frame_stats.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include <fmt/core.h>
#include <fmt/format.h>

namespace kh::frame_stats {
namespace {

constexpr std::string_view kVariable = "KEELHAVEN_FRAME_STATS";
// The cutoff itself still prints as 0.1 with one decimal, so no row of the slowest frame reads
// 0.0.
constexpr float kShownPhase = 0.05f;  // ms; less is left out of the slowest frame's rows

// Set by start-up before any timed scope runs.
std::atomic<bool> g_on{false};
// One set per thread, so add() needs no lock; times added on another thread stay there until that
// thread takes them.
thread_local PhaseTimes t_slots{};

// The value at fraction q of the sorted values, the index rounded half away from zero.
float at_fraction(const std::vector<float>& sorted, float q) {
    // The values must not be empty, or size() - 1 wraps. Four values at 0.5 give 1.5, rounded to
    // index 2, the third value.
    const float index = std::round(q * static_cast<float>(sorted.size() - 1));
    return sorted[static_cast<std::size_t>(index)];
}

float mean_of(const std::vector<float>& sorted) {
    float sum = 0;
    for (const float v : sorted) sum += v;
    return sum / static_cast<float>(sorted.size());
}

// Takes a copy because it sorts. Mean and p99 count every frame, including those in which the
// phase took no time.
std::string fold_row(std::string_view name, std::vector<float> values) {
    if (values.empty()) return fmt::format("{} -", name);
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const float mean = mean_of(values);
    const float p99 = at_fraction(values, 0.99f);
    // An exact comparison works here: a slot nothing was added to is still exactly zero.
    const auto zeros = static_cast<std::size_t>(std::count(values.begin(), values.end(), 0.0f));
    if (zeros > 0 && zeros < n) {
        // The zeros sort to the front, so the median is taken from what follows them. With 10
        // values and 7 zeros the index is 7 + 3 / 2 = 8, the middle of the last three. If all were
        // zero the index would be n, past the end, hence the test above.
        const float median = values[zeros + (n - zeros) / 2];
        return fmt::format("{} {:.1f}/{:.1f} ({} at {:.1f})", name, mean, p99, n - zeros, median);
    }
    return fmt::format("{} {:.1f}/{:.1f}", name, mean, p99);
}

}  // namespace

Switch read_switch(const std::optional<std::string>& value) {
    if (!value || value->empty() || *value == "0") return {};
    if (*value == "1") return {true, std::nullopt};
    return {true, std::filesystem::path(*value)};
}

float millis(Clock::duration d) {
    // Whole seconds are split off first, so the nanosecond part stays below 1e9 in size: 1500 ms
    // becomes 1 s and 500,000,000 ns, then 1.5 × 1000.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(d);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(d - seconds);
    return (static_cast<float>(seconds.count()) + static_cast<float>(nanos.count()) / 1e9f) *
           1000.0f;
}

void add(FramePhase phase, Clock::time_point start) {
    // Tested here as well as in the other overload, so that the clock isn't read when timing is
    // off.
    if (!on()) return;
    add(phase, Clock::now() - start);
}

void add(FramePhase phase, Clock::duration elapsed) {
    if (!on()) return;
    // Adds rather than assigns: a phase timed twice in one frame counts with the sum.
    t_slots[static_cast<std::size_t>(phase)] += millis(elapsed);
}

// Relaxed order is enough, as no other data is published through the flag.
bool on() { return g_on.load(std::memory_order_relaxed); }
void set_on(bool on) { g_on.store(on, std::memory_order_relaxed); }

PhaseTimes take_slots() { return std::exchange(t_slots, PhaseTimes{}); }

FrameStats::FrameStats(Switch s, Clock::time_point now)
    : switch_(std::move(s)), last_report_(now) {}

FrameStats enabled() {
    // The temporary string supplies the terminating zero getenv needs, which a string_view doesn't
    // promise.
    const char* value = std::getenv(std::string(kVariable).c_str());
    Switch s = read_switch(value ? std::optional<std::string>(value) : std::nullopt);
    set_on(s.on);
    return FrameStats(std::move(s), Clock::now());
}

bool FrameStats::report(Clock::duration interval, Clock::duration work, Clock::time_point now) {
    if (!switch_.on) return false;
    intervals_.push_back(millis(interval));
    works_.push_back(millis(work));
    // The three vectors grow together, so one index means the same frame in each. The slots are
    // taken even when no report is due, or the next frame would include this one's times.
    phases_.push_back(take_slots());
    if (now - last_report_ < kReportEvery) return false;
    write_out(report_text(intervals_, works_, phases_));
    intervals_.clear();
    works_.clear();
    phases_.clear();
    // Counts from this report, not from a fixed grid: a report made at 12 s puts the next at 22 s
    // or later.
    last_report_ = now;
    return true;
}

void FrameStats::write_out(std::string_view text) const {
    if (!switch_.on) return;
    fmt::print(stderr, "{}\n", text);
    if (!switch_.output_file) return;
    const auto& path = *switch_.output_file;
    std::FILE* file = std::fopen(path.c_str(), "a");
    bool written = file && std::fwrite(text.data(), 1, text.size(), file) == text.size() &&
                   std::fputc('\n', file) != EOF;
    // Saved before fclose, which may change errno; the value is used only if the write failed.
    std::error_code error(errno, std::generic_category());
    // Buffered text may reach the file only on closing, so a failed close counts as a failed
    // write. An earlier error is kept.
    if (file && std::fclose(file) != 0 && written) {
        written = false;
        error = std::error_code(errno, std::generic_category());
    }
    if (!written) {
        fmt::print(stderr, "frame stats: can't write {}: {}\n", path.string(), error.message());
    }
}

std::string summary(std::vector<float> values) {
    if (values.empty()) return "-";
    std::sort(values.begin(), values.end());
    return fmt::format("mean {:.2f} p50 {:.2f} p99 {:.2f} max {:.2f} ms", mean_of(values),
                       at_fraction(values, 0.5f), at_fraction(values, 0.99f), values.back());
}

std::vector<std::string> phase_rows(std::span<const PhaseTimes> frames) {
    std::vector<std::string> rows;
    for (std::size_t p = 0; p < kPhaseCount; ++p) {
        std::vector<float> values;
        values.reserve(frames.size());
        // Turns the frames' columns into rows: value p of every frame goes into one list.
        for (const auto& frame : frames) values.push_back(frame[p]);
        rows.push_back(fold_row(kPhaseNames[p], std::move(values)));
    }
    return rows;
}

std::vector<std::string> slowest_rows(std::span<const PhaseTimes> frames, std::size_t index) {
    std::vector<std::string> rows;
    for (std::size_t p = 0; p < kPhaseCount; ++p) {
        const float value = frames[index][p];
        if (value >= kShownPhase) rows.push_back(fmt::format("{} {:.1f}", kPhaseNames[p], value));
    }
    return rows;
}

std::string report_text(std::span<const float> intervals, std::span<const float> works,
                        std::span<const PhaseTimes> frames) {
    std::string text = fmt::format(
        "frame stats: {} frames, interval {}, work {}\nframe phases (mean/p99 ms): {}\n",
        frames.size(), summary({intervals.begin(), intervals.end()}),
        summary({works.begin(), works.end()}), fmt::join(phase_rows(frames), ", "));
    if (works.empty() || frames.empty()) return text + "slowest frame: -";
    std::size_t slowest = 0;
    for (std::size_t i = 0; i < works.size(); ++i) {
        // The index found in works is used on frames below, so both must hold the same frames in
        // the same order.
        if (works[i] >= works[slowest]) slowest = i;  // of equal ones, the last
    }
    return text + fmt::format("slowest frame ({:.1f} ms work): {}", works[slowest],
                              fmt::join(slowest_rows(frames, slowest), ", "));
}

}  // namespace kh::frame_stats
