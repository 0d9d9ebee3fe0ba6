// The Multiplayer section of the front-end frame: the multiplayer menu until a game is
// hosted or joined, then the lobby screen until the game starts or the lobby ends.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/picture.h"
#include "base/stream.h"
#include "client/core/extras.h"
#include "client/core/input.h"
#include "client/mp/lobbyscreen.h"       // upward: the multiplayer screens' steps
#include "client/mp/lobbyscreen_step.h"  // upward: the multiplayer screens' steps
#include "client/mp/menu_input.h"        // upward: the multiplayer screens' steps
#include "client/mp/mpmenu.h"            // upward: the multiplayer screens' steps
#include "client/mp/mpmenu_connect.h"    // upward: the multiplayer screens' steps
#include "client/mp/mpmenu_input.h"      // upward: the multiplayer screens' steps

namespace kh::core {
class Core;
}

namespace kh::frontend {

// The menu's, the lobby's and the network's operations the section calls; tests hand fakes.
struct MultiplayerOps {
    std::function<mpmenu::MpResult(mpmenu::MpMenu&, const mp::MenuInput&)> menu_update;
    std::function<RgbaPicture(const mpmenu::MpMenu&)> menu_screen;
    std::function<IoResult<net::Room>(net::Socket, net::GameIdentity, net::RoomTexts,
                                      net::LobbyState)>
        create_room;
    std::function<IoResult<net::JoinerLink>(mpmenu::JoinReply)> open_link;
    std::function<IoResult<net::BeaconSender>(std::uint16_t port)> open_beacon;
    std::function<lobbyscreen::LobbyOutcome(lobbyscreen::LobbyScreen&, const mp::MenuInput&,
                                            const lobbyscreen::LobbyContext&)>
        lobby_update;
    std::function<RgbaPicture(const lobbyscreen::LobbyScreen&, const RgbaPicture& background,
                              const menuscreen::MenuSkin&)>
        lobby_screen;
};
// The real ones.
const MultiplayerOps& multiplayer_ops();

// The frame's key presses numbered at or after the mark, in time order; the mark moves
// past them. A key press keeps the text it typed: the window system's text arrives on the
// key press it belongs to.
std::vector<mp::TypedEvent> typed_events(const input::Input& input, std::uint64_t& mark);

// The menu input of the frame: the pointer cell, the typed events and Ctrl or Alt held.
mp::MenuInput menu_input(const core::Core& core, std::uint64_t& mark);

// The lobby a hosted game starts from: the player in the host's seat, the shared extras
// that differ from their defaults, the rule extras, and Local Network's mark.
net::LobbyState hosted_lobby(const mpmenu::MpMenu& menu, const extras::ExtraValues& live);

// What the lobby's step borrows this frame: a host's maps by path, a joiner's by the
// host's name as a host may name them; the received-maps folder; the storage's clock.
lobbyscreen::LobbyContext lobby_context(core::Core& core, const lobbyscreen::LobbyScreen& lobby);

// One frame of the Multiplayer screen.
void multiplayer_frame(core::Core& core, const MultiplayerOps& ops = multiplayer_ops());

}  // namespace kh::frontend
