// The attack AI's 50-tick pass on a 128 × 128 map with about 1,500 units: the threat grid
// over all 16,384 tiles with its strength weights walked from the scripts, the script steps
// of the computer players, the wave requests, the research requests and the base boxes (the
// unit pass is measured with the unit AI). Aim for 1 ms or less per pass.
//
// Two worlds: eight computer players (their wave requests find no person and are only
// consumed), and seven computer players against a person in slot 0, each request sending
// three groups of four.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "formats/script.h"
#include "sim/ai/ai_start.h"
#include "sim/ai/attack_ai.h"
#include "sim/start.h"
#include "testkit/ai_bytes.h"
#include "testkit/script_bytes.h"
#include "testkit/sim_world.h"

namespace {

using namespace kh;

constexpr std::uint16_t kMapSide = 128;
constexpr int kFarms = 20;
constexpr int kFighters = 160;

// Types 0-57 strike every few ticks, so that every armed unit weighs in the grid.
std::shared_ptr<const script::UnitScripts> striking_scripts() {
    testkit::ScriptBytes b;
    const std::uint16_t ops = b.add_ops({1, 5, 0, 1, 3, 0});
    for (std::uint8_t t = 0; t < 58; ++t) b.set_animation(t, 4, ops);
    return std::make_shared<const script::UnitScripts>(*script::UnitScripts::parse(b.bytes()));
}

// Every computer asks for a land wave of three groups of four, then waits for the next pass.
std::shared_ptr<const aiscript::AiScripts> wave_script() {
    std::vector<std::uint8_t> code;
    for (const auto& part :
         {testkit::ai_op::set(13, 4), testkit::ai_op::set(14, 3), testkit::ai_op::set(9, 1),
          testkit::ai_op::wait(49), testkit::ai_op::jump(aiscript::kMinLength + 4)}) {
        code.insert(code.end(), part.begin(), part.end());
    }
    testkit::AiBytes bin;
    bin.entry(0, 0, 0, code);  // its code starts after the offset table and its header
    return bin.tables();
}

// Each slot owns a 32 × 64 quarter-half of the map: a hall, farms and fighters.
world::World busy_world(bool with_person) {
    world::World w = testkit::sim_world(kMapSide, kMapSide);
    w.scripts = striking_scripts();
    start::measure_type_tables(w);
    for (std::uint8_t t = 0; t < udta::kTypeFirstBuilding; ++t) w.move_steps[t] = 1;
    w.unit_types[testkit::kFootman].basic_damage = 9;
    w.unit_types[testkit::kFootman].piercing_damage = 3;
    w.unit_types[testkit::kFootman].can_target = 1;
    for (std::uint8_t p = 0; p < world::kPlayableSlots; ++p) {
        w.players[p].owner_code = (with_person && p == 0) ? world::kPerson : world::kComputer;
        const std::int32_t x0 = 32 * (p % 4);
        const std::int32_t y0 = 64 * (p / 4);
        testkit::add_unit(w, testkit::kHall, p, x0 + 14, y0 + 2);
        for (int i = 0; i < kFarms; ++i)
            testkit::add_unit(w, testkit::kFarm, p, x0 + 3 * (i % 10), y0 + 6 + 3 * (i / 10));
        for (int i = 0; i < kFighters; ++i)
            testkit::add_unit(w, testkit::kFootman, p, x0 + 2 * (i % 16), y0 + 14 + 2 * (i / 16));
    }
    ai_start::start_computer_players(w, wave_script());
    return w;
}

void BM_AttackPass(benchmark::State& state) {
    world::World w = busy_world(state.range(0) != 0);
    std::uint64_t sent = 0;
    for (auto _ : state) {
        // Every pass finds the same requests and the same idle fighters.
        for (world::Unit& u : w.units) u.ai.ai_mode = world::UnitAiMode::None;
        for (world::AiState& ai : w.ai_players) ai.params[9] = 1;
        w.sector_map.countdown = 1;
        attack_ai::run(w);
        benchmark::DoNotOptimize(w.sector_map.grid.data());
    }
    for (const auto& launched : w.sector_map.launched) sent += launched[0];
    state.counters["units"] = static_cast<double>(w.units.size());
    state.counters["groups_per_pass"] =
        static_cast<double>(sent) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_AttackPass)->Arg(0)->Arg(1)->ArgNames({"person"})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
