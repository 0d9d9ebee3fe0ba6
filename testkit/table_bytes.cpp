/*
 * Turns rows of unit and upgrade data into byte tables laid out by column: each field has its own
 * array at a fixed offset, and row i fills entry i of each array it has. A table starts as zeros
 * and one row writer fills it, so rows that are not given stay zero. The section functions put two
 * marker bytes before the same table. The allowance table is already held in blocks, so its words
 * are simply appended in order.
 */
#include "testkit/table_bytes.h"

#include "base/le.h"
#include "base/result.h"

namespace kh::testkit {

namespace {

// A cost is stored as tens in one byte, so 600 becomes 60 and 2550 becomes 255, the largest that
// fits. The check comes before the division because 605 would lose its 5 and 2560 would wrap to 0.
std::uint8_t cost_byte(std::uint16_t cost) {
    KH_VERIFY(cost % 10 == 0 && cost <= 2550);
    return static_cast<std::uint8_t>(cost / 10);
}

void write_unit_row(std::span<std::uint8_t> out, std::size_t i, const udta::UnitType& t) {
    namespace at = udta::offset;
    le::set_u32(out, at::sight + 4 * i, t.sight);
    // Width and height share a 4-byte entry, width first: row 3 has its width at size + 12 and its
    // height at size + 14. The box below is laid out alike.
    le::set_u16(out, at::size + 4 * i, t.size_w);
    le::set_u16(out, at::size + 4 * i + 2, t.size_h);
    le::set_u16(out, at::box + 4 * i, t.box_w);
    le::set_u16(out, at::box + 4 * i + 2, t.box_h);
    le::set_u32(out, at::flags + 4 * i, t.flags);
    le::set_u16(out, at::overlap_frames + 2 * i, t.overlap_frames);
    le::set_u16(out, at::hit_points + 2 * i, t.hit_points);
    out[at::gold_cost + i] = cost_byte(t.gold_cost);
    out[at::lumber_cost + i] = cost_byte(t.lumber_cost);
    out[at::oil_cost + i] = cost_byte(t.oil_cost);
    le::set_u16(out, at::points + 2 * i, t.points);
    out[at::build_time + i] = t.build_time;
    out[at::range + i] = t.range;
    out[at::react_computer + i] = t.react_computer;
    out[at::react_person + i] = t.react_person;
    out[at::armour + i] = t.armour;
    out[at::priority + i] = t.priority;
    out[at::basic_damage + i] = t.basic_damage;
    out[at::piercing_damage + i] = t.piercing_damage;
    out[at::missile + i] = t.missile;
    out[at::movement_class + i] = t.movement_class;
    out[at::decay_rate + i] = t.decay_rate;
    out[at::annoy + i] = t.annoy;
    // This column is shorter than the others. A later row has no entry to write, so its action
    // must be zero rather than be dropped silently.
    if (i < udta::kRightActionCount) {
        out[at::right_action + i] = t.right_action;
    } else {
        KH_VERIFY(t.right_action == 0);
    }
    out[at::can_target + i] = t.can_target;
    out[at::has_mana + i] = t.has_mana;
    out[at::rect_selectable + i] = t.rect_selectable;
    out[at::weapons_upgradable + i] = t.weapons_upgradable;
    out[at::armour_upgradable + i] = t.armour_upgradable;
}

void write_upgrade_row(std::span<std::uint8_t> out, std::size_t i, const ugrd::Upgrade& u) {
    namespace at = ugrd::offset;
    le::set_u32(out, at::mask + 4 * i, u.mask);
    le::set_u16(out, at::gold + 2 * i, u.gold);
    le::set_u16(out, at::lumber + 2 * i, u.lumber);
    le::set_u16(out, at::oil + 2 * i, u.oil);
    le::set_u16(out, at::icon + 2 * i, u.icon);
    le::set_u16(out, at::group + 2 * i, u.group);
    out[at::time + i] = u.time;
}

std::vector<std::uint8_t> with_marker(const std::vector<std::uint8_t>& table) {
    // The zero fill is itself the marker; the table is copied in behind it, from index 2.
    std::vector<std::uint8_t> out(table.size() + 2, 0);
    std::copy(table.begin(), table.end(), out.begin() + 2);
    return out;
}

}  // namespace

std::vector<std::uint8_t> unit_data_bytes(std::span<const udta::UnitType> rows) {
    // The row writers do not check the index against the row count, and one row too many would
    // write past the end of its columns.
    KH_VERIFY(rows.size() <= udta::kUnitTypeCount);
    std::vector<std::uint8_t> out(udta::kTableSize, 0);
    for (std::size_t i = 0; i < rows.size(); ++i) write_unit_row(out, i, rows[i]);
    return out;
}

std::vector<std::uint8_t> unit_data_section(std::span<const udta::UnitType> rows) {
    return with_marker(unit_data_bytes(rows));
}

std::vector<std::uint8_t> upgrade_bytes(std::span<const ugrd::Upgrade> rows) {
    KH_VERIFY(rows.size() <= ugrd::kUpgradeCount);
    std::vector<std::uint8_t> out(ugrd::kTableSize, 0);
    for (std::size_t i = 0; i < rows.size(); ++i) write_upgrade_row(out, i, rows[i]);
    return out;
}

std::vector<std::uint8_t> upgrade_section(std::span<const ugrd::Upgrade> rows) {
    return with_marker(upgrade_bytes(rows));
}

std::vector<std::uint8_t> allowance_bytes(const alow::Alow& table) {
    std::vector<std::uint8_t> out;
    out.reserve(alow::kSize);
    // The order of this list is the order in the section. Six blocks of 16 four-byte words give
    // the 384 bytes.
    for (const alow::Words* block :
         {&table.units, &table.known_spells, &table.spells, &table.spells_researching,
          &table.upgrades, &table.upgrades_researching}) {
        for (std::uint32_t word : *block) le::put_u32(out, word);
    }
    return out;
}

}  // namespace kh::testkit
