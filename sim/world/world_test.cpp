#include "sim/world/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "testkit/record_world.h"

namespace kh::world {
namespace {

using namespace testkit::record;

TEST(U128, BitsOfBothWords) {
    U128 bits;
    for (const unsigned bit : {0u, 63u, 64u, 127u}) bits.set(bit);
    EXPECT_EQ(bits, (U128{0x8000000000000001, 0x8000000000000001}));
    EXPECT_TRUE(bits.test(64));
    EXPECT_FALSE(bits.test(65));
    bits.clear(63);
    bits.clear(64);
    EXPECT_EQ(bits, (U128{1, 0x8000000000000000}));
}

TEST(World, ValuesAtConstruction) {
    const World w = make_world(16, 8, 77);
    EXPECT_EQ(w.tick, 0u);
    EXPECT_EQ(w.rng, Rng(77));
    EXPECT_EQ(w.next_unit_id, 1u);
    EXPECT_EQ(w.next_serial, 1u);
    EXPECT_EQ(w.game_speed, 4);
    EXPECT_FALSE(w.paused);
    EXPECT_TRUE(w.fog_of_war);
    EXPECT_TRUE(w.tech_requirements);
    EXPECT_EQ(w.victory_countdown, 1u);
    EXPECT_TRUE(std::all_of(w.pause_allowance.begin(), w.pause_allowance.end(),
                            [](std::uint8_t n) { return n == 3; }));
    for (std::uint8_t p = 0; p < kPlayerSlots; ++p) {
        EXPECT_EQ(w.players[p].index, p);
        EXPECT_EQ(w.players[p].vision_mask, p < 8 ? 1u << p : 0u) << int(p);
    }
    EXPECT_TRUE(w.rules.enhanced);
    EXPECT_EQ(w.upgrades.size(), ugrd::kUpgradeCount);
    EXPECT_EQ(w.move_steps.size(), udta::kUnitTypeCount);
    EXPECT_EQ(w.attack_intervals.size(), udta::kUnitTypeCount);
    EXPECT_EQ(w.ground_occupants.size(), 128u);
    EXPECT_EQ(w.vision.unseen_by.size(), 128u);
    EXPECT_EQ(w.sector_map.blocks_per_row, 2u);
    EXPECT_EQ(w.sector_map.grid.size(), 4u);
    EXPECT_EQ(w.objective.kind, victory::Objective::None);
}

TEST(UnitTable, AStoredListIsPutBackInKeyOrder) {
    auto unit = [](std::uint32_t id, std::uint16_t key) {
        Unit u;
        u.id = id;
        u.key = key;
        return u;
    };
    UnitTable table;
    // Two holders of key 5, the newer first; the list arrives out of key order.
    table.assign({unit(9, 7), unit(4, 5), unit(2, 5), unit(1, 3)}, {{1, 3}, {4, 5}, {9, 7}});
    std::vector<std::uint32_t> ids;
    for (const Unit& u : table) ids.push_back(u.id);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{1, 4, 2, 9}));
    EXPECT_EQ(table.index_of(4), 1u);
    EXPECT_EQ(table.index_of(2), std::nullopt);  // its id maps to no key
    EXPECT_EQ(table.index_of(9), 3u);
    EXPECT_EQ(table.lower_bound(5), 1u);
    EXPECT_EQ(table.upper_bound(5), 3u);
    EXPECT_EQ(table.upper_bound(7), 4u);

    // A unit taking key 5 drops id 4 from the map and goes before both older holders.
    std::vector<std::uint32_t> dropped;
    Unit newest = unit(10, 5);
    EXPECT_EQ(table.insert(newest, dropped), 1u);
    EXPECT_EQ(dropped, (std::vector<std::uint32_t>{4}));
    EXPECT_EQ(table.index_of(4), std::nullopt);
    EXPECT_EQ(table.index_of(10), 1u);
}

// The key index must agree with the keys themselves after every kind of change: inserts
// below, among and past the held keys, removals, a copy and a stored list put back.
TEST(UnitTable, KeySearchesAgreeWithTheKeysThroughEveryChange) {
    const auto check = [](const UnitTable& table, const char* when) {
        std::vector<std::uint16_t> keys;
        for (const Unit& u : table) keys.push_back(u.key);
        ASSERT_TRUE(std::is_sorted(keys.begin(), keys.end())) << when;
        for (std::uint16_t key = 0; key < 48; ++key) {
            const auto low = static_cast<std::size_t>(
                std::lower_bound(keys.begin(), keys.end(), key) - keys.begin());
            const auto high = static_cast<std::size_t>(
                std::upper_bound(keys.begin(), keys.end(), key) - keys.begin());
            EXPECT_EQ(table.lower_bound(key), low) << when << ", key " << key;
            EXPECT_EQ(table.upper_bound(key), high) << when << ", key " << key;
            EXPECT_EQ(table.first_of(key), low < high ? std::optional(low) : std::nullopt)
                << when << ", key " << key;
        }
    };
    UnitTable table;
    check(table, "empty");
    std::uint32_t seed = 5;
    std::vector<std::uint32_t> dropped;
    for (std::uint32_t id = 1; id <= 60; ++id) {
        seed = seed * 1103515245u + 12345u;
        Unit u;
        u.id = id;
        u.key = static_cast<std::uint16_t>((seed >> 16) % 40);
        table.insert(u, dropped);
        check(table, "after an insert");
    }
    for (std::size_t i = 0; i < table.size(); i += 3) table[i].anim_stage = Unit::kRemoved;
    table.remove_marked();
    check(table, "after removals");
    const UnitTable copy = table;
    check(copy, "a copy");
    std::vector<Unit> stored(std::make_reverse_iterator(copy.end()),
                             std::make_reverse_iterator(copy.begin()));
    table.assign(std::move(stored), copy.unit_keys());
    check(table, "put back");
    Unit past;
    past.id = 100;
    past.key = 45;
    table.insert(past, dropped);
    check(table, "past the largest key");
}

// Lookups by id must say what the id map and a scan of the units say, through spawns onto
// reused keys (which drop the older ids), removals, a copy, a move and stored lists, also
// with ids far past those a game takes, which only a stored world brings.
TEST(UnitTable, IdLookupsAgreeWithTheIdMapAndAScan) {
    const auto check = [](const UnitTable& table, const std::vector<std::uint32_t>& ids,
                          const char* when) {
        const auto& map = table.unit_keys();
        for (const std::uint32_t id : ids) {
            const auto entry = map.find(id);
            const auto want_key = entry == map.end() ? std::nullopt : std::optional(entry->second);
            EXPECT_EQ(table.key_of(id), want_key) << when << ", id " << id;
            std::optional<std::size_t> want;
            for (std::size_t i = 0; want_key && i < table.size() && !want; ++i)
                if (table[i].id == id && table[i].key == *want_key) want = i;
            EXPECT_EQ(table.index_of(id), want) << when << ", id " << id;
        }
    };
    UnitTable table;
    std::uint32_t seed = 9;
    const auto draw = [&](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    std::vector<std::uint32_t> ids = {0,           (1u << 20) - 1, 1u << 20, (1u << 20) + 7,
                                      0xfffffffeu, 0xffffffffu};
    std::vector<std::uint32_t> dropped;
    std::uint32_t next_id = 1;
    const auto spawn = [&](std::uint32_t id) {
        Unit u;
        u.id = id;
        u.key = static_cast<std::uint16_t>(draw(30));  // few keys: most are taken over
        table.insert(u, dropped);
        ids.push_back(id);
    };
    for (int round = 0; round < 6; ++round) {
        for (int n = 0; n < 40; ++n) spawn(next_id++);
        check(table, ids, "after spawns");
        for (std::size_t i = 0; i < table.size(); ++i)
            if (draw(3) == 0) table[i].anim_stage = Unit::kRemoved;
        table.remove_marked();
        check(table, ids, "after removals");
        UnitTable copy = table;
        check(copy, ids, "a copy");
        UnitTable moved = std::move(copy);
        check(moved, ids, "moved");
        // A stored list with its id map, some ids past the flat range among them.
        std::vector<Unit> stored(moved.begin(), moved.end());
        std::map<std::uint32_t, std::uint16_t> keys = moved.unit_keys();
        if (round % 2 == 1 && !stored.empty()) {
            Unit& far = stored[draw(static_cast<std::uint32_t>(stored.size()))];
            keys.erase(far.id);
            far.id = ids[2 + draw(4)];
            keys[far.id] = far.key;
        }
        table.assign(std::move(stored), std::move(keys));
        check(table, ids, "put back");
        spawn(ids[2 + draw(4)]);  // a spawn past the flat range
        check(table, ids, "after a far spawn");
    }
}

// The types the table keeps by key must be those of each key's first unit after every kind
// of change: spawns onto reused keys (the newest holder first), type changes of first and
// older holders, removals, a copy, a move and a stored list put back. A visit of keys by
// type must find what first_of and the units themselves say.
TEST(UnitTable, TypesByKeyAgreeWithTheUnitsThroughEveryChange) {
    enum class Step { Spawn, SetType, Remove, Copy, Move, Restore };
    using enum Step;
    const Step steps[] = {Spawn, Spawn,   SetType, Spawn, Remove, SetType, Spawn,   Copy,
                          Spawn, SetType, Move,    Spawn, Remove, Restore, SetType, Spawn};
    const auto check = [](const UnitTable& table, const char* when) {
        std::vector<std::uint16_t> keys;
        for (std::uint16_t key = 12; key-- > 0;) keys.push_back(key);  // 10 and 11 never held
        // Every type, then the odd ones only.
        for (const std::uint8_t odd : {0, 1}) {
            std::vector<std::uint8_t> want_types;
            std::vector<std::size_t> want;
            for (const std::uint16_t key : keys) {
                const auto i = table.first_of(key);
                if (!i) continue;
                want_types.push_back(table[*i].unit_type);
                if ((table[*i].unit_type & odd) == odd) want.push_back(*i);
            }
            std::vector<std::uint8_t> types;
            std::vector<std::size_t> got;
            const auto wanted = [&](std::uint8_t type) {
                types.push_back(type);
                return (type & odd) == odd;
            };
            table.visit_first_of(keys, wanted, [&](std::size_t i) { got.push_back(i); });
            EXPECT_EQ(types, want_types) << when;
            EXPECT_EQ(got, want) << when << (odd ? ", odd types" : ", every type");
        }
    };
    UnitTable table;
    std::uint32_t seed = 3;
    const auto draw = [&](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    std::uint32_t next_id = 1;
    std::vector<std::uint32_t> dropped;
    for (const Step step : steps) {
        switch (step) {
            case Spawn:
                for (int n = 0; n < 5; ++n) {
                    Unit u = Unit::of_type(static_cast<std::uint8_t>(draw(256)));
                    u.id = next_id++;
                    u.key = static_cast<std::uint16_t>(draw(10));  // few keys: most are reused
                    table.insert(u, dropped);
                }
                break;
            case SetType:
                for (int n = 0; n < 4; ++n) {
                    Unit& u = table[draw(static_cast<std::uint32_t>(table.size()))];
                    table.set_type(u, static_cast<std::uint8_t>(draw(256)));
                }
                break;
            case Remove:
                for (Unit& u : table) {
                    if (draw(3) == 0) u.anim_stage = Unit::kRemoved;
                }
                table.remove_marked();
                break;
            case Copy: {
                const UnitTable copy = table;
                check(copy, "a copy");
                table = copy;
                break;
            }
            case Move: {
                UnitTable moved = std::move(table);
                check(moved, "moved");
                table = std::move(moved);
                break;
            }
            case Restore: {
                // Stored in reverse: putting back sorts by key.
                std::vector<Unit> stored(std::make_reverse_iterator(table.end()),
                                         std::make_reverse_iterator(table.begin()));
                table.assign(std::move(stored), table.unit_keys());
                break;
            }
        }
        check(table, "after a step");
    }
}

// The table's index of links must name exactly the units a scan of every unit finds, and a
// spawn taking over a key must relink exactly the units a scan would, through spawns onto
// reused keys, links set, changed and cleared, deaths, removals, a copy and a stored list.
TEST(UnitTable, LinkIndexAgreesWithAFullScanThroughEveryChange) {
    enum class Step { Spawn, Link, Clear, Die, Remove, Copy, Restore };
    using enum Step;
    const Step steps[] = {Spawn, Spawn, Spawn,  Spawn,   Spawn, Spawn, Spawn, Spawn, Link,   Link,
                          Link,  Spawn, Spawn,  Die,     Spawn, Spawn, Clear, Link,  Link,   Spawn,
                          Die,   Die,   Remove, Spawn,   Link,  Spawn, Copy,  Spawn, Link,   Spawn,
                          Clear, Link,  Die,    Restore, Spawn, Spawn, Link,  Spawn, Remove, Spawn};
    const auto check = [](const World& w, const char* when) {
        std::map<std::uint32_t, std::vector<std::uint32_t>> scanned;
        for (const Unit& u : w.units) {
            if (u.linked_unit) scanned[*u.linked_unit].push_back(u.id);
        }
        for (std::uint32_t target = 0; target <= w.next_unit_id; ++target) {
            std::vector<std::uint32_t> want = scanned[target];
            std::sort(want.begin(), want.end());
            EXPECT_EQ(w.units.ids_linking_to(target), want) << when << ", target " << target;
        }
    };
    World w;
    std::uint32_t seed = 11;
    const auto draw = [&](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    const auto any_unit = [&]() -> Unit& { return w.units[draw(std::uint32_t(w.units.size()))]; };
    for (const Step step : steps) {
        switch (step) {
            case Spawn:
                for (int n = 0; n < 4; ++n) {
                    Unit u;
                    u.id = w.next_unit_id++;
                    u.key = static_cast<std::uint16_t>(draw(6));  // few keys: most are taken over
                    u.tile = {0, static_cast<std::int32_t>(draw(8))};
                    u.pixel.place_new({0, u.tile.y * 32});
                    // What a scan of every unit says the spawn must relink.
                    const std::vector<std::uint32_t> stale = w.units.ids_losing_key(u.key, u.id);
                    std::vector<std::uint32_t> want;
                    for (const Unit& other : w.units) {
                        const bool relinked =
                            other.linked_unit &&
                            std::ranges::find(stale, *other.linked_unit) != stale.end();
                        want.push_back(relinked ? u.id : other.linked_unit.get().value_or(0));
                    }
                    const std::size_t at = w.insert_unit(u);
                    want.insert(want.begin() + static_cast<std::ptrdiff_t>(at), 0);
                    std::vector<std::uint32_t> got;
                    for (const Unit& other : w.units)
                        got.push_back(other.linked_unit.get().value_or(0));
                    EXPECT_EQ(got, want) << "spawn of " << u.id;
                }
                break;
            case Link:
                for (int n = 0; n < 6; ++n) {
                    Unit& u = any_unit();
                    // Now and then an id no unit holds, or the unit's own.
                    const std::uint32_t target = n == 5 ? 999 : n == 4 ? u.id : any_unit().id;
                    w.units.set_link(u, target);
                }
                break;
            case Clear:
                for (int n = 0; n < 4; ++n) any_unit().linked_unit.reset();
                break;
            case Die:
                for (int n = 0; n < 3; ++n) any_unit().dying = true;
                break;
            case Remove:
                for (Unit& u : w.units) {
                    if (u.dying && draw(2) == 0) u.anim_stage = Unit::kRemoved;
                }
                w.remove_marked_units();
                break;
            case Copy: {
                World copy = w;
                check(copy, "a copy");
                w = copy;  // the rest runs on a copy of a copy
                break;
            }
            case Restore: {
                std::vector<Unit> stored(w.units.begin(), w.units.end());
                w.units.assign(std::move(stored), w.units.unit_keys());
                break;
            }
        }
        check(w, "after a step");
    }
}

}  // namespace
}  // namespace kh::world
