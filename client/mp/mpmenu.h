// The multiplayer menu: the Multiplayer screen while no lobby is open.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "base/picture.h"
#include "client/mp/menu_input.h"
#include "client/net/identity.h"
#include "client/net/join.h"
#include "client/net/socket.h"

namespace kh::core {
class Core;
}
namespace kh::settings {
struct Settings;
}

namespace kh::mpmenu {

// The connection choices, as the settings keep them.
struct MpChoices {
    std::string name;
    std::string address;
    std::string port = "6112";
    std::uint8_t mode = 0;    // 0 Call, 1 Answer
    std::uint8_t method = 1;  // 0 Battle.net, 1 Direct IP, 2 Local Network
    friend bool operator==(const MpChoices&, const MpChoices&) = default;
};

inline constexpr std::uint8_t kLocalNetwork = 2;

// Stand-in: the menu's state with what the front-end frame reads of it; the multiplayer
// menu gives it its pages, fields, boxes and workers.
struct MpMenu {
    MpChoices choices;
    bool enhanced = true;        // the rules a hosted game takes
    bool beacon_enabled = true;  // off when KEELHAVEN_NO_BEACON exists
    std::uint16_t beacon_port = 6112;
    bool dirty = true;
    std::string status;  // the text start_lan_browse shows
};

// What the join worker hands over: the host's welcome (the game's set-up, the slot) with
// the connection; the joiner's link opens over it.
using JoinReply = net::JoinReply;

// What one frame of the menu asks of the front-end frame.
struct Stay {};
struct Leave {};
struct Host {
    net::Socket listener;  // a created game's listening socket
};
struct Joined {
    JoinReply reply;
};
using MpResult = std::variant<Stay, Leave, Host, Joined>;

// The Multiplayer screen's record: the menu and what the frame keeps beside it. Stand-in
// with the frame's fields; the menu's enter handler fills the rest.
struct MultiplayerMenu {
    MpMenu menu;
    net::GameIdentity identity;  // given to the room of a hosted game
    std::uint64_t picture_id = 0;
    double ready_time = 0;         // layer-clock ms before which the screen takes no input
    std::uint64_t typed_mark = 0;  // the input's sequence up to which events were read
};

// Stand-in until the multiplayer menu: builds it.
void enter(core::Core& core);

// Stands in until the menu's input: one frame of the menu; stays.
MpResult update(MpMenu& menu, const mp::MenuInput& input);
// Stands in until the menu's drawing: a blank 640 × 480 picture.
RgbaPicture build_screen(const MpMenu& menu);
// Back to the connection page with a status text. Stands in: keeps the text and redraws.
void start_lan_browse(MpMenu& menu, std::string status);
// Writes the connection choices into the settings.
void load_choices(const MpMenu& menu, settings::Settings& settings);

}  // namespace kh::mpmenu
