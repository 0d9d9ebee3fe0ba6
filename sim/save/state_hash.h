// The state hash: FNV-1a 64 over the simulation state of a world, so that two runs of
// one game can be compared tick by tick (replays every 100 cycles, network games every
// turn). It reads the world in place, folding each value into the running hash as it
// goes; nothing is copied and nothing is allocated.
//
// View state is never fed: the corner vision grids, the viewer, the sighting records,
// alerts, sounds and events differ between the machines of one game by design.
#pragma once

#include <cstdint>

#include "base/fnv.h"
#include "sim/world/world.h"

namespace kh::save {

// Feeds the state's byte stream into `h`, in the hash's fixed order.
void feed_state(fnv::Hasher& h, const world::World& world);
// The hash of the world's state; changes nothing.
std::uint64_t state_hash(const world::World& world);

}  // namespace kh::save
