// The lobby of a game hosted from the command line: its --lobby choices and the set-up
// they make.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/setup.h"
#include "sim/world/rules.h"

namespace kh::net {
struct GameSetup;
}

namespace kh::lobby {

// A game hosted from the command line as its --lobby text describes it.
struct LobbySpec {
    std::uint8_t humans = 2;          // 2-8, the host's seat among them
    std::vector<std::uint8_t> races;  // one per human at most: 0 human, 1 orc, 2 the map's
    std::uint8_t computers = 0;       // 0-7
    std::uint8_t observers = 0;       // 0-4
    bool fixed = false;               // Fixed Order
    std::uint8_t speed = 8;           // 0-8
    std::uint8_t row = 3;             // the turn-length row, 0-15
    std::optional<std::uint32_t> seed;
    // The shared extras named (catalogue row, value), one pair per row in the order given.
    std::vector<std::pair<std::uint8_t, std::uint8_t>> extras{};
    // The game's rule extras: the parser leaves them off; start-up fills the host's.
    world::Extras rules{};
    friend bool operator==(const LobbySpec&, const LobbySpec&) = default;
};

// The --lobby value, or the reason it is refused. No side effects.
std::expected<LobbySpec, std::string> parse_spec(std::string_view text);

// The set-up the command-line host sends: the humans in seats 0.. (the host in 0), the
// computers after them, "Player N" names with the host's own in seat 0 when it has one, the
// --lobby value's seed or else `default_seed`.
net::GameSetup apply_spec(const LobbySpec& spec, std::string map_name, std::uint64_t map_id,
                          const setup::GameSpec& rules, std::uint32_t default_seed,
                          std::string_view host_name);

}  // namespace kh::lobby
