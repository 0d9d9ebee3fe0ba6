/*
 * Drives run_frame over small made-up pictures and compares the texts it writes, line for line,
 * with expected ones. Runner plays the interpreter's part: its frame() counts the frame, sets
 * `done` and the shots, and calls run_frame with a Tone as the mixer, whose notes show how much
 * sound was asked for. The texts are read back from a temporary folder that is also the run's
 * output folder. The last test uses the real interpreter through run_steps instead, and others
 * take in the start-up variable, the capture step and the walk over saved files.
 */
#include "client/script/runner.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "client/host/start.h"
#include "client/script/shots.h"
#include "client/script/steps.h"
#include "testkit/temp_dir.h"

namespace kh::script {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHeader =
    "# frame and sound fingerprints of the scripted scene `s` (hashes only)\n";
constexpr std::string_view kAudioHeader =
    "# mixed sound fingerprints of the scripted scene `s` (hashes only): 22050 Hz stereo "
    "16-bit, one-second blocks\n";

// FNV-1a 64 written out byte by byte, apart from the program's own hasher.
std::uint64_t plain_fnv(const std::vector<std::uint8_t>& bytes) {
    // Takes the bytes one at a time, whereas frame_hash folds in a whole pixel per step; the
    // FrameHash test relies on the two differing.
    std::uint64_t h = 0xcbf29ce484222325;
    for (std::uint8_t b : bytes) h = (h ^ b) * 0x100000001b3;
    return h;
}

RgbaPicture pixel(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
    return {{r, g, b, a}, 1, 1};
}
const RgbaPicture kA = pixel(10, 20, 30);  // hash c977c74cb251c4dd
const RgbaPicture kB = pixel(40, 50, 60);  // hash ab51a54c7f16f917

// A mixer that adds `value` to every sample it is given, and notes what it was given.
class Tone final : public sdl::SoundSource {
  public:
    explicit Tone(std::int16_t value = 0) : value(value) {}
    void mix_locked(std::span<std::int16_t> samples) override {
        sizes.push_back(samples.size());
        // Checked before the tone is added below, which would spoil the test; one non-zero sample
        // leaves the flag false for good.
        zeroed = zeroed && std::ranges::all_of(samples, [](std::int16_t s) { return s == 0; });
        for (std::int16_t& s : samples) s = static_cast<std::int16_t>(s + value);
    }
    void set_muted(bool) override {}

    std::int16_t value;
    // Counts single samples, not stereo sample frames, so a share of 367 shows as 734.
    std::vector<std::size_t> sizes;
    bool zeroed = true;
};

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A headless run whose frames the test makes: the frame count, `done` and the shots are
// set as the interpreter would set them.
struct Runner {
    Runner() {
        run.name = "s";
        run.out_dir = dir.path();
        run.windowed = false;
    }
    FrameOutcome frame(const RgbaPicture* picture, bool done = false,
                       std::vector<std::string_view> shots = {}, bool quit = false) {
        // Counted before the call, so the first frame is 1 and a test that sets run.frame by hand
        // gets the next number.
        ++run.frame;
        run.done = done;
        // The run keeps these views after the call, so the text behind them must outlive it; the
        // tests pass string literals.
        run.shots = std::move(shots);
        return run_frame(run, picture, &tone, quit);
    }
    FrameOutcome frames(std::uint32_t count, const RgbaPicture& picture) {
        FrameOutcome last;
        for (std::uint32_t i = 0; i < count; ++i) last = frame(&picture);
        return last;
    }
    // A file that doesn't exist reads as an empty string, so a test that expects "" has to check
    // for the file separately.
    std::string text(std::string_view suffix = ".txt") const {
        return read_text(dir / fmt::format("s{}", suffix));
    }

    testkit::TempDir dir;
    SceneRun run;
    Tone tone;
};

// Pixel 1, 2, 3 becomes the value 0x030201, and the fourth byte may be 4 or 200 without changing
// the hash. Seven bytes hold one whole pixel, and two bytes hold none, which leaves the starting
// value.
TEST(FrameHash, EachWholePixelIsOneValueWithoutAlpha) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::uint64_t hash;
    };
    // (cbf29ce484222325 ^ 0x030201) × 100000001b3, worked out by hand.
    const Case cases[] = {
        {"one pixel", {1, 2, 3, 4}, 0xae61bc4c844b502c},
        {"the alpha takes no part", {1, 2, 3, 200}, 0xae61bc4c844b502c},
        {"a trailing partial pixel takes no part", {1, 2, 3, 4, 9, 9, 9}, 0xae61bc4c844b502c},
        {"no pixel", {7, 7}, 0xcbf29ce484222325},
        {"A", kA.pixels, 0xc977c74cb251c4dd},
    };
    for (const Case& c : cases) EXPECT_EQ(frame_hash(c.bytes), c.hash) << c.name;
    // Not the byte-wise hash of the colours.
    EXPECT_NE(frame_hash(cases[0].bytes), plain_fnv({1, 2, 3}));
}

TEST(SceneRunner, RunsOfEqualPicturesShareAFramesLine) {
    Runner r;
    r.frame(&kA);
    r.frame(&kA);
    EXPECT_TRUE(r.run.fingerprints.lines.empty());
    EXPECT_TRUE(r.frame(&kB, true).finished);
    // The run of kB is still open and so is missing here; the written text below adds it as 3-3.
    EXPECT_EQ(r.run.fingerprints.lines,
              (std::vector<std::string>{"frames\t1-2\tc977c74cb251c4dd"}));
    EXPECT_EQ(r.text(), std::string(kHeader) +
                            "frames\t1-2\tc977c74cb251c4dd\n"
                            "frames\t3-3\tab51a54c7f16f917\n");
    // 367 + 368 + 367 sample frames of silence.
    EXPECT_EQ(r.text("-audio.txt"), std::string(kAudioHeader) + "tail\t1102\t851ac0426f413985\n");
}

TEST(SceneRunner, AFrameWithoutAPictureIsSkippedWhole) {
    Runner r;
    r.frame(&kA);
    // Done, a shot and a quit all come with this frame, yet without a picture none of them takes
    // effect.
    const FrameOutcome skipped = r.frame(nullptr, true, {"missed"}, true);
    EXPECT_FALSE(skipped.finished);
    EXPECT_TRUE(r.run.fingerprints.lines.empty());
    EXPECT_FALSE(r.run.files_written);
    EXPECT_FALSE(r.run.ended);
    EXPECT_EQ(r.tone.sizes, (std::vector<std::size_t>{734}));
    // Frame 2 was counted all the same: frame 3 mixes frame 3's share and extends the run.
    EXPECT_TRUE(r.frame(&kA, true).finished);
    // Frame 3's share is 367, so 734 again; 736 would mean the missing frame had not been counted.
    EXPECT_EQ(r.tone.sizes, (std::vector<std::size_t>{734, 734}));
    EXPECT_EQ(r.text(), std::string(kHeader) + "frames\t1-3\tc977c74cb251c4dd\n");
}

TEST(SceneRunner, TheFrameTheStepsRunOutInIsTheLastHashed) {
    Runner r;
    r.frame(&kA);
    r.frame(&kB, true, {"last"});
    ASSERT_TRUE(r.run.files_written);
    // Copies taken once the files are written, to show that a further frame changes neither the
    // run's records nor the file.
    const std::string written = r.text();
    const std::vector<std::string> lines = r.run.fingerprints.lines;
    const std::size_t pending = r.run.sound.pending_bytes();

    const RgbaPicture later = pixel(1, 1, 1);
    EXPECT_TRUE(r.frame(&later, true).finished);
    EXPECT_EQ(r.run.fingerprints.lines, lines);
    EXPECT_EQ(r.run.fingerprints.open->last, 2u);
    EXPECT_EQ(r.run.sound.pending_bytes(), pending);
    EXPECT_EQ(r.tone.sizes.size(), 2u);
    EXPECT_EQ(r.text(), written);
    // The shot line precedes the line of its own frame because the run holding frame 2 is still
    // open when the shot is noted, and is added last.
    EXPECT_EQ(written, std::string(kHeader) +
                           "frames\t1-1\tc977c74cb251c4dd\n"
                           "shot\t2\tlast\tab51a54c7f16f917\n"
                           "frames\t2-2\tab51a54c7f16f917\n");
}

// Odd frames get 367 and even ones 368, so two neighbours make 735 and 60 frames make 22,050.
TEST(SceneRunner, EachFrameMixesItsShareOfTheSecond) {
    struct Case {
        std::uint32_t frame;
        std::uint32_t sample_frames;
    };
    // Past frame 194,783, n × 22050 no longer fits in 32 bits.
    const Case cases[] = {{1, 367},      {2, 368},      {3, 367},      {60, 368},
                          {194783, 367}, {194784, 368}, {194785, 367}, {4'000'000'000u, 368}};
    for (const Case& c : cases) EXPECT_EQ(sound_share(c.frame), c.sample_frames) << c.frame;
    std::uint64_t two_seconds = 0;
    for (std::uint32_t n = 1; n <= 120; ++n) two_seconds += sound_share(n);
    EXPECT_EQ(two_seconds, 44'100u);

    // The runner hands the mixer twice the share in zeroed samples.
    Runner r;
    r.frame(&kA);
    // frame() adds one, so the next share is that of frame 194,784: 368 sample frames, or 736
    // samples.
    r.run.frame = 194783;
    r.frame(&kA);
    EXPECT_EQ(r.tone.sizes, (std::vector<std::size_t>{734, 736}));
    EXPECT_TRUE(r.tone.zeroed);
}

TEST(SceneRunner, TheSoundIsHashedOneSecondAtATime) {
    auto zeros = [](std::size_t sample_frames) {
        // A sample frame is two channels of two bytes, hence the 4.
        return fmt::format("{:016x}", plain_fnv(std::vector<std::uint8_t>(sample_frames * 4, 0)));
    };
    const std::string zero_second = zeros(22050);
    EXPECT_EQ(zero_second, "eef3e639ddad23c5");
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint32_t, std::int16_t>> frames;  // (count, tone)
        std::string lines;
    };
    // 59 frames give 59 × 367.5 rounded down, 21,682 sample frames, and 90 give 33,075, a second
    // and 11,025 over. A tail line appears even when nothing is left, with the hash of no bytes.
    // In the last case seconds 0 and 2 are equal but not neighbours, so they stay apart.
    const Case cases[] = {
        {"under a second", {{59, 0}}, "tail\t21682\t" + zeros(21682) + "\n"},
        {"exactly a second",
         {{60, 0}},
         "blocks\t0-0\t" + zero_second + "\ntail\t0\tcbf29ce484222325\n"},
        {"a second and a half",
         {{90, 0}},
         "blocks\t0-0\t" + zero_second + "\ntail\t11025\tc7d06137636438f5\n"},
        {"three equal seconds merge",
         {{180, 0}},
         "blocks\t0-2\t" + zero_second + "\ntail\t0\tcbf29ce484222325\n"},
        {"a different second splits them",
         {{60, 0}, {60, 1}, {60, 0}},
         "blocks\t0-0\t" + zero_second + "\nblocks\t1-1\tfc8422fa73f63175\nblocks\t2-2\t" +
             zero_second + "\ntail\t0\tcbf29ce484222325\n"},
    };
    for (const Case& c : cases) {
        Runner r;
        std::uint32_t total = 0;
        // The scene must be done on the very last frame over all segments, or the files would be
        // written early and later sound left out.
        for (const auto& segment : c.frames) total += segment.first;
        for (const auto& [count, tone] : c.frames) {
            r.tone.value = tone;
            for (std::uint32_t i = 0; i < count; ++i) r.frame(&kA, r.run.frame + 1 == total);
        }
        EXPECT_TRUE(r.run.files_written) << c.name;
        EXPECT_EQ(r.text("-audio.txt"), std::string(kAudioHeader) + c.lines) << c.name;
    }
}

TEST(SceneRunner, AQuitWritesEveryFileWithTheEndedLine) {
    for (const bool windowed : {false, true}) {
        Runner r;
        r.run.windowed = windowed;
        r.frame(&kA);
        // `done` is false here, so the quit alone causes the files to be written and the result
        // stays unfinished.
        const FrameOutcome quit = r.frame(&kA, false, {}, true);
        EXPECT_FALSE(quit.finished);
        EXPECT_TRUE(r.run.files_written);
        EXPECT_EQ(r.text(), std::string(kHeader) +
                                "frames\t1-2\tc977c74cb251c4dd\n"
                                "# the program ended before the scene did\n");
        EXPECT_TRUE(fs::exists(r.dir / "s-audio.txt"));
        // Only a window compares, and writes its file even with no capture taken.
        EXPECT_EQ(fs::exists(r.dir / "s-compare.txt"), windowed);
        if (windowed) {
            EXPECT_EQ(r.text("-compare.txt"), "");
        }
    }
}

TEST(SceneRunner, AWindowedSceneEndingInAShotFinishesAfterTheCapture) {
    Runner r;
    r.run.windowed = true;
    r.frame(&kA);
    // The steps are over, but the queued capture keeps the run from finishing.
    const FrameOutcome shot = r.frame(&kB, true, {"end"});
    EXPECT_EQ(shot.shots, (std::vector<std::string_view>{"end"}));
    EXPECT_FALSE(shot.finished);
    EXPECT_FALSE(r.run.files_written);
    ASSERT_EQ(r.run.pending_captures.size(), 1u);
    EXPECT_EQ(r.run.pending_captures[0].picture, kB.pixels);

    // The window's one pixel equals the queued picture, giving the 0 in the compare file, and
    // taking the capture empties the queue so that frame 3 can finish.
    capture_shot(r.run, "end", sdl::WindowPixels{1, 1, kB.pixels});
    // Passing kA after kB would make a hashing of this frame visible as a 3-3 line.
    const FrameOutcome next = r.frame(&kA, true);
    EXPECT_TRUE(next.finished);
    EXPECT_TRUE(next.shots.empty());
    EXPECT_EQ(r.tone.sizes.size(), 2u);         // the frame after is neither mixed
    EXPECT_EQ(r.text(), std::string(kHeader) +  // nor hashed
                            "frames\t1-1\tc977c74cb251c4dd\n"
                            "shot\t2\tend\tab51a54c7f16f917\n"
                            "frames\t2-2\tab51a54c7f16f917\n");
    EXPECT_EQ(r.text("-compare.txt"), "end\t0\n");
    // No frame picture in a window, whatever the variable says.
    EXPECT_FALSE(fs::exists(r.dir / "frame00002.png"));
}

TEST(SceneRunner, TheSavedFilesFollowInByteOrder) {
    Runner r;
    r.dir.write("save/a", "first");
    r.dir.write("save/B", "second");
    r.dir.write("save/sub/c", "inside");
    fs::create_symlink(r.dir / "save" / "a", r.dir / "save" / "link");
    r.frame(&kA, true);
    // `B` (0x42) sorts before `a` (0x61), and the link is followed, so it has the hash of the file
    // it points to.
    EXPECT_EQ(r.text(), std::string(kHeader) +
                            "frames\t1-1\tc977c74cb251c4dd\n"
                            "file\tB\ta49985ef4cee20bd\n"
                            "file\ta\t89d7ed7f996f1d41\n"
                            "file\tlink\t89d7ed7f996f1d41\n");

    // A file that can't be read has the hash of no bytes.
    const FileReader refusing =
        [](const fs::path& path) -> std::optional<std::vector<std::uint8_t>> {
        if (path.filename() == "a") return std::nullopt;
        return read_whole_file(path);
    };
    EXPECT_EQ(saved_file_lines(r.dir / "save", refusing),
              "file\tB\ta49985ef4cee20bd\n"
              "file\ta\tcbf29ce484222325\n"
              "file\tlink\t89d7ed7f996f1d41\n");
    EXPECT_EQ(saved_file_lines(r.dir / "missing"), "");
    EXPECT_EQ(saved_file_lines(r.dir / "save" / "a"), "");  // a file, not a folder
}

TEST(SceneRunner, FilesThatCannotBeWrittenAreReportedAndTheRunEnds) {
    Runner r;
    const fs::path file = r.dir.write("taken", "a file");
    // A folder below a regular file can't be created, so making the output folder fails before a
    // file is opened.
    r.run.out_dir = file / "out";
    r.run.windowed = true;
    testing::internal::CaptureStderr();
    const FrameOutcome outcome = r.frame(&kA, true);
    EXPECT_TRUE(outcome.finished);
    EXPECT_TRUE(outcome.failed);
    const std::string printed = testing::internal::GetCapturedStderr();
    // The first failure is the run's: nothing more is written or printed.
    EXPECT_EQ(printed,
              fmt::format("can't write {0}/s.txt: Not a directory\n", r.run.out_dir.string()));
    // Set in spite of the failure, so the closing files are not tried again.
    EXPECT_TRUE(r.run.files_written);
    EXPECT_TRUE(r.run.output_failed);
    testing::internal::CaptureStderr();
    // Returns at once on output_failed, even with `done` false, and prints no second message.
    EXPECT_TRUE(r.frame(&kA, false).failed);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// KEELHAVEN_SCRIPT_PICTURES as start-up reads it, in a headless run of 90 frames with a shot.
TEST(SceneRunner, HeadlessPicturesOnRequest) {
    struct Case {
        const char* name;
        std::optional<std::string> variable;
        bool windowed;
        std::vector<std::string> pictures;
    };
    // Frame 45 is the only shot and no multiple of 30. A value that is no number asks for shots
    // alone, and in a window the pictures are queued for capture and not saved.
    const Case cases[] = {
        {"every 30 frames",
         "30",
         false,
         {"frame00030.png", "frame00060.png", "frame00090.png", "middle-composed.png"}},
        {"not a number", "often", false, {"middle-composed.png"}},
        {"unset", std::nullopt, false, {}},
        {"windowed", "30", true, {}},
    };
    for (const Case& c : cases) {
        Runner r;
        std::tie(r.run.picture_every, r.run.pictures) =
            host::script_pictures([&](std::string_view) { return c.variable; });
        r.run.windowed = c.windowed;
        const RgbaPicture picture{std::vector<std::uint8_t>(2 * 2 * 4, 128), 2, 2};
        for (std::uint32_t n = 1; n <= 90; ++n)
            r.frame(&picture, false,
                    n == 45 ? std::vector<std::string_view>{"middle"}
                            : std::vector<std::string_view>{});
        std::vector<std::string> written;
        for (const fs::directory_entry& e : fs::directory_iterator(r.dir.path()))
            if (e.path().extension() == ".png") written.push_back(e.path().filename().string());
        // Directory order is unspecified, so the names are sorted before the comparison.
        std::ranges::sort(written);
        EXPECT_EQ(written, c.pictures) << c.name;
    }
}

// A scene made for the test, run by the interpreter: a second and two frames of a tone, a
// change of picture and a shot, and a saved file.
TEST(SceneRunner, AHeadlessSceneGivesItsGoldenTexts) {
    Runner r;
    r.run.steps = {step::Wait{1}, step::Shot{"middle"}, step::Wait{59}};
    r.dir.write("save/game.sav", "first");
    // Added to zeroed samples this makes each of them 1, as in the middle second of the sound test
    // above, so the first block has the same hash.
    r.tone.value = 1;
    sdl::WindowMetrics metrics;
    metrics.window_w = 640;
    metrics.window_h = 480;
    metrics.picture_w = 640;
    metrics.picture_h = 480;
    metrics.scale_mode = sdl::kScaleWhole;
    FrameOutcome outcome;
    while (!outcome.finished) {
        input::Input input;
        bool touch = false;
        // Runs first because it counts the frame and sets the `done` and shots that run_frame
        // reads.
        run_steps(r.run, {}, input, metrics, touch);
        outcome = run_frame(r.run, r.run.frame <= 30 ? &kA : &kB, &r.tone, false);
        // Stops the loop if the scene does not end by frame 62 as expected.
        ASSERT_LE(r.run.frame, 62u);
    }
    EXPECT_EQ(r.text(), std::string(kHeader) +
                            "shot\t2\tmiddle\tc977c74cb251c4dd\n"
                            "frames\t1-30\tc977c74cb251c4dd\n"
                            "frames\t31-62\tab51a54c7f16f917\n"
                            "file\tgame.sav\t89d7ed7f996f1d41\n");
    // The shot ends its frame, so the last wait ends in frame 62: 22,785 sample frames, a
    // whole second and 735 over.
    EXPECT_EQ(r.text("-audio.txt"), std::string(kAudioHeader) +
                                        "blocks\t0-0\tfc8422fa73f63175\n"
                                        "tail\t735\tbca49c486075b13d\n");
    EXPECT_FALSE(fs::exists(r.dir / "s-compare.txt"));
}

}  // namespace
}  // namespace kh::script
