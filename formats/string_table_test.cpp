/*
 * Builds small string tables as raw bytes, parses them and compares the strings or the error that
 * come out. Several inputs start from the testkit's writer and are then altered byte by byte,
 * which relies on the layout: a u16 count, a u16 offset per string, then the strings with their
 * NULs. `stored` turns a parse result into plain values, so one comparison covers success and
 * failure alike. The other tests cover shared tails at the largest count, the conversion to UTF-8
 * and the error texts.
 */
#include "formats/string_table.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/le.h"
#include "testkit/art_files.h"

namespace kh::string_table {
namespace {

using testkit::ByteVec;
using Strings = std::vector<std::string>;

std::expected<Strings, TblError> stored(std::expected<StringTable, TblError> table) {
    if (!table) return std::unexpected(table.error());
    Strings out;
    for (std::size_t i = 0; i < table->size(); ++i) out.emplace_back(*table->bytes(i));
    return out;
}

ByteVec tbl(const Strings& strings) { return testkit::tbl_file(strings); }

TEST(StringTableTest, Parse) {
    ByteVec second_at_end = tbl({"a", "b"});
    // Byte 4 is the low byte of the second offset, after the count and the first entry. The table
    // is 10 bytes long, so the offset becomes 10, the first value past the end.
    second_at_end[4] = static_cast<std::uint8_t>(second_at_end.size());
    ByteVec no_nul = tbl({"abc"});
    no_nul.pop_back();
    // Count 5, then three offsets of the empty string at byte 1 (the count's high byte).
    const ByteVec five_counted = {5, 0, 1, 0, 1, 0, 1, 0};
    // Offsets into the middle of one another and onto the count bytes.
    ByteVec shared = tbl({"hello"});
    shared[0] = 3;
    shared.insert(shared.begin() + 4, {0, 0, 0, 0});
    shared[2] = 8;   // "hello"
    shared[4] = 10;  // "llo"
    shared[6] = 1;   // byte 1 is the count's high byte 0: an empty string
    struct Case {
        const char* name;
        ByteVec bytes;
        std::expected<Strings, TblError> want;
    };
    const Case cases[] = {
        {"1 byte", {0}, std::unexpected(TblError::truncated())},
        {"no strings", {0, 0}, Strings{}},
        {"three strings", tbl({"one", "", "three"}), Strings{"one", "", "three"}},
        {"second offset at the file's end", second_at_end,
         std::unexpected(TblError::bad_string(1))},
        {"no final NUL", no_nul, std::unexpected(TblError::bad_string(0))},
        {"count 5, three offsets", five_counted, std::unexpected(TblError::truncated())},
        {"offset table cut in an entry", {2, 0, 1, 0, 6}, std::unexpected(TblError::truncated())},
        {"shared and overlapping strings", shared, Strings{"hello", "llo", ""}},
        {"65535 strings counted, none there", {0xFF, 0xFF}, std::unexpected(TblError::truncated())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stored(StringTable::parse(c.bytes)), c.want);
    }
}

TEST(StringTableTest, ManyStringsShareOneLongTail) {
    // Every offset points into one long run without a NUL until the end.
    ByteVec bytes;
    le::put_u16(bytes, 0xFFFF);
    for (std::uint32_t i = 0; i < 0xFFFF; ++i) le::put_u16(bytes, 0xFFF0);
    // The count and offsets take 2 + 2 * 65535 = 131072 bytes, so offset 0xFFF0 lands inside the
    // offset table. The bytes there, 0xF0 and 0xFF, are nonzero, so each string runs on to the
    // last byte: 100015 characters. Scanning or copying every string separately would touch over 6
    // GB.
    bytes.resize(0x10000 + 100000, 'a');
    bytes.back() = 0;
    const auto table = StringTable::parse(bytes);
    ASSERT_TRUE(table);
    ASSERT_EQ(table->size(), 0xFFFFu);
    EXPECT_EQ(table->bytes(0xFFFE)->size(), bytes.size() - 1 - 0xFFF0);
}

TEST(StringTableTest, GetReadsEachByteAsOneCharacter) {
    // Bytes from 0x80 up take two bytes in UTF-8: 0xE9 becomes 0xC3 0xA9.
    const auto table = StringTable::parse(tbl({"Caf\xE9", std::string("\x80\xFF"), "plain"}));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->get(0), std::optional<std::string>("Caf\u00E9"));
    EXPECT_EQ(table->get(1), std::optional<std::string>("\u0080\u00FF"));
    EXPECT_EQ(table->get(2), std::optional<std::string>("plain"));
    EXPECT_EQ(table->get(3), std::nullopt);
    EXPECT_EQ(table->bytes(3), std::nullopt);
    EXPECT_EQ(StringTable{}.get(0), std::nullopt);
}

TEST(StringTableTest, ErrorTexts) {
    EXPECT_EQ(message(TblError::truncated()), "string table truncated");
    EXPECT_EQ(message(TblError::bad_string(4)),
              "string 4 starts outside the table or has no terminator");
    EXPECT_EQ(debug_text(TblError::truncated()), "Truncated");
    EXPECT_EQ(debug_text(TblError::bad_string(4)), "BadString(4)");
}

}  // namespace
}  // namespace kh::string_table
