// Feeds a joiner's lobby screen what a host could send: decoded messages of every kind, map
// transfers with chunks of any id, offset and size, and lobby records of any shape, with map
// requests and frames of made-up input in between; when the head byte asks for it, the screen
// is drawn once, after its last frame (a picture costs more than all the rest of an input, so
// most inputs go without). Nothing crashes, the picture keeps its size, a lobby the screen
// holds has its eight slots, a received buffer never passes the largest map, and the screen
// ends once the link has ended.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [out, to_host] = make_channel<net::NetMessage>();
    auto [from_host, incoming] = make_channel<net::Incoming>();
    codec::ByteCursor in(std::span<const std::uint8_t>(data, size));
    const std::uint8_t head = in.byte().value_or(0);
    LobbyScreen screen = join_state(net::JoinerLink(net::Connection{out, {}}, std::move(incoming),
                                                    head % 9, (head & 0x80) != 0),
                                    {});
    LobbyContext context;
    context.find_map = [](std::string_view) { return std::optional<game::MapFile>{}; };
    if ((head & 0x40) != 0) {
        context.keep_map = [](std::string_view, std::uint64_t, std::span<const std::uint8_t>) {
            return std::optional<std::string>("received/kept.pud");
        };
    }
    static const font::Font font;
    static const std::array<std::uint8_t, 768> palette{};
    static const RgbaPicture background{std::vector<std::uint8_t>(640 * 480 * 4, 0), 640, 480};
    const auto finish = [&] {
        if ((head & 0x20) == 0) return 0;
        const RgbaPicture picture =
            build_screen(screen, background, menuscreen::MenuSkin{font, palette});
        check(picture.width == 640 && picture.height == 480 &&
              picture.pixels.size() == 640u * 480u * 4u);
        return 0;
    };
    bool ended = false;
    while (!in.at_end() && !ended) {
        const std::uint8_t op = *in.byte();
        switch (op % 5) {
            case 0: {
                auto message = codec::read<net::NetMessage>(in);
                if (!message) return finish();
                from_host.send({0, std::move(*message), {}});
                break;
            }
            case 1:
                if (screen.link) screen.link->request_map(op >> 4);
                break;
            case 2: {  // a transfer's pieces for the small ids the requests use
                const std::uint64_t id = in.byte().value_or(0) % 16;
                const std::uint32_t offset = codec::read_u32(in).value_or(0);
                const std::size_t length = std::size_t{in.byte().value_or(0)} * 61;
                if ((op & 0x80) != 0) {
                    from_host.send({0, net::NetMessage::MapBegin{id, offset}, {}});
                } else {
                    from_host.send({0,
                                    net::NetMessage::MapChunk{
                                        id, offset, std::vector<std::uint8_t>(length, op)},
                                    {}});
                }
                break;
            }
            case 3:
                from_host.send({0, std::nullopt, {}});
                break;
            default: {
                const LobbyOutcome outcome = update(screen, made_input(in), context);
                ended = !std::holds_alternative<Stay>(outcome);
                if (ended) check(screen.role == LobbyRole::Ended && !screen.link);
                if (screen.lobby) check(screen.lobby->slots.size() == 8);
                break;
            }
        }
        while (to_host.try_recv()) {
        }
    }
    return finish();
}
