// The front end's flow record held in the core: the queue of flow steps, the current
// step, the game waiting to start and what the screens hand to each other.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kh::frontend {

// Stand-in: the custom game set-up record of the front end (three texts and its values);
// the set-up screen gives the fields their names.
struct GameSetup {
    std::array<std::string, 3> texts{};     // the first is the map's path
    std::array<std::uint32_t, 2> values{};  // what the game step carries
    friend bool operator==(const GameSetup&, const GameSetup&) = default;
};

// Stand-in: one step of the front end's flow, by its kind number (0 Video, 2 Menu,
// 5 CustomSetup, 6 Settings, 10 Briefing, 11 Game, 18 EditionCredits, ...) with its
// payload; the front end's flow gives every kind its own fields.
struct FlowStep {
    std::uint8_t kind = 0;
    std::uint32_t value = 0;                // a video's number, a mission's entry
    std::string map{};                      // a game step's map path
    std::array<std::uint32_t, 2> values{};  // a game step's set-up values
    friend bool operator==(const FlowStep&, const FlowStep&) = default;
};

inline constexpr std::uint8_t kStepVideo = 0;
inline constexpr std::uint8_t kStepMenu = 2;
inline constexpr std::uint8_t kStepBriefing = 10;
inline constexpr std::uint8_t kStepGame = 11;
inline constexpr std::uint8_t kStepEditionCredits = 18;

struct FlowQueue {
    std::vector<FlowStep> steps;

    static FlowQueue from_two(FlowStep a, FlowStep b);
    friend bool operator==(const FlowQueue&, const FlowQueue&) = default;
};

// The game the Game screen's enter handler takes and starts: the map and, when the front
// end made one, its set-up (without one the set-up is made from the map).
struct PendingGame {
    std::string map;
    std::optional<GameSetup> setup;
    friend bool operator==(const PendingGame&, const PendingGame&) = default;
};

// Stand-in: the score record of the last finished game; the score screen gives it the
// rest of its fields.
struct ScoreRecord {
    std::uint8_t kind = 0;  // 0 campaign mission, 1 custom game, 2 network game
    std::uint8_t entry = 0;
    bool won = false;
    bool orc = false;  // the player's side
    friend bool operator==(const ScoreRecord&, const ScoreRecord&) = default;
};

// Stand-ins: what start-up hands the next game start for a replay and for a network game.
struct ReplayHandOver {};
struct NetworkHandOver {};

struct FlowState {
    FlowQueue queue;
    std::optional<FlowStep> current;  // the last step that named a screen
    std::optional<PendingGame> pending_game;
    std::optional<ScoreRecord> last_result;
    bool skip_interludes = false;
    bool skip_intro = false;
    std::optional<ReplayHandOver> replay;
    std::optional<NetworkHandOver> network;
};

}  // namespace kh::frontend
