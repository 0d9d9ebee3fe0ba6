// The form a map's UDTA and UGRD sections share: a u16 marker, then the table data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kh::table_section {

enum class Kind : std::uint8_t {
    Standard,  // empty, or a nonzero marker: the map plays with the standard table
    Table,     // marker 0 and the whole table
    TooShort,  // one byte, or marker 0 with less than the whole table
};

constexpr Kind classify(std::span<const std::uint8_t> section, std::size_t section_size) {
    if (section.empty()) return Kind::Standard;
    if (section.size() == 1) return Kind::TooShort;
    if (section[0] != 0 || section[1] != 0) return Kind::Standard;
    return section.size() >= section_size ? Kind::Table : Kind::TooShort;
}

}  // namespace kh::table_section
