/*
 * Stores, reads and hashes an order as its kind followed by just the fields that Order::fields
 * lists for that kind. The three field switches handle the same set of cases, and one order of
 * fields drives them all, so a new field needs a case in each. The two unit-keyed maps use the
 * generic codec.
 */
#include "sim/save/order.h"

namespace kh::save {

namespace {

using world::Order;
using world::OrderField;
using world::OrderKind;

// The tag alone decides presence; with tag 0 the words behind point_ab are ignored, whatever they
// hold.
std::optional<Point> approach_of(const Order& o) {
    return o.tag == 0 ? std::nullopt : std::optional<Point>(o.point_ab());
}

void put_field(Buffer& out, OrderField f, const Order& o) {
    switch (f) {
        case OrderField::PointXY:
            return codec::write_point(out, o.point_xy());
        case OrderField::PointAB:
            return codec::write_point(out, o.point_ab());
        case OrderField::UnitA:
            return codec::write_u32(out, o.a);
        case OrderField::OptUnitAB:
            return codec::write_opt_u32(out, o.unit_ab());
        case OrderField::FlagBool:
            return codec::write_bool(out, o.flag != 0);
        case OrderField::FlagByte:
            return codec::write_u8(out, o.flag);
        case OrderField::BLowBool:
            // Only the low byte counts: 0xfffffff0 has low byte 0xf0 and is stored as true, while
            // 0x100 is stored as false.
            return codec::write_bool(out, (o.b & 0xff) != 0);
        case OrderField::OptPointTag:
            return put(out, approach_of(o));
    }
}

// Fills one field of an order whose kind is already set. A failed read returns its error through
// KH_TRY before the field is assigned.
Result<void> get_field(ByteCursor& in, OrderField f, Order& o) {
    switch (f) {
        case OrderField::PointXY:
            o.set_point_xy(KH_TRY(codec::read_point(in)));
            break;
        case OrderField::PointAB:
            o.set_point_ab(KH_TRY(codec::read_point(in)));
            break;
        case OrderField::UnitA:
            o.a = KH_TRY(codec::read_u32(in));
            break;
        case OrderField::OptUnitAB:
            o.set_unit_ab(KH_TRY(get<std::optional<std::uint32_t>>(in)));
            break;
        case OrderField::FlagBool:
            o.flag = KH_TRY(codec::read_bool(in)) ? 1 : 0;
            break;
        case OrderField::FlagByte:
            o.flag = KH_TRY(codec::read_u8(in));
            break;
        case OrderField::BLowBool:
            // Replaces the whole word, so a b of 0xfffffff0 comes back as 1 and its other bits are
            // not kept.
            o.b = KH_TRY(codec::read_bool(in)) ? 1 : 0;
            break;
        case OrderField::OptPointTag: {
            const auto approach = KH_TRY(get<std::optional<Point>>(in));
            // The tag is rebuilt from the presence byte, so any nonzero tag returns as 1.
            o.tag = approach ? 1 : 0;
            if (approach) o.set_point_ab(*approach);
            break;
        }
    }
    return {};
}

void feed_field(Hasher& h, OrderField f, const Order& o) {
    switch (f) {
        case OrderField::PointXY:
            return feed(h, o.point_xy());
        case OrderField::PointAB:
            return feed(h, o.point_ab());
        case OrderField::UnitA:
            return feed(h, o.a);
        case OrderField::OptUnitAB:
            return feed(h, o.unit_ab());
        case OrderField::FlagBool:
            return feed(h, o.flag != 0);
        case OrderField::FlagByte:
            return feed(h, o.flag);
        case OrderField::BLowBool:
            // Reduced to a bool just as in put_field, so an order hashes the same before saving
            // and after loading.
            return feed(h, (o.b & 0xff) != 0);
        case OrderField::OptPointTag:
            return feed(h, approach_of(o));
    }
}

}  // namespace

void encode_order(Buffer& out, const Order& order) {
    const OrderKind kind = order.kind();
    codec::write_enum_index(out, static_cast<std::uint32_t>(kind));
    for (OrderField f : Order::fields(kind)) put_field(out, f, order);
}

Result<Order> decode_order(ByteCursor& in) {
    // The bound keeps the cast below within the known kinds; an index equal to the count is
    // already refused.
    const auto index = KH_TRY(codec::read_enum_index(in, world::kOrderKindCount));
    // The kind has to be in place first, since it selects which fields are read next.
    Order o = Order::of_kind(static_cast<OrderKind>(index));
    // The first error ends decoding, and the partly filled order is dropped.
    for (OrderField f : Order::fields(o.kind())) KH_TRY(get_field(in, f, o));
    return o;
}

void feed_order(Hasher& h, const Order& order) {
    const OrderKind kind = order.kind();
    // The hash takes the kind at a fixed eight bytes, unlike the variable-length index in the
    // stored form.
    h.u64(static_cast<std::uint64_t>(kind));
    for (OrderField f : Order::fields(kind)) feed_field(h, f, order);
}

void encode_order_memory(Buffer& out, const OrderMemory& map) { put(out, map); }
Result<OrderMemory> decode_order_memory(ByteCursor& in) { return get<OrderMemory>(in); }
void feed_order_memory(Hasher& h, const OrderMemory& map) { feed(h, map); }

void encode_interrupted_orders(Buffer& out, const InterruptedOrders& map) { put(out, map); }
Result<InterruptedOrders> decode_interrupted_orders(ByteCursor& in) {
    return get<InterruptedOrders>(in);
}
void feed_interrupted_orders(Hasher& h, const InterruptedOrders& map) { feed(h, map); }

}  // namespace kh::save
