#include "client/host/net_start.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "client/core/test_core.h"
#include "client/game/game_load.h"
#include "client/host/start.h"
#include "testkit/game_data.h"
#include "testkit/temp_dir.h"

namespace kh::host {
namespace {

namespace fs = std::filesystem;

// The room and sockets as a script: what it was asked, and what it answers.
class FakeNet final : public NetPlay {
  public:
    std::uint8_t humans = 2;
    std::uint8_t observers = 0;
    std::expected<std::uint16_t, std::error_code> listen_answer = std::uint16_t{0};
    StartedRoom room{"joined.pud", std::nullopt, 2, 2, 1, std::nullopt};

    std::vector<std::string> lines;
    std::vector<std::pair<std::string, std::uint16_t>> listened;
    std::optional<LobbyState> lobby;

    std::expected<LobbyState, error::Error> apply_spec(HostLobby choices, std::string map,
                                                       std::uint64_t hash, setup::GameSpec spec,
                                                       std::uint64_t, std::string) override {
        lobby = LobbyState{std::move(choices), std::move(map), hash,
                           std::move(spec),    humans,         observers};
        return *lobby;
    }
    std::expected<std::uint16_t, std::error_code> listen(std::string_view address,
                                                         std::uint16_t port) override {
        listened.emplace_back(address, port);
        if (listen_answer && *listen_answer == 0) return port;  // as asked
        return listen_answer;
    }
    std::string describe_game(const LobbyState&) override { return "a game"; }
    std::expected<StartedRoom, error::Error> accept_joiners(const net::GameIdentity&,
                                                            const LobbyState& state) override {
        return StartedRoom{state.map, state.spec, state.humans, state.humans, 0, std::nullopt};
    }
    std::expected<StartedRoom, error::Error> join_game(const std::string&, const net::GameIdentity&,
                                                       const std::string&, bool,
                                                       const storage::Storage&,
                                                       install::GameData&) override {
        return room;
    }
    void progress(std::string_view line) override { lines.emplace_back(line); }
};

class NetStartTest : public ::testing::Test {
  protected:
    NetStartTest() {
        testkit::write_game_folder(dir / "game");
        Folders folders;
        folders.game = dir / "game";
        storage = std::make_shared<storage::DiskStorage>(folders);
        data.emplace(*open_game_data(storage));
    }

    std::expected<NetStart, error::Error> host(std::optional<std::uint16_t> port,
                                               const std::string& map) {
        return hosted_game(port.has_value(), port.value_or(0), HostLobby{}, map,
                           setup::GameSpec::custom_default(), *data, storage, "me", 0, net);
    }

    testkit::TempDir dir;
    std::shared_ptr<const storage::Storage> storage;
    std::optional<install::GameData> data;
    FakeNet net;
};

std::string waiting(const std::string& count, std::uint16_t port) {
    return "waiting for " + count + " (join with `--join HOST:" + std::to_string(port) +
           "`; the port must be open on this machine's firewall)";
}

TEST_F(NetStartTest, TheHostsLinesByPortAndPlaces) {
    struct Case {
        const char* what;
        std::optional<std::uint16_t> port;
        std::uint8_t humans, observers;
        std::uint16_t system_port;  // 0: the one asked for
        std::vector<std::string> lines;
        std::uint16_t listened;
    };
    const Case cases[] = {
        {"no port",
         std::nullopt,
         2,
         0,
         0,
         {"hosting on port 6112: a game", waiting("1 player", 6112)},
         6112},
        {"three humans",
         7000,
         3,
         0,
         0,
         {"hosting on port 7000: a game", waiting("2 players", 7000)},
         7000},
        {"one observer",
         6112,
         2,
         1,
         0,
         {"hosting on port 6112: a game", waiting("1 player", 6112),
          "and 1 observer (join with `--join HOST:6112 --observe`)"},
         6112},
        {"two observers",
         6112,
         2,
         2,
         0,
         {"hosting on port 6112: a game", waiting("1 player", 6112),
          "and 2 observers (join with `--join HOST:6112 --observe`)"},
         6112},
        {"port 0",
         0,
         2,
         0,
         40123,
         {"hosting on port 40123: a game", waiting("1 player", 40123)},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        net = FakeNet{};
        net.humans = c.humans;
        net.observers = c.observers;
        if (c.system_port != 0) net.listen_answer = c.system_port;
        auto started = host(c.port, std::string(testkit::kSmallMapName));
        ASSERT_TRUE(started) << started.error().report();
        EXPECT_EQ(net.lines, c.lines);
        ASSERT_EQ(net.listened.size(), 1u);
        EXPECT_EQ(net.listened[0], (std::pair<std::string, std::uint16_t>{"0.0.0.0", c.listened}));
        EXPECT_EQ(started->place, 0);
    }
}

TEST_F(NetStartTest, APortInUseHostsNothing) {
    net.listen_answer = std::unexpected(std::make_error_code(std::errc::address_in_use));
    auto started = host(6112, std::string(testkit::kSmallMapName));
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().report(),
              "Error: can't listen on port 6112 (is another game already hosted there?)\n\n"
              "Caused by:\n    " +
                  std::make_error_code(std::errc::address_in_use).message());
    EXPECT_TRUE(net.lines.empty());
}

TEST_F(NetStartTest, TheMapAFileBeforeTheArchives) {
    // A file in the current folder under the archive's name of a map: the file is read.
    const std::string archived(testkit::kSmallMapName);
    dir.write(archived, "file bytes");
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    auto from_file = host(6112, archived);
    fs::current_path(before);
    ASSERT_TRUE(from_file) << from_file.error().report();
    ASSERT_TRUE(net.lobby);
    const std::string text = "file bytes";
    EXPECT_EQ(
        net.lobby->map_hash,
        game::map_hash(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
    EXPECT_EQ(net.lobby->map, archived);  // the file's name, which is the whole text here

    // Only in the archives: named as given.
    ASSERT_TRUE(host(6112, archived));
    EXPECT_EQ(net.lobby->map, archived);

    auto neither = host(6112, "Maps\\none.pud");
    ASSERT_FALSE(neither);
    EXPECT_EQ(neither.error().short_text(), "the map Maps\\none.pud");
}

// A storage whose files cannot be read.
class UnreadableStorage final : public core::testing::FakeStorage {
  public:
    IoResult<std::optional<storage::Bytes>> read_if_exists(const fs::path&) const override {
        return std::unexpected(std::make_error_code(std::errc::permission_denied));
    }
};

TEST_F(NetStartTest, AnUnreadableMapFile) {
    auto started =
        hosted_game(false, 0, HostLobby{}, "locked.pud", setup::GameSpec::custom_default(), *data,
                    std::make_shared<UnreadableStorage>(), "me", 0, net);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().short_text(), "reading locked.pud");
    EXPECT_TRUE(net.listened.empty());
}

TEST_F(NetStartTest, AJoinedGameMustListItsHumans) {
    net.room.description = "Enhanced, fog, speed 8";
    auto joined = joined_game("host:6112", *data, storage, "me", false, net);
    ASSERT_TRUE(joined) << joined.error().report();
    EXPECT_EQ(joined->place, 1);
    EXPECT_EQ(net.lines, (std::vector<std::string>{"the host's game, Enhanced, fog, speed 8"}));

    net.room.players = 1;
    auto nonsense = joined_game("host:6112", *data, storage, "me", false, net);
    ASSERT_FALSE(nonsense);
    EXPECT_EQ(nonsense.error().report(), "Error: the host's game doesn't make sense");
}

TEST(MapName, FromAFileOrTheArchives) {
    EXPECT_EQ(game::map_name("maps/sub/x.pud", true), "x.pud");
    EXPECT_EQ(game::map_name("maps/sub/x.pud", false), "maps/sub/x.pud");
    EXPECT_EQ(game::map_name("maps/", true), "maps/");
    EXPECT_EQ(game::map_name("caf\xE9.pud", true), "caf\xEF\xBF\xBD.pud");
    EXPECT_EQ(game::map_hash({}), 0xcbf29ce484222325ull);
}

}  // namespace
}  // namespace kh::host
