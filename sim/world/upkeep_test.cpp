#include "sim/world/upkeep.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kh::world {
namespace {

World small_world() {
    return World::with_tables(terrain::Terrain::blank(16, 16),
                              std::vector<UnitType>(udta::kUnitTypeCount), nullptr, 0);
}

std::uint32_t spawn_at_row(World& w, std::int32_t pixel_y) {
    Unit u;
    u.id = w.next_unit_id++;
    u.key = static_cast<std::uint16_t>(u.id);
    u.pixel.place_new({32, pixel_y});
    w.insert_unit(u);
    return u.id;
}

TEST(DepthSort, StableWithMissingAndDyingUnitsFirst) {
    World w = small_world();
    const std::uint32_t a = spawn_at_row(w, 64);
    const std::uint32_t b = spawn_at_row(w, 32);
    const std::uint32_t c = spawn_at_row(w, 64);
    const std::uint32_t d = spawn_at_row(w, -40000);  // above the back depth
    const std::uint32_t dying = spawn_at_row(w, 0);
    w.find_unit(dying)->dying = true;
    constexpr std::uint32_t kGone = 999;
    struct Case {
        const char* name;
        std::vector<std::uint32_t> ids;
        std::vector<std::uint32_t> sorted;
    };
    const Case cases[] = {
        {"equal rows keep their order", {c, a, b}, {b, c, a}},
        {"already sorted", {b, a, c}, {b, a, c}},
        {"missing and dying to the front, in order", {a, kGone, dying, b}, {kGone, dying, b, a}},
        {"a row above -32768 stays above them", {kGone, d}, {d, kGone}},
        {"reversed", {c, a, b, dying, kGone}, {dying, kGone, b, c, a}},
        {"empty", {}, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<std::uint32_t> ids = k.ids;
        sort_ids_by_depth(ids, w);
        EXPECT_EQ(ids, k.sorted);
    }
}

// Long lists over worlds whose ids are packed or scattered, sorted a little or wholly out of
// order, against a plain stable sort by each id's depth.
TEST(DepthSort, LongListsMatchAStableSortByDepth) {
    for (const std::uint32_t spacing : {1u, 60u}) {
        World w = small_world();
        std::vector<std::uint32_t> ids;
        for (std::uint16_t i = 0; i < 300; ++i) {
            w.next_unit_id = 5 + i * spacing;
            Unit u;
            u.id = w.next_unit_id;
            u.key = i;
            u.pixel.place_new({32, (i * 7 % 13) * 32});  // many equal rows
            u.dying = i % 29 == 0;
            w.insert_unit(u);
            ids.push_back(u.id);
        }
        ids.push_back(0);          // below every id
        ids.push_back(1'000'000);  // past every id
        const auto depth = [&w](std::uint32_t id) {
            const Unit* u = w.find_unit(id);
            return !u || u->dying ? kBackDepth : u->pixel.y();
        };
        std::vector<std::uint32_t> nearly = ids;
        std::ranges::stable_sort(nearly, {}, depth);
        for (std::size_t i = 0; i + 1 < nearly.size(); i += 41) std::swap(nearly[i], nearly[i + 1]);
        std::vector<std::uint32_t> reversed = ids;
        std::ranges::reverse(reversed);
        for (const auto& list : {ids, nearly, reversed}) {
            SCOPED_TRACE(testing::Message() << "spacing " << spacing);
            std::vector<std::uint32_t> want = list;
            std::ranges::stable_sort(want, {}, depth);
            std::vector<std::uint32_t> got = list;
            sort_ids_by_depth(got, w);
            EXPECT_EQ(got, want);
        }
    }
}

// Depths more than 65,536 rows apart, far out of order: the sort of the whole still keeps
// the order of equal depths.
TEST(DepthSort, RowsFarApartMatchAStableSortByDepth) {
    World w = small_world();
    std::vector<std::uint32_t> ids;
    for (std::uint16_t i = 0; i < 120; ++i) {
        w.next_unit_id = 5 + i;
        Unit u;
        u.id = w.next_unit_id;
        u.key = i;
        u.pixel.place_new({32, i % 3 == 0 ? 200'000 + i % 5 : (i * 7 % 11) * 32});
        u.dying = i % 17 == 0;
        w.insert_unit(u);
        ids.push_back(u.id);
    }
    std::ranges::reverse(ids);
    std::vector<std::uint32_t> want = ids;
    std::ranges::stable_sort(want, {}, [&w](std::uint32_t id) {
        const Unit* u = w.find_unit(id);
        return !u || u->dying ? kBackDepth : u->pixel.y();
    });
    EXPECT_TRUE(sort_ids_by_depth(ids, w));
    EXPECT_EQ(ids, want);
}

// The world's depth sort keeps each entry's depth as the touched units are read and sorts
// from those by insertion: through small and large moves, deaths, spawns, removals, reads of
// the places between the sorts or none, and orders changed from outside, it must give what
// a plain stable sort of the order by every unit's depth gives, with the index following.
TEST(DepthSort, TheWorldsSortMatchesAStableSortThroughEveryChange) {
    World w = small_world();
    std::uint32_t seed = 7;
    const auto draw = [&](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<std::int32_t>((seed >> 16) % n);
    };
    const auto spawn = [&] {
        Unit u;
        u.id = w.next_unit_id++;
        u.key = static_cast<std::uint16_t>(u.id);
        u.tile = {draw(16), draw(16)};
        u.width = u.height = 1;
        u.owner = static_cast<std::uint8_t>(draw(3));
        u.pixel.place_new({u.tile.x * 32, u.tile.y * 32 + draw(40) - 20});
        w.insert_unit(u);
    };
    const auto depth = [&w](std::uint32_t id) {
        const Unit* u = w.find_unit(id);
        return !u || u->dying ? kBackDepth : u->pixel.y();
    };
    for (int n = 0; n < 300; ++n) spawn();
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const int moves = round % 50 == 0 ? 3000 : draw(120);
        for (int n = 0; n < moves; ++n) {
            Unit& u =
                w.units[static_cast<std::size_t>(draw(static_cast<std::uint32_t>(w.units.size())))];
            // Mostly a row or two, now and then anywhere; some only change their tile.
            const std::int32_t y = draw(8) == 0 ? draw(600) - 50 : u.pixel.y() + draw(5) - 2;
            if (draw(6) == 0) {
                w.units.set_tile(u, {draw(16), draw(16)});
            } else {
                w.units.set_pixel(u, {u.pixel.x(), y});
            }
            if (n % 16 == 0 && draw(4) == 0) (void)w.target_scan();  // read between the moves
        }
        const int event = draw(10);
        if (event == 0) {
            for (int n = 0; n < 3; ++n)
                w.units.set_dying(w.units[static_cast<std::size_t>(
                    draw(static_cast<std::uint32_t>(w.units.size())))]);
        } else if (event == 1) {
            for (int n = 0; n < 1 + draw(4); ++n) spawn();
        } else if (event == 2) {
            for (Unit& u : w.units)
                if (u.dying && draw(2) == 0) u.anim_stage = Unit::kRemoved;
            w.remove_marked_units();
        } else if (event == 3 && round % 40 == 3) {
            std::swap(w.draw_order.edit()[0], w.draw_order.edit()[1]);  // from outside
        }
        if (draw(3) != 0) (void)w.target_scan();
        std::vector<std::uint32_t> want = w.draw_order.ids();
        std::ranges::stable_sort(want, {}, depth);
        w.sort_draw_order();
        ASSERT_EQ(w.draw_order, want);
        const World::TargetScan scan = w.target_scan();
        ASSERT_EQ(scan.places.size(), w.draw_order.size());
        for (std::size_t i = 0; i < scan.places.size(); ++i) {
            ASSERT_EQ(scan.units[i], w.find_unit(w.draw_order[i])) << "entry " << i;
            ASSERT_EQ(scan.places[i], World::scan_place(scan.units[i])) << "entry " << i;
        }
        // A search's window, against a scan of the rows (the index's block tops follow the
        // entries the sort moved).
        const std::int32_t low = draw(400), x = draw(16), y = draw(16);
        const World::PlaceWindow window{low, low + draw(200), y - 3, y + 3, x - 3, x + 3, y - 3};
        std::vector<std::uint32_t> scanned;
        for (std::size_t i = 0; i < scan.places.size(); ++i) {
            const World::ScanPlace& p = scan.places[i];
            if (p.row < window.low) continue;
            if (p.row > window.high) break;
            if (p.y0 >= window.y0 && p.y0 <= window.y1 && p.x0 <= window.right &&
                p.x1 >= window.left && p.y1 >= window.top)
                scanned.push_back(static_cast<std::uint32_t>(i));
        }
        const std::span<const std::uint32_t> found = w.target_entries(window);
        std::vector<std::uint32_t> got(found.begin(), found.end());
        std::ranges::sort(got);
        ASSERT_EQ(got, scanned);
    }
}

TEST(RetainExistingUnits, DropsTheEntriesOfVanishedUnits) {
    World w = small_world();
    const std::uint32_t a = spawn_at_row(w, 0);
    const std::uint32_t b = spawn_at_row(w, 0);
    w.find_unit(b)->dying = true;  // still a unit
    std::map<std::uint32_t, std::pair<std::uint8_t, std::uint8_t>> sounds{
        {0, {1, 1}}, {a, {0, 2}}, {b, {1, 3}}, {777, {0, 4}}};
    retain_existing_units(sounds, w);
    EXPECT_EQ(sounds, (std::map<std::uint32_t, std::pair<std::uint8_t, std::uint8_t>>{
                          {a, {0, 2}}, {b, {1, 3}}}));
}

TEST(TickDownCounters, AnEntryOf200LivesFor400Ticks) {
    std::map<std::uint32_t, std::uint8_t> alerted{{1, 200}, {2, 1}, {3, 0}};
    tick_down_counters(alerted);
    // 1 reaches 0 and goes; 0 wraps to 255 and stays.
    EXPECT_EQ(alerted, (std::map<std::uint32_t, std::uint8_t>{{1, 199}, {3, 255}}));

    // The step counts down on even ticks only.
    std::map<std::uint32_t, std::uint8_t> one{{5, 200}};
    std::uint32_t tick = 1;
    for (; !one.empty(); ++tick) {
        if (tick % 2 == 0) tick_down_counters(one);
    }
    EXPECT_EQ(tick - 1, 400u);
}

TEST(RuinMarks, TwentyFiveSlotsThenDropped) {
    std::array<std::optional<RememberedRuin>, kRememberedRuins> table{};
    for (std::uint8_t i = 0; i < kRememberedRuins; ++i) {
        RememberedRuin r;
        r.unit_type = i;
        EXPECT_TRUE(push_ruin_mark(table, r));
    }
    RememberedRuin late;
    late.unit_type = 200;
    EXPECT_FALSE(push_ruin_mark(table, late));
    EXPECT_TRUE(std::ranges::none_of(table, [](const auto& r) { return r->unit_type == 200; }));
    // A freed slot is taken first.
    table[7].reset();
    EXPECT_TRUE(push_ruin_mark(table, late));
    EXPECT_EQ(table[7]->unit_type, 200);
}

}  // namespace
}  // namespace kh::world
