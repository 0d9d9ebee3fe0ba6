// The records the core holds for a running game and its game screen.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "client/core/clock.h"
#include "client/core/cursor.h"
#include "client/game/game_draw.h"
#include "client/game/game_upkeep.h"
#include "client/game/hud_art.h"
#include "client/game/hud_cursor.h"
#include "client/game/info.h"
#include "client/game/layout.h"
#include "client/game/mapview.h"
#include "client/game/mouse.h"
#include "client/game/panel_input.h"
#include "client/game/session.h"
#include "client/palette/palette.h"
#include "formats/pcx.h"
#include "formats/string_table.h"
#include "formats/tileset.h"
#include "sim/world/command.h"
#include "sim/world/world.h"

namespace kh::game {

// An item of the notice list, shown as a timed message line: an entry of the game's text
// table (code − 1), of its network text table (code − 1), or a text of its own.
struct Notice {
    struct Stat {
        std::uint16_t code = 0;
        friend bool operator==(const Stat&, const Stat&) = default;
    };
    struct Net {
        std::uint16_t code = 0;
        friend bool operator==(const Net&, const Net&) = default;
    };
    struct Text {
        std::string text;
        friend bool operator==(const Text&, const Text&) = default;
    };
    std::variant<Stat, Net, Text> v;
    friend bool operator==(const Notice&, const Notice&) = default;
};

// A ping on the minimap: the tile as delivered, the cycle it arrived, the pinging seat.
struct MapPing {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t cycle = 0;
    std::uint8_t player = 0;
    friend bool operator==(const MapPing&, const MapPing&) = default;
};

// A passenger button pressed on the unit panel.
struct UnloadRequest {
    std::uint32_t transport = 0;
    std::uint64_t slot = 0;
    friend bool operator==(const UnloadRequest&, const UnloadRequest&) = default;
};

// The running game, held by the core while the game screen is active.
struct GameState {
    world::World world;
    std::vector<MapPing> pings;              // at most 8
    std::optional<std::uint32_t> last_ping;  // the cycle of the local player's last ping
    // A local game without recording until the game start puts the game's own session here.
    std::unique_ptr<Session> session = std::make_unique<LocalSession>();
    std::unordered_map<std::uint32_t, UnitState> unit_states;  // by unit id, every step anew
    std::vector<world::Command> commands;  // the screen's input since the last step
    std::vector<Notice> messages;          // waiting for the message display
    std::vector<std::string> chat_lines;   // "{sender}: {text}"
    std::vector<UnloadRequest> unload_requests;
    std::vector<std::uint8_t> sound_cues;
    // What the status bar shows; rolls toward the real amounts every step.
    std::int64_t shown_gold = 0;
    std::int64_t shown_lumber = 0;
    std::int64_t shown_oil = 0;
    std::uint32_t commands_issued = 0;  // saturating
    std::uint8_t local_seat = 0;        // 0-15: the seat played or watched
};

// The marker at an order's target: shown while `active` is 1, off at age 15.
struct OrderMarker {
    std::uint32_t active = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t age = 0;
    friend bool operator==(const OrderMarker&, const OrderMarker&) = default;
};

// The game screen's per-game state: the local selection (unit ids in selection order; gone
// ones are skipped by every reader), the remembered selections, the last control-group key
// press, the order marker, whether the selection is flagged for a building placement, the
// game setting that shows the minimap's terrain, and the selection box under the pointer.
// The key step keeps the three views the player remembered (their top-left tiles) and the
// idle worker it chose last.
struct GameScreenState {
    std::vector<std::uint32_t> selection;
    mouse::SelectionMemory memory;
    std::optional<mouse::GroupKey> last_group_key;
    OrderMarker order_marker;
    bool placement_flag = false;
    bool terrain_shown = true;
    std::optional<std::string> box_hover;  // the name of the unit under the pointer in a box
    std::array<std::array<std::int32_t, 2>, 3> views{};
    std::optional<std::uint32_t> last_idle_worker;
    // The info panel's model, kept by its step: the boxes' units, the selection as the step
    // last saw it, the key and contents of a single unit, the info-box background (0 plain,
    // 1 own unit or idle building, 2 own caster, 3 own building at work) and each unit
    // type's shown speed, built once a game.
    info::Slots selection_slots{};
    std::vector<std::uint32_t> shown_selection;
    std::optional<std::vector<std::uint32_t>> content_key;
    std::optional<info::Content> content;
    std::uint8_t info_box = 0;
    std::vector<std::uint8_t> speed_table;
    // The pointer code's left press on the map, its minimap drag and the selection box a left
    // press went down on.
    mouse::MapPress map_press;
    bool minimap_drag = false;  // the view follows the pointer while the left button is down
    std::optional<std::uint8_t> box_press;  // 0-8
};

// The game's display record: the display filter, the palette the terrain picture and the
// map view were last drawn with, the selection-changed mark (2: switched off) and the frames
// left of the screenshot indication, which shows the picture inverted. Beside them the
// colour cycling (its palette is the base palette) with the time of its last cycle, and
// the start of the fade-in. Times are the core's total time in milliseconds.
struct GameDisplay {
    palette::DisplayFilter filter;
    pcx::Palette palette{};
    std::optional<palette::PaletteCycle> cycle;
    double last_cycle_ms = 0;
    bool cycle_started = false;
    std::optional<double> fade_start_ms;
    std::uint8_t selection_changed = 0;
    std::uint8_t screenshot_frames = 0;
};

// The cursor the game screen draws this frame, at its point in the game screen's picture.
struct GameCursor {
    core::Cursor shape;
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// The HUD record: the game screen's picture, the game cursor of the frame, the layout, the
// game's HUD art, the map's size and the draw pass's record between frames. The map view's
// area on the picture is the `MapView`'s.
struct Hud {
    std::optional<std::uint64_t> picture;  // the game screen's picture, placed centred
    game::Layout layout;
    std::optional<GameCursor> cursor;
    std::optional<hud::HudArt> art;            // the game's HUD art
    std::array<std::uint32_t, 2> map_tiles{};  // the map's width and height in tiles
    HudDrawState draw;                         // the draw pass's record between frames

    // What the art holds: the game's text tables (rez\network.tbl, empty when missing, and
    // rez\stat_txt.tbl), the race, and the game cursor pictures by file name (all of them
    // when there are as many as shapes). Empty tables, human and no cursors without the art.
    const string_table::StringTable& network_texts() const {
        return art ? art->network_texts : kNoTexts;
    }
    const string_table::StringTable& texts() const { return art ? art->texts : kNoTexts; }
    bool orc() const { return art && art->orc; }
    const std::map<std::string, hud::CursorPicture, std::less<>>& cursors() const {
        return art ? art->cursors : kNoCursors;
    }

  private:
    static inline const string_table::StringTable kNoTexts{};
    static inline const std::map<std::string, hud::CursorPicture, std::less<>> kNoCursors{};
};
// The terrain record: the map's tileset, one dirty byte per tile with their count, the
// terrain picture's id in the picture table, and the palette entries each megatile uses,
// computed on first need.
struct TerrainState {
    tileset::Tileset tileset;
    std::vector<std::uint8_t> dirty;
    std::uint32_t dirty_count = 0;
    std::uint64_t picture = 0;
    std::optional<std::vector<std::bitset<256>>> colour_sets;
};

// The view start values that game-session start leaves for the game screen: the stored view
// request (a saved game's view, in map pixels, until the first deferred task clears it),
// the requested zoom and the free-zoom switch (0 off, 1 on, 2 before the first game). The
// zoom steps keep beside them the wheel movement not yet used for a zoom step (with its
// sign) and the finger pan not yet used for a whole tile (map pixels).
struct ViewStart {
    std::optional<std::array<float, 2>> position;
    std::optional<std::array<float, 2>> stored;
    float zoom = 1;  // the requested zoom: a power of two from 0.25 to 8 at the start
    std::uint32_t counter = 0;
    std::uint8_t zoom_mode = 2;
    float zoom_remainder = 0;
    std::array<float, 2> pan_remainder{};
};

}  // namespace kh::game
