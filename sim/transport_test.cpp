// Transports on coast maps: landing spots, the order that takes a ship across water, the
// sail step's fallbacks, boarding and unloading; and the unit tick's step per order kind.
#include "sim/transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/build.h"
#include "sim/harvest.h"
#include "sim/movement.h"
#include "sim/orders.h"
#include "sim/repair.h"
#include "testkit/ascii_world.h"

namespace kh::transport {
namespace {

using testkit::index_of;
using testkit::unit_of;
using world::Order;
using world::OrderKind;
using world::Unit;
using world::World;
using Rows = std::vector<std::string_view>;

constexpr std::uint8_t kFighter = testkit::kWalker;
constexpr std::uint8_t kWorker = testkit::kWorker;
constexpr std::uint8_t kShip = testkit::kShip;
constexpr std::uint8_t kTransport = testkit::kTransport;
constexpr std::uint8_t kHall = testkit::kHall;

// Sea on the left (x 0-7), a coast of two columns (8, 9), land on the right (10-15). Row 10
// has a bay: coast at 8, water at 9 and 10, coast at 11.
const Rows kCoastMap = {
    "~~~~~~~~,,......", "~~~~~~~~,,......", "~~~~~~~~,,......", "~~~~~~~~,,......",
    "~~~~~~~~,,......", "~~~~~~~~,,......", "~~~~~~~~,,......", "~~~~~~~~,,......",
    "~~~~~~~~,,......", "~~~~~~~~,,......", "~~~~~~~~,~~,....", "~~~~~~~~,,......",
};

// A unit placed and seen by everyone.
std::uint32_t place(World& w, std::uint8_t type, std::uint8_t owner, std::int32_t x,
                    std::int32_t y) {
    const std::uint32_t id = testkit::place(w, type, owner, x, y);
    unit_of(w, id).hidden_from = 0;
    return id;
}

// Puts the unit into the transport's slot, as boarding does.
void put_aboard(World& w, std::uint32_t transport, std::uint32_t passenger, std::size_t slot) {
    const Unit t = unit_of(w, transport);
    Unit& p = unit_of(w, passenger);
    // The occupant entry must go before the tile is overwritten, because it is found by the
    // passenger's old position.
    w.set_occupant(p, p.tile.x, p.tile.y, false, p.id);
    p.tile = t.tile;
    w.units.set_pixel(p, t.pixel);
    p.inside = true;
    p.order = Order::of_unit(OrderKind::Aboard, transport);
    unit_of(w, transport).passengers[slot] = passenger;
}

// Repeats kLandingMask and the coast bit from transport.cpp as plain numbers, because those
// constants are local to that file; a change there must be made here too.
bool is_coast(const World& w, Point p) {
    return w.terrain.on_map(p.x, p.y) && (w.terrain.flags_at(p.x, p.y) & 0x903) == 0x2;
}

// ---- Landing spots

TEST(LandingSpot, SeaTargetsKeepTheirTileAndLandTargetsGetACoastTile) {
    struct Case {
        const char* name;
        Point transport;
        bool unit_target;  // aim at a unit standing on `at` rather than at the tile
        Point at;
        bool coast_spot;  // the spot is a coast tile near `at`, not `at` itself
        bool keeps_target;
    };
    // The expected tile follows from two questions: is the target land or coast, and is the ship
    // in open water? Only when both hold does landing_spot look for a coast tile. From (8, 4) the
    // ship is already on the coast, so (13, 4) comes back unchanged.
    const Case cases[] = {
        {"a ship at sea: its tile, the target kept", {2, 4}, true, {5, 6}, false, true},
        {"a tile at sea", {2, 4}, false, {5, 6}, false, false},
        {"a land tile from open water: a coast tile", {2, 4}, false, {13, 4}, true, false},
        {"a land unit from open water: a coast tile", {2, 4}, true, {13, 7}, true, false},
        {"a coast tile from open water", {2, 2}, false, {9, 2}, true, false},
        {"a land tile from the coast: the tile itself", {8, 4}, false, {13, 4}, false, false},
        {"a tile off the map", {2, 4}, false, {-3, 40}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // landing_spot writes to the transport, so each case starts from a fresh world.
        World w = testkit::ascii_world(kCoastMap);
        const std::uint32_t t = place(w, kTransport, 0, c.transport.x, c.transport.y);
        std::optional<std::uint32_t> target;
        if (c.unit_target) {
            // The target's type follows the terrain: a ship where the open water bit is set, a
            // fighter elsewhere, so that it stands on a tile of its own kind.
            const bool at_sea = (w.terrain.flags_at(c.at.x, c.at.y) & 0x40) != 0;
            target = place(w, at_sea ? kShip : kFighter, 1, c.at.x, c.at.y);
        }
        // For a unit target the coordinates passed are (0, 0), which is not where the unit stands.
        // The case can pass only if the unit's own tile overrides them.
        const Point given = c.unit_target ? Point{0, 0} : c.at;
        const Landing spot = landing_spot(w, index_of(w, t), target, given.x, given.y);
        if (c.coast_spot) {
            EXPECT_TRUE(is_coast(w, spot.tile)) << spot.tile.x << "," << spot.tile.y;
            // The distance is the larger of the x and y differences, the way rings of tiles are
            // counted, and 8 is the landing search distance.
            EXPECT_LE(std::max(std::abs(spot.tile.x - c.at.x), std::abs(spot.tile.y - c.at.y)), 8);
        } else {
            EXPECT_EQ(spot.tile, c.at);
        }
        // Only a target at sea survives in the result; one on land is dropped even when a unit was
        // given.
        EXPECT_EQ(spot.target, c.keeps_target ? target : std::nullopt);
        const Unit& tr = unit_of(w, t);
        EXPECT_EQ(tr.rule_ref, spot.target);
        EXPECT_EQ(tr.rule_points[0], spot.tile);
        EXPECT_EQ(tr.rule_points[1], spot.tile);
        // Both sides go through the same cast, so the off-map case compares 65533, the 16-bit form
        // of -3.
        EXPECT_EQ(tr.training_count, static_cast<std::uint16_t>(spot.tile.x));
    }
}

TEST(LandingSpot, AVanishedTargetLeavesTheTileAndTheId) {
    World w = testkit::ascii_world(kCoastMap);
    const std::uint32_t t = place(w, kTransport, 0, 2, 4);
    // No unit has the id 4242, so the tile passed in is used. Since (5, 6) is sea, the branch that
    // drops the target is not taken and the id comes back as given.
    const Landing spot = landing_spot(w, index_of(w, t), 4242, 5, 6);
    EXPECT_EQ(spot.tile, (Point{5, 6}));
    EXPECT_EQ(spot.target, 4242u);
}

// ---- The order that takes a ship across

TEST(OrderAfterLanding, Outcomes) {
    enum Target { Tile, OwnShip, EnemyShip };
    // The flag passed in and the one expected afterwards are separate, because asking to unload
    // has an effect only when the chosen spot is coast.
    struct Case {
        const char* name;
        Point transport;
        OrderKind current;
        Target target;
        Point at;
        bool unload;
        OrderKind expected;
        bool unload_on_arrival;
    };
    // The cases cover three situations: a ship at sea with an ordinary order, a ship at sea
    // already busy with one of the three landing orders, and a ship on the coast. In the first the
    // spot decides, in the second the answer is FindLanding whatever the target, and in the third
    // the way to the spot decides.
    const Case cases[] = {
        {"at sea toward the coast: sail to unload",
         {2, 4},
         OrderKind::Stand,
         Tile,
         {9, 4},
         true,
         OrderKind::SailToUnload,
         true},
        {"at sea toward land: sail to unload, no unloading asked",
         {2, 4},
         OrderKind::Stand,
         Tile,
         {13, 4},
         false,
         OrderKind::SailToUnload,
         false},
        {"at sea toward a tile at sea: move",
         {2, 4},
         OrderKind::Stand,
         Tile,
         {5, 8},
         true,
         OrderKind::Move,
         false},
        {"toward an own ship: follow it",
         {2, 4},
         OrderKind::Stand,
         OwnShip,
         {5, 8},
         false,
         OrderKind::Follow,
         false},
        {"toward an enemy ship: move",
         {2, 4},
         OrderKind::Stand,
         EnemyShip,
         {5, 8},
         false,
         OrderKind::Move,
         false},
        {"while sailing to unload: find a landing",
         {2, 4},
         OrderKind::SailToUnload,
         Tile,
         {9, 4},
         false,
         OrderKind::FindLanding,
         false},
        {"while finding a landing: find a landing",
         {2, 4},
         OrderKind::FindLanding,
         Tile,
         {13, 4},
         false,
         OrderKind::FindLanding,
         false},
        {"while realigning: find a landing",
         {2, 4},
         OrderKind::Realign,
         Tile,
         {13, 4},
         false,
         OrderKind::FindLanding,
         false},
        {"on the coast at the spot: sail to unload",
         {8, 4},
         OrderKind::Stand,
         Tile,
         {8, 4},
         true,
         OrderKind::SailToUnload,
         true},
        {"on the coast, land on the way: realign",
         {8, 4},
         OrderKind::Stand,
         Tile,
         {13, 4},
         false,
         OrderKind::Realign,
         false},
        {"on the coast, water on the way: find a landing",
         {8, 10},
         OrderKind::Stand,
         Tile,
         {13, 10},
         false,
         OrderKind::FindLanding,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w = testkit::ascii_world(kCoastMap);
        const std::uint32_t t = place(w, kTransport, 0, c.transport.x, c.transport.y);
        std::optional<std::uint32_t> target;
        // The target's owner is what separates the two ship cases: owner 0 matches the transport
        // and is followed, owner 1 does not and gives a plain Move.
        if (c.target != Tile) target = place(w, kShip, c.target == OwnShip ? 0 : 1, c.at.x, c.at.y);
        // The current order matters only off the coast, where the three landing kinds skip the
        // choice between sailing, following and moving.
        unit_of(w, t).order = Order::of_kind(c.current);
        const Order o = order_after_landing(w, index_of(w, t), target, c.at.x, c.at.y, c.unload);
        const Unit& tr = unit_of(w, t);
        EXPECT_EQ(o.kind(), c.expected);
        // The move case asks for unloading too, but its spot (5, 8) is not coast, so the flag must
        // stay down.
        EXPECT_EQ(tr.rule_byte_4, c.unload_on_arrival);
        switch (c.expected) {
            case OrderKind::SailToUnload:
                // A SailToUnload result carries the landing tile itself, which landing_spot also
                // stored in the first rule point. The bit test then confirms that this tile is
                // coast.
                EXPECT_EQ(o.point_ab(), tr.rule_points[0]);
                EXPECT_EQ(w.terrain.flags_at(o.point_ab().x, o.point_ab().y) & 0x2, 0x2);
                break;
            case OrderKind::Follow:
                EXPECT_EQ(o.a, *target);
                break;
            case OrderKind::Move:
                // The Move is built last, from the point approach_tile returned, so it is compared
                // with the second rule point and not with the tile asked for.
                EXPECT_EQ(o.point_xy(), tr.rule_points[1]);
                EXPECT_EQ(o.unit_ab(), std::nullopt);
                break;
            case OrderKind::Realign:
                EXPECT_EQ(tr.rule_points[1], c.transport) << "it meets its passengers where it is";
                break;
            default:
                break;
        }
        if (c.expected != OrderKind::SailToUnload) {
            // The other results pass through the end of order_after_landing, where the second rule
            // point and the counter are rewritten together and must agree.
            EXPECT_EQ(tr.training_count, static_cast<std::uint16_t>(tr.rule_points[1].x));
        }
    }
}

TEST(OrderAfterLanding, ASpotOnAnotherIslandMeansFindingALanding) {
    World w = testkit::ascii_world(kCoastMap);
    for (std::int32_t y = 0; y < 12; ++y)
        w.terrain.areas[w.terrain.index(13, y)] = terrain::kLandArea + 1;
    const std::uint32_t t = place(w, kTransport, 0, 8, 4);
    const Order o = order_after_landing(w, index_of(w, t), std::nullopt, 13, 4, false);
    EXPECT_TRUE(o.is(OrderKind::FindLanding));
}

// ---- The sail step's fallbacks when no path remains

TEST(SailStep, NoPathPolicies) {
    struct Case {
        const char* name;
        char tile;  // what the walled-in transport stands on
        bool even;  // both of its coordinates even
        std::uint8_t policy;
        bool unload;  // unload on arrival
        OrderKind expected;
        bool landing;  // the landing flag afterwards
        bool single_step;
    };
    // Every ship starts with its landing flag set, and only ending at sea on an even tile clears
    // it. The two retry cases differ in parity alone: at (1, 1) the retry sets the single-step
    // flag and ends in Realign, while at (2, 2) it stays on the even grid and ends in Stand.
    const Case cases[] = {
        {"realign: through set_order", '~', true, 2, true, OrderKind::Realign, true, false},
        {"end on the coast with unloading asked", ',', false, 0, true, OrderKind::UnloadAll, true,
         false},
        {"end on the coast without", ',', true, 0, false, OrderKind::Realign, true, false},
        {"end at sea on an even tile: stand", '~', true, 0, true, OrderKind::Stand, false, false},
        {"end at sea on an odd tile: realign", '~', false, 0, false, OrderKind::Realign, true,
         false},
        {"retry off the even grid, then end", '~', false, 1, false, OrderKind::Realign, true, true},
        {"retry on the even grid, then end", '~', true, 1, false, OrderKind::Stand, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rock all round; the transport stands at (1, 1) or (2, 2).
        const std::string middle = c.even ? std::string("##") + c.tile + "##" : "#####";
        // Each string puts the ship's tile at the column equal to its row: index 1 in row 1 for
        // the odd case, index 2 in row 2 for the even one.
        const std::string odd = c.even ? "#####" : std::string("#") + c.tile + "###";
        const std::vector<std::string> rows{"#####", odd, middle, "#####", "....."};
        // The views only point into the strings in rows, so rows must stay alive until the world
        // has been built from them.
        const Rows views(rows.begin(), rows.end());
        World w = testkit::ascii_world(views);
        const Point at = c.even ? Point{2, 2} : Point{1, 1};
        const std::uint32_t t = place(w, kTransport, 0, at.x, at.y);
        Unit& u = unit_of(w, t);
        // The aim and the follow-up order are filled in so that the checks can tell a change of
        // kind alone from a full set_order.
        u.order = Order::of_tile(OrderKind::SailToUnload, {4, 4});
        u.next_order = Order::stand();
        // Starts raised, since a flag that was already down could not show that the Stand outcome
        // lowers it.
        u.landing = true;
        u.rule_byte_4 = c.unload;
        // Stage 3 is the walk animation, which the odd retry replaces with the sail animation. The
        // check for stage 2 below then shows that the ending restarts the stand.
        u.anim_stage = 3;
        SailMode mode;
        mode.no_path_policy = c.policy;
        // The rock leaves no way to the goal, so every policy gives the same result and only the
        // state left behind tells them apart.
        EXPECT_EQ(sail_step(w, index_of(w, t), 4, 4, mode), movement::kNoPath);
        const Unit& r = unit_of(w, t);
        EXPECT_EQ(r.order.kind(), c.expected);
        EXPECT_EQ(r.landing, c.landing);
        EXPECT_EQ(r.rule_byte_3, c.single_step);
        EXPECT_TRUE(r.path_points.empty());
        if (c.policy == 2) {
            EXPECT_FALSE(r.next_order.has_value()) << "set_order empties the follow-up slot";
            EXPECT_EQ(r.rule_byte_4, c.unload) << "only the ending policy reads it";
        } else {
            // Policy 1 ends through policy 0 on its second pass, so both use up the unload flag,
            // including in the case at sea where unloading was asked but could not follow.
            EXPECT_FALSE(r.rule_byte_4);
            EXPECT_EQ(r.order.point_ab(), (Point{4, 4})) << "only the tag changes";
            EXPECT_EQ(r.anim_stage, 2);
        }
    }
}

// ---- Boarding

TEST(Board, FillsTheFirstFreeSlotOnlyWhileTheTransportRealigns) {
    // An empty expected slot means that the unit must stay outside; otherwise it names the index
    // the unit has to land in.
    struct Case {
        const char* name;
        OrderKind transport_order;
        std::vector<std::size_t> taken;
        std::optional<std::size_t> slot;
    };
    const Case cases[] = {
        {"realigning, empty: slot 0", OrderKind::Realign, {}, 0},
        {"realigning: the first free slot", OrderKind::Realign, {0, 2}, 1},
        {"realigning, only the last free", OrderKind::Realign, {0, 1, 2, 3, 4}, 5},
        {"realigning but full", OrderKind::Realign, {0, 1, 2, 3, 4, 5}, std::nullopt},
        {"standing", OrderKind::Stand, {}, std::nullopt},
        {"sailing to unload", OrderKind::SailToUnload, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w = testkit::ascii_world(kCoastMap);
        const std::uint32_t t = place(w, kTransport, 0, 9, 4);
        std::vector<std::uint32_t> riders;
        // The riders first stand on separate tiles of column 12, one per row, since put_aboard
        // takes each off the map from its own tile.
        for (std::size_t k = 0; k < c.taken.size(); ++k)
            riders.push_back(place(w, kFighter, 0, 12, static_cast<std::int32_t>(k)));
        const std::uint32_t u = place(w, kFighter, 0, 10, 4);
        for (std::size_t k = 0; k < c.taken.size(); ++k) put_aboard(w, t, riders[k], c.taken[k]);
        Unit& tr = unit_of(w, t);
        tr.order = Order::of_kind(c.transport_order);
        // A realigning ship is met at its second rule point, so the point is set to the tile it
        // lies on, as order_after_landing does.
        tr.rule_points[1] = tr.tile;
        unit_of(w, u).order = Order::of_unit(OrderKind::Board, t);
        // Only the boarding unit is ticked, so what changes in the transport comes from the
        // boarding itself.
        orders::unit_tick(w, index_of(w, u));
        const Unit& p = unit_of(w, u);
        const Unit& after = unit_of(w, t);
        if (c.slot) {
            EXPECT_TRUE(p.inside);
            EXPECT_TRUE(Order::eq(p.order, Order::of_unit(OrderKind::Aboard, t)));
            EXPECT_EQ(p.tile, after.tile);
            EXPECT_EQ(after.passengers[*c.slot], u);
            // The unit stood at (10, 4), and that tile must be free again once it is aboard.
            EXPECT_EQ(w.ground_occupants[w.terrain.index(10, 4)], std::nullopt) << "off its tile";
        } else {
            EXPECT_FALSE(p.inside);
            EXPECT_TRUE(p.order.is(OrderKind::Board)) << "it waits by the transport";
            EXPECT_EQ(std::ranges::count(after.passengers, u), 0);
        }
    }
}

TEST(BoardingOrder, ATransportSailingToUnloadIsNotRedirected) {
    for (const bool sailing : {false, true}) {
        SCOPED_TRACE(sailing);
        World w = testkit::ascii_world(kCoastMap);
        const std::uint32_t t = place(w, kTransport, 0, 2, 4);
        const std::uint32_t u = place(w, kFighter, 0, 12, 4);
        Unit& tr = unit_of(w, t);
        // Apart from this order both rounds are set up alike, so the differences below come from
        // the check for SailToUnload at the start of boarding_order.
        tr.order = sailing ? Order::of_tile(OrderKind::SailToUnload, {9, 9}) : Order::stand();
        // 200 lies above both limits, so the cap is visible: it drops to 10 for the redirected
        // ship and stays 200 for the one left alone.
        tr.anim_wait = 200;
        const Order o = boarding_order(w, index_of(w, u), t);
        EXPECT_TRUE(Order::eq(o, Order::of_unit(OrderKind::Board, t)));
        const Unit& r = unit_of(w, t);
        if (sailing) {
            EXPECT_EQ(r.anim_wait, 200);
            EXPECT_FALSE(r.next_order.has_value());
        } else {
            EXPECT_EQ(r.anim_wait, 10) << "a person's transport hurries";
            ASSERT_TRUE(r.next_order.has_value());
            // The unit waits on land at (12, 4) while the ship is in open water, so the order must
            // lead to a coast tile and not to the unit's own tile.
            EXPECT_TRUE(r.next_order->is(OrderKind::SailToUnload));
            EXPECT_TRUE(is_coast(w, r.next_order->point_ab()));
        }
    }
}

// ---- Unloading

// A pocket of the coast: the transport at (3, 1) and two free land tiles, (4, 1) and (5, 1).
const Rows kPocket = {"##########", "#~~,..####", "##########"};

TEST(UnloadAll, FromSlotFiveDownUntilNoTileIsFree) {
    World w = testkit::ascii_world(kPocket);
    const std::uint32_t t = place(w, kTransport, 0, 3, 1);
    // The two fighters take the only land tiles of the pocket for now. put_aboard frees both again
    // before the tick, so there is room for exactly two passengers.
    const std::uint32_t a = place(w, kFighter, 0, 4, 1);
    const std::uint32_t b = place(w, kFighter, 0, 5, 1);
    // The worker is parked on water at (1, 1) just to have a tile of its own until it is put
    // aboard.
    const std::uint32_t c = place(w, kWorker, 0, 1, 1);
    put_aboard(w, t, a, 0);
    put_aboard(w, t, b, 2);
    put_aboard(w, t, c, 5);
    unit_of(w, t).order = Order::of_kind(OrderKind::UnloadAll);
    // One tick empties as many slots as there is room for: slot 5 takes (4, 1), slot 2 takes (5,
    // 1), and slot 0 finds nothing left.
    orders::unit_tick(w, index_of(w, t));
    const Unit& tr = unit_of(w, t);
    // The order ends in Realign even though a passenger is still aboard.
    EXPECT_TRUE(tr.order.is(OrderKind::Realign));
    EXPECT_EQ(tr.passengers[0], a) << "no free tile within 6 is left for slot 0";
    EXPECT_EQ(tr.passengers[2], std::nullopt);
    EXPECT_EQ(tr.passengers[5], std::nullopt);
    EXPECT_TRUE(unit_of(w, a).inside);
    EXPECT_EQ(unit_of(w, c).tile, (Point{4, 1})) << "slot 5 goes first, to the nearest tile";
    EXPECT_EQ(unit_of(w, b).tile, (Point{5, 1}));
    for (const std::uint32_t id : {b, c}) {
        const Unit& p = unit_of(w, id);
        EXPECT_FALSE(p.inside);
        EXPECT_TRUE(p.order.is(OrderKind::Stand));
        EXPECT_FALSE(p.next_order.has_value());
        // The pixel position is the tile times 32, so (4, 1) becomes (128, 32); a passenger must
        // not keep the pixel position of the ship.
        EXPECT_EQ(p.pixel, (Point{p.tile.x * 32, p.tile.y * 32}));
        EXPECT_EQ(w.ground_occupants[w.terrain.index(p.tile.x, p.tile.y)], id);
    }
}

TEST(UnloadAll, OffTheCoastNobodyLeaves) {
    World w = testkit::ascii_world(kCoastMap);
    // Column 6 is water, two tiles short of the coast, so the order is given up and the slot keeps
    // its passenger.
    const std::uint32_t t = place(w, kTransport, 0, 6, 4);
    const std::uint32_t a = place(w, kFighter, 0, 12, 4);
    put_aboard(w, t, a, 0);
    unit_of(w, t).order = Order::of_kind(OrderKind::UnloadAll);
    orders::unit_tick(w, index_of(w, t));
    EXPECT_TRUE(unit_of(w, t).order.is(OrderKind::Realign));
    EXPECT_EQ(unit_of(w, t).passengers[0], a);
}

TEST(UnloadCommand, OnlyTheOwnersLivingUnloadingTransportAndSlotsUpToFive) {
    struct Case {
        const char* name;
        std::uint8_t player;
        std::uint8_t slot;
        OrderKind transport_order;
        bool dying;
        bool vanished_passenger;
        bool out;
    };
    // Each refused case fails one check alone. Owner, slot number and dying are tested by the
    // command itself, while the sailing ship and the vanished passenger get as far as unload_slot
    // and are turned away there.
    const Case cases[] = {
        {"the owner, realigning", 0, 3, OrderKind::Realign, false, false, true},
        {"the owner, unloading", 0, 3, OrderKind::UnloadAll, false, false, true},
        {"another player", 1, 3, OrderKind::Realign, false, false, false},
        {"an owner past the slots", 200, 3, OrderKind::Realign, false, false, false},
        {"slot 6", 0, 6, OrderKind::Realign, false, false, false},
        {"slot 255", 0, 255, OrderKind::Realign, false, false, false},
        {"a dying transport", 0, 3, OrderKind::Realign, true, false, false},
        {"a sailing transport", 0, 3, OrderKind::Move, false, false, false},
        {"a passenger that vanished", 0, 3, OrderKind::Realign, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w = testkit::ascii_world(kCoastMap);
        const std::uint32_t t = place(w, kTransport, 0, 8, 4);
        const std::uint32_t p = place(w, kFighter, 0, 12, 4);
        put_aboard(w, t, p, 3);
        Unit& tr = unit_of(w, t);
        tr.order = Order::of_kind(c.transport_order);
        tr.dying = c.dying;
        // The slot now names an id that no unit has, while the real fighter stays marked as
        // inside. Nothing may change: the stale id remains in the slot and the fighter is not put
        // out.
        if (c.vanished_passenger) tr.passengers[3] = 4242;
        unload_passenger_command(w, c.player, t, c.slot);
        // What the slot must still hold when the command is refused: the stale id in the vanished
        // case, the fighter's id otherwise.
        const std::uint32_t held = c.vanished_passenger ? 4242 : p;
        EXPECT_EQ(unit_of(w, t).passengers[3], c.out ? std::nullopt : std::optional(held));
        EXPECT_EQ(unit_of(w, p).inside, !c.out);
    }
    World w = testkit::ascii_world(kCoastMap);
    unload_passenger_command(w, 0, 4242, 0);  // no such transport: nothing to do
}

TEST(UnloadSlot, APassengerOfATypePastTheTableLandsOnLand) {
    World w = testkit::ascii_world(kPocket);
    const std::uint32_t t = place(w, kTransport, 0, 3, 1);
    const std::uint32_t p = place(w, kFighter, 0, 5, 1);
    put_aboard(w, t, p, 0);
    // The type is changed only after boarding, so just the unloading has to cope with it. The
    // passenger is treated as a land unit and takes (4, 1), the nearer land tile, not (5, 1) where
    // it was first placed.
    w.units.set_type(unit_of(w, p), 200);
    unit_of(w, t).order = Order::of_kind(OrderKind::Realign);
    unload_slot(w, index_of(w, t), 0);
    EXPECT_EQ(unit_of(w, p).tile, (Point{4, 1}));
    unload_slot(w, index_of(w, t), 6);  // past the slots: nothing
}

// ---- Finding a landing

TEST(FindLanding, NothingWithinTenRealigns) {
    // Land all round one odd water tile; the map's edge lies 11 tiles away.
    std::vector<std::string> rows(23, std::string(23, '.'));
    // The ship's own tile is the only water and has odd coordinates, so it cannot serve as the
    // even tile being looked for. From 11, both the first and the last row and column of a map of
    // 23 are 11 tiles away.
    rows[11][11] = '~';
    const Rows views(rows.begin(), rows.end());
    World w = testkit::ascii_world(views);
    const std::uint32_t t = place(w, kTransport, 0, 11, 11);
    unit_of(w, t).order = Order::of_kind(OrderKind::FindLanding);
    orders::unit_tick(w, index_of(w, t));
    EXPECT_TRUE(unit_of(w, t).order.is(OrderKind::Realign));
}

TEST(FindLanding, HeadsForAnEvenTileOfOpenWater) {
    World w = testkit::ascii_world(kCoastMap);
    // Column 7 is the last column of water and both coordinates are odd, so the ship must look for
    // another tile and cannot take the landing order at once.
    const std::uint32_t t = place(w, kTransport, 0, 7, 5);
    Unit& u = unit_of(w, t);
    u.order = Order::of_kind(OrderKind::FindLanding);
    // An old goal on land and a counter that is not zero, so the checks below show that the tick
    // replaces both.
    u.rule_points[0] = {12, 5};
    u.rule_word = 9;
    orders::unit_tick(w, index_of(w, t));
    const Unit& r = unit_of(w, t);
    EXPECT_TRUE(r.order.is(OrderKind::FindLanding));
    const Point goal = r.rule_points[0];
    // The low bit of the OR is clear only when both coordinates are even: 6 and 4 pass, 7 and 4 do
    // not.
    EXPECT_EQ((goal.x | goal.y) & 1, 0);
    // The mask takes in the land and coast bits as well as 0x40, so the check covers more than the
    // open water bit.
    EXPECT_EQ(w.terrain.flags_at(goal.x, goal.y) & 0x843, terrain::kWater) << "open water";
    EXPECT_LE(std::max(std::abs(goal.x - 7), std::abs(goal.y - 5)), 10);
    EXPECT_EQ(r.training_count, goal.x);
    EXPECT_EQ(r.rule_word, 0) << "the blocked counter starts again";
}

TEST(FindLanding, OnAnEvenTileOfOpenWaterItTakesTheLandingOrder) {
    World w = testkit::ascii_world(kCoastMap);
    // Both coordinates are even here, unlike the test before, so the ship is already on the kind
    // of tile it was looking for.
    const std::uint32_t t = place(w, kTransport, 0, 6, 4);
    Unit& u = unit_of(w, t);
    u.order = Order::of_kind(OrderKind::FindLanding);
    // The destination on land that the ship still has to serve; the new order must lead to a coast
    // tile on the way there.
    u.rule_points[1] = {13, 4};
    u.landing = true;
    // Raised beforehand so that the check at the end can show it being cleared.
    u.rule_byte_3 = true;
    orders::unit_tick(w, index_of(w, t));
    const Unit& r = unit_of(w, t);
    EXPECT_TRUE(r.order.is(OrderKind::SailToUnload));
    EXPECT_TRUE(is_coast(w, r.order.point_ab()));
    EXPECT_FALSE(r.rule_byte_3);
}

// ---- The unit tick

TEST(UnitTick, CastRanges) {
    // Spells 38 to 56; 38 and 48 are cast where the caster stands.
    constexpr std::array<std::int32_t, 19> kRanges = {0, 6, 0, 10, 6,  10, 10, 6,  10, 12,
                                                      0, 6, 6, 10, 12, 6,  6,  10, 12};
    // The counter is an int on purpose: a one-byte counter would wrap from 255 to 0 and the loop
    // would not end.
    for (int spell = 0; spell < 256; ++spell) {
        const std::int32_t expected =
            spell >= 38 && spell <= 56 ? kRanges[static_cast<std::size_t>(spell - 38)] : 0;
        EXPECT_EQ(orders::cast_range(static_cast<std::uint8_t>(spell)), expected) << spell;
    }
}

// What the tick changes, for comparing two worlds after it.
struct Trace {
    // A copy of one unit's state, kept by value so that it does not depend on the world it was
    // taken from.
    struct Of {
        std::uint32_t id;
        Point tile, pixel;
        Order order;
        std::optional<Order> next_order;
        std::uint8_t anim_stage, anim_wait, facing;
        bool inside, dying, carrying;
        std::vector<Point> path;
        std::optional<std::uint32_t> linked;
        std::array<std::optional<std::uint32_t>, 6> passengers;
        // Compares all members of the struct, so a field added here takes part in the comparison
        // at once, but trace has to fill it in as well.
        friend bool operator==(const Of&, const Of&) = default;
    };
    std::vector<Of> units;
    // The random generator's state is compared too, so a step that draws a different number of
    // values shows up even when the units look alike.
    world::Rng rng;
    // Player 0 owns the units these cases place, so only that player's stock is recorded.
    std::uint32_t gold, lumber;
    friend bool operator==(const Trace&, const Trace&) = default;
};

Trace trace(const World& w) {
    Trace t{{}, w.rng, w.players[0].gold, w.players[0].lumber};
    for (const Unit& u : w.units) {
        // The values are matched to the members of Of by position, so their order must follow the
        // declaration.
        t.units.push_back({u.id,
                           u.tile,
                           u.pixel,
                           u.order,
                           u.next_order,
                           u.anim_stage,
                           u.anim_wait,
                           u.facing,
                           u.inside,
                           u.dying,
                           u.carrying,
                           {u.path_points.begin(), u.path_points.end()},
                           u.linked_unit.get(),
                           u.passengers});
    }
    return t;
}

TEST(UnitTick, EachKindRunsItsStep) {
    using Step = std::function<void(World&, std::size_t)>;
    using Check = std::function<void(const Unit&)>;
    // A case fills in either the step or the check and leaves the other empty; the loop below
    // picks its path by testing check.
    struct Case {
        const char* name;
        std::uint8_t type;
        Point at;
        std::function<Order(World&)> order;
        Step step;    // the module step the kind must run, compared through a twin world
        Check check;  // or what the transport and idle steps must leave
    };
    // The order is made by a function because some orders need the id of a hall that must first be
    // placed in the same world. This wraps an order that needs nothing from the world.
    const auto fixed = [](Order o) { return [o](World&) { return o; }; };
    const auto hall = [](World& w) { return place(w, kHall, 0, 12, 8); };
    const Case cases[] = {
        {"Build",
         kWorker,
         {11, 2},
         fixed(Order::build(kHall, {12, 8}, std::nullopt)),
         [](World& w, std::size_t i) {
             // Copied first, so that the arguments do not depend on the unit's order while the
             // step is free to change it.
             const Order o = w.units[i].order;
             build::build_step(w, i, o.flag, o.x, o.y, std::nullopt);
         },
         {}},
        {"Repair",
         kWorker,
         {11, 2},
         [&](World& w) { return Order::of_unit(OrderKind::Repair, hall(w)); },
         [](World& w, std::size_t i) { repair::repair_step(w, i, w.units[i].order.a); },
         {}},
        {"Harvest",
         kWorker,
         {11, 2},
         fixed(Order::harvest(std::nullopt, {14, 9}, false)),
         [](World& w, std::size_t i) { harvest::harvest_step(w, i, std::nullopt, 14, 9, false); },
         {}},
        {"ReturnGoods",
         kWorker,
         {11, 2},
         [&](World& w) { return Order::of_optional_unit(OrderKind::ReturnGoods, hall(w)); },
         [](World& w, std::size_t i) { harvest::return_step(w, i, w.units[i].order.unit_ab()); },
         {}},
        {"EnterBuilding",
         kWorker,
         {11, 2},
         [&](World& w) { return Order::enter_building(hall(w), false); },
         [](World& w, std::size_t i) {
             // The order stores its yes-or-no argument as a number in b, so it is turned back into
             // a bool here.
             harvest::enter_step(w, i, w.units[i].order.a, w.units[i].order.b != 0);
         },
         {}},
        {"InsideBuilding",
         kWorker,
         {12, 8},
         [&](World& w) { return Order::of_optional_unit(OrderKind::InsideBuilding, hall(w)); },
         [](World& w, std::size_t i) { harvest::leave_building(w, i); },
         {}},
        {"Construct",
         kWorker,
         {11, 2},
         fixed(Order::of_optional_unit(OrderKind::Construct, 1)),
         {},
         [](const Unit& u) {
             // The unit starts with a wait of 5 and a link to 4242, so both values show the work
             // of the tick.
             EXPECT_EQ(u.anim_wait, 255);
             EXPECT_EQ(u.linked_unit, std::nullopt);
         }},
        {"Realign",
         kTransport,
         {6, 4},
         fixed(Order::of_kind(OrderKind::Realign)),
         {},
         [](const Unit& u) { EXPECT_EQ(u.anim_stage, 2); }},
        {"Aboard",
         kFighter,
         {11, 2},
         fixed(Order::of_unit(OrderKind::Aboard, 4242)),
         {},
         [](const Unit& u) { EXPECT_EQ(u.anim_stage, 2); }},
        {"UnloadAll",
         kTransport,
         {6, 4},
         fixed(Order::of_kind(OrderKind::UnloadAll)),
         {},
         [](const Unit& u) { EXPECT_TRUE(u.order.is(OrderKind::Realign)); }},
        {"SailToUnload",
         kTransport,
         {2, 4},
         fixed(Order::of_tile(OrderKind::SailToUnload, {8, 4})),
         {},
         [](const Unit& u) {
             // Either result counts as setting sail: the ship has left its tile, or it still
             // stands there but has a path to follow.
             const bool moved = u.tile != Point{2, 4};
             EXPECT_TRUE(moved || !u.path_points.empty()) << "it sets sail";
         }},
        {"FindLanding",
         kTransport,
         {7, 5},
         fixed(Order::of_kind(OrderKind::FindLanding)),
         {},
         [](const Unit& u) { EXPECT_EQ((u.rule_points[0].x | u.rule_points[0].y) & 1, 0); }},
        {"Board a transport that is gone",
         kFighter,
         {11, 2},
         fixed(Order::of_unit(OrderKind::Board, 4242)),
         {},
         [](const Unit& u) { EXPECT_TRUE(u.order.is(OrderKind::Stand)); }},
        {"Cast at a unit that is gone",
         kFighter,
         {11, 2},
         fixed(Order::cast(39, 4242, {3, 3})),
         {},
         [](const Unit& u) { EXPECT_TRUE(u.order.is(OrderKind::Stand)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Builds the same start in every world by the same calls in the same order, so ids and
        // positions agree and the traces can be compared.
        const auto make = [&](World& w) {
            const std::uint32_t id = place(w, c.type, 0, c.at.x, c.at.y);
            Unit& u = unit_of(w, id);
            // The link, the walk stage and the wait are given distinct values so that a step which
            // resets them leaves a visible difference.
            w.units.set_link(u, 4242);
            u.anim_stage = 3;
            u.anim_wait = 5;
            const Order o = c.order(w);
            // The unit is looked up again because c.order may have placed a hall, and the earlier
            // reference should not be relied on after units are added.
            unit_of(w, id).order = o;
            if (o.is(OrderKind::InsideBuilding)) {
                Unit& inside = unit_of(w, id);
                // A unit inside a building does not occupy its tile, so it is taken off the map
                // before the flag is set.
                w.set_occupant(inside, inside.tile.x, inside.tile.y, false, id);
                inside.inside = true;
            }
            return id;
        };
        World ticked = testkit::ascii_world(kCoastMap);
        const std::uint32_t id = make(ticked);
        orders::unit_tick(ticked, index_of(ticked, id));
        if (c.check) {
            c.check(unit_of(ticked, id));
            continue;
        }
        World twin = testkit::ascii_world(kCoastMap);
        make(twin);
        World updated = testkit::ascii_world(kCoastMap);
        make(updated);
        // False means that the tick goes on to the step of the order's kind. The twin therefore
        // runs the two halves by hand: first the update, then the step named by the case.
        ASSERT_FALSE(orders::update_order(twin, index_of(twin, id)));
        // The third world stops after the update, which gives the state a tick would leave if its
        // step did nothing.
        orders::update_order(updated, index_of(updated, id));
        c.step(twin, index_of(twin, id));
        // Equality with the twin shows that the tick ran the expected step with the expected
        // arguments, while the difference from the third world rules out a match between two idle
        // runs.
        EXPECT_EQ(trace(ticked), trace(twin));
        EXPECT_NE(trace(ticked), trace(updated)) << "the step must have done something";
    }
}

}  // namespace
}  // namespace kh::transport
