// Combat at scale: two armies of 200 ranged units with splash shells shooting at each other
// for 600 ticks on a 128 × 128 map (aim: at most 1 ms per tick), and 100 deaths in one tick
// from area damage (aim: at most 2 ms).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/battle.h"
#include "sim/corpses.h"
#include "testkit/ascii_world.h"

namespace {

using namespace kh;
using world::Unit;
using world::World;

constexpr std::uint16_t kSize = 128;
constexpr std::uint8_t kShooter = 4;  // a land unit firing splash shells
constexpr int kTicks = 600;
// Shots are staggered by unit number, so 6 or 7 of a side's 200 units come due in each tick.
constexpr int kReload = 30;  // ticks between two shots of one unit

World open_map() {
    const std::vector<std::string> text(kSize, std::string(kSize, '.'));
    const std::vector<std::string_view> rows(text.begin(), text.end());
    World world = testkit::ascii_world(rows);
    world::UnitType& t = world.unit_types[kShooter];
    t.flags = 0x01 | udta::kFlagCanAttack;
    t.size_w = t.size_h = 1;
    t.hit_points = 120;
    t.basic_damage = 30;
    t.piercing_damage = 10;
    t.missile = 13;
    t.range = 12;
    t.can_target = 1;
    t.armour = 5;
    return world;
}

// Two facing armies, held as unit ids that are looked up again at each use, since a lookup may
// find nothing.
struct Armies {
    World world;
    std::vector<std::uint32_t> side[2];

    Armies() : world(open_map()) {
        for (std::int32_t k = 0; k < 200; ++k) {
            // Each side fills 20 columns and 10 rows, at x 40 to 59 and 68 to 87, so units with
            // the same k share a row, 28 tiles apart.
            const std::int32_t x = k % 20;
            const std::int32_t y = 40 + k / 20;
            side[0].push_back(testkit::place(world, kShooter, 0, 40 + x, y));
            side[1].push_back(testkit::place(world, kShooter, 1, 68 + x, y));
        }
    }

    // The first living enemy from the mirrored place on.
    std::optional<std::size_t> target_of(int s, std::size_t k) const {
        const std::vector<std::uint32_t>& foes = side[1 - s];
        for (std::size_t j = 0; j < foes.size(); ++j) {
            // The search wraps round: from k = 150 it tries 150 to 199, then 0 to 149, which
            // spreads the fire over the foes.
            const std::optional<std::size_t> n = world.unit_index(foes[(k + j) % foes.size()]);
            if (n && !world.units[*n].dying) return n;
        }
        return std::nullopt;
    }

    // Fires the shots that are due, side 0 first, then moves all missiles one step.
    void tick(int t) {
        for (int s = 0; s < 2; ++s) {
            for (std::size_t k = 0; k < side[s].size(); ++k) {
                // Unit 0 is due at ticks 0, 30, 60 and unit 1 at 29, 59, 89.
                if ((static_cast<int>(k) + t) % kReload != 0) continue;
                const std::optional<std::size_t> me = world.unit_index(side[s][k]);
                if (!me || world.units[*me].dying) continue;
                const std::optional<std::size_t> foe = target_of(s, k);
                if (!foe) continue;
                const Unit& f = world.units[*foe];
                // The aim point lies 16 pixels, half a tile, in from the foe's position on both
                // axes.
                battle::fire(world, *me, {foe, {f.pixel.x() + 16, f.pixel.y() + 16}}, false);
            }
        }
        battle::step_missiles(world);
    }
};

void BM_SplashBattle(benchmark::State& state) {
    std::size_t dead = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each round needs fresh armies, as the last one left its dead behind; building them stays
        // outside the timing.
        Armies armies;
        state.ResumeTiming();
        for (int t = 0; t < kTicks; ++t) armies.tick(t);
        state.PauseTiming();
        dead = 0;
        for (const Unit& u : armies.world.units) dead += u.dying ? 1 : 0;
        state.ResumeTiming();
    }
    state.counters["dead"] = static_cast<double>(dead);
    // The inverted rate turns ticks per second into seconds per tick, the figure to hold against
    // the aim.
    state.counters["per_tick"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kTicks,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SplashBattle)->Unit(benchmark::kMillisecond);

// 100 units of one hit point in a block; 16 blasts on a 3-tile grid kill them all.
void BM_HundredDeaths(benchmark::State& state) {
    std::size_t dead = 0;
    for (auto _ : state) {
        state.PauseTiming();
        World world = open_map();
        // The block spans columns 10 to 21 and rows 10 to 18, with only four units in the last
        // row.
        for (std::int32_t k = 0; k < 100; ++k) {
            const std::uint32_t id = testkit::place(world, kShooter, 1, 10 + k % 12, 10 + k / 12);
            testkit::unit_of(world, id).hit_points = 1;
        }
        state.ResumeTiming();
        for (std::int32_t gy = 0; gy < 4; ++gy) {
            for (std::int32_t gx = 0; gx < 4; ++gx) {
                // Blasts centre on tiles 11, 14, 17 and 20 each way, so the 3 × 3 squares around
                // them cover tiles 10 to 21. The first centre is pixel 11 * 32 + 16 = 368.
                const std::int32_t x = (11 + 3 * gx) * 32 + 16;
                const std::int32_t y = (11 + 3 * gy) * 32 + 16;
                battle::area_damage(world, x, y, 40, 0, 0);
            }
        }
        state.PauseTiming();
        dead = 0;
        for (const Unit& u : world.units) dead += u.dying ? 1 : 0;
        state.ResumeTiming();
    }
    // Shows the count of the last round, which should be 100 if the blasts reached the whole
    // block.
    state.counters["dead"] = static_cast<double>(dead);
}
BENCHMARK(BM_HundredDeaths)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
