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
//   net_peer folder FOLDER               writes a game folder FOLDER/game and FOLDER/duel.pud
//                                        (with the joiners' received copies) for the above
//
// The command-line modes read the game folder FOLDER/game and keep received maps in
// FOLDER/received-NAME, NAME the mode.
//
// Hostile peers, for measuring a host built as the program is (they print what they did):
//
//   net_peer cli-flood PORT FOLDER TICKS OUT   cli-join that sends chat lines and pings as
//                                              fast as TCP takes them while it plays
//   (cli-join and cli-flood take `quiet` after OUT: the seat then gives no commands, so that
//   a game with a host that gives none runs to its last tick)
//   net_peer lobby-flood PORT FOLDER SECONDS   joins a lobby and sends lobby lines as fast as
//                                              TCP takes them, reading what comes
//   net_peer lobby-deaf PORT FOLDER SECONDS    joins a lobby and reads nothing
//   net_peer lobby-idle PORT COUNT SECONDS SOURCE [trickle]   COUNT connections from the
//                                              address SOURCE that say nothing (or send a byte
//                                              every 9 s)
//   net_peer lobby-good PORT FOLDER SECONDS SOURCE   a well-behaved joiner from SOURCE: it
//                                              joins, changes its lobby line every 500 ms and
//                                              times how soon the lobby shows each change
//
// OUT gets "seat S", "hash TURN HASH" per turn, "departure PLAYER REASON TURN", "message
// TEXT", and "done" once the last tick is played; a machine killing itself writes "owed T",
// the first turn it never sent, instead of "done". After its last tick a machine only takes
// in what arrives (a host relays it) until its standard input ends.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "client/game/game_load.h"
#include "client/host/net_start.h"
#include "client/host/preload.h"
#include "client/host/storage.h"
#include "client/net/links.h"
#include "client/net/lockstep.h"
#include "client/net/tcp.h"
#include "testkit/game_data.h"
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
                                                  net::player_seats(s.setup), s.seat);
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

// Chat lines and pings while what waits for the host stays small: as fast as TCP takes them.
std::size_t flood_chat(lockstep::NetSession& session) {
    const auto* link = dynamic_cast<const net::JoinerNetLink*>(session.link.get());
    std::size_t sent = 0;
    while (link && sent < 4000 && link->queued_bytes() < 16 * 1024) {
        session.send_chat(false, fmt::format("flood {}", sent));
        session.send_ping(1, 1);
        sent += 2;
    }
    return sent;
}

int play(Started started, std::uint32_t ticks, const std::string& out,
         std::optional<std::uint32_t> die_at, bool flood = false, bool quiet = false) {
    NetPeer peer(synthetic_game(64), started.setup, started.seat, std::move(started.link));
    if (quiet) peer.stop_commanding();
    const auto start = std::chrono::steady_clock::now();
    std::size_t flooded = 0;
    while (peer.world().tick < ticks) {
        if (die_at && peer.world().tick >= *die_at) {
            std::this_thread::sleep_for(100ms);  // what it sent goes out first
            write_out(out, peer, fmt::format("owed {}", peer.session().next_local_turn));
            std::raise(SIGKILL);
        }
        if (flood) flooded += flood_chat(peer.session());
        if (!peer.tick()) std::this_thread::sleep_for(100us);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr,
                 "net_peer: %u ticks, %u turns in %.1f s (%.2f turns a second); %zu chat lines "
                 "and %zu pings to show%s\n",
                 ticks, peer.session().turn, seconds, peer.session().turn / seconds,
                 peer.chat_lines, peer.pings,
                 flood ? fmt::format("; {} chat lines and pings sent", flooded).c_str() : "");
    write_out(out, peer, "done");
    while (!input_ended()) {
        lockstep::receive(peer.session());
        std::this_thread::sleep_for(1ms);
    }
    return 0;
}

// ---- Hostile peers of a lobby

void make_folder(const std::filesystem::path& folder) {
    write_game_folder(folder / "game");
    const std::vector<std::uint8_t> map = game_map(64);
    std::ofstream(folder / "duel.pud", std::ios::binary)
        .write(reinterpret_cast<const char*>(map.data()), static_cast<std::streamsize>(map.size()));
    for (const char* mode : {"join", "flood"}) {
        host::Folders f;
        f.received_maps = folder / fmt::format("received-{}", mode);
        if (!storage::DiskStorage(f).save_received_map("duel.pud", game::map_hash(map), map))
            fail("cannot keep the received map");
    }
}

net::SocketAddress host_at(std::uint16_t port) { return net::SocketAddress::loopback_v4(port); }

// A connection from another address of this machine, as another machine's.
net::Socket connect_from(std::uint16_t port, std::string_view source) {
    net::Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const auto local = net::SocketAddress::parse(fmt::format("{}:0", source));
    if (!socket.is_open() || !local) fail("no socket");
    if (::bind(socket.fd(), local->raw(), local->length()) != 0) fail("cannot bind the source");
    const net::SocketAddress host = host_at(port);
    if (::connect(socket.fd(), host.raw(), host.length()) != 0) fail("cannot connect");
    return socket;
}

// A joined lobby player: welcomed, Ready said; its name, and the socket.
net::Socket join_lobby(std::uint16_t port, const std::filesystem::path& folder,
                       const std::string& name, std::string_view source) {
    CommandLine c = command_line(folder, "flood");
    auto identity = host::game_manifest(c.data, *c.storage);
    if (!identity) fail(identity.error().full_text());
    net::Socket socket = connect_from(port, source);
    (void)socket.set_no_delay();
    const auto started = std::chrono::steady_clock::now();
    if (!net::tcp::write_message(socket, net::NetMessage::Hello::from(*identity, name, false)))
        fail("cannot say hello");
    auto reply = net::tcp::read_message(socket);
    if (!reply) fail(fmt::format("no answer: {}", reply.error().message()));
    if (const auto* refused = reply->get_if<net::NetMessage::Refuse>())
        fail(fmt::format("refused: {}", refused->reason));
    if (!reply->get_if<net::NetMessage::Welcome>()) fail("no Welcome");
    if (!net::tcp::write_message(socket, net::NetMessage::Ready{})) fail("cannot say ready");
    std::printf(
        "%s joined in %.0f ms\n", name.c_str(),
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count());
    std::fflush(stdout);
    return socket;
}

std::chrono::steady_clock::time_point after(std::uint32_t seconds) {
    return std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
}

int lobby_flood(std::uint16_t port, const std::filesystem::path& folder, std::uint32_t seconds) {
    net::Socket socket = join_lobby(port, folder, "Flood", "127.0.0.1");
    net::Socket reading = *socket.duplicate();
    std::thread reader([&] {
        while (net::tcp::read_message(reading)) {
        }
    });
    std::uint64_t sent = 0;
    for (const auto end = after(seconds); std::chrono::steady_clock::now() < end; ++sent) {
        const net::NetMessage line = net::NetMessage::SetLine{fmt::format("flood {}", sent)};
        if (!net::tcp::write_message(socket, line)) break;
    }
    std::printf("sent %llu lobby lines in %u s\n", static_cast<unsigned long long>(sent), seconds);
    ::shutdown(socket.fd(), SHUT_RDWR);
    reader.join();
    return 0;
}

int lobby_deaf(std::uint16_t port, const std::filesystem::path& folder, std::uint32_t seconds) {
    net::Socket socket = join_lobby(port, folder, "Deaf", "127.0.0.1");
    // Takes nothing from the system either: the host's messages wait on the host.
    const int small = 4096;
    (void)::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const auto end = after(seconds);
    while (std::chrono::steady_clock::now() < end) {
        pollfd gone{socket.fd(), POLLRDHUP, 0};
        if (::poll(&gone, 1, 100) > 0 && (gone.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
            std::printf("the host ended the connection\n");
            return 0;
        }
    }
    std::printf("still connected after %u s\n", seconds);
    return 0;
}

int lobby_idle(std::uint16_t port, std::uint32_t count, std::uint32_t seconds,
               std::string_view source, bool trickle) {
    std::vector<net::Socket> held;
    for (std::uint32_t i = 0; i < count; ++i) held.push_back(connect_from(port, source));
    std::size_t refused = 0, reset = 0, closed = 0;
    std::vector<bool> over(held.size(), false);
    const auto end = after(seconds);
    auto next_byte = std::chrono::steady_clock::now() + 9s;
    while (std::chrono::steady_clock::now() < end) {
        for (std::size_t i = 0; i < held.size(); ++i) {
            if (over[i]) continue;
            pollfd waiting{held[i].fd(), POLLIN, 0};
            if (::poll(&waiting, 1, 0) <= 0) continue;
            over[i] = true;
            auto message = net::tcp::read_message(held[i]);
            if (message && message->get_if<net::NetMessage::Refuse>())
                ++refused;
            else if (!message && message.error() == std::errc::connection_reset)
                ++reset;
            else
                ++closed;
        }
        if (trickle && std::chrono::steady_clock::now() >= next_byte) {
            const std::uint8_t byte = 0;
            for (std::size_t i = 0; i < held.size(); ++i)
                if (!over[i]) (void)held[i].write(std::span(&byte, 1));
            next_byte += 9s;
        }
        std::this_thread::sleep_for(10ms);
    }
    const auto open = static_cast<std::size_t>(std::ranges::count(over, false));
    std::printf(
        "%u connections from %.*s: %zu refused with a text, %zu reset, %zu closed, %zu "
        "still open after %u s\n",
        count, static_cast<int>(source.size()), source.data(), refused, reset, closed, open,
        seconds);
    return 0;
}

int lobby_good(std::uint16_t port, const std::filesystem::path& folder, std::uint32_t seconds,
               std::string_view source) {
    net::Socket socket = join_lobby(port, folder, "Good", source);
    std::mutex mutex;
    std::map<std::string, std::chrono::steady_clock::time_point> seen;
    net::Socket reading = *socket.duplicate();
    std::thread reader([&] {
        while (auto message = net::tcp::read_message(reading)) {
            const auto* lobby = message->get_if<net::NetMessage::Lobby>();
            if (!lobby) continue;
            std::lock_guard lock(mutex);
            for (const net::LobbySlot& slot : lobby->state->slots)
                if (slot.name == "Good")
                    seen.try_emplace(slot.line, std::chrono::steady_clock::now());
        }
    });
    std::vector<double> delays;
    std::size_t unseen = 0;
    for (std::uint32_t i = 0; i < seconds * 2; ++i) {
        const std::string line = fmt::format("probe {}", i);
        const auto sent = std::chrono::steady_clock::now();
        if (!net::tcp::write_message(socket, net::NetMessage::SetLine{line})) break;
        std::this_thread::sleep_for(500ms);
        std::lock_guard lock(mutex);
        const auto found = seen.find(line);
        if (found == seen.end()) {
            ++unseen;
            continue;
        }
        delays.push_back(std::chrono::duration<double, std::milli>(found->second - sent).count());
    }
    ::shutdown(socket.fd(), SHUT_RDWR);
    reader.join();
    std::ranges::sort(delays);
    if (delays.empty()) {
        std::printf("none of %zu line changes came back\n", unseen);
        return 0;
    }
    std::printf(
        "%zu line changes came back (median %.1f ms, slowest %.1f ms), %zu not within "
        "500 ms\n",
        delays.size(), delays[delays.size() / 2], delays.back(), unseen);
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
    if (!args.empty() && (args[0] == "cli-join" || args[0] == "cli-flood") && args.size() >= 5) {
        Started s = cli_join(static_cast<std::uint16_t>(at(1)), args[2]);
        return play(std::move(s), at(3), std::string(args[4]), std::nullopt, args[0] == "cli-flood",
                    args.size() >= 6 && args[5] == "quiet");
    }
    const auto port = [&] { return static_cast<std::uint16_t>(at(1)); };
    if (!args.empty() && args[0] == "folder" && args.size() >= 2) {
        make_folder(args[1]);
        return 0;
    }
    if (!args.empty() && args[0] == "lobby-flood" && args.size() >= 4)
        return lobby_flood(port(), args[2], at(3));
    if (!args.empty() && args[0] == "lobby-deaf" && args.size() >= 4)
        return lobby_deaf(port(), args[2], at(3));
    if (!args.empty() && args[0] == "lobby-idle" && args.size() >= 5)
        return lobby_idle(port(), at(2), at(3), args[4], args.size() >= 6 && args[5] == "trickle");
    if (!args.empty() && args[0] == "lobby-good" && args.size() >= 5)
        return lobby_good(port(), args[2], at(3), args[4]);
    fail("usage: net_peer host PLAYERS TURN_ROW TICKS OUT [DIE_AT] | join PORT TICKS OUT [DIE_AT]");
}

}  // namespace
}  // namespace kh::testkit

int main(int argc, char** argv) {
    return kh::testkit::run(std::vector<std::string_view>(argv + 1, argv + argc));
}
