// The stored control-group records of the 16 player slots: the nine selection slot keys,
// then the 18 control groups. The slot flags beside them are not stored (0 after
// loading) and, since a restore cannot bring them back, not hashed either.
#pragma once

#include <array>

#include "sim/save/stored.h"
#include "sim/world/groups.h"
#include "sim/world/player.h"
#include "sim/world/unit_table.h"

namespace kh::save {

using Groups = std::array<world::GroupBlock, world::kPlayerSlots>;

template <>
struct Layout<world::GroupBlock> {
    static auto fields(world::GroupBlock& g) { return std::tie(g.slots, g.control_groups); }
};

void encode_groups(Buffer& out, const Groups& groups);
// Exactly 16 records, slot 0 first, with every slot flag 0.
Result<Groups> decode_groups(ByteCursor& in);
// Per player: the nine slot keys turned into the ids of the units holding them (none for
// a key no unit holds), then the 18 groups.
void feed_groups(Hasher& h, const Groups& groups, const world::UnitTable& units);

}  // namespace kh::save
