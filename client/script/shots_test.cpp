/*
 * Checks capture_shot and write_png through the files they leave behind. Pictures are built in
 * memory, written, and decoded again with the external `convert` program, which has to be
 * installed, so the PNG writer is judged by a separate decoder. Each capture test pairs a run with
 * its own temporary folder and queues captures by hand or, where the order of frames matters,
 * through run_frame. The expected counts and masks are worked out in the tests, apart from
 * compare.
 */
#include "client/script/shots.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "client/script/runner.h"
#include "testkit/temp_dir.h"

namespace kh::script {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A file that can't be opened reads as empty instead of failing here.
Bytes read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The PNG as ImageMagick decodes it: its RGBA bytes, rows top to bottom.
Bytes decoded(const fs::path& png) {
    // The raw file lies beside the PNG and is removed again, so the folder keeps only what the run
    // wrote. The `rgba:` prefix asks for bare pixel bytes without a header, and the depth of 8 for
    // one byte per channel.
    const fs::path raw = png.parent_path() / (png.filename().string() + ".rgba");
    const std::string command =
        fmt::format("convert '{}' -depth 8 'rgba:{}'", png.string(), raw.string());
    // An EXPECT, so a failed conversion is reported with its command and the test goes on to the
    // comparison.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    Bytes bytes = read_bytes(raw);
    fs::remove(raw);
    return bytes;
}

// A picture whose pixels differ from their neighbours, opaque, black at (0, 0) only.
RgbaPicture pattern(std::uint32_t w, std::uint32_t h) {
    // The bytes wrap at 256, so x = 300 gives a red of 44. In the 4 × 3 pattern nothing wraps and
    // just (0, 0) is black, which the count of 11 for an empty window relies on.
    RgbaPicture p{Bytes(std::size_t{w} * h * 4), w, h};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* px = &p.pixels[(std::size_t{y} * w + x) * 4];
            px[0] = static_cast<std::uint8_t>(x);
            px[1] = static_cast<std::uint8_t>(y);
            px[2] = static_cast<std::uint8_t>(x * 7 + y * 3);
            px[3] = 255;
        }
    return p;
}

// The value fills the alpha bytes too, not only the colours.
sdl::WindowPixels filled(std::uint32_t w, std::uint32_t h, std::uint8_t value) {
    return {w, h, Bytes(std::size_t{w} * h * 4, value)};
}

// Copies the picture's pixel (x, y) into the window at (wx, wy).
void copy_pixel(const RgbaPicture& from, std::uint32_t x, std::uint32_t y, sdl::WindowPixels& to,
                std::uint32_t wx, std::uint32_t wy) {
    // Source and target have different row lengths, so each offset uses its own width. Alpha is
    // copied along with the colours.
    const std::size_t at = (std::size_t{y} * from.width + x) * 4;
    std::copy_n(&from.pixels[at], 4, &to.rgba[(std::size_t{wy} * to.width + wx) * 4]);
}

// A windowed run with one capture of `picture` pending under `name`.
struct Shots {
    // The run's name is the prefix of the comparison file, here "s-compare.txt".
    Shots() {
        run.name = "s";
        run.out_dir = dir.path();
    }
    // Queues the capture directly, so a test can call capture_shot without running a frame.
    void pend(std::string_view name, const RgbaPicture& picture) {
        run.pending_captures.push_back({name, picture.pixels, picture.width, picture.height});
    }
    bool written(std::string_view file) const { return fs::exists(dir / file); }

    testkit::TempDir dir;
    SceneRun run;
};

// Each case expects a count of 0, a "window" picture equal to the composed one and a black "diff".
// The cases vary in how the window is built and in whether its size calls for a "full" picture.
TEST(CaptureShot, TheWindowIsComparedWithTheComposedPicture) {
    struct Case {
        const char* name;
        std::uint32_t w, h;  // the picture
        std::function<sdl::WindowPixels(const RgbaPicture&)> window;
        bool full;  // a "-full.png"
    };
    const Case cases[] = {
        {"the window's own size", 640, 480,
         [](const RgbaPicture& p) {
             return sdl::WindowPixels{p.width, p.height, p.pixels};
         },
         false},
        {"centred in a larger window", 640, 480,
         [](const RgbaPicture& p) {
             // The offsets are (700 − 640) / 2 = 30 and (500 − 480) / 2 = 10. The border is filled
             // with 9, so sampling from a wrong offset would run into pixels that don't match.
             sdl::WindowPixels w = filled(700, 500, 9);
             for (std::uint32_t y = 0; y < p.height; ++y)
                 for (std::uint32_t x = 0; x < p.width; ++x) copy_pixel(p, x, y, w, 30 + x, 10 + y);
             return w;
         },
         true},
        {"enlarged twice without smoothing", 640, 480,
         [](const RgbaPicture& p) {
             // Only the top-left pixel of each 2 × 2 block counts; the others differ.
             sdl::WindowPixels w = filled(1280, 960, 77);
             // 1280 / 640 and 960 / 480 both give 2 with no margin left, so picture pixel (x, y)
             // is looked up at (2x, 2y).
             for (std::uint32_t y = 0; y < p.height; ++y)
                 for (std::uint32_t x = 0; x < p.width; ++x) copy_pixel(p, x, y, w, 2 * x, 2 * y);
             return w;
         },
         true},
        {"differing in alpha only", 640, 480,
         [](const RgbaPicture& p) {
             sdl::WindowPixels w{p.width, p.height, p.pixels};
             // Starting at byte 3 in steps of 4 touches alpha alone. The "window" picture must
             // still equal the opaque original, because the comparison writes its own alpha of
             // 255.
             for (std::size_t i = 3; i < w.rgba.size(); i += 4) w.rgba[i] = 0;
             return w;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, as all of them write the same file names and a leftover
        // could satisfy the checks below.
        Shots s;
        const RgbaPicture picture = pattern(c.w, c.h);
        s.pend("shot", picture);
        const sdl::WindowPixels window = c.window(picture);
        capture_shot(s.run, "shot", window);
        EXPECT_TRUE(s.run.pending_captures.empty());
        EXPECT_EQ(s.run.comparisons,
                  (std::vector<std::pair<std::string_view, std::uint64_t>>{{"shot", 0}}));
        EXPECT_EQ(s.written("shot-full.png"), c.full);
        for (const char* kind : {"window", "composed", "diff"})
            EXPECT_TRUE(s.written(fmt::format("shot-{}.png", kind))) << kind;
        if (c.full) {
            // The whole window is written unaltered, so the alpha bytes of the filled parts, 9 or
            // 77, have to come back as well.
            EXPECT_EQ(decoded(s.dir / "shot-full.png"), window.rgba);
        }
        EXPECT_EQ(decoded(s.dir / "shot-window.png"), picture.pixels);
        EXPECT_EQ(decoded(s.dir / "shot-composed.png"), picture.pixels);
        // Black with an alpha of 255 is what the mask holds where nothing differs.
        RgbaPicture black{Bytes(picture.pixels.size(), 0), c.w, c.h};
        for (std::size_t i = 3; i < black.pixels.size(); i += 4) black.pixels[i] = 255;
        EXPECT_EQ(decoded(s.dir / "shot-diff.png"), black.pixels);
    }
}

// An 864-pixel-wide picture in a 640 × 480 window that shows its left part: the columns
// the window lacks are black, and differ wherever the picture is not.
TEST(CaptureShot, AWiderPictureThanTheWindowCountsItsHiddenColumns) {
    // 640 / 864 is 0 in whole numbers, so the enlargement is raised to 1 and the left offset is 0.
    // Columns 0 to 639 are then read from the window and 640 to 863 lie outside it.
    Shots s;
    RgbaPicture picture = pattern(864, 480);
    for (std::size_t y = 0; y < 480; ++y) {  // some black in the hidden part
        // One pixel in each row, at column 700. Black matches the black assumed outside the
        // window, so these 480 pixels must not be counted.
        std::uint8_t* px = &picture.pixels[(y * 864 + 700) * 4];
        px[0] = px[1] = px[2] = 0;
    }
    sdl::WindowPixels window = filled(640, 480, 0);
    for (std::uint32_t y = 0; y < 480; ++y)
        for (std::uint32_t x = 0; x < 640; ++x) copy_pixel(picture, x, y, window, x, y);
    std::uint64_t hidden_not_black = 0;
    Bytes window_part(picture.pixels.size(), 0), mask(picture.pixels.size(), 0);
    for (std::size_t y = 0; y < 480; ++y)
        for (std::size_t x = 0; x < 864; ++x) {
            const std::size_t at = (y * 864 + x) * 4;
            const bool black = picture.pixels[at] == 0 && picture.pixels[at + 1] == 0 &&
                               picture.pixels[at + 2] == 0;
            // The visible columns are exact copies and can't differ; a hidden one differs unless
            // it is black.
            const bool differs = x >= 640 && !black;
            hidden_not_black += differs;
            if (x < 640) std::copy_n(&picture.pixels[at], 3, &window_part[at]);
            if (differs) mask[at] = mask[at + 1] = mask[at + 2] = 255;
            // Both expected pictures are opaque throughout, also in the hidden columns.
            window_part[at + 3] = mask[at + 3] = 255;
        }
    // Guards the test data: some but not all of the 224 × 480 = 107,520 hidden pixels must differ,
    // or the test couldn't tell counting the black ones from leaving them out.
    ASSERT_GT(hidden_not_black, 0u);
    ASSERT_LT(hidden_not_black, 224u * 480);

    s.pend("wide", picture);
    capture_shot(s.run, "wide", window);
    EXPECT_EQ(
        s.run.comparisons,
        (std::vector<std::pair<std::string_view, std::uint64_t>>{{"wide", hidden_not_black}}));
    EXPECT_TRUE(s.written("wide-full.png"));
    EXPECT_EQ(decoded(s.dir / "wide-window.png"), window_part);
    EXPECT_EQ(decoded(s.dir / "wide-diff.png"), mask);
}

TEST(CaptureShot, AFailedOrShortReadBackDropsTheCapture) {
    const RgbaPicture picture = pattern(4, 3);
    sdl::WindowPixels short_one{4, 3, picture.pixels};
    // Leaves 47 bytes where 4 × 3 × 4 = 48 are needed, so the size check refuses the read-back.
    short_one.rgba.pop_back();
    const std::optional<sdl::WindowPixels> read_backs[] = {std::nullopt, short_one};
    for (const auto& read_back : read_backs) {
        Shots s;
        s.pend("gone", picture);
        // A second capture shows that only the named one is taken off the list.
        s.pend("kept", picture);
        capture_shot(s.run, "gone", read_back);
        ASSERT_EQ(s.run.pending_captures.size(), 1u);
        EXPECT_EQ(s.run.pending_captures[0].name, "kept");
        EXPECT_TRUE(s.run.comparisons.empty());
        // The drop happens before any output, so there is neither a picture nor a comparison file.
        EXPECT_TRUE(fs::is_empty(s.dir.path()));
        // A name with nothing pending is ignored.
        capture_shot(s.run, "gone", sdl::WindowPixels{4, 3, picture.pixels});
        EXPECT_TRUE(s.run.comparisons.empty());
    }
}

TEST(CaptureShot, ZeroSizedPicturesOrWindowsAreReportedNotFatal) {
    struct Case {
        const char* name;
        RgbaPicture picture;
        sdl::WindowPixels window;
        std::uint64_t differing;
    };
    // An empty window holds exactly its 0 bytes and passes the size check, so all 12 picture
    // pixels are compared with black and 11 differ. An empty picture has no pixel that could.
    const Case cases[] = {
        {"no window", pattern(4, 3), {0, 0, {}}, 11},  // all but the black (0, 0)
        {"no picture", {{}, 0, 0}, filled(4, 3, 0), 0},
    };
    for (const Case& c : cases) {
        Shots s;
        s.pend("odd", c.picture);
        testing::internal::CaptureStderr();
        capture_shot(s.run, "odd", c.window);
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(s.run.comparisons,
                  (std::vector<std::pair<std::string_view, std::uint64_t>>{{"odd", c.differing}}))
            << c.name;
        // The first refused file is "odd-full.png" for the empty window but "odd-window.png" for
        // the empty picture, so only the shared prefix is looked for.
        EXPECT_NE(printed.find("can't write " + (s.dir / "odd-").string()), std::string::npos)
            << c.name << printed;
    }
}

// Two shots of one name in two frames: two lines, the later pictures in place of the
// earlier ones.
TEST(CaptureShot, OneNameInTwoFrames) {
    Shots s;
    s.run.windowed = true;
    const RgbaPicture a = pattern(3, 2);
    RgbaPicture b = a;
    // Changes the red of (0, 0) from 0 to 200. The window shows `a` both times, so the first frame
    // counts 0 and the second 1.
    b.pixels[0] = 200;
    for (const RgbaPicture* picture : std::initializer_list<const RgbaPicture*>{&a, &b}) {
        ++s.run.frame;
        s.run.shots = {"again"};
        const FrameOutcome outcome = run_frame(s.run, picture, nullptr, false);
        ASSERT_EQ(outcome.shots, (std::vector<std::string_view>{"again"}));
        // Called between the two frames, so each call finds its own frame's picture pending under
        // the shared name.
        capture_shot(s.run, "again", sdl::WindowPixels{3, 2, a.pixels});
    }
    EXPECT_EQ(s.run.comparisons, (std::vector<std::pair<std::string_view, std::uint64_t>>{
                                     {"again", 0}, {"again", 1}}));
    EXPECT_EQ(decoded(s.dir / "again-composed.png"), b.pixels);
}

// A quit in a frame with shots writes the files before the shell captures them; the
// captures' lines still reach the comparison file.
TEST(CaptureShot, AQuitFramesCapturesReachTheComparisonFile) {
    Shots s;
    s.run.windowed = true;
    const RgbaPicture picture = pattern(3, 2);
    s.run.frame = 1;
    s.run.shots = {"first", "second"};
    // The final `true` makes this the quitting frame: the files are written while both captures
    // are still pending, which is why the comparison file is empty below.
    const FrameOutcome quit = run_frame(s.run, &picture, nullptr, true);
    ASSERT_TRUE(s.run.files_written);
    EXPECT_EQ(read_bytes(s.dir / "s-compare.txt"), Bytes{});
    // With files_written set, each capture writes the comparison file again, so after the second
    // one it holds both lines in order.
    for (std::string_view shot : quit.shots)
        capture_shot(s.run, shot, sdl::WindowPixels{3, 2, picture.pixels});
    const std::string text = "first\t0\nsecond\t0\n";
    EXPECT_EQ(read_bytes(s.dir / "s-compare.txt"), Bytes(text.begin(), text.end()));
}

TEST(WritePng, ImageMagickDecodesTheSameRgbaBytes) {
    testkit::TempDir dir;
    // Odd sizes, see-through and half-transparent pixels.
    const Bytes rgba = {255, 0, 0, 255, 0,   255, 0,   128, 0,  0,  255, 0,
                        1,   2, 3, 4,   250, 251, 252, 253, 77, 88, 99,  255};
    write_png(dir / "p.png", 3, 2, rgba);
    EXPECT_EQ(decoded(dir / "p.png"), rgba);
    const Bytes file = read_bytes(dir / "p.png");
    // A PNG has 8 signature bytes, then the header chunk's length and type of 4 bytes each, then
    // width and height of 4 each. That puts the bit depth at byte 24 and the colour type at 25, so
    // 26 bytes are needed.
    ASSERT_GE(file.size(), 26u);
    EXPECT_EQ(file[24], 8);  // bit depth
    EXPECT_EQ(file[25], 6);  // colour type: RGBA

    // Rows of a single pixel, 300 of them: swapped sides or a wrong row length would show in the
    // decoded bytes.
    const RgbaPicture tall = pattern(1, 300);
    write_png(dir / "tall.png", 1, 300, tall.pixels);
    EXPECT_EQ(decoded(dir / "tall.png"), tall.pixels);
}

TEST(WritePng, FailuresArePrintedWithThePath) {
    testkit::TempDir dir;
    struct Case {
        const char* name;
        fs::path path;
        std::uint32_t w, h;
        Bytes rgba;
        std::string error;
    };
    // The missing folder passes the size checks and fails at the opening, which supplies the
    // system's text. The other two are refused earlier, one for 15 bytes instead of 16 and one for
    // a width of 0, so no file may exist afterwards.
    const Case cases[] = {
        {"no folder", dir / "none" / "p.png", 1, 1, Bytes(4, 1), "No such file or directory"},
        {"a short picture", dir / "short.png", 2, 2, Bytes(15, 1),
         "the picture holds 15 bytes, not 2 × 2 × 4"},
        {"no pixels", dir / "empty.png", 0, 5, {}, "a picture of 0 × 5 pixels has none"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        write_png(c.path, c.w, c.h, c.rgba);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  fmt::format("can't write {}: {}\n", c.path.string(), c.error))
            << c.name;
        EXPECT_FALSE(fs::exists(c.path)) << c.name;
    }
}

}  // namespace
}  // namespace kh::script
