// A joiner's way into a host's game: the address rule and the connection, the handshake of
// the command line (through the map check, Ready and the start) and of the menu (up to the
// Welcome), and the check of the host's map against this machine's copy.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/host/error.h"
#include "client/host/storage.h"
#include "client/net/identity.h"
#include "client/net/links.h"
#include "client/net/messages.h"
#include "client/net/socket.h"
#include "formats/install.h"

namespace kh::net {

inline constexpr std::uint16_t DEFAULT_PORT = 6112;

// Where the command-line paths report progress: one line each, standard error unless a
// test listens.
using Progress = std::function<void(std::string_view line)>;
void print_progress(std::string_view line);

// Name resolution: the addresses of a "host:port" or "[host]:port" text, in the system's
// order, or the system's reason; tests hand their own.
class Resolver {
  public:
    virtual ~Resolver() = default;
    virtual std::expected<std::vector<SocketAddress>, std::string> resolve(
        std::string_view host, std::string_view port) = 0;
};

// getaddrinfo for TCP.
class SystemResolver final : public Resolver {
  public:
    std::expected<std::vector<SocketAddress>, std::string> resolve(std::string_view host,
                                                                   std::string_view port) override;
};

namespace tcp {

// The address text with a port: a socket address or a text naming its port as it is, a
// bare IPv6 address bracketed with 6112, else the text with ":6112".
std::string with_port(std::string_view text);

// The first of the text's addresses that connects within 10 seconds.
std::expected<Socket, error::Error> connect(std::string_view text, Resolver& resolver);
std::expected<Socket, error::Error> connect(std::string_view text);

}  // namespace tcp

// Where the joiner's map check looks, and the game's description it leaves.
struct MapCheck {
    std::optional<std::string> description;
    const storage::Storage& storage;
    install::GameData& data;
};

// A command-line joiner's game once the host started it.
struct JoinedGame {
    std::unique_ptr<JoinerNetLink> link;  // the host as connection 0
    GameSetup setup;
    std::vector<std::string> names;  // from the start, by seat
    std::uint8_t slot = 0;           // a player's seat, or 8 + k for the k-th observer
};

// A menu joiner welcomed by the host: the socket goes on to the lobby screen.
struct JoinReply {
    GameSetup setup;
    Socket socket;  // blocking, the handshake's read time-out, no-delay
    bool watch = false;
    std::uint8_t slot = 0;
};

}  // namespace kh::net

namespace kh::room {

// The map a host named, read only where a host may point: a single name as this machine's
// received copy of that map or in the game folder's maps, any other name as a game-data
// name (never a path of its own). At most a map's size.
std::expected<std::vector<std::uint8_t>, error::Error> read_host_map(
    const storage::Storage& storage, install::GameData& data, std::string_view name,
    std::uint64_t map_id);

// Leaves the game's description in the check; none when this machine has the host's map,
// else the reason.
std::optional<std::string> check_map(net::MapCheck& check, const net::GameSetup& setup);

// The whole command-line handshake; blocks until the host starts the game. Prints progress
// on standard error.
std::expected<net::JoinedGame, error::Error> join_game(
    std::string_view address, const net::GameIdentity& identity, const std::string& name,
    bool watch, net::MapCheck& check, const net::Progress& progress = net::print_progress);

// The handshake up to the host's Welcome, for the menu's join worker; a refusal is its text
// alone.
std::expected<net::JoinReply, error::Error> join_menu_game(std::string_view address,
                                                           const net::GameIdentity& identity,
                                                           const std::string& name, bool watch);

}  // namespace kh::room
