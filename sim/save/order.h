// The stored order record, wherever the world holds an order (a unit's orders, the
// shift-order queues, the two unit-keyed order maps), and those two maps.
#pragma once

#include <cstdint>
#include <map>

#include "sim/save/stored.h"
#include "sim/world/jobs.h"
#include "sim/world/order.h"
#include "sim/world/unit.h"

namespace kh::save {

// A unit's reference to a unit or a place, and to one or two points, are plain variants:
// their stored form is the generic enumeration (index 0 a unit id or two points, index 1
// a place or one point).
using Target = world::TaskLink;
using Goal = world::Resume;

// The value of the order-memory map: order, place, signed value, optional four words
// (a record, fed without a length).
template <>
struct Layout<world::OrderMemoryEntry> {
    static auto fields(world::OrderMemoryEntry& e) {
        return std::tuple<world::Order&, Point&, std::int32_t&, Uncounted<decltype(e.words)>>(
            e.order, e.place, e.value, {e.words});
    }
};

using OrderMemory = std::map<std::uint32_t, world::OrderMemoryEntry>;
using InterruptedOrders = std::map<std::uint32_t, world::Order>;

// The two unit-keyed order-map sections: an entry count, then key and value in ascending
// key order.
void encode_order_memory(Buffer& out, const OrderMemory& map);
Result<OrderMemory> decode_order_memory(ByteCursor& in);
void feed_order_memory(Hasher& h, const OrderMemory& map);

void encode_interrupted_orders(Buffer& out, const InterruptedOrders& map);
Result<InterruptedOrders> decode_interrupted_orders(ByteCursor& in);
void feed_interrupted_orders(Hasher& h, const InterruptedOrders& map);

}  // namespace kh::save
