// The records the core holds for a running game and its game screen.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/core/clock.h"
#include "client/core/cursor.h"
#include "client/game/hud_cursor.h"
#include "client/game/session.h"
#include "client/palette.h"
#include "formats/pcx.h"
#include "sim/world/command.h"
#include "sim/world/world.h"

namespace kh::game {

// Stand-in: the running game; the game start gives it the rest of its fields.
struct GameState {
    world::World world;
    std::unique_ptr<Session> session = std::make_unique<Session>();
    std::vector<world::Command> commands;  // the screen's input since the last step
    std::uint8_t local_seat = 0;
};

// Stand-in: what game-session start leaves for building the game screen.
struct PreparedGame {};

// The prepared game slot: empty until a game start prepares one, present between the two
// enter handlers, taken by the second.
struct PreparedSlot {
    enum class State : std::uint8_t { Empty = 0, Present = 1, Taken = 2 };
    State state = State::Empty;
    std::optional<PreparedGame> game;
};

// Stand-ins: the remembered start (for saving the game) and the playing-time timer.
struct RememberedStart {
    std::string map;
    std::uint32_t seed = 0;
};
struct PlayingTime {
    clock::Duration started;
};

// The map view as the core frame sees it: the centre in map pixels and the zoom, and what
// was drawn last.
struct GameView {
    float centre_x = 0;
    float centre_y = 0;
    float zoom = 1;
    float drawn_x = 0;
    float drawn_y = 0;
    float drawn_zoom = 1;
    bool drawn = false;
};

// The game's start record: the clock's total when the game started.
struct StartRecord {
    clock::Duration total;
};

// Stand-ins: the game screen's own records; their Parts give them their fields.
struct GameScreenState {};
struct Selection {};
struct MinimapRecord {};

// The game's display record: the display filter, the game palette, the selection-changed
// mark (2: switched off) and the frames left of the screenshot indication.
struct GameDisplay {
    palette::DisplayFilter filter;
    pcx::Palette palette{};
    std::uint8_t selection_changed = 0;
    std::uint8_t screenshot_frames = 0;
};

// The view's rectangle on the game screen's picture.
struct ViewRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t w = 0;
    std::int32_t h = 0;
};

// The cursor the game screen draws this frame, at its point in the game screen's picture.
struct GameCursor {
    core::Cursor shape;
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// Stand-in: the HUD record, with what the frame's composition reads of it.
struct Hud {
    std::optional<std::uint64_t> picture;  // the game screen's picture, placed centred
    std::uint8_t race = 0;                 // nonzero: orc
    ViewRect view;
    bool view_valid = false;
    std::optional<GameCursor> cursor;
    // The game cursor pictures by file name: all of them when there are as many as shapes.
    std::map<std::string, hud::CursorPicture, std::less<>> cursor_files;
};
struct PanelState {};
struct TerrainState {};
struct StartedGame {
    std::string map;
    std::array<std::uint32_t, 3> numbers{};
};

// The view start values that game-session start leaves for the game screen.
struct ViewStart {
    std::optional<std::array<float, 2>> position;
    std::optional<std::array<float, 2>> stored;  // from the replay or save being started
    float zoom = 1;                              // a power of two from 0.25 to 8
    std::uint32_t counter = 0;
    std::uint8_t zoom_mode = 0;
};

}  // namespace kh::game
