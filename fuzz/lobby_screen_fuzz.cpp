// Draws and steps lobby screens over a decoded lobby record: a joiner's screen that gets it
// from its host and, when it has its eight slots, a host's screen over a room holding it;
// frames of made-up pointer and keys follow. Nothing crashes, every picture keeps its size,
// and a joiner's screen holds only a lobby with eight slots.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/codec.h"
#include "client/mp/lobbyscreen.h"
#include "client/mp/lobbyscreen_step.h"
#include "formats/font.h"
#include "fuzz/lobby_fuzz.h"

namespace {

using namespace kh;
using namespace kh::lobbyscreen;

using lobby_fuzz::check;
using lobby_fuzz::made_input;

struct Art {
    font::Font font;
    std::array<std::uint8_t, 768> palette{};
    RgbaPicture background{std::vector<std::uint8_t>(640 * 480 * 4, 0), 640, 480};
};

void frames(LobbyScreen& screen, codec::ByteCursor& in, const Art& art) {
    const menuscreen::MenuSkin skin{art.font, art.palette};
    LobbyContext context;
    context.find_map = [](std::string_view) { return std::optional<game::MapFile>{}; };
    for (int frame = 0; frame < 8 && !in.at_end(); ++frame) {
        const LobbyOutcome outcome = update(screen, made_input(in), context);
        const RgbaPicture picture = build_screen(screen, art.background, skin);
        check(picture.width == 640 && picture.height == 480 &&
              picture.pixels.size() == 640u * 480u * 4u);
        if (screen.role != LobbyRole::Host && screen.lobby) check(screen.lobby->slots.size() == 8);
        if (!std::holds_alternative<Stay>(outcome)) return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    codec::ByteCursor in(std::span<const std::uint8_t>(data, size));
    auto lobby = codec::read<net::LobbyState>(in);
    if (!lobby) return 0;
    static const Art art;
    {
        auto [out, to_host] = make_channel<net::NetMessage>();
        auto [from_host, incoming] = make_channel<net::Incoming>();
        LobbyScreen screen = join_state(
            net::JoinerLink(net::Connection{out, {}}, std::move(incoming), 2, false), {});
        from_host.send({0, net::NetMessage::Lobby{*lobby}, {}});
        codec::ByteCursor steps = in;
        frames(screen, steps, art);
    }
    if (lobby->slots.size() != 8) return 0;
    // One end of a socket pair stands where the listener would be: nothing reaches it.
    auto pair = net::Socket::pair();
    check(pair.has_value());
    auto room = net::Room::create(std::move(pair->first), net::GameIdentity{}, {}, *lobby);
    if (!room) return 0;
    LobbyScreen host;
    host.role = LobbyRole::Host;
    host.lobby = room->state();
    host.room = std::move(*room);
    frames(host, in, art);
    return 0;
}
