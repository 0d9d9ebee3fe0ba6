// A network game hosted or joined from the command line, before the first frame.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/host/error.h"
#include "client/host/storage.h"
#include "client/net/lobby.h"
#include "formats/install.h"
#include "sim/setup.h"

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

// A started network game. Stand-in: network play brings the game set-up record and the
// link; until then the map and the spec stand for the set-up.
struct NetStart {
    std::string map;
    std::optional<setup::GameSpec> spec;
    std::uint8_t place = 0;  // this machine's place: 0 for the host
};

// Stand-ins until network play: both fail with a clear error.
std::expected<NetStart, error::Error> hosted_game(bool port_given, std::uint16_t port,
                                                  HostLobby lobby, const std::string& map,
                                                  const setup::GameSpec& spec,
                                                  install::GameData& data,
                                                  std::shared_ptr<const storage::Storage> storage,
                                                  const std::string& name, std::uint64_t now);
std::expected<NetStart, error::Error> joined_game(const std::string& address,
                                                  install::GameData& data,
                                                  std::shared_ptr<const storage::Storage> storage,
                                                  const std::string& name, bool observe);

}  // namespace kh::host
