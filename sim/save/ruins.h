// The stored table of remembered ruins: 25 slots, each empty or holding a ruin. It is
// view state: stored, never hashed.
#pragma once

#include <array>
#include <optional>

#include "sim/save/stored.h"
#include "sim/world/markers.h"
#include "sim/world/view_state.h"

namespace kh::save {

using Ruins = std::array<std::optional<world::RememberedRuin>, world::kRememberedRuins>;

void encode_ruins(Buffer& out, const Ruins& ruins);
Result<Ruins> decode_ruins(ByteCursor& in);

}  // namespace kh::save
