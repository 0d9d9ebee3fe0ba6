// The front end's flow record held in the core: the queue of flow steps, the current
// step, the game waiting to start and what the screens hand to each other.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "client/frontend/campaign.h"
#include "client/savefile/savefile.h"
#include "replay/replay.h"
#include "sim/setup.h"

namespace kh::net {
struct LobbyStart;
}
namespace kh::install {
class GameData;
}
namespace kh::core {
enum class Screen : std::uint8_t;
class Core;
}  // namespace kh::core

namespace kh::frontend {

// An act of a campaign: its title picture, its two texts of "rez\acts.tbl" (counted from
// 1), the campaign entry it begins with, and the video played after its screen (unless it
// was the last one shown). The sixteen acts are frontend::act_at's table.
struct ActRecord {
    std::string_view picture;  // "Art\<picture>.pcx"
    std::uint16_t title = 0;
    std::uint16_t subtitle = 0;
    std::uint8_t entry = 0;
    std::optional<std::uint8_t> video;
    friend bool operator==(const ActRecord&, const ActRecord&) = default;
};

// The steps of the front end's flow. Each carries the number that identifies it.
namespace step {

template <std::uint8_t N>
struct Plain {
    static constexpr std::uint8_t kNumber = N;
    friend bool operator==(const Plain&, const Plain&) = default;
};
struct Video {
    static constexpr std::uint8_t kNumber = 0;
    std::uint8_t number = 0;  // 0 "Dadavize", 1 "Intro_M", ...
    friend bool operator==(const Video&, const Video&) = default;
};
using Title = Plain<1>;
using Menu = Plain<2>;  // discards whatever is still queued
using NewCampaign = Plain<3>;
using SinglePlayer = Plain<4>;
using CustomSetup = Plain<5>;
using Settings = Plain<6>;
using Multiplayer = Plain<7>;
struct Mission {
    static constexpr std::uint8_t kNumber = 8;
    std::uint8_t entry = 0;  // 0 to 51
    friend bool operator==(const Mission&, const Mission&) = default;
};
struct Act {
    static constexpr std::uint8_t kNumber = 9;
    ActRecord act;
    friend bool operator==(const Act&, const Act&) = default;
};
struct Briefing {
    static constexpr std::uint8_t kNumber = 10;
    std::uint8_t entry = 0;
    friend bool operator==(const Briefing&, const Briefing&) = default;
};
struct Game {
    static constexpr std::uint8_t kNumber = 11;
    std::string map;  // a file path or a name inside the archives
    std::optional<setup::GameSpec> spec;
    bool from_command_line = false;  // a start that fails ends the program
    friend bool operator==(const Game&, const Game&) = default;
};
using Score = Plain<12>;
using MenuAfterNetGame = Plain<13>;
struct Ending {
    static constexpr std::uint8_t kNumber = 15;
    std::uint8_t campaign = 0;  // 1 the expansion
    std::uint8_t race = 0;      // 1 orc
    friend bool operator==(const Ending&, const Ending&) = default;
};
struct Finale {
    static constexpr std::uint8_t kNumber = 16;
    std::uint8_t campaign = 0;
    std::uint8_t race = 0;
    friend bool operator==(const Finale&, const Finale&) = default;
};
struct Credits {
    static constexpr std::uint8_t kNumber = 17;
    std::uint8_t campaign = 0;  // 1 the expansion
    friend bool operator==(const Credits&, const Credits&) = default;
};
using EditionCredits = Plain<18>;

}  // namespace step

using FlowStep =
    std::variant<step::Video, step::Title, step::Menu, step::NewCampaign, step::SinglePlayer,
                 step::CustomSetup, step::Settings, step::Multiplayer, step::Mission, step::Act,
                 step::Briefing, step::Game, step::Score, step::MenuAfterNetGame, step::Ending,
                 step::Finale, step::Credits, step::EditionCredits>;

// The step's identifying number (14 is none's).
inline std::uint8_t step_number(const FlowStep& s) {
    return std::visit([](const auto& v) { return std::decay_t<decltype(v)>::kNumber; }, s);
}

struct FlowQueue {
    std::vector<FlowStep> steps;

    static FlowQueue from_two(FlowStep a, FlowStep b);
    friend bool operator==(const FlowQueue&, const FlowQueue&) = default;
};

// The game the Game screen's enter handler takes and starts: the map and, when one was
// chosen, its specification (without one it is made from the map's path). A start the
// command line asked for ends the program when it fails; one from the menus goes back to
// the menu it came from.
struct StartRequest {
    std::string map;
    std::optional<setup::GameSpec> spec;
    bool from_command_line = false;
    friend bool operator==(const StartRequest&, const StartRequest&) = default;
};

struct FlowState {
    FlowQueue queue;
    std::optional<FlowStep> current;  // the last step that named a screen
    std::optional<StartRequest> pending_game;
    std::optional<FlowStep> menu_origin;          // the menu screen a game start went out from
    std::optional<GameResult> last_result;        // the score of the last finished game
    std::optional<savefile::GameKind> game_kind;  // of the running or last game
    std::uint32_t campaign_total = 0;             // the campaign's running score
    std::uint32_t mission_start_total = 0;        // its value when the mission began
    std::array<std::uint8_t, 8> start_owners{};   // players 0-7's owner codes at the start
    std::array<std::string, 8> player_names{};    // a network game's seats, else empty
    std::optional<std::uint8_t> act_shown;        // the entry whose act title came last
    std::optional<std::uint8_t> video_shown;      // the video started last
    bool menu_mark = false;                       // the menu was reached after a network game
    bool skip_interludes = false;
    bool skip_intro = false;
    std::uint32_t cheat_flags = 0;  // the running game's cheat word, for the next game
    std::uint8_t cheat_byte = 0;
    bool cheats_used = false;  // the viewer applied a cheat in the running game
    // The start inputs the next game start takes besides the request.
    std::optional<savefile::Loaded> saved_game;    // the saved game to load
    std::shared_ptr<const replay::Replay> replay;  // the replay to play
    std::shared_ptr<net::LobbyStart> network;      // the network game to run
};

// The video numbers (below kVideoCount) and their files, "Smk\<name>.smk".
inline constexpr std::uint8_t kVideoCount = 13;
inline constexpr std::array<std::string_view, kVideoCount> kVideoNames = {
    "Dadavize", "Intro_M", "Smoke_M", "Burn_M",   "Zepp_M",  "Turtle_M", "Ships_M",
    "Demn_M",   "HVict_M", "OVict_M", "IntroX_M", "HVicX_M", "OrcX_M"};
// The campaign entries: 0-27 the first campaign's 14 missions a race, 28-51 the
// expansion's 12; even entries human, odd orc.
inline constexpr std::uint8_t kCampaignEntries = 52;
inline constexpr std::uint8_t kExpansionFirst = 28;
// The map folders and name templates by expansion and race; the mission number has two
// digits.
inline constexpr std::array<std::array<std::string_view, 2>, 2> kMissionMaps = {{
    {"Campaign\\Human\\Human{:02}.pud", "Campaign\\Orc\\Orc{:02}.pud"},
    {"Campaign\\XHuman\\2XHum{:02}.pud", "Campaign\\XOrc\\2XOrc{:02}.pud"},
}};

// The mission's number within its campaign, from 1.
constexpr std::uint8_t mission_number(std::uint8_t entry) {
    return static_cast<std::uint8_t>(entry % kExpansionFirst / 2 + 1);
}
// "Campaign\Human\Human01.pud" for entry 0 ... "Campaign\XOrc\2XOrc12.pud" for 51.
std::string mission_map(std::uint8_t entry);
// "Smk\<name>.smk", or none for a number without a video.
std::optional<std::string> video_file(std::uint8_t number);

// Takes steps off the queue's front until one names a screen and returns that screen
// (the caller requests it); `held` is a Ctrl key held, which drops act titles and
// briefings. Missions, scores passed over and endings unfold into their steps here.
core::Screen next_screen(FlowState& flow, const install::GameData& data, bool held);

// The step after the last game's score screen, by its result: the menu after a custom or
// network game, after a won mission the next one or the campaign's ending, after a lost one
// the same mission again with the campaign total it began with. None without a result.
std::optional<FlowStep> after_score(FlowState& flow);

// A game start from the menus failed: the front end goes back through the Boot screen to
// the menu screen the start went out from (the main menu when there was none) and shows
// the line in its message box.
void back_after_failed_start(core::Core& core, std::string line);

// Each frame of the game screen: once no music fade runs, carries out a pending request to
// leave the game (restart or quit) and requests the next screen.
void leave_game(core::Core& core);

}  // namespace kh::frontend
