// The lobby screen: host and joiners meet before a network game starts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "base/picture.h"
#include "client/frontend/customsetup.h"
#include "client/mp/joiner_link.h"
#include "client/mp/menu_input.h"
#include "client/net/beacon.h"
#include "client/net/room.h"

namespace kh::lobbyscreen {

// Stand-in: the lobby line's text field; the lobby screen brings the text entry widget.
struct LineField {
    std::string text;
    std::size_t limit = 70;  // printable characters 32 to 126
};

// Stand-in: the lobby screen's record with what the front end makes and reads; the lobby
// screen gives it its controls, lists, message box and map reception.
struct LobbyScreen {
    std::optional<net::Room> room;        // the host's
    std::optional<net::JoinerLink> link;  // a joiner's
    customsetup::SetupState setup;        // the scenario list and the host's picker
    std::optional<net::LobbyState> lobby;
    net::RoomTexts texts;
    LineField line;
    std::uint8_t own_slot = 0;  // 8 for an observer
    std::uint8_t focus = 0;     // the first control with the keyboard focus
    bool redraw = false;
    bool picker_redraw = false;
    std::optional<net::BeaconSender> beacon;
};

// What the lobby's frame asks of the front-end frame.
struct Stay {};
struct Leave {
    std::string status;
};
struct StartNetworkGame {
    std::string map;  // the Game step's map and rules
    std::optional<setup::GameSpec> spec;
    std::shared_ptr<net::LobbyStart> start;  // the network game's connection
};
using LobbyOutcome = std::variant<Stay, Leave, StartNetworkGame>;

// Stands in until the lobby screen's step: leaves at once with a clear text.
LobbyOutcome update(LobbyScreen& screen, const mp::MenuInput& input, std::uint64_t now);
// Stands in until the lobby screen's drawing: a blank 640 × 480 picture.
RgbaPicture build_screen(const LobbyScreen& screen);
// Gives the host's lobby its beacon, closing an earlier one.
void set_beacon(LobbyScreen& screen, net::BeaconSender sender);

// The joiner's lobby: the link's record when the host sent one (else a fresh one with the
// request's rules byte as its Enhanced flag), the own slot (8 when
// watching), focus on the line (a player) or on Cancel Game (an observer), an empty line.
LobbyScreen join_state(net::JoinerLink link, std::uint8_t byte, net::RoomTexts texts);

}  // namespace kh::lobbyscreen
