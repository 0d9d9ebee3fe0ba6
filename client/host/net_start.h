// A network game hosted or joined from the command line, before the first frame.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "client/host/cli.h"
#include "client/host/error.h"
#include "client/host/storage.h"
#include "client/net/identity.h"
#include "client/net/links.h"
#include "client/net/lobby.h"
#include "formats/install.h"
#include "sim/setup.h"
#include "sim/world/rules.h"

namespace kh::host {

// The game-rule extras of a hosted game's set-up, from the player's extras.
struct RuleExtras {
    std::uint8_t rally_points = 0;
    std::uint8_t production_queue = 0;
    std::uint8_t shift_queue = 0;
    std::uint8_t selection_limit = 0;  // 0 the standard nine, else 12, 18 or 255
    std::uint8_t speed_levels = 0;
    friend bool operator==(const RuleExtras&, const RuleExtras&) = default;
};

// The lobby of a hosted game as start-up prepares it.
struct HostLobby {
    lobby::LobbySpec spec;
    RuleExtras rules;
    std::vector<std::pair<std::string, std::uint8_t>> extras;  // what the game announces
};

// The host's lobby state: the choices applied to the map. Stand-in: network play brings
// the game set-up with its places; these are the counts start-up reads of it.
struct LobbyState {
    HostLobby lobby;
    std::string map;  // the map's record name
    std::uint64_t map_hash = 0;
    setup::GameSpec spec;
    std::uint8_t humans = 2;  // human places, the host's among them
    std::uint8_t observers = 0;
};

// A game the host's room started, or the host's game as a joiner received it.
struct StartedRoom {
    std::string map;
    std::optional<setup::GameSpec> spec;
    std::uint8_t humans = 0;                 // human places of the set-up
    std::uint8_t players = 0;                // players the start lists
    std::uint8_t place = 0;                  // this machine's
    std::optional<std::string> description;  // the host's game as the joiner's map check saw it
};

// The network machinery the command-line start drives; tests hand fakes. Stand-in: network
// play brings the lobby set-up, the sockets, the room and the join (client/net); until then
// every operation fails with a clear error.
class NetPlay {
  public:
    virtual ~NetPlay() = default;
    virtual std::expected<LobbyState, error::Error> apply_spec(HostLobby lobby, std::string map,
                                                               std::uint64_t map_hash,
                                                               setup::GameSpec spec,
                                                               std::uint64_t now,
                                                               std::string player) = 0;
    // Listens on the address and port; gives the port the socket has (0 when it can't tell).
    virtual std::expected<std::uint16_t, std::error_code> listen(std::string_view address,
                                                                 std::uint16_t port) = 0;
    // The one-line description of the game.
    virtual std::string describe_game(const LobbyState& lobby) = 0;
    // Blocks until the room's game starts.
    virtual std::expected<StartedRoom, error::Error> accept_joiners(
        const net::GameIdentity& identity, const LobbyState& lobby) = 0;
    // Blocks through the connection, the handshake, the map check and the start.
    virtual std::expected<StartedRoom, error::Error> join_game(
        const std::string& address, const net::GameIdentity& identity, const std::string& name,
        bool observe, const storage::Storage& storage, install::GameData& data) = 0;
    // One progress line for standard error.
    virtual void progress(std::string_view line);
};

// The machinery of this build: the stand-in until network play lands.
NetPlay& net_play();

// A started network game. Stand-in: network play brings the game set-up record and the
// link, and fills what the game start reads of them.
struct NetStart {
    std::string map;
    std::optional<setup::GameSpec> spec;
    std::uint8_t place = 0;  // this machine's seat: 0 for the host, 8 + k for an observer
    std::uint32_t seed = 0;
    setup::StartSetup seats;
    std::vector<std::string> names;                            // by seat
    std::vector<std::pair<std::string, std::uint8_t>> extras;  // the shared extras set
    world::Extras rules;                                       // the game's rule extras
    std::uint8_t turn_row = 0;                                 // the row of the turn-length table
    std::uint8_t start_speed = 0;
    std::unique_ptr<net::NetLink> link;
};

// Reads the map (a file, else a name in the game data), takes this installation's identity,
// listens on every interface at the port (6112 unless given), prints where to join and waits
// for the room's start.
std::expected<NetStart, error::Error> hosted_game(
    bool port_given, std::uint16_t port, HostLobby lobby, const std::string& map,
    const setup::GameSpec& spec, install::GameData& data,
    std::shared_ptr<const storage::Storage> storage, const std::string& name, std::uint64_t now,
    NetPlay& net = net_play(), std::string_view address = "0.0.0.0");
std::expected<NetStart, error::Error> joined_game(const std::string& address,
                                                  install::GameData& data,
                                                  std::shared_ptr<const storage::Storage> storage,
                                                  const std::string& name, bool observe,
                                                  NetPlay& net = net_play());

}  // namespace kh::host
