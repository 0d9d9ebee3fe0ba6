// Section 4 of the stored world: the Extras settings, the rally points, the production
// queues and the shift-queued orders. The per-player selection lists travel with them in
// memory but are not stored: a decoded record has them empty.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "sim/save/order.h"
#include "sim/world/jobs.h"
#include "sim/world/player.h"
#include "sim/world/rules.h"

namespace kh::save {

struct ExtrasAndQueues {
    std::array<std::vector<std::uint32_t>, world::kPlayerSlots> selections{};  // not stored
    std::map<std::uint32_t, world::RallyPoint> rally_points;
    std::map<std::uint32_t, std::vector<world::QueuedJob>> production_queues;
    std::map<std::uint32_t, std::vector<world::Order>> order_queues;
    world::Extras extras;

    friend bool operator==(const ExtrasAndQueues&, const ExtrasAndQueues&) = default;
};

// Stored order: the five Extras bytes, then the three maps.
template <>
struct Layout<ExtrasAndQueues> {
    static auto fields(ExtrasAndQueues& s) {
        return std::tie(s.extras, s.rally_points, s.production_queues, s.order_queues);
    }
};

void encode_extras_and_queues(Buffer& out, const ExtrasAndQueues& section);
// The same record from the parts where the world keeps them.
void encode_extras_and_queues(
    Buffer& out, const world::Extras& extras,
    const std::map<std::uint32_t, world::RallyPoint>& rally_points,
    const std::map<std::uint32_t, std::vector<world::QueuedJob>>& production_queues,
    const std::map<std::uint32_t, std::vector<world::Order>>& order_queues);
Result<ExtrasAndQueues> decode_extras_and_queues(ByteCursor& in);

// Whether the hash feeds the section at all: any extra on.
bool any_extra_on(const world::Extras& extras);
// The five Extras bytes, the rally points, the production queues, the 16 selection
// lists, then the order queues.
void feed_extras_and_queues(Hasher& h, const ExtrasAndQueues& section);
// The same feed from the parts where they live, so the state hash copies nothing.
void feed_extras_and_queues(
    Hasher& h, const world::Extras& extras,
    const std::map<std::uint32_t, world::RallyPoint>& rally_points,
    const std::map<std::uint32_t, std::vector<world::QueuedJob>>& production_queues,
    const std::array<std::vector<std::uint32_t>, world::kPlayerSlots>& selections,
    const std::map<std::uint32_t, std::vector<world::Order>>& order_queues);

}  // namespace kh::save
