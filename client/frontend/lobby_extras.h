// The extras a lobby sets for every player of a network game.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "client/core/extras.h"

namespace kh::lobby {

// The defaults, with each pair that names a shared row (exactly) and holds one of its values
// written over them, in order; pairs naming another row, no row, or a value the row does not
// have are passed over.
extras::ExtraValues extras_from_pairs(std::span<const std::pair<std::string, std::uint8_t>> pairs);

}  // namespace kh::lobby
