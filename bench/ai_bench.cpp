// The computer players' two heaviest searches: a site search on a 128 × 128 map that finds
// no site (aim at most 200 µs), and the turns of 100 spell casters in a crowd, facing 100
// enemies (aim at most 1 ms for all 100).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/ai/caster_ai.h"
#include "sim/ai/worker_ai.h"
#include "testkit/harvest_world.h"

namespace {

using namespace kh;
using world::World;

constexpr std::int32_t kSize = 128;

// Open land in one area, but every fifth row blocked: each 5 × 5 try (a 3 × 3 hall with its
// border) meets a blocked row only after several free ones, and no try ever fits.
World no_site_world() {
    std::vector<std::string> text(kSize, std::string(kSize, '.'));
    for (std::int32_t y = 4; y < kSize; y += 5) text[y] = std::string(kSize, '#');
    const std::vector<std::string_view> rows(text.begin(), text.end());
    World w = testkit::harvest_world(rows);
    // The blocked rows keep the area of the land: only the flags refuse them.
    for (auto& a : w.terrain.areas) a = terrain::kLandArea;
    return w;
}

void BM_FindSiteNoSite(benchmark::State& state) {
    World w = no_site_world();
    const std::uint32_t worker = testkit::place(w, testkit::kWorker, 1, 64, 64);
    const std::size_t i = *w.unit_index(worker);
    const worker_ai::Anchor anchor{{64, 64}, 1, std::nullopt};
    for (auto _ : state) {
        const auto site = worker_ai::find_site(w, i, testkit::kHall, anchor, true);
        benchmark::DoNotOptimize(site);
        if (site) state.SkipWithError("a site was found");
    }
}
BENCHMARK(BM_FindSiteNoSite)->Unit(benchmark::kMicrosecond);

World caster_crowd() {
    const std::vector<std::string> text(kSize, std::string(kSize, '.'));
    const std::vector<std::string_view> rows(text.begin(), text.end());
    World w = testkit::harvest_world(rows);
    const std::uint32_t caster =
        udta::kFlagLand | udta::kFlagLiving | udta::kFlagCaster | udta::kFlagCanAttack;
    for (const std::uint8_t t : {10, 11, 12, 13}) {
        w.unit_types[t].flags = caster;
        w.unit_types[t].size_w = w.unit_types[t].size_h = 1;
        w.unit_types[t].hit_points = 60;
    }
    w.unit_types[0].flags = udta::kFlagLand | udta::kFlagLiving | udta::kFlagCanAttack;
    w.unit_types[0].hit_points = 60;
    w.players[1].alow_known_spells = 0xffffffffu;
    for (std::int32_t k = 0; k < 100; ++k) {
        const std::uint8_t type = static_cast<std::uint8_t>(10 + k % 4);
        const std::uint32_t id = testkit::place(w, type, 1, 40 + k % 10, 40 + k / 10);
        testkit::unit_of(w, id).mana = 120;
        testkit::place(w, 0, 0, 52 + k % 10, 40 + k / 10);
    }
    return w;
}

void BM_HundredCasterTurns(benchmark::State& state) {
    const World start = caster_crowd();
    std::vector<std::uint32_t> casters;
    for (const auto& u : start.units)
        if (u.owner == 1) casters.push_back(u.id);
    World w = start;
    for (auto _ : state) {
        state.PauseTiming();
        w = start;  // the casts of the last round are undone outside the timing
        state.ResumeTiming();
        for (const std::uint32_t id : casters) caster_ai::take_turn(w, *w.unit_index(id));
        benchmark::DoNotOptimize(w.rng);
    }
}
BENCHMARK(BM_HundredCasterTurns)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
