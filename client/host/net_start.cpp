/*
 * Starts a network game for the command line, as host or as joiner, and gives both the same
 * LobbyStart: set-up, names, link and own seat. hosted_game reads the map and the identity, opens
 * the port, prints how to join and then blocks in accept_joiners; joined_game blocks in join_game
 * and checks the answer. Sockets, waiting and progress lines all go through NetPlay, so a test can
 * replace them.
 */
#include "client/host/net_start.h"

#include <fmt/format.h>

#include "client/game/game_load.h"  // upward: starting a network game
#include "client/host/cli.h"
#include "client/host/preload.h"
#include "client/net/describe.h"  // upward: starting a network game

namespace kh::host {

namespace {

std::string plural(std::size_t n) { return n == 1 ? "" : "s"; }

// The seats the joiners take: every player's after the host's own.
std::vector<std::uint8_t> joiner_seats(const net::GameSetup& setup) {
    std::vector<std::uint8_t> seats;
    // Starts at 1 because the first entry is the host. An empty list gives no seats.
    for (std::size_t i = 1; i < setup.seats.people.size(); ++i)
        seats.push_back(setup.seats.people[i].slot);
    return seats;
}

void print_hosting(NetPlay& net, const net::GameSetup& setup, std::uint16_t port,
                   std::uint8_t observers) {
    // The size is unsigned, so taking one from an empty list would wrap to a huge count.
    const std::size_t others = setup.seats.people.empty() ? 0 : setup.seats.people.size() - 1;
    // The description holds the map's name, which may come from a file.
    net.progress(fmt::format("hosting on port {}: {}", port,
                             game::console_text(lockstep::describe_game(setup))));
    net.progress(
        fmt::format("waiting for {} player{} (join with `--join HOST:{}`; the port must "
                    "be open on this machine's firewall)",
                    others, plural(others), port));
    if (observers > 0) {
        net.progress(fmt::format("and {} observer{} (join with `--join HOST:{} --observe`)",
                                 observers, plural(observers), port));
    }
}

}  // namespace

std::expected<Listening, std::error_code> NetPlay::listen(std::string_view address,
                                                          std::uint16_t port) {
    // Address and port are joined and parsed as one text; what does not parse is returned as
    // invalid_argument before any socket is opened.
    const auto where = net::SocketAddress::parse(fmt::format("{}:{}", address, port));
    if (!where) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    net::Socket socket = KH_TRY(net::Socket::listen(*where));
    const auto local = socket.local_address();
    // Read back from the socket because a request for port 0 lets the system choose; the joiners
    // need the port it chose.
    const std::uint16_t bound = local ? local->port() : 0;
    return Listening{std::move(socket), bound};
}

std::expected<net::AcceptedGame, error::Error> NetPlay::accept_joiners(
    net::Socket& listener, const net::GameSetup& setup, const net::GameIdentity& identity,
    const std::vector<std::uint8_t>& seats, std::uint8_t observer_places) {
    return room::accept_joiners(listener, setup, identity, seats, observer_places,
                                [this](std::string_view line) { progress(line); });
}

std::expected<net::JoinedGame, error::Error> NetPlay::join_game(const std::string& address,
                                                                const net::GameIdentity& identity,
                                                                const std::string& name,
                                                                bool observe,
                                                                net::MapCheck& check) {
    return room::join_game(address, identity, name, observe, check,
                           [this](std::string_view line) { progress(line); });
}

void NetPlay::progress(std::string_view line) { net::print_progress(line); }

NetPlay& net_play() {
    // Made at the first call and kept until the program ends, so the reference stays valid as a
    // default argument.
    static NetPlay sockets;
    return sockets;
}

std::expected<net::LobbyStart, error::Error> hosted_game(
    bool port_given, std::uint16_t port, const lobby::LobbySpec& lobby, const std::string& map,
    const setup::GameSpec& spec, install::GameData& data,
    std::shared_ptr<const storage::Storage> storage, const std::string& name, std::uint64_t now,
    NetPlay& net, std::string_view address) {
    // Map and identity come before the port: if either fails, nothing has been opened or
    // announced.
    const game::MapFile file = KH_TRY(game::read_map(*storage, data, map));
    const net::GameIdentity identity = KH_TRY(game_manifest(data, *storage));
    // Takes just the low 32 bits of `now`.
    net::GameSetup setup =
        lobby::apply_spec(lobby, game::map_name(map, file.from_file), game::map_hash(file.bytes),
                          spec, static_cast<std::uint32_t>(now), name);
    // An explicit port 0 is kept as a request for a free one; the default stands in only when no
    // port was given.
    const std::uint16_t wanted = port_given ? port : cli::kDefaultPort;
    auto listening = net.listen(address, wanted);
    if (!listening) {
        return std::unexpected(
            error::Error(listening.error()).context(error::context::listen_on(wanted)));
    }
    // Must come before accept_joiners, which blocks until the start. It shows the bound port:
    // asked for 0 and given 40123, it prints 40123.
    print_hosting(net, setup, listening->port, lobby.observers);
    net::AcceptedGame accepted = KH_TRY(net.accept_joiners(listening->socket, setup, identity,
                                                           joiner_seats(setup), lobby.observers));
    // Copied first, since the next statement moves accepted.names away. The set-up and the start
    // then hold the same names.
    setup.names = accepted.names;
    return net::LobbyStart{std::move(setup), std::move(accepted.names),
                           std::make_unique<net::HostNetLink>(std::move(accepted.link)), 0};
}

std::expected<net::LobbyStart, error::Error> joined_game(
    const std::string& address, install::GameData& data,
    std::shared_ptr<const storage::Storage> storage, const std::string& name, bool observe,
    NetPlay& net) {
    const net::GameIdentity identity = KH_TRY(game_manifest(data, *storage));
    // join_game gets this by reference and may leave the game's description in it.
    net::MapCheck check{std::nullopt, *storage, data};
    net::JoinedGame joined = KH_TRY(net.join_game(address, identity, name, observe, check));
    // The description comes from the host's machine, so it goes through console_text before it is
    // printed.
    if (check.description)
        net.progress("the host's game, " + game::console_text(*check.description));
    // Each player needs a name. Two players with one name are refused; more names than players
    // pass.
    if (joined.names.size() < joined.setup.seats.people.size()) {
        return std::unexpected(error::Error(std::string("the host's game doesn't make sense")));
    }
    return net::LobbyStart{std::move(joined.setup), std::move(joined.names), std::move(joined.link),
                           joined.slot};
}

}  // namespace kh::host
