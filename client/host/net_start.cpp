#include "client/host/net_start.h"

namespace kh::host {

namespace {
const char* const kNotBuilt = "network play from the command line is not built yet";
}

std::expected<NetStart, error::Error> hosted_game(bool, std::uint16_t, HostLobby,
                                                  const std::string&, const setup::GameSpec&,
                                                  install::GameData&,
                                                  std::shared_ptr<const storage::Storage>,
                                                  const std::string&, std::uint64_t) {
    return std::unexpected(error::Error(kNotBuilt));
}

std::expected<NetStart, error::Error> joined_game(const std::string&, install::GameData&,
                                                  std::shared_ptr<const storage::Storage>,
                                                  const std::string&, bool) {
    return std::unexpected(error::Error(kNotBuilt));
}

}  // namespace kh::host
