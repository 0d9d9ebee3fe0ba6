/*
 * Checks the frame statistics from reading the variable to the printed report. The text functions
 * are given small hand-made frames, and the recorder is given made-up times, so ten seconds pass
 * without waiting. The last test goes through the environment and the process-wide flag, and has
 * to put both back.
 */
#include "client/host/frame_stats.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "testkit/temp_dir.h"

namespace kh::frame_stats {
namespace {

using namespace std::chrono_literals;

// Phases not listed stay at zero, which the rows treat as not having run.
PhaseTimes phases(std::initializer_list<std::pair<FramePhase, float>> times) {
    PhaseTimes t{};
    for (const auto& [phase, ms] : times) t[static_cast<std::size_t>(phase)] = ms;
    return t;
}

// A file that can't be opened gives an empty string.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(FrameStats, TheSwitchReadsTheVariable) {
    EXPECT_EQ(read_switch(std::nullopt), Switch{});
    EXPECT_EQ(read_switch(""), Switch{});
    EXPECT_EQ(read_switch("0"), Switch{});
    EXPECT_EQ(read_switch("1"), (Switch{true, std::nullopt}));
    EXPECT_EQ(read_switch("stats.txt"), (Switch{true, "stats.txt"}));
    // Only the exact text "1" means on without a file; another number is taken as a file name.
    EXPECT_EQ(read_switch("2"), (Switch{true, "2"}));
}

TEST(FrameStats, SummaryRoundsItsIndicesHalfAway) {
    EXPECT_EQ(summary({}), "-");
    // Given unsorted on purpose: sorted, index 0.5 × 1 rounds up to 1, so p50 is the larger of the
    // two.
    EXPECT_EQ(summary({20, 10}), "mean 15.00 p50 20.00 p99 20.00 max 20.00 ms");
    EXPECT_EQ(summary({1, 2, 3, 4}), "mean 2.50 p50 3.00 p99 4.00 max 4.00 ms");
    EXPECT_EQ(millis(1500ms), 1500.0f);
    // 250 µs has no exact binary fraction of a second, so this comparison allows for float
    // rounding.
    EXPECT_FLOAT_EQ(millis(2s + 250us), 2000.25f);
}

TEST(FrameStats, PhaseRowsCountTheFramesAPhaseTookTimeIn) {
    std::vector<PhaseTimes> frames(10, PhaseTimes{});
    // Three of ten frames: mean 6 / 10 = 0.6, p99 at index 8.91 rounded to 9, which is 3, and a
    // median of 2 among the three.
    frames[2][0] = 3;
    frames[5][0] = 1;
    frames[9][0] = 2;
    for (auto& f : frames) f[1] = 0.5f;  // every frame
    const auto rows = phase_rows(frames);
    ASSERT_EQ(rows.size(), kPhaseCount);
    EXPECT_EQ(rows[0], "input 0.6/3.0 (3 at 2.0)");
    EXPECT_EQ(rows[1], "cycles 0.5/0.5");
    EXPECT_EQ(rows[2], "systems 0.0/0.0");
    // Without frames there is still a row for each phase, so index 10 is valid.
    EXPECT_EQ(phase_rows({})[10], "present -");
}

TEST(FrameStats, TheReportHasThreeLines) {
    const float intervals[] = {10, 20};
    const float works[] = {4, 6};
    const PhaseTimes frames[] = {
        phases({{FramePhase::Input, 1}, {FramePhase::Hud, 0.04f}}),
        phases({{FramePhase::Input, 2}, {FramePhase::Cycles, 3}, {FramePhase::Hud, 0.04f}}),
    };
    // Cycles ran in one of two frames, hence "(1 at 3.0)", while input ran in both and has no
    // bracket. Hud's 0.04 ms prints as 0.0 in the phase line and is left out of the slowest frame.
    EXPECT_EQ(report_text(intervals, works, frames),
              "frame stats: 2 frames, interval mean 15.00 p50 20.00 p99 20.00 max 20.00 ms, "
              "work mean 5.00 p50 6.00 p99 6.00 max 6.00 ms\n"
              "frame phases (mean/p99 ms): input 1.5/2.0, cycles 1.5/3.0 (1 at 3.0), "
              "systems 0.0/0.0, terrain 0.0/0.0, view 0.0/0.0, fog 0.0/0.0, colours 0.0/0.0, "
              "hud 0.0/0.0, compose 0.0/0.0, upload 0.0/0.0, present 0.0/0.0\n"
              "slowest frame (6.0 ms work): input 2.0, cycles 3.0");
    // Of equal works the last frame is the slowest; all phases under 0.05 ms leave no rows.
    const float equal[] = {6, 6};
    // The first frame would show a view row, so the empty ending proves that the second was
    // chosen.
    const PhaseTimes quick[] = {phases({{FramePhase::View, 5}}),
                                phases({{FramePhase::Fog, 0.01f}})};
    EXPECT_TRUE(report_text(intervals, equal, quick).ends_with("slowest frame (6.0 ms work): "));
    EXPECT_TRUE(report_text({}, {}, {}).ends_with("\nslowest frame: -"));
}

TEST(FrameStats, ReportsEveryTenSecondsToStandardErrorAndTheFile) {
    const testkit::TempDir dir;
    const auto file = dir / "stats.txt";
    const auto t0 = Clock::now();
    FrameStats stats(Switch{true, file}, t0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(stats.report(16ms, 5ms, t0 + 9s));
    EXPECT_TRUE(stats.report(16ms, 5ms, t0 + 10s));
    // Nine seconds after the report at 10 s, so not due; the next call comes eleven seconds after
    // it.
    EXPECT_FALSE(stats.report(16ms, 5ms, t0 + 19s));
    EXPECT_TRUE(stats.report(16ms, 5ms, t0 + 21s));
    const std::string printed = testing::internal::GetCapturedStderr();
    // The frame that makes the report due is counted in it: those at 9 s and 10 s make two.
    EXPECT_TRUE(printed.starts_with("frame stats: 2 frames, interval mean 16.00"));
    EXPECT_EQ(read_file(file), printed);  // both reports, one after the other

    FrameStats off(Switch{}, t0);
    EXPECT_FALSE(off.report(16ms, 5ms, t0 + 20s));
}

TEST(FrameStats, AnUnwritableFileIsSaidEachTime) {
    const testkit::TempDir dir;
    // Append mode creates a missing file but not a missing folder, so every open fails.
    const FrameStats stats(Switch{true, dir / "missing" / "stats.txt"}, Clock::now());
    testing::internal::CaptureStderr();
    stats.write_out("one");
    stats.write_out("two");
    const std::string printed = testing::internal::GetCapturedStderr();
    const std::string cant = "frame stats: can't write " + (dir / "missing" / "stats.txt").string();
    EXPECT_TRUE(printed.starts_with("one\n" + cant + ": No such file or directory\ntwo\n"))
        << printed;
}

TEST(FrameStats, TimedScopesFeedTheCallingThreadsSlots) {
    ::setenv("KEELHAVEN_FRAME_STATS", "1", 1);
    FrameStats stats = enabled();
    // Starts two seconds in the past, so the phase measures 2000 ms and a little more; the search
    // below therefore stops at the decimal point.
    add(FramePhase::Compose, Clock::now() - 2s);
    testing::internal::CaptureStderr();
    // The recorder took its start time earlier, so now + 10 s is always due.
    EXPECT_TRUE(stats.report(16ms, 5ms, Clock::now() + 10s));
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("slowest frame (5.0 ms work): compose 2000."), std::string::npos)
        << printed;
    ::setenv("KEELHAVEN_FRAME_STATS", "0", 1);
    FrameStats off = enabled();
    add(FramePhase::Compose, Clock::now() - 2s);  // not measured
    ::unsetenv("KEELHAVEN_FRAME_STATS");
    ::setenv("KEELHAVEN_FRAME_STATS", "1", 1);
    FrameStats on = enabled();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(on.report(16ms, 5ms, Clock::now() + 10s));
    // A time added while the switch was off would show up here as about 2000 ms.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("compose 0.0/0.0"), std::string::npos);
    ::unsetenv("KEELHAVEN_FRAME_STATS");
    // With the variable unset this turns the process-wide flag off again for tests that run later
    // in the process.
    enabled();
}

}  // namespace
}  // namespace kh::frame_stats
