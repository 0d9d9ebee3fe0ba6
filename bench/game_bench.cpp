// A whole game, headless: the synthetic 128 × 128 map with eight computer players (with
// --person, slot 0 is a person played by the command generator, one that never leaves, so
// that the computers send their waves at it) for N ticks. Prints the state hash every 100
// ticks, then the tick times, the live units and missiles, the fighting, how far each
// computer got in its plan, the peak memory, and the instructions a tick takes, counted by
// callgrind in a second run of the same games.
//
//   game_bench [--ticks N] [--seed S] [--person] [--quiet] [--golden] [--no-count]
//
// --golden plays the golden game instead and compares its hashes with the recorded ones,
// so that an optimised build is checked against them too; --no-count leaves out the run
// under callgrind.
#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/tick_instructions.h"
#include "bench/whole_game_figures.h"
#include "sim/ai/ai_start.h"
#include "sim/save/state_hash.h"
#include "sim/world/world.h"
#include "testkit/golden_game.h"
#include "testkit/whole_game.h"

namespace {

using namespace kh;
using Clock = std::chrono::steady_clock;

struct Options {
    std::uint32_t ticks = 36000;
    std::uint32_t seed = 1;
    bool person = false;
    bool quiet = false;
    bool golden = false;
    bool count = true;
    bool counting_child = false;  // the run under callgrind: counts its ticks, prints nothing
};

std::optional<Options> parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--ticks" && has_value) {
            o.ticks = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (a == "--seed" && has_value) {
            o.seed = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (a == "--person") {
            o.person = true;
        } else if (a == "--quiet") {
            o.quiet = true;
        } else if (a == "--golden") {
            o.golden = true;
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

// The golden game against its recorded hashes; 0 when every checkpoint matches.
int check_golden() {
    const std::vector<std::uint64_t> got = testkit::golden_game_hashes();
    const auto& want = testkit::kGoldenGameHashes;
    std::size_t same = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (i < got.size() && got[i] == want[i]) {
            ++same;
        } else if (same == i) {
            std::printf("golden: the first difference is at tick %zu\n",
                        (i + 1) * testkit::kGoldenEvery);
        }
    }
    std::printf("golden: %zu of %zu checkpoints match\n", same, want.size());
    return same == want.size() && got.size() == want.size() ? 0 : 1;
}

// Kills, losses and waves over all players, and each computer's plan steps done.
void print_fighting(const world::World& w) {
    std::uint32_t killed = 0, razed = 0, lost = 0;
    std::array<std::uint32_t, 3> waves{};
    for (std::size_t p = 0; p < world::kPlayableSlots; ++p) {
        killed += w.players[p].units_killed;
        razed += w.players[p].buildings_razed;
        lost += w.players[p].units_passed;
        for (std::size_t k = 0; k < waves.size(); ++k) waves[k] += w.sector_map.launched[p][k];
    }
    std::printf("units killed %u  buildings razed %u  units lost %u  waves land %u sea %u air %u\n",
                killed, razed, lost, waves[0], waves[1], waves[2]);
    std::printf("plan steps done:");
    for (std::size_t p = 0; p < world::kPlayableSlots; ++p) {
        if (w.players[p].owner_code != world::kComputer) {
            std::printf(" -");
            continue;
        }
        const std::size_t steps = ai_start::plan(w, static_cast<std::uint8_t>(p)).size();
        std::printf(" %d/%zu", std::popcount(w.ai_players[p].done), steps);
    }
    std::printf("\n");
}

// One game of the options under callgrind: its ticks counted, a phase of their own.
void count_ticks(const Options& options) {
    const testkit::GameFiles& files = testkit::synthetic_game(128);
    world::World w = testkit::start_game(files, {.seed = options.seed, .person = options.person});
    testkit::CommandGenerator person(options.seed, 0, testkit::CommandGenerator::Departures::Never);
    for (std::uint32_t t = 0; t < options.ticks; ++t) {
        const std::vector<world::Command> commands =
            options.person ? person.next(w) : std::vector<world::Command>{};
        bench::counted([&] { w.step(commands); });
    }
    bench::end_phase(options.person ? "with a person" : "computers");
}

// The games of the options as main plays them, one after the other.
std::vector<Options> games_of(const Options& options) {
    Options person = options;
    person.person = true;
    if (options.person) return {person};
    return {options, person};
}

// The instructions a tick takes in each game, from a run of the same games under callgrind.
void print_instructions(const Options& options) {
    std::vector<std::string> args = {"--ticks", std::to_string(options.ticks), "--seed",
                                     std::to_string(options.seed), "--counting-child"};
    if (options.person) args.emplace_back("--person");
    const auto phases = bench::callgrind_phases(args);
    const std::vector<Options> games = games_of(options);
    if (!phases || phases->size() != games.size() + 1) {
        std::printf("instructions per tick: not counted (valgrind did not run)\n");
        return;
    }
    std::printf("instructions per tick (callgrind):");
    for (std::size_t g = 0; g < games.size(); ++g) {
        std::printf(" %s %.0f", games[g].person ? "with a person" : "computers",
                    options.ticks == 0
                        ? 0.0
                        : static_cast<double>((*phases)[g]) / static_cast<double>(options.ticks));
    }
    std::printf("\n");
}

// One game of the options, with its figures.
void play(const Options& options) {
    const testkit::GameFiles& files = testkit::synthetic_game(128);
    world::World w = testkit::start_game(files, {.seed = options.seed, .person = options.person});
    testkit::CommandGenerator person(options.seed, 0, testkit::CommandGenerator::Departures::Never);
    std::vector<std::int64_t> times;
    times.reserve(options.ticks);
    std::size_t peak_units = 0;
    std::size_t peak_missiles = 0;
    const Clock::time_point start = Clock::now();
    for (std::uint32_t t = 0; t < options.ticks; ++t) {
        const std::vector<world::Command> commands =
            options.person ? person.next(w) : std::vector<world::Command>{};
        const Clock::time_point before = Clock::now();
        w.step(commands);
        times.push_back(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - before).count());
        const std::size_t missiles = bench::live_missiles(w);
        peak_units = std::max(peak_units, w.units.size());
        peak_missiles = std::max(peak_missiles, missiles);
        if (w.tick % 100 == 0 && !options.quiet)
            std::printf("tick %6u  hash %016llx  units %zu  missiles %zu\n", w.tick,
                        static_cast<unsigned long long>(save::state_hash(w)), w.units.size(),
                        missiles);
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();

    const bench::TickFigures f(times);
    std::printf("ticks %zu  mean %.1f us  p99 %.1f us  largest %.1f us (aim: mean <= 40 us)\n",
                times.size(), f.mean, f.p99, f.largest);
    std::printf("ticks/s %.0f (with hashing)  units %zu (peak %zu)  missiles peak %zu\n",
                static_cast<double>(times.size()) / wall, w.units.size(), peak_units,
                peak_missiles);
    print_fighting(w);
    std::printf("peak memory %.1f MB (aim: <= 150 MB)\n", bench::peak_megabytes());
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = parse(argc, argv);
    if (!options) {
        std::fprintf(stderr,
                     "usage: game_bench [--ticks N] [--seed S] [--person] [--quiet] [--golden] "
                     "[--no-count]\n");
        return 2;
    }
    if (options->golden) return check_golden();
    if (options->counting_child) {
        for (const Options& game : games_of(*options)) count_ticks(game);
        return 0;
    }
    const std::vector<Options> games = games_of(*options);
    for (std::size_t g = 0; g < games.size(); ++g) {
        if (g > 0) std::printf("==> the same game with slot 0 a person (--person)\n");
        play(games[g]);
    }
    if (options->count) print_instructions(*options);
    return 0;
}
