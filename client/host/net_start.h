// A network game hosted or joined from the command line, before the first frame.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "client/host/error.h"
#include "client/host/storage.h"
#include "client/net/cli_host.h"  // upward: starting a network game
#include "client/net/identity.h"  // upward: starting a network game
#include "client/net/join.h"      // upward: starting a network game
#include "client/net/lobby.h"     // upward: starting a network game
#include "client/net/room.h"      // upward: starting a network game
#include "formats/install.h"
#include "sim/setup.h"

namespace kh::host {

// A listening socket and the port it has (0 when it can't tell).
struct Listening {
    net::Socket socket;
    std::uint16_t port = 0;
};

// The network machinery the command-line start drives: the sockets, the command-line host's
// accept loop and the join. Tests hand their own.
class NetPlay {
  public:
    virtual ~NetPlay() = default;
    virtual std::expected<Listening, std::error_code> listen(std::string_view address,
                                                             std::uint16_t port);
    // Blocks until the room's game starts.
    virtual std::expected<net::AcceptedGame, error::Error> accept_joiners(
        net::Socket& listener, const net::GameSetup& setup, const net::GameIdentity& identity,
        const std::vector<std::uint8_t>& joiner_seats, std::uint8_t observer_places);
    // Blocks through the connection, the handshake, the map check and the start.
    virtual std::expected<net::JoinedGame, error::Error> join_game(
        const std::string& address, const net::GameIdentity& identity, const std::string& name,
        bool observe, net::MapCheck& check);
    // One progress line for standard error.
    virtual void progress(std::string_view line);
};

// The sockets of this machine.
NetPlay& net_play();

// Reads the map (a file, else a name in the game data), takes this installation's identity,
// builds the set-up of the --lobby choices, listens on every interface at the port (6112
// unless given), prints where to join and waits for the joiners' start.
std::expected<net::LobbyStart, error::Error> hosted_game(
    bool port_given, std::uint16_t port, const lobby::LobbySpec& lobby, const std::string& map,
    const setup::GameSpec& spec, install::GameData& data,
    std::shared_ptr<const storage::Storage> storage, const std::string& name, std::uint64_t now,
    NetPlay& net = net_play(), std::string_view address = "0.0.0.0");
std::expected<net::LobbyStart, error::Error> joined_game(
    const std::string& address, install::GameData& data,
    std::shared_ptr<const storage::Storage> storage, const std::string& name, bool observe,
    NetPlay& net = net_play());

}  // namespace kh::host
