// Target acquisition every tick: 500 idle armed units near 500 enemies on a 128 × 128 map.
// Each tick every idle unit runs the acquisition step of the order update (the search over
// the y-sorted units, scoring, the attack order); the aim is at most 1 ms per tick.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/orders.h"
#include "testkit/ascii_world.h"

namespace {

using namespace kh;
using world::Order;
using world::World;

constexpr std::int32_t kSize = 128;
constexpr int kPerSide = 500;

// Fighters of both sides in alternate columns, three tiles apart: the idle ones of a
// computer player, reacting within 6 tiles, and a person's, each with enemies in reach.
World battlefield(std::vector<std::size_t>& idle) {
    const std::vector<std::string> text(kSize, std::string(kSize, '.'));
    const std::vector<std::string_view> rows(text.begin(), text.end());
    World w = testkit::ascii_world(rows);
    udta::UnitType& fighter = w.unit_types[testkit::kWalker];
    fighter.flags |= udta::kFlagCanAttack;
    fighter.range = 1;
    fighter.can_target = 1;
    fighter.react_person = 6;
    fighter.react_computer = 6;
    fighter.priority = 10;
    std::vector<std::uint32_t> ours;
    for (int k = 0; k < 2 * kPerSide; ++k) {
        const std::int32_t x = 4 + (k % 40) * 3;
        const std::int32_t y = 4 + (k / 40) * 3;
        const auto owner = static_cast<std::uint8_t>(k % 2);  // player 1 is a computer
        const std::uint32_t id = testkit::place(w, testkit::kWalker, owner, x, y);
        testkit::unit_of(w, id).hidden_from = 0;
        if (owner == 1) ours.push_back(id);
    }
    for (const std::uint32_t id : ours) idle.push_back(testkit::index_of(w, id));
    return w;
}

// Every idle unit acquires once; the orders it gave are taken back so that each tick
// starts from the same idle world.
void BM_AcquireTick(benchmark::State& state) {
    std::vector<std::size_t> idle;
    World w = battlefield(idle);
    std::int64_t found = 0;
    for (auto _ : state) {
        for (const std::size_t i : idle) {
            world::Unit& u = w.units[i];
            u.order = Order::stand();
            u.next_order.reset();
            found += orders::acquire(w, i, 0, false);
        }
    }
    benchmark::DoNotOptimize(found);
    state.counters["units"] = static_cast<double>(idle.size());
    state.counters["acted"] =
        static_cast<double>(found) / static_cast<double>(state.iterations()) / kPerSide;
}
BENCHMARK(BM_AcquireTick)->Unit(benchmark::kMicrosecond);

// The search alone, for both sides: the part of the tick that grows with crowding.
void BM_FindTargets(benchmark::State& state) {
    std::vector<std::size_t> idle;
    World w = battlefield(idle);
    std::int64_t found = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < w.units.size(); ++i)
            found += orders::find_target_in_range(w, i, std::nullopt, false).has_value();
    }
    benchmark::DoNotOptimize(found);
    state.counters["units"] = static_cast<double>(w.units.size());
}
BENCHMARK(BM_FindTargets)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
