/*
 * Tests the world's unit bookkeeping, mostly by spawning units and reading back what changed:
 * keys, ids, random draws, start values, occupant grids, list order, links and draw order. The
 * later tests cover events and copying. Most cases start from a fresh world, where keys are handed
 * out from the highest number down, so the expected keys and list positions follow from the order
 * of the spawns. Several tests mark a unit as dying and release its key by hand to set up the
 * state in which a later spawn takes that key over.
 */
#include "sim/units.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "sim/world/world.h"
#include "testkit/record_world.h"
#include "testkit/script_bytes.h"

namespace kh::world {
namespace {

using namespace testkit::record;

// Spawns with an amount of 0 and looks the unit up by its new id, so each use also checks that
// find_unit knows a unit straight after its spawn.
const Unit& spawned(World& world, std::uint8_t type, std::uint8_t owner, std::int32_t x,
                    std::int32_t y) {
    const auto id = units::spawn_unit(world, type, owner, x, y, 0);
    EXPECT_TRUE(id.has_value());
    return *world.find_unit(*id);
}

// Draws of a generator from `seed`.
std::vector<std::uint32_t> draws(std::uint32_t seed, int n) {
    Rng rng(seed);
    std::vector<std::uint32_t> out;
    for (int i = 0; i < n; ++i) out.push_back(rng.next());
    return out;
}

TEST(World, CapacitiesOfTheRuleSets) {
    World w = make_world();
    EXPECT_EQ(w.owner_lists.unit_capacity, 1600u);
    EXPECT_EQ(w.unit_limit, 1600u);
    EXPECT_EQ(w.missile_limit, 400u);
    EXPECT_EQ(w.missiles.size(), 400u);
    EXPECT_TRUE(std::all_of(w.missiles.begin(), w.missiles.end(),
                            [](const Missile& m) { return m.is_free(); }));
    // Keys run from 0 to 1599 and the highest stands at the front of the free ring, so the first
    // unit of a fresh world gets 1599.
    EXPECT_EQ(w.owner_lists.rings[OwnerLists::kFreeKeys].front(), 1599);

    w.set_table_sizes(false);
    EXPECT_EQ(w.owner_lists.unit_capacity, 600u);
    EXPECT_EQ(w.unit_limit, 600u);
    EXPECT_EQ(w.missile_limit, 200u);
    EXPECT_EQ(w.missiles.size(), 200u);
    EXPECT_EQ(w.owner_lists.rings[OwnerLists::kFreeKeys].size(), 600u);
    // With the smaller tables the keys run from 0 to 599, so the first spawn gets 599.
    EXPECT_EQ(spawned(w, kFootman, 0, 1, 1).key, 599);
}

TEST(World, IdsAndSerialsAreNeverReused) {
    World w = make_world();
    const Unit& first = spawned(w, kFootman, 0, 3, 3);
    EXPECT_EQ(first.id, 1u);
    EXPECT_EQ(first.serial, 1u);
    EXPECT_EQ(first.key, 1599);
    EXPECT_FALSE(units::spawn_unit(w, kFarm, 0, 31, 0, 0));  // no room: no id taken
    const std::uint32_t second = spawned(w, kFootman, 0, 4, 4).id;
    EXPECT_EQ(second, 2u);

    // The first unit goes; its key is taken again, its id is not.
    Unit& gone = *w.find_unit(1);
    // Both steps are needed: remove gives the key back to the pool, while kRemoved makes
    // remove_marked_units take the record out of the list. The next spawn then gets 1599 again but
    // a fresh id and serial.
    w.owner_lists.remove(gone.key, gone.owner);
    gone.anim_stage = Unit::kRemoved;
    w.remove_marked_units();
    const Unit& third = spawned(w, kFootman, 0, 5, 5);
    EXPECT_EQ(third.id, 3u);
    EXPECT_EQ(third.serial, 3u);
    EXPECT_EQ(third.key, 1599);
    EXPECT_EQ(w.find_unit(1), nullptr);
}

TEST(World, AFootprintOffTheMapSpawnsNothing) {
    World w = make_world(20, 20);
    // 1599 is the key the next spawn takes. A mark is planted under it to show that the mark is
    // dropped even when the spawn is then refused.
    w.fog_marks[1599] = FogMark{kFarm, {3, 3}, 0};
    const OwnerLists before = w.owner_lists;
    const Rng rng_before = w.rng;
    struct Case {
        std::uint8_t type;
        Point at;
    };
    // The cases pass the right, bottom, left and top edges. A farm is two tiles wide, so at column
    // 19 of 20 it would end at 21. The shipyard is refused at 18, where a farm still fits.
    const Case refused[] = {
        {kFarm, {19, 0}},    {kFarm, {0, 19}},    {kFarm, {-1, 5}},
        {kFootman, {20, 0}}, {kFootman, {0, -1}}, {kShipyard, {18, 18}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(testing::Message() << int(c.type) << " at " << c.at.x << "," << c.at.y);
        EXPECT_FALSE(units::spawn_unit(w, c.type, 0, c.at.x, c.at.y, 0));
        EXPECT_EQ(w.owner_lists, before);
    }
    EXPECT_FALSE(w.fog_marks.contains(1599));  // the key was taken and given back
    EXPECT_EQ(w.rng, rng_before);
    EXPECT_TRUE(w.units.empty());
    EXPECT_EQ(w.next_unit_id, 1u);
    // The farm covers columns and rows 18 and 19, ending exactly at 20, so the edge itself is
    // allowed.
    EXPECT_TRUE(units::spawn_unit(w, kFarm, 0, 18, 18, 0));
}

TEST(World, SpawnFailsWhenTheOwnerHoldsItsShare) {
    World w = make_world();
    w.set_table_sizes(false);
    // The three other players hold one unit each before player 0 starts filling its share.
    for (std::uint8_t p = 1; p < 4; ++p) ASSERT_TRUE(units::spawn_unit(w, kFootman, p, p, 0, 0));
    int placed = 0;
    while (units::spawn_unit(w, kFootman, 0, 10, 10, 0)) ++placed;
    EXPECT_EQ(placed, 150);  // 600 keys among four owners
    const Rng after_refusal = w.rng;
    // The key is asked for before anything is drawn, so this refusal must leave the generator
    // untouched.
    EXPECT_FALSE(units::spawn_unit(w, kFootman, 0, 10, 10, 0));
    EXPECT_EQ(w.rng, after_refusal);
    // Keys are still left in the pool: player 0 was stopped by its share, not by an empty pool.
    EXPECT_TRUE(units::spawn_unit(w, kFootman, kNeutralSlot, 10, 10, 0));
}

TEST(World, TwoStepShipsLandOnTheEvenGrid) {
    World w = make_world();
    w.move_steps[kShip] = 2;
    // 5 and 7 are odd and round down to 4 and 6. The footman keeps its odd tile, and so does the
    // ship once its step is back to 1.
    EXPECT_EQ(spawned(w, kShip, 1, 5, 7).tile, (Point{4, 6}));
    EXPECT_EQ(spawned(w, kFootman, 1, 5, 7).tile, (Point{5, 7}));
    w.move_steps[kShip] = 1;
    EXPECT_EQ(spawned(w, kShip, 1, 5, 7).tile, (Point{5, 7}));
}

TEST(World, RandomDrawsOfASpawn) {
    struct Case {
        const char* name;
        std::uint8_t type;
        bool placing_map_units;
        bool in_unit_pass;
        int draws;
    };
    // Two draws mean one for the animation offset or facing and one for the starting wait. A
    // decaying unit skips the first. Placing the map turns decay off, so the same type then draws
    // twice.
    const Case cases[] = {
        {"a building while the map is placed", kFarm, true, false, 2},
        {"a decaying unit in the unit pass", kSkeleton, false, true, 1},
        {"a decaying type while the map is placed does not decay", kSkeleton, true, false, 2},
        {"a plain unit", kFootman, false, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World w = make_world(32, 32, 1234);
        w.placing_map_units = c.placing_map_units;
        w.in_unit_pass = c.in_unit_pass;
        const Unit& u = spawned(w, c.type, 0, 2, 2);
        const auto r = draws(1234, c.draws);
        // Compares the whole generator with one advanced by the expected count, so one draw too
        // many fails as surely as one too few.
        EXPECT_EQ(w.rng, [&] {
            Rng rng(1234);
            for (int i = 0; i < c.draws; ++i) rng.next();
            return rng;
        }());
        // The wait comes from the last draw, whichever draw that is: r[1] for a plain unit but
        // r[0] for a decaying one. The leading 1 is the wait the unit had before the draw was
        // added.
        EXPECT_EQ(u.anim_wait, 1 + r.back() % 8);
        if (u.is_building) {
            EXPECT_EQ(u.anim_offset, r[0] % 6);
            EXPECT_EQ(u.facing, 0);
        } else if (u.decays) {
            EXPECT_EQ(u.facing, 0);
        } else {
            EXPECT_EQ(u.facing, r[0] % 8);
        }
        EXPECT_EQ(u.seen_by, c.in_unit_pass ? 0 : 0xff);
    }
}

TEST(World, StartValuesOfANewUnit) {
    struct Case {
        const char* name;
        std::uint8_t type;
        bool placing_map_units;
        std::uint8_t mana;
        std::uint8_t mana_timer;
        std::uint8_t decay_timer;
        Layer layer;
    };
    // The two skeleton rows differ only in placing_map_units: without decay the unit loses both
    // its 255 mana and its decay timer of 5. The shipyard shows that the caster flag gives a
    // building neither the 85 mana nor the timer of 40.
    const Case cases[] = {
        {"caster", kCaster, false, 85, 40, 0, Layer::Ground},
        {"decaying unit", kSkeleton, false, 255, 0, 5, Layer::Ground},
        {"decaying type placed with the map", kSkeleton, true, 0, 0, 0, Layer::Ground},
        {"building with mana", kFarm, false, 1, 0, 0, Layer::Ground},
        {"building with the caster flag", kShipyard, false, 0, 0, 0, Layer::Sea},
        {"footman", kFootman, false, 0, 0, 0, Layer::Ground},
        {"ship", kShip, false, 0, 0, 0, Layer::Sea},
        {"flyer", kFlyer, false, 0, 0, 0, Layer::Air},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World w = make_world();
        w.placing_map_units = c.placing_map_units;
        const Unit& u = spawned(w, c.type, 3, 4, 5);
        EXPECT_EQ(u.mana, c.mana);
        EXPECT_EQ(u.mana_timer, c.mana_timer);
        EXPECT_EQ(u.decay_timer, c.decay_timer);
        EXPECT_EQ(u.layer, c.layer);
        // Pixels are tiles times 32: 4 * 32 = 128 and 5 * 32 = 160.
        EXPECT_EQ(u.pixel, (Point{128, 160}));
        EXPECT_EQ(u.first_owner, 3);
        EXPECT_EQ(u.hit_points, test_types()[c.type].hit_points);
    }
    World w = make_world();
    EXPECT_EQ(spawned(w, kOffGrid, 1, 1, 1).hit_points, 1);  // never below 1
    const Unit& big = spawned(w, 107, 1, 20, 20);            // a zero row: 1 × 1
    EXPECT_EQ(big.width, 1);
    EXPECT_EQ(spawned(w, 200, 1, 21, 21).height, 1);  // past the table: a zero row
}

TEST(World, BuildingsGetTheirStandingOrder) {
    World w = make_world();
    const Unit& tower = spawned(w, kTower, 1, 0, 0);
    ASSERT_TRUE(tower.next_order);
    // Tag 12 is the Guard order that a tower gets, and its operand is 0 because no unit is named.
    // Other buildings get the stand order, tag 2, and units that are not buildings get none.
    EXPECT_EQ(tower.next_order->tag, 12u);
    EXPECT_EQ(tower.next_order->a, 0u);
    const Unit& farm = spawned(w, kFarm, 1, 4, 0);
    ASSERT_TRUE(farm.next_order);
    EXPECT_EQ(farm.next_order->tag, 2u);
    EXPECT_FALSE(spawned(w, kFootman, 1, 8, 0).next_order);
}

TEST(World, RescuableOnlyForRescueSlotsWhileTheMapIsPlaced) {
    World w = make_world();
    w.players[6].owner_code = kRescuablePassive;
    w.players[7].owner_code = kRescuableActive;
    w.placing_map_units = true;
    EXPECT_TRUE(spawned(w, kFootman, 6, 1, 1).rescuable);
    EXPECT_TRUE(spawned(w, kFootman, 7, 2, 1).rescuable);
    // Slot 5 has neither rescue code, so placing the map is not enough. The last check has the
    // code but not the placing, so both conditions are needed.
    EXPECT_FALSE(spawned(w, kFootman, 5, 3, 1).rescuable);
    w.placing_map_units = false;
    EXPECT_FALSE(spawned(w, kFootman, 6, 4, 1).rescuable);
}

TEST(World, TheStandAnimationComesFromTheScripts) {
    testkit::ScriptBytes bytes;
    const std::uint16_t stand = bytes.add_ops({1, 5, 0});
    // Index 2 is the stand animation that spawning looks up. Only the footman is given this entry,
    // so the farm must not end up at the same position.
    bytes.set_animation(kFootman, 2, stand);
    auto scripts = script::UnitScripts::parse(bytes.bytes());
    ASSERT_TRUE(scripts.has_value());
    World w = make_world(32, 32, 0, std::make_shared<script::UnitScripts>(std::move(*scripts)));
    EXPECT_EQ(spawned(w, kFootman, 1, 1, 1).anim_pos, stand);
    EXPECT_NE(spawned(w, kFarm, 1, 4, 4).anim_pos, stand);
}

TEST(World, OccupantGrids) {
    World w = make_world(8, 8);
    const Unit& footman = spawned(w, kFootman, 1, 2, 3);
    // Cells are stored row by row, so tile (2, 3) on a map 8 wide is cell 3 * 8 + 2 = 26.
    EXPECT_EQ(w.ground_occupants[3 * 8 + 2], footman.id);
    EXPECT_EQ(w.terrain.flags_at(2, 3), terrain::kGroundUnit);

    const Unit& flyer = spawned(w, kFlyer, 1, 2, 3);
    EXPECT_EQ(w.air_occupants[3 * 8 + 2], flyer.id);
    // The flyer shares the tile with the footman because air and ground have separate occupant
    // grids, and both flags stand side by side.
    EXPECT_EQ(w.terrain.flags_at(2, 3), terrain::kGroundUnit | terrain::kAirUnit);

    // Taking a unit off leaves a cell that another unit holds.
    w.set_occupant(footman, 2, 3, true, 99);
    w.set_occupant(footman, 2, 3, false, footman.id);
    EXPECT_EQ(w.ground_occupants[3 * 8 + 2], 99u);
    EXPECT_EQ(w.terrain.flags_at(2, 3), terrain::kAirUnit);
    w.set_occupant(flyer, 2, 3, false, flyer.id);
    EXPECT_EQ(w.air_occupants[3 * 8 + 2], std::nullopt);
    w.set_occupant(footman, -1, 3, true, footman.id);  // off the map: nothing
    w.set_occupant(footman, 8, 3, true, footman.id);

    const Unit& farm = spawned(w, kFarm, 1, 6, 6);
    for (const Point p : {Point{6, 6}, Point{7, 6}, Point{6, 7}, Point{7, 7}}) {
        EXPECT_EQ(w.terrain.flags_at(p.x, p.y), terrain::kBuilding);
        EXPECT_EQ(w.ground_occupants[p.y * 8 + p.x], farm.id);
    }
    // From (7, 7) a 2 × 2 footprint has a single tile on the map. That one is cleared, and the
    // farm's other cells stay as they were.
    w.set_occupant(farm, 7, 7, false, farm.id);  // partly off the map
    EXPECT_EQ(w.terrain.flags_at(7, 7), 0);
    EXPECT_EQ(w.ground_occupants[7 * 8 + 7], std::nullopt);
    EXPECT_EQ(w.terrain.flags_at(6, 6), terrain::kBuilding);

    // The circle marks the terrain but takes no occupant cell.
    const Unit& circle = spawned(w, kCircle, 1, 0, 0);
    EXPECT_EQ(w.terrain.flags_at(1, 1), terrain::kCircleMarker);
    EXPECT_EQ(w.ground_occupants[1 * 8 + 1], std::nullopt);
    w.set_occupant(circle, 0, 0, false, circle.id);  // the circle's mark stays
    EXPECT_EQ(w.terrain.flags_at(1, 1), terrain::kCircleMarker);

    // This type leaves neither a terrain flag nor an occupant, although the spawn itself succeeds.
    spawned(w, kOffGrid, 1, 3, 0);
    EXPECT_EQ(w.terrain.flags_at(3, 0), 0);
    EXPECT_EQ(w.ground_occupants[3], std::nullopt);

    // A footprint at the far end of the coordinates lies off the map: nothing, no wrap.
    const World before = w;
    // One below the largest value, so adding the farm's width of 2 in 32 bits would overflow.
    // Comparing whole worlds afterwards shows that no cell changed anywhere.
    const std::int32_t far = std::numeric_limits<std::int32_t>::max() - 1;
    w.set_occupant(farm, far, far, true, farm.id);
    w.set_occupant(farm, far, 0, false, farm.id);
    EXPECT_EQ(w, before);
}

TEST(World, TheUnitListStaysSortedWithTheNewestHolderOfAKeyFirst) {
    World w = make_world();
    const std::uint32_t a = spawned(w, kFootman, 1, 1, 1).id;  // key 1599
    const std::uint32_t b = spawned(w, kFootman, 1, 2, 1).id;  // key 1598
    const std::uint32_t c = spawned(w, kFootman, 2, 3, 1).id;  // key 1597
    // The list is sorted by rising key while keys are handed out falling, so the newest unit, with
    // key 1597, comes first and the oldest last.
    EXPECT_EQ(w.units[0].id, c);
    EXPECT_EQ(w.units[2].id, a);

    // a dies: its key goes back to the pool while it still lies in the list, and c remembers
    // it as its attacker.
    Unit& dying = *w.find_unit(a);
    dying.dying = true;
    // Frees key 1599 while a still lies in the list, so the next spawn takes it and two records
    // share one key.
    w.owner_lists.remove(dying.key, dying.owner);
    w.units.set_link(*w.find_unit(c), a);
    w.units.set_link(*w.find_unit(b), c);

    const std::uint32_t d = spawned(w, kFootman, 2, 4, 1).id;
    ASSERT_EQ(w.units.size(), 4u);
    EXPECT_EQ(w.units[2].id, d);  // before the older unit of key 1599
    EXPECT_EQ(w.units[3].id, a);
    EXPECT_EQ(w.units[2].key, 1599);
    EXPECT_EQ(w.find_unit(a), nullptr);  // its id no longer names a unit
    EXPECT_EQ(w.find_unit(d)->key, 1599);
    EXPECT_EQ(w.unit_index(d), 2u);
    EXPECT_EQ(w.find_unit(c)->linked_unit, d);  // the new holder takes over the link
    EXPECT_EQ(w.find_unit(b)->linked_unit, c);
    EXPECT_FALSE(w.units.unit_keys().contains(a));
    // Four records but three ids: b, c and d. The entry for a went when d took over its key.
    EXPECT_EQ(w.units.unit_keys().size(), 3u);
    for (std::size_t i = 1; i < w.units.size(); ++i) {
        // Equal neighbours are allowed, since d and the dying a both have key 1599.
        EXPECT_LE(w.units[i - 1].key, w.units[i].key);
    }
}

// Links to a stale id pass to the key's new holder wherever the linking unit stands in the
// draw order: twice, not at all, or behind an id that names no unit.
TEST(World, LinksPassToTheNewHolderWhateverTheDrawOrder) {
    // Variant 0 leaves the draw order as the spawns made it, and the other three each disturb it
    // in one way.
    for (int variant = 0; variant < 4; ++variant) {
        SCOPED_TRACE(variant);
        World w = make_world();
        const std::uint32_t a = spawned(w, kFootman, 1, 1, 1).id;
        const std::uint32_t b = spawned(w, kFootman, 1, 2, 5).id;
        const std::uint32_t c = spawned(w, kFootman, 1, 3, 9).id;
        Unit& dead = *w.find_unit(a);
        dead.dying = true;
        w.owner_lists.remove(dead.key, dead.owner);
        w.units.set_link(*w.find_unit(b), a);
        w.units.set_link(*w.find_unit(c), a);
        // The dead unit links to its own id too, to show that a link held by a dying record is
        // also passed on.
        w.units.set_link(dead, a);
        if (variant == 1) w.draw_order.edit().push_back(b);    // twice
        if (variant == 2) std::erase(w.draw_order.edit(), c);  // missing
        if (variant == 3) w.draw_order.insert(0, 9999);
        const std::vector<std::uint32_t> before = w.draw_order;
        const std::uint32_t d = spawned(w, kFootman, 2, 4, 6).id;
        EXPECT_EQ(w.find_unit(b)->linked_unit, d);
        EXPECT_EQ(w.find_unit(c)->linked_unit, d);
        // The dead unit still lies in the list under its old id.
        const auto old = std::ranges::find_if(w.units, [&](const Unit& u) { return u.id == a; });
        ASSERT_NE(old, w.units.end());
        EXPECT_EQ(old->linked_unit, d);
        // The new entry goes before the first row not above its own; the dead one stays.
        std::vector<std::uint32_t> want = before;
        // The new unit stands at row 6, pixel 192. Unit b at 160 lies above it and c at 288 below,
        // so d goes before c. In variant 2 c is missing, nothing matches, and d goes to the end.
        const auto at = std::ranges::find_if(want, [&](std::uint32_t id) {
            const Unit* u = id == a ? nullptr : w.find_unit(id);
            return u && u->id != d && !u->dying && u->pixel.y() >= 6 * 32;
        });
        want.insert(at, d);
        EXPECT_EQ(w.draw_order, want);
        // The draw order still holds the dead unit's old id. Its slot stays in draw_units as null,
        // so the two lists keep matching by index.
        EXPECT_EQ(w.draw_units()[static_cast<std::size_t>(std::ranges::find(w.draw_order, a) -
                                                          w.draw_order.begin())],
                  nullptr)
            << "the stale id names no unit";
    }
}

// Where a spawn's entry goes, by reading every unit: before the first entry naming a unit
// whose row is not above the spawn's (a dying unit's row lies above the whole map).
std::size_t plain_draw_place(const World& w, std::int32_t pixel_row) {
    const auto at = std::ranges::find_if(w.draw_order, [&](std::uint32_t id) {
        // With a dying unit counted at -32768, it is never picked for a row on the map. When
        // nothing matches, the result is the size of the list, which means the end.
        const Unit* u = w.find_unit(id);
        return u && (u->dying ? -32768 : u->pixel.y()) >= pixel_row;
    });
    return static_cast<std::size_t>(at - w.draw_order.begin());
}

// Spawns between moves, deaths and spawns that take over dead units' keys: every new entry
// goes where a reading of every unit puts it, also after units moved since the last spawn.
TEST(World, SpawnsFindTheirDrawPlaceAfterUnitsMoveAndDie) {
    World w = make_world();
    w.set_table_sizes(false);  // 600 keys: the dead units' keys come back round
    const std::vector<std::uint32_t> r = draws(11, 4000);
    std::size_t next = 0;
    // Takes the next value from the fixed sequence, reduced to below n and starting again at the
    // front after 4000 values, so each run plays the same steps.
    const auto draw = [&](std::uint32_t n) { return r[next++ % r.size()] % n; };
    for (int step = 0; step < 900; ++step) {
        SCOPED_TRACE(step);
        // Of the eight values, 0 to 3 spawn, 4 to 6 move a unit and 7 kills one. An empty list
        // also spawns, since there is no unit to move or kill.
        const std::uint32_t what = draw(8);
        if (what < 4 || w.units.empty()) {
            const auto x = static_cast<std::int32_t>(draw(32));
            const auto y = static_cast<std::int32_t>(draw(32));
            const std::vector<std::uint32_t> before = w.draw_order;
            // Worked out before the spawn, while the draw order and the units are still in the
            // state the spawn will meet.
            const std::size_t want = plain_draw_place(w, y * 32);
            const auto id =
                units::spawn_unit(w, kFootman, static_cast<std::uint8_t>(draw(4)), x, y, 0);
            // A spawn may be refused when the owner has used up its share of the keys, and then
            // there is no entry to check.
            if (!id) continue;
            ASSERT_EQ(w.draw_order.size(), before.size() + 1);
            EXPECT_EQ(w.draw_order[want], *id);
        } else if (what < 7) {
            // A move of a few pixels or across the map.
            Unit& u = w.units[draw(static_cast<std::uint32_t>(w.units.size()))];
            // Gives -2 to 2 or -2 to 1053. Value 5 adds it to the present row, while 4 and 6 use
            // it as the new row, which can lie just above the map.
            const auto dy = static_cast<std::int32_t>(draw(2) ? draw(5) : draw(33 * 32)) - 2;
            w.units.set_pixel(u, {u.pixel.x(), what == 5 ? u.pixel.y() + dy : dy});
        } else {
            Unit& u = w.units[draw(static_cast<std::uint32_t>(w.units.size()))];
            if (u.dying) continue;
            u.dying = true;
            // The record is never marked as removed, so dead units stay in the list and their keys
            // get taken over by later spawns.
            w.owner_lists.remove(u.key, u.owner);
        }
    }
}

// A unit put in above the whole map goes before dying units too.
TEST(World, AnEntryAboveTheMapCountsDyingUnitsAtTheirRow) {
    World w = make_world();
    const std::uint32_t a = spawned(w, kFootman, 1, 1, 3).id;
    const std::uint32_t b = spawned(w, kFootman, 1, 2, 5).id;
    w.find_unit(a)->dying = true;
    Unit u;
    // Built by hand because spawn_unit refuses a negative tile. The id still comes from the
    // world's counter, so it cannot clash with a spawned unit.
    const std::uint32_t id = u.id = w.next_unit_id++;
    u.key = 7;
    u.tile = {0, -2000};
    // The row is -2000 * 32 = -64000, above even the -32768 at which a dying unit counts, so the
    // new entry goes before the dying a.
    u.pixel.place_new({0, -2000 * 32});
    w.insert_unit(std::move(u));
    EXPECT_EQ(w.draw_order, (std::vector<std::uint32_t>{id, a, b}));
}

TEST(World, RemovedUnitsLeaveAtTheEndOfTheTick) {
    World w = make_world();
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < 5; ++i) ids.push_back(spawned(w, kFootman, 1, i, i).id);
    w.find_unit(ids[1])->anim_stage = Unit::kRemoved;
    w.find_unit(ids[3])->anim_stage = Unit::kRemoved;
    w.draw_order.edit().push_back(ids[3]);  // every occurrence goes
    w.remove_marked_units();
    EXPECT_EQ(w.units.size(), 3u);
    EXPECT_EQ(w.draw_order, (std::vector<std::uint32_t>{ids[0], ids[2], ids[4]}));
    EXPECT_EQ(w.find_unit(ids[1]), nullptr);
    EXPECT_EQ(w.find_unit(ids[4])->id, ids[4]);
    std::vector<std::uint32_t> left;
    for (const Unit& u : w.units) left.push_back(u.id);
    // The five units took keys 1599 down to 1595, so the survivors stand newest first, the reverse
    // of their order in the draw list.
    EXPECT_EQ(left, (std::vector<std::uint32_t>{ids[4], ids[2], ids[0]}));  // key order
}

TEST(World, DrawOrderByPixelRow) {
    World w = make_world();
    const std::uint32_t row5 = spawned(w, kFootman, 1, 1, 5).id;
    const std::uint32_t row3 = spawned(w, kFootman, 1, 1, 3).id;
    const std::uint32_t row8 = spawned(w, kFootman, 1, 1, 8).id;
    const std::uint32_t row3b = spawned(w, kFootman, 1, 2, 3).id;  // before the older row 3
    EXPECT_EQ(w.draw_order, (std::vector<std::uint32_t>{row3b, row3, row5, row8}));

    // A dying unit counts as the top row; an id naming no unit is passed over.
    w.find_unit(row8)->dying = true;
    w.draw_order.insert(0, 9999);
    const std::uint32_t row4 = spawned(w, kFootman, 1, 1, 4).id;
    // Row 4 is pixel 128. The search passes 9999 and both units at 96, then stops before row5 at
    // 160.
    EXPECT_EQ(w.draw_order, (std::vector<std::uint32_t>{9999, row3b, row3, row4, row5, row8}));
    const std::uint32_t row0 = spawned(w, kFootman, 1, 3, 0).id;
    EXPECT_EQ(w.draw_order[0], 9999u);
    // Row 0 goes before the first live unit, yet after 9999, because an id without a unit never
    // stops the search.
    EXPECT_EQ(w.draw_order[1], row0);
    const std::uint32_t row30 = spawned(w, kFootman, 1, 3, 30).id;
    // No live unit lies at row 30 or below it, so the entry goes to the very end, behind the dying
    // row8.
    EXPECT_EQ(w.draw_order.ids().back(), row30);
}

// The unit of each draw-order entry, whatever changed the order or the table behind it.
TEST(World, DrawUnitsFollowTheDrawOrder) {
    World w = make_world();
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < 4; ++i) ids.push_back(spawned(w, kFootman, 1, i, 4 - i).id);
    // Compares sizes first, then each slot with a fresh lookup by id. An id that names no unit
    // must give null in both.
    const auto matches = [](const World& world) {
        const auto drawn = world.draw_units();
        if (drawn.size() != world.draw_order.size()) return false;
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            if (drawn[i] != world.find_unit(world.draw_order[i])) return false;
        }
        return true;
    };
    EXPECT_TRUE(matches(w));
    // Reorders the list through edit, without a spawn, so the drawn units must follow a change
    // made outside insertion.
    std::ranges::reverse(w.draw_order.edit());
    w.draw_order.edit().push_back(9999);
    EXPECT_TRUE(matches(w));
    EXPECT_EQ(w.draw_units().back(), nullptr);
    w.find_unit(ids[2])->anim_stage = Unit::kRemoved;
    w.remove_marked_units();
    EXPECT_TRUE(matches(w));
    spawned(w, kFootman, 1, 9, 9);
    EXPECT_TRUE(matches(w));
    const World copy = w;
    EXPECT_TRUE(matches(copy));
    EXPECT_NE(copy.draw_units().front(), w.draw_units().front()) << "a copy's own units";
}

TEST(World, VoiceEventsForTheViewer) {
    World w = make_world();
    w.vision.viewer = 2;
    const std::uint32_t mine = spawned(w, kFootman, 2, 1, 1).id;
    const std::uint32_t theirs = spawned(w, kCaster, 3, 2, 2).id;

    w.view.last_clicked = mine;
    // Another player's unit still clears last_clicked, but it gives the viewer, player 2, neither
    // a sound nor an alert.
    w.push_unit_event(theirs);
    EXPECT_EQ(w.view.last_clicked, std::nullopt);
    EXPECT_TRUE(w.view.sound_events.empty());
    w.push_unit_alert(theirs, 5, 5);
    EXPECT_TRUE(w.view.sound_events.empty());
    EXPECT_EQ(w.view.latest_alert, std::nullopt);
    // An id that names no unit adds nothing: the count of three sounds below has no room for one
    // from here.
    w.push_unit_event(12345);

    w.view.last_clicked = mine;
    w.push_unit_event(mine);
    w.push_unit_alert(mine, 7, 9);
    w.push_unit_alert(mine, 1, 2);
    EXPECT_EQ(w.view.last_clicked, std::nullopt);
    EXPECT_EQ(w.view.latest_alert, (Point{1, 2}));
    EXPECT_EQ(w.view.alert_points, (std::vector<Point>{{7, 9}, {1, 2}}));
    const auto sounds = w.take_sound_events();
    // One sound from the event and one from each of the two alerts. The low byte tells them apart,
    // 1 for the event and 2 for an alert, with the unit type in the bits above.
    ASSERT_EQ(sounds.size(), 3u);
    EXPECT_EQ(sounds[0], (SoundEvent{SoundEvent::Voice, false, false, 0, 0, (kFootman << 8) | 1}));
    EXPECT_EQ(sounds[1].sound, std::uint64_t{kFootman << 8 | 2});
    EXPECT_TRUE(w.take_sound_events().empty());
}

TEST(World, DrainingTheEvents) {
    World w = make_world();
    // Taking from an empty queue gives an empty list, and a take hands over all the events and
    // leaves the queue empty.
    EXPECT_TRUE(w.take_game_events().empty());
    w.game_events.push_back({GameEvent::Paused, 1, 2, 0, 0});
    w.game_events.push_back({GameEvent::Resumed, 1, 0, 0, 0});
    EXPECT_EQ(w.take_game_events().size(), 2u);
    EXPECT_TRUE(w.take_game_events().empty());
}

TEST(World, CopiesAreDeep) {
    World w = make_world();
    spawned(w, kFootman, 1, 1, 1);
    World copy = w;
    EXPECT_EQ(copy.units, w.units);
    copy.units[0].hit_points = 7;
    EXPECT_NE(w.units[0].hit_points, 7);
    EXPECT_NE(copy.units, w.units);
    EXPECT_TRUE(units::spawn_unit(copy, kFootman, 1, 2, 2, 0));
    EXPECT_EQ(w.units.size(), 1u);
    // The copy carries on from its own counters and key pool, giving id 2 and key 1598, while the
    // first world still knows only unit 1.
    EXPECT_EQ(copy.find_unit(2)->key, 1598);
    EXPECT_EQ(w.find_unit(2), nullptr);
}

}  // namespace
}  // namespace kh::world
