/*
 * Checks the text field's typing rules and the pixels and rectangles of the drawn field and list.
 * The typing cases run from a table: each sets up a field, feeds it events and compares the text
 * and the last returned key. The drawing tests paint on a blank 640 × 480 picture with a test font
 * and a palette, then read back the palette entry at chosen pixels, so their coordinates depend on
 * the font's widths and the layout's margins.
 */
#include "client/mp/text_field.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/art_files.h"
#include "testkit/palette.h"

namespace kh::mp {
namespace {

using sdl::InputKey;
using sdl::KeyKind;

// An event with text and no key, as opposed to key() below, which carries a key and no text.
TypedEvent typed(std::string text) { return {std::move(text), InputKey{}, false}; }
TypedEvent key(KeyKind kind) { return {std::nullopt, InputKey::of(kind), true}; }

TEST(TextField, FiltersLimitsAndKeys) {
    struct Case {
        const char* name;
        TextFilter filter;
        std::uint64_t max_chars;
        std::string before;
        std::vector<TypedEvent> events;
        bool ctrl_or_alt;
        std::string after;
        // Earlier results are overwritten, so a case that has to check a passed key must put that
        // key last.
        std::optional<InputKey> passed;  // of the last event
    };
    const auto name = TextFilter::Name;
    const auto address = TextFilter::Address;
    const auto digits = TextFilter::Digits;
    // Literals such as "1\xC3\xA9" "2" are split because a hex escape takes in every hex digit
    // that follows it; joined, the 2 would become part of the escape.
    const Case cases[] = {
        {"leading spaces go, an inner one stays",
         name,
         11,
         "",
         {typed("  Jo Smith")},
         false,
         "Jo Smith",
         {}},
        {"twelve letters into eleven",
         name,
         11,
         "",
         {typed("ABCDEFGHIJKL")},
         false,
         "ABCDEFGHIJK",
         {}},
        {"a full field drops the rest, one by one",
         name,
         3,
         "ab",
         {typed("cde")},
         false,
         "abc",
         {}},
        {"a trailing space in the address",
         address,
         63,
         "",
         {typed("10.0.0.1 ")},
         false,
         "10.0.0.1",
         {}},
        {"accented letters in a name", name, 11, "", {typed("J\xC3\xB6rg")}, false, "Jrg", {}},
        {"accented letters in an address",
         address,
         63,
         "",
         {typed("h\xC3\xA9te")},
         false,
         "hte",
         {}},
        {"accented letters in a port",
         digits,
         5,
         "",
         {typed("1\xC3\xA9"
                "2")},
         false,
         "12",
         {}},
        {"a broken byte is refused",
         address,
         63,
         "",
         {typed("a\xFF"
                "b")},
         false,
         "ab",
         {}},
        {"a plus, four digits and a letter in the port",
         digits,
         5,
         "",
         {typed("+1234a")},
         false,
         "1234",
         {}},
        {"a space after Backspace emptied the field",
         name,
         11,
         "A",
         {key(KeyKind::Backspace), typed(" "), typed(" B")},
         false,
         "B",
         {}},
        {"Backspace on an empty field", name, 11, "", {key(KeyKind::Backspace)}, false, "", {}},
        {"Backspace takes a whole character",
         name,
         11,
         "a\xC3\xA9",
         {key(KeyKind::Backspace)},
         false,
         "a",
         {}},
        {"Tab is passed on",
         name,
         11,
         "ab",
         {key(KeyKind::Tab)},
         false,
         "ab",
         InputKey::of(KeyKind::Tab)},
        {"Return is passed on",
         address,
         63,
         "x",
         {key(KeyKind::Return)},
         false,
         "x",
         InputKey::of(KeyKind::Return)},
        {"keypad Enter is passed on",
         digits,
         5,
         "1",
         {key(KeyKind::KeypadEnter)},
         false,
         "1",
         InputKey::of(KeyKind::KeypadEnter)},
        {"Escape is passed on",
         name,
         11,
         "",
         {key(KeyKind::Escape)},
         false,
         "",
         InputKey::of(KeyKind::Escape)},
        {"a letter key without text is used up",
         address,
         63,
         "a",
         {{std::nullopt, InputKey::letter('C'), true}},
         false,
         "a",
         {}},
        {"typing with Ctrl or Alt held", name, 11, "ab", {typed("x")}, true, "ab", {}},
        {"Backspace with Ctrl or Alt held still erases",
         name,
         11,
         "ab",
         {key(KeyKind::Backspace)},
         true,
         "a",
         {}},
        {"an event with neither text nor key", name, 11, "ab", {TypedEvent{}}, false, "ab", {}},
    };
    for (const Case& c : cases) {
        TextField field = TextField::create(c.max_chars, c.filter);
        // Set directly rather than typed, so a case can start with text the filter would refuse,
        // such as the two-byte character that Backspace has to remove whole.
        field.text = c.before;
        std::optional<InputKey> passed;
        // The same field takes all events in turn. In the case starting with "A", Backspace
        // empties it, the lone space is refused, and " B" loses its space but adds the B.
        for (const TypedEvent& e : c.events) passed = field.handle_key(e, c.ctrl_or_alt);
        EXPECT_EQ(field.text, c.after) << c.name;
        EXPECT_EQ(passed, c.passed) << c.name;
    }
}

// Shows that the limit counts characters and not bytes. The field starts with one character in two
// bytes, so a limit of 2 leaves room for the "a" alone; a byte count would find it full already.
TEST(TextField, CountsUnicodeCharacters) {
    TextField field = TextField::create(2, TextFilter::Name);
    field.text = "\xC3\xA9";  // one character of two bytes
    field.insert_text("abc");
    // Split in two because "a" is a hex digit and would otherwise extend the \xA9 escape.
    EXPECT_EQ(field.text,
              "\xC3\xA9"
              "a");
    EXPECT_EQ(field.char_count(), 2u);
}

}  // namespace
}  // namespace kh::mp

namespace kh::menuscreen {
namespace {

// Four bytes for each pixel, all zero, so whatever a test finds there was put there by the drawing
// call.
RgbaPicture blank() { return {std::vector<std::uint8_t>(640 * 480 * 4, 0), 640, 480}; }

// In the test font 'B' is 3 pixels wide with an advance of 4, '_' 8 wide with 9; glyph
// pixels take the ramp's entry 1 (lit 246).
TEST(DrawTextField, AFocusedFieldTooWideShowsItsEndAndTheCaret) {
    const font::Font font = testkit::game_like_font();
    const auto palette = testkit::distinct_palette();
    const MenuSkin skin{font, palette};
    const Rect rect{10, 10, 60, 24};  // 52 pixels of room; text rows from 17
    const std::string text(20, 'B');

    RgbaPicture focused = blank();
    // Widths are measured in advances. Ten B's and the caret take 10 × 4 + 9 = 49 of the 52
    // pixels, while an eleventh B would make 53; the caret therefore starts at 14 + 40 = 54.
    draw_text_field(focused, skin, rect, text, true);
    EXPECT_EQ(testkit::entry_at(focused, 10, 10), kFocusOutline);
    EXPECT_EQ(testkit::entry_at(focused, 11, 11), kFill);
    // Ten B's, then the caret from column 54 to 61.
    EXPECT_EQ(testkit::entry_at(focused, 14, 20), 246) << "the first B shown";
    // The B starting at column 14 covers 14 to 16, which leaves 17 as the gap before the next one
    // at 18.
    EXPECT_EQ(testkit::entry_at(focused, 17, 20), kFill) << "the gap after it";
    EXPECT_EQ(testkit::entry_at(focused, 57, 20), 246) << "inside the caret";
    EXPECT_EQ(testkit::entry_at(focused, 61, 20), 246) << "the caret's last column";
    EXPECT_EQ(testkit::entry_at(focused, 62, 20), kFill) << "nothing after the caret";

    RgbaPicture plain = blank();
    draw_text_field(plain, skin, rect, text, false);
    EXPECT_EQ(testkit::entry_at(plain, 10, 10), kOutline);
    // Thirteen B's fill the 52 pixels exactly; column 57 is a gap between two of them.
    EXPECT_EQ(testkit::entry_at(plain, 57, 20), kFill);
    // Without a caret all the room goes to letters: the thirteenth B starts at 14 + 12 × 4 = 62.
    EXPECT_EQ(testkit::entry_at(plain, 62, 20), 246) << "the thirteenth B";
}

// A box 6 pixels wide is under the 8 that the margins take, so the room is 0 and even the caret is
// dropped. Column 14, where the text would start, still lies inside the box and shows the fill.
TEST(DrawTextField, ANarrowBoxShowsNoText) {
    const font::Font font = testkit::game_like_font();
    const auto palette = testkit::distinct_palette();
    RgbaPicture p = blank();
    draw_text_field(p, {font, palette}, {10, 10, 6, 24}, "abc", true);
    EXPECT_EQ(testkit::entry_at(p, 14, 20), kFill);
}

TEST(DrawTextBox, OpensAboveAnAnchorNearTheBottom) {
    const Rect anchor{100, 440, 96, 24};
    const TextBoxLayout layout = text_box_layout(anchor, 3);
    // Under the anchor the list would start at 464 and, being 3 × 20 + 2 = 62 high, run past row
    // 479. It goes above instead, at 440 - 62 = 378.
    EXPECT_EQ(layout.box, (Rect{100, 378, 96, 62}));
    ASSERT_EQ(layout.rows.size(), 3u);
    EXPECT_EQ(layout.rows[0], (Rect{101, 379, 94, 20}));
    EXPECT_EQ(layout.rows[2], (Rect{101, 419, 94, 20}));
    // Here the list starts at 364 + 24 = 388 and is 42 high, so it ends in time and stays below.
    EXPECT_EQ(text_box_layout({90, 364, 96, 24}, 2).box, (Rect{90, 388, 96, 42})) << "below";
    // Thirty rows are 602 high and fit neither below nor above the anchor, so the top is held at
    // 0.
    EXPECT_EQ(text_box_layout({90, 100, 96, 24}, 30).box.y, 0) << "never above the picture";

    const font::Font font = testkit::game_like_font();
    const auto palette = testkit::distinct_palette();
    const std::vector<std::string> rows = {"Call", "Answer", "Other"};
    RgbaPicture p = blank();
    draw_text_box(p, {font, palette}, rows, anchor, 1, 2);
    EXPECT_EQ(testkit::entry_at(p, 100, 378), kOutline) << "the top edge";
    EXPECT_EQ(testkit::entry_at(p, 195, 439), kOutline) << "the bottom right corner";
    // Column 101 lies inside the outline but left of the text, which starts at 105, so these three
    // checks read the row's background.
    EXPECT_EQ(testkit::entry_at(p, 101, 380), kFill) << "row 0 unmarked";
    EXPECT_EQ(testkit::entry_at(p, 101, 400), kHighlight) << "the highlighted row";
    EXPECT_EQ(testkit::entry_at(p, 101, 420), kHighlight) << "the hovered row";
    // Text starts 2 pixels below its row's top: 379 + 2 = 381 for row 0 and 399 + 2 = 401 for row
    // 1.
    EXPECT_EQ(testkit::entry_at(p, 106, 381), 200) << "row 0's text in the body colours";
    EXPECT_EQ(testkit::entry_at(p, 106, 401), 246) << "row 1's text lit";
}

TEST(DrawTextBox, RowsAreCutToTheBox) {
    const font::Font font = testkit::game_like_font();
    const auto palette = testkit::distinct_palette();
    const std::vector<std::string> rows = {std::string(500, 'W')};
    RgbaPicture p = blank();
    // Index 5 is past the only row, so the text is drawn in the body colours, the entry 200 that
    // the scan looks for. It has 40 - 10 = 30 pixels from column 105; the scan starts just inside
    // the box's right edge at 139 and runs well beyond it.
    draw_text_box(p, {font, palette}, rows, {100, 100, 40, 24}, 5, std::nullopt);
    for (int x = 132; x < 200; ++x) ASSERT_NE(testkit::entry_at(p, x, 130), 200) << x;
}

}  // namespace
}  // namespace kh::menuscreen
