#include "client/game/info.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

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

Slots slots_of(std::initializer_list<std::optional<std::uint32_t>> ids) {
    Slots slots{};
    std::size_t i = 0;
    for (const auto& id : ids) slots[i++] = id;
    return slots;
}

TEST(InfoSlots, UnitsKeepTheirBoxesAcrossSelectionChanges) {
    constexpr auto none = std::nullopt;
    const std::vector<std::uint32_t> ten{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const struct {
        const char* name;
        Slots previous;
        std::vector<std::uint32_t> selection;
        Slots want;
    } cases[] = {
        {"a new group fills in order", {}, {7, 8, 9}, slots_of({7, 8, 9})},
        {"an added unit takes the next box",
         slots_of({7, 8, 9}),
         {7, 8, 9, 4},
         slots_of({7, 8, 9, 4})},
        {"a removed unit leaves its box empty",
         slots_of({7, 8, 9, 4}),
         {7, 9, 4},
         slots_of({7, none, 9, 4})},
        {"the next new unit takes the freed box",
         slots_of({7, none, 9, 4}),
         {7, 9, 4, 5},
         slots_of({7, 5, 9, 4})},
        {"a single unit goes to box 0", slots_of({1, 2, 3, 4, 6}), {6}, slots_of({6})},
        {"the tenth unit stays out", {}, ten, slots_of({1, 2, 3, 4, 5, 6, 7, 8, 9})},
        {"a kept unit does not take a second box", slots_of({none, 3}), {3, 2}, slots_of({2, 3})},
        {"nothing selected", slots_of({1, 2}), {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(arrange_slots(c.previous, c.selection), c.want) << c.name;
}

TEST(InfoSlots, BoxesUnderThePointerLeaveTheGapsOut) {
    const struct {
        float x, y;
        std::optional<std::uint8_t> want;
    } cases[] = {
        {5, 5, 0},
        {58.9f, 57.9f, 0},
        {59, 10, std::nullopt},
        {60, 10, std::nullopt},
        {61, 10, 1},
        {170, 10, 2},
        {171, 10, std::nullopt},
        {10, 58, std::nullopt},
        {10, 60, 3},
        {114, 112, 4},
        {120, 115, 8},
        {120, 168, std::nullopt},
        {4.9f, 5, std::nullopt},
        {-1, -1, std::nullopt},
        {NAN, 10, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(slot_at(c.x, c.y), c.want) << c.x << "," << c.y;
}

TEST(InfoSlots, IdsWithoutDropsEveryCopyAndKeepsTheOrder) {
    const std::vector<std::uint32_t> ids{4, 9, 4, 2};
    EXPECT_EQ(ids_without(ids, 4), (std::vector<std::uint32_t>{9, 2}));
    EXPECT_EQ(ids_without(ids, 7), ids);
    EXPECT_TRUE(ids_without({}, 1).empty());
}

TEST(InfoTables, TypesPastTheTablesHaveNothing) {
    EXPECT_EQ(name_text(0), 2);
    EXPECT_EQ(name_text(14), 244);
    EXPECT_EQ(name_text(97), 264);
    EXPECT_EQ(name_text(104), 105);
    EXPECT_EQ(name_text(109), 111);
    for (const std::uint32_t type : {48u, 54u, 94u, 95u, 110u, 255u})
        EXPECT_EQ(name_text(type), std::nullopt) << type;
    EXPECT_EQ(type_kind(10), (TypeKind{0, 2}));
    EXPECT_EQ(type_kind(92), (TypeKind{19, 1}));
    EXPECT_EQ(type_kind(100), (TypeKind{11, 1}));
    EXPECT_EQ(type_kind(105), (TypeKind{6, 0}));
    EXPECT_EQ(type_kind(255), (TypeKind{6, 0}));
    EXPECT_EQ(unit_icon(0), 2);
    EXPECT_EQ(unit_icon(45), 111);
    EXPECT_EQ(unit_icon(104), 93);
    EXPECT_EQ(unit_icon(106), std::nullopt);
}

}  // namespace
}  // namespace kh::info
