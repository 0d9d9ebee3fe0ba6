// The bytes of the game's rules tables, written from rows, so that tests can make
// rez\unitdata.dat files and map sections without game files.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "formats/alow.h"
#include "formats/udta.h"
#include "formats/ugrd.h"

namespace kh::testkit {

// Table data of rez\unitdata.dat (5694 bytes) holding `rows` as types 0, 1, ...; types
// past the given rows are all zero. Costs must be multiples of 10 up to 2550, and
// types 58 and above must have no right-button action.
std::vector<std::uint8_t> unit_data_bytes(std::span<const udta::UnitType> rows);

// A map's UDTA section: marker 0, then the table data.
std::vector<std::uint8_t> unit_data_section(std::span<const udta::UnitType> rows);

// Table data of rez\upgrades.dat (780 bytes) holding `rows` as upgrades 0, 1, ...;
// upgrades past the given rows are all zero.
std::vector<std::uint8_t> upgrade_bytes(std::span<const ugrd::Upgrade> rows);

// A map's UGRD section: marker 0, then the table data.
std::vector<std::uint8_t> upgrade_section(std::span<const ugrd::Upgrade> rows);

// A map's ALOW section (384 bytes).
std::vector<std::uint8_t> allowance_bytes(const alow::Alow& table);

}  // namespace kh::testkit
