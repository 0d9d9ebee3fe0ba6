/*
 * Checks table lookup, Latin-1 conversion, wrapping and font widths against small made-up inputs.
 * Tables come from files held in memory that count their opens, and wrapping is mostly measured at
 * one pixel per character, so widths can be read as character counts. The last test builds a real
 * font with two glyphs to tie measuring to the Latin-1 form.
 */
#include "client/frontend/text_tables.h"

#include <gtest/gtest.h>

#include "base/utf8.h"
#include "client/frontend/test_files.h"
#include "testkit/art_files.h"

namespace kh::frontend {
namespace {

using Lines = std::vector<std::string>;

constexpr std::string_view kTable = "rez\\acts.tbl";

TEST(TableText, NumberedFromOne) {
    auto files = std::make_shared<testing::MemoryFiles>();
    // The table holds Latin-1 bytes; the lookups below expect them back as UTF-8.
    const std::vector<std::string> entries = {"First", "caf\xE9 \xFC", "Third"};
    files->add(kTable, testkit::tbl_file(entries));
    // Cut short, an offset past the end, a string without its NUL.
    files->add("rez\\short.tbl", {5, 0, 8, 0});
    files->add("rez\\past.tbl", {1, 0, 200, 0});
    files->add("rez\\open.tbl", {1, 0, 4, 0, 'a', 'b'});
    install::GameData data = testing::game_data(files);

    EXPECT_EQ(table_text(data, kTable, 0), "First");
    EXPECT_EQ(table_text(data, kTable, 1), "First");
    EXPECT_EQ(table_text(data, kTable, 2), "caf\u00e9 \u00fc");
    EXPECT_EQ(table_text(data, kTable, 3), "Third");
    EXPECT_EQ(table_text(data, kTable, 4), "");
    // The largest number becomes index 65534, far past the end of three entries.
    EXPECT_EQ(table_text(data, kTable, 65535), "");
    for (const auto name :
         {"rez\\missing.tbl", "rez\\short.tbl", "rez\\past.tbl", "rez\\open.tbl"}) {
        EXPECT_EQ(table_text(data, name, 1), "") << name;
    }
    // The lookups above have already opened the table, so only the difference counts.
    const int before = files->opens(kTable);
    (void)table_text(data, kTable, 1);
    EXPECT_EQ(files->opens(kTable), before + 1);  // read anew each call
}

TEST(Latin1, OneByteACharacter) {
    EXPECT_EQ(latin1("abc"), "abc");
    EXPECT_EQ(latin1("caf\u00e9\u00fc"), "caf\xE9\xFC");
    EXPECT_EQ(latin1("\u20ac1"), "?1");  // above U+00FF
    EXPECT_EQ(latin1("a\xC3"), "a?");    // a broken sequence
    // The literal is split because "b" is a hex digit and would otherwise be read as part of the
    // \xFE escape.
    EXPECT_EQ(latin1("\xFF\xFE"
                     "b"),
              "??b");
}

// Every character one pixel wide; counts the calls and what it measured.
struct Counting {
    std::vector<std::string> measured;
    Measure measure() {
        // The measure holds a pointer to this object, so the object must outlive it.
        return [this](std::string_view s) {
            measured.emplace_back(s);
            return static_cast<std::uint32_t>(utf8::length(s));
        };
    }
};

TEST(WrapText, BreaksAtWords) {
    struct Case {
        const char* what;
        std::string text;
        std::uint32_t width;
        Lines lines;
    };
    // In "fills lines" the width is 9: "one two" takes 7, adding "three" would make 13, and "three
    // four" needs 10, so three lines result.
    const std::vector<Case> cases = {
        {"paragraphs", "a\n\nb", 10, {"a", "", "b"}},
        {"blanks around and between", "   two    words  ", 20, {"two words"}},
        {"a too-wide word alone", "incomprehensibilities", 5, {"incomprehensibilities"}},
        {"a too-wide word between",
         "a incomprehensibilities b",
         5,
         {"a", "incomprehensibilities", "b"}},
        {"fills lines", "one two three four", 9, {"one two", "three", "four"}},
        {"exactly the width", "one two", 7, {"one two"}},
        {"an empty text", "", 10, {""}},
        {"a newline at the end", "a\n", 10, {"a", ""}},
        {"tabs are spaces", "a\tb", 10, {"a b"}},
        {"control characters go",
         "a\x01\x1F"
         "b",
         10,
         {"ab"}},
        {"CRLF like LF", "one two\r\nthree\r\n\r\nfour", 7, {"one two", "three", "", "four"}},
        {"accents count once",
         "\u00e9\u00e9\u00e9 \u00fc\u00fc",
         6,
         {"\u00e9\u00e9\u00e9 \u00fc\u00fc"}},
    };
    for (const Case& c : cases) {
        Counting counting;
        EXPECT_EQ(wrap_text(c.text, c.width, counting.measure()), c.lines) << c.what;
    }
}

TEST(WrapText, MeasuresEachCandidateOnce) {
    Counting counting;
    (void)wrap_text("aa bb cc\ndd ee", 5, counting.measure());
    // Single words are not measured. "aa bb" is 5 wide and fits, "aa bb cc" is 8 and does not, so
    // "cc" starts a line unmeasured; the second paragraph needs one measurement.
    EXPECT_EQ(counting.measured, (Lines{"aa bb", "aa bb cc", "dd ee"}));
}

TEST(FontMeasure, MeasuresTheLatin1Form) {
    // One slot for each code from 32 to 255, so a character's slot is its code minus 32.
    std::vector<std::optional<testkit::FontGlyph>> glyphs(256 - 32);
    const auto glyph = [](std::uint8_t w) {
        return testkit::FontGlyph{w, 2, 0, 0,
                                  testkit::glyph_codes(std::vector<std::uint8_t>(w * 2u, 1))};
    };
    glyphs['a' - 32] = glyph(3);
    glyphs[0xE9 - 32] = glyph(5);
    auto font = font::Font::parse(testkit::font_file(32, 255, 8, 2, glyphs));
    ASSERT_TRUE(font);
    const Measure measure = font_measure(*font);
    // The expected widths are one more than the glyph's: 3 + 1 for "a" and 5 + 1 for the accented
    // letter, which gives 4 + 6 + 4 = 14 for all three.
    EXPECT_EQ(measure("a"), 4u);
    EXPECT_EQ(measure("\u00e9"), 6u);  // one glyph, not two bytes' worth
    EXPECT_EQ(measure("a\u00e9a"), 14u);
    const auto lines = wrap_credits_line("a a", *font);
    EXPECT_EQ(lines, (Lines{"a a"}));
}

}  // namespace
}  // namespace kh::frontend
