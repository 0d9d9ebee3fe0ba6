// Steps lobby screens over a decoded lobby record: a joiner's screen that gets it from its
// host and, when it has its eight slots, a host's screen over a room holding it; frames of
// made-up pointer and keys follow, and one of the two screens, as the input's last byte
// says, is drawn after its last frame (a picture is the dearest part of an input). Nothing
// crashes, the picture keeps its size, and a joiner's screen holds only a lobby with eight
// slots.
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
#include "fuzz/idle_listener.h"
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

void frames(LobbyScreen& screen, codec::ByteCursor& in, const Art& art, bool drawn) {
    LobbyContext context;
    context.find_map = [](std::string_view) { return std::optional<game::MapFile>{}; };
    for (int frame = 0; frame < 8 && !in.at_end(); ++frame) {
        const LobbyOutcome outcome = update(screen, made_input(in), context);
        if (screen.role != LobbyRole::Host && screen.lobby) check(screen.lobby->slots.size() == 8);
        if (!std::holds_alternative<Stay>(outcome)) break;
    }
    if (!drawn) return;
    const RgbaPicture picture =
        build_screen(screen, art.background, menuscreen::MenuSkin{art.font, art.palette});
    check(picture.width == 640 && picture.height == 480 &&
          picture.pixels.size() == 640u * 480u * 4u);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    codec::ByteCursor in(std::span<const std::uint8_t>(data, size));
    auto lobby = codec::read<net::LobbyState>(in);
    if (!lobby) return 0;
    static const Art art;
    const bool host_drawn = (data[size - 1] & 1) != 0;
    {
        auto [out, to_host] = make_channel<net::NetMessage>();
        auto [from_host, incoming] = make_channel<net::Incoming>();
        LobbyScreen screen = join_state(
            net::JoinerLink(net::Connection{out, {}}, std::move(incoming), 2, false), {});
        from_host.send({0, net::NetMessage::Lobby{*lobby}, {}});
        codec::ByteCursor steps = in;
        frames(screen, steps, art, !host_drawn || lobby->slots.size() != 8);
    }
    if (lobby->slots.size() != 8) return 0;
    auto room = net::Room::create(fuzz::idle_listener(), net::GameIdentity{}, {}, *lobby);
    if (!room) return 0;
    LobbyScreen host;
    host.role = LobbyRole::Host;
    host.lobby = room->state();
    host.room = std::move(*room);
    frames(host, in, art, host_drawn);
    return 0;
}
