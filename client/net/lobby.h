// The lobby of a game hosted from the command line: its --lobby choices.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace kh::lobby {

// Stand-in: the network issue gives the choices their fields (humans, races, computers,
// observers, speed, row, seed, extras); until then the text is kept as given.
struct LobbySpec {
    std::string text;
    friend bool operator==(const LobbySpec&, const LobbySpec&) = default;
};

// The --lobby value, or the reason it is refused. No side effects.
// Stand-in: accepts every text until the network issue brings the grammar.
std::expected<LobbySpec, std::string> parse_spec(std::string_view text);

}  // namespace kh::lobby
