#include "client/game/info.h"

#include <gtest/gtest.h>

#include <string>

namespace kh::info {
namespace {

// A test font: 'i' 9 pixels, 'w' 10, 'W' 200, every other character 5.
int test_width(std::string_view text) {
    int width = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xc0) == 0x80) continue;
        width += c == 'i' ? 9 : c == 'w' ? 10 : c == 'W' ? 200 : 5;
    }
    return width;
}

std::span<const std::uint8_t> bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string repeat(std::string_view part, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += part;
    return out;
}

TEST(InfoNameLines, BreaksAtASpaceOrHyphenates) {
    const std::string a18 = repeat("a", 18), a19 = repeat("a", 19), a20 = repeat("a", 20);
    const struct {
        const char* name;
        std::string text;
        NameLines want;
    } cases[] = {
        {"a short name sits on the lower line", "Footman", {"", "Footman"}},
        {"109 pixels is one line", a20 + "i", {"", a20 + "i"}},
        {"110 pixels is not", a20 + "w", {a18 + "-", "aaw"}},
        {"two words on two lines",
         "Grand Admiral " + repeat("b", 30),
         {"Grand", "Admiral " + repeat("b", 11)}},
        {"a space at 19 breaks", a19 + " bbb" + repeat("c", 10), {a19, "bbb" + repeat("c", 10)}},
        {"a space at 20 does not", a20 + " bbbbb", {a18 + "-", "aa bbbbb"}},
        {"a too wide first word hyphenates",
         repeat("w", 11) + " b" + repeat("c", 20),
         {repeat("w", 10) + "-", "w b" + repeat("c", 16)}},
        {"one long word", repeat("x", 30), {repeat("x", 18) + "-", repeat("x", 12)}},
        {"nothing fits", "WWW", {"-", ""}},
        {"characters, not bytes",
         repeat("\xc3\xa4", 22),
         {repeat("\xc3\xa4", 18) + "-", repeat("\xc3\xa4", 4)}},
        {"a broken byte is one character",
         repeat("a", 21) + "\xff",
         {a18 + "-", "aaa\xef\xbf\xbd"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(name_lines(bytes(c.text), test_width), c.want) << c.name;
    }
}

TEST(InfoNameLines, FitLineKeepsAtMostNineteenFittingCharacters) {
    const struct {
        const char* name;
        std::string text;
        std::string want;
    } cases[] = {
        {"short", "Peon", "Peon"},
        {"cut at 19", repeat("a", 25), repeat("a", 19)},
        {"cut to fit", repeat("w", 15), repeat("w", 10)},
        {"one wide character", "Wa", ""},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fit_line(bytes(c.text), test_width), c.want) << c.name;
    }
}

}  // namespace
}  // namespace kh::info
