/*
 * Checks combat by building small worlds from text maps, acting on them and comparing hit points,
 * missiles, events and the number of random draws. arena installs the unit types from
 * combat_types, after which place adds units and returns their ids; index_of and unit_of turn an
 * id into a table index or a record. For the random parts, a test copies the generator before the
 * action and replays it through spread_with and draws_since. Strikes start with fire, area_damage
 * or react_to_attack, and step_missiles moves what was launched, except in the last test, which
 * runs the whole world step. The worlds are local to the tests, so nothing carries over from one
 * to the next.
 */
#include "sim/battle.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "sim/battle_internal.h"
#include "sim/corpses.h"
#include "sim/ground.h"
#include "sim/orders.h"
#include "sim/world/rng.h"
#include "testkit/ascii_world.h"

namespace kh::battle {
namespace {

using testkit::index_of;
using testkit::place;
using testkit::unit_of;
using world::Layer;
using world::Missile;
using world::MissileState;
using world::Order;
using world::OrderKind;
using world::Rng;
using world::Unit;
using world::World;

using Rows = std::vector<std::string_view>;

// Unit types of these tests, with the combat values they read.
constexpr std::uint8_t kFootman = 0;   // melee, leaves corpse animation 1
constexpr std::uint8_t kGrunt = 1;     // melee, leaves corpse animation 2
constexpr std::uint8_t kArcher = 8;    // arrows (kind 0), gets the arrow level
constexpr std::uint8_t kCatapult = 4;  // a splash shell (kind 13); a siege engine
constexpr std::uint8_t kKnight = 7;    // corpse facing fix
constexpr std::uint8_t kRanger = udta::kTypeRanger;
constexpr std::uint8_t kBerserker = udta::kTypeBerserker;
constexpr std::uint8_t kBallista = 24;          // a splash bolt (kind 24) with a muzzle flash
constexpr std::uint8_t kShip = testkit::kShip;  // 38: broadside
constexpr std::uint8_t kTransport = testkit::kTransport;  // 28
constexpr std::uint8_t kFarm = 58;                        // 2 × 2
constexpr std::uint8_t kHall = testkit::kHall;            // 3 × 3
constexpr std::uint8_t kTower = 96;
constexpr std::uint8_t kPlatform = udta::kTypeHumanOilPlatform;
constexpr std::uint8_t kWide = 70;  // 5 × 5 building
constexpr std::uint8_t kOne = 71;   // 1 × 1 building
constexpr std::uint8_t kFour = 72;  // 4 × 4 building

// Adds the attack flag to those already there, so it must run after the helpers in combat_types
// that assign flags outright. The tests give missile 29 to types whose strike should land within
// the fire call, with nothing left in the missile table.
void set_weapon(world::UnitType& t, std::uint8_t basic, std::uint8_t piercing, std::uint8_t missile,
                std::uint8_t range) {
    t.basic_damage = basic;
    t.piercing_damage = piercing;
    t.missile = missile;
    t.range = range;
    t.can_target = 7;
    t.flags |= udta::kFlagCanAttack;
}

// Starts from the movement types and overrides those the combat tests use. The order matters: unit
// and building replace a type's flags, and set_weapon then adds to them.
std::vector<world::UnitType> combat_types() {
    std::vector<world::UnitType> t = testkit::movement_types();
    auto unit = [&](std::uint8_t type, std::uint32_t flags) {
        t[type].flags = flags;
        t[type].size_w = t[type].size_h = 1;
        t[type].hit_points = 60;
    };
    unit(kGrunt, 0x01);
    unit(kArcher, 0x01);
    unit(kCatapult, 0x01 | udta::kFlagExplodes);
    unit(kKnight, 0x01);
    unit(kRanger, 0x01);
    unit(kBerserker, 0x01);
    unit(kBallista, 0x01);
    set_weapon(t[kFootman], 9, 3, 29, 1);
    set_weapon(t[kGrunt], 9, 3, 29, 1);
    set_weapon(t[kArcher], 3, 6, 0, 4);
    set_weapon(t[kCatapult], 80, 0, 13, 8);
    // Range 0 on purpose: the range tests check that it still reaches one tile.
    set_weapon(t[kRanger], 3, 6, 29, 0);
    set_weapon(t[kBerserker], 3, 6, 29, 4);
    set_weapon(t[kBallista], 30, 10, 24, 6);
    set_weapon(t[kShip], 10, 0, 29, 4);
    t[kTransport].hit_points = 60;
    // Side is both width and height in tiles, and extra adds flags such as the one that marks a
    // tower.
    auto building = [&](std::uint8_t type, std::uint16_t side, std::uint32_t extra = 0) {
        t[type].flags = udta::kFlagBuilding | extra;
        t[type].size_w = t[type].size_h = side;
        t[type].hit_points = 400;
    };
    building(kFarm, 2);
    building(kWide, 5);
    building(kOne, 1);
    building(kFour, 4);
    building(kPlatform, 1, udta::kFlagOilPlatform);
    building(kTower, 1, udta::kFlagTower);
    set_weapon(t[kTower], 4, 12, 0, 6);
    return t;
}

// Without rows the map is 16 rows of 32 open land tiles. The types are replaced before units are
// placed, and player 0 is the viewer, which the alert test relies on.
World arena(Rows rows = Rows(16, "................................")) {
    World w = testkit::ascii_world(rows);
    w.unit_types = combat_types();
    w.vision.viewer = 0;
    return w;
}

// The draws the world made since `before`; gives up after 1000.
int draws_since(Rng before, const World& w) {
    // Compares before drawing, so an untouched generator gives 0. The generator is passed by
    // value, and the caller's copy stays usable for the replay.
    for (int n = 0; n < 1000; ++n) {
        if (before == w.rng) return n;
        before.next();
    }
    // Matches none of the counts the tests expect, so a generator that never catches up fails the
    // check.
    return -1;
}

// The spread of a damage with the next draw of `rng`.
std::uint32_t spread_with(Rng rng, std::uint32_t v) {
    // For 9, d is 9 − 4 = 5 and the result 5 + draw % 6, from 5 to 10. It draws from its own copy,
    // so a caller that goes on replaying must advance its generator itself.
    const std::uint32_t d = v - v / 2;
    return std::min<std::uint32_t>(d + rng.next() % (d + 1), 255);
}

std::size_t live_missiles(const World& w) {
    std::size_t n = 0;
    for (const Missile& m : w.missiles) n += m.is_free() ? 0 : 1;
    return n;
}

// ---- Damage

TEST(Damage, SpreadRanges) {
    World w = arena();
    struct Case {
        std::uint32_t v, lo, hi;
    };
    // 10 and 9 share the range 5 to 10, because halving rounds down. 1 can come out as 2, above
    // its input, and 255 would reach 256 without the cap.
    for (const Case c : {Case{10, 5, 10}, Case{9, 5, 10}, Case{1, 1, 2}, Case{255, 128, 255}}) {
        std::uint32_t lo = 999, hi = 0;
        // 400 tries are meant to touch both ends of the range; the widest case, 255, has 129
        // outcomes. The extremes are compared exactly, so an end that is never drawn fails too.
        for (int k = 0; k < 400; ++k) {
            const std::uint32_t got = spread(w, c.v);
            lo = std::min(lo, got);
            hi = std::max(hi, got);
        }
        EXPECT_EQ(lo, c.lo) << c.v;
        EXPECT_EQ(hi, c.hi) << c.v;
    }
}

// Each row runs one strike and compares the loss with the replayed spread of a hand-computed
// damage. Counting the draws as well catches a formula that gives the right number but shifts the
// random sequence.
TEST(Damage, MeleeStrikeTable) {
    struct Case {
        const char* name;
        std::uint8_t shooter_type;
        std::uint8_t basic, piercing, armour;
        std::uint8_t land_weapons, arrows, land_armour;
        bool weapons_upgradable, armour_upgradable;
        bool doubled;
        bool cheat;
        std::uint8_t shooter_owner;  // 0 person, 1 computer
        // The damage after upgrades, doubling, cheat and armour, but before the spread; 0 also
        // means that no number may be drawn.
        std::uint32_t before_spread;
    };
    // Worked rows: two land weapon levels give 9 + 3 + 2 × 2 = 16. Two armour levels on armour 4
    // make 8, leaving 1 + 3 = 4. The archer's two arrow levels add 1 each, 6 + 2 = 8, and its
    // three weapon levels nothing. The cheat sets piercing to 200 after the doubling, 18 + 200 =
    // 218. In the last row d is 255, so the capped result is 255 whatever is drawn.
    const Case cases[] = {
        {"basic and piercing", kFootman, 9, 3, 0, 0, 0, 0, false, false, false, false, 1, 12},
        {"armour off basic", kFootman, 9, 3, 12, 0, 0, 0, false, false, false, false, 1, 3},
        {"armour never off piercing", kFootman, 2, 3, 5, 0, 0, 0, false, false, false, false, 1, 3},
        {"nothing: no draw", kFootman, 0, 0, 0, 0, 0, 0, false, false, false, false, 1, 0},
        {"land weapons ×2", kFootman, 9, 3, 0, 2, 0, 0, true, false, false, false, 1, 16},
        {"weapons not upgradable", kFootman, 9, 3, 0, 2, 0, 0, false, false, false, false, 1, 12},
        {"land armour ×2", kFootman, 9, 3, 4, 0, 0, 2, false, true, false, false, 1, 4},
        {"archers: arrows, not weapons", kArcher, 0, 6, 0, 3, 2, 0, true, false, false, false, 1,
         8},
        {"doubling", kFootman, 9, 3, 0, 0, 0, 0, false, false, true, false, 1, 24},
        {"cheat: a person's piercing 200", kFootman, 9, 3, 0, 0, 0, 0, false, false, false, true, 0,
         209},
        {"cheat: doubling comes first", kFootman, 9, 3, 0, 0, 0, 0, false, false, true, true, 0,
         218},
        {"cheat: a computer deals nothing", kFootman, 9, 3, 0, 0, 0, 0, false, false, false, true,
         1, 0},
        {"past 255 is capped after the spread", kFootman, 255, 255, 0, 0, 0, 0, false, false, false,
         false, 1, 510},
    };
    for (const Case& c : cases) {
        World w = arena();
        // Forces a direct strike for all shooters, the archer included, so the damage can be read
        // right after fire.
        w.unit_types[c.shooter_type].missile = 29;
        w.unit_types[c.shooter_type].basic_damage = c.basic;
        w.unit_types[c.shooter_type].piercing_damage = c.piercing;
        w.unit_types[c.shooter_type].weapons_upgradable = c.weapons_upgradable;
        w.unit_types[kGrunt].armour = c.armour;
        w.unit_types[kGrunt].armour_upgradable = c.armour_upgradable;
        w.unit_types[kGrunt].hit_points = 600;
        const std::uint32_t a = place(w, c.shooter_type, c.shooter_owner, 2, 2);
        // Keeps shooter and victim under different owners: player 0 strikes player 1, and player 1
        // strikes player 2.
        const std::uint8_t victim_owner = c.shooter_owner == 0 ? 1 : 2;
        const std::uint32_t v = place(w, kGrunt, victim_owner, 3, 2);
        w.players[c.shooter_owner].derived.combat_level[kLandWeapons] = c.land_weapons;
        w.players[c.shooter_owner].derived.combat_level[kArrows] = c.arrows;
        w.players[victim_owner].derived.combat_level[kLandArmour] = c.land_armour;
        if (c.doubled) unit_of(w, a).effect_timer_1 = 10;
        if (c.cheat) w.cheat_flags |= 0x80;
        // Enough to survive a capped hit of 255; a victim with the usual 60 would die and hide the
        // amount.
        unit_of(w, v).hit_points = 600;
        // Copied after the setup and right before the strike, so the count covers the draws of
        // fire alone.
        const Rng before = w.rng;
        const Unit& target = unit_of(w, v);
        fire(w, index_of(w, a), {index_of(w, v), {target.pixel.x() + 16, target.pixel.y() + 16}},
             false);
        const std::uint32_t dealt = c.before_spread == 0 ? 0 : spread_with(before, c.before_spread);
        EXPECT_EQ(600u - unit_of(w, v).hit_points, dealt) << c.name;
        EXPECT_EQ(draws_since(before, w), c.before_spread == 0 ? 0 : 1) << c.name;
    }
}

// With basic 3 and piercing 6 against armour 20, the plain formula would let just 6 through; the
// expected spread of 9 shows that the flag moves the 3 over.
TEST(Damage, RangerDamageFlagMovesBasicIntoPiercing) {
    World w = arena();
    const std::uint32_t a = place(w, kRanger, 1, 2, 2);
    w.players[1].derived.regeneration = true;
    w.unit_types[kGrunt].armour = 20;
    const std::uint32_t v = place(w, kGrunt, 2, 3, 2);
    const Rng before = w.rng;
    // The aim point is left at zero: a direct strike on a unit doesn't need it.
    fire(w, index_of(w, a), {index_of(w, v), {}}, false);
    // Basic 3 moved into piercing: the armour takes nothing off.
    EXPECT_EQ(60u - unit_of(w, v).hit_points, spread_with(before, 9));
}

// Both damages are set to 0, which gives the two facts checked: no spread is drawn, and the wall
// still loses 1.
TEST(Damage, AtAPointTheWallTakesBasicAndPiercing) {
    Rows rows(8, "........");
    World w = arena(rows);
    w.terrain.build_wall(4, 2, false, true);
    const std::uint32_t a = place(w, kFootman, 1, 3, 2);
    w.unit_types[kFootman].basic_damage = 0;
    w.unit_types[kFootman].piercing_damage = 0;
    const Rng before = w.rng;
    // The point (133, 69) lies inside tile (4, 2), so the strike has to turn pixels into tiles to
    // find the wall.
    fire(w, index_of(w, a), {std::nullopt, {4 * 32 + 5, 2 * 32 + 5}}, false);
    EXPECT_EQ(draws_since(before, w), 0);
    EXPECT_EQ(w.terrain.wall_damage[w.terrain.index(4, 2)], 1);  // 0 still counts as 1
}

// ---- Range and facing

TEST(Range, AttackRangeBonuses) {
    // The ranger's range byte is 0, which counts as 1, and with the flag 0 + 1 is 1 as well, so
    // the flag makes no difference here. Its extra tile shows in the ground order test, where
    // range 4 reaches 5. The berserker's bonus is visible at once: 4 + 1 = 5.
    World w = arena();
    const Unit& ranger = unit_of(w, place(w, kRanger, 1, 1, 1));
    EXPECT_EQ(attack_range(w, ranger), 1);
    w.players[1].derived.range_flag_18 = true;
    EXPECT_EQ(attack_range(w, ranger), 1);
    const Unit& berserker = unit_of(w, place(w, kBerserker, 2, 5, 5));
    EXPECT_EQ(attack_range(w, berserker), 4);
    w.players[2].derived.range_bonus_19 = 1;
    EXPECT_EQ(attack_range(w, berserker), 5);
}

// The type-19 range byte is added as it is: range 4 with byte 2 reaches 6 tiles, not 7.
TEST(Range, TypeNineteenRangeByteIsAdded) {
    const struct {
        std::int32_t distance;
        bool in_range;
    } cases[] = {{6, true}, {7, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        World w = arena();
        // With a byte of 2, code that treated it as a yes-or-no flag would give 5 and fail the
        // check.
        w.players[2].derived.range_bonus_19 = 2;
        const std::uint32_t berserker = place(w, kBerserker, 2, 5, 5);  // range 4
        const std::uint32_t foe = place(w, kFootman, 1, 5 + c.distance, 5);
        EXPECT_EQ(attack_range(w, unit_of(w, berserker)), 6);
        EXPECT_EQ(in_attack_range(w, unit_of(w, berserker), unit_of(w, foe)), c.in_range);
    }
}

// Range is measured to the nearest tile of a footprint, not to its corner or centre, and a
// diagonal neighbour counts as one tile away.
TEST(Range, FootprintsAndShoreBuildings) {
    World w = arena();
    const std::uint32_t archer = place(w, kArcher, 1, 2, 2);                // range 4
    const std::uint32_t hall = place(w, kHall, 2, 6, 1);                    // 3 × 3 at 6..8
    EXPECT_TRUE(in_attack_range(w, unit_of(w, archer), unit_of(w, hall)));  // gap 4
    const std::uint32_t far = place(w, kHall, 2, 8, 6);                     // gap 5
    EXPECT_FALSE(in_attack_range(w, unit_of(w, archer), unit_of(w, far)));
    const std::uint32_t next = place(w, kFootman, 1, 3, 3);
    const std::uint32_t foe = place(w, kGrunt, 2, 4, 4);
    EXPECT_TRUE(in_attack_range(w, unit_of(w, next), unit_of(w, foe)));  // diagonal: 1
    // A shore building is measured to its approach point.
    w.unit_types[kHall].flags |= udta::kFlagShoreBuilding;
    const Point p = movement::approach_point(w, unit_of(w, archer), unit_of(w, hall));
    // Compares with the distance to whatever approach point the movement code picks, so the test
    // pins the rule and not a certain point.
    EXPECT_EQ(in_attack_range(w, unit_of(w, archer), unit_of(w, hall)),
              chebyshev(unit_of(w, archer).tile, p) <= 4);
}

// Directions run clockwise from 0 for up to 7 for up and left, and y grows downward. A slope of 3
// to 1 still counts as diagonal and 4 to 1 as straight. A zero offset gives 2, to the right, the
// same default straight_line uses.
TEST(Facing, Directions) {
    EXPECT_EQ(direction_toward(2, -1), 1);
    EXPECT_EQ(direction_toward(3, -1), 1);
    EXPECT_EQ(direction_toward(4, -1), 2);
    EXPECT_EQ(direction_toward(0, 0), 2);
    EXPECT_EQ(direction_toward(-5, 0), 6);
    EXPECT_EQ(direction_toward(0, -3), 0);
    EXPECT_EQ(direction_toward(0, 3), 4);
    EXPECT_EQ(direction_toward(-2, 2), 5);
    EXPECT_EQ(direction_toward(-2, -2), 7);
    EXPECT_EQ(direction_toward(1, 2), 3);
}

// A ship turns its side to the target: each entry is two steps from its row's direction. In row 0,
// up, the choices are 2 and 6, and facings 1 to 4 take 2, the others 6.
TEST(Facing, BroadsideTable) {
    // Written out again from the rules, rows by direction toward the target.
    const std::uint8_t expected[8][8] = {
        {6, 2, 2, 2, 2, 6, 6, 6}, {7, 7, 3, 3, 3, 3, 7, 7}, {0, 0, 4, 4, 4, 4, 0, 0},
        {1, 1, 1, 1, 5, 5, 5, 5}, {2, 2, 2, 2, 2, 6, 6, 6}, {7, 7, 3, 3, 3, 3, 7, 7},
        {0, 0, 4, 4, 4, 4, 0, 0}, {1, 1, 1, 1, 5, 5, 5, 5},
    };
    // One offset per direction in the order of the table's rows, each exactly on an axis or a
    // diagonal so that rounding plays no part.
    const Point toward[8] = {{0, -4}, {3, -3}, {4, 0}, {3, 3}, {0, 4}, {-3, 3}, {-4, 0}, {-3, -3}};
    Rows rows(16, "~~~~~~~~~~~~~~~~");
    World w = arena(rows);
    Unit& ship = unit_of(w, place(w, kShip, 1, 8, 8));
    for (std::uint8_t dir = 0; dir < 8; ++dir) {
        for (std::uint8_t facing = 0; facing < 8; ++facing) {
            ship.facing = facing;
            EXPECT_EQ(facing_toward(w, ship, 8 + toward[dir].x, 8 + toward[dir].y),
                      expected[dir][facing])
                << int(dir) << " " << int(facing);
        }
    }
    // A sea-only attacker turns straight at its target.
    w.unit_types[kShip].flags |= udta::kFlagSeaAttacker;
    ship.facing = 0;
    // The target is to the right. The broadside table would leave facing 0 at 0; a sea-only
    // attacker takes 2.
    EXPECT_EQ(facing_toward(w, ship, 12, 8), 2);
}

// The first call turns the unit and sets the attack delay to the type's interval plus one, 30 + 1
// = 31. It also records the weapon and queues a sound whose low byte is 6. The second call, with
// the casting argument, may change nothing but the facing.
TEST(Facing, ArmsTheWeaponAndRestartsTheDelay) {
    World w = arena();
    // The table needs an entry for each unit type; zeros fill it, and just the footman's is set.
    w.attack_intervals.assign(udta::kUnitTypeCount, 0);
    w.attack_intervals[kFootman] = 30;
    const std::uint32_t id = place(w, kFootman, 1, 2, 2);
    face_target(w, index_of(w, id), 5, 2, false);
    EXPECT_EQ(unit_of(w, id).attack_delay, 31);
    EXPECT_EQ(unit_of(w, id).facing, 2);
    EXPECT_EQ(w.view.live_refs.at(id), (std::pair<std::uint8_t, std::uint8_t>{0, kFootman}));
    ASSERT_FALSE(w.view.sound_events.empty());
    EXPECT_EQ(w.view.sound_events.back().sound & 0xff, 6u);
    // Casting turns only.
    unit_of(w, id).attack_delay = 0;
    // The tile (2, 0) is straight above the unit at (2, 2), hence the expected facing 0.
    face_target(w, index_of(w, id), 2, 0, true);
    EXPECT_EQ(unit_of(w, id).attack_delay, 0);
    EXPECT_EQ(unit_of(w, id).facing, 0);
}

// The ship's can_target value is the same as the other attackers', so the refusal of the land unit
// comes from the sea-only flag. An oil platform is a building, yet it stays a valid target.
TEST(Targets, SeaOnlyAttackers) {
    Rows rows(8, "....~~~~");
    World w = arena(rows);
    w.unit_types[kShip].flags |= udta::kFlagSeaAttacker;
    const Unit& ship = unit_of(w, place(w, kShip, 1, 5, 2));
    EXPECT_FALSE(can_hit(w, ship, unit_of(w, place(w, kGrunt, 2, 3, 2))));
    EXPECT_TRUE(can_hit(w, ship, unit_of(w, place(w, kShip, 2, 6, 5))));
    EXPECT_TRUE(can_hit(w, ship, unit_of(w, place(w, kPlatform, 2, 7, 7))));
}

// ---- Missiles

TEST(Missiles, LaunchOfAnArrow) {
    // The arrow's damage is basic 3 plus piercing 6, spread from 9. The test replays the draws in
    // the order launch makes them and then checks the stored missile field by field.
    World w = arena();
    const std::uint32_t archer = place(w, kArcher, 1, 2, 2);
    const std::uint32_t foe = place(w, kGrunt, 2, 6, 2);
    const Rng before = w.rng;
    const Unit& t = unit_of(w, foe);
    fire(w, index_of(w, archer), {index_of(w, foe), {t.pixel.x() + 16, t.pixel.y() + 16}}, false);
    // The spread, then the scatter draws r1 for x and r2 for y.
    Rng r = before;
    const std::uint32_t damage = spread_with(r, 9);
    // spread_with drew from its own copy, so the replay skips that number here before it reaches
    // the scatter draws.
    r.next();
    const std::int32_t r1 = static_cast<std::int32_t>(r.next());
    const std::int32_t r2 = static_cast<std::int32_t>(r.next());
    EXPECT_EQ(draws_since(before, w), 3);
    // Slot 3 is the first one the search tries, so the first missile of a fresh world lands there.
    const Missile& m = w.missiles[3];
    ASSERT_FALSE(m.is_free());
    EXPECT_TRUE(w.missiles[0].is_free() && w.missiles[1].is_free() && w.missiles[2].is_free());
    EXPECT_EQ(m.state, MissileState::AtUnit);
    EXPECT_EQ(m.target, foe);
    EXPECT_EQ(m.shooter, archer);
    // Tile 2 has its centre at 2 × 32 + 16 = 80.
    EXPECT_EQ(m.start, (Point{80, 80}));
    EXPECT_EQ(m.target_point, (Point{208 + (r1 & 7) - 3, 80 + (r2 & 7) - 3}));
    EXPECT_EQ(m.damage, damage);
    EXPECT_FALSE(m.splash);
    const auto& p = std::get<world::Projectile>(m.motion);
    const std::int32_t major =
        std::max(std::abs(m.target_point.x - 80), std::abs(m.target_point.y - 80));
    EXPECT_EQ(p.distance, major);
    EXPECT_EQ(p.line.remaining, major);
    // The scatter leaves a length of 125 to 132 pixels, so the flight takes 8 or 9 ticks; the
    // expectation is computed from the drawn point.
    EXPECT_EQ(m.flight_ticks, major / 16 + 1);
    EXPECT_EQ(live_missiles(w), 1u);
}

// Covers the zero-length line and the splash launch in one world; the second shot's slot numbers
// rely on the first missile still being in slot 3.
TEST(Missiles, TowerShotAtItsOwnPointAndMuzzleFlashes) {
    World w = arena();
    const std::uint32_t tower = place(w, kTower, 1, 4, 4);
    const Rng before = w.rng;
    // Aims at the tower's own centre with no scatter, so both line ends are equal. That gives the
    // default step to the right, an error of 1 and 0 / 16 + 1 = 1 flight tick.
    fire(w, index_of(w, tower), {std::nullopt, {4 * 32 + 16, 4 * 32 + 16}}, true);
    EXPECT_EQ(draws_since(before, w), 1);  // the spread only: no scatter
    const Missile& m = w.missiles[3];
    const auto& p = std::get<world::Projectile>(m.motion);
    EXPECT_EQ(p.line.step_x, 1);
    EXPECT_EQ(p.line.step_y, 0);
    EXPECT_EQ(p.line.error, 1);
    EXPECT_EQ(m.flight_ticks, 1);
    ASSERT_FALSE(w.view.sound_events.empty());
    EXPECT_EQ(w.view.sound_events.front().sound, 10u | kTower << 8);

    // A ballista's ordinary strike leaves a kind-25 flash at its centre; a splash shot
    // carries basic + piercing without spread or armour.
    const std::uint32_t ballista = place(w, kBallista, 1, 8, 8);
    const std::uint32_t flyer = place(w, testkit::kFlyer, 2, 9, 8);
    const Rng b2 = w.rng;
    const Unit& f = unit_of(w, flyer);
    fire(w, index_of(w, ballista), {index_of(w, flyer), {f.pixel.x() + 16, f.pixel.y() + 16}},
         false);
    // Two draws, both for the scatter: a splash missile isn't spread at launch, and its damage
    // stays 30 + 10 = 40.
    EXPECT_EQ(draws_since(b2, w), 2);
    // The tower's missile still holds slot 3, so the bolt takes 4 and the flash, placed after it,
    // takes 5.
    const Missile& bolt = w.missiles[4];
    EXPECT_EQ(bolt.damage, 40);
    EXPECT_TRUE(bolt.splash);
    EXPECT_TRUE(bolt.air_splash);
    EXPECT_EQ(bolt.flight_ticks, 64 / 16 + 1);  // the minimum length 64
    EXPECT_EQ(w.missiles[5].graphic, 25);
    EXPECT_EQ(w.missiles[5].position, (Point{8 * 32 + 16, 8 * 32 + 16}));
}

// The wall is 64 pixels away, and the scatter moves the length to between 61 and 68. A person's
// shell flies the 96 minimum, 13 ticks; the computer's flies 64 to 68 pixels, which is 9 ticks
// whatever was drawn.
TEST(Missiles, ComputerShellsAtWallsFlyShorter) {
    for (const std::uint8_t owner : {std::uint8_t{0}, std::uint8_t{1}}) {
        World w = arena();
        w.terrain.build_wall(6, 2, false, false);
        const std::uint32_t c = place(w, kCatapult, owner, 4, 2);
        fire(w, index_of(w, c), {std::nullopt, {6 * 32 + 16, 2 * 32 + 16}}, false);
        const std::int32_t minimum = owner == 1 ? 64 : 96;
        EXPECT_EQ(w.missiles[3].flight_ticks, minimum / 8 + 1) << int(owner);
    }
}

// Fills all usable slots with effects, then tries an arrow and a chain shard. Both must give up
// before they draw, or a full table would shift the random sequence.
TEST(Missiles, AFullTableDrawsNothing) {
    World w = arena();
    for (std::size_t k = 3; k < w.missiles.size(); ++k) place_effect(w, 23, 0, 0);
    EXPECT_EQ(live_missiles(w), w.missiles.size() - 3);
    const std::uint32_t archer = place(w, kArcher, 1, 2, 2);
    const std::uint32_t foe = place(w, kGrunt, 2, 6, 2);
    const Rng before = w.rng;
    fire(w, index_of(w, archer), {index_of(w, foe), {0, 0}}, false);
    EXPECT_EQ(draws_since(before, w), 0);
    EXPECT_FALSE(spawn_chain_shard(w, archer, {100, 100}, 3));
    EXPECT_EQ(draws_since(before, w), 0);
}

// Follows one arrow from launch to hit. It was launched without scatter, so the distance is
// exactly 128 pixels and the ages can be worked out by hand.
TEST(Missiles, ProjectileFlightImpactsAtFlightTicksPlusDelay) {
    World w = arena();
    const std::uint32_t tower = place(w, kTower, 1, 2, 2);
    const std::uint32_t foe = place(w, kGrunt, 2, 6, 2);
    const Unit& t = unit_of(w, foe);
    fire(w, index_of(w, tower), {index_of(w, foe), {t.pixel.x() + 16, t.pixel.y() + 16}}, true);
    const std::uint16_t ticks = w.missiles[3].flight_ticks;  // 128 / 16 + 1 = 9
    EXPECT_EQ(ticks, 9);
    const std::uint8_t damage = w.missiles[3].damage;
    // Copied after the launch, so the launch's own spread draw isn't counted below.
    const Rng before = w.rng;
    step_missiles(w);  // age 0: nothing moves
    EXPECT_EQ(w.missiles[3].age, 1);
    EXPECT_EQ(w.missiles[3].position, (Point{80, 80}));
    EXPECT_EQ(draws_since(before, w), 0);
    // With the step above this makes 20 steps, the last of them at age 19, one short of the impact
    // at 9 + 11 = 20.
    for (int k = 1; k < ticks + 11; ++k) step_missiles(w);
    EXPECT_EQ(draws_since(before, w), ticks);  // one per flight tick
    EXPECT_FALSE(w.missiles[3].is_free());     // waiting at its end point
    EXPECT_EQ(unit_of(w, foe).hit_points, 60);
    step_missiles(w);  // age flight ticks + 11 before the increase
    EXPECT_TRUE(w.missiles[3].is_free());
    // The whole stored damage is taken off: the spread was settled at launch and isn't repeated on
    // impact.
    EXPECT_EQ(unit_of(w, foe).hit_points, 60 - damage);
}

// The missile holds its target's id, so it must cope with that unit leaving the table in flight.
// The 80-pixel flight strikes at age 6 + 11 = 17, well inside the 40 steps, and the slot must be
// free afterwards.
TEST(Missiles, ATargetGoneBeforeImpactTakesNothing) {
    World w = arena();
    const std::uint32_t tower = place(w, kTower, 1, 2, 2);
    const std::uint32_t foe = place(w, kGrunt, 2, 3, 2);
    fire(w, index_of(w, tower), {index_of(w, foe), {0, 0}}, true);
    // Marks the unit as removed by its animation stage; the next call is what takes it out of the
    // table.
    unit_of(w, foe).anim_stage = Unit::kRemoved;
    w.remove_marked_units();
    for (int k = 0; k < 40; ++k) step_missiles(w);
    EXPECT_EQ(live_missiles(w), 0u);
}

TEST(Missiles, EffectsAndOrbiters) {
    World w = arena();
    place_effect(w, 23, 10, 10);
    // Graphic 23 lives for 50 steps, so it is still there after 49 and gone after one more.
    for (int k = 0; k < 49; ++k) step_missiles(w);
    EXPECT_FALSE(w.missiles[3].is_free());
    step_missiles(w);
    EXPECT_TRUE(w.missiles[3].is_free());

    // An orbiter whose unit dies ends on the next tick without more damage.
    const std::uint32_t unit = place(w, kGrunt, 2, 4, 4);
    Missile& m = w.missiles[3];
    m = Missile{};
    m.state = MissileState::AtPoint;
    // Starts at the first age at which an orbiter moves, which skips its waiting ticks.
    m.age = 6;
    m.damage = 5;
    // Index 50, countdown 20. The step advances the index before using it, and it wraps to 0. The
    // countdown of 19 isn't a damage tick, so the unit is unharmed.
    m.motion = world::Orbiter{50, 20, unit};
    step_missiles(w);
    const auto& o = std::get<world::Orbiter>(w.missiles[3].motion);
    EXPECT_EQ(o.circle_index, 0);
    EXPECT_EQ(o.countdown, 19);
    EXPECT_EQ(w.missiles[3].position, (Point{4 * 32 + 16 + 1, 4 * 32 + 16 - 34}));
    unit_of(w, unit).dying = true;
    step_missiles(w);
    // The death is noticed on this step, which just clears the countdown; the slot is freed on the
    // next.
    EXPECT_EQ(std::get<world::Orbiter>(w.missiles[3].motion).countdown, 0);
    step_missiles(w);
    EXPECT_TRUE(w.missiles[3].is_free());
}

// Puts the missile one pixel from its goal, so a single move reaches it. The countdown is an even
// 10, which means no area damage on that step, and the two draws counted are those for the new
// goal.
TEST(Missiles, WandererAtItsGoalPicksANewOne) {
    World w = arena();
    Missile& m = w.missiles[3];
    m.state = MissileState::AtPoint;
    m.position = {200, 200};
    m.age = 2;
    world::Wanderer wander;
    wander.countdown = 10;
    wander.goal = {201, 200};
    // In order: the two steps, major, minor, error, remaining and x-major, here one pixel to the
    // right.
    wander.line = {1, 0, 1, 0, 1, 1, true};
    m.motion = wander;
    const Rng before = w.rng;
    step_missiles(w);  // age 2 → moves? no: only ages divisible by 3 move
    EXPECT_EQ(w.missiles[3].position, (Point{200, 200}));
    step_missiles(w);  // age 3: one step onto the goal, then a new goal
    EXPECT_EQ(w.missiles[3].position, (Point{201, 200}));
    EXPECT_EQ(draws_since(before, w), 2);
    Rng r = before;
    const auto r1 = static_cast<std::int32_t>(r.next());
    const auto r2 = static_cast<std::int32_t>(r.next());
    const auto& now = std::get<world::Wanderer>(w.missiles[3].motion);
    EXPECT_EQ(now.goal, (Point{201 + r1 % 128 - 64, 200 + r2 % 128 - 64}));
    EXPECT_EQ(w.missiles[3].target_point, now.goal);
    EXPECT_EQ(now.countdown, 9);
}

// Damage 40 allows more counts than other damages, which gives five bursts against three. Each
// burst leaves one explosion, so counting explosions counts bursts.
TEST(Missiles, BurstingProjectileLimits) {
    for (const auto& [damage, bursts] : {std::pair{40, 5}, std::pair{25, 3}}) {
        World w = arena();
        Missile& m = w.missiles[3];
        m.state = MissileState::AtPoint;
        m.graphic = 1;
        m.damage = static_cast<std::uint8_t>(damage);
        m.position = {100, 100};
        // 40 pixels remain, already under 50, so the counter rises from the first moving step on.
        world::MissileLine line{1, 0, 40, 0, 20, 40, true};
        m.motion = world::BurstingProjectile{0, false, line};
        int ticks = 0;
        while (!w.missiles[3].is_free() && ticks < 100) {
            step_missiles(w);
            ++ticks;
        }
        std::size_t effects = 0;
        for (const Missile& e : w.missiles) effects += !e.is_free() && e.graphic == 23 ? 1 : 0;
        EXPECT_EQ(effects, static_cast<std::size_t>(bursts)) << damage;
        // Damage 40 ends after 44 steps: one at age 0, 41 counts, one to set arrived and one for
        // the impact. The first explosion appears on step 9 and lives 50 steps, so below 50 steps
        // none has expired before it is counted.
        EXPECT_LT(ticks, 50) << damage;
    }
}

// Replays the two start draws and checks the hand-built line. The shard falls from above and left,
// so the vertical distance is the major one, and the count passed in is stored less one, 3 − 1 =
// 2.
TEST(Missiles, ChainShardStart) {
    World w = arena();
    const std::uint32_t source = place(w, kArcher, 1, 2, 2);
    const Rng before = w.rng;
    ASSERT_TRUE(spawn_chain_shard(w, source, {300, 400}, 3));
    Rng r = before;
    const auto r1 = static_cast<std::int32_t>(r.next());
    const auto r2 = static_cast<std::int32_t>(r.next());
    const Missile& m = w.missiles[3];
    const Point start{300 + (r1 % 3) * 11 - 121, 400 + (r2 % 3) * 11 - 181};
    EXPECT_EQ(m.position, start);
    const auto& c = std::get<world::ChainShard>(m.motion);
    EXPECT_EQ(c.chain_count, 2);
    EXPECT_EQ(c.line.major, 400 - start.y);
    EXPECT_EQ(c.line.minor, 300 - start.x);
    EXPECT_FALSE(c.line.x_major);
    EXPECT_EQ(m.source_key, unit_of(w, source).key);
    EXPECT_EQ(m.damage, 10);
    EXPECT_EQ(m.graphic, 5);
}

// ---- Area damage

TEST(AreaDamage, FallOffAndArmour) {
    struct Case {
        const char* name;
        std::int32_t offset;  // pixels from the unit's centre
        std::uint8_t armour;
        std::uint8_t air;
        // The damage after distance and armour but before the spread. −1 stands for a unit that is
        // not reached or fully protected, where a draw would be wrong too.
        std::int32_t raw_after_armour;  // -1: untouched, no draw
    };
    // The blast has 40 damage, a quarter of which is 10. Both sides of each limit are tested: 22
    // and 23 pixels, 42 and 43, and armour 10 and 9 against the quarter. Armour 9 leaves 1, which
    // spreads to 1 or 2.
    const Case cases[] = {
        {"near: full", 22, 0, 0, 40},
        {"23 px: a quarter", 23, 0, 0, 10},
        {"42 px: a quarter", 42, 0, 0, 10},
        {"43 px: nothing", 43, 0, 0, -1},
        {"armour equal to raw", 30, 10, 0, -1},
        {"armour one below", 30, 9, 0, 1},
        {"air 2 ignores armour", 30, 50, 2, 10},
    };
    for (const Case& c : cases) {
        World w = arena();
        w.unit_types[kGrunt].armour = c.armour;
        const std::uint32_t id = place(w, kGrunt, 2, 5, 5);
        const Rng before = w.rng;
        // Moves the blast away from the unit's centre along x. The source id is 0, so no placed
        // unit is left out as the shooter.
        area_damage(w, 5 * 32 + 16 + c.offset, 5 * 32 + 16, 40, 0, c.air);
        if (c.raw_after_armour < 0) {
            EXPECT_EQ(draws_since(before, w), 0) << c.name;
            EXPECT_EQ(unit_of(w, id).hit_points, 60) << c.name;
            continue;
        }
        EXPECT_EQ(draws_since(before, w), 1) << c.name;
        EXPECT_EQ(60u - unit_of(w, id).hit_points,
                  spread_with(before, static_cast<std::uint32_t>(c.raw_after_armour)))
            << c.name;
    }
}

// The flyer and the source share tile (5, 5) on different layers. Mode 0 must miss the flyer,
// modes 1 and 2 must hit it, and the source stays unharmed in all three although it stands at the
// centre.
TEST(AreaDamage, AirModesAndTheSource) {
    for (const std::uint8_t air : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}}) {
        World w = arena();
        const std::uint32_t flyer = place(w, testkit::kFlyer, 2, 5, 5);
        const std::uint32_t source = place(w, kGrunt, 2, 5, 5);
        area_damage(w, 5 * 32 + 16, 5 * 32 + 16, 20, source, air);
        EXPECT_EQ(unit_of(w, flyer).hit_points < 60, air != 0) << int(air);
        EXPECT_EQ(unit_of(w, source).hit_points, 60) << int(air);
    }
}

// Neighbours are cut twice: area_damage passes them 12 / 4 = 3, and the wall takes a quarter of
// that, which rounds to 0 and is raised to 1.
TEST(AreaDamage, WallsCentreThenNeighbours) {
    World w = arena();
    for (const Point p : {Point{5, 5}, Point{5, 4}, Point{6, 5}, Point{5, 6}, Point{4, 5}})
        w.terrain.build_wall(p.x, p.y, false, true);
    area_damage(w, 5 * 32 + 16, 5 * 32 + 16, 12, 0, 0);
    EXPECT_EQ(w.terrain.wall_damage[w.terrain.index(5, 5)], 3);  // 12 / 4
    for (const Point p : {Point{5, 4}, Point{6, 5}, Point{5, 6}, Point{4, 5}})
        EXPECT_EQ(w.terrain.wall_damage[w.terrain.index(p.x, p.y)], 1);  // 3 / 4, at least 1
}

TEST(AreaDamage, NegativePixelsRoundDown) {
    World w = arena();
    const std::uint32_t id = place(w, kGrunt, 2, 0, 0);
    // Plain division would round −1 to tile 0; the shift gives tile −1, and the search square is
    // then cut to the map. The unit's centre at (16, 16) is 17 pixels away, inside the full damage
    // range.
    area_damage(w, -1, -1, 40, 0, 0);  // tile (-1, -1); the unit is 17 px away
    EXPECT_LT(unit_of(w, id).hit_points, 60);
}

// ---- Hit reaction and death

TEST(Death, HitPointsAndTheKill) {
    World w = arena();
    const std::uint32_t a = place(w, kFootman, 0, 2, 2);
    const std::uint32_t v = place(w, kGrunt, 1, 3, 2);
    // react_to_attack takes the damage as final, with no spread or armour, so exactly 59 of the 60
    // hit points go.
    react_to_attack(w, index_of(w, v), 59, a);
    EXPECT_EQ(unit_of(w, v).hit_points, 1);
    EXPECT_FALSE(unit_of(w, v).dying);
    EXPECT_EQ(unit_of(w, v).linked_unit, a);
    react_to_attack(w, index_of(w, v), 1, a);
    const Unit& dead = unit_of(w, v);
    EXPECT_TRUE(dead.dying);
    EXPECT_EQ(dead.anim_stage, 1);
    // The tile is given up at death, not when the body disappears, so others can enter it at once.
    EXPECT_EQ(w.ground_occupants[w.terrain.index(3, 2)], std::nullopt);
    EXPECT_EQ(w.players[0].units_killed, 1u);
    EXPECT_EQ(w.players[1].units_passed, 1u);
    // A dying victim is never touched again.
    react_to_attack(w, index_of(w, v), 50, a);
    EXPECT_EQ(w.players[0].units_killed, 1u);
}

// A hit of 0 is still an attack: the victim remembers the attacker and a friend next to it gets an
// order to attack, while the hit points stay as they were.
TEST(Death, ZeroDamageStillRemembersAndCallsForHelp) {
    World w = arena();
    const std::uint32_t a = place(w, kFootman, 0, 2, 2);
    const std::uint32_t v = place(w, kGrunt, 1, 3, 2);
    const std::uint32_t friend_id = place(w, kGrunt, 1, 4, 3);
    w.draw_order = {a, v, friend_id};
    react_to_attack(w, index_of(w, v), 0, a);
    EXPECT_EQ(unit_of(w, v).linked_unit, a);
    EXPECT_EQ(unit_of(w, v).hit_points, 60);
    const Unit& f = unit_of(w, friend_id);
    ASSERT_TRUE(f.next_order.has_value());
    EXPECT_TRUE(f.next_order->is(OrderKind::AttackUnit));
    EXPECT_EQ(f.next_order->a, a);
}

// Places one unit per row round a single victim and hits once, so all rows share one call for
// help. The outside rows sit one tile past each edge of the square.
TEST(Death, TheCallForHelpReachesTheOwnersIdleFightersInItsSquare) {
    // A person's land unit at (6, 6) calls on the first tiles in columns 4-8 and rows 1-8
    // (two tiles round it, three more above).
    struct Case {
        const char* name;
        std::uint8_t owner;
        Point tile;
        bool dying;
        bool answers;
    };
    const Case cases[] = {
        {"top left corner", 0, {4, 1}, false, true},
        {"bottom right corner", 0, {8, 8}, false, true},
        {"next to the victim", 0, {7, 6}, false, true},
        {"left of it", 0, {3, 5}, false, false},
        {"right of it", 0, {9, 5}, false, false},
        {"above it", 0, {5, 0}, false, false},
        {"below it", 0, {5, 9}, false, false},
        {"dying inside", 0, {6, 4}, true, false},
        {"another owner's inside", 2, {5, 5}, false, false},
    };
    World w = arena();
    // The attacker stands at row 12, outside the square and six tiles from the victim.
    const std::uint32_t a = place(w, kGrunt, 1, 6, 12);
    const std::uint32_t v = place(w, kFootman, 0, 6, 6);
    std::vector<std::uint32_t> ids;
    for (const Case& c : cases) {
        ids.push_back(place(w, kFootman, c.owner, c.tile.x, c.tile.y));
        // Uses the unit table's own function and does not write the flag directly, so the table
        // learns of the change.
        if (c.dying) w.units.set_dying(unit_of(w, ids.back()));
    }
    // The index of places is read before the hit, as the battle's target searches leave it.
    (void)w.target_entries({0, 0, 0, 0, 0, 0, 0});
    react_to_attack(w, index_of(w, v), 1, a);
    for (std::size_t k = 0; k < ids.size(); ++k) {
        const Unit& u = unit_of(w, ids[k]);
        const bool answered =
            u.next_order && u.next_order->is(OrderKind::AttackUnit) && u.next_order->a == a;
        EXPECT_EQ(answered, cases[k].answers) << cases[k].name;
    }
}

// The victim is at column 3. The guard at column 7 is four tiles away and answers, the one at
// column 8 is five away and stays. The fighter at column 9 has no guard mode and answers from six.
TEST(Death, AComputersMapGuardsAnswerOnlyAHitCloseBy) {
    World w = arena();
    const std::uint32_t a = place(w, kFootman, 0, 2, 2);
    const std::uint32_t v = place(w, kGrunt, 1, 3, 2);
    const std::uint32_t near_guard = place(w, kGrunt, 1, 7, 2);  // 4 tiles away
    const std::uint32_t far_guard = place(w, kGrunt, 1, 8, 2);   // 5 tiles away
    const std::uint32_t far_fighter = place(w, kGrunt, 1, 9, 2);
    for (const std::uint32_t g : {near_guard, far_guard}) {
        unit_of(w, g).active = true;
        unit_of(w, g).ai.ai_mode = world::UnitAiMode::Guard;
    }
    w.draw_order = {a, v, near_guard, far_guard, far_fighter};
    react_to_attack(w, index_of(w, v), 1, a);
    for (const std::uint32_t id : {near_guard, far_fighter}) {
        const Unit& u = unit_of(w, id);
        ASSERT_TRUE(u.next_order.has_value()) << id;
        EXPECT_TRUE(u.next_order->is(OrderKind::AttackUnit)) << id;
    }
    // Answering also takes the guard out of Guard mode; the one that stayed keeps it.
    EXPECT_EQ(unit_of(w, near_guard).ai.ai_mode, world::UnitAiMode::Wave) << "it left its post";
    EXPECT_FALSE(unit_of(w, far_guard).next_order.has_value());
    EXPECT_EQ(unit_of(w, far_guard).ai.ai_mode, world::UnitAiMode::Guard);
}

// Hits by a tower do their damage, 60 − 5 = 55, but the victim doesn't remember the tower and its
// neighbour gets no order.
TEST(Death, APersonsUnitIgnoresTowers) {
    World w = arena();
    const std::uint32_t tower = place(w, kTower, 1, 2, 2);
    const std::uint32_t v = place(w, kFootman, 0, 3, 2);
    const std::uint32_t friend_id = place(w, kFootman, 0, 4, 3);
    w.draw_order = {tower, v, friend_id};
    react_to_attack(w, index_of(w, v), 5, tower);
    EXPECT_EQ(unit_of(w, v).linked_unit, std::nullopt);
    EXPECT_EQ(unit_of(w, v).hit_points, 55);
    EXPECT_FALSE(unit_of(w, friend_id).next_order.has_value());
}

// Two separate brakes on the viewer's alerts are tested. The timer, set to 60 by the first hit,
// silences the second. After it is cleared by hand, the entry of 200 for the nearby unit still
// silences a hit on that one.
TEST(Death, TheAlertCoolDown) {
    World w = arena();
    const std::uint32_t a = place(w, kGrunt, 1, 2, 2);
    const std::uint32_t v = place(w, kFootman, 0, 3, 2);
    const std::uint32_t near = place(w, kFootman, 0, 8, 2);
    react_to_attack(w, index_of(w, v), 5, a);
    EXPECT_EQ(w.view.alert_timers[0], 60);
    EXPECT_EQ(w.view.alert_points.size(), 1u);
    EXPECT_TRUE(unit_of(w, v).hit_mark);
    EXPECT_EQ(w.view.timed_entries.at(near), 200);
    react_to_attack(w, index_of(w, v), 5, a);
    EXPECT_EQ(w.view.alert_points.size(), 1u);
    w.view.alert_timers[0] = 0;
    react_to_attack(w, index_of(w, near), 5, a);  // recently alerted
    EXPECT_EQ(w.view.alert_points.size(), 1u);
}

TEST(Death, AKilledSiteLowersTheConstructionCount) {
    World w = arena();
    const std::uint32_t farm = place(w, kFarm, 1, 4, 4);
    // Having a construction job is what makes the farm an unfinished site.
    unit_of(w, farm).construction = world::ConstructionJob{};
    w.players[1].unfinished = 1;
    kill_unit(w, index_of(w, farm), true);
    EXPECT_EQ(w.players[1].unfinished, 0);
    // A site isn't counted as a lost building; just the owner's number of unfinished ones goes
    // down.
    EXPECT_EQ(w.players[1].buildings_passed, 0u);
    // Buildings keep their tiles until the rubble stage.
    EXPECT_EQ(w.ground_occupants[w.terrain.index(4, 4)], farm);
}

// Passengers stand in columns 0 to 5 in slot order, so the x of a death sound tells which slot it
// came from. The order of deaths is visible to the rest of the game through such events and has to
// stay fixed.
TEST(Death, PassengersDieLastSlotFirst) {
    Rows rows(8, "~~~~~~~~");
    World w = arena(rows);
    const std::uint32_t ship = place(w, kTransport, 1, 4, 4);
    std::vector<std::uint32_t> aboard;
    for (int k = 0; k < 6; ++k) {
        const std::uint32_t p = place(w, kGrunt, 1, k, 0);
        unit_of(w, p).inside = true;
        aboard.push_back(p);
        unit_of(w, ship).passengers[k] = p;
    }
    // Drops what the setup may have queued, so the seven events counted below are one for the ship
    // and six for the passengers.
    w.view.sound_events.clear();
    kill_unit(w, index_of(w, ship), true);
    for (const std::uint32_t p : aboard) EXPECT_TRUE(unit_of(w, p).dying);
    // The death sounds: the ship's first, then slot 5 down to 0.
    ASSERT_EQ(w.view.sound_events.size(), 7u);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(w.view.sound_events[1 + k].y, 0);
        EXPECT_EQ(w.view.sound_events[1 + k].x, 5 - k);
    }
    EXPECT_EQ(unit_of(w, ship).passengers, (std::array<std::optional<std::uint32_t>, 6>{}));
}

// A siege engine isn't a transport: whatever its passenger slots hold survives and stays listed.
// Its own death places an explosion eight pixels above its centre.
TEST(Death, SiegeEnginesExplodeAndKeepTheirSlots) {
    World w = arena();
    const std::uint32_t c = place(w, kCatapult, 1, 4, 4);
    const std::uint32_t p = place(w, kGrunt, 1, 0, 0);
    unit_of(w, c).passengers[0] = p;
    kill_unit(w, index_of(w, c), true);
    EXPECT_FALSE(unit_of(w, p).dying);
    EXPECT_EQ(unit_of(w, c).passengers[0], p);
    EXPECT_EQ(w.missiles[3].graphic, 23);
    EXPECT_EQ(w.missiles[3].position, (Point{4 * 32 + 16, 4 * 32 + 16 - 8}));
}

// The platform is removed without a corpse or rubble stage of its own to wait for, and a patch
// takes over its tile and its 500 of stock under the neutral owner.
TEST(Death, AnOilPlatformLeavesANeutralPatch) {
    Rows rows(8, "~~~~~~~~");
    World w = arena(rows);
    const std::uint32_t platform = place(w, kPlatform, 1, 4, 4);
    unit_of(w, platform).amount = 500;
    kill_unit(w, index_of(w, platform), true);
    EXPECT_TRUE(unit_of(w, platform).quiet_removal);
    const Unit* patch = nullptr;
    for (const Unit& u : w.units)
        if (u.unit_type == udta::kTypeOilPatch) patch = &u;
    ASSERT_NE(patch, nullptr);
    EXPECT_EQ(patch->owner, world::kNeutralSlot);
    EXPECT_EQ(patch->amount, 500u);
    EXPECT_EQ(patch->tile, (Point{4, 4}));
}

// The clean-up looks at the whole group of the killed unit: a is dropped because it dies now, and
// c because it was already dying. The group without a is left alone.
TEST(Death, EnhancedGroupCleanUp) {
    World w = arena();
    w.rules.enhanced = true;
    w.unit_types[kGrunt].rect_selectable = true;
    const std::uint32_t a = place(w, kGrunt, 1, 1, 1);
    const std::uint32_t b = place(w, kGrunt, 1, 2, 1);
    const std::uint32_t c = place(w, kGrunt, 1, 3, 1);
    const std::uint32_t lone = place(w, kFootman, 1, 5, 1);
    w.groups[1].control_groups[0] = {a, b, c};
    w.groups[1].control_groups[1] = {lone};
    // Set by hand, so c is dying without having gone through its own clean-up.
    unit_of(w, c).dying = true;
    kill_unit(w, index_of(w, a), true);
    EXPECT_EQ(w.groups[1].control_groups[0], (std::vector<std::uint32_t>{b}));
    EXPECT_EQ(w.groups[1].control_groups[1], (std::vector<std::uint32_t>{lone}));
}

TEST(Death, TheKillerLooksForAnotherTarget) {
    World w = arena();
    const std::uint32_t killer = place(w, kFootman, 0, 2, 2);
    const std::uint32_t v = place(w, kGrunt, 1, 3, 2);
    // The killer must be attacking this victim when it dies; that order is what makes it look for
    // the next target.
    unit_of(w, killer).order = Order::of_unit(OrderKind::AttackUnit, v);
    react_to_attack(w, index_of(w, v), 60, killer);
    ASSERT_TRUE(unit_of(w, killer).pending_order.has_value());
    // Checks the kind of order alone and not which unit it names.
    EXPECT_TRUE(unit_of(w, killer).pending_order->is(OrderKind::AttackUnit));
}

TEST(Death, StaleTargets) {
    World w = arena();
    const std::uint32_t a = place(w, kGrunt, 1, 1, 1);
    const std::uint32_t b = place(w, kGrunt, 1, 2, 1);
    unit_of(w, a).dying = true;
    // 999 names no unit, a is dying and listed twice, and b is alive; the expected count for these
    // four entries is 2.
    const std::vector<std::uint32_t> ids = {999, a, b, a};
    EXPECT_EQ(count_stale_targets(w, ids), 2u);
}

// ---- Corpses

TEST(Corpses, UnitCorpses) {
    struct Case {
        std::uint8_t type;
        bool corpse;
        // The animation stage the corpse starts in, which depends on the type; unused when no
        // corpse is left.
        std::uint8_t animation;
    };
    for (const Case c :
         {Case{kFootman, true, 1}, Case{kGrunt, true, 2}, Case{kCatapult, false, 0}}) {
        World w = arena();
        const std::uint32_t id = place(w, c.type, 1, 3, 3);
        // begin_corpse works on a unit that is already dying, so the kill comes first here and in
        // the tests below.
        kill_unit(w, index_of(w, id), true);
        corpses::begin_corpse(w, index_of(w, id));
        const Unit& u = unit_of(w, id);
        if (c.corpse) {
            EXPECT_EQ(u.unit_type, udta::kTypeCorpse);
            EXPECT_TRUE(u.corpse_stage);
            EXPECT_EQ(u.anim_stage, c.animation);
            EXPECT_EQ(u.owner, 1);
        } else {
            // Without a corpse the unit keeps its type and goes straight to the remains stage
            // under the neutral owner; a corpse still belongs to its old owner.
            EXPECT_EQ(u.unit_type, c.type);
            EXPECT_TRUE(u.remains_stage);
            EXPECT_EQ(u.owner, world::kNeutralSlot);
        }
    }
}

TEST(Corpses, FacingFixAndShips) {
    World w = arena();
    // The corpse facing for each facing at death. All entries are odd, so a body ends up on a
    // diagonal: facing 0 becomes 5, facing 4 becomes 7.
    const std::uint8_t fixed[8] = {5, 5, 5, 7, 7, 1, 3, 3};
    for (std::uint8_t f = 0; f < 8; ++f) {
        const std::uint32_t id = place(w, kKnight, 1, f, 3);
        unit_of(w, id).facing = f;
        kill_unit(w, index_of(w, id), false);
        corpses::begin_corpse(w, index_of(w, id));
        EXPECT_EQ(unit_of(w, id).facing, fixed[f]);
    }
    Rows rows(8, "~~~~~~~~");
    World sea = arena(rows);
    w.unit_types[35].flags = udta::kFlagSea;
    // Of three neighbouring ship types just the middle one, 35, leaves no corpse, which guards
    // against a rule written as a range.
    for (const auto& [type, corpse] :
         {std::pair{34, true}, std::pair{35, false}, std::pair{36, true}}) {
        sea.unit_types[type].flags = udta::kFlagSea;
        sea.unit_types[type].size_w = sea.unit_types[type].size_h = 1;
        const std::uint32_t id = place(sea, static_cast<std::uint8_t>(type), 1, type - 33, 2);
        kill_unit(sea, index_of(sea, id), false);
        corpses::begin_corpse(sea, index_of(sea, id));
        EXPECT_EQ(unit_of(sea, id).unit_type == udta::kTypeCorpse, corpse) << type;
    }
}

// Rubble goes by width: 106 for one tile, 107 for two, 108 for three, and 109 for four and also
// for five.
TEST(Corpses, RubbleByWidth) {
    World w = arena(Rows(32, "................................"));
    struct Case {
        std::uint8_t type;
        std::uint8_t rubble;
    };
    std::int32_t x = 0;
    for (const Case c : {Case{kOne, 106}, Case{kFarm, 107}, Case{kHall, 108}, Case{kFour, 109},
                         Case{kWide, 109}}) {
        const std::uint32_t id = place(w, c.type, 1, x, 10);
        // Leaves one free column between buildings, at x = 0, 2, 5, 9 and 14, so no footprint
        // touches the next.
        x += w.unit_types[c.type].size_w + 1;
        kill_unit(w, index_of(w, id), false);
        corpses::begin_corpse(w, index_of(w, id));
        const Unit& u = unit_of(w, id);
        EXPECT_EQ(u.unit_type, c.rubble);
        EXPECT_EQ(u.anim_stage, 4);
        // The tiles a dying building still held are given up when it turns to rubble.
        EXPECT_EQ(w.ground_occupants[w.terrain.index(u.tile.x, u.tile.y)], std::nullopt);
        corpses::to_remains(w, index_of(w, id));
        EXPECT_TRUE(unit_of(w, id).remains_stage);
        EXPECT_EQ(unit_of(w, id).owner, world::kNeutralSlot);
    }
}

// Both probes are two tiles from the body's tile, 7 − 5 and 12 − 10, so the widening of the corpse
// is all that makes the results differ.
TEST(Corpses, MarkUnderFootprint) {
    World w = arena();
    const std::uint32_t corpse = place(w, kFootman, 1, 5, 5);
    kill_unit(w, index_of(w, corpse), false);
    corpses::begin_corpse(w, index_of(w, corpse));
    const std::uint32_t body = place(w, kCatapult, 1, 10, 5);  // no corpse: stays type 4
    kill_unit(w, index_of(w, body), false);
    // Touching the corpse's widened footprint: (7, 5) is one tile past its edge.
    corpses::mark_under_footprint(w.units, 7, 5, 1, 1);
    EXPECT_TRUE(unit_of(w, corpse).quiet_removal);
    // Two tiles from the dying catapult, which is not widened.
    corpses::mark_under_footprint(w.units, 12, 5, 1, 1);
    EXPECT_FALSE(unit_of(w, body).quiet_removal);
}

// The two passes differ in rules.enhanced alone: the standard rules fill a fog mark slot for the
// hidden ruin, the enhanced rules leave it empty.
TEST(Corpses, RuinMarksByRules) {
    for (const bool enhanced : {false, true}) {
        World w = arena();
        w.rules.enhanced = enhanced;
        const std::uint32_t farm = place(w, kFarm, 1, 4, 4);
        Unit& u = unit_of(w, farm);
        // Set before the kill, since the mark is made for a building hidden from a player who
        // remembers how it looked.
        u.hidden_from = 0x01;
        u.fog_look = world::FogLook{106, 0, 0};
        kill_unit(w, index_of(w, farm), false);
        corpses::begin_corpse(w, index_of(w, farm));
        corpses::to_remains(w, index_of(w, farm));
        EXPECT_EQ(w.view.fog_mark_slots[0].has_value(), !enhanced);
    }
}

// ---- Ground orders

TEST(GroundOrders, AttackGroundOrders) {
    Rows rows = {
        "..........~~~~......",
        "..........~~~~......",
        "..........~~~~......",
    };
    World w = arena(rows);
    // Gives the land right of the water its own area number, so it counts as unreachable on foot
    // from the left side.
    for (std::int32_t y = 0; y < 3; ++y)
        for (std::int32_t x = 14; x < 20; ++x) w.terrain.areas[w.terrain.index(x, y)] = 0x4001;
    // From column 1, range 8 ends at column 9, the farthest target below that gets a direct order.
    const std::uint32_t c = place(w, kCatapult, 1, 1, 1);  // range 8
    auto order = [&](std::int32_t x, std::int32_t y) {
        return ground::attack_ground_order(w, index_of(w, c), x, y);
    };
    EXPECT_TRUE(order(9, 1).is(OrderKind::AttackGround));           // same area
    EXPECT_TRUE(order(15, 1).is(OrderKind::AttackGroundApproach));  // across water, 14 away
    EXPECT_TRUE(order(9 + 0, 2).is(OrderKind::AttackGround));
    EXPECT_TRUE(order(-5, 1).is(OrderKind::AttackGround));  // off the map but in range
    // Column −9 is ten tiles away and so out of range. Being off the map doesn't matter by itself,
    // as column −5, six away, shows.
    EXPECT_TRUE(order(-9, 1).is(OrderKind::AttackGroundApproach));
    const std::uint32_t ranger = place(w, kRanger, 2, 15, 1);
    w.unit_types[kRanger].range = 4;
    // The target is five tiles away: range 4 reaches it with the flag's extra tile and falls short
    // without it.
    w.players[2].derived.range_flag_18 = true;
    EXPECT_TRUE(
        ground::attack_ground_order(w, index_of(w, ranger), 10, 1).is(OrderKind::AttackGround));
    w.players[2].derived.range_flag_18 = false;
    EXPECT_TRUE(ground::attack_ground_order(w, index_of(w, ranger), 10, 1)
                    .is(OrderKind::AttackGroundApproach));
}

// Demolish is for something to destroy, a unit or a tree tile, and DemolishAt for a bare place.
// Naming the demolisher itself counts as a place, and so does a tile off the map.
TEST(GroundOrders, DemolishOrders) {
    Rows rows = {"........", "...#...."};
    World w = arena(rows);
    // Turns the blocked map tile into a tree, which the order accepts as a target without a unit.
    w.terrain.areas[w.terrain.index(3, 1)] = terrain::kTreeArea;
    const std::uint32_t d = place(w, udta::kTypeHumanDemolition, 1, 1, 1);
    const std::uint32_t foe = place(w, kGrunt, 2, 6, 0);
    const std::size_t n = index_of(w, d);
    const Order at_self = ground::demolish_order(w, n, d, 5, 0);
    EXPECT_TRUE(at_self.is(OrderKind::DemolishAt));
    const Order at_foe = ground::demolish_order(w, n, foe, 6, 0);
    EXPECT_TRUE(at_foe.is(OrderKind::Demolish));
    EXPECT_EQ(at_foe.unit_ab(), foe);
    const Order at_tree = ground::demolish_order(w, n, std::nullopt, 3, 1);
    EXPECT_TRUE(at_tree.is(OrderKind::Demolish));
    EXPECT_EQ(at_tree.unit_ab(), std::nullopt);
    EXPECT_TRUE(ground::demolish_order(w, n, std::nullopt, 4, 0).is(OrderKind::DemolishAt));
    EXPECT_TRUE(ground::demolish_order(w, n, std::nullopt, -1, 0).is(OrderKind::DemolishAt));
}

TEST(GroundOrders, ABlastHitsABuildingOnce) {
    World w = arena();
    w.unit_types[kFarm].hit_points = 1000;
    const std::uint32_t d = place(w, udta::kTypeHumanDemolition, 1, 5, 6);
    const std::uint32_t farm = place(w, kFarm, 2, 5, 4);  // covers (5, 5) and (6, 5)
    // The farm type has 400 hit points here, as much as the blast takes off; 1000 keep it standing
    // so that the loss can be read.
    unit_of(w, farm).hit_points = 1000;
    const Order o = Order::of_tile(OrderKind::DemolishAt, {5, 6});
    // The order is stored in the unit and also passed to the update, so both agree as they would
    // in play.
    unit_of(w, d).order = o;
    ground::ground_order_update(w, index_of(w, d), o);
    EXPECT_EQ(unit_of(w, farm).hit_points, 1000 - 2 * 200);
    EXPECT_TRUE(unit_of(w, d).dying);
}

// ---- Through the world step

TEST(Combat, AShotFliesAndKillsThroughTheStep) {
    World w = arena();
    const std::uint32_t tower = place(w, kTower, 1, 2, 2);
    const std::uint32_t foe = place(w, kGrunt, 2, 6, 2);
    // The tower's spread gives at least 8, so one hit point makes the shot a sure kill.
    unit_of(w, foe).hit_points = 1;
    const Unit& t = unit_of(w, foe);
    fire(w, index_of(w, tower), {index_of(w, foe), {t.pixel.x() + 16, t.pixel.y() + 16}}, true);
    ASSERT_EQ(live_missiles(w), 1u);
    // The arrow flies 128 pixels and strikes at age 20, so 30 steps leave some room after the hit.
    for (int k = 0; k < 30; ++k) w.step({});
    EXPECT_EQ(w.players[1].units_killed, 1u);
    EXPECT_EQ(w.players[2].units_passed, 1u);
    EXPECT_EQ(w.ground_occupants[w.terrain.index(6, 2)], std::nullopt);
    const Unit* dead = w.find_unit(foe);
    // After the death the unit may still be dying or already gone from the table; both are
    // accepted, so the test doesn't depend on how long the body stays.
    EXPECT_TRUE(dead == nullptr || dead->dying);
}

}  // namespace
}  // namespace kh::battle
