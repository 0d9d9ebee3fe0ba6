// The lobby screen: host and joiners meet before a network game starts. The host's screen
// owns the room, a joiner's its link to the host; both show the room's eight slots, the
// options, the watchers, the scenario and the three buttons.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/picture.h"
#include "client/frontend/customsetup.h"
#include "client/frontend/menuscreen.h"
#include "client/mp/joiner_link.h"
#include "client/mp/menu_input.h"
#include "client/mp/text_field.h"
#include "client/net/beacon.h"
#include "client/net/room.h"

namespace kh::lobbyscreen {

enum class LobbyRole : std::uint8_t { Host, Joiner, Ended };

enum class LobbyControl : std::uint8_t {
    SlotKind,
    ReadyBox,
    LineField,
    RaceChoice,
    FogChoice,
    CheatsChoice,
    SpeedDown,
    SpeedSlider,
    SpeedUp,
    ResourcesChoice,
    TilesetChoice,
    LocationChoice,
    UnitsChoice,
    ExtrasChoice,
    ObserverPlacesChoice,
    SelectScenario,
    StartGame,
    CancelGame,
    ListRow,
    MessageOk,
};

// A control and, for SlotKind, ReadyBox and ListRow, its slot or row.
struct ControlId {
    LobbyControl control = LobbyControl::CancelGame;
    std::uint64_t index = 0;
    friend bool operator==(const ControlId&, const ControlId&) = default;
};

// The top of a slot's kind column and of its line column, by slot.
inline constexpr std::array<std::int32_t, 8> KIND_Y = {48, 68, 92, 116, 140, 164, 188, 212};
inline constexpr std::array<std::int32_t, 8> ROW_Y = {48, 72, 96, 120, 144, 168, 192, 216};

inline constexpr std::uint8_t kWatchingSlot = 8;
inline constexpr std::size_t kLineLimit = 70;

// The open choice list: the control it belongs to, its rows, where it is anchored and the
// selected row.
struct OptionList {
    ControlId owner;
    std::vector<std::string> rows;
    Rect anchor;
    std::uint64_t selected = 0;
};

struct KeptMap {
    std::string path;
    std::uint64_t map_id = 0;
};

struct LobbyScreen {
    customsetup::SetupState setup;  // the scenario list and the host's picker
    LobbyRole role = LobbyRole::Host;
    std::optional<net::Room> room;        // the host's
    std::optional<net::JoinerLink> link;  // a joiner's
    ControlId focus{LobbyControl::SelectScenario, 0};
    std::optional<ControlId> hovered;
    std::optional<ControlId> pressed;
    std::optional<OptionList> open_list;
    std::optional<net::LobbyState> lobby;  // present once known
    net::RoomTexts texts;
    mp::TextField line = mp::TextField::create(kLineLimit, mp::TextFilter::Name);
    std::optional<std::string> message;  // the open message box's text
    std::optional<std::string> map_source;
    std::optional<KeptMap> kept_map;
    bool receiving = false;
    std::uint64_t received = 0;
    std::uint64_t total = 0;
    std::optional<net::BeaconSender> beacon;
    std::uint8_t own_slot = 0;  // 8 for a watching joiner
    std::uint64_t checked_map_id = 0;
    bool extras_shown = false;
    bool redraw = false;
    bool picker_redraw = false;
};

// The host's own screen, or a joiner who watches.
bool is_host(const LobbyScreen& screen);
bool watches(const LobbyScreen& screen);
// The rectangle a control is hit and drawn at.
Rect control_rect(const LobbyScreen& screen, ControlId id);
// Extras are in play: shown once, or any extra set.
bool extras_in_play(const LobbyScreen& screen);
// A scenario picker, message box or list lies over the screen.
bool overlay_open(const LobbyScreen& screen);
// The host may press Start Game: the room reports no start problem, or only too many
// players for the map (which Start Game then says).
bool start_offered(const LobbyScreen& screen);
// The Extras button's caption: the extras' names joined when that is at most 20 bytes,
// else their number and " on"; "None" without any.
std::string extras_caption(const net::LobbyState& lobby);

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

// The whole screen drawn on a copy of the background.
RgbaPicture build_screen(const LobbyScreen& screen, const RgbaPicture& background,
                         const menuscreen::MenuSkin& skin);
// Gives the host's lobby its beacon, closing an earlier one.
void set_beacon(LobbyScreen& screen, net::BeaconSender sender);

// The joiner's lobby over its link: the link's lobby when the host sent one, the own slot
// (8 when watching), focus on the line (a player) or on Cancel Game (an observer), an
// empty line.
LobbyScreen join_state(net::JoinerLink link, net::RoomTexts texts);

}  // namespace kh::lobbyscreen
