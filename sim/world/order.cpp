/*
 * Builds, compares and classifies orders held in the six-word form, using constant tables indexed
 * by kind or by tag. The builders start from of_kind(), which picks the tag over zeroed words, and
 * then fill the words the kind declares. Comparison reads the kind back from the tag and checks
 * just the fields that kFields lists for it, so a builder and its row there must agree on where
 * each value lives. Waypoints also need the World, to turn a unit id into a tile.
 */
#include "sim/world/order.h"

#include <array>
#include <span>

#include "sim/world/world.h"

namespace kh::world {

namespace {

using Field = OrderField;

// Up to three fields, of which the first `count` are in use. The unused entries are
// value-initialised and so read as PointXY, which is why readers must stop at `count`: otherwise
// Stand would compare x and y.
struct Fields {
    std::array<Field, 3> list{};
    std::uint8_t count = 0;
};

constexpr Fields none() { return {}; }
constexpr Fields one(Field f) { return {{f}, 1}; }
constexpr Fields two(Field f, Field g) { return {{f, g}, 2}; }
constexpr Fields three(Field f, Field g, Field h) { return {{f, g, h}, 3}; }

using F = Field;

// Declared fields of each kind, in declared (= stored) order.
constexpr std::array<Fields, kOrderKindCount> kFields = {{
    none(),                                          // Stand
    two(F::PointXY, F::OptUnitAB),                   // Move
    two(F::PointXY, F::OptUnitAB),                   // AttackFollow
    two(F::PointAB, F::PointXY),                     // Patrol: far end, near end
    one(F::UnitA),                                   // Follow
    one(F::UnitA),                                   // FollowNear
    one(F::UnitA),                                   // Attack
    one(F::PointAB),                                 // AttackMove
    one(F::UnitA),                                   // AttackUnit
    none(),                                          // StandGround
    one(F::OptUnitAB),                               // Guard
    one(F::UnitA),                                   // StandGroundAttack
    one(F::UnitA),                                   // HoldAttack
    one(F::UnitA),                                   // Repair
    three(F::OptUnitAB, F::PointXY, F::FlagBool),    // Harvest: source, tile, reserved
    one(F::OptUnitAB),                               // ReturnGoods
    two(F::UnitA, F::BLowBool),                      // EnterBuilding: building, stepped in
    one(F::OptUnitAB),                               // InsideBuilding
    one(F::PointAB),                                 // AttackWall
    one(F::PointAB),                                 // AttackGround
    two(F::PointAB, F::PointXY),                     // AttackGroundApproach
    two(F::OptUnitAB, F::PointXY),                   // Demolish
    one(F::PointAB),                                 // DemolishAt
    none(),                                          // UnloadAll
    one(F::PointAB),                                 // SailToUnload
    none(),                                          // FindLanding
    none(),                                          // Realign
    one(F::UnitA),                                   // Board
    one(F::UnitA),                                   // Aboard
    three(F::FlagByte, F::PointXY, F::OptPointTag),  // Build: type, site, approach
    one(F::OptUnitAB),                               // Construct
    three(F::FlagByte, F::OptUnitAB, F::PointXY),    // Cast: spell, target, tile
}};

// Animation number started by each tag 0..33 (Build's tags read the entry of tag 31).
constexpr std::array<std::uint8_t, 34> kAnimations = {
    2, 2, 2, 2, 2, 2, 2, 2,                    // tags 0-7
    4, 2, 4, 2, 4, 4, 4, 4, 4, 2, 3, 2, 4, 4,  // tags 8-21
    3, 4, 4, 2, 6, 6, 2, 2, 2, 2, 2, 4,        // tags 22-33
};

bool field_eq(Field f, const Order& p, const Order& q) {
    switch (f) {
        case F::PointXY:
            return p.x == q.x && p.y == q.y;
        case F::PointAB:
            return p.a == q.a && p.b == q.b;
        case F::UnitA:
            return p.a == q.a;
        case F::OptUnitAB:
            // Two absent units are equal whatever ids are left in b, since unit_ab() gives nullopt
            // when the low byte of a is 0.
            return p.unit_ab() == q.unit_ab();
        case F::FlagBool:
            return (p.flag != 0) == (q.flag != 0);
        case F::FlagByte:
            return p.flag == q.flag;
        case F::BLowBool:
            // A b of 0x700 has a low byte of 0 and so equals a b of 0 here.
            return ((p.b & 0xff) != 0) == ((q.b & 0xff) != 0);
        case F::OptPointTag:
            // Both build tags give the same kind, so the presence of an approach tile has to be
            // compared here. With tag 0 on both sides, a and b carry nothing and are skipped.
            return p.tag == q.tag && (p.tag == 0 || field_eq(F::PointAB, p, q));
    }
    return false;
}

}  // namespace

// The span points into the constexpr table, so it stays valid for the whole run. The kind is used
// as an index unchecked and must be below kOrderKindCount.
std::span<const OrderField> Order::fields(OrderKind kind) {
    const auto& f = kFields[static_cast<std::size_t>(kind)];
    return {f.list.data(), f.count};
}

bool Order::eq(const Order& p, const Order& q) {
    if (p.kind() != q.kind()) return false;
    for (Field f : Order::fields(p.kind())) {
        if (!field_eq(f, p, q)) return false;
    }
    return true;
}

std::uint8_t Order::animation(std::uint32_t tag) {
    // Tags 0 and 1 are redirected to entry 31, the slot Build would have under the kind + 2 rule.
    // A tag past the end of the table gets 2.
    if (tag <= 1) return kAnimations[31];
    return tag < kAnimations.size() ? kAnimations[tag] : 2;
}

std::optional<Point> Order::target_point(const Order& order, const World& world) {
    const auto tile_of = [&world](std::uint32_t id) -> std::optional<Point> {
        const Unit* unit = world.find_unit(id);
        return unit ? std::optional<Point>(unit->tile) : std::nullopt;
    };
    switch (order.kind()) {
        case OrderKind::Move:
        case OrderKind::AttackFollow:
        case OrderKind::Build:
            // Move and AttackFollow may also name a unit, but their stored tile is used even then.
            // For Build this is the site, not the approach tile.
            return order.point_xy();
        case OrderKind::Patrol:
        case OrderKind::AttackMove:
            return order.point_ab();
        case OrderKind::Follow:
        case OrderKind::Attack:
        case OrderKind::Repair:
            return tile_of(order.a);
        case OrderKind::Harvest: {
            // An existing source unit gives its own tile; with no source, or one that is gone, the
            // tile stored in the order serves instead.
            const auto source = order.unit_ab();
            const auto at = source ? tile_of(*source) : std::nullopt;
            return at ? at : order.point_xy();
        }
        default:
            // Some kinds that end here do hold a tile or a unit, such as Cast and FollowNear, yet
            // they yield no waypoint.
            return std::nullopt;
    }
}

bool Order::queueable() const {
    switch (kind()) {
        case OrderKind::Move:
        case OrderKind::AttackFollow:
        case OrderKind::Patrol:
        case OrderKind::Follow:
        case OrderKind::Attack:
        case OrderKind::AttackMove:
        case OrderKind::Repair:
        case OrderKind::Harvest:
        case OrderKind::Build:
            return true;
        // A kind added to the enum lands here and stays off the queue until it is listed above.
        default:
            return false;
    }
}

bool Order::uninterruptible() const {
    switch (kind()) {
        case OrderKind::EnterBuilding:
        case OrderKind::InsideBuilding:
        case OrderKind::Aboard:
        case OrderKind::Construct:
            return true;
        default:
            return false;
    }
}

Order Order::move(Point goal, std::optional<std::uint32_t> unit) {
    Order o = of_kind(OrderKind::Move);
    o.set_point_xy(goal);
    o.set_unit_ab(unit);
    return o;
}

Order Order::attack_follow(Point goal, std::optional<std::uint32_t> unit) {
    Order o = move(goal, unit);
    // Changing the tag is enough, because both kinds keep the goal in x, y and the optional unit
    // in a, b.
    o.tag = tag_of(OrderKind::AttackFollow);
    return o;
}

Order Order::patrol(Point far_end, Point near_end) {
    Order o = of_tile(OrderKind::Patrol, far_end);
    o.set_point_xy(near_end);
    return o;
}

Order Order::of_unit(OrderKind kind, std::uint32_t unit) {
    Order o = of_kind(kind);
    o.a = unit;
    return o;
}

Order Order::of_optional_unit(OrderKind kind, std::optional<std::uint32_t> unit) {
    Order o = of_kind(kind);
    o.set_unit_ab(unit);
    return o;
}

Order Order::of_tile(OrderKind kind, Point tile) {
    Order o = of_kind(kind);
    o.set_point_ab(tile);
    return o;
}

Order Order::of_kind(OrderKind kind) {
    Order o;
    // tag_of(Build) would be 29 + 2 = 31, which kind() rejects. Build starts at 0, meaning no
    // approach tile, and build() raises it to 1 when there is one.
    o.tag = kind == OrderKind::Build ? 0 : tag_of(kind);
    return o;
}

Order Order::harvest(std::optional<std::uint32_t> source, Point tile, bool reserved) {
    Order o = of_optional_unit(OrderKind::Harvest, source);
    o.set_point_xy(tile);
    o.flag = reserved ? 1 : 0;
    return o;
}

Order Order::enter_building(std::uint32_t building, bool stepped_in) {
    Order o = of_unit(OrderKind::EnterBuilding, building);
    o.b = stepped_in ? 1 : 0;
    return o;
}

Order Order::attack_ground_approach(Point tile, Point approach) {
    Order o = of_tile(OrderKind::AttackGroundApproach, tile);
    o.set_point_xy(approach);
    return o;
}

Order Order::demolish(std::optional<std::uint32_t> target, Point tile) {
    Order o = of_optional_unit(OrderKind::Demolish, target);
    o.set_point_xy(tile);
    return o;
}

// For type 40, site (3, 4) and approach (1, 1) the words become tag 1, a 1, b 1, x 3, y 4 and flag
// 40.
Order Order::build(std::uint8_t building_type, Point site, std::optional<Point> approach) {
    Order o = of_kind(OrderKind::Build);
    o.flag = building_type;
    o.set_point_xy(site);
    // The tag and the tile must be set together: with the tag left at 0, eq() would ignore a and
    // b.
    if (approach) {
        o.tag = 1;
        o.set_point_ab(*approach);
    }
    return o;
}

Order Order::cast(std::uint8_t spell, std::optional<std::uint32_t> target, Point tile) {
    Order o = of_optional_unit(OrderKind::Cast, target);
    o.flag = spell;
    o.set_point_xy(tile);
    return o;
}

}  // namespace kh::world
