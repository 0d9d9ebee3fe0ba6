// The single-process scenes run headless by the program itself on the synthetic game data,
// each twice: a scene whose screens stand ends on its last shot, and its fingerprint and
// sound files come out byte for byte the same (the regression contract).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// What each single-process scene waits for before it can run; empty when it runs now.
// Kept with the scenes: a scene is switched on here once the screens it drives have landed.
struct SceneWait {
    std::string_view scene;
    std::string_view waits_for;
};
constexpr std::string_view kDispatch = "the screen dispatch taking the start flow";
constexpr SceneWait kSceneWaits[] = {
    {"campaign", "the screen dispatch, the title, menus, act, briefing and game screens"},
    {"outcome", "the screen dispatch, the game screen, the end-of-game dialog, the score"},
    {"ending", "the screen dispatch, the game screen, the videos, the finale and credits"},
    {"load", "the screen dispatch, the game screen and its save and load dialogs"},
    {"custom", "the screen dispatch, the menus and the custom game set-up"},
    {"settings-screen", "the screen dispatch, the main menu and the settings screen"},
    {"settings-ingame", "the screen dispatch, the game screen and the settings screen"},
    {"extras-zoom", kDispatch},
    {"multi", "the screen dispatch, the main menu and the multiplayer menu"},
    {"lobby", "the screen dispatch, the multiplayer menu and the lobby screen"},
    {"lobby-extras", "the screen dispatch, the multiplayer menu and the lobby screen"},
    {"build", kDispatch},
    {"carry", kDispatch},
    {"flow", "the screen dispatch, the videos and every front-end screen"},
    {"extras", kDispatch},
    {"extras-bars", kDispatch},
    {"extras-groups", kDispatch},
    {"extras-attack", kDispatch},
    {"extras-sim", kDispatch},
    {"extras-keys", kDispatch},
    {"widescreen", kDispatch},
    {"widescreen-16x10", kDispatch},
    {"touch-select", kDispatch},
    {"touch-order", kDispatch},
    {"touch-drag", kDispatch},
    {"touch-pinch", kDispatch},
    {"touch-pan", kDispatch},
    {"touch-swipe", kDispatch},
    {"touch-help", "the screen dispatch and the game screen's touch help"},
    {"touch-help-menu", "the screen dispatch and the main menu's touch help"},
    {"touch-menu", "the screen dispatch and the game menu"},
    {"pad-only", kDispatch},
    {"pad-mixed", kDispatch},
    {"pad-menu", "the screen dispatch, the main menu and the settings screen"},
    {"pad-focus", "the screen dispatch, the main menu and the multiplayer menu"},
    // Its steps wait for no screen; its pictures show the first-run screen once it lands.
    {"firstrun", ""},
    {"music-quit", "the screen dispatch, the campaign menus, act, briefing and game screens"},
    {"music-back", "the screen dispatch, the campaign menus, act, briefing and game screens"},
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

TEST(SceneRuns, EveryRunnableSceneEndsOnItsLastShotTwiceAlike) {
    const std::vector<script::Scene> table = script::scene_table();
    TempDir outs;
    double total_seconds = 0;
    for (const SceneWait& scene : kSceneWaits) {
        if (!scene.waits_for.empty()) continue;
        const std::string name(scene.scene);
        const auto started = std::chrono::steady_clock::now();
        // multi types an address without connecting: in a namespace of its own, nothing of it
        // leaves the machine.
        const Match alone{scene.scene, {scene.scene}, scene.scene == "multi"};
        for (const char* run : {"a", "b"}) {
            MatchOptions options;
            options.program = KH_KEELHAVEN;
            options.data_dir = data_folder();
            options.out = outs.path() / run;
            options.limit = std::chrono::minutes(2);
            const MatchResult result = play_match(alone, options);
            ASSERT_EQ(result.error, "") << name;
            ASSERT_EQ(result.runs.size(), 1u);
            const RunReport& report = result.runs[0];
            ASSERT_EQ(report.status, 0) << describe(report);
            EXPECT_EQ(report.last_shot, last_shot_of(table, name)) << describe(report);
            EXPECT_FALSE(report.ended_early) << describe(report);
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        total_seconds += seconds;
        std::printf("scene %s: two headless runs in %.1f s\n", name.c_str(), seconds);
        const fs::path a = outs.path() / "a" / name;
        const fs::path b = outs.path() / "b" / name;
        for (const std::string& file : {name + ".txt", name + "-audio.txt"}) {
            ASSERT_TRUE(fs::exists(a / file)) << file;
            EXPECT_EQ(file_text(a / file), file_text(b / file)) << file;
        }
    }
    std::printf("scenes: all runs in %.1f s\n", total_seconds);
}

// ---- Matches

MatchOptions match_options(const fs::path& out, std::chrono::milliseconds limit) {
    MatchOptions options;
    options.program = KH_KEELHAVEN;
    options.data_dir = data_folder();
    options.out = out;
    options.limit = limit;
    return options;
}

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

// Each match ends with every run on its scene's last shot. Switched on once the multiplayer
// menu, the lobby screen and the screen dispatch have landed: until then every run waits
// for its main menu.
class Matches : public ::testing::TestWithParam<std::size_t> {};

TEST_P(Matches, DISABLED_EveryRunEndsOnItsLastShot) {
    const Match& match = matches()[GetParam()];
    const std::vector<script::Scene> table = script::scene_table();
    TempDir out;
    const MatchResult result =
        play_match(match, match_options(out.path(), std::chrono::minutes(3)));
    ASSERT_EQ(result.error, "") << match.name;
    ASSERT_EQ(result.runs.size(), match.scenes.size());
    for (const RunReport& run : result.runs) {
        EXPECT_EQ(run.status, 0) << describe(run);
        EXPECT_EQ(run.last_shot, last_shot_of(table, run.scene)) << describe(run);
        EXPECT_FALSE(run.ended_early) << describe(run);
    }
}

// The seven matches, one after another: they share port 6112.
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
    for (const Match& match : matches()) EXPECT_EQ(match.local_network, match.name != "ip");
}

}  // namespace
}  // namespace kh::testkit
