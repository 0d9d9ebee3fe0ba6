/*
 * Checks the table reader against byte buffers built by hand, then against whole tables written by
 * the test kit. The layout tests write chosen values at literal offsets, parse the buffer and
 * compare the rows, including rows that should have stayed zero. The size and section tests walk
 * the boundaries between a table, no table and an error. The last test covers lookup for type
 * numbers past the end of the rows.
 */
#include "formats/udta.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "testkit/table_bytes.h"

namespace kh::udta {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low `width` bytes of v, lowest first: 0x1234 with width 2 becomes 0x34, then 0x12.
// The bounds-checked at() throws if a case's offset runs off the buffer.
void poke(Bytes& b, std::size_t at, int width, std::uint32_t v) {
    for (int i = 0; i < width; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

// One field of the file: its array's offset, the bytes per type, the offset of this
// value inside a type's element (the second half of a size or box pair), its width.
struct FieldCase {
    const char* name;
    std::size_t base;
    std::size_t stride;
    std::size_t within;
    int width;
    // What goes into the file and what the row should hold differ where the reader converts: a
    // stored cost of 40 is wanted as 400, and a stored 0x80 in a yes/no field as 1.
    std::uint32_t stored;
    // The lambdas in the table capture nothing, so they convert to this plain function pointer;
    // each widens its field to 32 bits so that one comparison serves all widths.
    std::uint32_t (*get)(const UnitType&);
    std::uint32_t want;
};

// The offsets are written out here as the file layout gives them, not taken from the
// reader, so that a wrong offset in either shows.
const FieldCase kFields[] = {
    {"overlap_frames", 0, 2, 0, 2, 0x1234,
     [](const UnitType& t) -> std::uint32_t { return t.overlap_frames; }, 0x1234},
    {"sight", 1236, 4, 0, 4, 0x01020304, [](const UnitType& t) -> std::uint32_t { return t.sight; },
     0x01020304},
    {"hit_points", 1676, 2, 0, 2, 0xbeef,
     [](const UnitType& t) -> std::uint32_t { return t.hit_points; }, 0xbeef},
    {"has_mana", 1896, 1, 0, 1, 2, [](const UnitType& t) -> std::uint32_t { return t.has_mana; },
     1},
    {"build_time", 2006, 1, 0, 1, 200,
     [](const UnitType& t) -> std::uint32_t { return t.build_time; }, 200},
    {"gold_cost", 2116, 1, 0, 1, 40, [](const UnitType& t) -> std::uint32_t { return t.gold_cost; },
     400},
    {"lumber_cost", 2226, 1, 0, 1, 255,
     [](const UnitType& t) -> std::uint32_t { return t.lumber_cost; }, 2550},
    {"oil_cost", 2336, 1, 0, 1, 1, [](const UnitType& t) -> std::uint32_t { return t.oil_cost; },
     10},
    {"size_w", 2446, 4, 0, 2, 0x0203, [](const UnitType& t) -> std::uint32_t { return t.size_w; },
     0x0203},
    {"size_h", 2446, 4, 2, 2, 0x0405, [](const UnitType& t) -> std::uint32_t { return t.size_h; },
     0x0405},
    {"box_w", 2886, 4, 0, 2, 0x0607, [](const UnitType& t) -> std::uint32_t { return t.box_w; },
     0x0607},
    {"box_h", 2886, 4, 2, 2, 0x0809, [](const UnitType& t) -> std::uint32_t { return t.box_h; },
     0x0809},
    {"range", 3326, 1, 0, 1, 11, [](const UnitType& t) -> std::uint32_t { return t.range; }, 11},
    {"react_computer", 3436, 1, 0, 1, 12,
     [](const UnitType& t) -> std::uint32_t { return t.react_computer; }, 12},
    {"react_person", 3546, 1, 0, 1, 13,
     [](const UnitType& t) -> std::uint32_t { return t.react_person; }, 13},
    {"armour", 3656, 1, 0, 1, 14, [](const UnitType& t) -> std::uint32_t { return t.armour; }, 14},
    {"rect_selectable", 3766, 1, 0, 1, 0x80,
     [](const UnitType& t) -> std::uint32_t { return t.rect_selectable; }, 1},
    {"priority", 3876, 1, 0, 1, 16, [](const UnitType& t) -> std::uint32_t { return t.priority; },
     16},
    {"basic_damage", 3986, 1, 0, 1, 17,
     [](const UnitType& t) -> std::uint32_t { return t.basic_damage; }, 17},
    {"piercing_damage", 4096, 1, 0, 1, 18,
     [](const UnitType& t) -> std::uint32_t { return t.piercing_damage; }, 18},
    {"weapons_upgradable", 4206, 1, 0, 1, 1,
     [](const UnitType& t) -> std::uint32_t { return t.weapons_upgradable; }, 1},
    {"armour_upgradable", 4316, 1, 0, 1, 255,
     [](const UnitType& t) -> std::uint32_t { return t.armour_upgradable; }, 1},
    {"missile", 4426, 1, 0, 1, 21, [](const UnitType& t) -> std::uint32_t { return t.missile; },
     21},
    {"movement_class", 4536, 1, 0, 1, 2,
     [](const UnitType& t) -> std::uint32_t { return t.movement_class; }, 2},
    {"decay_rate", 4646, 1, 0, 1, 23,
     [](const UnitType& t) -> std::uint32_t { return t.decay_rate; }, 23},
    {"annoy", 4756, 1, 0, 1, 24, [](const UnitType& t) -> std::uint32_t { return t.annoy; }, 24},
    {"points", 4924, 2, 0, 2, 0x0a0b, [](const UnitType& t) -> std::uint32_t { return t.points; },
     0x0a0b},
    {"can_target", 5144, 1, 0, 1, 7,
     [](const UnitType& t) -> std::uint32_t { return t.can_target; }, 7},
    {"flags", 5254, 4, 0, 4, 0x80402010, [](const UnitType& t) -> std::uint32_t { return t.flags; },
     0x80402010},
};

// The right-button action is left out of the field list because its array stops after type 57; a
// write for type 109 would land at 4866 + 109 = 4975, among the point values. It has its own test
// below.
TEST(Udta, ReadsEveryArrayAtItsOffset) {
    // The first type, the last one with a right-button action, and the last of the table, whose
    // flags fill the buffer's final four bytes.
    for (std::size_t type : {std::size_t{0}, std::size_t{57}, std::size_t{109}}) {
        Bytes data(5694, 0);
        // All fields go into the same buffer before parsing, so two arrays that overlapped would
        // spoil each other's values. The height of type 57, for example, goes to 2446 + 4 * 57 + 2
        // = 2676.
        for (const auto& f : kFields)
            poke(data, f.base + f.stride * type + f.within, f.width, f.stored);
        const auto rows = Udta::parse(data);
        ASSERT_TRUE(rows.has_value());
        // The size is asserted rather than expected, since the checks below index the rows
        // directly.
        ASSERT_EQ(rows->size(), 110u);
        for (const auto& f : kFields) {
            EXPECT_EQ(f.get((*rows)[type]), f.want) << f.name << " of type " << type;
        }
        // The neighbours stay empty, so every array has the right step per type.
        if (type > 0) {
            EXPECT_EQ((*rows)[type - 1], UnitType{}) << type - 1;
        }
        // Type 109 is the last row, so it has no following neighbour to index.
        if (type < 109) {
            EXPECT_EQ((*rows)[type + 1], UnitType{}) << type + 1;
        }
    }
}

TEST(Udta, RightButtonActionOnlyForTheFirst58Types) {
    Bytes data(5694, 0);
    data[4866 + 57] = 3;
    data[4866 + 60] = 9;  // already the point values' array
    const auto rows = Udta::parse(data);
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ((*rows)[57].right_action, 3);
    EXPECT_EQ((*rows)[58].right_action, 0);
    // A read without the bound would return the 9 stored above.
    EXPECT_EQ((*rows)[60].right_action, 0);
    EXPECT_EQ((*rows)[1].points, 9);  // byte 4926 is the low byte of type 1's points
}

TEST(Udta, TableSize) {
    struct Case {
        std::size_t size;
        bool ok;
    };
    // The two middle sizes sit on either side of the limit; 9000 shows that surplus bytes neither
    // fail nor add rows.
    for (const Case c : {Case{0, false}, Case{5693, false}, Case{5694, true}, Case{9000, true}}) {
        // The buffer is a temporary that is gone after this statement; the rows hold their own
        // values, so they can still be examined below.
        const auto rows = Udta::parse(Bytes(c.size, 0));
        EXPECT_EQ(rows.has_value(), c.ok) << c.size;
        if (rows) {
            EXPECT_EQ(rows->size(), 110u);
        } else {
            // The extra parentheses keep the comma inside the braces from splitting the macro's
            // arguments.
            EXPECT_EQ(rows.error(), (UdtaError{c.size, 5694}));
        }
    }
    EXPECT_EQ(message(UdtaError{5693, 5694}), "unit data has 5693 bytes, need at least 5694");
}

TEST(Udta, SectionMarkerAndSize) {
    struct Case {
        const char* name;
        Bytes section;
        enum { None, Rows, Error } want;
        // Read for Error cases only, so the others leave it at zero.
        std::uint64_t got = 0;
    };
    // Builds a zeroed section and sets its two marker bytes as far as the size has room for them.
    auto section = [](std::size_t size, std::uint8_t first, std::uint8_t second) {
        Bytes b(size, 0);
        if (size > 0) b[0] = first;
        if (size > 1) b[1] = second;
        return b;
    };
    // The marker is judged before the length: a nonzero one means no table of its own even at 2 or
    // 100 bytes, and 0x0100 counts although its low byte is zero. A single byte cannot hold a
    // marker, so it is an error whatever its value, while an empty section is not.
    const Case cases[] = {
        {"empty", {}, Case::None},
        {"one zero byte", section(1, 0, 0), Case::Error, 1},
        {"one nonzero byte", section(1, 5, 0), Case::Error, 1},
        {"marker 1 alone", section(2, 1, 0), Case::None},
        {"marker 1, full table", section(5696, 1, 0), Case::None},
        {"marker high byte only", section(100, 0, 1), Case::None},
        {"marker 0 alone", section(2, 0, 0), Case::Error, 2},
        {"marker 0, one byte short", section(5695, 0, 0), Case::Error, 5695},
        {"marker 0, full table", section(5696, 0, 0), Case::Rows},
        {"marker 0, longer", section(6000, 0, 0), Case::Rows},
    };
    for (const auto& c : cases) {
        const auto got = Udta::from_section(c.section);
        switch (c.want) {
            case Case::None:
                ASSERT_TRUE(got.has_value()) << c.name;
                // Two layers are checked: the outer result succeeded, and the optional inside it
                // is empty.
                EXPECT_FALSE(got->has_value()) << c.name;
                break;
            case Case::Rows:
                ASSERT_TRUE(got.has_value()) << c.name;
                ASSERT_TRUE(got->has_value()) << c.name;
                EXPECT_EQ((*got)->size(), 110u) << c.name;
                break;
            case Case::Error:
                ASSERT_FALSE(got.has_value()) << c.name;
                // The size needed includes the marker, so it is 5696 here and not the 5694 that
                // parse reports for bare table data.
                EXPECT_EQ(got.error(), (UdtaError{c.got, 5696})) << c.name;
                break;
        }
    }
}

TEST(Udta, SectionTableStartsAfterTheMarker) {
    Bytes section(5696, 0);
    // This is byte 2123 of the section. If the marker were not skipped, the same byte would count
    // as the gold cost of type 7 and type 5 would read zero.
    section[2 + 2116 + 5] = 40;  // gold cost of type 5
    const auto got = Udta::from_section(section);
    ASSERT_TRUE(got.has_value() && got->has_value());
    EXPECT_EQ((**got)[5].gold_cost, 400);
    EXPECT_EQ((**got)[4].gold_cost, 0);
}

TEST(Udta, WrittenTablesReadBack) {
    std::vector<UnitType> rows(110);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto& t = rows[i];
        // Counting from 1 keeps type 0 from being an all-zero row in the fields derived from n.
        const auto n = static_cast<std::uint16_t>(i + 1);
        // Both 16-bit halves carry n, so type 0 gets 0x00010001 and a lost or swapped half-word
        // cannot pass for every row.
        t.sight = 0x10000u * n + n;
        t.size_w = n;
        t.size_h = static_cast<std::uint16_t>(n + 1);
        t.box_w = static_cast<std::uint16_t>(n * 3);
        t.box_h = static_cast<std::uint16_t>(n * 5);
        // n is at most 110, so the multiplication never carries and each of the four bytes equals
        // n.
        t.flags = 0x01010101u * n;
        t.hit_points = static_cast<std::uint16_t>(n * 7);
        // Costs must be multiples of 10 no greater than 2550 to survive being stored in one byte;
        // the highest here is 1100, and the oil cost below takes the limit itself.
        t.gold_cost = static_cast<std::uint16_t>(n * 10);
        t.oil_cost = 2550;
        t.build_time = static_cast<std::uint8_t>(n);
        // Types from 58 on have no byte for this field and read back as 0, so any other value here
        // would break the comparison.
        t.right_action = i < 58 ? static_cast<std::uint8_t>(i % 7) : 0;
        t.has_mana = i % 2 == 0;
        t.armour_upgradable = i % 3 == 0;
    }
    const auto parsed = Udta::parse(testkit::unit_data_bytes(rows));
    ASSERT_TRUE(parsed.has_value());
    // Whole rows are compared, so the fields left unset above must come back as zero too.
    EXPECT_EQ(*parsed, rows);
    const auto section = Udta::from_section(testkit::unit_data_section(rows));
    ASSERT_TRUE(section.has_value() && section->has_value());
    EXPECT_EQ(**section, rows);
}

TEST(Udta, LookupPastTheTableGivesZeros) {
    std::vector<UnitType> rows(3);
    rows[2].hit_points = 60;
    EXPECT_EQ(lookup(rows, 2).hit_points, 60);
    // With three rows, 3 is the first number past the end; 255 is the highest a one-byte type
    // number can reach.
    EXPECT_EQ(lookup(rows, 3), UnitType{});
    EXPECT_EQ(lookup(rows, 255), UnitType{});
    // With an empty span even type 0 lies past the end, so nothing is indexed.
    EXPECT_EQ(lookup({}, 0), UnitType{});
}

}  // namespace
}  // namespace kh::udta
