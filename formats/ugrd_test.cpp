/*
 * Checks the table reader from both ends: hand-placed bytes pin down the layout and the size
 * limits, and tables written by the testkit must read back unchanged. The built-in rows are
 * compared with literal values, including the numbers past their table. Rows are compared whole
 * through the defaulted equality, so a wrong value in one field fails the test.
 */
#include "formats/ugrd.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "testkit/table_bytes.h"

namespace kh::ugrd {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low byte first, so 0x1001 with width 2 becomes 01 10. The checked at() throws if a
// test aims past the buffer.
void poke(Bytes& b, std::size_t at, int width, std::uint32_t v) {
    for (int i = 0; i < width; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

// Tries the first, a middle and the last row. The offsets are literals rather than the header's
// constants, so a mistaken change to a constant fails here.
TEST(Ugrd, ReadsEveryArrayAtItsOffset) {
    // Offsets as the file layout gives them.
    for (std::size_t n : {std::size_t{0}, std::size_t{25}, std::size_t{51}}) {
        Bytes data(780, 0);
        poke(data, 0 + n, 1, 201);
        poke(data, 52 + 2 * n, 2, 0x1001);
        poke(data, 156 + 2 * n, 2, 0x2002);
        poke(data, 260 + 2 * n, 2, 0x3003);
        poke(data, 364 + 2 * n, 2, 0x4004);
        poke(data, 468 + 2 * n, 2, 0x0a0b);
        poke(data, 572 + 4 * n, 4, 0x80010203);
        const auto rows = Ugrd::parse(data);
        ASSERT_TRUE(rows.has_value());
        ASSERT_EQ(rows->size(), 52u);
        EXPECT_EQ((*rows)[n], (Upgrade{0x80010203, 0x1001, 0x2002, 0x3003, 0x4004, 0x0a0b, 201}))
            << n;
        // The other bytes are zero, so a neighbouring row that isn't all defaults means an array
        // was read with the wrong start or stride.
        if (n > 0) {
            EXPECT_EQ((*rows)[n - 1], Upgrade{}) << n;
        }
        if (n < 51) {
            EXPECT_EQ((*rows)[n + 1], Upgrade{}) << n;
        }
    }
}

TEST(Ugrd, TableSize) {
    EXPECT_EQ(Ugrd::parse(Bytes(779, 0)).error(), (UgrdError{779, 780}));
    EXPECT_EQ(Ugrd::parse({}).error(), (UgrdError{0, 780}));
    EXPECT_EQ(Ugrd::parse(Bytes(780, 0))->size(), 52u);
    EXPECT_EQ(Ugrd::parse(Bytes(2000, 0))->size(), 52u);
    EXPECT_EQ(message(UgrdError{779, 780}), "upgrade data has 779 bytes, need at least 780");
}

TEST(Ugrd, SectionMarkerAndSize) {
    // Sets only the low byte of the u16 marker; the high byte stays 0, so the marker's value
    // equals the argument.
    auto section = [](std::size_t size, std::uint8_t marker) {
        Bytes b(size, 0);
        if (size > 0) b[0] = marker;
        return b;
    };
    // The arrow goes through the expected and has_value asks the optional inside, so false here
    // means the standard table, not an error.
    EXPECT_FALSE(Ugrd::from_section({})->has_value());
    EXPECT_EQ(Ugrd::from_section(section(1, 0)).error(), (UgrdError{1, 782}));
    // A nonzero marker settles the matter before size counts: two bytes are enough here, while the
    // same length with marker 0 is an error.
    EXPECT_FALSE(Ugrd::from_section(section(2, 1))->has_value());
    EXPECT_FALSE(Ugrd::from_section(section(782, 1))->has_value());
    EXPECT_EQ(Ugrd::from_section(section(2, 0)).error(), (UgrdError{2, 782}));
    EXPECT_EQ(Ugrd::from_section(section(781, 0)).error(), (UgrdError{781, 782}));
    Bytes whole = section(782, 0);
    // These are bytes 60 and 61 of the section, low byte first: 0x0258 is 600.
    whole[2 + 52 + 2 * 3] = 0x58;  // gold of upgrade 3, after the marker
    whole[2 + 52 + 2 * 3 + 1] = 0x02;
    const auto rows = Ugrd::from_section(whole);
    ASSERT_TRUE(rows.has_value() && rows->has_value());
    ASSERT_EQ((*rows)->size(), 52u);
    EXPECT_EQ((**rows)[3].gold, 600);
}

TEST(Ugrd, WrittenTablesReadBack) {
    std::vector<Upgrade> rows;
    for (std::uint32_t n = 0; n < 52; ++n) {
        // The factors keep each value within its field: the largest time is 51 * 4 = 204, which
        // still fits a byte. The shift wraps at 32, so upgrade 32 has the same mask as upgrade 0.
        rows.push_back(Upgrade{
            1u << (n % 32), static_cast<std::uint16_t>(n * 100), static_cast<std::uint16_t>(n * 3),
            static_cast<std::uint16_t>(n), static_cast<std::uint16_t>(n + 50),
            static_cast<std::uint16_t>(n % 21), static_cast<std::uint8_t>(n * 4)});
    }
    EXPECT_EQ(*Ugrd::parse(testkit::upgrade_bytes(rows)), rows);
    EXPECT_EQ(**Ugrd::from_section(testkit::upgrade_section(rows)), rows);
}

TEST(Ugrd, BuiltinRows) {
    const auto all = builtin_upgrades(0, 52);
    ASSERT_EQ(all.size(), 52u);
    EXPECT_EQ(all[0], (Upgrade{1u << 2, 800, 0, 0, 0, 1, 200}));
    EXPECT_EQ(all[13], (Upgrade{1u << 7, 2000, 250, 3000, 0, 3, 250}));
    EXPECT_EQ(all[27], (Upgrade{1u << 19, 2500, 0, 0, 0, 10, 250}));
    // An all-zero row still has mask bit 0, so its mask is 1 and it differs from a default
    // Upgrade.
    EXPECT_EQ(all[34], (Upgrade{1u << 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(all[50], (Upgrade{1u << 18, 1000, 0, 0, 0, 18, 150}));
    const Upgrade past{1u << 19, 2000, 0, 0, 0, 19, 200};
    EXPECT_EQ(all[51], past);
    EXPECT_EQ(builtin_upgrade(52), past);
    EXPECT_EQ(builtin_upgrade(255), past);
    for (const auto& u : all) EXPECT_EQ(u.icon, 0);

    const auto some = builtin_upgrades(10, 13);
    EXPECT_EQ(some, (std::vector<Upgrade>{all[10], all[11], all[12]}));
    EXPECT_TRUE(builtin_upgrades(5, 5).empty());
}

}  // namespace
}  // namespace kh::ugrd
