// One whole frame of the game screen through Core::frame, as the shell runs it 60 times a
// second: the world's steps, the screen's systems with the map view's and the HUD's drawing,
// and the composition of the 864 × 480 picture; the shell's present is not in it. The game is
// the battle on the synthetic 128 × 128 map, 1,600 units of two persons moving and fighting,
// commanded every frame, with the view over the fight. Aim: at most 4 ms a frame, mean and
// 99th percentile. The commanders choose their orders outside the timed frame, as a player
// does; the frames with a world step and those without are also shown apart. After the timed
// frames, the instructions a frame takes, counted by callgrind in a second run of the same
// frames (this program with --count-frames N), so that a regression shows through the
// machine's noise.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bench/synthetic_core.h"
#include "bench/tick_instructions.h"
#include "bench/whole_game_figures.h"
#include "client/core/core.h"
#include "client/core/screen.h"
#include "client/game/game_start.h"
#include "sim/world/world.h"
#include "testkit/battle_game.h"
#include "testkit/game_data.h"
#include "testkit/whole_game.h"

namespace {

using namespace kh;
using Clock = std::chrono::steady_clock;

constexpr sdl::Nanos kFrame{16'666'667};
constexpr std::uint8_t kWidescreen = 16;  // the extras row: 2 is 16:9, 864 wide
constexpr std::uint32_t kLeadIn = 60;     // ticks played before the screen opens: the armies meet
constexpr int kFrames = 600;              // ten seconds of play
constexpr int kCountedFrames = 60;        // the frames counted under callgrind: one second

// A focused 864 × 480 window showing the picture at scale 1, the pointer outside it.
class GameWindow : public sdl::Shell {
  public:
    bool fixed_surface() override { return false; }
    sdl::WindowMetrics window_metrics() override {
        sdl::WindowMetrics m;
        m.window_w = 864;
        m.window_h = 480;
        m.safe = {0, 0, 864, 480};
        return m;
    }
    Pointer pointer(bool, const input::Input&) override { return {false, 0, 0, true}; }
};

struct Battle : bench::SyntheticCore {
    std::array<testkit::BattleCommander, 2> commanders{testkit::BattleCommander(0),
                                                       testkit::BattleCommander(1)};
    GameWindow host;

    Battle() {
        core->extras[kWidescreen] = 2;
        if (game::session_start(*core, testkit::kLargeMapName, std::nullopt)) std::abort();
        game::PreparedGame& prepared = *core->prepared.game;
        prepared.world = testkit::start_battle(testkit::synthetic_game(128), 1);
        for (std::uint32_t t = 0; t < kLeadIn; ++t) prepared.world.step(commands(prepared.world));
        prepared.local_seat = 0;
        prepared.view_tile = view_tile(prepared.world);
        core->requested_screen = core::Screen::Game;
        core->frame(sdl::Nanos{0}, host);
        if (core->current_screen != core::Screen::Game || !core->game) std::abort();
    }

    std::vector<world::Command> commands(const world::World& world) {
        std::vector<world::Command> all;
        for (testkit::BattleCommander& commander : commanders) {
            for (world::Command& c : commander.next(world)) all.push_back(std::move(c));
        }
        return all;
    }

    // The view's top left tile, with the units' middle in the middle of the map area.
    static Point view_tile(const world::World& world) {
        std::int64_t x = 0, y = 0, n = 0;
        for (const world::Unit& u : world.units) {
            if (u.is_removed() || u.is_building) continue;
            x += u.pixel.x(), y += u.pixel.y(), ++n;
        }
        if (n == 0) return {0, 0};
        return {static_cast<std::int32_t>(x / n / 32 - 10),
                static_cast<std::int32_t>(y / n / 32 - 7)};
    }

    std::size_t units_alive() const {
        const world::World& w = core->game->world;
        return testkit::battle_units_of(w, 0) + testkit::battle_units_of(w, 1);
    }

    // The commanders' orders of the next frame, given as the player's would be.
    void give_orders() {
        for (world::Command& c : commands(core->game->world))
            core->game->session->submit(std::move(c));
    }

    // One frame; out of line, so that callgrind --toggle-collect='*Battle::frame*' counts
    // frames alone.
    [[gnu::noinline]] void frame() { core->frame(kFrame, host); }
};

void BM_GameScreenFrame(benchmark::State& state) {
    Battle battle;
    for (int i = 0; i < 3; ++i) {  // the first pictures and the lists' room
        battle.give_orders();
        battle.frame();
    }
    const std::size_t units_before = battle.units_alive();
    const std::uint32_t tick_before = battle.core->game->world.tick;
    std::vector<std::int64_t> times, stepped, still;
    for (auto _ : state) {
        battle.give_orders();
        const std::uint32_t tick = battle.core->game->world.tick;
        const auto start = Clock::now();
        battle.frame();
        const std::int64_t ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
        times.push_back(ns);
        (battle.core->game->world.tick != tick ? stepped : still).push_back(ns);
    }
    const bench::TickFigures figures(times);
    state.counters["mean_us"] = figures.mean;
    state.counters["p99_us"] = figures.p99;
    state.counters["largest_us"] = figures.largest;
    state.counters["stepped_mean_us"] = bench::TickFigures(stepped).mean;
    state.counters["unstepped_mean_us"] = bench::TickFigures(still).mean;
    state.counters["units_at_start"] = static_cast<double>(units_before);
    state.counters["units_at_end"] = static_cast<double>(battle.units_alive());
    state.counters["ticks_per_frame"] =
        static_cast<double>(battle.core->game->world.tick - tick_before) /
        static_cast<double>(times.size());
    state.counters["peak_MB"] = bench::peak_megabytes();
}
BENCHMARK(BM_GameScreenFrame)->Iterations(kFrames)->Unit(benchmark::kMicrosecond);

// The first `frames` frames of the timed run under callgrind, counted as one phase.
void count_frames(int frames) {
    Battle battle;
    for (int i = 0; i < 3; ++i) {
        battle.give_orders();
        battle.frame();
    }
    for (int i = 0; i < frames; ++i) {
        battle.give_orders();
        bench::counted([&] { battle.frame(); });
    }
    bench::end_phase("frames");
}

void print_instructions() {
    const auto phases = bench::callgrind_phases({"--count-frames", std::to_string(kCountedFrames)});
    if (!phases || phases->size() != 2) {
        std::printf("instructions per frame: not counted (valgrind did not run)\n");
        return;
    }
    std::printf("instructions per frame (callgrind, first %d frames): %.0f\n", kCountedFrames,
                static_cast<double>(phases->front()) / kCountedFrames);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--count-frames") {
        count_frames(std::atoi(argv[2]));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_instructions();
    return 0;
}
