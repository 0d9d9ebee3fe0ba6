// The lobby of a game hosted from the command line: its --lobby choices.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kh::lobby {

// Stand-in: the network issue gives the choices their fields (humans, races, computers,
// observers, speed, row, seed, extras); until then the text is kept as given.
struct LobbySpec {
    std::string text;
    // The `extras=` pairs (catalogue row, value) in the order given. Stand-in: the lobby
    // grammar fills it; the stand-in parser leaves it empty.
    std::vector<std::pair<std::uint8_t, std::uint8_t>> extras{};
    friend bool operator==(const LobbySpec&, const LobbySpec&) = default;
};

// The --lobby value, or the reason it is refused. No side effects.
// Stand-in: accepts every text until the network issue brings the grammar.
std::expected<LobbySpec, std::string> parse_spec(std::string_view text);

// One of the lobby screen's eight seats: two texts and four bytes.
struct Seat {
    std::string name{};
    std::string line{};
    std::array<std::uint8_t, 4> bytes{};
    friend bool operator==(const Seat&, const Seat&) = default;
};

// The lobby screen's starting model. Stand-in: the lobby screen names the three lists and
// gives its option bytes with their starting values.
struct Model {
    std::string message;
    std::array<std::vector<std::string>, 3> lists;
    std::array<Seat, 8> seats;
    std::uint32_t counter = 0;
    std::uint8_t kind = 0;
    std::vector<std::uint8_t> options;
};

// Seat 0 holds the player (bytes 1, 1, 3 and `seat_value`); the others are open (0, 0, 0, 2).
Model new_model(std::uint8_t kind, std::optional<std::string_view> player_name,
                std::uint8_t seat_value);

}  // namespace kh::lobby
