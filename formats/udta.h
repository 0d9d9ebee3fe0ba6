// The unit data table: rez\unitdata.dat, or a map's UDTA section. The file stores one
// array per field across all unit types; the reader turns them into one row per type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kh::udta {

inline constexpr std::size_t kUnitTypeCount = 110;
// Only types 0-57 have a right-button action in the file.
inline constexpr std::size_t kRightActionCount = 58;
// Bytes of table data; a map section carries a u16 marker in front of them.
inline constexpr std::size_t kTableSize = 5694;
inline constexpr std::size_t kSectionSize = kTableSize + 2;

// Where each array begins in the table data. Byte arrays hold one byte per type, u16
// and u32 arrays one number per type, the size and box arrays a (width, height) pair of
// u16 per type. Costs are stored divided by 10.
namespace offset {
inline constexpr std::size_t overlap_frames = 0;  // u16; 1016 unread bytes follow
inline constexpr std::size_t sight = 1236;        // u32
inline constexpr std::size_t hit_points = 1676;   // u16
inline constexpr std::size_t has_mana = 1896;
inline constexpr std::size_t build_time = 2006;
inline constexpr std::size_t gold_cost = 2116;
inline constexpr std::size_t lumber_cost = 2226;
inline constexpr std::size_t oil_cost = 2336;
inline constexpr std::size_t size = 2446;  // u16 pairs
inline constexpr std::size_t box = 2886;   // u16 pairs
inline constexpr std::size_t range = 3326;
inline constexpr std::size_t react_computer = 3436;
inline constexpr std::size_t react_person = 3546;
inline constexpr std::size_t armour = 3656;
inline constexpr std::size_t rect_selectable = 3766;
inline constexpr std::size_t priority = 3876;
inline constexpr std::size_t basic_damage = 3986;
inline constexpr std::size_t piercing_damage = 4096;
inline constexpr std::size_t weapons_upgradable = 4206;
inline constexpr std::size_t armour_upgradable = 4316;
inline constexpr std::size_t missile = 4426;
inline constexpr std::size_t movement_class = 4536;
inline constexpr std::size_t decay_rate = 4646;
inline constexpr std::size_t annoy = 4756;
inline constexpr std::size_t right_action = 4866;  // types 0-57 only
inline constexpr std::size_t points = 4924;        // u16
inline constexpr std::size_t can_target = 5144;
inline constexpr std::size_t flags = 5254;  // u32
}  // namespace offset

// One unit type's row. The readers only fill it; the rules give the fields their meaning.
struct UnitType {
    std::uint32_t sight = 0;
    std::uint16_t size_w = 0;  // footprint in tiles
    std::uint16_t size_h = 0;
    std::uint16_t box_w = 0;  // selection box in pixels
    std::uint16_t box_h = 0;
    std::uint32_t flags = 0;
    std::uint16_t overlap_frames = 0;
    std::uint16_t hit_points = 0;
    std::uint16_t gold_cost = 0;
    std::uint16_t lumber_cost = 0;
    std::uint16_t oil_cost = 0;
    std::uint16_t points = 0;  // score value
    std::uint8_t build_time = 0;
    std::uint8_t range = 0;
    std::uint8_t react_computer = 0;  // reaction range of computer-owned units
    std::uint8_t react_person = 0;    // reaction range of person-owned units
    std::uint8_t armour = 0;
    std::uint8_t priority = 0;  // target priority
    std::uint8_t basic_damage = 0;
    std::uint8_t piercing_damage = 0;
    std::uint8_t missile = 0;
    std::uint8_t movement_class = 0;
    std::uint8_t decay_rate = 0;
    std::uint8_t annoy = 0;  // annoyance for computer players
    std::uint8_t right_action = 0;
    std::uint8_t can_target = 0;  // bit 0 ground, bit 1 sea, bit 2 air
    bool has_mana = false;
    bool rect_selectable = false;
    bool weapons_upgradable = false;
    bool armour_upgradable = false;

    bool operator==(const UnitType&) const = default;
};

struct UdtaError {
    std::uint64_t got = 0;
    std::uint64_t need = 0;

    bool operator==(const UdtaError&) const = default;
};

std::string message(const UdtaError& e);

struct Udta {
    // Table data (the whole of rez\unitdata.dat) → the 110 rows; bytes past the table
    // are ignored.
    static std::expected<std::vector<UnitType>, UdtaError> parse(
        std::span<const std::uint8_t> data);

    // A map's UDTA section → none when the map asks for the standard table (an empty
    // section or a nonzero marker), else the rows of its own table.
    static std::expected<std::optional<std::vector<UnitType>>, UdtaError> from_section(
        std::span<const std::uint8_t> section);
};

// The row of `type`, or a row of zeros when the type lies past the table.
const UnitType& lookup(std::span<const UnitType> types, std::size_t type);

}  // namespace kh::udta
