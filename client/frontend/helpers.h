// Small front-end operations around screen changes: the menus' delayed actions with their
// music fade, the queueing of a game start and the lobby's refusal texts.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kh::jukebox {
class Jukebox;
}
namespace kh::music {
class Music;
}

namespace kh::frontend {

// Screens by their `Screen` value (the ones these helpers request).
inline constexpr std::uint8_t kBootScreen = 0;
inline constexpr std::uint8_t kNoScreen = 255;

// Stand-in: the custom game set-up record of the front end (three texts and its values);
// the set-up screen gives the fields their names.
struct GameSetup {
    std::array<std::string, 3> texts{};       // the first is the map's path
    std::array<std::uint32_t, 2> values{};  // what the game step carries
    friend bool operator==(const GameSetup&, const GameSetup&) = default;
};

// Stand-in: one step of the front end's flow, by its kind number (0 Video, 2 Menu,
// 5 CustomSetup, 6 Settings, 11 Game, 18 EditionCredits, ...) with its payload; the front
// end's flow gives every kind its own fields.
struct FlowStep {
    std::uint8_t kind = 0;
    std::uint32_t value = 0;                // a video's number, a mission's entry
    std::string map{};                        // a game step's map path
    std::array<std::uint32_t, 2> values{};  // a game step's set-up values
    friend bool operator==(const FlowStep&, const FlowStep&) = default;
};

inline constexpr std::uint8_t kStepVideo = 0;
inline constexpr std::uint8_t kStepMenu = 2;
inline constexpr std::uint8_t kStepGame = 11;
inline constexpr std::uint8_t kStepEditionCredits = 18;

struct FlowQueue {
    std::vector<FlowStep> steps;

    static FlowQueue from_two(FlowStep a, FlowStep b);
    friend bool operator==(const FlowQueue&, const FlowQueue&) = default;
};

// What a menu does after its fade.
struct MenuAction {
    enum class Kind : std::uint8_t {
        StartGame = 0,       // `setup`
        EditionCredits = 1,  // the edition's credits, then the menu
        Quit = 2,
        Intro = 3,        // the first video, then the menu
        Steps = 4,        // `steps`
        CustomSetup = 5,  // `steps` holds the one step the front end built
        Settings = 6,     // likewise
    };
    Kind kind = Kind::Quit;
    std::shared_ptr<const GameSetup> setup{};
    std::vector<FlowStep> steps{};
};

// A menu's pending action: armed, fading out its pictures, or none.
struct PendingAction {
    enum class State : std::uint64_t { Armed = 0, Fading = 1, None = 2 };
    State state = State::None;
    double deadline = 0;      // ms of the core's running clock
    std::uint32_t delay = 0;  // ms
    MenuAction action;
};

// A deferred fade of the screen's pictures, queued for after the frame's screen handlers.
struct PictureFade {
    std::vector<std::uint64_t> pictures{};
    float from = 1;
    float to = 0;
    double start = 0;  // ms
    std::uint32_t duration = 0;
    friend bool operator==(const PictureFade&, const PictureFade&) = default;
};

// Stand-in: the fields of the core and the front end's menu state that these helpers act
// on, until the application core holds them.
struct FrontEnd {
    PendingAction pending;
    FlowQueue flow;
    std::unique_ptr<GameSetup> pending_game_start;
    std::uint8_t requested_screen = kNoScreen;
    bool quit_request = false;
    std::vector<PictureFade> deferred_fades;
    std::vector<std::uint64_t> pictures;  // the current screen's pictures
};

// The front end's choice of the next screen from the flow (it stores its answer as the
// requested screen).
using HeldSkip = std::function<void(FrontEnd&)>;

// Arms a menu's action, dropping one still pending.
void arm(FrontEnd& front, MenuAction action, std::uint32_t delay);
// Starts the music's fade-out (stopping the effects) and arms the action after 200 ms.
void fade_and_switch(jukebox::Jukebox& jukebox, FrontEnd& front, MenuAction action);

struct StepResult {
    bool busy = false;
    std::uint8_t request = kNoScreen;
    friend bool operator==(const StepResult&, const StepResult&) = default;
};

// Once per front-end frame: waits for a music fade, then for the action's delay (fading
// the screen's pictures out), then performs the action.
StepResult timed_step(FrontEnd& front, const music::Music& music, double now_ms,
                      const HeldSkip& held_skip);

// Replaces the flow by the set-up's game step, keeps the set-up as the pending game start
// and requests the Boot screen.
void queue_game_start(FrontEnd& front, const GameSetup& setup);

// The lobby's refusal texts.
struct RoomTexts {
    std::string full = "The requested game is full.";
    std::string ended = "Game was terminated by the game creator.";
    std::string kicked = "You were kicked out by the game creator.";
    std::string too_many = "Too many players to load map";
    std::string duplicate = "Duplicate name - pick another";
    friend bool operator==(const RoomTexts&, const RoomTexts&) = default;
};

// The built-in texts, each replaced by the network text table's numbered text (6, 7, 8,
// 21 and 89) when the lookup gives a non-empty one.
using TextLookup = std::function<std::string(std::uint32_t number)>;
RoomTexts with_refusal_texts(const TextLookup& lookup, RoomTexts texts = {});

}  // namespace kh::frontend
