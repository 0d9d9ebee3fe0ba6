// The order update, target acquisition, fleeing, the fire checks and idle behaviour.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "sim/idle.h"
#include "sim/orders.h"
#include "sim/path.h"
#include "sim/rescue.h"
#include "sim/world/upkeep.h"
#include "testkit/ascii_world.h"

namespace kh::orders {
namespace {

using testkit::index_of;
using testkit::unit_of;
using world::Layer;
using world::Order;
using world::OrderKind;
using world::Rng;
using world::World;

// These type ids get their weapons in `field`, which arms the fighter, peasant, ranger, berserker,
// ship and catapult. The flyer, transport, platform and critter are given no attack flag there, so
// a test that needs one of them armed has to add it.
constexpr std::uint8_t kFighter = testkit::kWalker;
constexpr std::uint8_t kPeasant = testkit::kWorker;
constexpr std::uint8_t kShip = testkit::kShip;
constexpr std::uint8_t kFlyer = testkit::kFlyer;
constexpr std::uint8_t kTransport = testkit::kTransport;
constexpr std::uint8_t kCatapult = 12;  // fires at the ground
constexpr std::uint8_t kPlatform = 86;
constexpr std::uint8_t kRanger = udta::kTypeRanger;
constexpr std::uint8_t kBerserker = udta::kTypeBerserker;
constexpr std::uint8_t kCritter = udta::kTypeCritter;

// An open 32 × 32 field with a coast column at x = 30 and water at x = 31.
World field(std::uint32_t seed = 1) {
    // Thirty dots plus the two characters of ",~" make each row 32 tiles wide. `views` points into
    // `rows`, so `rows` has to stay alive until the world has been built.
    std::vector<std::string> rows(32, std::string(30, '.') + ",~");
    std::vector<std::string_view> views(rows.begin(), rows.end());
    World w = testkit::ascii_world(views, {}, seed);
    // The attack flag is added to the flags the type already has, while range, layers and reaction
    // values are overwritten. In `layers`, 1 is land, 2 is sea and 4 is air, so 7 reaches all
    // three and the ship's 3 reaches land and sea.
    auto arm = [&](std::uint8_t type, std::uint8_t range, std::uint8_t layers) {
        udta::UnitType& t = w.unit_types[type];
        t.flags |= udta::kFlagCanAttack;
        t.range = range;
        t.can_target = layers;
        t.react_person = 6;
        t.react_computer = 8;
        // All armed types share one priority, so scores between them differ only through the bonus
        // for arms and range and through the distance. The score test relies on this 10.
        t.priority = 10;
    };
    arm(kFighter, 1, 1);
    arm(kPeasant, 1, 1);
    arm(kRanger, 4, 7);
    arm(kBerserker, 4, 7);
    arm(kShip, 4, 3);
    arm(kCatapult, 8, 1);
    w.unit_types[kCatapult].flags |= 0x01 | udta::kFlagAttacksGround;
    w.unit_types[kCatapult].size_w = w.unit_types[kCatapult].size_h = 1;
    for (const std::uint8_t t : {kRanger, kBerserker, kCritter}) {
        w.unit_types[t].flags |= 0x01;
        w.unit_types[t].size_w = w.unit_types[t].size_h = 1;
        w.unit_types[t].hit_points = 60;
    }
    // Assigned, not added: the platform ends up with just these two flags and therefore counts as
    // unarmed.
    w.unit_types[kPlatform].flags = udta::kFlagBuilding | udta::kFlagOilPlatform;
    w.unit_types[kPlatform].size_w = w.unit_types[kPlatform].size_h = 1;
    w.unit_types[kPlatform].hit_points = 60;
    return w;
}

// A unit placed and seen by everyone now (the vision pass would clear its unseen bits).
std::uint32_t place(World& w, std::uint8_t type, std::uint8_t owner, std::int32_t x,
                    std::int32_t y) {
    const std::uint32_t id = testkit::place(w, type, owner, x, y);
    unit_of(w, id).hidden_from = 0;
    return id;
}

// ---- Reach, range and score

TEST(Acquisition, WhatAWeaponReaches) {
    // `layers` becomes the attacker's target mask and `attacker_flags` are added to its type.
    // `on_coast` moves the target from the land column x = 29 to the coast column x = 30.
    struct Case {
        const char* name;
        std::uint8_t target_type;
        Layer layer;
        bool on_coast;
        std::uint32_t attacker_flags;
        std::uint8_t layers;
        bool found;
    };
    // The platform stands on the ground layer yet answers to the sea bit, so its type decides and
    // not its layer. The transport at x = 30 answers to the land bit because of the coast tile.
    // The last two rows show the sea attacker flag overruling the mask: mask 0 still finds a ship,
    // and mask 7 still misses a land unit.
    const Case cases[] = {
        {"a flyer by the air bit", kFlyer, Layer::Air, false, 0, 4, true},
        {"a flyer without it", kFlyer, Layer::Air, false, 0, 3, false},
        {"a land unit by the land bit", kFighter, Layer::Ground, false, 0, 1, true},
        {"a land unit by the sea bit only", kFighter, Layer::Ground, false, 0, 2, false},
        {"a ship by the sea bit", kShip, Layer::Sea, false, 0, 2, true},
        {"a ship by the land bit only", kShip, Layer::Sea, false, 0, 1, false},
        {"a platform by the sea bit", kPlatform, Layer::Ground, false, 0, 2, true},
        {"a platform by the land bit only", kPlatform, Layer::Ground, false, 0, 1, false},
        {"a transport on the coast by the land bit", kTransport, Layer::Sea, true, 0, 1, true},
        {"a transport at sea by the land bit", kTransport, Layer::Sea, false, 0, 1, false},
        {"a sea attacker at a ship", kShip, Layer::Sea, false, udta::kFlagSeaAttacker, 0, true},
        {"a sea attacker at a land unit", kFighter, Layer::Ground, false, udta::kFlagSeaAttacker, 7,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case edits the shared type table, so it needs a world of its own; otherwise flags
        // added for one case would leak into the next.
        World w = field();
        w.unit_types[kFighter].can_target = c.layers;
        w.unit_types[kFighter].flags |= c.attacker_flags;
        const auto u = place(w, kFighter, 0, 28, 10);
        // From x = 28 the target is one tile away at x = 29 or two at x = 30. Both lie inside the
        // search radius of 2, so a miss can only come from the weapon rules.
        const auto t = place(w, c.target_type, 1, c.on_coast ? 30 : 29, 10);
        // The layer is set by hand because ships and flyers are placed here on land or coast
        // tiles.
        unit_of(w, t).layer = c.layer;
        const auto found = search_targets(w, index_of(w, u), std::nullopt, 2, false);
        EXPECT_EQ(found.has_value(), c.found);
    }
}

TEST(Acquisition, RangeWithUpgradesAndAtLeastOne) {
    struct Case {
        const char* name;
        std::uint8_t type;
        std::uint8_t range;
        std::uint8_t upgrade;  // the type-18 flag when not 0, the type-19 byte as it is
        std::int32_t distance;
        bool in_range;
    };
    // The two upgrades work differently. For type 18 it is a yes or no worth one tile, so a value
    // of 2 still gives 4 + 1 = 5. For type 19 the byte itself is added, so 2 gives 4 + 2 = 6. A
    // range of 0 is treated as 1, which is why a neighbour can still be hit.
    const Case cases[] = {
        {"range 0 reaches a neighbour", kFighter, 0, 0, 1, true},
        {"range 0 not two tiles", kFighter, 0, 0, 2, false},
        {"range 4 at 4", kRanger, 4, 0, 4, true},
        {"range 4 not at 5", kRanger, 4, 0, 5, false},
        {"type 18 upgraded at 5", kRanger, 4, 1, 5, true},
        {"type 18 flag 2 still one more, not at 6", kRanger, 4, 2, 6, false},
        {"type 19 upgraded at 5", kBerserker, 4, 1, 5, true},
        {"type 19 upgraded not at 6", kBerserker, 4, 1, 6, false},
        {"type 19 byte 2 at 6", kBerserker, 4, 2, 6, true},
        {"type 19 byte 2 not at 7", kBerserker, 4, 2, 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w = field();
        w.unit_types[c.type].range = c.range;
        // Both fields are filled in every case, and the attacker's type decides which one counts.
        // The fighter rows use 0 for both.
        w.players[0].derived.range_flag_18 = c.upgrade != 0;
        w.players[0].derived.range_bonus_19 = c.upgrade;
        const auto u = place(w, c.type, 0, 10, 10);
        const auto t = place(w, kFighter, 1, 10 + c.distance, 10);
        EXPECT_EQ(target_in_range(w, unit_of(w, u), unit_of(w, t)), c.in_range);
    }
}

TEST(Acquisition, ScoreByArmsRangeAndDistance) {
    World w = field();
    w.unit_types[kPeasant].flags &= ~udta::kFlagCanAttack;
    w.unit_types[kPeasant].priority = 30;
    const auto u = place(w, kRanger, 0, 10, 10);
    const auto unarmed = place(w, kPeasant, 1, 14, 10);
    const auto near_armed = place(w, kFighter, 1, 13, 10);
    const auto far_armed = place(w, kFighter, 1, 17, 10);
    const auto flyer = place(w, kFlyer, 1, 10, 12);
    // The flag is set after the flyer was placed and still counts, because the score reads the
    // type table when it is called.
    w.unit_types[kFlyer].flags |= udta::kFlagCanAttack;
    const auto score = [&](std::uint32_t t) {
        return target_score(w, unit_of(w, u), unit_of(w, t));
    };
    // The score is the priority, plus 65536 for each step of threat, minus the squared distance
    // divided by 4 in whole numbers. This peasant is 4 tiles off and within range, but being
    // unarmed it gets no bonus: 30 - 16 / 4 = 26.
    EXPECT_EQ(score(unarmed), 30 - 16 / 4);
    // Armed and 3 tiles away, inside the ranger's range of 4, earns two steps: 10 + 131072 - 2 =
    // 131080. The next unit, armed but 7 tiles away, earns one step: 10 + 65536 - 12 = 65534. The
    // steps are so large that arms and range outweigh the priorities used here.
    EXPECT_EQ(score(near_armed), 10 + 2 * 65536 - 9 / 4);
    EXPECT_EQ(score(far_armed), 10 + 65536 - 49 / 4);
    // The armed flyer two tiles away earns three steps, and its distance costs 4 / 4 = 1.
    EXPECT_EQ(score(flyer), w.unit_types[kFlyer].priority + 3 * 65536 - 1);
    w.unit_types[kPeasant].priority = 2;
    // The sum would be 2 - 4 = -2. Raising it to 1 keeps even a poor target above zero.
    EXPECT_EQ(score(unarmed), 1);  // below 2 counts as 1
}

TEST(Acquisition, EqualScoresKeepTheFirstRow) {
    for (const bool upper_first : {true, false}) {
        World w = field();
        const auto u = place(w, kFighter, 0, 10, 10);
        // Both enemies are one diagonal step from the attacker, so their scores tie. Swapping the
        // columns between the two rounds shows that the upper row wins whichever side it is on.
        const auto above = place(w, kFighter, 1, upper_first ? 11 : 9, 9);
        const auto below = place(w, kFighter, 1, upper_first ? 9 : 11, 11);
        EXPECT_EQ(search_targets(w, index_of(w, u), std::nullopt, 3, false), above);
        (void)below;
    }
}

TEST(Acquisition, SkipsFriendsAlliesNobodyAndTheUnseen) {
    World w = field();
    const auto u = place(w, kFighter, 0, 10, 10);
    const auto own = place(w, kFighter, 0, 11, 10);
    const auto ally = place(w, kFighter, 2, 9, 10);
    // Alliances are a bit mask by player number, here bit 2 on the searching player's side.
    w.players[0].allies |= 1u << 2;
    const auto neutral = place(w, kFighter, 15, 10, 11);
    const auto hidden = place(w, kFighter, 1, 10, 9);
    unit_of(w, hidden).inside = true;
    const auto unseen = place(w, kFighter, 1, 11, 11);
    // Clearing `seen_by` alone is enough to hide the unit from the search, although `hidden_from`
    // is still 0 from `place`.
    unit_of(w, unseen).seen_by = 0;
    const auto dying = place(w, kFighter, 1, 9, 9);
    unit_of(w, dying).dying = true;
    (void)own, (void)ally, (void)neutral;
    // All six units stand within the radius of 3, and each is ruled out for a different reason.
    // One broken rule is enough to make this search return something.
    EXPECT_EQ(search_targets(w, index_of(w, u), std::nullopt, 3, false), std::nullopt);
    // A plain enemy is added as a control: finding it shows that the empty result above came from
    // the exclusions and not from the radius or the weapon.
    const auto enemy = place(w, kFighter, 1, 12, 12);
    EXPECT_EQ(search_targets(w, index_of(w, u), std::nullopt, 3, false), enemy);
    // Owners past the table and types past it are only skipped or scored as zeros.
    unit_of(w, u).owner = 200;
    w.units.set_type(unit_of(w, enemy), 250);
    EXPECT_NO_FATAL_FAILURE(search_targets(w, index_of(w, u), std::nullopt, 3, false));
}

TEST(Acquisition, AttackOrderKind) {
    struct Case {
        const char* name;
        std::uint8_t mode;
        bool acquired;
        std::uint8_t owner_code;
        bool armed_target;
        OrderKind kind;
    };
    // Modes 1 and 2 fix the kind of order by themselves. In mode 0 an acquired target is attacked
    // outright. Otherwise a person's unit only holds and attacks, while computer and active rescue
    // players attack outright if the target is armed and hold if it is not.
    const Case cases[] = {
        {"mode 1", 1, false, world::kPerson, false, OrderKind::AttackUnit},
        {"mode 2", 2, true, world::kComputer, true, OrderKind::StandGroundAttack},
        {"mode 0 acquired", 0, true, world::kPerson, false, OrderKind::AttackUnit},
        {"mode 0 person", 0, false, world::kPerson, true, OrderKind::HoldAttack},
        {"mode 0 computer, armed target", 0, false, world::kComputer, true, OrderKind::AttackUnit},
        {"mode 0 computer, unarmed target", 0, false, world::kComputer, false,
         OrderKind::HoldAttack},
        {"mode 0 rescue player, armed target", 0, false, world::kRescuableActive, true,
         OrderKind::AttackUnit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w = field();
        w.players[0].owner_code = c.owner_code;
        const auto u = place(w, kFighter, 0, 10, 10);
        // The flyer serves as the unarmed target because `field` gives it no attack flag.
        const auto t = place(w, c.armed_target ? kFighter : kFlyer, 1, 12, 10);
        const Order o = attack_order(w, index_of(w, u), c.mode, t, c.acquired);
        EXPECT_EQ(o.kind(), c.kind);
        EXPECT_EQ(o.a, t);
    }
    World w = field();
    w.players[0].owner_code = world::kComputer;
    const auto u = place(w, kFighter, 0, 10, 10);
    // No unit has the id 999. Even for a computer player a missing target is handled like an
    // unarmed one, so the order falls back to `HoldAttack`.
    EXPECT_EQ(attack_order(w, index_of(w, u), 0, 999, false).kind(), OrderKind::HoldAttack);
}

// ---- Fleeing

TEST(Flee, RunsAlongTheAttackersFacingWithTwoDraws) {
    struct Case {
        const char* name;
        std::uint8_t type;
        Point at;
        std::uint8_t facing;
        Layer layer;
    };
    // Facing 2 from (10,10) on land gives x = 10 + 4 - 2 + 0..7, so 12 to 19, and y = 8 to 15. At
    // the top edge y = 1 - 4 - 2 + 0..7 runs from -5 to 2 and is clamped to 0 where negative. The
    // left edge does the same with x.
    const Case cases[] = {
        {"east on land, 4 tiles", kPeasant, {10, 10}, 2, Layer::Ground},
        {"clamped at the top edge", kPeasant, {10, 1}, 0, Layer::Ground},
        {"clamped at the left edge", kPeasant, {1, 10}, 6, Layer::Ground},
        {"a flyer, 8 tiles and even", kFlyer, {11, 11}, 3, Layer::Air},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w = field();
        w.unit_types[c.type].flags |= udta::kFlagWorker;
        const auto u = place(w, c.type, 0, c.at.x, c.at.y);
        // The attacker's position plays no part in the expected goal; only its facing does. The
        // fleeing unit runs the way the attacker faces, not away from where it stands.
        const auto a = place(w, kFighter, 1, 20, 20);
        unit_of(w, a).facing = c.facing;
        w.units.set_link(unit_of(w, u), a);
        unit_of(w, u).layer = c.layer;
        w.rng = Rng(12345);
        // A twin generator with the same seed predicts the draws. The first goes to x and the
        // second to y, so changing the order in `flee` would change the goal.
        Rng copy(12345);
        const std::int32_t r1 = static_cast<std::int32_t>(copy.next() & 7);
        const std::int32_t r2 = static_cast<std::int32_t>(copy.next() & 7);
        const std::int32_t s = c.layer == Layer::Ground ? 4 : 8;
        const Point step = path::kCodeSteps[c.facing];
        Point goal{std::clamp(c.at.x + step.x * s + r1 - 2, 0, 31),
                   std::clamp(c.at.y + step.y * s + r2 - 2, 0, 31)};
        // Units off the ground layer get even coordinates. Clearing the low bit after the clamp
        // rounds down, so 31 becomes 30 and the goal stays on the map.
        if (c.layer != Layer::Ground) goal = {goal.x & ~1, goal.y & ~1};
        ASSERT_TRUE(flee(w, index_of(w, u)));
        const world::Unit& fled = unit_of(w, u);
        EXPECT_EQ(fled.order.kind(), OrderKind::Move);  // installed at once: it was not walking
        EXPECT_EQ(fled.order.point_xy(), goal);
        EXPECT_EQ(fled.linked_unit, std::nullopt);
        // Comparing the whole generator state proves that exactly two draws were taken. One more
        // or one fewer would shift each later random result in the simulation.
        EXPECT_EQ(w.rng, copy);
    }
}

TEST(Flee, WhoFleesAndWhoStrikesBack) {
    World w = field();
    const auto worker = place(w, kPeasant, 0, 10, 10);
    const auto other = place(w, kPeasant, 1, 11, 10);
    w.units.set_link(unit_of(w, worker), other);
    ASSERT_TRUE(flee(w, index_of(w, worker)));
    // A worker hit by another worker does not run. `flee` still returns true, but it queues an
    // `Attack` on the attacker in `next_order`.
    ASSERT_TRUE(unit_of(w, worker).next_order.has_value());
    EXPECT_TRUE(
        Order::eq(*unit_of(w, worker).next_order, Order::of_unit(OrderKind::Attack, other)));

    // A computer's unit flees only while it stands; a person's also from a repair.
    w.players[0].owner_code = world::kComputer;
    const auto fighter = place(w, kFighter, 1, 12, 12);
    const auto busy = place(w, kPeasant, 0, 5, 5);
    // The worker flag is cleared on the type, so this unit cannot take the worker against worker
    // path and only its owner and its order decide.
    w.unit_types[kPeasant].flags &= ~udta::kFlagWorker;
    w.units.set_link(unit_of(w, busy), fighter);
    unit_of(w, busy).order = Order::of_unit(OrderKind::Repair, fighter);
    EXPECT_FALSE(flee(w, index_of(w, busy)));
    w.players[0].owner_code = world::kPerson;
    // The link is not set again, so the refused call above must have kept the attacker for this
    // one to succeed. Only the owner code differs between the two calls.
    EXPECT_TRUE(flee(w, index_of(w, busy)));

    // A vanished attacker is forgotten.
    w.units.set_link(unit_of(w, busy), 9999);
    EXPECT_FALSE(flee(w, index_of(w, busy)));
    EXPECT_EQ(unit_of(w, busy).linked_unit, std::nullopt);
}

// ---- Friendly fire

TEST(FriendlyFire, APersonHoldsAtOneAComputerAtThree) {
    struct Case {
        std::uint8_t owner_code;
        int crowd;
        bool holds;
    };
    // The thresholds are tested on both sides: 0 and 1 own units for a person, 2 and 3 for a
    // computer.
    const Case cases[] = {
        {world::kPerson, 0, false},
        {world::kPerson, 1, true},
        {world::kComputer, 2, false},
        {world::kComputer, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.owner_code) << " with " << c.crowd);
        World w = field();
        w.players[0].owner_code = c.owner_code;
        const auto u = place(w, kCatapult, 0, 2, 2);
        const auto t = place(w, kFighter, 1, 10, 10);
        // The own units stand at (9,11), (10,11) and (11,11), each touching the aimed tile
        // (10,10), so every one of them counts toward the crowd.
        for (int k = 0; k < c.crowd; ++k) place(w, kFighter, 0, 9 + k, 11);
        unit_of(w, u).order = Order::of_unit(OrderKind::AttackUnit, t);
        EXPECT_EQ(friendly_fire_guard(w, index_of(w, u), 10, 10), c.holds);
        // Holding fire also drops the attack order: the catapult goes back to `Stand`.
        if (c.holds) {
            EXPECT_TRUE(unit_of(w, u).order.is(OrderKind::Stand));
        }
    }
}

// ---- Idle

// The first seed from `from` whose draw & 0xFF satisfies the test.
std::uint32_t seed_where(auto&& test, std::uint32_t from = 1) {
    for (std::uint32_t s = from;; ++s) {
        Rng r(s);
        if (test(r.next() & 0xff)) return s;
    }
}

TEST(Idle, TurnsOnRareDrawsAndCrittersWander) {
    struct Case {
        const char* name;
        std::uint8_t type;
        std::uint32_t seed;
        std::uint8_t facing;
        bool moved;
    };
    // Each unit starts with facing 4, so 3 is a turn to the left and 5 a turn to the right. The
    // fighter's draw of 30 lies in the critter's band of 4 to 50 and does nothing, which shows
    // that wandering depends on the type.
    const Case cases[] = {
        {"draw 0 turns left", kFighter, seed_where([](std::uint32_t r) { return r == 0; }), 3,
         false},
        {"draws 1-3 turn right", kFighter, seed_where([](std::uint32_t r) { return r == 2; }), 5,
         false},
        {"other draws keep still", kFighter, seed_where([](std::uint32_t r) { return r == 30; }), 4,
         false},
        {"a critter wanders on 4-50", kCritter,
         seed_where([](std::uint32_t r) { return r >= 4 && r < 51; }), 4, true},
        {"not on 51", kCritter, seed_where([](std::uint32_t r) { return r == 51; }), 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w = field();
        const auto u = place(w, c.type, 0, 10, 10);
        unit_of(w, u).facing = 4;
        w.rng = Rng(c.seed);
        // The return value tells whether the unit got a move order. A mere turn returns false.
        EXPECT_EQ(idle::step(w, index_of(w, u)), c.moved);
        EXPECT_EQ(unit_of(w, u).facing, c.facing);
        Rng copy(c.seed);
        copy.next();
        if (c.moved) copy.next();
        EXPECT_EQ(w.rng, copy);  // one draw, a wandering critter two
        if (c.moved) {
            EXPECT_EQ(unit_of(w, u).order.kind(), OrderKind::Move);
        }
    }
}

TEST(Idle, ShipsBobAndSiegeEnginesKeepStill) {
    World w = field();
    const auto ship = place(w, kShip, 0, 31, 4);
    unit_of(w, ship).anim_offset = 0;
    w.rng = Rng(77);
    Rng copy(77);
    EXPECT_FALSE(idle::step(w, index_of(w, ship)));
    // The new offset is 8 plus the low three bits of one draw, so 8 to 15. `copy.next()` inside
    // this check also advances the twin, which the generator comparison below depends on.
    EXPECT_EQ(unit_of(w, ship).anim_offset, 8 + (copy.next() & 7));
    EXPECT_EQ(unit_of(w, ship).rule_byte_6, 1);
    EXPECT_FALSE(idle::step(w, index_of(w, ship)));
    EXPECT_EQ(w.rng, copy);  // the counter runs down without a draw
    // With this flag the fighter type counts as a siege engine. Its idle step takes no draw at
    // all, whereas an ordinary standing fighter takes one.
    w.unit_types[kFighter].flags |= udta::kFlagExplodes;
    const auto engine = place(w, kFighter, 0, 5, 5);
    const Rng before = w.rng;
    EXPECT_FALSE(idle::step(w, index_of(w, engine)));
    EXPECT_EQ(w.rng, before);
}

// ---- The order update

TEST(UpdateOrder, AMoveTowardAUnitThatDiesEnds) {
    World w = field();
    const auto u = place(w, kFighter, 0, 5, 5);
    const auto t = place(w, kFighter, 0, 15, 5);
    // The move carries both a tile and the unit it heads for. Once that unit is dying the order
    // ends at once, even though the tile is still 10 tiles away.
    unit_of(w, u).order = Order::move({15, 5}, t);
    unit_of(w, t).dying = true;
    EXPECT_TRUE(update_order(w, index_of(w, u)));
    EXPECT_TRUE(unit_of(w, u).order.is(OrderKind::Stand));
}

TEST(UpdateOrder, StandGroundAttackOutOfRangeBecomesStandGround) {
    World w = field();
    const auto u = place(w, kFighter, 0, 5, 5);
    const auto t = place(w, kFighter, 1, 12, 5);
    // The target is 7 tiles away and the fighter's range is 1. The unit must neither chase it nor
    // fall back to a plain `Stand`, which would lose the player's command to hold the ground.
    unit_of(w, u).order = Order::of_unit(OrderKind::StandGroundAttack, t);
    update_order(w, index_of(w, u));
    EXPECT_TRUE(unit_of(w, u).order.is(OrderKind::StandGround));
}

TEST(UpdateOrder, APatrolThatArrivesSwapsItsEnds) {
    for (const bool enhanced : {false, true}) {
        SCOPED_TRACE(enhanced);
        World w = field();
        w.rules.enhanced = enhanced;
        const auto u = place(w, kFighter, 0, 12, 6);
        // The unit already stands on the patrol's current goal (12,6), so a single update counts
        // as an arrival and turns it toward (4,6).
        unit_of(w, u).order = Order::patrol({12, 6}, {4, 6});
        EXPECT_TRUE(update_order(w, index_of(w, u)));
        const world::Unit& p = unit_of(w, u);
        EXPECT_TRUE(Order::eq(p.order, Order::patrol({4, 6}, {12, 6})));
        // Only the enhanced rules record the patrol as a post, with its ends already swapped.
        // Under the classic rules the post stays empty.
        const Post expected = enhanced ? Post{Post::Patrol, {4, 6}, {12, 6}} : Post{};
        EXPECT_EQ(Post::of(p), expected);
    }
}

TEST(UpdateOrder, AnAttackMovePostWithinOneTileStands) {
    struct Case {
        Point post;
        bool sent_back;
    };
    // From (10,10) the first post is one tile away and counts as reached. The second is four tiles
    // away, so the unit is sent back to it.
    for (const Case c : {Case{{11, 10}, false}, Case{{14, 10}, true}}) {
        SCOPED_TRACE(c.post.x);
        World w = field();
        w.rules.enhanced = true;
        const auto u = place(w, kFighter, 0, 10, 10);
        unit_of(w, u).resume = world::Resume(c.post);
        EXPECT_EQ(finish_order(w, index_of(w, u)), c.sent_back);
        const world::Unit& r = unit_of(w, u);
        // `finish_order` puts its result in `next_order`, so the current order is not where to
        // look for it.
        ASSERT_TRUE(r.next_order.has_value());
        if (c.sent_back) {
            EXPECT_TRUE(Order::eq(*r.next_order, Order::of_tile(OrderKind::AttackMove, c.post)));
            // Being sent back also starts a countdown at 20, while reaching the post clears the
            // post instead.
            EXPECT_EQ(r.resume_countdown, 20);
        } else {
            EXPECT_TRUE(r.next_order->is(OrderKind::Stand));
            EXPECT_EQ(Post::of(r).kind, Post::None);
        }
    }
}

TEST(UpdateOrder, AClassicAttackMoveStrikesBackAtEveryStep) {
    World w = field();
    w.rules.enhanced = false;
    const auto u = place(w, kFighter, 0, 10, 10);
    const auto a = place(w, kFighter, 1, 13, 10);
    // The attacker is 3 tiles away, beyond the fighter's range of 1. The march is still replaced
    // at once, in `order` itself and not in the queue.
    unit_of(w, u).order = Order::of_tile(OrderKind::AttackMove, {20, 10});
    w.units.set_link(unit_of(w, u), a);
    EXPECT_TRUE(update_order(w, index_of(w, u)));
    EXPECT_TRUE(Order::eq(unit_of(w, u).order, Order::of_unit(OrderKind::AttackUnit, a)))
        << int(unit_of(w, u).order.kind()) << " " << unit_of(w, u).order.a;
}

TEST(UpdateOrder, AStandingFighterStrikesBackAtItsAttacker) {
    World w = field();
    const auto u = place(w, kFighter, 0, 10, 10);
    const auto a = place(w, kFighter, 1, 11, 10);
    w.units.set_link(unit_of(w, u), a);
    // A first draw of 4 or more keeps the idle step from turning the fighter.
    w.rng = Rng(seed_where([](std::uint32_t r) { return r >= 4; }));
    EXPECT_TRUE(update_order(w, index_of(w, u)));
    const world::Unit& r = unit_of(w, u);
    // The attack may be waiting in `next_order` or already be the current order; the test accepts
    // both.
    const bool attacks = (r.next_order && r.next_order->is(OrderKind::AttackUnit)) ||
                         r.order.is(OrderKind::AttackUnit);
    EXPECT_TRUE(attacks);
}

TEST(UpdateOrder, VanishedAndHiddenAttackersAreForgotten) {
    World w = field();
    const auto u = place(w, kFighter, 0, 10, 10);
    // No unit has this id, so the link points at an attacker that is gone. The update has to clear
    // it and not act on it.
    w.units.set_link(unit_of(w, u), 4242);
    unit_of(w, u).order = Order::of_tile(OrderKind::AttackMove, {20, 10});
    update_order(w, index_of(w, u));
    EXPECT_EQ(unit_of(w, u).linked_unit, std::nullopt);
    const auto a = place(w, kFighter, 1, 11, 10);
    unit_of(w, a).inside = true;
    w.units.set_link(unit_of(w, u), a);
    // The attacker still exists but is inside something, so it does not count as known. The lookup
    // itself changes the unit by dropping the link.
    EXPECT_EQ(known_attacker(w, index_of(w, u)), std::nullopt);
    EXPECT_EQ(unit_of(w, u).linked_unit, std::nullopt);
}

// ---- Bad input

TEST(BadInput, AcquisitionPassesOverOddCandidates) {
    struct Case {
        const char* name;
        // A plain function pointer suffices because the lambdas in the table capture nothing. Each
        // one damages the single candidate after it has been placed.
        void (*spoil)(World&, world::Unit&);
        bool taken;
    };
    const Case cases[] = {
        {"a plain enemy", [](World&, world::Unit&) {}, true},
        {"owner 15", [](World&, world::Unit& u) { u.owner = 15; }, false},
        {"in the remains stage", [](World&, world::Unit& u) { u.dying = u.remains_stage = true; },
         false},
        {"hidden", [](World&, world::Unit& u) { u.inside = true; }, false},
        {"unseen", [](World&, world::Unit& u) { u.hidden_from = 0xff; }, false},
        {"a type past the table: unarmed, the lowest score",
         [](World& w, world::Unit& u) { w.units.set_type(u, 200); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w = field();
        const auto u = place(w, kFighter, 0, 10, 10);
        const auto e = place(w, kFighter, 1, 11, 10);  // within the attack range of 1
        c.spoil(w, unit_of(w, e));
        const auto found = find_target_in_range(w, index_of(w, u), std::nullopt, false);
        EXPECT_EQ(found, c.taken ? std::optional(e) : std::nullopt);
        if (c.taken) {
            // An unknown type has no usable priority, yet its score must still be at least 1, or
            // the search could not pick it.
            EXPECT_GE(target_score(w, unit_of(w, u), unit_of(w, e)), 1);
        }
        // `acquire` has to agree with the search before it: it succeeds exactly when a target was
        // found.
        EXPECT_EQ(acquire(w, index_of(w, u), 0, false), c.taken);
    }
}

// Owners past the slots count as persons' units; a type past the table reaches nothing.
TEST(BadInput, OddActors) {
    struct Case {
        const char* name;
        std::uint8_t owner;
        std::uint8_t type;
        bool finds;
    };
    const Case cases[] = {
        {"an owner past the slots", 20, kFighter, true},
        {"owner 255", 255, kFighter, true},
        {"a type past the table", 0, 200, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w = field();
        const auto u = place(w, kFighter, 0, 10, 10);
        const auto e = place(w, kFighter, 1, 11, 10);
        world::Unit& actor = unit_of(w, u);
        actor.owner = c.owner;
        w.units.set_type(actor, c.type);
        w.units.set_link(actor, 4242);  // a remembered attacker that vanished
        EXPECT_EQ(find_target_in_range(w, index_of(w, u), std::nullopt, false),
                  c.finds ? std::optional(e) : std::nullopt);
        // This returns false even where the search above found an enemy, but it still has to clear
        // the link to the vanished attacker.
        EXPECT_FALSE(auto_acquire(w, index_of(w, u)));
        EXPECT_EQ(unit_of(w, u).linked_unit, std::nullopt);
        // The point (-5,40) lies off the 32 × 32 map on both axes. The guard must cope with it and
        // report no own units there.
        EXPECT_FALSE(friendly_fire_guard(w, index_of(w, u), -5, 40));
        EXPECT_EQ(acquire(w, index_of(w, u), 0, false), c.finds);
        // The order shows the result as well: the actor still stands exactly when nothing could be
        // acquired.
        EXPECT_EQ(unit_of(w, u).order.is(OrderKind::Stand), !c.finds);
    }
}

// The target search reads only the units of the owners it may take: a unit the rules give
// to another owner is sought under its new owner from the next search on.
TEST(TargetCandidates, AUnitGivenAwayIsSoughtUnderItsNewOwner) {
    World w = field();
    const auto u = place(w, kFighter, 0, 10, 10);
    const auto other = place(w, kFighter, 1, 11, 10);
    const auto search = [&] { return search_targets(w, index_of(w, u), std::nullopt, 3, false); };
    EXPECT_EQ(search(), other);
    // The other unit never moves; only its owner changes. It drops out when it joins the
    // searcher's side, returns under player 2, and drops out again once player 2 becomes an ally.
    rescue::change_owner(w, index_of(w, other), 0, false);
    EXPECT_EQ(search(), std::nullopt);
    rescue::change_owner(w, index_of(w, other), 2, false);
    EXPECT_EQ(search(), other);
    w.players[0].allies |= 1u << 2;
    EXPECT_EQ(search(), std::nullopt);
    // After the ownership changes every stored place must still match its unit.
    const world::World::TargetScan scan = w.target_scan();
    for (std::size_t i = 0; i < scan.places.size(); ++i)
        EXPECT_EQ(scan.places[i], world::World::scan_place(scan.units[i])) << "entry " << i;
}

// The target search reads where units stand from places the world keeps by draw-order entry.
// Through steps, moves, deaths, spawns onto taken-over keys, removals, new orders of the
// draw order, more moves than the table keeps between two reads, and a copy, every entry's
// unit and place must be what a lookup and the unit say, and every search must look at the
// units a scan of the units looks at. The units roam a 24 × 24 square at `area` of a map of
// the given size: on a large map the index keeps its columns and rows coarser.
void places_agree_through_every_change(std::size_t width, std::size_t height, Point area) {
    enum class Step { Move, Die, Spawn, Remove, Sort, Flood, Copy };
    using enum Step;
    // The script is fixed so that each kind of change follows several others, for example a sort
    // right after a death or a removal right after a move. A stale entry left by one step is then
    // met by the next.
    const Step steps[] = {Move,  Move, Spawn, Move, Die,   Sort, Move,  Remove, Spawn, Move,
                          Flood, Move, Sort,  Die,  Spawn, Copy, Move,  Remove, Sort,  Move,
                          Spawn, Die,  Move,  Sort, Flood, Move, Spawn, Remove, Move,  Sort};
    const std::vector<std::string> text(height, std::string(width, '.'));
    const std::vector<std::string_view> rows(text.begin(), text.end());
    world::World w = testkit::ascii_world(rows);
    std::uint32_t seed = 21;
    const auto draw = [&](std::uint32_t n) {
        // A small generator with a fixed seed repeats the same run each time. The result is taken
        // from the upper 16 bits, since the low bits of such a generator repeat quickly. `n` must
        // not be 0.
        seed = seed * 1103515245u + 12345u;
        return static_cast<std::int32_t>((seed >> 16) % n);
    };
    const auto spawn = [&] {
        // A spawn gives up quietly after 50 occupied tiles, so a step may add fewer units than it
        // asks for. The checks compare against the current sizes and do not expect a fixed count.
        for (int tries = 0; tries < 50; ++tries) {
            const std::int32_t x = area.x + draw(24), y = area.y + draw(24);
            if (w.ground_occupants[w.terrain.index(x, y)]) continue;
            testkit::place(w, testkit::kWalker, static_cast<std::uint8_t>(draw(3)), x, y);
            return;
        }
    };
    // A failed `ASSERT` returns from this lambda only, so the later steps still run. The world is
    // a parameter so that a copy can be checked as well.
    const auto check = [](const world::World& world, const char* when) {
        const world::World::TargetScan scan = world.target_scan();
        ASSERT_EQ(scan.places.size(), world.draw_order.size()) << when;
        for (std::size_t i = 0; i < scan.places.size(); ++i) {
            // Position i in the scan must stand for the same unit as position i in the draw order.
            // Right units with places out of step would make the search look in the wrong spots.
            ASSERT_EQ(scan.units[i], world.find_unit(world.draw_order[i])) << when << ", " << i;
            ASSERT_EQ(scan.places[i], world::World::scan_place(scan.units[i])) << when << ", " << i;
        }
        for (const world::Unit& u : world.units)
            for (const std::int32_t radius : {0, 2, 5})
                ASSERT_EQ(target_candidates(world, u, radius),
                          scanned_target_candidates(world, u, radius))
                    << when << ", unit " << u.id << ", radius " << radius;
    };
    for (int n = 0; n < 30; ++n) spawn();
    check(w, "placed");
    for (const Step step : steps) {
        switch (step) {
            case Move:
            case Flood:
                // The flood makes 20000 moves without a read in between, against 12 for an
                // ordinary step, to force the case where single changes can no longer be replayed.
                for (int n = 0; n < (step == Flood ? 20000 : 12); ++n) {
                    world::Unit& u = w.units[static_cast<std::size_t>(
                        draw(static_cast<std::uint32_t>(w.units.size())))];
                    const Point tile{area.x + draw(24), area.y + draw(24)};
                    w.units.set_tile(u, tile);
                    // The pixel lies from 32 below to 31 above the tile's corner on each axis, so
                    // it can disagree with the tile. At tile 0 it can be negative, down to -32.
                    w.units.set_pixel(u,
                                      {tile.x * 32 + draw(64) - 32, tile.y * 32 + draw(64) - 32});
                }
                break;
            case Die:
                // The same unit may be drawn twice, so this marks up to three units, and marking
                // one that is already dying must do no harm.
                for (int n = 0; n < 3; ++n)
                    w.units.set_dying(w.units[static_cast<std::size_t>(
                        draw(static_cast<std::uint32_t>(w.units.size())))]);
                break;
            case Spawn:
                for (int n = 0; n < 4; ++n) spawn();
                break;
            case Remove:
                for (world::Unit& u : w.units)
                    if (u.dying) u.anim_stage = world::Unit::kRemoved;
                // Only units marked in the loop above are taken out. Marking comes first so that
                // removal does not change the container while it is being walked.
                w.remove_marked_units();
                for (int n = 0; n < 4; ++n) spawn();  // onto the keys just given back
                break;
            case Sort:
                // The new order goes through `reorder`, where the callback changes the list of
                // ids, so the places can follow the entries to their new positions.
                w.draw_order.reorder([&](std::vector<std::uint32_t>& ids) {
                    return world::sort_ids_by_depth(ids, w);
                });
                break;
            case Copy: {
                const world::World copy = w;
                check(copy, "a copy");
                // The copy is assigned back, so the remaining steps run on a world that has been
                // through both copy construction and assignment.
                w = copy;
                break;
            }
        }
        check(w, "after a step");
        // Between two reads of the places the units move again, unread.
        for (int n = 0; n < 3; ++n) {
            world::Unit& u =
                w.units[static_cast<std::size_t>(draw(static_cast<std::uint32_t>(w.units.size())))];
            // Only the tile changes here, not the pixel. The next step then starts with moves that
            // no read has picked up yet.
            w.units.set_tile(u, {area.x + draw(24), area.y + draw(24)});
        }
    }
}

TEST(TargetCandidates, ThePlacesAgreeWithTheUnitsThroughEveryChange) {
    // A map of the game's sizes, and one of 600 × 300 whose units roam up to its last column
    // and row.
    {
        // The inner block ends this trace before the second run, so a failure there is reported
        // under its own map size only.
        SCOPED_TRACE("24 x 24");
        places_agree_through_every_change(24, 24, {0, 0});
    }
    SCOPED_TRACE("600 x 300");
    // Offsets of 0 to 23 from (576,276) reach column 599 and row 299, the far corner of the map.
    places_agree_through_every_change(600, 300, {576, 276});
}

}  // namespace
}  // namespace kh::orders
