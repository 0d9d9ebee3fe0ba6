#include "client/net/lobby.h"

namespace kh::lobby {

std::expected<LobbySpec, std::string> parse_spec(std::string_view text) {
    return LobbySpec{std::string(text), {}};
}

Model new_model(std::uint8_t kind, std::optional<std::string_view> player_name,
                std::uint8_t seat_value) {
    Model model;
    model.kind = kind;
    model.seats[0] = {std::string(player_name.value_or("")), {}, {1, 1, 3, seat_value}};
    for (std::size_t i = 1; i < model.seats.size(); ++i) model.seats[i].bytes = {0, 0, 0, 2};
    return model;
}

}  // namespace kh::lobby
