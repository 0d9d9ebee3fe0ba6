// The scenes run by the program itself, headless, on the synthetic game data. Each
// single-process scene runs twice: it ends on its last shot, and its fingerprint and sound
// files come out byte for byte the same (the regression contract). Each network match ends
// with every run on its last shot, and every run reports the same world at every cycle a
// shot waits for. The map scenes' shots show what they name.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "client/core/core.h"
#include "client/frontend/flow.h"
#include "client/game/game_state.h"
#include "client/game/panel.h"
#include "client/host/headless.h"
#include "client/host/start.h"
#include "client/script/runner.h"
#include "client/script/scene_run.h"
#include "client/script/steps.h"
#include "client/script/table.h"
#include "client/shell/loop.h"
#include "formats/udta.h"
#include "sim/world/unit.h"
#include "testkit/game_data.h"
#include "testkit/scene_match.h"
#include "testkit/temp_dir.h"

namespace kh::testkit {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSingleProcessScenes = 38;

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The data folder with the synthetic game imported, shared by every run.
const fs::path& data_folder() {
    static const TempDir dir;
    static const bool written = [] {
        write_game_folder(dir.path() / "game");
        return true;
    }();
    (void)written;
    return dir.path();
}

const script::Scene* scene_named(const std::vector<script::Scene>& table, std::string_view name) {
    const auto it = std::ranges::find(table, name, &script::Scene::name);
    return it == table.end() ? nullptr : &*it;
}

std::string last_shot_of(const std::vector<script::Scene>& table, std::string_view name) {
    std::string shot;
    if (const script::Scene* scene = scene_named(table, name))
        for (const script::SceneStep& s : scene->steps)
            if (const auto* st = std::get_if<script::step::Shot>(&s)) shot = st->name;
    return shot;
}

// The scenes written out one by one, in table order: all but the network scenes.
const std::vector<std::string>& single_process_scenes() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const script::Scene& scene : script::scene_table())
            if (!scene.name.starts_with("mp-")) out.emplace_back(scene.name);
        return out;
    }();
    return names;
}

TEST(SceneRuns, TheTestsCoverEverySingleProcessScene) {
    EXPECT_EQ(single_process_scenes().size(), kSingleProcessScenes);
}

MatchOptions match_options(const fs::path& out, std::chrono::milliseconds limit) {
    MatchOptions options;
    options.program = KH_KEELHAVEN;
    options.data_dir = data_folder();
    options.out = out;
    options.limit = limit;
    return options;
}

// ---- The time of the runs

// Every scene test adds its runs' time to a file of the build tree, which ctest empties
// before the first and sums after the last (testkit/scene_times.sh): ctest runs the scenes as
// tests of their own side by side.
void note_time(std::string_view what, double seconds) {
    std::printf("%.*s in %.1f s\n", static_cast<int>(what.size()), what.data(), seconds);
    const int fd = ::open(KH_SCENE_TIMES, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::string line = fmt::format("{}\t{:.1f}\n", what, seconds);
    // One write of a short line: the lines of tests running side by side never mix.
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
}

// ---- Single-process scenes

// A scene that opens the multiplayer screen's connections, or hosts a game, runs in a network
// namespace of its own: nothing it sends leaves the machine or meets another test's runs.
bool needs_own_network(std::string_view name) {
    return name == "multi" || name == "lobby" || name == "lobby-extras";
}

class SceneRun : public ::testing::TestWithParam<std::size_t> {};

// The two runs go side by side, each with its own output folder.
TEST_P(SceneRun, EndsOnItsLastShotTwiceAlike) {
    const std::string name = single_process_scenes()[GetParam()];
    const std::vector<script::Scene> table = script::scene_table();
    TempDir outs;
    const Match alone{name, {name}, needs_own_network(name)};
    const auto started = std::chrono::steady_clock::now();
    MatchResult results[2];
    std::thread second([&] {
        results[1] = play_match(alone, match_options(outs / "b", std::chrono::minutes(4)));
    });
    results[0] = play_match(alone, match_options(outs / "a", std::chrono::minutes(4)));
    second.join();
    note_time(fmt::format("scene {}: two headless runs side by side", name),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    for (const MatchResult& result : results) {
        ASSERT_EQ(result.error, "") << name;
        ASSERT_EQ(result.runs.size(), 1u);
        const RunReport& report = result.runs[0];
        ASSERT_EQ(report.status, 0) << describe(report);
        EXPECT_EQ(report.last_shot, last_shot_of(table, name)) << describe(report);
        EXPECT_FALSE(report.ended_early) << describe(report);
    }
    for (const std::string& file : {name + ".txt", name + "-audio.txt"}) {
        ASSERT_TRUE(fs::exists(outs / "a" / name / file)) << file;
        EXPECT_EQ(file_text(outs / "a" / name / file), file_text(outs / "b" / name / file)) << file;
    }
}

INSTANTIATE_TEST_SUITE_P(SceneRuns, SceneRun,
                         ::testing::Range<std::size_t>(0, kSingleProcessScenes),
                         [](const auto& info) {
                             std::string name = single_process_scenes().at(info.param);
                             std::ranges::replace(name, '-', '_');
                             return name;
                         });

// ---- What the map scenes' shots show

// A scene run in this process as the headless loop runs it, looked at in each frame that
// takes a shot.
using ShotCheck = std::function<void(const core::Core&, std::string_view shot)>;

void run_in_process(std::string_view scene, const ShotCheck& check) {
    TempDir out;
    const std::vector<std::string> words = {
        "keelhaven",    "--headless",        "--script",   std::string(scene),
        "--script-out", out.path().string(), "--data-dir", data_folder().string()};
    auto args = cli::try_parse(words);
    ASSERT_TRUE(args) << args.error().text;
    auto launch = host::start(*args);
    ASSERT_TRUE(launch) << launch.error().report();
    core::Core& core = *launch->core;
    host::HeadlessShell shell;
    for (bool first = true;; first = false) {
        core.frame(sdl::fixed_frame_time(first), shell);
        for (const std::string_view shot : core.scene->shots) check(core, shot);
        const bool quit = std::exchange(core.quit_requested, false);
        if (quit || script::run_frame(*core.scene, &core.picture, core.mixer.get(), quit).finished)
            break;
    }
}

const world::Unit* selected_unit(const core::Core& core) {
    if (!core.game || !core.game_screen || core.game_screen->selection.size() != 1) return nullptr;
    return core.game->world.find_unit(core.game_screen->selection.front());
}

bool is_worker(const core::Core& core, const world::Unit& unit) {
    return (core.game->world.unit_type(unit.unit_type).flags & udta::kFlagWorker) != 0;
}

constexpr std::uint8_t kFarm = 58;

// The person's units of a type that are building sites.
std::size_t sites(const core::Core& core, std::uint8_t type) {
    return static_cast<std::size_t>(std::ranges::count_if(
        core.game->world.units,
        [&](const auto& u) { return u.owner == 0 && u.unit_type == type && u.construction; }));
}

// In build, the click lands on a worker, B and F arm the placement of a farm, the click
// beside it orders the worker to build it there, and two seconds later the farm is going up.
TEST(SceneShots, TheBuildSceneSelectsAWorkerAndPlacesAFarm) {
    std::map<std::string, bool, std::less<>> seen;
    run_in_process("build", [&](const core::Core& core, std::string_view shot) {
        const world::Unit* unit = selected_unit(core);
        if (shot == "peasant") {
            ASSERT_TRUE(unit) << shot;
            EXPECT_TRUE(is_worker(core, *unit)) << shot;
            EXPECT_EQ(unit->tile, (Point{9, 9})) << shot;
        } else if (shot == "placing" || shot == "placing-bad") {
            ASSERT_TRUE(core.panel) << shot;
            EXPECT_EQ(core.panel->mode, (panel::CardMode{panel::kPlacementMode, kFarm})) << shot;
        } else if (shot == "placed") {
            ASSERT_TRUE(unit) << shot;
            EXPECT_TRUE(unit->order.is(world::OrderKind::Build)) << shot;
        } else if (shot == "building") {
            EXPECT_EQ(sites(core, kFarm), 1u) << shot;
        } else {
            return;
        }
        seen[std::string(shot)] = true;
    });
    EXPECT_EQ(seen.size(), 5u);
}

// In carry, the worker ordered to the trees has felled one by cycle 1400 and carries its
// lumber, still selected, also while it walks to the ground it is sent to then.
TEST(SceneShots, TheCarrySceneShowsAWorkerCarryingLumber) {
    std::map<std::string, bool, std::less<>> seen;
    run_in_process("carry", [&](const core::Core& core, std::string_view shot) {
        if (shot != "carrying-lumber" && shot != "carrying-walk") return;
        const world::Unit* unit = selected_unit(core);
        ASSERT_TRUE(unit) << shot;
        EXPECT_TRUE(is_worker(core, *unit)) << shot;
        EXPECT_TRUE(unit->carrying) << shot;
        EXPECT_EQ(unit->load_kind, world::LoadKind::Lumber) << shot;
        if (shot == "carrying-walk") {
            EXPECT_TRUE(unit->order.is(world::OrderKind::Move));
        }
        seen[std::string(shot)] = true;
    });
    EXPECT_EQ(seen.size(), 2u);
}

// ---- Matches

// A run whose partner never comes is ended by its pid at the time limit, and the report
// shows where its events log stopped; a run waiting for that partner's shot is never
// started.
TEST(SceneMatch, ARunWaitingForAPartnerIsEndedAtTheLimit) {
    TempDir out;
    // In namespaces of their own, so that no beacon leaves them.
    const Match alone{"alone", {"mp-lan-host", "mp-lan-join"}, true, {StartAfter{1, "lobby"}}};
    const auto started = std::chrono::steady_clock::now();
    const MatchResult result =
        play_match(alone, match_options(out.path(), std::chrono::seconds(4)));
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(result.error, "");
    ASSERT_EQ(result.runs.size(), 2u);
    const RunReport& run = result.runs[1];
    EXPECT_TRUE(run.ended_by_limit) << describe(run);
    EXPECT_FALSE(run.status);
    EXPECT_NE(run.log_tail, "") << describe(run);
    EXPECT_NE(describe(run).find("mp-lan-join ended at the time limit"), std::string::npos);
    const RunReport& waiting = result.runs[0];
    EXPECT_FALSE(waiting.started);
    EXPECT_NE(describe(waiting).find("mp-lan-host was never started"), std::string::npos);
    EXPECT_LT(took, std::chrono::seconds(30));
}

// The runs of a match meet on the bridge: a broadcast sent in one run's namespace reaches
// the other's.
TEST(SceneMatch, TheMatchNetworkCarriesBroadcastsBetweenItsRunsOnly) {
    MatchNetwork network(2);
    if (!network.ready()) GTEST_SKIP() << "no right to make network namespaces here";
    EXPECT_NE(network.address(0), network.address(1));
    const auto in_namespace = [](const std::string& ns, auto make) {
        decltype(make()) made{};
        std::thread([&] {
            const int fd = ::open(("/var/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0) made = make();
            if (fd >= 0) ::close(fd);
        }).join();
        return made;
    };
    const auto bound = [](std::uint16_t port) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        at.sin_addr.s_addr = htonl(INADDR_ANY);
        const timeval wait{2, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    };
    constexpr std::uint16_t kPort = 6112;
    const int receiver = in_namespace(network.run_namespace(1), [&] { return bound(kPort); });
    ASSERT_GE(receiver, 0);
    const bool sent = in_namespace(network.run_namespace(0), [&] {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(kPort);
        to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
        const bool ok = ::sendto(fd, "hi", 2, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) == 2;
        ::close(fd);
        return ok;
    });
    EXPECT_TRUE(sent);
    char got[8] = {};
    EXPECT_EQ(::recv(receiver, got, sizeof got, 0), 2);
    EXPECT_EQ(std::string_view(got, 2), "hi");
    ::close(receiver);
}

// A match on the machine's own loopback takes port 6112: one such match at a time, also
// across the test processes that run side by side.
class PortLock {
  public:
    PortLock() : fd_(::open("/tmp/keelhaven-port-6112.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~PortLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;

  private:
    int fd_;
};

// The shots of a scene that follow a wait for a game cycle, with that cycle.
std::map<std::string, std::uint32_t, std::less<>> cycle_shots(const script::Scene& scene) {
    std::map<std::string, std::uint32_t, std::less<>> shots;
    for (std::size_t i = 1; i < scene.steps.size(); ++i) {
        const auto* shot = std::get_if<script::step::Shot>(&scene.steps[i]);
        const auto* wait = std::get_if<script::step::WaitCycle>(&scene.steps[i - 1]);
        if (shot && wait) shots.emplace(shot->name, wait->cycle);
    }
    return shots;
}

std::optional<std::uint64_t> hash_at(const RunReport& run, std::uint32_t cycle) {
    const auto it = std::ranges::find(run.cycles, cycle, &CycleHash::cycle);
    if (it == run.cycles.end()) return std::nullopt;
    return it->hash;
}

// The last cycle a run noted: it was in the game up to there.
std::uint32_t last_cycle(const RunReport& run) {
    return run.cycles.empty() ? 0 : run.cycles.back().cycle;
}

class Matches : public ::testing::TestWithParam<std::size_t> {};

// Every run ends on its last shot, and at each cycle that a run's shot waits for, every run
// still in the game then has the same world: the runs' frames follow the network's timing,
// their worlds must not. A shot after the others have left is compared with none.
TEST_P(Matches, EveryRunEndsOnItsLastShotWithTheSameWorld) {
    const Match& match = matches()[GetParam()];
    const std::vector<script::Scene> table = script::scene_table();
    TempDir out;
    std::optional<PortLock> port;
    if (!match.local_network) port.emplace();
    const auto started = std::chrono::steady_clock::now();
    // The three-player match takes about a minute on the test build, over two on a loaded
    // machine: the limit only ends a run that waits for ever.
    const MatchResult result =
        play_match(match, match_options(out.path(), std::chrono::minutes(5)));
    note_time(fmt::format("match {}: {} runs", match.name, match.scenes.size()),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    ASSERT_EQ(result.error, "") << match.name;
    ASSERT_EQ(result.runs.size(), match.scenes.size());
    for (const RunReport& run : result.runs) {
        EXPECT_EQ(run.status, 0) << describe(run);
        EXPECT_EQ(run.last_shot, last_shot_of(table, run.scene)) << describe(run);
        EXPECT_FALSE(run.ended_early) << describe(run);
    }
    std::map<std::string, std::size_t, std::less<>> compared;
    for (const RunReport& run : result.runs) {
        for (const auto& [shot, cycle] : cycle_shots(*scene_named(table, run.scene))) {
            if (std::ranges::find(run.shots, shot) == run.shots.end()) continue;
            const std::optional<std::uint64_t> hash = hash_at(run, cycle);
            ASSERT_TRUE(hash) << run.scene << " took " << shot << " without a hash of cycle "
                              << cycle;
            for (const RunReport& other : result.runs) {
                if (&other == &run || last_cycle(other) < cycle) continue;
                const std::optional<std::uint64_t> theirs = hash_at(other, cycle);
                ASSERT_TRUE(theirs)
                    << other.scene << " went past cycle " << cycle << " without noting it";
                EXPECT_EQ(*theirs, *hash) << other.scene << " and " << run.scene << " at cycle "
                                          << cycle << " (" << shot << ")";
                ++compared[run.scene];
                ++compared[other.scene];
            }
        }
    }
    // Every run that reached the game, the watcher's too, had its world compared.
    if (result.runs.size() > 1) {
        for (const RunReport& run : result.runs) {
            if (std::ranges::find(run.shots, "game") == run.shots.end()) continue;
            EXPECT_GT(compared[run.scene], 0u)
                << run.scene << " noted cycles up to " << last_cycle(run) << ", compared with none";
        }
    }
}

// The matches, one after another: they share port 6112.
INSTANTIATE_TEST_SUITE_P(SceneMatch, Matches, ::testing::Range<std::size_t>(0, 7),
                         [](const auto& info) { return std::string(matches()[info.param].name); });

TEST(SceneMatch, TheMatchesPlayEveryNetworkSceneOnce) {
    std::vector<std::string_view> scenes;
    for (const Match& match : matches())
        scenes.insert(scenes.end(), match.scenes.begin(), match.scenes.end());
    std::vector<std::string_view> network;
    for (const script::Scene& scene : script::scene_table())
        if (scene.name.starts_with("mp-")) network.push_back(scene.name);
    std::ranges::sort(scenes);
    std::ranges::sort(network);
    EXPECT_EQ(scenes, network);
    ASSERT_EQ(matches().size(), 7u);
    for (const Match& match : matches()) {
        EXPECT_EQ(match.local_network, match.name != "ip");
        // Every guest waits for a run started before it.
        for (std::size_t k = 0; k < match.starts.size(); ++k) {
            if (const std::optional<StartAfter>& after = match.starts[k]) {
                EXPECT_LT(after->run, k) << match.name;
            }
        }
    }
}

}  // namespace
}  // namespace kh::testkit
