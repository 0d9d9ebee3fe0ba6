// A battle at scale, headless: two persons on the synthetic 128 × 128 map, each with up to
// 800 mixed fighting units, their commands written by the battle commanders (an attack-move
// into each other, then named targets and spells), played until one side has no units left
// or N ticks, or no unit has fallen for 1,000 ticks (the last few cannot get at each other). Prints
// the units alive, kills, missiles, the mean and p99 tick time and the peak memory (aims: mean <=
// 250 us, p99 <= 1 ms).
//
//   battle_game_bench [--ticks N] [--seed S] [--every K] [--check]
//
// --every K prints the state hash and the units every K ticks; --check plays the recorded
// battle instead and compares its hashes, so that an optimised build is checked too.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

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
};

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

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = parse(argc, argv);
    if (!options) {
        std::fprintf(stderr,
                     "usage: battle_game_bench [--ticks N] [--seed S] [--every K] [--check]\n");
        return 2;
    }
    if (options->check) return check_recorded();

    world::World w = testkit::start_battle(testkit::synthetic_game(128), options->seed);
    std::array<testkit::BattleCommander, 2> sides = {testkit::BattleCommander(0),
                                                     testkit::BattleCommander(1)};
    const std::array<std::size_t, 2> placed = {testkit::battle_units_of(w, 0),
                                               testkit::battle_units_of(w, 1)};
    std::printf("units placed %zu + %zu (all units %zu)\n", placed[0], placed[1], w.units.size());
    std::vector<std::int64_t> times;
    times.reserve(options->ticks);
    std::size_t peak_missiles = 0;
    std::array<std::size_t, 2> alive = placed;
    std::uint32_t last_loss = 0;
    const Clock::time_point start = Clock::now();
    while (w.tick < options->ticks && alive[0] > 0 && alive[1] > 0 && w.tick - last_loss < 1000) {
        std::vector<world::Command> commands = sides[0].next(w);
        for (world::Command& c : sides[1].next(w)) commands.push_back(std::move(c));
        const Clock::time_point before = Clock::now();
        w.step(commands);
        times.push_back(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - before).count());
        peak_missiles = std::max(peak_missiles, bench::live_missiles(w));
        if (w.tick % 50 == 0) {
            const std::array<std::size_t, 2> now = {testkit::battle_units_of(w, 0),
                                                    testkit::battle_units_of(w, 1)};
            if (now != alive) last_loss = w.tick;
            alive = now;
        }
        if (options->every != 0 && w.tick % options->every == 0)
            std::printf("tick %6u  hash %016llx  units %zu + %zu  missiles %zu\n", w.tick,
                        static_cast<unsigned long long>(save::state_hash(w)), alive[0], alive[1],
                        bench::live_missiles(w));
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    alive = {testkit::battle_units_of(w, 0), testkit::battle_units_of(w, 1)};

    const bench::TickFigures f(times);
    std::printf(
        "ticks %zu  mean %.1f us  p99 %.1f us  largest %.1f us (aims: mean <= 250 us, p99 <= "
        "1000 us)\n",
        times.size(), f.mean, f.p99, f.largest);
    std::printf("ticks/s %.0f  units alive %zu + %zu  missiles peak %zu\n",
                static_cast<double>(times.size()) / wall, alive[0], alive[1], peak_missiles);
    std::printf("units killed %u + %u  lost %u + %u\n", w.players[0].units_killed,
                w.players[1].units_killed, w.players[0].units_passed, w.players[1].units_passed);
    std::printf("peak memory %.1f MB\n", bench::peak_megabytes());
    return 0;
}
