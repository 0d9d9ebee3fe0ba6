#include "client/net/lobby.h"

namespace kh::lobby {

std::expected<LobbySpec, std::string> parse_spec(std::string_view text) {
    return LobbySpec{std::string(text)};
}

}  // namespace kh::lobby
