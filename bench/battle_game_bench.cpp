// A battle at scale, headless: two persons on the synthetic 128 × 128 map, each with up to
// 800 mixed fighting units, their commands written by the battle commanders (an attack-move
// into each other, then named targets and spells), played until one side has no units left
// or N ticks, or no unit has fallen for 1,000 ticks (the last few cannot get at each other). Prints
// the units alive, kills, missiles, the mean and p99 tick time of the whole run and of the
// battle while it is one (the ticks before the units alive first fall to 1,000; aims: mean <=
// 250 us, p99 <= 1 ms for both), the instructions a tick takes in each, counted by callgrind
// in a second run, and the peak memory.
//
//   battle_game_bench [--ticks N] [--seed S] [--every K] [--check] [--no-count]
//
// --every K prints the state hash and the units every K ticks; --check plays the recorded
// battle instead and compares its hashes, so that an optimised build is checked too;
// --no-count leaves out the run under callgrind.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bench/tick_instructions.h"
#include "bench/whole_game_figures.h"
#include "sim/save/state_hash.h"
#include "sim/world/world.h"
#include "testkit/battle_game.h"
#include "testkit/golden_game.h"

namespace {

using namespace kh;
using Clock = std::chrono::steady_clock;

struct Options {
    std::uint32_t ticks = 20000;
    std::uint32_t seed = 1;
    std::uint32_t every = 0;
    bool check = false;
    bool count = true;
    bool counting_child = false;  // the run under callgrind: counts its ticks, prints nothing
};

// The battle while it is one: the ticks before the units alive first fall to this.
constexpr std::size_t kFighting = 1000;

std::optional<Options> parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        const bool has_value = i + 1 < argc;
        const auto number = [&] {
            return static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        };
        if (a == "--ticks" && has_value) {
            o.ticks = number();
        } else if (a == "--seed" && has_value) {
            o.seed = number();
        } else if (a == "--every" && has_value) {
            o.every = number();
        } else if (a == "--check") {
            o.check = true;
        } else if (a == "--no-count") {
            o.count = false;
        } else if (a == "--counting-child") {
            o.counting_child = true;
        } else {
            return std::nullopt;
        }
    }
    return o;
}

// The recorded battle against its hashes; 0 when every checkpoint matches.
int check_recorded() {
    const std::vector<std::uint64_t> got = testkit::battle_game_hashes();
    const auto& want = testkit::kBattleGameHashes;
    std::size_t same = 0;
    while (same < want.size() && same < got.size() && got[same] == want[same]) ++same;
    if (same < want.size())
        std::printf("battle: the first difference is at tick %zu\n",
                    (same + 1) * testkit::kBattleEvery);
    std::printf("battle: %zu of %zu checkpoints match\n", same, want.size());
    return same == want.size() && got.size() == want.size() ? 0 : 1;
}

// One battle of the options. `step` plays each tick, told whether the battle still is one;
// `after` sees the world after each tick.
struct Played {
    std::array<std::size_t, 2> placed{}, alive{};
    std::size_t peak_missiles = 0;
    double wall = 0;
};

template <class Step, class After>
Played play(const Options& options, world::World& w, Step step, After after) {
    std::array<testkit::BattleCommander, 2> sides = {testkit::BattleCommander(0),
                                                     testkit::BattleCommander(1)};
    Played p;
    p.placed = {testkit::battle_units_of(w, 0), testkit::battle_units_of(w, 1)};
    p.alive = p.placed;
    bool fighting = p.placed[0] + p.placed[1] > kFighting;
    std::uint32_t last_loss = 0;
    const Clock::time_point start = Clock::now();
    while (w.tick < options.ticks && p.alive[0] > 0 && p.alive[1] > 0 &&
           w.tick - last_loss < 1000) {
        std::vector<world::Command> commands = sides[0].next(w);
        for (world::Command& c : sides[1].next(w)) commands.push_back(std::move(c));
        if (fighting)
            fighting = testkit::battle_units_of(w, 0) + testkit::battle_units_of(w, 1) > kFighting;
        step(w, commands, fighting);
        p.peak_missiles = std::max(p.peak_missiles, bench::live_missiles(w));
        if (w.tick % 50 == 0) {
            const std::array<std::size_t, 2> now = {testkit::battle_units_of(w, 0),
                                                    testkit::battle_units_of(w, 1)};
            if (now != p.alive) last_loss = w.tick;
            p.alive = now;
        }
        after(w);
    }
    p.wall = std::chrono::duration<double>(Clock::now() - start).count();
    p.alive = {testkit::battle_units_of(w, 0), testkit::battle_units_of(w, 1)};
    return p;
}

// The battle under callgrind: its ticks counted, a phase ending where the battle stops being
// one (or at its end).
int count_ticks(const Options& options) {
    world::World w = testkit::start_battle(testkit::synthetic_game(128), options.seed);
    bool phase_open = true;
    const auto step = [&](world::World& world, std::span<const world::Command> commands,
                          bool fighting) {
        if (!fighting && phase_open) {
            bench::end_phase("battle");
            phase_open = false;
        }
        bench::counted([&] { world.step(commands); });
    };
    play(options, w, step, [](const world::World&) {});
    if (phase_open) bench::end_phase("battle");
    return 0;
}

void print_times(const char* what, const std::vector<std::int64_t>& times) {
    const bench::TickFigures f(times);
    std::printf(
        "%s: ticks %zu  mean %.1f us  p99 %.1f us  largest %.1f us (aims: mean <= 250 "
        "us, p99 <= 1000 us)\n",
        what, times.size(), f.mean, f.p99, f.largest);
}

// The instructions a tick takes in the battle and in the whole run, from a run under
// callgrind of the same battle.
void print_instructions(const Options& options, std::size_t battle_ticks, std::size_t ticks) {
    const auto phases = bench::callgrind_phases({"--ticks", std::to_string(options.ticks), "--seed",
                                                 std::to_string(options.seed), "--counting-child"});
    if (!phases || phases->size() != 2) {
        std::printf("instructions per tick: not counted (valgrind did not run)\n");
        return;
    }
    const std::uint64_t battle = (*phases)[0], all = battle + (*phases)[1];
    const auto per_tick = [](std::uint64_t n, std::size_t t) {
        return t == 0 ? 0.0 : static_cast<double>(n) / static_cast<double>(t);
    };
    std::printf("instructions per tick (callgrind): the battle %.0f  the whole run %.0f\n",
                per_tick(battle, battle_ticks), per_tick(all, ticks));
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = parse(argc, argv);
    if (!options) {
        std::fprintf(stderr,
                     "usage: battle_game_bench [--ticks N] [--seed S] [--every K] [--check] "
                     "[--no-count]\n");
        return 2;
    }
    if (options->check) return check_recorded();
    if (options->counting_child) return count_ticks(*options);

    world::World w = testkit::start_battle(testkit::synthetic_game(128), options->seed);
    std::vector<std::int64_t> times, battle_times;
    times.reserve(options->ticks);
    const auto step = [&](world::World& world, std::span<const world::Command> commands,
                          bool fighting) {
        const Clock::time_point before = Clock::now();
        world.step(commands);
        const std::int64_t t =
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - before).count();
        times.push_back(t);
        if (fighting) battle_times.push_back(t);
    };
    const auto after = [&](const world::World& world) {
        if (options->every != 0 && world.tick % options->every == 0)
            std::printf("tick %6u  hash %016llx  units %zu + %zu  missiles %zu\n", world.tick,
                        static_cast<unsigned long long>(save::state_hash(world)),
                        testkit::battle_units_of(world, 0), testkit::battle_units_of(world, 1),
                        bench::live_missiles(world));
    };
    std::printf("units placed %zu + %zu (all units %zu)\n", testkit::battle_units_of(w, 0),
                testkit::battle_units_of(w, 1), w.units.size());
    const Played p = play(*options, w, step, after);

    print_times("the whole run", times);
    print_times("the battle (over 1,000 units alive)", battle_times);
    std::printf("ticks/s %.0f  units alive %zu + %zu  missiles peak %zu\n",
                static_cast<double>(times.size()) / p.wall, p.alive[0], p.alive[1],
                p.peak_missiles);
    std::printf("units killed %u + %u  lost %u + %u\n", w.players[0].units_killed,
                w.players[1].units_killed, w.players[0].units_passed, w.players[1].units_passed);
    std::printf("peak memory %.1f MB\n", bench::peak_megabytes());
    if (options->count) print_instructions(*options, battle_times.size(), times.size());
    return 0;
}
