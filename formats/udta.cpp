/*
 * Turns the raw bytes of a unit data table into one row per unit type. A map section enters
 * through from_section, which settles whether it holds a table of its own and drops the two marker
 * bytes before passing the rest to parse. A bare table goes to parse directly. The length check in
 * parse has to come before read_row, which indexes the bytes without testing the length itself.
 */
#include "formats/udta.h"

#include <fmt/format.h>

#include "base/le.h"
#include "base/result.h"
#include "formats/table_section.h"

namespace kh::udta {

std::string message(const UdtaError& e) {
    return fmt::format("unit data has {} bytes, need at least {}", e.got, e.need);
}

namespace {

using Bytes = std::span<const std::uint8_t>;

// Any nonzero byte counts as true, so 2 and 0x80 read the same as 1.
bool flag(Bytes data, std::size_t at) { return data[at] != 0; }
// The largest stored byte, 255, gives 2550, so the product always fits in 16 bits.
std::uint16_t cost(Bytes data, std::size_t at) { return static_cast<std::uint16_t>(data[at] * 10); }

// Row i takes element i of every array; `data` holds at least kTableSize bytes.
UnitType read_row(Bytes data, std::size_t i) {
    UnitType t;
    t.sight = le::u32(data, offset::sight + 4 * i);
    // Width and height alternate, hence the step of 4: type 5 has its width at 2446 + 20 = 2466
    // and its height at 2468.
    t.size_w = le::u16(data, offset::size + 4 * i);
    t.size_h = le::u16(data, offset::size + 4 * i + 2);
    t.box_w = le::u16(data, offset::box + 4 * i);
    t.box_h = le::u16(data, offset::box + 4 * i + 2);
    // For type 109 this reads bytes 5690 to 5693, the last four of the table.
    t.flags = le::u32(data, offset::flags + 4 * i);
    t.overlap_frames = le::u16(data, offset::overlap_frames + 2 * i);
    t.hit_points = le::u16(data, offset::hit_points + 2 * i);
    t.gold_cost = cost(data, offset::gold_cost + i);
    t.lumber_cost = cost(data, offset::lumber_cost + i);
    t.oil_cost = cost(data, offset::oil_cost + i);
    t.points = le::u16(data, offset::points + 2 * i);
    t.build_time = data[offset::build_time + i];
    t.range = data[offset::range + i];
    t.react_computer = data[offset::react_computer + i];
    t.react_person = data[offset::react_person + i];
    t.armour = data[offset::armour + i];
    t.priority = data[offset::priority + i];
    t.basic_damage = data[offset::basic_damage + i];
    t.piercing_damage = data[offset::piercing_damage + i];
    t.missile = data[offset::missile + i];
    t.movement_class = data[offset::movement_class + i];
    t.decay_rate = data[offset::decay_rate + i];
    t.annoy = data[offset::annoy + i];
    // The array ends at 4866 + 58 = 4924, where the point values begin; without the bound, type 58
    // would take a byte of those as its action.
    t.right_action = i < kRightActionCount ? data[offset::right_action + i] : 0;
    t.can_target = data[offset::can_target + i];
    t.has_mana = flag(data, offset::has_mana + i);
    t.rect_selectable = flag(data, offset::rect_selectable + i);
    t.weapons_upgradable = flag(data, offset::weapons_upgradable + i);
    t.armour_upgradable = flag(data, offset::armour_upgradable + i);
    return t;
}

}  // namespace

std::expected<std::vector<UnitType>, UdtaError> Udta::parse(std::span<const std::uint8_t> data) {
    if (data.size() < kTableSize) return std::unexpected(UdtaError{data.size(), kTableSize});
    std::vector<UnitType> rows;
    rows.reserve(kUnitTypeCount);
    for (std::size_t i = 0; i < kUnitTypeCount; ++i) rows.push_back(read_row(data, i));
    return rows;
}

std::expected<std::optional<std::vector<UnitType>>, UdtaError> Udta::from_section(
    std::span<const std::uint8_t> section) {
    switch (table_section::classify(section, kSectionSize)) {
        case table_section::Kind::Standard:
            return std::nullopt;
        case table_section::Kind::TooShort:
            // Both numbers count the marker, so a section one byte short reports 5695 against
            // 5696.
            return std::unexpected(UdtaError{section.size(), kSectionSize});
        case table_section::Kind::Table:
            break;
    }
    // The offsets count from the start of the table, so the marker must be cut off first or every
    // field would be read two bytes early.
    return KH_TRY(parse(section.subspan(2)));
}

}  // namespace kh::udta
