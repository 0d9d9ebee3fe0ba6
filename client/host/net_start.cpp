#include "client/host/net_start.h"

#include <cstdio>

#include <fmt/core.h>

#include "client/game/game_load.h"
#include "client/host/preload.h"

namespace kh::host {

namespace {

constexpr std::string_view kNotBuilt = "network play from the command line is not built yet";

class StandInNetPlay final : public NetPlay {
  public:
    std::expected<LobbyState, error::Error> apply_spec(HostLobby lobby, std::string map,
                                                       std::uint64_t map_hash, setup::GameSpec spec,
                                                       std::uint64_t, std::string) override {
        return LobbyState{std::move(lobby), std::move(map), map_hash, std::move(spec), 2, 0};
    }
    std::expected<std::uint16_t, std::error_code> listen(std::string_view, std::uint16_t) override {
        return std::unexpected(std::make_error_code(std::errc::function_not_supported));
    }
    std::string describe_game(const LobbyState&) override { return {}; }
    std::expected<StartedRoom, error::Error> accept_joiners(const net::GameIdentity&,
                                                            const LobbyState&) override {
        return std::unexpected(error::Error(std::string(kNotBuilt)));
    }
    std::expected<StartedRoom, error::Error> join_game(const std::string&, const net::GameIdentity&,
                                                       const std::string&, bool,
                                                       const storage::Storage&,
                                                       install::GameData&) override {
        return std::unexpected(error::Error(std::string(kNotBuilt)));
    }
};

std::string plural(unsigned n) { return n == 1 ? "" : "s"; }

NetStart started_game(const StartedRoom& room, std::uint8_t place) {
    NetStart start;
    start.map = room.map;
    start.spec = room.spec;
    start.place = place;
    return start;
}

}  // namespace

void NetPlay::progress(std::string_view line) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

NetPlay& net_play() {
    static StandInNetPlay stand_in;
    return stand_in;
}

std::expected<NetStart, error::Error> hosted_game(bool port_given, std::uint16_t port,
                                                  HostLobby lobby, const std::string& map,
                                                  const setup::GameSpec& spec,
                                                  install::GameData& data,
                                                  std::shared_ptr<const storage::Storage> storage,
                                                  const std::string& name, std::uint64_t now,
                                                  NetPlay& net, std::string_view address) {
    const game::MapFile file = KH_TRY(game::read_map(*storage, data, map));
    const net::GameIdentity identity = KH_TRY(game_manifest(data, *storage));
    const LobbyState state =
        KH_TRY(net.apply_spec(std::move(lobby), game::map_name(map, file.from_file),
                              game::map_hash(file.bytes), spec, now, name));
    const std::uint16_t wanted = port_given ? port : cli::kDefaultPort;
    auto listening = net.listen(address, wanted);
    if (!listening) {
        return std::unexpected(
            error::Error(listening.error()).context(error::context::listen_on(wanted)));
    }
    const std::uint16_t shown = *listening;
    const unsigned others = state.humans == 0 ? 0 : state.humans - 1u;
    net.progress(fmt::format("hosting on port {}: {}", shown, net.describe_game(state)));
    net.progress(
        fmt::format("waiting for {} player{} (join with `--join HOST:{}`; the port must "
                    "be open on this machine's firewall)",
                    others, plural(others), shown));
    if (state.observers > 0) {
        net.progress(fmt::format("and {} observer{} (join with `--join HOST:{} --observe`)",
                                 state.observers, plural(state.observers), shown));
    }
    const StartedRoom room = KH_TRY(net.accept_joiners(identity, state));
    return started_game(room, 0);
}

std::expected<NetStart, error::Error> joined_game(const std::string& address,
                                                  install::GameData& data,
                                                  std::shared_ptr<const storage::Storage> storage,
                                                  const std::string& name, bool observe,
                                                  NetPlay& net) {
    const net::GameIdentity identity = KH_TRY(game_manifest(data, *storage));
    const StartedRoom room =
        KH_TRY(net.join_game(address, identity, name, observe, *storage, data));
    if (room.description) net.progress("the host's game, " + *room.description);
    if (room.players < room.humans) {
        return std::unexpected(error::Error(std::string("the host's game doesn't make sense")));
    }
    return started_game(room, room.place);
}

}  // namespace kh::host
