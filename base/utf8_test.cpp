/*
 * Checks the UTF-8 helpers with tables of byte strings, each row named so that a failure tells
 * which one broke. The rows mix valid text with cut, overlong and surrogate sequences, because the
 * helpers must accept them all as input.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace kh::utf8 {
namespace {

TEST(Utf8, LossyKeepsValidTextAndMarksEachBrokenSequenceOnce) {
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    };
    // The number of marks follows where a sequence breaks. In ed a0 80 the a0 is already out of
    // range after ed, so three bytes give three marks, while e2 82 before z is a valid beginning
    // and gives one.
    const Case cases[] = {
        {"ASCII", "Big Lake.pud", "Big Lake.pud"},
        {"two- to four-byte characters", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
         "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
        {"a Latin-1 byte", "Caf\xe9", "Caf\xef\xbf\xbd"},
        {"a cut sequence before ASCII", "\xe2\x82z", "\xef\xbf\xbdz"},
        {"an overlong form", "\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},
        {"a surrogate", "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"a sequence cut by the end", "ab\xf0\x9f\x98", "ab\xef\xbf\xbd"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lossy(c.in), c.out) << c.what;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.in.data());
        // Text is valid exactly when lossy leaves it unchanged, so one table serves both
        // functions.
        EXPECT_EQ(is_valid({bytes, c.in.size()}), c.in == c.out) << c.what;
    }
}

TEST(Utf8, TrimTakesUnicodeWhiteSpaceFromBothEndsOnly) {
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    };
    // In the broken row the blank goes first; the c2 left behind lacks its second byte, does not
    // decode and ends the trimming.
    const Case cases[] = {
        {"ASCII blanks and tabs", " \t a b \r\n", "a b"},
        {"no-break and ideographic spaces", "\xc2\xa0x\xe3\x80\x80", "x"},
        {"NEL and the line separator", "\xc2\x85x\xe2\x80\xa8", "x"},
        {"the byte-order mark stays", "\xef\xbb\xbfx", "\xef\xbb\xbfx"},
        {"a broken sequence stays", "\xc2 ", "\xc2"},
        {"all white space", " \xe2\x80\x80 ", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.what;
}

TEST(Utf8, WordsAreSplitAtUnicodeWhiteSpace) {
    using Words = std::vector<std::string_view>;
    struct Case {
        const char* what;
        std::string in;
        Words out;
    };
    const Case cases[] = {
        {"two spaces between", "a  b", {"a", "b"}},
        {"no-break and ideographic spaces, a blank at the end",
         "\xc2\xa0x\xe3\x80\x80y ",
         {"x", "y"}},
        {"a broken sequence is part of a word", "\xc2 a\xff", {"\xc2", "a\xff"}},
        {"empty", "", {}},
        {"only white space", " \t\n", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(words(c.in), c.out) << c.what;
}

TEST(Utf8, LengthCountsCodePoints) {
    EXPECT_EQ(length(""), 0u);
    EXPECT_EQ(length("abc"), 3u);
    // Nine bytes, of two, three and four per character, hold three that do not continue a
    // sequence.
    EXPECT_EQ(length("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"), 3u);
}

}  // namespace
}  // namespace kh::utf8
