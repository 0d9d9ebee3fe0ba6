// Game start: a game begins when the core enters the Game screen holding a start request.
// The first enter handler builds the world, the session and the prepared game; the last one
// assembles the running game and queues its installation; leaving the screen ends it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/picture.h"
#include "base/point.h"
#include "client/core/clock.h"
#include "client/game/game_state.h"
#include "client/game/hud_art.h"
#include "client/game/view_sprites.h"
#include "client/host/error.h"
#include "formats/tileset.h"
#include "sim/setup.h"
#include "sim/world/world.h"

namespace kh::core {
class Core;
}

namespace kh::game {

// What session start leaves for the last enter handler.
struct PreparedGame {
    RgbaPicture terrain;  // the map's terrain, 32 × 32 pixels a tile
    tileset::Tileset tileset;
    world::World world;
    view::SpriteSets sprites;
    std::array<std::uint8_t, tileset::kPaletteSize> palette{};
    std::string description;
    std::uint64_t map_hash = 0;
    std::uint32_t seed = 0;
    bool from_file = false;  // the map was a file, not a name in the archives
    std::uint8_t local_seat = 0;
    Point view_tile;                      // where the view starts
    std::array<std::int64_t, 3> stock{};  // the local seat's gold, lumber and oil at the start
};

// The prepared game slot: no game start prepared (before the first start and after the
// screen was left), a prepared game waiting, or none left (taken, or the start failed).
struct PreparedSlot {
    enum class State : std::uint8_t { Empty = 0, Present = 1, Taken = 2 };
    State state = State::Empty;
    std::optional<PreparedGame> game;
};

// The start remembered for saving the game.
struct RememberedStart {
    std::string map;
    std::uint32_t seed = 0;
    setup::GameSpec spec;
};

// The playing-time timer: running since the core's total time `started`, with the
// milliseconds a saved game had been played before; or stopped at a fixed value once the
// game is over.
struct PlayingTime {
    clock::Duration started;
    std::uint32_t carried_ms = 0;
    std::optional<std::uint32_t> stopped_ms;
};

// The per-seat bytes a saved game carries; 3 each in a new game.
using SeatBytes = std::array<std::uint8_t, 16>;

// The first enter handler: takes the start request, if any, and starts the session. On
// failure it prints "can't start {map}: {error}" on standard error; a start the command line
// asked for then ends the program with status 1, one from the menus goes back to its menu
// with the line in the front end's message box.
void enter_start(core::Core& core);

// Builds the world, the session and the prepared game of a start. On failure the start
// inputs it took are gone, no session is kept and nothing is prepared.
std::optional<error::Error> session_start(core::Core& core, std::string_view map,
                                          std::optional<setup::GameSpec> spec);

// The last enter handler: once a game start was prepared and the HUD exists, takes the
// prepared game and the session and queues the running game's installation with its layers.
void enter_install(core::Core& core);

// The deferred installation: the running game replaces any earlier one, and the
// game-just-installed flag is raised.
void install_game(core::Core& core, GameState state);

// Queues the removal of the game screen's pictures, stops the game's sounds and queues
// the end of the game.
void leave_game(core::Core& core);

// The deferred end of the game: the running game, the view, the prepared game, the
// playing-time timer and the per-seat bytes go; no game start is prepared.
void remove_game(core::Core& core);

// 2 to the nearest whole power of the zoom asked for, within 1/4 to 8.
float requested_zoom(float zoom);

}  // namespace kh::game
