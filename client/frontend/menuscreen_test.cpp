/*
 * Draws menu widgets into blank 640 × 480 pictures and reads single pixels back as palette
 * entries, and runs the helpers without drawing through tables of cases. The tests build their own
 * font, palette and skin and share no state, so they can run in any order. The drop-down list and
 * the text tail are tested here too, through the custom setup functions, because they rest on the
 * same text measure and palette entries. A failing table row prints its name.
 */
#include "client/frontend/menuscreen.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "client/frontend/customsetup.h"
#include "testkit/art_files.h"
#include "testkit/palette.h"

namespace kh::menuscreen {
namespace {

// Four zero bytes per pixel, so a pixel no widget has drawn keeps alpha 0 and can be told from a
// drawn one.
RgbaPicture blank() { return {std::vector<std::uint8_t>(640 * 480 * 4, 0), 640, 480}; }

// With n = 3, stepping back from index 0 gives (0 + 3 - 1) % 3 = 2, the entry 7; adding n first
// keeps the unsigned index from going below zero.
TEST(CycleFocus, StepsAndWrapsOverTheOrder) {
    const std::vector<int> order = {3, 5, 7};
    struct Case {
        const char* name;
        std::vector<int> order;
        int current;
        bool backwards;
        int next;
    };
    const Case cases[] = {
        {"forward", order, 3, false, 5},
        {"forward wraps", order, 7, false, 3},
        {"backward", order, 5, true, 3},
        {"backward wraps", order, 3, true, 7},
        {"not in the order goes to the first", order, 4, false, 3},
        {"not in the order goes to the last backwards", order, 4, true, 7},
        {"an empty order keeps the focus", {}, 4, false, 4},
    };
    // The template argument is spelled out because a vector does not let the compiler deduce the
    // span's element type.
    for (const Case& c : cases)
        EXPECT_EQ(cycle_focus<int>(c.order, c.current, c.backwards), c.next) << c.name;
}

TEST(ChoiceList, OpensBelowItsBoxWhenItFitsElseAbove) {
    // The box ends at 274 + 24 = 298, and eight items take 8 * 20 + 2 = 162 rows, the 2 being the
    // top and bottom outline.
    EXPECT_EQ(customsetup::choice_list_top({100, 274, 224, 24}, 8), 298);  // 298 + 162 < 479
    // Below the box the list would reach 324 + 162 = 486, past the picture, so it ends where the
    // box begins, at 300.
    EXPECT_EQ(customsetup::choice_list_top({100, 300, 224, 24}, 8), 300 - 162);
    // Thirty items take 602 rows and fit neither below nor above: 100 - 602 is negative, so the
    // top is held at 0.
    EXPECT_EQ(customsetup::choice_list_top({100, 100, 224, 24}, 30), 0);  // never above 0
    EXPECT_EQ(customsetup::choice_list_top({100, 100, 224, 24}, 0), 124);

    const font::Font font = testkit::game_like_font();
    const auto palette = testkit::distinct_palette();
    // The skin keeps the font by reference, so the font has to outlive it.
    const MenuSkin skin{font, palette};
    const std::vector<std::string> items = {"One",  "Two", "Three", "Four",
                                            "Five", "Six", "Seven", "Eight"};
    RgbaPicture p = blank();
    // Item 2 is the highlighted one and item 5 the hovered one. Item k starts at row 299 + 20 * k,
    // one row under the list's top edge, and column 101 is the first inside the left outline.
    customsetup::draw_choice_list(p, skin, {100, 274, 224, 24}, items, 2, 5);
    EXPECT_EQ(testkit::entry_at(p, 100, 298), kOutline) << "the list's top edge under the box";
    EXPECT_EQ(testkit::entry_at(p, 101, 299 + 2 * 20), kHighlight) << "the highlighted item";
    EXPECT_EQ(testkit::entry_at(p, 101, 299 + 5 * 20), kHighlight) << "the hovered item";
    EXPECT_EQ(testkit::entry_at(p, 101, 299 + 3 * 20), kFill);
    EXPECT_EQ(testkit::entry_at(p, 100, 298 + 161), kOutline) << "its bottom edge";
}

TEST(TextTail, DropsWholeCharactersFromTheFront) {
    const font::Font font = testkit::game_like_font();
    // Limits are measured with the same function the widgets use, so the cases hold whatever the
    // glyph widths of the test font are.
    const auto w = [&](std::string_view text) { return text_width(font, text); };
    struct Case {
        const char* name;
        std::string text;
        std::int64_t max_width;
        std::string tail;
    };
    // The literals are split after the escapes because a hex escape takes in every hex digit that
    // follows: "\xAC" directly before "ab" would be read as one longer number.
    const Case cases[] = {
        {"fits: unchanged", "abc", w("abc"), "abc"},
        {"one too many", "abcd", w("bcd"), "bcd"},
        {"empty", "", 0, ""},
        {"nothing fits", "abc", 0, ""},
        // The fonts see the Latin-1 form: "é" is one glyph, and it goes whole.
        {"a two-byte character goes whole",
         "\xC3\xA9"
         "xy",
         w("xy"), "xy"},
        {"a character above U+00FF measures as one \"?\"",
         "\xE2\x82\xAC"
         "ab",
         w("?ab"),
         "\xE2\x82\xAC"
         "ab"},
        {"a broken byte is one character",
         "\xFF"
         "ab",
         w("ab"), "ab"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(customsetup::text_tail(font, c.text, c.max_width), c.tail) << c.name;
    // C3 A9 is the UTF-8 form of U+00E9, whose Latin-1 code is E9.
    EXPECT_EQ(w("\xC3\xA9"), font.glyph_advance(0xE9)) << "one glyph, not its two bytes";
}

// Having is_none() is what turns on the skipping branch of first_area at compile time; an
// identifier type without it is matched by rectangle alone.
struct Id {
    std::uint8_t kind = 0;
    bool is_none() const { return kind == 255; }
};

// Area 1 spans 10 up to but not including 30, so x = 30 falls through to area 2, which reaches to
// 50. The point (60, 60) lies only in the area that names nothing; without the skip it would be a
// hit.
TEST(HitAreas, TheFirstAreaInListOrderHolding) {
    const std::vector<HitArea<Id>> areas = {
        {{255}, {0, 0, 100, 100}},  // names nothing: passed over
        {{1}, {10, 10, 20, 20}},
        {{2}, {0, 0, 50, 50}},  // under the first
    };
    struct Case {
        const char* name;
        float x, y;
        std::optional<std::uint8_t> kind;
    };
    const Case cases[] = {
        {"inside both: the first listed", 15, 15, 1},
        {"left and top edges count", 10, 10, 1},
        {"right edge does not", 30, 15, 2},
        {"a fraction short of the right edge", 29.9f, 29.9f, 1},
        {"only the second", 5, 5, 2},
        {"outside every area", 60, 60, std::nullopt},
        {"negative", -0.5f, 5, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<Id> hit = first_area<Id>(areas, c.x, c.y);
        // Id has no equality operator, so the kinds are compared, with a miss kept as an empty
        // optional.
        EXPECT_EQ(hit ? std::optional(hit->kind) : std::nullopt, c.kind) << c.name;
    }
}

// Frames 0 to 17 of the art, each a solid 224 x 28 picture of its own number, but frame 14,
// which is 164 x 28.
std::vector<core::SpriteFrame> button_art() {
    std::vector<core::SpriteFrame> frames;
    for (std::uint8_t n = 0; n < 18; ++n) {
        // Frame 13 keeps the width 224, so an unpressed 164 x 28 button finds its picture in the
        // wrong size and must fall back to the drawn face.
        const std::uint32_t w = n == 14 ? 164 : 224;
        // A frame has one byte per pixel, its palette entry. Filling it with n lets a pixel read
        // back tell which picture was used.
        frames.push_back({std::vector<std::uint8_t>(w * 28, n), w, 28});
    }
    return frames;
}

TEST(MenuWidgets, ButtonFacesComeFromTheArtOnlyAtTheirExactSize) {
    const font::Font font = testkit::game_like_font();
    const auto palette = testkit::distinct_palette();
    const std::vector<core::SpriteFrame> art = button_art();
    // The skin only views the frames, so the vector must stay alive and unchanged while it is in
    // use.
    const MenuSkin skin{font, palette, art};
    struct Case {
        const char* name;
        Rect rect;
        ButtonState state;
        // Three pixels in is past both outlines of a drawn button, which lie at offsets 0 and 1,
        // so the face itself is read.
        std::uint8_t face;  // at (x + 3, y + 3)
    };
    const Case cases[] = {
        {"enabled 224 x 28: picture 16", {10, 10, 224, 28}, {}, 16},
        {"pressed: picture 17", {10, 10, 224, 28}, {.pressed = true}, 17},
        {"disabled: picture 15", {10, 10, 224, 28}, {.enabled = false}, 15},
        {"disabled and pressed is still 15",
         {10, 10, 224, 28},
         {.enabled = false, .pressed = true},
         15},
        {"164 x 28 pressed: picture 14", {10, 10, 164, 28}, {.pressed = true}, 14},
        {"picture 13 of the wrong size: drawn", {10, 10, 164, 28}, {}, kHighlight},
        {"200 x 28 has no picture: drawn", {10, 10, 200, 28}, {}, kHighlight},
        {"drawn and disabled", {10, 10, 200, 28}, {.enabled = false}, kDisabledFace},
    };
    for (const Case& c : cases) {
        RgbaPicture p = blank();
        draw_menu_button(p, skin, c.rect, "", std::nullopt, c.state);
        EXPECT_EQ(testkit::entry_at(p, c.rect.x + 3, c.rect.y + 3), c.face) << c.name;
        // Byte 3 of a pixel is its alpha: for (13, 13) the index is (13 * 640 + 13) * 4 + 3 =
        // 33335. A picture from the art must come out opaque, as a drawn face does.
        EXPECT_EQ(p.pixels[((c.rect.y + 3) * 640 + c.rect.x + 3) * 4 + 3], 255) << c.name;
    }
    // Without art every button is drawn, and a picture past the target's edge is cut.
    RgbaPicture p = blank();
    draw_menu_button(p, {font, palette}, {10, 10, 224, 28}, "", std::nullopt, {});
    EXPECT_EQ(testkit::entry_at(p, 13, 13), kHighlight);
    // The button would reach to 724 and 498. The target's last pixel is at offset (139, 9) inside
    // it and must still be painted.
    draw_menu_button(p, skin, {500, 470, 224, 28}, "", std::nullopt, {});
    EXPECT_EQ(testkit::entry_at(p, 639, 479), 16);
}

TEST(MenuWidgets, OutlinesAndTheArrow) {
    const font::Font font = testkit::game_like_font();
    const auto palette = testkit::distinct_palette();
    const MenuSkin skin{font, palette};

    RgbaPicture p = blank();
    // This skin has no art, so the button is drawn: outline at offset 0, inner outline at 1, face
    // from 2 on. The later buttons start 40 rows apart and are 28 high, so none covers another's
    // pixels.
    draw_menu_button(p, skin, {10, 10, 200, 28}, "Go", std::nullopt,
                     {.focused = true, .is_default = true});
    EXPECT_EQ(testkit::entry_at(p, 10, 10), kFocusOutline) << "focus wins over the default outline";
    EXPECT_EQ(testkit::entry_at(p, 11, 11), kInnerOutline);
    EXPECT_EQ(testkit::entry_at(p, 12, 12), kHighlight);
    draw_menu_button(p, skin, {10, 50, 200, 28}, "Go", std::nullopt, {.is_default = true});
    EXPECT_EQ(testkit::entry_at(p, 10, 50), kDefaultOutline);
    draw_menu_button(p, skin, {10, 90, 200, 28}, "Go", std::nullopt, {});
    EXPECT_EQ(testkit::entry_at(p, 10, 90), kOutline);

    draw_choice_box(p, skin, {300, 10, 100, 24}, "Off", {});
    EXPECT_EQ(testkit::entry_at(p, 300, 10), kOutline);
    // The arrow is placed from the box's right edge, 400, and its middle row, 10 + 12 = 22. It
    // narrows downwards: at row 20 it covers x = 389, at row 23 it covers 392 but no longer 391.
    EXPECT_EQ(testkit::entry_at(p, 400 - 11, 10 + 12 - 2), kArrow);
    EXPECT_EQ(testkit::entry_at(p, 400 - 8, 10 + 12 + 1), kArrow);
    EXPECT_EQ(testkit::entry_at(p, 400 - 9, 10 + 12 + 1), kFill);
    draw_choice_box(p, skin, {300, 50, 100, 24}, "Off", {.focused = true, .open = true});
    EXPECT_EQ(testkit::entry_at(p, 300, 50), kFocusOutline);
    // An open box has the highlight as its face, where a closed one has the plain fill.
    EXPECT_EQ(testkit::entry_at(p, 302, 52), kHighlight);
    draw_choice_box(p, skin, {300, 90, 100, 24}, "Off", {.disabled = true});
    EXPECT_EQ(testkit::entry_at(p, 400 - 11, 90 + 12 - 2), kFill) << "no arrow while disabled";
}

TEST(MenuWidgets, TheHotKeyLetterIsLitOnlyOnAnEnabledButtonNotHovered) {
    const font::Font font = testkit::game_like_font();
    const auto palette = testkit::distinct_palette();
    const MenuSkin skin{font, palette};
    const Rect rect{0, 0, 200, 28};
    const std::string_view caption = "Select Scenario";
    const auto width = static_cast<std::int32_t>(text_width(font, caption));
    // This repeats the button's own centring, integer divisions included, so a change to the
    // caption's placement there has to be made here too. For the width, (200 + 1) / 2 = 100.
    const std::int32_t x = (200 + 1) / 2 - width / 2 + 1;  // the caption's left
    const std::int32_t y = (28 + 1) / 2 - font.height / 2 + 1;
    // The second probe is one advance of S further on, at the left edge of the first e. Both
    // probes read a glyph's top left pixel, so they need a font that inks it.
    const std::int32_t second = x + static_cast<std::int32_t>(font.glyph_advance('S'));
    struct Case {
        const char* name;
        ButtonState state;
        std::uint8_t first, second;
    };
    // At the probed pixel the normal ramp gives 200, the lit one 246 and the disabled one 108.
    // Equal values in both columns mean that no letter is marked.
    const Case cases[] = {
        {"enabled: the E is lit", {}, 200, 246},
        {"hovered: all lit, no mark", {.hovered = true}, 246, 246},
        {"disabled: no mark", {.enabled = false}, 108, 108},
    };
    for (const Case& c : cases) {
        RgbaPicture p = blank();
        // The key is given in lower case, and the caption holds several letters e; the one probed
        // is the first, right after the S.
        draw_menu_button(p, skin, rect, caption, 'e', c.state);
        EXPECT_EQ(testkit::entry_at(p, x, y), c.first) << c.name;
        EXPECT_EQ(testkit::entry_at(p, second, y), c.second) << c.name;
    }
}

}  // namespace
}  // namespace kh::menuscreen
