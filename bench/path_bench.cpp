// The path finder at its worst, and one movement tick of a crowd. Every moving unit may plan
// on every tick, in lockstep: aims are at most 10 µs for a worst-case search and at most
// 2 ms for a tick of 1,000 units.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/movement.h"
#include "sim/path.h"
#include "testkit/ascii_world.h"

namespace {

using namespace kh;
using world::World;

constexpr std::uint16_t kSize = 128;

// A 128 × 128 map with a wall of rock across it at row 80 from column `x0` to `x1`, a mover
// at (64, 100) heading for (64, 0): the line takes 19 steps, then both traces follow the
// rock.
struct WallSearch {
    World world;
    path::PathQuery query;
    std::uint32_t mover = 0;

    WallSearch(std::int32_t x0, std::int32_t x1, bool unit_wall) {
        const std::string open(kSize, '.');
        std::vector<std::string> text(kSize, open);
        if (!unit_wall) {
            for (std::int32_t x = x0; x <= x1; ++x) text[80][x] = '#';
        }
        const std::vector<std::string_view> rows(text.begin(), text.end());
        world = testkit::ascii_world(rows);
        mover = testkit::place(world, testkit::kWalker, 0, 64, 100);
        // Standing enemies do not give way: each one costs a look-up of the unit.
        if (unit_wall) {
            for (std::int32_t x = x0; x <= x1; ++x)
                testkit::place(world, testkit::kWalker, 1, x, 80);
        }
        world::Unit& u = testkit::unit_of(world, mover);
        u.order = world::Order::move({64, 0}, std::nullopt);
        query = {.width = kSize,
                 .height = kSize,
                 .start = u.tile,
                 .goal = {64, 0},
                 .reference = {64, 0},
                 .step = 1,
                 .goal_rect = {63, -1, 65, 1}};
    }
};

void run_search(benchmark::State& state, const WallSearch& s) {
    const world::Unit& u = s.world.units[testkit::index_of(s.world, s.mover)];
    const path::PathContext context{s.world, u, movement::kGroundMask};
    std::size_t codes = 0;
    for (auto _ : state) {
        const path::Codes path = path::find_path(s.query, context);
        codes = path.size();
        benchmark::DoNotOptimize(path.data());
    }
    state.counters["codes"] = static_cast<double>(codes);
}

// Both traces run their 50 sweeps along a long wall and fail: the result is the prefix.
void BM_FindPathTracesFail(benchmark::State& state) {
    const WallSearch s(4, 123, false);
    run_search(state, s);
}
BENCHMARK(BM_FindPathTracesFail);

// The same wall of standing enemy units.
void BM_FindPathTracesFailAlongUnits(benchmark::State& state) {
    const WallSearch s(4, 123, true);
    run_search(state, s);
}
BENCHMARK(BM_FindPathTracesFailAlongUnits);

// A wall just short enough that each trace rounds it near its last sweeps and is smoothed.
void BM_FindPathTracesRoundTheWall(benchmark::State& state) {
    const WallSearch s(42, 86, false);
    run_search(state, s);
}
BENCHMARK(BM_FindPathTracesRoundTheWall);

// 1,000 walkers of eight players on a map with rock clusters, a lake and wall lines, each
// walking to a goal of its own and taking a new one when it arrives or finds no path.
struct Crowd {
    World world;
    std::vector<movement::MoveGoal> goals;  // by unit index: no unit comes or goes
    std::uint32_t r = 99;

    std::int32_t draw(std::int32_t n) {
        r = r * 22695477 + 1;
        return static_cast<std::int32_t>((r >> 8) % static_cast<std::uint32_t>(n));
    }

    Crowd() {
        std::vector<std::string> text(kSize, std::string(kSize, '.'));
        for (int c = 0; c < 160; ++c) {  // rock clusters
            const std::int32_t x = draw(kSize - 4), y = draw(kSize - 4);
            for (int k = 0; k < 6; ++k) text[y + draw(4)][x + draw(4)] = '#';
        }
        for (std::int32_t y = 40; y < 70; ++y) {  // a lake
            for (std::int32_t x = 50; x < 80; ++x) text[y][x] = '~';
        }
        for (std::int32_t x = 10; x < 118; x += 2) text[100][x] = 'W';  // a broken wall line
        for (std::int32_t y = 5; y < 35; ++y) text[y][20] = '#';
        const std::vector<std::string_view> rows(text.begin(), text.end());
        world = testkit::ascii_world(rows);
        while (world.units.size() < 1000) {
            const std::int32_t x = draw(kSize), y = draw(kSize);
            const std::size_t i = world.terrain.index(x, y);
            if (world.terrain.flags[i] != terrain::kLand || world.ground_occupants[i]) continue;
            const auto owner = static_cast<std::uint8_t>(world.units.size() % 8);
            testkit::place(world, testkit::kWalker, owner, x, y);
        }
        for (auto& u : world.units) {
            u.order = world::Order::move({}, {});
            goals.push_back(new_goal());
        }
    }

    movement::MoveGoal new_goal() {
        return {.kind = 0, .rect = {}, .goal = {draw(kSize), draw(kSize)}, .range = 0};
    }

    void tick() {
        for (std::size_t i = 0; i < world.units.size(); ++i) {
            const std::uint8_t result = movement::move_step(world, i, goals[i], false);
            if (result == movement::kArrived || result == movement::kNoPath) goals[i] = new_goal();
        }
    }
};

void BM_CrowdTick(benchmark::State& state) {
    Crowd crowd;
    for (int t = 0; t < 50; ++t) crowd.tick();  // into the thick of it
    for (auto _ : state) crowd.tick();
}
BENCHMARK(BM_CrowdTick)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
