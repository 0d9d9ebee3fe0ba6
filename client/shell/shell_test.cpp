// The shell's pure tables: window sizes, the scripted window, the picture fit, the audio
// pull, dialog filters, folder links, the text-input area and the scene hooks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <fstream>
#include <mutex>

#include "base/fnv.h"
#include "client/audio/mixer.h"
#include "client/shell/audio.h"
#include "client/shell/fit.h"
#include "client/shell/scene.h"
#include "client/shell/services.h"
#include "client/shell/window.h"
#include "testkit/temp_dir.h"

namespace kh::sdl {
namespace {

TEST(WindowHelpers, Factors) {
    // Margins come off before the division: (1920 - 32) / 640 and (1080 - 120) / 480 both round
    // down to 2.
    EXPECT_EQ(desktop_factor(1920, 1080, 1.0), 2u);
    EXPECT_EQ(desktop_factor(1920, 1080, 0.0), 2u);  // no density counts as 1
    EXPECT_EQ(desktop_factor(3840, 2160, 2.0), 4u);  // (3840-64)/640=5, (2160-240)/480=4
    EXPECT_EQ(desktop_factor(100, 100, 1.0), 1u);    // at least 1
    // A negative desktop side is clamped to 0 before the division, so the result falls back to the
    // lower bound.
    EXPECT_EQ(desktop_factor(-5, -5, 1.0), 1u);
    EXPECT_EQ(whole_factor(1280, 960, 640, 480), 2u);
    EXPECT_EQ(whole_factor(1000, 700, 640, 480), 1u);
    EXPECT_EQ(whole_factor(100, 100, 0, 0), 100u);  // an empty picture counts as 1 by 1
    EXPECT_EQ(whole_factor(10, 10, 640, 480), 1u);
    EXPECT_EQ(ceil_at_least_one(1.2f), 2u);
    EXPECT_EQ(ceil_at_least_one(0.0f), 1u);
    EXPECT_EQ(ceil_at_least_one(-3.0f), 1u);
    // NaN survives std::ceil, becomes 0 in the saturating cast and is then raised to 1.
    EXPECT_EQ(ceil_at_least_one(NAN), 1u);
    // Too large for 32 bits, so the cast saturates; converting such a value directly would be
    // undefined.
    EXPECT_EQ(ceil_at_least_one(1e20f), 4294967295u);
}

TEST(WindowHelpers, ScriptWindowSize) {
    struct Case {
        const char* text;
        std::optional<Size> size;
    };
    // The text is split at the first lowercase x and each side must be consumed whole. A single
    // plus per side is allowed; a minus, a space, a second x or a number beyond 32 bits makes the
    // parse fail.
    const Case cases[] = {
        {"800x600", Size{800, 600}}, {"+800x+600", Size{800, 600}},    {"800x", std::nullopt},
        {"+x600", std::nullopt},     {"8000000000x600", std::nullopt}, {"800x600x2", std::nullopt},
        {"800 x600", std::nullopt},  {"-800x600", std::nullopt},       {"800X600", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_window_size(c.text), c.size) << c.text;
}

TEST(WindowHelpers, ScriptWindowRefusals) {
    Size desktop{1920, 1080};
    EXPECT_EQ(script_window("800x600", desktop), Size(800, 600));
    // A size equal to the desktop passes, because only a strictly larger side is refused.
    EXPECT_EQ(script_window("1920x1080", desktop), Size(1920, 1080));
    EXPECT_EQ(script_window("0x0", desktop).error(),
              "KEELHAVEN_SCRIPT_WINDOW: 0x0 has no area; ignored");
    // The area check does not depend on the desktop, so a zero side is refused even when the
    // desktop is unknown.
    EXPECT_FALSE(script_window("0x600", std::nullopt));
    EXPECT_EQ(script_window("4000x600", desktop).error(),
              "KEELHAVEN_SCRIPT_WINDOW: 4000x600 is larger than the desktop (1920x1080); ignored");
    EXPECT_TRUE(script_window("4000x600", std::nullopt));  // no desktop known: trusted
    EXPECT_EQ(script_window("800x", desktop).error(),
              "KEELHAVEN_SCRIPT_WINDOW: \"800x\" is not a size such as 800x600; ignored");
}

TEST(PictureFit, Placement) {
    SafeArea none{};
    struct Case {
        const char* name;
        Size window;
        SafeArea safe;
        std::uint8_t mode;
        Size picture;
        ScreenRect rect;
        float scale;
    };
    // Offsets centre the picture. Automatic at 1000 by 700 is limited by height: 700 / 480 gives a
    // width of about 933.3 and a left margin of 33.3, reported as 33. Whole drops to scale 1 and
    // leaves (1000 - 640) / 2 = 180 and (700 - 480) / 2 = 110. The tiny window stays at scale
    // 0.25, so its 160 by 120 picture starts at 0, 0 and runs past the window edge.
    const Case cases[] = {
        {"double size", {1280, 960}, none, kScaleAutomatic, {640, 480}, {0, 0, 1280, 960}, 2},
        {"double, whole", {1280, 960}, none, kScaleWhole, {640, 480}, {0, 0, 1280, 960}, 2},
        {"double, sharp", {1280, 960}, none, kScaleSharp, {640, 480}, {0, 0, 1280, 960}, 2},
        {"automatic",
         {1000, 700},
         none,
         kScaleAutomatic,
         {640, 480},
         {33, 0, 933, 700},
         700.0f / 480},
        {"whole", {1000, 700}, none, kScaleWhole, {640, 480}, {180, 110, 640, 480}, 1},
        {"empty safe area",
         {1280, 960},
         {0, 0, 0, 960},
         kScaleWhole,
         {640, 480},
         {0, 0, 1280, 960},
         2},
        {"tiny window", {100, 100}, none, kScaleSharp, {640, 480}, {0, 0, 160, 120}, 0.25f},
        {"wide picture", {1536, 960}, none, kScaleAutomatic, {768, 480}, {0, 0, 1536, 960}, 2},
    };
    for (const Case& c : cases) {
        PictureFit fit =
            fit_picture(c.window.w, c.window.h, c.safe, c.mode, c.picture.w, c.picture.h);
        // The rectangle is compared in whole pixels, while the scale is checked separately as a
        // float, since rounding in the rectangle could hide a slightly wrong scale.
        EXPECT_EQ(screen_rect(fit), c.rect) << c.name;
        EXPECT_FLOAT_EQ(fit.scale, c.scale) << c.name;
    }
    // Sharp, just above a whole scale: exactly 2.
    EXPECT_EQ(fit_picture(5121, 3841, none, kScaleSharp, 2560, 1920).scale, 2.0f);
}

TEST(FitPicture, SharpFactor) {
    SafeArea none{};
    // The fit scale is 700 / 480, about 1.46, and the sharp factor is the next whole number above
    // it.
    EXPECT_EQ(sharp_factor(fit_picture(1000, 700, none, kScaleAutomatic, 640, 480)), 2u);
    // The scale is already exactly 2, so no intermediate sharp target is needed and the result is
    // empty.
    EXPECT_EQ(sharp_factor(fit_picture(1280, 960, none, kScaleSharp, 640, 480)), std::nullopt);
    // t = 2.0004 draws at exactly 2, with no sharp target.
    EXPECT_EQ(sharp_factor(fit_picture(5121, 3841, none, kScaleSharp, 2560, 1920)), std::nullopt);
    // Even at scale 0.25 the factor does not fall below 1.
    EXPECT_EQ(sharp_factor(fit_picture(100, 100, none, kScaleSharp, 640, 480)), 1u);
    // With both window and picture empty, the scale must still be a usable 1 rather than the
    // result of dividing zero by zero.
    PictureFit empty = fit_picture(0, 0, none, kScaleAutomatic, 0, 0);
    EXPECT_EQ(empty.scale, 1.0f);
    EXPECT_EQ(screen_rect(empty), (ScreenRect{0, 0, 0, 0}));
}

TEST(FitPicture, ClampToPictureKeepsAPointWhereThePictureIsShown) {
    // A 640 × 480 picture at scale 2, 100 window pixels in from the left.
    const PictureFit fit{100, 0, 640, 480, 2};
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        MousePoint in;
        float display_scale;
        // The picture covers x from 100 to 1380 and y from 0 to 960 in window pixels, and these
        // limits are divided by the display scale before clamping. At scale 2 they become 50 to
        // 690 and 0 to 480, and NaN lands on the lower limits. At 0.01 the left limit is 100 /
        // 0.01 = 10000, which raises x from 5000, while y is already in range.
        MousePoint out;
    } cases[] = {
        {{300, 200}, 1, {300, 200}},
        {{0, -5}, 1, {100, 0}},
        {{2000, 2000}, 1, {1380, 960}},
        {{2000, 2000}, 2, {690, 480}},
        {{nan, nan}, 2, {50, 0}},
        {{5000, 5000}, 0, {10000, 5000}},  // a scale below 0.01 counts as 0.01
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clamp_to_picture(fit, c.in, c.display_scale), c.out)
            << c.in.x << ", " << c.in.y << " at " << c.display_scale;
    }
}

TEST(FitPicture, WindowGrowthOnAWiderPicture) {
    struct Case {
        const char* name;
        Size window;
        std::uint8_t mode;
        float density;
        std::optional<Size> desktop;
        Size minimum;
        // Empty means the window keeps its size; the minimum is expected in either case.
        std::optional<Size> grown;
    } cases[] = {
        {"keeps scale 2",
         {1280, 960},
         kScaleAutomatic,
         1,
         Size{1920, 1080},
         {854, 480},
         Size{1708, 960}},
        {"desktop unknown", {1280, 960}, kScaleWhole, 1, std::nullopt, {854, 480}, Size{1708, 960}},
        {"not beyond the desktop",
         {1280, 960},
         kScaleAutomatic,
         1,
         Size{1600, 900},
         {854, 480},
         std::nullopt},
        {"fractional scale: left alone",
         {1000, 700},
         kScaleAutomatic,
         1,
         std::nullopt,
         {854, 480},
         std::nullopt},
        {"fits already", {2000, 960}, kScaleAutomatic, 1, std::nullopt, {854, 480}, std::nullopt},
        {"points at density 2",
         {1280, 960},
         kScaleAutomatic,
         2,
         Size{960, 540},
         {427, 240},
         Size{854, 480}},
        {"density 0 counts as 1",
         {640, 480},
         kScaleAutomatic,
         0,
         std::nullopt,
         {854, 480},
         Size{854, 480}},
    };
    // The new picture is 854 by 480. At scale 2 it needs 1708 by 960 pixels, which a 1600 wide
    // desktop cannot hold. At density 2 the same pixels are 854 by 480 points, and the 960 by 540
    // desktop is compared in points too, so growth is allowed there.
    for (const Case& c : cases) {
        // Metrics not set here keep their defaults, so the cases differ only in window size, scale
        // mode, density and desktop.
        WindowMetrics m;
        m.window_w = c.window.w;
        m.window_h = c.window.h;
        m.scale_mode = c.mode;
        WindowGrowth g = grow_for_picture(m, {854, 480}, c.density, c.desktop);
        EXPECT_EQ(g.minimum, c.minimum) << c.name;
        EXPECT_EQ(g.window, c.grown) << c.name;
    }
}

TEST(TextInputArea, CoversWholePixels) {
    // The left edge is floored and the right edge is rounded up: 10.5 to 30.5 covers pixels 10 up
    // to 31, a width of 21 rather than 20.
    EXPECT_EQ(covering_pixels({10.5f, 4, 20, 10}), IntRect(10, 4, 21, 10));
    // Flooring matters below zero: -0.5 goes to -1, where truncation would give 0 and lose a
    // column.
    EXPECT_EQ(covering_pixels({-0.5f, 2.25f, 1, 1}), IntRect(-1, 2, 2, 2));
    EXPECT_EQ(covering_pixels({NAN, NAN, NAN, NAN}), IntRect(0, 0, 0, 0));
    EXPECT_EQ(covering_pixels({1e12f, 0, 1, 1}).x, INT32_MAX);
}

TEST(CString, DropsInnerNuls) {
    using namespace std::string_view_literals;
    // The sv suffix carries the length, so the inner NUL reaches the function; a plain literal
    // would be cut off at "a".
    EXPECT_EQ(to_cstring("a\0b"sv), "ab");
    EXPECT_EQ(to_cstring(""), "");
    EXPECT_EQ(to_cstring("\0\0"sv), "");
}

TEST(Dialogs, FilterTable) {
    EXPECT_TRUE(dialog_filters(kChooseFolder).empty());
    auto installers = dialog_filters(kChooseInstaller);
    ASSERT_EQ(installers.size(), 2u);
    EXPECT_EQ(installers[0], (FileFilter{"Installers", "exe;bin;sh;pkg;dmg"}));
    EXPECT_EQ(installers[1], (FileFilter{"All files", "*"}));
    // Values without a constant of their own must fall through to the disc filters, up to the
    // largest byte.
    for (std::uint8_t request : {2, 3, 255}) {
        auto discs = dialog_filters(request);
        ASSERT_EQ(discs.size(), 2u);
        EXPECT_EQ(discs[0], (FileFilter{"CD images", "iso;bin;cue;img;mdf;nrg"}));
        EXPECT_EQ(discs[1], (FileFilter{"All files", "*"}));
    }
}

TEST(FolderLinks, FileUrlsOfEachPlatformsPaths) {
    EXPECT_EQ(file_url_of("C:\\Games\\War 2"), "file:///C:/Games/War%202");
    EXPECT_EQ(file_url_of("/home/a b"), "file:///home/a%20b");
    EXPECT_EQ(file_url(std::filesystem::path("/home/a b")), "file:///home/a%20b");
    // The byte ff is not valid UTF-8, so it is replaced by U+FFFD, whose three bytes are then
    // encoded as %EF%BF%BD. The punctuation after it stays unencoded.
    EXPECT_EQ(file_url_of("/x/\xff~-_.:"), "file:///x/%EF%BF%BD~-_.:");
    // A relative folder is taken from the current one.
    const std::string here = file_url(std::filesystem::current_path());
    // The folder need not exist: building an address does not check the disk, unlike opening one.
    EXPECT_EQ(file_url("sub dir"), here + "/sub%20dir");
}

TEST(FolderLinks, OnlyFoldersThatFileUrlBuilt) {
    testkit::TempDir dir;
    // The name needs a space, a non-ASCII letter and a literal percent sign encoded. If the
    // percent sign were left bare, decoding would take it for the start of an escape.
    auto folder = dir.path() / "Save games ü%";
    std::filesystem::create_directories(folder);
    std::ofstream(dir.path() / "file.txt") << "x";

    std::string url = file_url(folder);
    EXPECT_TRUE(url.starts_with("file:///"));
    EXPECT_NE(url.find("Save%20games%20%C3%BC%25"), std::string::npos) << url;
    EXPECT_EQ(openable_folder(url), folder);

    // The entries stop at different checks: a wrong scheme, no slash after the scheme, a malformed
    // escape, or a path that is not a directory. The file and the missing folder are spelled
    // correctly, so only the directory check refuses them.
    const std::string refused[] = {
        "https://example.com/",
        "file://" + folder.string(),        // unencoded: not file_url's spelling
        file_url(dir.path() / "file.txt"),  // a file, not a folder
        file_url(dir.path() / "missing"),   // no such folder
        "file://relative/path",
        "file:///tmp/%zz",
        "file:///tmp/%2",
        "javascript:alert(1)",
        "",
    };
    for (const std::string& address : refused) EXPECT_FALSE(openable_folder(address)) << address;
}

// A mixer of 32 voices playing constant levels, behind a lock.
class LevelMixer : public SoundSource {
  public:
    void mix_locked(std::span<std::int16_t> samples) override {
        std::lock_guard lock(mutex);
        // Counting calls lets a test tell an empty pull that skipped the mixer from one that mixed
        // nothing.
        ++mixes;
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = level;
    }
    void set_muted(bool) override {}
    std::mutex mutex;
    // The lowest 16-bit sample: its magnitude, 32768, does not fit in int16_t, so the peak
    // measurement has to widen before negating.
    std::int16_t level = -32768;
    int mixes = 0;
};

// The device pulls the real mixer through the core's mixer slot; muting keeps positions.
TEST(AudioPull, PullsTheSharedMixer) {
    auto mixer = std::make_shared<audio::SharedMixer>();
    // Both pointers share one mixer: sounds are started through the concrete type, while the pull
    // and the muting go through the interface.
    std::shared_ptr<SoundSource> slot = mixer;
    mixer->locked([](audio::Mixer& m) {
        // The sound lasts 600 frames, longer than one pull of 512, and its sides have opposite
        // signs so that swapped channels would show.
        m.play(audio::Sound::from_frames(audio::Frames(600, {1000, -1000}), 1), {});
    });
    AudioPull pull(slot, std::make_shared<AudioStats>());
    // The request is in bytes: a stereo frame of 16-bit samples takes 4, so 512 frames give 1024
    // samples.
    auto first = pull.pull(512 * 4, 0);
    ASSERT_EQ(first.size(), 1024u);
    EXPECT_EQ(first[0], 1000);
    EXPECT_EQ(first[1023], -1000);
    slot->set_muted(true);
    // This pull must not advance the sound, or the 88 frames left after the first pull would be
    // used up while muted.
    EXPECT_EQ(pull.pull(512 * 4, 1)[0], 0);
    slot->set_muted(false);
    auto rest = pull.pull(512 * 4, 2);
    // The remaining 600 - 512 = 88 frames occupy indices 0 to 87, and doubling the index picks the
    // left sample. Frame 88 is therefore the first silent one.
    EXPECT_EQ(rest[2 * 87], 1000);  // frames 512..599 were still to come
    EXPECT_EQ(rest[2 * 88], 0);
}

TEST(AudioPull, CallbackArithmetic) {
    auto mixer = std::make_shared<LevelMixer>();
    auto stats = std::make_shared<AudioStats>();
    AudioPull pull(mixer, stats);

    // Six bytes hold one whole frame of 4; the 2 left over are dropped.
    EXPECT_EQ(pull.pull(6, 1000).size(), 2u);  // one stereo frame
    EXPECT_EQ(stats->sample_frames, 1u);
    EXPECT_EQ(stats->loudest, 32768u);

    EXPECT_TRUE(pull.pull(3, 5000).empty());  // not a whole frame: nothing, but counted
    EXPECT_EQ(stats->callbacks, 2u);
    // Still 1, because a request without a whole frame returns before the mixer is asked.
    EXPECT_EQ(mixer->mixes, 1);
    EXPECT_TRUE(pull.pull(-8, 6000).empty());
    EXPECT_EQ(pull.pull(2048, 9000).size(), 1024u);

    EXPECT_EQ(stats->callbacks, 4u);
    // The first pull gave 1 frame and the last gave 2048 / 4 = 512; the two empty ones add
    // nothing.
    EXPECT_EQ(stats->sample_frames, 513u);
    EXPECT_EQ(stats->first_ns, 1000u);
    EXPECT_EQ(stats->latest_ns, 9000u);
    // The callbacks came at 1000, 5000, 6000 and 9000, so the gaps are 4000, 1000 and 3000. Empty
    // pulls count as callbacks here too.
    EXPECT_EQ(stats->longest_gap_ns, 4000u);
    EXPECT_EQ(audio_stats_line(*stats),
              "audio: 4 callbacks, 513 sample frames at 22,050 Hz, mean period 0.00 ms, "
              "longest gap 0.00 ms, loudest sample 32768");
}

TEST(AudioPull, StatsLineTimes) {
    AudioStats stats;
    // Without callbacks there is no interval to average, so the mean has to print as zero instead
    // of dividing by nothing.
    EXPECT_EQ(audio_stats_line(stats),
              "audio: 0 callbacks, 0 sample frames at 22,050 Hz, mean period 0.00 ms, "
              "longest gap 0.00 ms, loudest sample 0");
    stats.callbacks = 3;
    stats.first_ns = 0;
    // Three callbacks span two intervals, so the mean is 46.44 / 2 = 23.22 ms; dividing by the
    // callback count would give 15.48.
    stats.latest_ns = 46'440'000;
    stats.longest_gap_ns = 30'126'000;
    stats.loudest = 12;
    EXPECT_EQ(audio_stats_line(stats),
              "audio: 3 callbacks, 0 sample frames at 22,050 Hz, mean period 23.22 ms, "
              "longest gap 30.13 ms, loudest sample 12");
}

TEST(SceneHooks, FingerprintText) {
    FrameFingerprints state;
    // Backticks inside the title are copied as they are, and an empty state still yields the
    // heading line.
    EXPECT_EQ(fingerprint_text(state, "title `x`"),
              "# frame and sound fingerprints of the scripted scene `title `x`` (hashes only)\n");
    state.lines = {"frames\t0-4\t00000000000000ab", "shot\tmenu"};
    // A run still open is printed after the finished lines in the same form, with its hash padded
    // to 16 hex digits, so the last frames are not lost.
    state.open = FrameRun{5, 9, 0x1234};
    EXPECT_EQ(fingerprint_text(state, "menu"),
              "# frame and sound fingerprints of the scripted scene `menu` (hashes only)\n"
              "frames\t0-4\t00000000000000ab\n"
              "shot\tmenu\n"
              "frames\t5-9\t0000000000001234\n");
}

TEST(SceneHooks, SoundFingerprintBlocks) {
    SoundFingerprint f;
    std::vector<std::int16_t> second(44100, 0);
    // A block is 44100 samples, or 88200 bytes. One sample short leaves 44099 * 2 = 88198 bytes
    // pending and no run yet.
    f.push_samples(std::span(second).first(44099));
    EXPECT_EQ(f.pending_bytes(), 88198u);
    EXPECT_TRUE(f.runs().empty());
    f.push_samples(std::span(second).first(1));
    EXPECT_EQ(f.pending_bytes(), 0u);
    std::uint64_t silence = fnv::fnv1a64(std::vector<std::uint8_t>(88200, 0));
    EXPECT_EQ(f.runs(), (std::vector<SoundFingerprint::Run>{{0, 0, silence}}));

    // A run holds its first block, its last block and their hash, so an equal block extends the
    // last number instead of adding an entry.
    f.push_samples(second);  // a second second of silence merges
    EXPECT_EQ(f.runs(), (std::vector<SoundFingerprint::Run>{{0, 1, silence}}));

    std::vector<std::int16_t> sound(44100, -2);  // bytes fe ff, low byte first
    f.push_samples(sound);
    // The expected hash is built from explicit bytes, which pins the byte order whatever the
    // machine's own order is.
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 44100; ++i) bytes.insert(bytes.end(), {0xfe, 0xff});
    EXPECT_EQ(f.runs(),
              (std::vector<SoundFingerprint::Run>{{0, 1, silence}, {2, 2, fnv::fnv1a64(bytes)}}));
}

TEST(SceneHooks, FileWalkListsFilesSorted) {
    testkit::TempDir dir;
    // Created out of order and in mixed case, so the result shows that the walk sorts and does not
    // follow directory order.
    for (const char* name : {"b.pud", "a.pud", "C.pud"}) std::ofstream(dir.path() / name) << "x";
    std::filesystem::create_directories(dir.path() / "folder");
    std::ofstream(dir.path() / "folder" / "inner.pud") << "x";
    // This name is not valid UTF-8; the walk has to return it with the broken byte replaced
    // instead of failing or skipping it.
    std::ofstream(dir.path() / std::string("bad\xff.pud")) << "x";

    FileWalk walk(dir.path());
    std::vector<std::string> names;
    while (auto name = walk.next()) names.push_back(*name);
    // The order is by byte value, so capital C comes before a. The folder and the file inside it
    // are absent: the walk neither lists directories nor enters them.
    EXPECT_EQ(names, (std::vector<std::string>{"C.pud", "a.pud", "b.pud", "bad\xEF\xBF\xBD.pud"}));

    FileWalk missing(dir.path() / "missing");
    // A directory that cannot be opened behaves like an empty one and ends the walk at once.
    EXPECT_FALSE(missing.next());
}

}  // namespace
}  // namespace kh::sdl
