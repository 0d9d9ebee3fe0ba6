// A unit's order: what it is doing now. One compact six-word form serves every rule:
// tag, a, b, x, y and flag; which word holds which field depends on the kind.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "base/point.h"
#include "base/result.h"

namespace kh::world {

struct World;

// The order kinds in declaration order; the number is the stored variant index.
enum class OrderKind : std::uint8_t {
    Stand = 0,
    Move,
    AttackFollow,
    Patrol,
    Follow,
    FollowNear,
    Attack,
    AttackMove,
    AttackUnit,
    StandGround,
    Guard,
    StandGroundAttack,
    HoldAttack,
    Repair,
    Harvest,
    ReturnGoods,
    EnterBuilding,
    InsideBuilding,
    AttackWall,
    AttackGround,
    AttackGroundApproach,
    Demolish,
    DemolishAt,
    UnloadAll,
    SailToUnload,
    FindLanding,
    Realign,
    Board,
    Aboard,
    Build,
    Construct,
    Cast,
};

inline constexpr std::uint32_t kOrderKindCount = 32;

// Where a declared field of a kind lives in the six words, and which form it has.
enum class OrderField : std::uint8_t {
    PointXY,      // a tile in x, y
    PointAB,      // a tile in a, b
    UnitA,        // a u32 unit id in a
    OptUnitAB,    // presence in a, the id in b
    FlagBool,     // a boolean in the flag byte
    FlagByte,     // a byte in the flag byte
    BLowBool,     // a boolean in the low byte of b
    OptPointTag,  // Build's approach tile: presence in the tag, the tile in a, b
};

struct Order {
    // The tag word of every kind but Build is its kind + 2; Build's tag is 0 without an
    // approach tile and 1 with one. Tag 31 is never used.
    std::uint32_t tag = 2;
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint8_t flag = 0;

    static constexpr std::uint32_t tag_of(OrderKind kind) {
        return static_cast<std::uint32_t>(kind) + 2;
    }

    // In the header: the order update reads its unit's kind again at every turn.
    OrderKind kind() const {
        if (tag <= 1) return OrderKind::Build;
        KH_VERIFY(tag <= 33 && tag != 31);
        return static_cast<OrderKind>(tag - 2);
    }
    // Same kind and equal declared fields; the words a kind does not use are ignored.
    static bool eq(const Order& p, const Order& q);
    // The animation an order of this tag starts.
    static std::uint8_t animation(std::uint32_t tag);
    // The tile the order heads for, drawn as a waypoint: none for kinds without one, and for
    // a unit target that no longer exists.
    static std::optional<Point> target_point(const Order& order, const World& world);

    // Kinds a player may put on a unit's shift queue.
    bool queueable() const;
    // Kinds a new order cannot interrupt: the new order is dropped.
    bool uninterruptible() const;
    bool is(OrderKind k) const { return kind() == k; }

    // A unit id held as a presence in a and the id in b.
    std::optional<std::uint32_t> unit_ab() const {
        return (a & 0xff) != 0 ? std::optional<std::uint32_t>(b) : std::nullopt;
    }
    // A tile held in a and b.
    Point point_ab() const { return {static_cast<std::int32_t>(a), static_cast<std::int32_t>(b)}; }
    Point point_xy() const { return {x, y}; }
    void set_unit_ab(std::optional<std::uint32_t> unit) {
        a = unit ? 1 : 0;
        b = unit.value_or(0);
    }
    void set_point_ab(Point p) {
        a = static_cast<std::uint32_t>(p.x);
        b = static_cast<std::uint32_t>(p.y);
    }
    void set_point_xy(Point p) {
        x = p.x;
        y = p.y;
    }

    // Builders of the kinds, named as the kinds; fields in their declared order.
    static constexpr Order stand() { return {}; }
    static Order move(Point goal, std::optional<std::uint32_t> unit);
    static Order attack_follow(Point goal, std::optional<std::uint32_t> unit);
    static Order patrol(Point far_end, Point near_end);
    static Order of_unit(OrderKind kind, std::uint32_t unit);  // a kind whose one field is a u32
    static Order of_optional_unit(OrderKind kind, std::optional<std::uint32_t> unit);
    static Order of_tile(OrderKind kind, Point tile);  // a kind whose one field is a tile in a, b
    static Order of_kind(OrderKind kind);              // a kind without fields
    static Order harvest(std::optional<std::uint32_t> source, Point tile, bool reserved);
    static Order enter_building(std::uint32_t building, bool stepped_in);
    static Order attack_ground_approach(Point tile, Point approach);
    static Order demolish(std::optional<std::uint32_t> target, Point tile);
    static Order build(std::uint8_t building_type, Point site, std::optional<Point> approach);
    static Order cast(std::uint8_t spell, std::optional<std::uint32_t> target, Point tile);

    // The declared fields of a kind, in declared order (also their stored order).
    static std::span<const OrderField> fields(OrderKind kind);

    // Word-for-word equality; the rules compare orders with eq().
    friend bool operator==(const Order&, const Order&) = default;
};

}  // namespace kh::world
