// The single-process scenes run headless by the program itself on the synthetic game data,
// each twice: a scene whose screens stand ends on its last shot, and its fingerprint and
// sound files come out byte for byte the same (the regression contract).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "client/script/steps.h"
#include "client/script/table.h"
#include "testkit/game_data.h"
#include "testkit/scene_match.h"
#include "testkit/temp_dir.h"

namespace kh::testkit {
namespace {

namespace fs = std::filesystem;

// Each single-process scene: whether it runs to its last shot headless now, and what it
// waits for: the screens that hold it at a step, or, for a scene that runs, the pieces its
// pictures still lack. Kept with the scenes: a scene is switched on here once it reaches its
// last shot.
struct SceneWait {
    std::string_view scene;
    bool runs;
    std::string_view waits_for;
};
constexpr std::string_view kMapPictures = "the map view, the HUD and the game screen's input";
constexpr SceneWait kSceneWaits[] = {
    {"campaign", false, "the title screen and the menus"},
    {"outcome", false, "the chat cheats on the game screen, the end-of-game dialog, the score"},
    {"ending", false, "the chat cheats on the game screen, the videos, the finale and credits"},
    {"load", false, "the game screen's save, load and quit dialogs"},
    {"custom", false, "the main and single-player menus and the custom game set-up"},
    {"settings-screen", false, "the main menu and the settings screen"},
    {"settings-ingame", true, "the settings screen inside a game, the in-game menu"},
    {"extras-zoom", true, kMapPictures},
    {"multi", false, "the main menu and the multiplayer menu"},
    {"lobby", false, "the multiplayer menu and the lobby screen"},
    {"lobby-extras", false, "the multiplayer menu and the lobby screen"},
    {"build", true, kMapPictures},
    {"carry", true, kMapPictures},
    {"flow", false, "the videos, the title screen and the menus"},
    {"extras", true, kMapPictures},
    {"extras-bars", true, kMapPictures},
    {"extras-groups", true, kMapPictures},
    {"extras-attack", true, kMapPictures},
    {"extras-sim", true, kMapPictures},
    {"extras-keys", true, kMapPictures},
    {"widescreen", true, kMapPictures},
    {"widescreen-16x10", true, kMapPictures},
    {"touch-select", true, kMapPictures},
    {"touch-order", true, kMapPictures},
    {"touch-drag", true, kMapPictures},
    {"touch-pinch", true, kMapPictures},
    {"touch-pan", true, kMapPictures},
    {"touch-swipe", true, kMapPictures},
    {"touch-help", true, "the game screen's touch help"},
    {"touch-help-menu", true, "the main menu's touch help"},
    {"touch-menu", true, "the game menu"},
    {"pad-only", true, kMapPictures},
    {"pad-mixed", true, kMapPictures},
    {"pad-menu", true, "the main menu and the settings screen"},
    {"pad-focus", false, "the main menu's focus and the multiplayer menu"},
    // Its steps wait for no screen.
    {"firstrun", true, "the first-run screen"},
    {"music-quit", false, "the campaign menus, the act and briefing screens"},
    {"music-back", false, "the campaign menus, the act and briefing screens"},
};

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

std::string last_shot_of(const std::vector<script::Scene>& table, std::string_view name) {
    for (const script::Scene& scene : table) {
        if (scene.name != name) continue;
        std::string shot;
        for (const script::SceneStep& s : scene.steps)
            if (const auto* st = std::get_if<script::step::Shot>(&s)) shot = st->name;
        return shot;
    }
    return {};
}

TEST(SceneRuns, TheListNamesEverySingleProcessScene) {
    const std::vector<script::Scene> table = script::scene_table();
    ASSERT_EQ(std::size(kSceneWaits), 38u);
    for (std::size_t i = 0; i < std::size(kSceneWaits); ++i)
        EXPECT_EQ(kSceneWaits[i].scene, table[i].name);
}

MatchOptions match_options(const fs::path& out, std::chrono::milliseconds limit) {
    MatchOptions options;
    options.program = KH_KEELHAVEN;
    options.data_dir = data_folder();
    options.out = out;
    options.limit = limit;
    return options;
}

// The run time of every scene run in this process, printed at its end.
double total_seconds = 0;

class RunTimes : public ::testing::Environment {
  public:
    void TearDown() override {
        if (total_seconds > 0) std::printf("scenes: all runs in %.1f s\n", total_seconds);
    }
};
const auto* const kRunTimes = ::testing::AddGlobalTestEnvironment(new RunTimes);

std::vector<std::size_t> runnable() {
    std::vector<std::size_t> scenes;
    for (std::size_t i = 0; i < std::size(kSceneWaits); ++i)
        if (kSceneWaits[i].runs) scenes.push_back(i);
    return scenes;
}

class SceneRun : public ::testing::TestWithParam<std::size_t> {};

// The two runs go side by side, each with its own output folder.
TEST_P(SceneRun, EndsOnItsLastShotTwiceAlike) {
    const std::string name(kSceneWaits[GetParam()].scene);
    const std::vector<script::Scene> table = script::scene_table();
    TempDir outs;
    // multi types an address without connecting: in a namespace of its own, nothing of it
    // leaves the machine.
    const Match alone{name, {name}, name == "multi"};
    const auto started = std::chrono::steady_clock::now();
    MatchResult results[2];
    std::thread second([&] {
        results[1] = play_match(alone, match_options(outs / "b", std::chrono::minutes(4)));
    });
    results[0] = play_match(alone, match_options(outs / "a", std::chrono::minutes(4)));
    second.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    total_seconds += seconds;
    std::printf("scene %s: two headless runs side by side in %.1f s\n", name.c_str(), seconds);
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

INSTANTIATE_TEST_SUITE_P(SceneRuns, SceneRun, ::testing::ValuesIn(runnable()),
                         [](const auto& info) {
                             std::string name(kSceneWaits[info.param].scene);
                             std::ranges::replace(name, '-', '_');
                             return name;
                         });

// ---- Matches

// A run whose partner never comes is ended by its pid at the time limit, and the report
// shows where its events log stopped.
TEST(SceneMatch, ARunWaitingForAPartnerIsEndedAtTheLimit) {
    TempDir out;
    const Match alone{"alone", {"mp-lan-host"}, false};
    const auto started = std::chrono::steady_clock::now();
    const MatchResult result =
        play_match(alone, match_options(out.path(), std::chrono::seconds(4)));
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(result.error, "");
    ASSERT_EQ(result.runs.size(), 1u);
    const RunReport& run = result.runs[0];
    EXPECT_TRUE(run.ended_by_limit) << describe(run);
    EXPECT_FALSE(run.status);
    EXPECT_NE(run.log_tail, "") << describe(run);
    EXPECT_NE(describe(run).find("mp-lan-host ended at the time limit"), std::string::npos);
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

// Each match ends with every run on its scene's last shot: those that do so every time run
// here, the others wait under a disabled name, with what they wait for.
struct MatchWait {
    std::string_view match;
    bool runs;
    std::string_view waits_for;
};
constexpr MatchWait kMatchWaits[] = {
    {"lan", true, ""},
    // Both runs sometimes stay on the multiplayer screen: not yet understood; its port is the
    // machine's own 127.0.0.1:6112, which other programs may hold.
    {"ip", false, "a direct-address meeting that happens every time"},
    // Under classic rules every change of the host's set-up clears the joiners' Ready marks,
    // and nothing holds the joiner's Ready click until the host's set-up is done: a joiner
    // that comes quickly is unmarked again, and the host waits for a start that never comes.
    {"classic", false, "a joiner's Ready click that follows the host's set-up"},
    {"watched", true, ""},
    // The two guests start together and either may take the first seat; the scenes expect
    // Joiner there, as the host's successor, and wait for "Joiner is now the host." forever
    // when Second took it.
    {"three", false, "a join order the guests keep every time"},
    {"solo", true, ""},
    {"mixed", true, ""},
};

std::vector<std::size_t> matches_that(bool run) {
    std::vector<std::size_t> picked;
    for (std::size_t i = 0; i < std::size(kMatchWaits); ++i)
        if (kMatchWaits[i].runs == run) picked.push_back(i);
    return picked;
}

class Matches : public ::testing::TestWithParam<std::size_t> {};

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

TEST_P(Matches, EveryRunEndsOnItsLastShot) {
    const Match& match = matches()[GetParam()];
    const std::vector<script::Scene> table = script::scene_table();
    TempDir out;
    std::optional<PortLock> port;
    if (!match.local_network) port.emplace();
    const auto started = std::chrono::steady_clock::now();
    const MatchResult result =
        play_match(match, match_options(out.path(), std::chrono::minutes(3)));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    total_seconds += seconds;
    std::printf("match %.*s: %zu runs side by side in %.1f s\n",
                static_cast<int>(match.name.size()), match.name.data(), match.scenes.size(),
                seconds);
    ASSERT_EQ(result.error, "") << match.name;
    ASSERT_EQ(result.runs.size(), match.scenes.size());
    for (const RunReport& run : result.runs) {
        EXPECT_EQ(run.status, 0) << describe(run);
        EXPECT_EQ(run.last_shot, last_shot_of(table, run.scene)) << describe(run);
        EXPECT_FALSE(run.ended_early) << describe(run);
    }
}

// The matches, one after another: they share port 6112.
const auto match_name = [](const auto& info) { return std::string(matches()[info.param].name); };
INSTANTIATE_TEST_SUITE_P(SceneMatch, Matches, ::testing::ValuesIn(matches_that(true)), match_name);
INSTANTIATE_TEST_SUITE_P(DISABLED_SceneMatchWaiting, Matches,
                         ::testing::ValuesIn(matches_that(false)), match_name);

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
    for (const Match& match : matches()) EXPECT_EQ(match.local_network, match.name != "ip");
    ASSERT_EQ(std::size(kMatchWaits), matches().size());
    for (std::size_t i = 0; i < std::size(kMatchWaits); ++i)
        EXPECT_EQ(kMatchWaits[i].match, matches()[i].name);
}

}  // namespace
}  // namespace kh::testkit
