/*
 * Takes a joiner from a typed address to a game. The address is completed with a port, resolved if
 * need be and tried until one connection succeeds; then a Hello goes out and the host's Welcome or
 * Refuse comes back. join_game carries on by checking the map, answering Ready and waiting for
 * Start before it hands the socket to the connection threads. join_menu_game stops after the
 * Welcome and returns the open socket to its caller.
 */
#include "client/net/join.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

#include <fmt/format.h>

#include "client/game/game_load.h"
#include "client/net/describe.h"
#include "client/net/tcp.h"

namespace kh::net {

// The length is passed along because a string_view need not end in a NUL.
void print_progress(std::string_view line) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

std::expected<std::vector<SocketAddress>, std::string> SystemResolver::resolve(
    std::string_view host, std::string_view port) {
    // The system's texts end at a NUL: it would resolve a name that was not typed.
    if (host.find('\0') != std::string_view::npos || port.find('\0') != std::string_view::npos)
        return std::unexpected(std::string("the address holds a NUL character"));
    addrinfo hints{};
    // Asks for both IPv4 and IPv6 addresses; the stream type below keeps the same address from
    // being listed once per socket type.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // getaddrinfo needs NUL-terminated text, which the views don't promise.
    const std::string host_text(host), port_text(port);
    const int status = ::getaddrinfo(host_text.c_str(), port_text.c_str(), &hints, &found);
    if (status != 0) return std::unexpected(std::string(::gai_strerror(status)));
    std::vector<SocketAddress> addresses;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        // Entries that can't be converted are skipped, so the list may be empty although the
        // lookup succeeded; connect checks for that.
        if (auto address = SocketAddress::from_sockaddr(a->ai_addr, a->ai_addrlen))
            addresses.push_back(*address);
    }
    ::freeaddrinfo(found);
    return addresses;
}

namespace tcp {

namespace {

// Applies to each address, not to the whole attempt: a name with three addresses that don't answer
// can take up to 30 seconds.
constexpr std::chrono::seconds kConnectTimeout{10};

// inet_pton stops at a NUL, so text holding one is turned down first instead of being judged by
// its front part.
bool is_ipv6(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return false;
    in6_addr address{};
    return ::inet_pton(AF_INET6, std::string(text).c_str(), &address) == 1;
}

// An optional "+" and digits, at most 65535.
std::optional<std::string_view> port_number(std::string_view text) {
    // The sign is dropped from the result as well: "+80" gives "80".
    if (text.starts_with('+')) text.remove_prefix(1);
    // At most five digits means std::stoul below sees no more than 99999 and can't overflow or
    // throw.
    if (text.empty() || text.size() > 5) return std::nullopt;
    if (!std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    if (std::stoul(std::string(text)) > 65535) return std::nullopt;
    return text;
}

bool names_port(std::string_view text) {
    // In the bracketed form whatever follows "]:" counts as a port, so "[::1]:http" passes here
    // and the resolver gets the service name. Without brackets the part after the last colon must
    // be a valid number.
    if (text.starts_with('[')) return text.find("]:", 1) != std::string_view::npos;
    const std::size_t colon = text.rfind(':');
    return colon != std::string_view::npos && port_number(text.substr(colon + 1));
}

// The host and port pieces of a text with a port.
std::pair<std::string_view, std::string_view> host_and_port(std::string_view text) {
    // Expects text that with_port has returned, so the separators are there to find. For
    // "[::1]:80", close is 4, the host is "::1" and the port "80". The views point into the
    // caller's text and must not outlive it.
    if (text.starts_with('[')) {
        const std::size_t close = text.find("]:", 1);
        return {text.substr(1, close - 1), text.substr(close + 2)};
    }
    const std::size_t colon = text.rfind(':');
    return {text.substr(0, colon), text.substr(colon + 1)};
}

// The digits after a host's colon when they name no port, being above 65535; a bare IPv6
// address has no port to look at.
std::optional<std::string_view> port_out_of_range(std::string_view text) {
    if (is_ipv6(text)) return std::nullopt;
    std::string_view digits;
    if (text.starts_with('[')) {
        const std::size_t close = text.find("]:", 1);
        if (close == std::string_view::npos) return std::nullopt;
        digits = text.substr(close + 2);
    } else {
        const std::size_t colon = text.rfind(':');
        // Needs exactly one colon; with several, the text is not in host:port form.
        if (colon == std::string_view::npos || text.find(':') != colon) return std::nullopt;
        digits = text.substr(colon + 1);
    }
    std::string_view number = digits.starts_with('+') ? digits.substr(1) : digits;
    // Anything but digits may be a service name, so it is not reported as out of range.
    if (number.empty() || !std::ranges::all_of(number, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    if (port_number(digits)) return std::nullopt;
    // The digits are returned as typed, with any plus sign, for the error text: "host:70000" gives
    // "70000".
    return digits;
}

}  // namespace

// Returns text that carries a port, adding the default where none was given. The order of the
// checks matters: a full address is kept, then a bare IPv6 address is recognised before its last
// group can be taken for a port, and only then is a port looked for.
std::string with_port(std::string_view text) {
    if (SocketAddress::parse(text)) return std::string(text);
    // A bare IPv6 address ends in a colon and digits too: it is one address, not host:port.
    if (is_ipv6(text)) return fmt::format("[{}]:{}", text, DEFAULT_PORT);
    if (names_port(text)) return std::string(text);
    // Several colons but no usable port, for example an IPv6 address with a zone such as
    // "fe80::1%eth0": the brackets keep its colons apart from the one before the port. Text that
    // already has brackets, such as "[::1]", only gets the port added below.
    if (text.find(':') != std::string_view::npos && !text.starts_with('['))
        return fmt::format("[{}]:{}", text, DEFAULT_PORT);
    return fmt::format("{}:{}", text, DEFAULT_PORT);
}

std::expected<Socket, error::Error> connect(std::string_view text, Resolver& resolver) {
    // Comes before with_port, which would find no valid port in "host:70000", wrap it in brackets
    // and add the default, leading to a confusing lookup error.
    if (const auto port = port_out_of_range(text)) {
        return std::unexpected(error::Error(
            fmt::format("the port {} of {} is out of range: ports are 0 to 65535", *port, text)));
    }
    const std::string full = with_port(text);
    std::vector<SocketAddress> addresses;
    // A numeric address needs no lookup, so the resolver isn't called.
    if (auto address = SocketAddress::parse(full)) {
        addresses.push_back(*address);
    } else {
        // Both pieces are views into full, which stays alive until the lookup is over.
        auto [host, port] = host_and_port(full);
        // Removes a leading plus from a number; a service name goes to the resolver as it is.
        if (const auto number = port_number(port)) port = *number;
        auto resolved = resolver.resolve(host, port);
        if (!resolved) {
            return std::unexpected(error::Error(std::move(resolved).error())
                                       .context(error::context::find_address(full)));
        }
        addresses = std::move(*resolved);
    }
    // Also guarantees that the loop runs at least once and that addresses.back() below is valid.
    if (addresses.empty())
        return std::unexpected(error::Error(fmt::format("{} has no address", text)));
    // Holds the error of the latest attempt. When all fail, it belongs to the last address, which
    // is the one the text names.
    std::error_code last;
    for (const SocketAddress& address : addresses) {
        auto socket = Socket::connect(address, kConnectTimeout);
        if (socket) return std::move(*socket);
        last = socket.error();
    }
    return std::unexpected(error::Error(fmt::format(
        "can't connect to {}: {} (is the game hosted, and is the port open on its firewall?)",
        addresses.back().to_text(), last.message())));
}

std::expected<Socket, error::Error> connect(std::string_view text) {
    SystemResolver resolver;
    return connect(text, resolver);
}

}  // namespace tcp

}  // namespace kh::net

namespace kh::room {

using error::Error;
using net::NetMessage;

namespace {

constexpr std::string_view kUnexpected =
    "the host sent something unexpected: is that a Keelhaven game?";

std::unexpected<Error> fail(std::string text) { return std::unexpected(Error(std::move(text))); }

// A frame too long or not a message: the host speaks another language.
bool invalid_data(std::error_code e) {
    // Compares categories, so it covers the other frame errors as well as TooLarge. WriteZero
    // shares the category but is excluded, and welcome then reports it as the host going away.
    return e.category() == net::make_error_code(net::FrameError::TooLarge).category() &&
           e != net::make_error_code(net::FrameError::WriteZero);
}

struct Welcomed {
    net::Socket socket;
    std::uint8_t slot = 0;
    net::GameSetup setup;
};

// Connects, says hello and reads the host's answer; a refusal is its text, with the
// command line's prefix when one is given.
std::expected<Welcomed, Error> welcome(std::string_view address, const net::GameIdentity& identity,
                                       const std::string& name, bool watch,
                                       std::string_view refused_prefix) {
    net::Socket socket = KH_TRY(net::tcp::connect(address));
    // Keeps a silent host from blocking the joiner for good. The timeout stays on the returned
    // socket: join_game lifts it later, while join_menu_game passes the socket on with it set.
    if (auto set = socket.set_read_timeout(net::timeouts().handshake); !set)
        return std::unexpected(Error(set.error()));
    // Small messages go out at once instead of being held back to be merged with later ones.
    if (auto set = socket.set_no_delay(); !set) return std::unexpected(Error(set.error()));
    const NetMessage hello = NetMessage::Hello::from(identity, name, watch);
    if (auto sent = net::tcp::write_message(socket, hello); !sent)
        return std::unexpected(
            Error(sent.error()).context(std::string(error::context::kSayingHello)));
    auto reply = net::tcp::read_message(socket);
    // Separates a reply that can't be understood from a lost or timed-out connection, as the
    // player needs a different hint for each.
    if (!reply && invalid_data(reply.error()))
        return fail(
            "the host's reply didn't make sense: it may be a different version of the program");
    if (!reply)
        return fail(
            fmt::format("the host went away before showing the game: {}", reply.error().message()));
    // The reason is the host's text, so it goes through console_text before it is shown.
    if (const auto* refused = std::get_if<NetMessage::Refuse>(&reply->v))
        return fail(fmt::format("{}{}", refused_prefix, game::console_text(refused->reason)));
    const auto* welcomed = std::get_if<NetMessage::Welcome>(&reply->v);
    if (welcomed == nullptr) return fail(std::string(kUnexpected));
    // The set-up is moved out of the reply, which is not used again.
    return Welcomed{std::move(socket), welcomed->slot, std::move(*welcomed->setup)};
}

// archive_name is what gets looked up; name is only for the error texts, so a player sees the
// map's name without the archive folder.
std::expected<std::vector<std::uint8_t>, Error> archived_map(install::GameData& data,
                                                             std::string_view archive_name,
                                                             std::string_view name) {
    auto bytes = data.read(archive_name);
    if (!bytes)
        return std::unexpected(
            Error(install::message(bytes.error())).context(error::context::the_map(name)));
    if (bytes->size() > storage::kMaxMapBytes) {
        return std::unexpected(Error(storage::make_error_code(storage::StorageErrc::MapTooLarge))
                                   .context(error::context::the_map(name)));
    }
    return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

}  // namespace

std::expected<std::vector<std::uint8_t>, Error> read_host_map(const storage::Storage& storage,
                                                              install::GameData& data,
                                                              std::string_view name,
                                                              std::uint64_t map_id) {
    // Only a single name is looked up among the received maps; anything else goes straight to the
    // archives, unchanged.
    if (!storage::is_single_name(name)) return archived_map(data, name, name);
    auto kept = storage.read_received_map(name, map_id);
    // Three outcomes: a read error ends the search, a kept map is returned, and an empty result
    // falls through to the archives.
    if (!kept) return std::unexpected(Error(kept.error()).context(error::context::reading(name)));
    if (*kept) return std::move(**kept);
    return archived_map(data, fmt::format("Maps\\{}", name), name);
}

std::optional<std::string> check_map(net::MapCheck& check, const net::GameSetup& setup) {
    // Set before any check, so the caller can show what the game was even when the map is refused.
    check.description = lockstep::describe_game(setup);
    const auto bytes = read_host_map(check.storage, check.data, setup.map_name, setup.map_id);
    // The map's name is the host's: the texts reach this machine's console and the host's.
    if (!bytes) {
        return game::console_text(fmt::format("this machine can't read the map {}: {}",
                                              setup.map_name, bytes.error().full_text()));
    }
    // The name alone proves nothing: a map found under the same name but with other content is
    // refused here, whether it was a received one or came from the archives.
    if (game::map_hash(*bytes) != setup.map_id)
        return game::console_text(
            fmt::format("this machine's {} is a different map from the host's", setup.map_name));
    return std::nullopt;
}

std::expected<net::JoinedGame, Error> join_game(std::string_view address,
                                                const net::GameIdentity& identity,
                                                const std::string& name, bool watch,
                                                net::MapCheck& check,
                                                const net::Progress& progress) {
    Welcomed w = KH_TRY(welcome(address, identity, name, watch, "the host refused: "));
    // The command-line host's Welcome holds the game to be played; a lobby's only previews
    // it, and the menu takes the game from the lobby's start.
    if (!net::check_setup(w.setup)) return fail(std::string(kUnexpected));
    // The host is told the reason too. The outcome of that write is ignored, since joining has
    // failed either way.
    if (const auto wrong = check_map(check, w.setup)) {
        (void)net::tcp::write_message(w.socket, NetMessage::Refuse{*wrong});
        return fail(fmt::format("can't play this game: {}", *wrong));
    }
    // Sent only after the map has passed, so Ready tells the host that this machine can read the
    // same map.
    if (auto sent = net::tcp::write_message(w.socket, NetMessage::Ready{}); !sent)
        return std::unexpected(
            Error(sent.error()).context(std::string(error::context::kSayingReady)));
    // Slots count from 0, but the player sees them from 1: slot 0 is shown as "slot 1".
    progress(watch ? std::string("joined to watch; waiting for the players")
                   : fmt::format("joined as slot {}; waiting for the other players", w.slot + 1));
    // The other players may take any length of time, so the handshake timeout must not end this
    // wait.
    if (auto set = w.socket.set_read_timeout(std::nullopt); !set)
        return std::unexpected(Error(set.error()));
    auto started = net::tcp::read_message(w.socket);
    if (!started)
        return fail(fmt::format("the host went away before the game started: {}",
                                started.error().message()));
    if (const auto* refused = std::get_if<NetMessage::Refuse>(&started->v))
        return fail(
            fmt::format("the host cancelled the game: {}", game::console_text(refused->reason)));
    // Not const, so that the names can be moved out of the message at the end.
    auto* start = std::get_if<NetMessage::Start>(&started->v);
    if (start == nullptr) return fail("the host sent something unexpected while starting");
    auto [sender, receiver] = make_channel<net::Incoming>();
    // The socket moves into the connection here; w.socket must not be used after this line.
    auto connection = net::tcp::spawn_connection_threads(std::move(w.socket), 0, std::move(sender));
    if (!connection) return std::unexpected(Error(connection.error()));
    // The seats are read from w.setup here, so the link has to be built before the return below
    // moves the set-up away.
    auto link = std::make_unique<net::JoinerNetLink>(std::move(*connection), std::move(receiver),
                                                     net::player_seats(w.setup), w.slot);
    return net::JoinedGame{std::move(link), std::move(w.setup), std::move(start->names), w.slot};
}

// Does only the first half of join_game: no set-up check, no map check and no Ready. The empty
// prefix leaves the host's refusal to stand alone, and the caller takes over the socket to
// continue the exchange.
std::expected<net::JoinReply, Error> join_menu_game(std::string_view address,
                                                    const net::GameIdentity& identity,
                                                    const std::string& name, bool watch) {
    Welcomed w = KH_TRY(welcome(address, identity, name, watch, ""));
    return net::JoinReply{std::move(w.setup), std::move(w.socket), watch, w.slot};
}

}  // namespace kh::room
