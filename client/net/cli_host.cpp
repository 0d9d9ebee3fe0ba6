/*
 * Fills the seats and observer places of a game with a fixed set-up, then starts it.
 * accept_joiners accepts one connection at a time and gives it to take_joiner, which runs the
 * handshake and adds the connection to Taken only after a Ready. Once Taken is full, start_game
 * writes the Start to each connection, gives it its threads and builds the host's link. The set-up
 * is shared through Context, so a name entered during a handshake is in later Welcomes and in the
 * Start. Seats 0 to 7 are players, 8 and up observers.
 */
#include "client/net/cli_host.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "client/game/game_load.h"
#include "client/net/room.h"
#include "client/net/tcp.h"

namespace kh::room {

using error::Error;
using net::NetMessage;

namespace {

// Owns the connection from the joiner's Ready until start_game moves it on; dropping it closes the
// connection.
struct Joined {
    std::uint8_t seat = 0;
    net::Socket socket;
};

// Where the loop stands: the seats and places taken so far.
struct Taken {
    const std::vector<std::uint8_t>& joiner_seats;
    std::uint8_t observer_places = 0;
    std::size_t players = 0;
    std::uint8_t observers = 0;
    std::vector<Joined> joined;

    // Both kinds must be filled. With no joiner seats and no observer places this holds at once,
    // and the game starts without accepting anyone.
    bool full() const { return players >= joiner_seats.size() && observers >= observer_places; }
};

// A seat and the label an unnamed joiner goes by, or the refusal.
struct Place {
    std::uint8_t seat = 0;
    std::string label;
};
std::expected<Place, std::string> place_for(const Taken& s, bool watch) {
    // Nothing is reserved here: the counts rise only on Ready, so a joiner that drops out leaves
    // its place to the next. The first observer gets seat 8; with joiner seats {1, 2} and one
    // player in, the next player gets seat 2, labelled "Player 3".
    if (watch) {
        if (s.observers >= s.observer_places)
            return std::unexpected(std::string("this game has no place for an observer"));
        return Place{static_cast<std::uint8_t>(8 + s.observers),
                     fmt::format("Observer {}", s.observers + 1)};
    }
    if (s.players >= s.joiner_seats.size()) return std::unexpected(std::string("the game is full"));
    const std::uint8_t seat = s.joiner_seats[s.players];
    return Place{seat, fmt::format("Player {}", seat + 1)};
}

struct Context {
    net::GameSetup& setup;
    const net::GameIdentity& identity;
    const net::Progress& progress;
};

// The text may quote the joiner's build, mods or edition: its console line is cleaned.
void refuse(Context& c, net::Socket& socket, const std::string& who, const std::string& text) {
    // Only the console line is cleaned; the joiner gets the text as it is. A failed write is
    // ignored, since the connection is closed next anyway.
    c.progress(fmt::format("{}: refused, {}", who, game::console_text(text)));
    (void)net::tcp::write_message(socket, NetMessage::Refuse{text});
}

// The set-up as this joiner receives it: its own seat, or an observer's the first player's.
net::GameSetup welcome_copy(const net::GameSetup& setup, std::uint8_t seat) {
    net::GameSetup copy = setup;
    const std::uint8_t first = setup.seats.people.empty() ? 0 : setup.seats.people.front().slot;
    copy.seats.local_slot = seat < 8 ? seat : first;
    return copy;
}

// One connection through its Hello, Welcome and Ready; refused or failed ones are closed.
void take_joiner(Context& c, Taken& s, net::Socket socket, const std::string& who) {
    // One deadline covers the whole Hello. The socket's own time-out applies to each read and
    // would start again with every byte that trickles in.
    net::tcp::DeadlineStream hello_stream = net::tcp::handshake_stream(socket);
    net::tcp::HelloOutcome outcome = net::tcp::read_hello(hello_stream);
    if (const auto* old = std::get_if<net::tcp::HelloOutcome::VersionMismatch>(&outcome.v))
        return refuse(c, socket, who, protocol_mismatch_text(c.identity.protocol, old->version));
    const auto* said = std::get_if<net::tcp::HelloOutcome::Hello>(&outcome.v);
    if (said == nullptr) return c.progress(fmt::format("{}: not a Keelhaven joiner, closed", who));
    const net::messages::Hello& hello = said->hello;
    // Checked before the place, so a joiner with a different build learns of that rather than that
    // the game is full.
    if (const auto differs = compare_identity(c.identity, hello.identity()))
        return refuse(c, socket, who, *differs);
    auto place = place_for(s, hello.watch);
    if (!place) return refuse(c, socket, who, place.error());
    const std::string name = joiner_name(hello.name, place->label);
    const bool player = place->seat < 8;
    // Entered before the Welcome is built, so the joiner sees its own name there. If it drops out,
    // the next joiner given this seat overwrites the name, and the loop cannot end before the seat
    // is taken.
    if (player && place->seat < c.setup.names.size()) c.setup.names[place->seat] = name;
    const NetMessage welcome = NetMessage::Welcome{place->seat, welcome_copy(c.setup, place->seat)};
    if (!net::tcp::write_message(socket, welcome))
        return c.progress(fmt::format("{}: gone before the game was shown", who));
    net::tcp::DeadlineStream ready_stream = net::tcp::handshake_stream(socket);
    auto answer = net::tcp::read_message(ready_stream);
    if (answer && std::holds_alternative<NetMessage::Ready>(answer->v)) {
        if (player) {
            c.progress(fmt::format("{} ({}) joined as slot {}", name, who, place->seat + 1));
            ++s.players;
        } else {
            c.progress(fmt::format("{} ({}) joined to watch", name, who));
            ++s.observers;
        }
        // Moving the socket out keeps the connection open; on the other ways out it is closed when
        // this function ends.
        s.joined.push_back({place->seat, std::move(socket)});
        return;
    }
    if (const auto* declined = answer ? std::get_if<NetMessage::Refuse>(&answer->v) : nullptr) {
        return c.progress(
            fmt::format("{}: declined the game: {}", who, game::console_text(declined->reason)));
    }
    // Reached on a time-out, a lost connection or any other message, such as a Ping.
    c.progress(fmt::format("{}: gone before saying ready", who));
}

std::string address_of(const net::Socket& socket) {
    const auto peer = socket.peer_address();
    return peer ? peer->to_text() : std::string("?");
}

// Sends the start to everyone and hands their connections to the host's link.
std::expected<net::HostNetLink, Error> start_game(const net::GameSetup& setup,
                                                  std::vector<Joined> joined) {
    const NetMessage start = NetMessage::Start{setup.names};
    auto [sender, receiver] = make_channel<net::Incoming>();
    std::vector<net::PeerEntry> peers;
    for (std::size_t i = 0; i < joined.size(); ++i) {
        // The Start has to be written before the socket moves to its threads. On a failure the
        // whole start is given up, and the connections still in `joined` are closed.
        if (auto sent = net::tcp::write_message(joined[i].socket, start); !sent)
            return std::unexpected(
                Error(sent.error()).context(std::string(error::context::kStartingGame)));
        auto connection =
            net::tcp::spawn_connection_threads(std::move(joined[i].socket), i, sender);
        if (!connection) return std::unexpected(Error(connection.error()));
        // The same index goes to the threads and to the peer entry, which ties what arrives on the
        // shared channel to its peer.
        peers.push_back({std::move(*connection), i, true, joined[i].seat});
    }
    const std::uint8_t own = setup.seats.people.empty() ? 0 : setup.seats.people.front().slot;
    net::HostNetLink link(std::move(receiver), own, std::move(peers));
    link.announce_session();
    return link;
}

}  // namespace

std::expected<net::AcceptedGame, Error> accept_joiners(
    net::Socket& listener, net::GameSetup setup, const net::GameIdentity& identity,
    const std::vector<std::uint8_t>& joiner_seats, std::uint8_t observer_places,
    const net::Progress& progress) {
    Context c{setup, identity, progress};
    // Asking for 6 observer places gives 4, so the loop also ends at 4.
    Taken s{joiner_seats, std::min(observer_places, net::MAX_OBSERVER_PLACES), 0, 0, {}};
    while (!s.full()) {
        auto accepted = listener.accept();
        // A joiner that gave up while it waited in the backlog ends only its own connection.
        if (!accepted && accepted.error() == std::errc::connection_aborted) continue;
        // An accept that gives neither an error nor a socket is turned into an error too, as there
        // would be nothing to unwrap below.
        if (!accepted || !*accepted) {
            const std::error_code e =
                accepted ? std::make_error_code(std::errc::resource_unavailable_try_again)
                         : accepted.error();
            return std::unexpected(Error(e).context(std::string(error::context::kAccepting)));
        }
        net::Socket socket = std::move(**accepted);
        // Set before anything is read: all joiners share this thread, and a silent one would
        // otherwise hold up the rest.
        if (auto set = socket.set_read_timeout(net::timeouts().handshake); !set)
            return std::unexpected(
                Error(set.error()).context(std::string(error::context::kAccepting)));
        if (auto set = socket.set_no_delay(); !set)
            return std::unexpected(
                Error(set.error()).context(std::string(error::context::kAccepting)));
        // Taken while the socket is still here, since the lines about this joiner need it after
        // the move.
        const std::string who = address_of(socket);
        take_joiner(c, s, std::move(socket), who);
    }
    net::HostNetLink link = KH_TRY(start_game(setup, std::move(s.joined)));
    return net::AcceptedGame{std::move(link), std::move(setup.names)};
}

}  // namespace kh::room
