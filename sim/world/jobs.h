// The value records of the world's per-building and per-unit maps: production queues,
// rally points and the unit rules' remembered orders.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "base/codec.h"
#include "base/point.h"
#include "sim/world/order.h"
#include "sim/world/unit.h"

namespace kh::world {

// A training or research job waiting in a building's queue, with what it cost.
struct QueuedJob {
    ProductionKind kind = ProductionKind::Train;
    std::uint8_t item = 0;
    std::uint32_t gold = 0;
    std::uint32_t lumber = 0;
    std::uint32_t oil = 0;

    friend bool operator==(const QueuedJob&, const QueuedJob&) = default;
    KH_RECORD(kind, item, gold, lumber, oil)
};

// Where a building sends the units it trains: a unit, or a tile when target is none.
struct RallyPoint {
    std::optional<std::uint32_t> target;
    std::int32_t x = 0;
    std::int32_t y = 0;

    friend bool operator==(const RallyPoint&, const RallyPoint&) = default;
    KH_RECORD(target, x, y)
};

// An order the unit rules remember for a unit, with its place and words.
struct OrderMemoryEntry {
    Order order;
    Point place;
    std::int32_t value = 0;
    std::optional<std::array<std::uint32_t, 4>> words;

    friend bool operator==(const OrderMemoryEntry&, const OrderMemoryEntry&) = default;
};

}  // namespace kh::world
