#include "client/mp/lobbyscreen.h"

#include <utility>

namespace kh::lobbyscreen {

LobbyOutcome update(LobbyScreen&, const mp::MenuInput&, std::uint64_t) {
    return Leave{"The lobby screen is not available yet."};
}

RgbaPicture build_screen(const LobbyScreen&) {
    return {std::vector<std::uint8_t>(640 * 480 * 4, 0), 640, 480};
}

void set_beacon(LobbyScreen& screen, net::BeaconSender sender) {
    screen.beacon = std::move(sender);
}

namespace {
constexpr std::uint8_t kObserverSlot = 8;
constexpr std::uint8_t kLineFocus = 2;
constexpr std::uint8_t kCancelFocus = 17;
}  // namespace

LobbyScreen join_state(net::JoinerLink link, std::uint8_t byte, net::RoomTexts texts) {
    LobbyScreen screen;
    if (link.lobby()) {
        screen.lobby = *link.lobby();
    } else {
        // A fresh record until the host's first lobby arrives, with the rules byte of the request.
        screen.lobby = net::LobbyState{};
        screen.lobby->enhanced = byte != 0;
    }
    screen.own_slot = link.watching() ? kObserverSlot : link.own_slot();
    screen.focus = screen.own_slot < kObserverSlot ? kLineFocus : kCancelFocus;
    screen.texts = std::move(texts);
    screen.link = std::move(link);
    screen.redraw = true;
    return screen;
}

}  // namespace kh::lobbyscreen
