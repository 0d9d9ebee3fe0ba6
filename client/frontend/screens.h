// The front-end screens' states held in the core.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/picture.h"
#include "client/audio/wav.h"

#include "client/core/settings_screen.h"
#include "client/frontend/acts.h"
#include "client/frontend/briefing.h"
#include "client/frontend/customsetup.h"
#include "client/frontend/finale.h"
#include "client/frontend/helpers.h"
#include "client/frontend/menu_list.h"
#include "client/frontend/message_box.h"
#include "client/frontend/savedlg.h"
#include "client/frontend/score_screen.h"
#include "client/frontend/title_menu.h"
#include "client/frontend/touchhelp.h"
#include "client/frontend/video_screen.h"
#include "client/mp/mpmenu.h"  // upward: the Multiplayer screen's record

namespace kh::lobbyscreen {
struct LobbyScreen;
}

namespace kh::frontend {

// The menu screens' state (main menu, single-player menu, campaign choice): the list, the
// time before which it takes no input, whether its music was started, and the touch
// controls page over the main menu with its picture.
struct MenuPage {
    MenuList list{};
    double ready = 0;  // layer-clock ms
    bool music_started = false;
    std::optional<touchhelp::HelpState> touch_page{};
    std::uint64_t touch_picture = 0;
    friend bool operator==(const MenuPage&, const MenuPage&) = default;
};

// The custom set-up screen: its state, when it takes input (layer-clock ms), its picture and
// its leave, whose follow-up is the game it starts (none: the main menu follows).
struct SetupScreen {
    customsetup::SetupState state;
    double ready = 0;
    std::uint64_t picture = 0;
    ScreenExit<std::optional<FlowStep>> exit;
};

// What the front end keeps beside the settings screen's state: when it takes input, its
// picture and its leave, whose follow-up is whether the game files are imported again.
struct SettingsHost {
    double ready = 0;
    std::uint64_t picture = 0;
    ScreenExit<bool> exit;
};

// The title-menu background and its palette (all zero when the picture has none).
struct TitleMenuArt {
    RgbaPicture picture;
    std::array<std::uint8_t, 768> palette{};
    friend bool operator==(const TitleMenuArt&, const TitleMenuArt&) = default;
};

// Decoded front-end sounds by archive name; a failure is kept as null so it is looked for
// once.
using SoundCache = std::map<std::string, std::shared_ptr<const audio::Sound>, std::less<>>;

// The 100 ms tick gate shared by the title and act sequencers: when it was last let
// through, in ms of the total clock.
struct TickThrottle {
    std::uint64_t set = 0;  // 1 once a tick was taken
    double time = 0;
    friend bool operator==(const TickThrottle&, const TickThrottle&) = default;
};

// The front-end screens' states, beginning with the screen clock.
struct ScreenStates {
    std::optional<double> screen_clock;  // ms; none while stopped
    ScreenExit<MenuAction> menu_exit;    // the menus' leave, then their action
    TickThrottle throttle;               // the title's and the act title's sequencers
    std::optional<MenuPage> menu_page;   // the menu screens'
    std::optional<TitleState> title;     // while the title is shown
    std::optional<mpmenu::MultiplayerMenu> multiplayer;
    // Once a game is hosted or joined; held by pointer so that the core's header does not
    // take in the network's.
    std::shared_ptr<lobbyscreen::LobbyScreen> lobby;
    std::string remembered_map_path;   // the scenario of the last set-up or hosted lobby
    std::optional<SetupScreen> setup;  // while the custom set-up is open
    std::optional<settings::SettingsScreen> settings;  // while the settings screen is open
    SettingsHost settings_host;                        // beside `settings`
    std::optional<ActState> act;                       // while the act screen is open
    std::optional<VideoState> video;                   // while a video plays
    std::optional<BriefingState> briefing;             // while the briefing is open
    std::optional<ScrollScreen> scroll;                // the finale's and campaign credits' text
    std::optional<CreditsPages> credits;               // the edition credits' pages
    std::optional<TitleMenuArt> title_menu;            // refreshed by every menu's load
    std::optional<savedlg::SaveDialog> save_dialog;    // while open over the menus
    sdl::SequenceMarks save_dialog_marks;              // the typed text and wheel it has read
    std::optional<ScoreScreen> score;                  // while the score screen is open
    std::optional<MessageBox> message_box;             // while a line waits for the player
    SoundCache sounds;
};

}  // namespace kh::frontend
