/*
 * Checks the first-run drawing by reading pixels back. Most text is tested by drawing the expected
 * line alone over the background and comparing its band of rows with the full screen, so wording,
 * colour, position and an otherwise empty band are checked together. Boxes and bars are probed at
 * single pixels on both sides of an edge. Some tests also save their picture through testkit.
 */
#include "client/frontend/firstrun_draw.h"

#include <gtest/gtest.h>

#include "import/check.h"
#include "testkit/png.h"

namespace kh::firstrun {
namespace {

// All bytes are zero, so a pixel that reads {0, 0, 0} later was not painted; none of the screen's
// colours is black.
RgbaPicture blank() {
    return {std::vector<std::uint8_t>(std::size_t{kPictureWidth} * kPictureHeight * 4),
            kPictureWidth, kPictureHeight};
}

// Leaves out alpha and does no bounds check: x and y must lie inside the picture.
Rgb at(const RgbaPicture& p, std::int64_t x, std::int64_t y) {
    const std::uint8_t* px = p.pixels.data() + (y * p.width + x) * 4;
    return {px[0], px[1], px[2]};
}

// Whether rows y0 to y1 − 1 of both pictures are alike.
bool same_rows(const RgbaPicture& a, const RgbaPicture& b, std::uint32_t y0, std::uint32_t y1) {
    // Offsets are in bytes, four to a pixel. Both pictures must have the same width, as a's width
    // is used for b too.
    const std::size_t from = std::size_t{y0} * a.width * 4, to = std::size_t{y1} * a.width * 4;
    return std::equal(a.pixels.begin() + from, a.pixels.begin() + to, b.pixels.begin() + from);
}

// The rows of one text line drawn alone over the background.
RgbaPicture line_alone(std::int64_t x, std::int64_t y, std::uint32_t scale, Rgb colour,
                       std::string_view text, bool centred = false) {
    // Takes the screen's background first, so the comparison also fails if anything else is drawn
    // in the same rows. x is ignored when the line is centred.
    RgbaPicture p = blank();
    fill(p, {0, 0, kPictureWidth, kPictureHeight}, colour::kBackground);
    if (centred) {
        draw_centred(p, y, scale, colour, text);
    } else {
        draw_text(p, x, y, scale, colour, text);
    }
    return p;
}

bool only_background(const RgbaPicture& p, std::uint32_t y0, std::uint32_t y1) {
    for (std::uint32_t y = y0; y < y1; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x)
            if (at(p, x, y) != colour::kBackground) return false;
    return true;
}

// n equal sources; a test that needs one to differ changes it in the returned state.
FirstRunState with_sources(std::size_t n) {
    std::vector<FoundSource> sources(n, {"/games/Warcraft II", "Warcraft II", 92, true});
    return preset_state(std::make_shared<SampleSourceScan>(), std::move(sources));
}

TEST(FirstRunDraw, TextHelpers) {
    const std::string long_path =
        "/home/player/" + std::string(60, 'a') + "/Warcraft II/" + std::string(20, 'b');
    // The path has 106 characters. Of the 76 allowed, three are dots, 37 come from the front and
    // 36 from the back.
    const std::string shortened = shorten_middle(long_path, 76);
    EXPECT_EQ(shortened, long_path.substr(0, 37) + "..." + long_path.substr(long_path.size() - 36));
    EXPECT_EQ(shorten_middle(long_path, 7), long_path);  // too narrow to shorten
    EXPECT_EQ(shorten_middle("short", 76), "short");
    // Characters, not bytes: twelve "é" fit in twelve.
    const std::string accents = "éééééééééééé";
    EXPECT_EQ(shorten_middle(accents, 12), accents);
    // Three characters on each side are six bytes each; a cut by bytes would split an é.
    EXPECT_EQ(shorten_middle(accents, 9), "ééé...ééé");

    struct Wrap {
        std::string_view text;
        std::size_t width;
        std::vector<std::string> lines;
    };
    const Wrap cases[] = {
        {"", 10, {}},
        {" \t\n ", 10, {}},
        {"one two three", 7, {"one two", "three"}},
        {"one two three", 8, {"one two", "three"}},
        {"abcdefghij kl", 4, {"abcd", "efgh", "ij", "kl"}},
        {"ab abcdefghij", 4, {"ab", "abcd", "efgh", "ij"}},
        {"  spaced   out  ", 20, {"spaced out"}},
        {"Imported Warcraft II: Battle.net Edition. Videos and music: yes. Maps: 92.",
         38,
         {"Imported Warcraft II: Battle.net", "Edition. Videos and music: yes. Maps:", "92."}},
    };
    // In the last case "Edition. … Maps:" has 37 characters, so "92." with its blank would make 41
    // and moves to a third line.
    for (const Wrap& c : cases) EXPECT_EQ(wrap_words(c.text, c.width), c.lines) << c.text;
}

TEST(FirstRunDraw, GlyphsScaleAndClip) {
    EXPECT_EQ(glyph(U'A'),
              (std::array<std::uint8_t, 8>{0x0c, 0x1e, 0x33, 0x33, 0x3f, 0x33, 0x33, 0x00}));
    EXPECT_EQ(glyph(U'é'), glyph(U'?'));
    EXPECT_EQ(glyph(U'\x1f'), glyph(U'?'));

    RgbaPicture p = blank();
    draw_text(p, 10, 20, 2, colour::kTitle, "A");
    // Row 0 of "A" is 0x0c: columns 2 and 3, each two pixels wide at scale 2.
    EXPECT_EQ(at(p, 14, 20), colour::kTitle);
    // Columns 2 and 3 at scale 2 cover x = 14 to 17 and y = 20 to 21. This is the far corner of
    // the lit area, and the next two checks are the pixels just outside it.
    EXPECT_EQ(at(p, 17, 21), colour::kTitle);
    EXPECT_EQ(at(p, 13, 20), (Rgb{0, 0, 0}));
    EXPECT_EQ(at(p, 18, 20), (Rgb{0, 0, 0}));

    // Texts that run off every edge are cut, never written outside.
    for (auto [x, y] : {std::pair{-20, -20}, std::pair{630, 470}, std::pair{-1000000, 5}}) {
        RgbaPicture q = blank();
        draw_text(q, x, y, 4, colour::kBright, "WWWWWW\xff\xfe");
        EXPECT_EQ(q.pixels.size(), std::size_t{640} * 480 * 4);
    }
    RgbaPicture q = blank();
    // All four edges of this one lie outside the picture, so it leaves no mark.
    draw_outline(q, {-5, -5, 700, 600}, colour::kOutline);
    draw_outline(q, {630, 470, 20, 20}, colour::kOutline);
    // The second outline shows only its left column and top row; its right and bottom edges would
    // be at 649 and 489. These are the last visible pixels of the two edges, and {631, 471} shows
    // that the inside is not filled.
    EXPECT_EQ(at(q, 630, 479), colour::kOutline);
    EXPECT_EQ(at(q, 639, 470), colour::kOutline);
    EXPECT_EQ(at(q, 631, 471), (Rgb{0, 0, 0}));
}

TEST(FirstRunDraw, HeaderCountsTheWindowOfNineSources) {
    FirstRunState state = with_sources(9);
    RgbaPicture p = blank();
    draw(p, state);
    EXPECT_TRUE(
        same_rows(p, line_alone(20, 150, 2, colour::kBright, "Found on this computer (1-4 of 9):"),
                  150, 166));
    // Four steps down select the fifth source, which is outside the first window of four, so the
    // window has to move by one.
    for (int i = 0; i < 4; ++i) move_selection(state, 1);
    draw(p, state);
    EXPECT_TRUE(
        same_rows(p, line_alone(20, 150, 2, colour::kBright, "Found on this computer (2-5 of 9):"),
                  150, 166));

    // The status line of each list.
    struct Case {
        std::size_t sources;
        bool scanning;
        std::string_view text;
        Rgb colour;
    };
    // The two scanning cases differ only in the number of sources: the same words are dim without
    // any and bright with two.
    for (const Case& c : {Case{0, false, "No install found in the usual places.", colour::kDim},
                          Case{0, true, "Looking for installs...", colour::kDim},
                          Case{2, true, "Looking for installs...", colour::kBright},
                          Case{4, false, "Found on this computer:", colour::kBright}}) {
        FirstRunState s = with_sources(c.sources);
        s.scanning = c.scanning;
        draw(p, s);
        EXPECT_TRUE(same_rows(p, line_alone(20, 150, 2, c.colour, c.text), 150, 166)) << c.text;
    }
}

TEST(FirstRunDraw, ImportingShowsABarOrAMovingBlock) {
    FirstRunState state = with_sources(1);
    // A total of 0 asks for the moving block, and 255 is a stage outside 0 to 3, which gives
    // "Getting ready".
    state.phase = phase::Importing{"Warcraft II", "", 0, 0, false, 255};
    state.import_frames = 0;
    RgbaPicture p = blank();
    draw(p, state);
    // At frame 0 the 80-pixel block covers columns 122 to 201, so 202 is trough again.
    EXPECT_EQ(at(p, 122, 240), colour::kBlue);  // the block at its left end
    EXPECT_EQ(at(p, 201, 240), colour::kBlue);
    EXPECT_EQ(at(p, 202, 240), colour::kBox);
    // These are the eight rows where the sizes would stand if there were a total.
    EXPECT_TRUE(only_background(p, 274, 282));  // no sizes
    EXPECT_TRUE(
        same_rows(p, line_alone(0, 196, 2, colour::kBright, "Getting ready   ", true), 196, 212));

    state.import_frames = 2 * 40;  // p = 8 · 40 = 320, back to 312
    draw(p, state);
    EXPECT_EQ(at(p, 122 + 312, 240), colour::kBlue);
    EXPECT_EQ(at(p, 122 + 311, 240), colour::kBox);

    // Half done: the bar to the middle, the percentage and the sizes, amount done at least 1.
    state.phase = phase::Importing{"Warcraft II", "War2Dat.mpq", 0, 2048, false, 3};
    // 40 / 20 = 2 dots, with one blank to fill up to three. The blank counts in the expected text,
    // since it shifts the centring.
    state.import_frames = 40;
    draw(p, state);
    EXPECT_TRUE(same_rows(p,
                          line_alone(0, 274, 1, colour::kDim,
                                     import::size_text(1) + " of " + import::size_text(2048), true),
                          274, 282));
    EXPECT_TRUE(same_rows(
        p, line_alone(0, 196, 2, colour::kBright, "Step 2 of 2: Copying the files.. ", true), 196,
        212));
    // unpacked is now true, so the same stage 3 reads "Step 3 of 3" instead of "Step 2 of 2".
    state.phase = phase::Importing{"Warcraft II", "War2Dat.mpq", 1024, 2048, true, 3};
    draw(p, state);
    // Half of 396 is 198 columns, the last at 122 + 197. Row 234 is inside the bar but above the
    // percentage, which starts at row 238 and would cover these columns.
    EXPECT_EQ(at(p, 122 + 197, 234), colour::kBlue);
    EXPECT_EQ(at(p, 122 + 198, 234), colour::kBox);
    EXPECT_TRUE(same_rows(
        p, line_alone(0, 196, 2, colour::kBright, "Step 3 of 3: Copying the files.. ", true), 196,
        212));
    ASSERT_TRUE(testkit::save_picture("firstrun-importing", p));
}

TEST(FirstRunDraw, PicturesOfEachPhase) {
    FirstRunState state = with_sources(3);
    // 113 characters, more than the 73 of a row, so the saved picture shows a shortened path.
    state.sources[1].path = "/home/player/" + std::string(100, 'x');
    state.selected = 1;
    RgbaPicture p = blank();
    draw(p, state);
    // Rows are 28 pixels apart from y = 176. The second one is selected and has the title colour
    // for its outline, while the first keeps the plain outline and box.
    EXPECT_EQ(at(p, 20, 176 + 28), colour::kTitle);  // the selected row's outline
    EXPECT_EQ(at(p, 20, 176), colour::kOutline);
    EXPECT_EQ(at(p, 21, 177), colour::kBox);
    ASSERT_TRUE(testkit::save_picture("firstrun-list", p));

    state.phase = phase::Done{done_text({"/g", "Warcraft II: Battle.net Edition", 92, true})};
    draw(p, state);
    // The summary wraps to three lines from y = 180 in steps of 24, so the third, "92.", is at
    // 228.
    EXPECT_TRUE(same_rows(p, line_alone(0, 228, 2, colour::kBright, "92.", true), 228, 244));
    ASSERT_TRUE(testkit::save_picture("firstrun-done", p));

    state.phase = phase::Failed{std::string(kCdAdvice)};
    // The failed screen has its own items, so the index left over from the list is set to its
    // first one.
    state.selected = 0;
    draw(p, state);
    EXPECT_EQ(at(p, 130, 400), colour::kTitle);  // Back, selected
    ASSERT_TRUE(testkit::save_picture("firstrun-failed", p));
}

}  // namespace
}  // namespace kh::firstrun
