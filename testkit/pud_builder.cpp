/*
 * Keeps a map as a list of tagged byte sections and edits those bytes in place. The setters for
 * known sections reach their bytes through section(), which finds the first section with a tag or
 * inserts an empty one where rank() puts it. bytes() then writes the list out in its current
 * order, and parse() hands that to the map reader. The map's side is also held in size_, which
 * turns (x, y) into offsets in the grids, so size() has to come before the tiles, squares and
 * regions it would otherwise wipe.
 */
#include "testkit/pud_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "base/le.h"
#include "base/result.h"
#include "testkit/table_bytes.h"

namespace kh::testkit {

namespace {

// Where the tag comes in a well-formed map: the header list, then the map list; tags
// of neither come last.
std::size_t rank(pud::Tag tag) {
    // One counter runs on through both lists, so every map section ranks after every header
    // section, and a tag in neither gets the total of both.
    std::size_t i = 0;
    for (const auto& rule : pud::HEADER_SECTIONS) {
        if (rule.tag == tag) return i;
        ++i;
    }
    for (const auto& rule : pud::MAP_SECTIONS) {
        if (rule.tag == tag) return i;
        ++i;
    }
    return i;
}

std::vector<std::uint8_t> u16s(std::initializer_list<std::uint16_t> values) {
    std::vector<std::uint8_t> out;
    for (std::uint16_t v : values) le::put_u16(out, v);
    return out;
}

std::vector<std::uint8_t> u16_grid(std::size_t count, std::uint16_t value) {
    std::vector<std::uint8_t> out;
    out.reserve(2 * count);
    for (std::size_t i = 0; i < count; ++i) le::put_u16(out, value);
    return out;
}

constexpr std::uint16_t kOpenLand = 0x0001;
constexpr std::uint16_t kLandRegion = 0x4000;

}  // namespace

PudBuilder::PudBuilder() {
    set("TYPE", {'W', 'A', 'R', '2', ' ', 'M', 'A', 'P', 0, 0});
    version(19);
    description("Test map");
    set("OWNR", {5, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2});
    set("SIDE", {0, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2});
    era(0);
    set("SGLD", std::vector<std::uint8_t>(32, 0));
    set("SLBR", std::vector<std::uint8_t>(32, 0));
    set("SOIL", std::vector<std::uint8_t>(32, 0));
    for (std::size_t slot = 0; slot < 8; ++slot) resources(slot, 2000, 1000, 1000);
    set("AIPL", std::vector<std::uint8_t>(16, 0));
    size(32);
    set("UNIT", {});
}

PudBuilder& PudBuilder::id(std::uint32_t id) {
    // The constructor's TYPE is 10 bytes long; growing it to 16 leaves bytes 10 and 11 zero and
    // puts the id in 12 to 15. A second call only overwrites the id.
    auto& type = section("TYPE");
    if (type.size() < 16) type.resize(16, 0);
    le::set_u32(type, 12, id);
    return *this;
}

PudBuilder& PudBuilder::version(std::uint16_t version) { return set("VER ", u16s({version})); }

PudBuilder& PudBuilder::description(std::string_view text) {
    KH_VERIFY(text.size() <= 32);
    auto& desc = section("DESC");
    // Zeroing first clears the rest of a longer earlier text. A text of exactly 32 bytes leaves no
    // zero at the end.
    desc.assign(32, 0);
    std::copy(text.begin(), text.end(), desc.begin());
    return *this;
}

PudBuilder& PudBuilder::owner(std::size_t slot, std::uint8_t code) {
    // at() throws for a slot past the section's end, which includes any slot after OWNR was
    // removed, as section() then adds it back empty.
    section("OWNR").at(slot) = code;
    return *this;
}

PudBuilder& PudBuilder::side(std::size_t slot, std::uint8_t race) {
    section("SIDE").at(slot) = race;
    return *this;
}

PudBuilder& PudBuilder::era(std::uint16_t era) { return set("ERA ", u16s({era})); }

PudBuilder& PudBuilder::erax(std::uint16_t era) { return set("ERAX", u16s({era})); }

PudBuilder& PudBuilder::resources(std::size_t slot, std::uint16_t gold, std::uint16_t lumber,
                                  std::uint16_t oil) {
    le::set_u16(section("SGLD"), 2 * slot, gold);
    le::set_u16(section("SLBR"), 2 * slot, lumber);
    le::set_u16(section("SOIL"), 2 * slot, oil);
    return *this;
}

PudBuilder& PudBuilder::ai(std::size_t slot, std::uint8_t value) {
    section("AIPL").at(slot) = value;
    return *this;
}

PudBuilder& PudBuilder::unit_data(std::span<const udta::UnitType> rows) {
    return set("UDTA", unit_data_section(rows));
}

PudBuilder& PudBuilder::upgrades(std::span<const ugrd::Upgrade> rows) {
    return set("UGRD", upgrade_section(rows));
}

PudBuilder& PudBuilder::allowances(const alow::Alow& table) {
    return set("ALOW", allowance_bytes(table));
}

PudBuilder& PudBuilder::size(std::uint16_t s) {
    // Units stay as they were, while edits to the grids are lost. For s = 16 there are 256
    // squares: 512 bytes each in MTXM, SQM and REGM, 256 in OILM.
    size_ = s;
    set("DIM ", u16s({s, s}));
    const std::size_t count = std::size_t{s} * s;
    set("MTXM", u16_grid(count, 0));
    set("SQM ", u16_grid(count, kOpenLand));
    set("OILM", std::vector<std::uint8_t>(count, 0));
    set("REGM", u16_grid(count, kLandRegion));
    return *this;
}

std::size_t PudBuilder::grid_index(std::uint16_t x, std::uint16_t y) const {
    KH_VERIFY(x < size_ && y < size_);
    // A byte offset into a row-by-row grid of 16-bit values: (3, 4) on a 32-wide map gives 2 * (4
    // * 32 + 3) = 262. A DIM changed through set() does not reach size_.
    return 2 * (std::size_t{y} * size_ + x);
}

PudBuilder& PudBuilder::tile(std::uint16_t x, std::uint16_t y, std::uint16_t value) {
    le::set_u16(section("MTXM"), grid_index(x, y), value);
    return *this;
}

PudBuilder& PudBuilder::square(std::uint16_t x, std::uint16_t y, std::uint16_t flags) {
    le::set_u16(section("SQM "), grid_index(x, y), flags);
    return *this;
}

PudBuilder& PudBuilder::region(std::uint16_t x, std::uint16_t y, std::uint16_t code) {
    le::set_u16(section("REGM"), grid_index(x, y), code);
    return *this;
}

PudBuilder& PudBuilder::unit(std::uint16_t x, std::uint16_t y, std::uint8_t type,
                             std::uint8_t owner, std::uint16_t data) {
    auto& units = section("UNIT");
    le::put_u16(units, x);
    le::put_u16(units, y);
    units.push_back(type);
    units.push_back(owner);
    le::put_u16(units, data);
    return *this;
}

PudBuilder& PudBuilder::set(pud::Tag tag, std::vector<std::uint8_t> bytes) {
    section(tag) = std::move(bytes);
    return *this;
}

PudBuilder& PudBuilder::remove(pud::Tag tag) {
    std::erase_if(sections_, [&](const pud::Section& s) { return s.tag == tag; });
    return *this;
}

PudBuilder& PudBuilder::append(pud::Tag tag, std::vector<std::uint8_t> bytes) {
    sections_.push_back(pud::Section{tag, std::move(bytes)});
    return *this;
}

PudBuilder& PudBuilder::insert_before(pud::Tag before, pud::Tag tag,
                                      std::vector<std::uint8_t> bytes) {
    const auto at = std::find_if(sections_.begin(), sections_.end(),
                                 [&](const pud::Section& s) { return s.tag == before; });
    KH_VERIFY(at != sections_.end());
    sections_.insert(at, pud::Section{tag, std::move(bytes)});
    return *this;
}

// The reference lasts until the next insert or removal in sections_, so callers use it up before
// they ask for another section.
std::vector<std::uint8_t>& PudBuilder::section(pud::Tag tag) {
    for (auto& s : sections_) {
        if (s.tag == tag) return s.bytes;
    }
    // After the last section that a map keeps before this one.
    const std::size_t r = rank(tag);
    auto at = sections_.begin();
    // The whole list is scanned because raw calls may have left it out of order; with nothing of
    // lower rank the section goes to the front.
    for (auto it = sections_.begin(); it != sections_.end(); ++it) {
        if (rank(it->tag) < r) at = it + 1;
    }
    return sections_.insert(at, pud::Section{tag, {}})->bytes;
}

std::vector<std::uint8_t> PudBuilder::bytes() const {
    std::vector<std::uint8_t> out;
    for (const auto& s : sections_) {
        out.insert(out.end(), s.tag.bytes.begin(), s.tag.bytes.end());
        // The length counts the content alone, so an empty UNIT still takes a tag and a zero
        // length.
        le::put_u32(out, static_cast<std::uint32_t>(s.bytes.size()));
        out.insert(out.end(), s.bytes.begin(), s.bytes.end());
    }
    return out;
}

pud::Pud PudBuilder::parse() const {
    auto pud = pud::Pud::parse(bytes());
    if (!pud) {
        std::fprintf(stderr, "PudBuilder: the map does not parse: %s\n",
                     pud::message(pud.error()).c_str());
        std::abort();
    }
    return std::move(*pud);
}

}  // namespace kh::testkit
