// The upgrade table: rez\upgrades.dat, or a map's UGRD section, with the built-in rows
// a new world starts from. The file stores one array per field across all upgrades.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kh::ugrd {

inline constexpr std::size_t kUpgradeCount = 52;
// Bytes of table data; a map section carries a u16 marker in front of them.
inline constexpr std::size_t kTableSize = 780;
inline constexpr std::size_t kSectionSize = kTableSize + 2;

// Where each array begins in the table data.
namespace offset {
inline constexpr std::size_t time = 0;   // u8
inline constexpr std::size_t gold = 52;  // u16 from here on
inline constexpr std::size_t lumber = 156;
inline constexpr std::size_t oil = 260;
inline constexpr std::size_t icon = 364;
inline constexpr std::size_t group = 468;
inline constexpr std::size_t mask = 572;  // u32
}  // namespace offset

// One upgrade or spell research.
struct Upgrade {
    std::uint32_t mask = 0;  // the research bits it sets while running
    std::uint16_t gold = 0;
    std::uint16_t lumber = 0;
    std::uint16_t oil = 0;
    std::uint16_t icon = 0;
    std::uint16_t group = 0;  // 10 or less: the upgrade level it raises
    std::uint8_t time = 0;

    bool operator==(const Upgrade&) const = default;
};

struct UgrdError {
    std::uint64_t got = 0;
    std::uint64_t need = 0;

    bool operator==(const UgrdError&) const = default;
};

std::string message(const UgrdError& e);

struct Ugrd {
    // Table data (the whole of rez\upgrades.dat) → the 52 rows; bytes past the table
    // are ignored.
    static std::expected<std::vector<Upgrade>, UgrdError> parse(std::span<const std::uint8_t> data);

    // A map's UGRD section → none when the map keeps the standard table (an empty
    // section or a nonzero marker), else the rows of its own table.
    static std::expected<std::optional<std::vector<Upgrade>>, UgrdError> from_section(
        std::span<const std::uint8_t> section);
};

// The built-in row of upgrade `n`; numbers past the table share one row.
Upgrade builtin_upgrade(std::uint32_t n);

// The built-in rows of upgrades first, first + 1, ..., end - 1.
std::vector<Upgrade> builtin_upgrades(std::uint32_t first, std::uint32_t end);

}  // namespace kh::ugrd
