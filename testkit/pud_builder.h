// Builds the bytes of a PUD map section by section, for tests. A fresh builder holds a
// small valid map; the setters change one section each, and the raw calls make maps
// that break the rules.
//
//   auto map = testkit::PudBuilder().size(16).unit(3, 4, 2, 0).unit(8, 8, 92, 15, 10).parse();
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "formats/alow.h"
#include "formats/pud.h"
#include "formats/udta.h"
#include "formats/ugrd.h"

namespace kh::testkit {

class PudBuilder {
  public:
    // A 32 × 32 map of open land (SQM 0x0001, REGM 0x4000, tile 0), version 19, era 0,
    // described "Test map", no units. Slot 0 is a person of race 0, slot 1 a computer of
    // race 1, slot 15 neutral (owner code 2, race 2), the rest nobody (code 3, race 2).
    // Slots 0-7 start with 2000 gold, 1000 lumber and 1000 oil. AIPL is all zero; there
    // are no UDTA, UGRD, ALOW, ERAX or SIGN sections.
    PudBuilder();

    // Header sections.
    PudBuilder& id(std::uint32_t id);  // TYPE grows to 16 bytes
    PudBuilder& version(std::uint16_t version);
    PudBuilder& description(std::string_view text);  // at most 32 bytes, zero-padded
    PudBuilder& owner(std::size_t slot, std::uint8_t code);
    PudBuilder& side(std::size_t slot, std::uint8_t race);
    PudBuilder& era(std::uint16_t era);
    PudBuilder& erax(std::uint16_t era);
    PudBuilder& resources(std::size_t slot, std::uint16_t gold, std::uint16_t lumber,
                          std::uint16_t oil);
    PudBuilder& ai(std::size_t slot, std::uint8_t value);         // AIPL
    PudBuilder& unit_data(std::span<const udta::UnitType> rows);  // UDTA with marker 0
    PudBuilder& upgrades(std::span<const ugrd::Upgrade> rows);    // UGRD with marker 0
    PudBuilder& allowances(const alow::Alow& table);              // ALOW

    // The map's size: DIM (s, s), and MTXM, SQM, OILM and REGM made anew as open land.
    PudBuilder& size(std::uint16_t s);

    // Map sections; (x, y) must lie on the map.
    PudBuilder& tile(std::uint16_t x, std::uint16_t y, std::uint16_t value);    // MTXM
    PudBuilder& square(std::uint16_t x, std::uint16_t y, std::uint16_t flags);  // SQM
    PudBuilder& region(std::uint16_t x, std::uint16_t y, std::uint16_t code);   // REGM
    PudBuilder& unit(std::uint16_t x, std::uint16_t y, std::uint8_t type, std::uint8_t owner,
                     std::uint16_t data = 0);

    // Raw sections. `set` replaces the bytes of the first section with the tag, or adds
    // the section where a map keeps it (an unknown tag goes last); `remove` drops every
    // section with the tag; `append` adds a section at the end and `insert_before` one
    // in front of the first section tagged `before`, whatever their tags.
    PudBuilder& set(pud::Tag tag, std::vector<std::uint8_t> bytes);
    PudBuilder& remove(pud::Tag tag);
    PudBuilder& append(pud::Tag tag, std::vector<std::uint8_t> bytes);
    PudBuilder& insert_before(pud::Tag before, pud::Tag tag, std::vector<std::uint8_t> bytes);

    std::vector<std::uint8_t> bytes() const;
    // The map as the reader sees it; stops the test program when it does not parse.
    pud::Pud parse() const;

  private:
    std::vector<std::uint8_t>& section(pud::Tag tag);  // added where a map keeps it
    std::size_t grid_index(std::uint16_t x, std::uint16_t y) const;

    std::vector<pud::Section> sections_;
    std::uint16_t size_ = 0;
};

}  // namespace kh::testkit
