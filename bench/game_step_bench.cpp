// The game step's own cost beyond the world's tick: a local game on the synthetic 128 × 128
// map, paused so that the world's tick is only its bookkeeping, with a selection and 16
// groups of 100 ids each and a dozen game events every step. Aim: at most 20 µs a step.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "client/core/game_step.h"
#include "client/core/test_core.h"
#include "client/game/messages.h"
#include "client/game/view.h"
#include "sim/world/world.h"
#include "testkit/whole_game.h"

namespace {

using namespace kh;
using world::GameEvent;

std::unique_ptr<core::Core> game_core() {
    auto core = core::testing::make_core();
    core->game.emplace();
    core->game->world = testkit::start_game(testkit::synthetic_game(128), {});
    core->game->world.paused = true;
    core->game_screen.emplace();
    core->hud.emplace();
    core->display.emplace();
    core->minimap.emplace();
    core->view.emplace();
    core->view->state = game::kMapAreaKnown;
    core->view->area_w = 640, core->view->area_h = 480;
    core->panel.emplace();
    std::vector<std::uint32_t> ids;
    for (const world::Unit& unit : core->game->world.units) ids.push_back(unit.id);
    std::vector<std::uint32_t> hundred(100);
    for (std::size_t i = 0; i < hundred.size(); ++i) hundred[i] = ids[i % ids.size()];
    core->game_screen->selection = hundred;
    for (auto& slot : core->game_screen->memory.slots) slot.ids = hundred;
    return core;
}

// Events that give notices, texts and nothing, as a busy step of a game raises them.
const std::vector<GameEvent> kEvents = {
    {GameEvent::ResourceLacking, 0, 1}, {GameEvent::Production, 1, 3},
    {GameEvent::CannotPlace, 0, 58},    {GameEvent::ProductionAt, 0, 0, 5, 5},
    {GameEvent::Paused, 2, 3},          {GameEvent::Resumed, 2, 0},
    {GameEvent::RepairStopped, 0, 2},   {GameEvent::NoUnitSlot, 3, 0},
    {GameEvent::CheatBit16, 1, 0},      {GameEvent::MissionJumpCheat, 0, 0},
    {GameEvent::CheatApplied, 0, 2},    {GameEvent::Outcome, 4, 1},
};

void BM_GameStepOwnCost(benchmark::State& state) {
    auto core = game_core();
    world::World& world = core->game->world;
    for (auto _ : state) {
        world.game_events = kEvents;
        benchmark::DoNotOptimize(game::tick(*core));
        // The notices would be shown and dropped by the game screen each frame.
        core->game->messages.clear();
    }
    state.counters["selected"] = static_cast<double>(core->game_screen->selection.size());
}
BENCHMARK(BM_GameStepOwnCost)->Unit(benchmark::kMicrosecond);

// The paused world's tick alone, to subtract from the figure above.
void BM_PausedWorldTick(benchmark::State& state) {
    auto core = game_core();
    world::World& world = core->game->world;
    for (auto _ : state) {
        world.game_events = kEvents;
        world.step({});
        benchmark::DoNotOptimize(world.take_game_events());
    }
}
BENCHMARK(BM_PausedWorldTick)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
