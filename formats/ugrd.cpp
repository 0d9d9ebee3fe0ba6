/*
 * Turns the column-wise upgrade table into one row per upgrade, and separately builds rows from
 * constants. A map section is classified first; only one that carries its own table loses its
 * marker and goes on to parse. There a single size check covers the reads read_row then makes,
 * each row being gathered from seven arrays. The built-in rows take no input bytes, so they have
 * no error to return.
 */
#include "formats/ugrd.h"

#include <array>

#include <fmt/format.h>

#include "base/le.h"
#include "base/result.h"
#include "formats/table_section.h"

namespace kh::ugrd {

std::string message(const UgrdError& e) {
    return fmt::format("upgrade data has {} bytes, need at least {}", e.got, e.need);
}

namespace {

using Bytes = std::span<const std::uint8_t>;

// Relies on the size check in parse, since the index into the time array is unchecked. For the
// last row, i = 51, the mask starts at 572 + 204 = 776 and ends with the table's last byte, 779.
Upgrade read_row(Bytes data, std::size_t i) {
    Upgrade u;
    u.mask = le::u32(data, offset::mask + 4 * i);
    u.gold = le::u16(data, offset::gold + 2 * i);
    u.lumber = le::u16(data, offset::lumber + 2 * i);
    u.oil = le::u16(data, offset::oil + 2 * i);
    u.icon = le::u16(data, offset::icon + 2 * i);
    u.group = le::u16(data, offset::group + 2 * i);
    u.time = data[offset::time + i];
    return u;
}

// Holds no icon, which builtin_upgrade sets to 0. mask_bit is a shift count for a 32-bit value, so
// it must stay below 32.
struct BuiltinRow {
    std::uint8_t mask_bit;
    std::uint16_t gold;
    std::uint16_t lumber;
    std::uint16_t oil;
    std::uint8_t group;
    std::uint8_t time;
};

// Built-in upgrades 0-50: mask bit, gold, lumber, oil, group, time.
constexpr std::array<BuiltinRow, 51> kBuiltin{{
    {2, 800, 0, 0, 1, 200},       {3, 2400, 0, 0, 1, 250},      {2, 500, 100, 0, 1, 200},
    {3, 1500, 300, 0, 1, 250},    {0, 300, 300, 0, 0, 200},     {0, 900, 500, 0, 0, 250},
    {0, 300, 300, 0, 0, 200},     {1, 900, 500, 0, 0, 250},     {4, 300, 300, 0, 2, 200},
    {5, 900, 500, 0, 2, 250},     {4, 300, 300, 0, 2, 200},     {5, 900, 500, 0, 2, 250},
    {6, 700, 100, 1000, 3, 200},  {7, 2000, 250, 3000, 3, 250}, {6, 700, 100, 1000, 3, 200},
    {7, 2000, 250, 3000, 3, 250}, {8, 500, 500, 0, 4, 200},     {9, 1500, 900, 0, 4, 250},
    {8, 500, 500, 0, 4, 200},     {9, 1500, 900, 0, 4, 250},    {12, 1500, 0, 0, 6, 250},
    {13, 4000, 0, 0, 6, 250},     {12, 1500, 0, 0, 6, 250},     {13, 4000, 0, 0, 6, 250},
    {16, 1500, 0, 0, 7, 250},     {17, 2000, 0, 0, 8, 250},     {18, 1500, 0, 0, 9, 250},
    {19, 2500, 0, 0, 10, 250},    {16, 1500, 0, 0, 7, 250},     {17, 2000, 0, 0, 8, 250},
    {18, 1500, 0, 0, 9, 250},     {19, 3000, 0, 0, 10, 250},    {20, 1000, 0, 0, 20, 250},
    {20, 1000, 0, 0, 20, 250},    {0, 0, 0, 0, 0, 0},           {1, 1000, 0, 0, 1, 200},
    {3, 2000, 0, 0, 3, 200},      {4, 1000, 0, 0, 4, 100},      {5, 0, 0, 0, 5, 0},
    {6, 500, 0, 0, 6, 100},       {7, 2500, 0, 0, 7, 200},      {8, 2000, 0, 0, 8, 200},
    {9, 2000, 0, 0, 9, 200},      {10, 0, 0, 0, 10, 0},         {11, 1000, 0, 0, 11, 100},
    {13, 1500, 0, 0, 13, 100},    {14, 0, 0, 0, 14, 100},       {15, 1500, 0, 0, 15, 150},
    {16, 500, 0, 0, 16, 100},     {17, 2500, 0, 0, 17, 200},    {18, 1000, 0, 0, 18, 150},
}};

// The row of upgrade 51 and of every number past it.
constexpr BuiltinRow kBuiltinPastTable{19, 2000, 0, 0, 19, 200};

}  // namespace

std::expected<std::vector<Upgrade>, UgrdError> Ugrd::parse(std::span<const std::uint8_t> data) {
    if (data.size() < kTableSize) return std::unexpected(UgrdError{data.size(), kTableSize});
    std::vector<Upgrade> rows;
    rows.reserve(kUpgradeCount);
    for (std::size_t i = 0; i < kUpgradeCount; ++i) rows.push_back(read_row(data, i));
    return rows;
}

std::expected<std::optional<std::vector<Upgrade>>, UgrdError> Ugrd::from_section(
    std::span<const std::uint8_t> section) {
    switch (table_section::classify(section, kSectionSize)) {
        case table_section::Kind::Standard:
            return std::nullopt;
        case table_section::Kind::TooShort:
            // The need reported here counts the marker: 782, where parse on bare table data
            // reports 780.
            return std::unexpected(UgrdError{section.size(), kSectionSize});
        case table_section::Kind::Table:
            break;
    }
    // Dropping the two marker bytes lines the data up with the offsets, which count from the start
    // of the table.
    return KH_TRY(parse(section.subspan(2)));
}

Upgrade builtin_upgrade(std::uint32_t n) {
    // The array ends at upgrade 50, so 51 already takes the shared row. Upgrade 13 has mask bit 7,
    // which becomes the mask 0x80.
    const BuiltinRow& r = n < kBuiltin.size() ? kBuiltin[n] : kBuiltinPastTable;
    return Upgrade{
        .mask = std::uint32_t{1} << r.mask_bit,
        .gold = r.gold,
        .lumber = r.lumber,
        .oil = r.oil,
        .icon = 0,
        .group = r.group,
        .time = r.time,
    };
}

// A range of 0 to 52 gives as many rows as a parsed table. When first is not below end, the result
// is empty.
std::vector<Upgrade> builtin_upgrades(std::uint32_t first, std::uint32_t end) {
    std::vector<Upgrade> rows;
    for (std::uint32_t n = first; n < end; ++n) rows.push_back(builtin_upgrade(n));
    return rows;
}

}  // namespace kh::ugrd
