/*
 * Tests hosted_game and joined_game without opening a socket. The fixture writes a small game
 * folder and opens it through a real DiskStorage, while FakeNet stands in for the network: it
 * records what it was asked and answers from its fields. Tests set those answers first, make the
 * call, then compare the result with the recorded lines, ports and seats. Since the map is read
 * before listening and the lines are printed after it, the records also show how far a failed
 * start got.
 */
#include "client/host/net_start.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <string>
#include <vector>

#include "client/core/test_core.h"
#include "client/game/game_load.h"
#include "client/game/game_state.h"  // upward: the game records the core holds
#include "client/host/start.h"
#include "client/net/describe.h"
#include "testkit/game_data.h"
#include "testkit/temp_dir.h"

namespace kh::host {
namespace {

namespace fs = std::filesystem;

// The room and sockets as a script: what it was asked, and what it answers.
class FakeNet final : public NetPlay {
  public:
    // The port to answer with, where 0 means the one asked for, or the error that listening fails
    // with.
    std::expected<std::uint16_t, std::error_code> listen_answer = std::uint16_t{0};
    std::optional<std::string> description;  // what the join's map check leaves
    std::vector<std::string> start_names{"Ann", "Bo"};

    std::vector<std::string> lines;
    std::vector<std::pair<std::string, std::uint16_t>> listened;
    // Stays empty until accept_joiners is called, so it also tells whether hosting got that far.
    std::optional<net::GameSetup> hosted;
    std::vector<std::uint8_t> seats;
    std::uint8_t observer_places = 0;

    std::expected<Listening, std::error_code> listen(std::string_view address,
                                                     std::uint16_t port) override {
        // Recorded before the answer is looked at, so a failed attempt counts as well.
        listened.emplace_back(address, port);
        if (!listen_answer) return std::unexpected(listen_answer.error());
        return Listening{net::Socket(), *listen_answer == 0 ? port : *listen_answer};
    }
    std::expected<net::AcceptedGame, error::Error> accept_joiners(
        net::Socket&, const net::GameSetup& setup, const net::GameIdentity&,
        const std::vector<std::uint8_t>& joiner_seats, std::uint8_t observers) override {
        // Kept as it arrived, before any joiner's name is put in; the expected hosting line is
        // made from this copy.
        hosted = setup;
        seats = joiner_seats;
        observer_places = observers;
        std::vector<std::string> names = setup.names;
        // Only the first joiner gives a name. With three humans, the third name stays as the
        // set-up had it.
        if (names.size() > 1) names[1] = "Bo";
        // The sender goes away on return, so the link never receives a message; it is there just
        // to be handed on.
        auto [sender, receiver] = make_channel<net::Incoming>();
        return net::AcceptedGame{net::HostNetLink(std::move(receiver), 0, {}), std::move(names)};
    }
    std::expected<net::JoinedGame, error::Error> join_game(const std::string&,
                                                           const net::GameIdentity&,
                                                           const std::string&, bool,
                                                           net::MapCheck& check) override {
        // Filled through the reference, which is how joined_game gets the description to print.
        check.description = description;
        net::GameSetup setup;
        // Two people, so a join is accepted only while start_names holds at least two names.
        setup.seats.people = {{0, 0}, {1, 1}};
        auto [sender, receiver] = make_channel<net::Incoming>();
        auto [to_host, outgoing] = make_channel<net::NetMessage>();
        auto link = std::make_unique<net::JoinerNetLink>(
            net::Connection{to_host, std::nullopt}, std::move(receiver), player_seats(setup), 1);
        return net::JoinedGame{std::move(link), setup, start_names, 1};
    }
    void progress(std::string_view line) override { lines.emplace_back(line); }
};

class NetStartTest : public ::testing::Test {
  protected:
    // The order matters: the folder is written first, the storage is set over it, and the game
    // data is opened through that storage.
    NetStartTest() {
        testkit::write_game_folder(dir / "game");
        Folders folders;
        folders.game = dir / "game";
        storage = std::make_shared<storage::DiskStorage>(folders);
        data.emplace(*open_game_data(storage));
    }

    // No port becomes port_given = false, which differs from an explicit 0. The address is left to
    // hosted_game's default.
    std::expected<net::LobbyStart, error::Error> host(std::optional<std::uint16_t> port,
                                                      const std::string& map,
                                                      const lobby::LobbySpec& lobby = {}) {
        return hosted_game(port.has_value(), port.value_or(0), lobby, map,
                           setup::GameSpec::custom_default(), *data, storage, "me", 0, net);
    }

    testkit::TempDir dir;
    std::shared_ptr<const storage::Storage> storage;
    std::optional<install::GameData> data;
    FakeNet net;
};

// Spelled out here in full, so a change to the wording the player sees fails the tests.
std::string waiting(const std::string& count, std::uint16_t port) {
    return "waiting for " + count + " (join with `--join HOST:" + std::to_string(port) +
           "`; the port must be open on this machine's firewall)";
}

TEST_F(NetStartTest, TheHostsLinesByPortAndPlaces) {
    struct Case {
        const char* what;
        std::optional<std::uint16_t> port;
        const char* lobby;
        std::uint16_t system_port;       // 0: the one asked for
        std::vector<std::string> lines;  // after the hosting line
        // The port listen is asked for. It differs from the one shown when the system chooses: in
        // the last row 0 is asked for and 40123 is printed.
        std::uint16_t listened;
        std::vector<std::uint8_t> seats;
    };
    // Counts leave out the host: the default lobby waits for one player, in seat 1, and "humans=3"
    // waits for two, in seats 1 and 2. Observers get a line of their own and do not change the
    // player count or the seats.
    const Case cases[] = {
        {"no port", std::nullopt, "", 0, {waiting("1 player", 6112)}, 6112, {1}},
        {"three humans", 7000, "humans=3", 0, {waiting("2 players", 7000)}, 7000, {1, 2}},
        {"one observer",
         6112,
         "observers=1",
         0,
         {waiting("1 player", 6112), "and 1 observer (join with `--join HOST:6112 --observe`)"},
         6112,
         {1}},
        {"two observers",
         6112,
         "observers=2",
         0,
         {waiting("1 player", 6112), "and 2 observers (join with `--join HOST:6112 --observe`)"},
         6112,
         {1}},
        {"port 0", 0, "", 40123, {waiting("1 player", 40123)}, 0, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new fake for each case, or the lines and ports of the case before would still be in
        // it.
        net = FakeNet{};
        if (c.system_port != 0) net.listen_answer = c.system_port;
        const lobby::LobbySpec lobby = *lobby::parse_spec(c.lobby);
        auto started = host(c.port, std::string(testkit::kSmallMapName), lobby);
        ASSERT_TRUE(started) << started.error().report();
        ASSERT_TRUE(net.hosted);
        std::vector<std::string> lines = c.lines;
        const std::uint16_t shown = c.system_port != 0 ? c.system_port : c.listened;
        // Can be made only after the run, as it describes the set-up the fake was handed.
        lines.insert(lines.begin(), fmt::format("hosting on port {}: {}", shown,
                                                lockstep::describe_game(*net.hosted)));
        EXPECT_EQ(net.lines, lines);
        ASSERT_EQ(net.listened.size(), 1u);
        EXPECT_EQ(net.listened[0], (std::pair<std::string, std::uint16_t>{"0.0.0.0", c.listened}));
        EXPECT_EQ(net.seats, c.seats);
        EXPECT_EQ(net.observer_places, lobby.observers);
        EXPECT_EQ(started->seat, 0);
        EXPECT_EQ(started->names[0], "me") << "the host's name in its seat";
        EXPECT_EQ(started->names[1], "Bo") << "the names the joiners gave";
        // The joiners' names must reach the set-up too, not only the list beside it.
        EXPECT_EQ(started->setup.names, started->names);
        EXPECT_NE(started->link, nullptr);
    }
}

TEST_F(NetStartTest, APortInUseHostsNothing) {
    net.listen_answer = std::unexpected(std::make_error_code(std::errc::address_in_use));
    auto started = host(6112, std::string(testkit::kSmallMapName));
    ASSERT_FALSE(started);
    // The context comes first and the system's error below it as the cause. That message is taken
    // from the library, because its wording differs between platforms.
    EXPECT_EQ(started.error().report(),
              "Error: can't listen on port 6112 (is another game already hosted there?)\n\n"
              "Caused by:\n    " +
                  std::make_error_code(std::errc::address_in_use).message());
    // Nothing may say "hosting" when the port could not be opened.
    EXPECT_TRUE(net.lines.empty());
}

TEST_F(NetStartTest, TheMapAFileBeforeTheArchives) {
    // A file in the current folder under the archive's name of a map: the file is read.
    const std::string archived(testkit::kSmallMapName);
    dir.write(archived, "file bytes");
    const fs::path before = fs::current_path();
    // The current folder belongs to the whole process, so it is put back before the first
    // assertion that could leave the test early.
    fs::current_path(dir.path());
    auto from_file = host(6112, archived);
    fs::current_path(before);
    ASSERT_TRUE(from_file) << from_file.error().report();
    ASSERT_TRUE(net.hosted);
    const std::string text = "file bytes";
    // The name is the same for both sources, so the hash of the bytes is what proves the file was
    // read.
    EXPECT_EQ(
        net.hosted->map_id,
        game::map_hash(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
    EXPECT_EQ(net.hosted->map_name, archived);  // the file's name, which is the whole text here

    // Only in the archives: named as given.
    ASSERT_TRUE(host(6112, archived));
    EXPECT_EQ(net.hosted->map_name, archived);

    auto neither = host(6112, "Maps\\none.pud");
    ASSERT_FALSE(neither);
    EXPECT_EQ(neither.error().short_text(), "the map Maps\\none.pud");
}

// A storage whose files cannot be read.
class UnreadableStorage final : public core::testing::FakeStorage {
  public:
    // A failure, unlike the empty optional of a file that does not exist: the start must stop here
    // and not go on to the archives.
    IoResult<std::optional<storage::Bytes>> read_if_exists(const fs::path&) const override {
        return std::unexpected(std::make_error_code(std::errc::permission_denied));
    }
};

TEST_F(NetStartTest, AnUnreadableMapFile) {
    // The fixture's game data is still readable; only the storage fails, so the error can come
    // from nothing but the map file.
    auto started =
        hosted_game(false, 0, lobby::LobbySpec{}, "locked.pud", setup::GameSpec::custom_default(),
                    *data, std::make_shared<UnreadableStorage>(), "me", 0, net);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().short_text(), "reading locked.pud");
    // Reading the map failed before the port was touched.
    EXPECT_TRUE(net.listened.empty());
}

TEST_F(NetStartTest, AJoinedGameMustListItsHumans) {
    // The line feed stands for host text that would break the output; it must be printed as a
    // space.
    net.description = "Twin\nFords, speed 8";
    auto joined = joined_game("host:6112", *data, storage, "me", false, net);
    ASSERT_TRUE(joined) << joined.error().report();
    EXPECT_EQ(joined->seat, 1);
    EXPECT_EQ(joined->names, (std::vector<std::string>{"Ann", "Bo"}));
    EXPECT_EQ(net.lines, (std::vector<std::string>{"the host's game, Twin Fords, speed 8"}))
        << "a host's text prints as one plain line";

    // One name for the two people in the set-up: the join itself succeeds, and joined_game turns
    // it down.
    net.start_names = {"Ann"};
    auto nonsense = joined_game("host:6112", *data, storage, "me", false, net);
    ASSERT_FALSE(nonsense);
    EXPECT_EQ(nonsense.error().report(), "Error: the host's game doesn't make sense");
}

TEST(MapName, FromAFileOrTheArchives) {
    // A file is named by its last component, a map from the archives by the whole text given.
    EXPECT_EQ(game::map_name("maps/sub/x.pud", true), "x.pud");
    EXPECT_EQ(game::map_name("maps/sub/x.pud", false), "maps/sub/x.pud");
    // There is nothing after the last slash, so the whole text is kept rather than an empty name.
    EXPECT_EQ(game::map_name("maps/", true), "maps/");
    // The lone E9 byte is not UTF-8 and becomes U+FFFD, so the name is valid text for the other
    // players.
    EXPECT_EQ(game::map_name("caf\xE9.pud", true), "caf\xEF\xBF\xBD.pud");
    // No bytes still give a fixed value. Changing the hash would change the map_id that hosts put
    // in the set-up.
    EXPECT_EQ(game::map_hash({}), 0xcbf29ce484222325ull);
}

}  // namespace
}  // namespace kh::host
