// One machine of a network game on loopback, as a process of its own, for the tests that
// kill one: the host seats the joiners in the order they connect and sends each its Begin;
// every machine then plays its seat with the command generator to the last tick and writes
// what it saw. It can kill itself at a tick, as a crash or a pulled plug would end it.
//
//   net_peer host PLAYERS TURN_ROW TICKS OUT [DIE_AT]   prints "port N" once it listens
//   net_peer join PORT TICKS OUT [DIE_AT]              prints "seat S" once it is seated
//   net_peer cli-host FOLDER TICKS OUT   hosts FOLDER/duel.pud for two as `--host` does,
//                                        printing "port N" once it listens
//   net_peer cli-join PORT FOLDER TICKS OUT   joins it as `--join` does
//
// The command-line modes read the game folder FOLDER/game and keep received maps in
// FOLDER/received-NAME, NAME the mode.
//
// OUT gets "seat S", "hash TURN HASH" per turn, "departure PLAYER REASON TURN", "message
// TEXT", and "done" once the last tick is played; a machine killing itself writes "owed T",
// the first turn it never sent, instead of "done". After its last tick a machine only takes
// in what arrives (a host relays it) until its standard input ends.
#include <poll.h>
#include <unistd.h>

#include <fmt/format.h>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "client/host/net_start.h"
#include "client/host/storage.h"
#include "client/net/links.h"
#include "client/net/lockstep.h"
#include "client/net/tcp.h"
#include "testkit/network_game.h"

namespace kh::testkit {
namespace {

using namespace std::chrono_literals;

std::optional<std::uint32_t> number(std::string_view text) {
    std::uint32_t n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return n;
}

[[noreturn]] void fail(std::string_view what) {
    std::fprintf(stderr, "net_peer: %.*s\n", static_cast<int>(what.size()), what.data());
    std::exit(2);
}

struct Started {
    std::unique_ptr<net::NetLink> link;
    net::GameSetup setup;
    std::uint8_t seat = 0;
};

Started host(std::uint8_t players, std::uint8_t row) {
    Started s;
    NetworkGameOptions options;
    options.players = players;
    options.turn_row = row;
    s.setup = network_game_setup(options);
    auto listener = net::Socket::listen(net::SocketAddress::loopback_v4(0));
    if (!listener) fail("cannot listen on loopback");
    std::printf("port %u\n", unsigned{listener->local_address()->port()});
    std::fflush(stdout);
    auto [incoming_in, incoming] = make_channel<net::Incoming>();
    std::vector<net::PeerEntry> peers;
    for (std::uint8_t seat = 1; seat < players; ++seat) {
        auto socket = listener->accept();
        if (!socket || !*socket) fail("no joiner connected");
        const net::NetMessage begin = net::NetMessage::Begin{seat, s.setup};
        if (!net::tcp::write_message(**socket, begin)) fail("cannot send the start");
        auto connection =
            net::tcp::spawn_connection_threads(std::move(**socket), seat - 1, incoming_in);
        if (!connection) fail("cannot start a connection");
        peers.push_back(
            {std::move(*connection), static_cast<net::ConnectionNumber>(seat - 1), true, seat});
    }
    auto link = std::make_unique<net::HostNetLink>(std::move(incoming), 0, std::move(peers));
    link->announce_session();
    s.link = std::move(link);
    return s;
}

Started join(std::uint16_t port) {
    auto socket = net::Socket::connect(net::SocketAddress::loopback_v4(port), 5s);
    if (!socket) fail("cannot connect to the host");
    auto message = net::tcp::read_message(*socket);
    const auto* begin = message ? message->get_if<net::NetMessage::Begin>() : nullptr;
    if (!begin) fail("the host sent no start");
    Started s;
    s.setup = *begin->setup;
    s.seat = begin->slot;
    std::printf("seat %u\n", unsigned{s.seat});
    std::fflush(stdout);
    auto [incoming_in, incoming] = make_channel<net::Incoming>();
    auto connection = net::tcp::spawn_connection_threads(std::move(*socket), 0, incoming_in);
    if (!connection) fail("cannot start the connection");
    s.link = std::make_unique<net::JoinerNetLink>(std::move(*connection), std::move(incoming),
                                                  s.setup.seats.people.front().slot, s.seat);
    return s;
}

// The sockets of this machine; the port goes to standard output as the host names it.
class PortPrinting final : public host::NetPlay {
  public:
    void progress(std::string_view line) override {
        NetPlay::progress(line);
        constexpr std::string_view kHosting = "hosting on port ";
        if (!line.starts_with(kHosting)) return;
        const std::string_view rest = line.substr(kHosting.size());
        std::printf("port %.*s\n", static_cast<int>(rest.find(':')), rest.data());
        std::fflush(stdout);
    }
};

struct CommandLine {
    std::shared_ptr<const storage::Storage> storage;
    install::GameData data;
};

CommandLine command_line(const std::filesystem::path& folder, std::string_view mode) {
    host::Folders folders;
    folders.game = folder / "game";
    folders.received_maps = folder / fmt::format("received-{}", mode);
    auto data = install::GameData::open(std::make_unique<install::FolderSource>(folders.game));
    if (!data) fail("cannot open the game folder");
    return {std::make_shared<storage::DiskStorage>(folders), std::move(*data)};
}

Started started(net::LobbyStart start) {
    return {std::move(start.link), std::move(start.setup), start.seat};
}

Started cli_host(const std::filesystem::path& folder) {
    CommandLine c = command_line(folder, "host");
    PortPrinting net;
    auto start =
        host::hosted_game(true, 0, *lobby::parse_spec("humans=2"), (folder / "duel.pud").string(),
                          setup::GameSpec::custom_default(), c.data, c.storage, "Host",
                          c.storage->now_unix(), net, "127.0.0.1");
    if (!start) fail(start.error().full_text());
    return started(std::move(*start));
}

Started cli_join(std::uint16_t port, const std::filesystem::path& folder) {
    CommandLine c = command_line(folder, "join");
    auto start =
        host::joined_game(fmt::format("127.0.0.1:{}", port), c.data, c.storage, "Joiner", false);
    if (!start) fail(start.error().full_text());
    std::printf("seat %u\n", unsigned{start->seat});
    std::fflush(stdout);
    return started(std::move(*start));
}

// Written whole under a temporary name, then renamed: a reader sees all of it or nothing.
void write_out(const std::string& path, const NetPeer& peer, std::string_view last) {
    const std::string partial = path + ".partial";
    {
        std::ofstream out(partial);
        out << "seat " << int{peer.seat()} << '\n';
        for (const auto& [turn, hash] : peer.turn_hashes)
            out << fmt::format("hash {} {:016x}\n", turn, hash);
        for (const SeenDeparture& d : peer.departures)
            out << fmt::format("departure {} {} {}\n", d.player, d.reason, d.turn);
        for (const std::string& m : peer.messages) out << "message " << m << '\n';
        out << last << '\n';
    }
    std::filesystem::rename(partial, path);
}

// Whether the test closed this process's standard input: the sign to end.
bool input_ended() {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (::poll(&in, 1, 0) <= 0) return false;
    char byte = 0;
    return ::read(STDIN_FILENO, &byte, 1) <= 0;
}

int play(Started started, std::uint32_t ticks, const std::string& out,
         std::optional<std::uint32_t> die_at) {
    NetPeer peer(synthetic_game(64), started.setup, started.seat, std::move(started.link));
    while (peer.world().tick < ticks) {
        if (die_at && peer.world().tick >= *die_at) {
            std::this_thread::sleep_for(100ms);  // what it sent goes out first
            write_out(out, peer, fmt::format("owed {}", peer.session().next_local_turn));
            std::raise(SIGKILL);
        }
        if (!peer.tick()) std::this_thread::sleep_for(100us);
    }
    write_out(out, peer, "done");
    while (!input_ended()) {
        lockstep::receive(peer.session());
        std::this_thread::sleep_for(1ms);
    }
    return 0;
}

int run(std::vector<std::string_view> args) {
    (void)synthetic_game(64);  // made before the hand-shake, so no peer waits for it
    const auto at = [&](std::size_t i) {
        if (i >= args.size()) fail("missing arguments");
        const auto n = number(args[i]);
        if (!n) fail(fmt::format("not a number: {}", args[i]));
        return *n;
    };
    const auto die_at = [&](std::size_t i) {
        return i < args.size() ? std::optional(at(i)) : std::nullopt;
    };
    if (!args.empty() && args[0] == "host" && args.size() >= 5) {
        Started s = host(static_cast<std::uint8_t>(at(1)), static_cast<std::uint8_t>(at(2)));
        return play(std::move(s), at(3), std::string(args[4]), die_at(5));
    }
    if (!args.empty() && args[0] == "join" && args.size() >= 4) {
        Started s = join(static_cast<std::uint16_t>(at(1)));
        return play(std::move(s), at(2), std::string(args[3]), die_at(4));
    }
    if (!args.empty() && args[0] == "cli-host" && args.size() >= 4) {
        Started s = cli_host(args[1]);
        return play(std::move(s), at(2), std::string(args[3]), std::nullopt);
    }
    if (!args.empty() && args[0] == "cli-join" && args.size() >= 5) {
        Started s = cli_join(static_cast<std::uint16_t>(at(1)), args[2]);
        return play(std::move(s), at(3), std::string(args[4]), std::nullopt);
    }
    fail("usage: net_peer host PLAYERS TURN_ROW TICKS OUT [DIE_AT] | join PORT TICKS OUT [DIE_AT]");
}

}  // namespace
}  // namespace kh::testkit

int main(int argc, char** argv) {
    return kh::testkit::run(std::vector<std::string_view>(argv + 1, argv + argc));
}
