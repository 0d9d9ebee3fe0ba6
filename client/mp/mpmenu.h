// The multiplayer menu: the Multiplayer screen while no lobby is open. Its state, the
// choices it keeps in the settings, its texts, the buttons of each page and its picture.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/channel.h"
#include "base/picture.h"
#include "client/core/resources.h"
#include "client/mp/menu_input.h"
#include "client/mp/text_field.h"
#include "client/net/beacon.h"
#include "client/net/identity.h"
#include "client/net/join.h"
#include "client/net/socket.h"
#include "formats/font.h"

namespace kh::core {
class Core;
}
namespace kh::settings {
struct Settings;
}

namespace kh::mpmenu {

// The menu's clock: the workers' waits and the status line are measured on it.
using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

// The connection choices, as the settings keep them.
struct MpChoices {
    std::string name;
    std::string address;
    std::string port = "6112";  // as typed
    std::uint8_t mode = 0;      // 0 Call, 1 Answer
    std::uint8_t method = 1;    // 0 Battle.net, 1 Direct IP, 2 Local Network
    friend bool operator==(const MpChoices&, const MpChoices&) = default;
};

inline constexpr std::uint8_t kBattleNet = 0;
inline constexpr std::uint8_t kDirectIp = 1;
inline constexpr std::uint8_t kLocalNetwork = 2;
inline constexpr std::uint8_t kCall = 0;
inline constexpr std::uint8_t kAnswer = 1;

// The clickable and focusable things of the menu.
enum class MpTarget : std::uint64_t {
    Enhanced = 0,
    Classic = 1,
    PreviousMenu = 2,
    MethodList = 3,
    MethodRow = 4,
    Connect = 5,
    AddressField = 6,
    ModeButton = 7,
    PortField = 8,
    PopupRow = 9,
    NameField = 10,
    NameOk = 11,
    Cancel = 12,
    MessageOk = 13,
    GameList = 14,
    GameRow = 15,
    JoinGame = 16,
    WatchGame = 17,
    CreateGame = 18,
    Disconnect = 19,
    CancelWait = 20,
    None = std::numeric_limits<std::uint64_t>::max(),
};

// A target and, for the three row targets, its row.
struct MenuTarget {
    MpTarget id = MpTarget::None;
    std::uint64_t payload = 0;

    static constexpr MenuTarget none() { return {}; }
    bool is_none() const { return id == MpTarget::None; }
    bool is_row() const {
        return id == MpTarget::MethodRow || id == MpTarget::PopupRow || id == MpTarget::GameRow;
    }
    // Ids equal, and for row targets the rows too.
    friend bool operator==(const MenuTarget& a, const MenuTarget& b) {
        return a.id == b.id && (!a.is_row() || a.payload == b.payload);
    }
};
constexpr MenuTarget target(MpTarget id, std::uint64_t row = 0) { return {id, row}; }

// The menu's three text fields, which the picture, the hit targets and the system's text
// input share.
inline constexpr Rect kNameFieldRect{214, 294, 190, 18};
inline constexpr Rect kAddressFieldRect{90, 330, 296, 24};
inline constexpr Rect kPortFieldRect{288, 364, 96, 24};

// Four texts of the game's network string table, or their built-in forms.
struct MpMenuTexts {
    std::string default_name = "Anonymous";                    // entry 82
    std::string establishing = "Establishing connection...";   // entry 145
    std::string contacting = "Contacting remote computer...";  // entry 146
    std::string timed_out = "Unable to join - timed out";      // entry 84
    friend bool operator==(const MpMenuTexts&, const MpMenuTexts&) = default;
};

// One row of "Current games:".
struct LanGame {
    std::string key;  // the creator's address and port, joined by a colon
    std::string creator;
    std::string map;
    std::optional<std::uint8_t> observer_places;  // unknown for a directly probed game
    std::uint8_t players = 0;
    std::uint8_t places = 0;
    friend bool operator==(const LanGame&, const LanGame&) = default;
};

// What the workers hand back: the join worker the host's welcome with its connection, or
// the reason it failed; the probe worker whether the address answered.
using JoinReply = net::JoinReply;
using JoinOutcome = std::expected<JoinReply, std::string>;
using ProbeOutcome = std::expected<void, std::string>;

// The running join: its result's queue and when it started.
struct JoinWait {
    Receiver<JoinOutcome> result;
    Instant started;
};

namespace dialog {
struct None {};
struct NameEntry {
    bool proceed = false;  // after OK, go on to connect
};
struct Connecting {
    Instant since;
    std::shared_ptr<Receiver<ProbeOutcome>> probe;
    bool canceling = false;
};
struct Message {
    std::string text;
};
}  // namespace dialog
using MpDialog = std::variant<dialog::None, dialog::NameEntry, dialog::Connecting, dialog::Message>;

// The open drop-down list.
struct MpPopup {
    std::vector<std::string> rows;
    Rect anchor;
    std::uint64_t highlighted = 0;
};

// What the menu draws with: the background with its banner, its palette, the menu font
// and the button pictures. Copies, so that a picture is drawn from them at any time.
struct MenuArt {
    RgbaPicture background;
    std::array<std::uint8_t, 768> palette{};
    font::Font font;
    std::vector<core::SpriteFrame> buttons;
};

// One visit of the Multiplayer screen.
struct MpMenu {
    MenuTarget focus = target(MpTarget::Enhanced);
    MenuTarget hover;
    MenuTarget pressed;
    MpChoices choices;
    mp::TextField name_field = mp::TextField::create(11, mp::TextFilter::Name);
    mp::TextField address_field = mp::TextField::create(63, mp::TextFilter::Address);
    mp::TextField port_field = mp::TextField::create(5, mp::TextFilter::Digits);
    std::vector<LanGame> games;
    net::GameIdentity identity;  // sent when joining
    MpMenuTexts texts;
    std::optional<MpPopup> popup;
    std::optional<JoinWait> join_wait;
    MpDialog dialog;
    std::optional<net::BeaconListener> beacon;  // open only while browsing on page 3
    std::uint64_t selected = 0;
    std::uint64_t first_row = 0;
    bool beacon_enabled = true;  // off when KEELHAVEN_NO_BEACON exists
    std::uint16_t beacon_port = 6112;
    bool enhanced = true;  // the rules a hosted game takes
    bool dirty = true;
    std::uint8_t page = 0;  // 0 rules, 1 method, 2 direct set-up, 3 current games, 4 waiting
    std::shared_ptr<const MenuArt> art;  // none: drawn on black without text
    // Where a created game listens: every address; tests take loopback.
    net::SocketAddress (*listen_at)(std::uint16_t port) = net::SocketAddress::any_v4;

    bool box_open() const { return !std::holds_alternative<dialog::None>(dialog); }
};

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

// The Multiplayer screen's record: the menu and what the frame keeps beside it.
struct MultiplayerMenu {
    MpMenu menu;
    net::GameIdentity identity;  // given to the room of a hosted game
    std::uint64_t picture_id = 0;
    double ready_time = 0;         // layer-clock ms before which the screen takes no input
    std::uint64_t typed_mark = 0;  // the input's sequence up to which events were read
};

// Whether an environment variable exists (an empty value counts); tests hand their own.
using EnvLookup = bool (*)(const char* name);
bool env_exists(const char* name);

// A fresh menu for the choices: the address and port fields filled through their filters.
MpMenu create(MpChoices choices, MpMenuTexts texts, EnvLookup env = env_exists);

// The deferred step that stores a new screen record into the core, dropping the old one.
std::move_only_function<void(core::Core&)> install(MultiplayerMenu record);

// The Multiplayer screen's enter handler: background, texts, identity, choices, the first
// picture and its layer, the record's install and the fade.
void enter(core::Core& core);

// The choices out of the settings (a method other than 0 and 2 reads as Direct IP), and
// back into them.
MpChoices store_choices(const settings::Settings& settings);
void load_choices(const MpMenu& menu, settings::Settings& settings);

// The four texts from the network string table (entries counted from 1); a missing or
// empty entry gives the built-in text.
using TableLookup = std::function<std::optional<std::string>(std::size_t entry)>;
MpMenuTexts status_text(const TableLookup& lookup);

// The methods listed on page 1: Battle.net only with Enhanced rules.
std::vector<std::uint8_t> listed_methods(const MpMenu& menu);

// One push button of a page or box.
struct MenuButton {
    MenuTarget target;
    std::string caption;
    Rect rect;
    std::optional<char> hotkey;  // an upper-case letter
    bool enabled = true;
    bool is_default = false;
    friend bool operator==(const MenuButton&, const MenuButton&) = default;
};
// The buttons of the current page.
std::vector<MenuButton> buttons(const MpMenu& menu);
// The buttons of the open box; none without one.
std::vector<MenuButton> box_buttons(const MpMenu& menu);
// Whether Watch Game is offered: a game is selected whose observer places are unknown or
// above 0.
bool can_watch(const MpMenu& menu);

// The screen's picture, at `now` (the connecting box's status line depends on it).
RgbaPicture build_screen(const MpMenu& menu, Instant now);
RgbaPicture build_screen(const MpMenu& menu);

}  // namespace kh::mpmenu
