/*
 * Tests the drawing operations against expected pictures worked out one pixel at a time. A typical
 * test draws on a patterned background, marks in a copy the pixels that should change, and
 * compares the two whole, so a stray write shows as clearly as a missing one. Clips are set
 * through a scope object that restores the previous one, which keeps a case from affecting the
 * next. The program also replaces the global new and delete with counting ones, which one test
 * uses to show which operations allocate. Positions and sizes at the ends of their ranges are
 * included on purpose.
 */
#include "client/game/hud_draw.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>
#include <ostream>
#include <thread>
#include <vector>

#include "formats/font.h"
#include "formats/tileset.h"
#include "testkit/art_files.h"
#include "testkit/png.h"

// Every allocation of this test program is counted, so that the tests can show which drawing
// operations allocate. Every form of new and delete is replaced, so that no sanitizer's own
// set is linked beside these, and all go to malloc and free, which the sanitizers still
// watch, so that no block changes hands between two allocators. ThreadSanitizer's runtime
// links its own set statically, so under it nothing is replaced and the count is not taken.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KH_NO_COUNTED_NEW 1
#endif
#endif

#ifndef KH_NO_COUNTED_NEW
namespace {
// Constant-initialised, so it is ready before any other static object allocates. Atomic because
// worker threads allocate too; relaxed order is enough for a bare count.
std::atomic<std::size_t> g_allocations{0};

// Counts the request before trying it and returns null on failure; the callers decide between
// throwing and passing null on. An alignment of 0 stands for the forms of new that name none.
void* counted(std::size_t size, std::size_t alignment = 0) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which the throwing forms would take for a lack of memory.
    size = std::max<std::size_t>(size, 1);
    if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
    // The size is rounded up to a multiple of the alignment, as C11 asked of aligned_alloc: 50
    // bytes at alignment 32 become 64.
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}
// Plain new must not return null, so a failed request becomes bad_alloc here.
void* counted_or_throw(std::size_t size, std::size_t alignment = 0) {
    if (void* p = counted(size, alignment)) return p;
    throw std::bad_alloc();
}
// Out of line, so that the compiler does not see a block from `new` reach `free`.
[[gnu::noinline]] void release(void* p) noexcept { std::free(p); }
}  // namespace

using std::align_val_t, std::nothrow_t, std::size_t;
void* operator new(size_t n) { return counted_or_throw(n); }
void* operator new[](size_t n) { return counted_or_throw(n); }
// The nothrow forms call counted directly and report failure as null.
void* operator new(size_t n, const nothrow_t&) noexcept { return counted(n); }
void* operator new[](size_t n, const nothrow_t&) noexcept { return counted(n); }
void* operator new(size_t n, align_val_t a) { return counted_or_throw(n, size_t(a)); }
void* operator new[](size_t n, align_val_t a) { return counted_or_throw(n, size_t(a)); }
void* operator new(size_t n, align_val_t a, const nothrow_t&) noexcept {
    return counted(n, size_t(a));
}
void* operator new[](size_t n, align_val_t a, const nothrow_t&) noexcept {
    return counted(n, size_t(a));
}
// free takes blocks from malloc and aligned_alloc alike, so every form of delete can ignore the
// size and alignment it is given.
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }
void operator delete(void* p, const nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const nothrow_t&) noexcept { release(p); }
void operator delete(void* p, align_val_t) noexcept { release(p); }
void operator delete[](void* p, align_val_t) noexcept { release(p); }
void operator delete(void* p, size_t, align_val_t) noexcept { release(p); }
void operator delete[](void* p, size_t, align_val_t) noexcept { release(p); }
void operator delete(void* p, align_val_t, const nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, align_val_t, const nothrow_t&) noexcept { release(p); }
#endif

namespace kh {

// Failures show the picture row by row, one RRGGBBAA group per pixel.
void PrintTo(const RgbaPicture& picture, std::ostream* out) {
    *out << picture.width << " x " << picture.height << ", " << picture.pixels.size() << " bytes";
    // Stops when the bytes don't match the size, since rows would then mean nothing. It also
    // protects the remainder below: a picture of width 0 that passes has no bytes, so the loop
    // never divides by zero.
    if (picture.pixels.size() != std::size_t{picture.width} * picture.height * 4) return;
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        if (i % (std::size_t{picture.width} * 4) == 0) *out << "\n ";
        if (i % 4 == 0) *out << ' ';
        *out << fmt::format("{:02X}", picture.pixels[i]);
    }
}

}  // namespace kh

namespace kh::hud {
namespace {

using Pixel = std::array<std::uint8_t, 4>;

// The ends of the position and size ranges. A rectangle at kMin with size kWidest has its
// exclusive end at exactly kMax, so it still covers the whole test picture, while one at kMax lies
// far outside it.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::uint32_t kWidest = std::numeric_limits<std::uint32_t>::max();

// A picture whose every byte differs from its neighbours, so that any write shows.
RgbaPicture background(std::uint32_t w, std::uint32_t h) {
    RgbaPicture p{std::vector<std::uint8_t>(std::size_t{w} * h * 4), w, h};
    // Neighbouring bytes are 7 apart modulo 256: the list begins 3, 10, 17, 24.
    for (std::size_t i = 0; i < p.pixels.size(); ++i)
        p.pixels[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return p;
}

// Neither this nor put() checks the position, so loops over a picture must stay within its width
// and height.
Pixel pixel(const RgbaPicture& p, std::int64_t x, std::int64_t y) {
    const std::size_t at =
        (static_cast<std::size_t>(y) * p.width + static_cast<std::size_t>(x)) * 4;
    return {p.pixels[at], p.pixels[at + 1], p.pixels[at + 2], p.pixels[at + 3]};
}

void put(RgbaPicture& p, std::int64_t x, std::int64_t y, Pixel px) {
    const std::size_t at =
        (static_cast<std::size_t>(y) * p.width + static_cast<std::size_t>(x)) * 4;
    std::copy(px.begin(), px.end(), p.pixels.begin() + static_cast<std::ptrdiff_t>(at));
}

// Half open, like the rectangles: the start belongs to the range and the end doesn't.
bool within(std::int64_t v, std::int64_t from, std::int64_t to) { return v >= from && v < to; }

// The corner is widened to 64 bits before the size is added, so a rectangle of size kWidest at
// kMax has a true end and doesn't wrap.
bool inside(const Rect& r, std::int64_t x, std::int64_t y) {
    return within(x, r.x, std::int64_t{r.x} + r.w) && within(y, r.y, std::int64_t{r.y} + r.h);
}

// Sets a clip for one scope and puts the old one back.
class ClipScope {
  public:
    // set_clip returns the clip it replaces, so saving the old one and installing the new one is a
    // single step. The destructor runs on every way out, including an ASSERT that returns early.
    explicit ClipScope(std::optional<Rect> clip) : old_(set_clip(clip)) {}
    ~ClipScope() { set_clip(old_); }

  private:
    std::optional<Rect> old_;
};

// One rectangle to draw: outline chooses frame_rect over fill_rect, and an empty clip field means
// drawing without a clip.
struct RectCase {
    const char* name;
    bool outline;
    Rect rect;
    std::optional<Rect> clip;
};

// What a fill or outline of the case writes at (x, y), worked out pixel by pixel.
bool covers(const RectCase& c, std::int64_t x, std::int64_t y) {
    const Rect& r = c.rect;
    // An outline is first held to the same region as a fill, so one whose sides are cut away gets
    // no new border along the cut.
    if (!inside(r, x, y) || (c.clip && !inside(*c.clip, x, y))) return false;
    if (!c.outline) return true;
    // The last column is x + w − 1. A 1 × 1 outline meets all four conditions at its single pixel.
    return x == r.x || y == r.y || x == std::int64_t{r.x} + r.w - 1 ||
           y == std::int64_t{r.y} + r.h - 1;
}

TEST(HudDrawTest, FillAndOutlineWriteOnlyTheRectangleInsideThePictureAndTheClip) {
    // Example: "fill cut by the clip and the picture" spans columns −1 to 5 and rows 2 to 10. The
    // clip allows columns 2 to 4, and the picture ends at row 5, so columns 2 to 4 of rows 2 to 5
    // change. At x = 1 the widest fill ends at 4,294,967,296, which 32 bits would hold as 0, so
    // that case fails if the edge is worked out too narrowly.
    const RectCase cases[] = {
        {"fill inside", false, {1, 1, 3, 2}, {}},
        {"fill of width 0", false, {2, 1, 0, 3}, {}},
        {"fill of height 0", false, {2, 1, 3, 0}, {}},
        {"outline of width 0", true, {2, 1, 0, 3}, {}},
        {"outline of height 0", true, {2, 1, 3, 0}, {}},
        {"fill right of the picture", false, {8, 0, 3, 3}, {}},
        {"fill below the picture", false, {0, 6, 3, 3}, {}},
        {"fill ending at the top left corner", false, {-4, -4, 4, 4}, {}},
        {"fill outside the clip", false, {0, 0, 3, 2}, Rect{4, 3, 2, 2}},
        {"fill from a negative x and y", false, {-2, -1, 4, 3}, {}},
        {"fill under a clip at negative x and y", false, {0, 0, 8, 6}, Rect{-3, -2, 5, 4}},
        {"fill under a clip past the edge", false, {0, 0, 8, 6}, Rect{5, 4, 100, 100}},
        {"fill cut by the clip and the picture", false, {-1, 2, 7, 9}, Rect{2, 1, 3, 100}},
        {"fill under an empty clip", false, {0, 0, 8, 6}, Rect{2, 2, 0, 0}},
        {"outline inside", true, {1, 1, 5, 4}, {}},
        {"outline of 1 x 1", true, {3, 2, 1, 1}, {}},
        {"outline of one row", true, {1, 2, 5, 1}, {}},
        {"outline of one column", true, {6, 0, 1, 6}, {}},
        {"outline cut by the clip", true, {1, 1, 5, 4}, Rect{0, 0, 3, 3}},
        {"outline from a negative x", true, {-2, 1, 5, 3}, {}},
        {"fill of the widest width at x = 10", false, {10, 1, kWidest, 2}, {}},
        {"fill of the widest width at x = 1 reaches the right edge", false, {1, 1, kWidest, 2}, {}},
        {"fill of the widest size from the lowest corner",
         false,
         {kMin, kMin, kWidest, kWidest},
         {}},
        {"fill of the widest size from the highest corner",
         false,
         {kMax, kMax, kWidest, kWidest},
         {}},
        {"outline of the widest width at x = 1", true, {1, 1, kWidest, 3}, {}},
        {"outline of the widest size from the lowest corner",
         true,
         {kMin, kMin, kWidest, kWidest},
         {}},
        {"fill under the widest clip from the lowest corner",
         false,
         {0, 0, 8, 6},
         Rect{kMin, kMin, kWidest, kWidest}},
        {"fill under the widest clip from the highest corner",
         false,
         {0, 0, 8, 6},
         Rect{kMax, kMax, kWidest, kWidest}},
        {"fill of the widest size under a clip at the lowest corner",
         false,
         {kMin, kMin, kWidest, kWidest},
         Rect{kMin, 1, kWidest, 2}},
    };
    const Colour colour = 0xFF4080C0;  // the top byte is not alpha
    // The colour's low byte, C0, is red and comes first in the pixel.
    const Pixel written{0xC0, 0x80, 0x40, 255};
    for (const RectCase& c : cases) {
        RgbaPicture picture = background(8, 6);
        RgbaPicture want = picture;
        // Walks the whole picture and not just the rectangle, with positions in 64 bits so that
        // the extreme cases compare correctly.
        for (std::int64_t y = 0; y < 6; ++y)
            for (std::int64_t x = 0; x < 8; ++x)
                if (covers(c, x, y)) put(want, x, y, written);
        {
            // The scope closes before the comparison, so the next case starts without this clip.
            ClipScope scope(c.clip);
            (c.outline ? frame_rect : fill_rect)(picture, c.rect, colour);
        }
        EXPECT_EQ(picture, want) << c.name;
    }
}

TEST(HudDrawTest, TheDrawingAreaIsThePictureCutToTheClip) {
    const RgbaPicture picture = background(8, 6);
    EXPECT_EQ(drawing_area(picture), (Area{0, 0, 8, 6}));
    ClipScope scope(Rect{-3, 2, 5, 100});
    // The clip covers columns −3 to 1 and rows 2 to 101; cut to the picture, that leaves right at
    // 2 and bottom at 6.
    EXPECT_EQ(drawing_area(picture), (Area{0, 2, 2, 6}));
    // Replaces the clip inside the scope. The scope still restores what was there before it, not
    // the clip it set itself.
    set_clip(Rect{kMax, kMin, kWidest, 3});
    const Area area = drawing_area(picture);
    // Left becomes kMax while right stays at 8. Only emptiness is promised for such a clip, so the
    // exact edges aren't compared.
    EXPECT_TRUE(area.right <= area.left);
}

TEST(HudDrawTest, SetClipGivesBackTheClipItReplaces) {
    // Expects the test thread to have no clip yet, so every other test must restore what it sets.
    // The last two calls leave it without one again.
    EXPECT_EQ(set_clip(Rect{1, 2, 3, 4}), std::nullopt);
    EXPECT_EQ(set_clip(Rect{5, 6, 7, 8}), (Rect{1, 2, 3, 4}));
    EXPECT_EQ(set_clip(std::nullopt), (Rect{5, 6, 7, 8}));
    EXPECT_EQ(set_clip(std::nullopt), std::nullopt);
}

// A font of three glyphs: 'A' (65), code 200 and 'C' (67); 'B' (66) and the codes between
// 'C' and 200 have empty slots.
font::Font three_glyph_font(std::uint8_t height) {
    // Codes 65 to 200 need 136 slots, and a code's slot is the code minus 65: 'A' is 0, 'C' is 2
    // and code 200 is 135.
    std::vector<std::optional<testkit::FontGlyph>> glyphs(200 - 65 + 1);
    // Three columns by two rows, placed one column right of and one row below the pen. It advances
    // by offset, width and one more: 1 + 3 + 1 = 5.
    glyphs[0] = testkit::FontGlyph{3, 2, 1, 1, testkit::glyph_codes({{1, 2, 3, 4, 0, 1}})};
    glyphs[2] = testkit::FontGlyph{2, 3, 0, 0, testkit::glyph_codes({{4, 4, 0, 3, 2, 1}})};
    glyphs[135] = testkit::FontGlyph{2, 2, 2, 0, testkit::glyph_codes({{7, 5, 6, 1}})};
    auto font = font::Font::parse(testkit::font_file(65, 200, 3, height, glyphs));
    // An EXPECT, because ASSERT can't be used in a function that returns a value.
    EXPECT_TRUE(font);
    return *font;
}

// Entry 0 is not black, so a drawn value 0 would show.
constexpr TextColours kColours = {{{9, 9, 9},
                                   {10, 11, 12},
                                   {20, 21, 22},
                                   {30, 31, 32},
                                   {40, 41, 42},
                                   {50, 51, 52},
                                   {60, 61, 62},
                                   {70, 71, 72}}};

// The pixels of "A", "\xC8", "C" with the pen starting at 0 and the glyph rows at 0: column,
// row and glyph value, worked out by hand from the font. The advances are 5, 5 and 3.
struct GlyphPixel {
    // One drawn pixel of the line, relative to the text's start; value selects the entry of
    // kColours it must show.
    std::int64_t x, y;
    std::uint8_t value;
};
// Glyph pixels of value 0 are left out because they draw nothing: (2, 2) in 'A' and (10, 1) in
// 'C'.
constexpr GlyphPixel kLinePixels[] = {
    {1, 1, 1},  {2, 1, 2},  {3, 1, 3},  {1, 2, 4},  {3, 2, 1},   // 'A' at pen 0
    {7, 0, 7},  {8, 0, 5},  {7, 1, 6},  {8, 1, 1},               // 200 at pen 5
    {10, 0, 4}, {11, 0, 4}, {11, 1, 3}, {10, 2, 2}, {11, 2, 1},  // 'C' at pen 10
};
// The literal is split so that the C isn't read as a third digit of the hexadecimal escape.
constexpr std::string_view kLine =
    "A\xC8"
    "C";

TEST(HudDrawTest, TextLosesExactlyThePixelsPastItsLimitsAndAdvancesTheSame) {
    // The defaults mean no limit and no clip, so a case names only what cuts its text.
    struct Case {
        const char* name;
        std::int32_t x, y;
        std::int32_t min_y = kMin, max_y = kMax, max_x = kMax;
        std::optional<Rect> clip{};
    };
    // In "cut at every limit" the text starts at (1, 0). Of the 'C', only its pixel (10, 2)
    // survives, landing at (11, 2): its others fall above min_y or right of max_x. In the highest
    // case the pen passes kMax after the 'A', and the advance must come out right all the same.
    const Case cases[] = {
        {"whole", 1, 1},
        {"cut at max_x", 1, 1, kMin, kMax, 4},
        {"cut at min_y", 1, 1, 2, kMax},
        {"cut at max_y", 1, 1, kMin, 2},
        {"cut by the clip", 1, 1, kMin, kMax, kMax, Rect{3, 2, 6, 1}},
        {"cut at every limit", 1, 0, 1, 2, 11, Rect{2, 0, 100, 100}},
        {"pushed left and up off the picture", -8, -1},
        {"pushed right and down off the picture", 10, 3},
        {"at the lowest position", kMin, kMin},
        {"at the highest position: the pen wraps", kMax - 3, kMax},
        {"max_x left of the picture", 1, 1, kMin, kMax, -1},
        {"min_y below max_y", 1, 1, 3, 1},
    };
    const font::Font font = three_glyph_font(9);
    for (const Case& c : cases) {
        RgbaPicture picture = background(16, 4);
        RgbaPicture want = picture;
        for (const GlyphPixel& g : kLinePixels) {
            // The glyph pixel's position is 64 bits wide, so the sum doesn't overflow at kMax.
            const std::int64_t px = c.x + g.x, py = c.y + g.y;
            // Joins every limit for a single pixel, where draw_text cuts ranges of columns and
            // rows, so the two reach the answer by different ways.
            bool kept = within(px, 0, 16) && within(py, 0, 4) && px <= c.max_x && py >= c.min_y &&
                        py <= c.max_y && (!c.clip || inside(*c.clip, px, py));
            const Rgb& rgb = kColours[g.value];
            if (kept) put(want, px, py, {rgb[0], rgb[1], rgb[2], 255});
        }
        std::int32_t advance = 0;
        {
            ClipScope scope(c.clip);
            const TextStyle style{false, 0, kColours, c.min_y, c.max_y};
            advance = draw_text(picture, font, c.x, c.y, kLine, style, c.max_x);
        }
        EXPECT_EQ(picture, want) << c.name;
        // 5 + 5 + 3, whether or not a pixel was drawn.
        EXPECT_EQ(advance, 13) << c.name;
    }
}

// Covers the codes a font has nothing to draw for: before its first code, in an empty slot and
// after its last code. They still move the pen, by 3 in the font of height 9 and by 1 in the font
// of height 2, so three of them in the short font also give 3.
TEST(HudDrawTest, TextAdvancesWithoutDrawingForCodesWithoutAGlyph) {
    struct Case {
        const char* name;
        std::string_view text;
        std::uint8_t font_height;
        TextStyle style;
        std::int32_t advance;
    };
    // '@' is 64, one below the first code, and a space is 32, so it lies outside the font too.
    // With fixed_space the style's width counts even when it is 0.
    const Case cases[] = {
        {"below the first code", "@", 9, {}, 3},
        {"an empty slot", "B", 9, {}, 3},
        {"an empty slot above 127", "\x80", 9, {}, 3},
        {"past the last code", "\xFF", 9, {}, 3},
        {"a short font advances by 1", "@B\xFF", 2, {}, 3},
        {"a space of the font's width", " ", 9, {}, 3},
        {"a fixed space", " ", 9, {true, 7}, 7},
        {"a fixed space of width 0", "  ", 9, {true, 0}, 0},
        {"a fixed space leaves other codes alone", "@", 9, {true, 7}, 3},
        {"an empty text", "", 9, {}, 0},
    };
    for (const Case& c : cases) {
        // Built anew for each case because the height changes the advance of a missing glyph.
        const font::Font font = three_glyph_font(c.font_height);
        RgbaPicture picture = background(16, 4);
        const RgbaPicture before = picture;
        EXPECT_EQ(draw_text(picture, font, 2, 0, c.text, c.style), c.advance) << c.name;
        EXPECT_EQ(picture, before) << c.name;
    }
}

TEST(HudDrawTest, TextAfterAFixedSpaceStartsPastIt) {
    const font::Font font = three_glyph_font(9);
    RgbaPicture picture = background(24, 4);
    const TextStyle style{true, 7, TEXT_GOLD};
    // 'A' takes 5, the space 7 and the second 'A' 5 more. The second glyph starts at pen 12, and
    // its first pixel is one column further on.
    EXPECT_EQ(draw_text(picture, font, 0, 0, "A A", style), 17);
    const Rgb& one = TEXT_GOLD[1];
    EXPECT_EQ(pixel(picture, 1, 1), (Pixel{one[0], one[1], one[2], 255}));
    EXPECT_EQ(pixel(picture, 13, 1), (Pixel{one[0], one[1], one[2], 255}));  // pen 5 + 7
    // Column 8 lies in the gap: a space moves the pen but doesn't clear what is behind it.
    EXPECT_EQ(pixel(picture, 8, 1), pixel(background(24, 4), 8, 1));
}

// A 3 × 2 source whose alphas are 255, 0, 128 and 1, 0, 255.
RgbaPicture copy_source() {
    RgbaPicture s{std::vector<std::uint8_t>(3 * 2 * 4), 3, 2};
    // 1 is the smallest alpha that still counts as visible and 128 would show any blending. The
    // red value, 200 + i, tells which source pixel was copied.
    const std::uint8_t alphas[] = {255, 0, 128, 1, 0, 255};
    for (std::size_t i = 0; i < 6; ++i)
        put(s, i % 3, i / 3, {static_cast<std::uint8_t>(200 + i), 17, 99, alphas[i]});
    return s;
}

TEST(HudDrawTest, CopyWritesTheVisibleSourcePixelsThatAreNotClear) {
    struct Case {
        const char* name;
        std::int32_t x, y;
        std::optional<Rect> clip{};
    };
    // At (7, 5) only the source's top left pixel lands inside. The clip at negative x leaves
    // column 0 alone, which receives source column 1; both of its pixels are clear, so the picture
    // must come back unchanged.
    const Case cases[] = {
        {"inside", 2, 1},
        {"at a negative position", -1, -1},
        {"left of the picture", -3, 0},
        {"past the bottom right corner", 7, 5},
        {"right of the picture", 8, 0},
        {"under a clip", 1, 1, Rect{2, 0, 2, 6}},
        {"under a clip at negative x", -1, 0, Rect{-5, 0, 6, 6}},
        {"at the lowest position", kMin, kMin},
        {"at the highest position", kMax, kMax},
    };
    const RgbaPicture source = copy_source();
    for (const Case& c : cases) {
        RgbaPicture picture = background(8, 6);
        RgbaPicture want = picture;
        for (std::int64_t y = 0; y < 6; ++y)
            for (std::int64_t x = 0; x < 8; ++x) {
                // Maps a target pixel back to the source; the 64-bit difference holds even for a
                // copy placed at kMin.
                const std::int64_t sx = x - c.x, sy = y - c.y;
                if (!within(sx, 0, 3) || !within(sy, 0, 2) || (c.clip && !inside(*c.clip, x, y)))
                    continue;
                if (pixel(source, sx, sy)[3] != 0) put(want, x, y, pixel(source, sx, sy));
            }
        {
            ClipScope scope(c.clip);
            draw_picture(picture, c.x, c.y, source);
        }
        EXPECT_EQ(picture, want) << c.name;
    }
    RgbaPicture picture = background(8, 6);
    draw_picture(picture, 0, 0, source);
    // The pixel with alpha 128 arrives as stored, alpha included.
    EXPECT_EQ(pixel(picture, 2, 0), (Pixel{202, 17, 99, 128}));  // no blending
    EXPECT_EQ(pixel(picture, 1, 0), pixel(background(8, 6), 1, 0));
}

// Entry i is (i, 255 − i, 3i mod 256).
std::array<std::uint8_t, 768> test_palette() {
    std::array<std::uint8_t, 768> p{};
    for (std::size_t i = 0; i < 256; ++i) {
        p[3 * i] = static_cast<std::uint8_t>(i);
        p[3 * i + 1] = static_cast<std::uint8_t>(255 - i);
        // Blue wraps on purpose, so the three channels of an entry move differently: entry 208 is
        // 208, 47, 112.
        p[3 * i + 2] = static_cast<std::uint8_t>(3 * i);
    }
    return p;
}

// Works the entry out again from the formula and doesn't read the table, so a lookup at a wrong
// offset can't match by accident.
Pixel palette_pixel(std::size_t i, std::uint8_t alpha = 255) {
    return {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
            static_cast<std::uint8_t>(3 * i), alpha};
}

TEST(HudDrawTest, PaletteConversionWithTeamColours) {
    struct Case {
        const char* name;
        std::uint8_t index;
        bool transparent_zero, team_colours;
        std::uint8_t player;
        Pixel want;
    };
    // Shades are cut, not rounded: for player 7 at 209, 252 × 0.78 = 196.56 gives 196 and 72 ×
    // 0.78 = 56.16 gives 56. Indexes 207 and 212 stand just outside the team range, and players 0
    // and 8 just outside the recoloured ones.
    const Case cases[] = {
        {"player 0 keeps the palette", 208, false, true, 0, palette_pixel(208)},
        {"player 8 keeps the palette", 211, false, true, 8, palette_pixel(211)},
        {"player 255 keeps the palette", 209, false, true, 255, palette_pixel(209)},
        {"without team colours", 208, false, false, 1, palette_pixel(208)},
        {"player 1 at 208", 208, false, true, 1, {0, 60, 192, 255}},
        {"player 1 at 211", 211, false, true, 1, {0, 24, 76, 255}},
        {"player 7 at 209", 209, false, true, 7, {196, 196, 56, 255}},
        {"player 1 at 207", 207, false, true, 1, palette_pixel(207)},
        {"player 1 at 212", 212, false, true, 1, palette_pixel(212)},
        {"index 0 made clear", 0, true, false, 0, palette_pixel(0, 0)},
        {"index 0 kept", 0, false, false, 0, palette_pixel(0)},
        {"index 1 with index 0 clear", 1, true, false, 0, palette_pixel(1)},
    };
    const auto palette = test_palette();
    for (const Case& c : cases) {
        const std::uint8_t one[] = {c.index};
        const auto out = blit_picture(one, palette, c.transparent_zero, c.team_colours, c.player);
        EXPECT_EQ(out, std::vector<std::uint8_t>(c.want.begin(), c.want.end())) << c.name;
    }
    // Several indexes in one call show that the output keeps their order and that only the 0 turns
    // clear.
    const std::uint8_t several[] = {5, 0, 255};
    const auto out = blit_picture(several, palette, true, false, 0);
    std::vector<std::uint8_t> want;
    for (const Pixel& p : {palette_pixel(5), palette_pixel(0, 0), palette_pixel(255)})
        want.insert(want.end(), p.begin(), p.end());
    EXPECT_EQ(out, want);
    EXPECT_TRUE(blit_picture({}, palette, true, true, 1).empty());
}

// Two megatiles over three minitiles; megatile 0 uses every mirror and flip combination,
// megatile 1 also names a minitile past the pixels.
tileset::Tileset megatile_tileset() {
    tileset::Tileset t;
    t.minitiles.resize(3 * 64);
    // The 192 bytes take the values 1 to 192, all different, so a wrong pixel can't go unnoticed.
    // None is 0, which leaves 0 to mean that nothing was drawn.
    for (std::size_t i = 0; i < t.minitiles.size(); ++i)
        t.minitiles[i] = static_cast<std::uint8_t>(i % 251 + 1);
    tileset::Megatile first{}, second{};
    for (std::uint16_t i = 0; i < 16; ++i) {
        // A word holds the minitile number times 4, with bit 0 for the mirror and bit 1 for the
        // flip. As 3 and 4 share no factor, the sixteen places run through all twelve pairs of
        // minitile and orientation.
        first[i] = static_cast<std::uint16_t>((i % 3) * 4 | (i % 4));
        // Place 5 names minitile 7, though there are only three.
        second[i] = static_cast<std::uint16_t>(i == 5 ? 7 * 4 : (2 - i % 3) * 4 | (i / 4 % 4));
    }
    t.megatiles = {first, second};
    return t;
}

// The palette index of pixel (x, y) of a megatile, read straight from the minitile bytes.
std::uint8_t megatile_index(const tileset::Tileset& t, std::size_t m, std::size_t x,
                            std::size_t y) {
    if (m >= t.megatiles.size()) return 0;
    // A megatile is four by four minitiles of 8 × 8 pixels: pixel (13, 9) falls in place 5.
    const std::uint16_t word = t.megatiles[m][(y / 8) * 4 + x / 8];
    const std::size_t n = word / 4u;
    // Minitile 7 would end at byte 512 of 192, so its pixels are index 0.
    if ((n + 1) * 64 > t.minitiles.size()) return 0;
    // A mirrored minitile is read from its right edge: column 0 takes byte column 7. The next line
    // does the same with rows for the flip.
    const std::size_t mx = word & 1 ? 7 - x % 8 : x % 8;
    const std::size_t my = word & 2 ? 7 - y % 8 : y % 8;
    return t.minitiles[n * 64 + my * 8 + mx];
}

// Tries both megatiles, then 2, the first number past the end, and 70000, which doesn't fit in 16
// bits and would turn into another number if it were cut to them.
TEST(HudDrawTest, MegatilePictureShowsTheMinitilesMirroredAndFlipped) {
    const tileset::Tileset tiles = megatile_tileset();
    const auto palette = test_palette();
    for (const std::size_t m :
         {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{70000}}) {
        const RgbaPicture picture = megatile_picture(tiles, m, palette);
        ASSERT_EQ(picture.width, 32u);
        ASSERT_EQ(picture.height, 32u);
        ASSERT_EQ(picture.pixels.size(), 4096u);
        // The copy supplies only the size; the loops overwrite all of its pixels.
        RgbaPicture want = picture;
        for (std::size_t y = 0; y < 32; ++y)
            for (std::size_t x = 0; x < 32; ++x)
                put(want, x, y, palette_pixel(megatile_index(tiles, m, x, y)));
        EXPECT_EQ(picture, want) << "megatile " << m;
    }
    // The megatile count itself is one past the tileset: palette entry 0, opaque.
    const RgbaPicture past = megatile_picture(tiles, 2, palette);
    EXPECT_EQ(pixel(past, 31, 31), palette_pixel(0));
}

TEST(HudDrawTest, FormatNumber) {
    // The two sides of the limit are 999,999 and 1,000,000. Negative values stay digits down to
    // the lowest, whose sign can't simply be removed because its positive counterpart doesn't fit.
    const std::pair<std::int64_t, std::string> cases[] = {
        {0, "0"},
        {999999, "999999"},
        {1000000, "Plenty"},
        {std::numeric_limits<std::int64_t>::max(), "Plenty"},
        {-5, "-5"},
        {-1000000, "-1000000"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(text::format_number(value), text) << value;
}

TEST(HudDrawTest, TheClipBelongsToTheThreadThatSetIt) {
    ClipScope scope(Rect{0, 0, 1, 1});
    RgbaPicture drawn_elsewhere = background(8, 6);
    // Starts out holding a rectangle, so the check for no clip can pass only if the worker really
    // stored its result.
    std::optional<Rect> clip_elsewhere = Rect{};
    std::thread worker([&] {
        clip_elsewhere = set_clip(std::nullopt);
        fill_rect(drawn_elsewhere, {0, 0, 8, 6}, 0x010203);
    });
    // Joining makes the worker's writes visible here, so both variables can be read without a
    // lock.
    worker.join();
    EXPECT_EQ(clip_elsewhere, std::nullopt);  // a thread starts without a clip
    for (std::int64_t y = 0; y < 6; ++y)
        for (std::int64_t x = 0; x < 8; ++x)
            ASSERT_EQ(pixel(drawn_elsewhere, x, y), (Pixel{3, 2, 1, 255}));
    RgbaPicture here = background(8, 6);
    // The same fill on this thread is still held to the 1 × 1 clip.
    fill_rect(here, {0, 0, 8, 6}, 0x010203);
    EXPECT_EQ(pixel(here, 0, 0), (Pixel{3, 2, 1, 255}));
    EXPECT_EQ(pixel(here, 1, 0), pixel(background(8, 6), 1, 0));
}

TEST(HudDrawTest, FillOutlineTextAndCopyAllocateNothing) {
#ifdef KH_NO_COUNTED_NEW
    GTEST_SKIP() << "allocations are not counted under ThreadSanitizer";
#else
    // Everything the drawing calls need is built before the counter is read, so the setup isn't
    // counted.
    const font::Font font = three_glyph_font(9);
    const RgbaPicture source = copy_source();
    RgbaPicture picture = background(64, 32);
    const auto palette = test_palette();
    const tileset::Tileset tiles = megatile_tileset();
    const std::uint8_t indexes[] = {1, 2, 3};

    const std::size_t before = g_allocations.load();
    {
        // Setting and restoring the clip falls inside the measured part, so it must not allocate
        // either.
        ClipScope scope(Rect{1, 1, 40, 20});
        fill_rect(picture, {0, 0, 64, 32}, 0x808080);
        frame_rect(picture, {2, 2, 30, 10}, 0xFFFFFF);
        draw_text(picture, font, 3, 3,
                  "A\xC8"
                  "C A",
                  TextStyle{true, 4, TEXT_RED});
        draw_picture(picture, -1, 5, source);
    }
    EXPECT_EQ(g_allocations.load() - before, 0u);
    // The counter does see the allocating ones.
    EXPECT_FALSE(blit_picture(indexes, palette, false, false, 0).empty());
    EXPECT_FALSE(megatile_picture(tiles, 0, palette).pixels.empty());
    // At least one allocation for each returned pixel list. Without this check, a counter that
    // never moved would pass the zero above.
    EXPECT_GE(g_allocations.load() - before, 2u);
#endif
}

TEST(HudDrawDeathTest, APixelListShorterThanThePictureStopsTheProgram) {
    RgbaPicture broken = background(8, 6);
    // One byte is missing: 191 where 8 × 6 × 4 asks for 192.
    broken.pixels.pop_back();
    const RgbaPicture whole = background(8, 6);
    RgbaPicture target = background(8, 6);
    // The fill would touch just the first pixel, so the size is checked before drawing and not by
    // running off the end. The call runs in a child process, which leaves the pictures here as
    // they were.
    EXPECT_DEATH(fill_rect(broken, {0, 0, 1, 1}, 0), "a picture holds width");
    // The target is whole, so this shows that the source is checked too.
    EXPECT_DEATH(draw_picture(target, 0, 0, broken), "a picture holds width");
    // Now one pixel too long: the length has to match exactly, not merely suffice.
    broken.pixels.resize(whole.pixels.size() + 4);
    EXPECT_DEATH(frame_rect(broken, {0, 0, 1, 1}, 0), "a picture holds width");
}

// Pictures for a person to look at, left under the build tree: the four text colour sets
// (entries 1 to 4 as swatches, then a line of the test font), and the team colours of
// players 0 to 7 at indexes 208 to 211.
TEST(HudDrawTest, LeavesPicturesOfTheTextSetsAndPlayerColours) {
    const font::Font font = three_glyph_font(9);
    RgbaPicture sets{std::vector<std::uint8_t>(96 * 40 * 4, 0), 96, 40};
    // Colour 0 still writes alpha 255, which turns the clear picture into an opaque black one.
    fill_rect(sets, {0, 0, 96, 40}, 0x000000);
    const TextColours* all[] = {&TEXT_DEFAULT, &TEXT_GREEN, &TEXT_RED, &TEXT_GOLD};
    for (std::int32_t row = 0; row < 4; ++row) {
        const TextColours& colours = *all[row];
        for (std::int32_t v = 1; v <= 4; ++v) {
            const Rgb& c = colours[static_cast<std::size_t>(v)];
            // Swatches are 9 pixels wide in steps of 10, leaving a one-pixel gap. Four of them end
            // before column 40, clear of the text at 44.
            fill_rect(sets, {(v - 1) * 10, row * 10, 9, 9},
                      Colour{c[0]} | Colour{c[1]} << 8 | Colour{c[2]} << 16);
        }
        draw_text(sets, font, 44, row * 10 + 2,
                  "A\xC8"
                  "CA\xC8"
                  "C",
                  TextStyle{false, 0, colours});
    }
    ASSERT_TRUE(testkit::save_picture("hud-text-sets", sets));

    const auto palette = test_palette();
    const std::uint8_t shades[] = {208, 209, 210, 211};
    // Four shades across and eight players down in squares of 8 pixels: 32 × 64.
    RgbaPicture players{std::vector<std::uint8_t>(4 * 8 * 8 * 8 * 4), 4 * 8, 8 * 8};
    for (std::uint8_t player = 0; player < 8; ++player) {
        // Row 0 shows the test palette's own entries 208 to 211, because player 0 isn't
        // recoloured.
        const auto rgba = blit_picture(shades, palette, false, true, player);
        for (std::uint32_t s = 0; s < 4; ++s) {
            // Packs the bytes with red lowest, the order fill_rect takes apart again.
            const Colour c =
                Colour{rgba[s * 4]} | Colour{rgba[s * 4 + 1]} << 8 | Colour{rgba[s * 4 + 2]} << 16;
            fill_rect(players, {static_cast<std::int32_t>(s * 8), player * 8, 8, 8}, c);
        }
    }
    ASSERT_TRUE(testkit::save_picture("hud-player-colours", players));
}

}  // namespace
}  // namespace kh::hud
