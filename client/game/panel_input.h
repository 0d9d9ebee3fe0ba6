// The command panel's input: once per frame the card is rebuilt for the selection, the
// button under the pointer is noted for the status bar, and a click or a key presses a
// button; the HUD's menu, pause, idle-worker and group-tab buttons and the status bar's
// chat tap answer clicks too. Beside it, the panel as the touch layer and the pad see it:
// where its buttons, the minimap and the map view lie, and whether a point lands on
// something to press.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/picture.h"
#include "client/game/hud_frame.h"
#include "client/game/panel.h"
#include "sim/world/command.h"

namespace kh::core {
class Core;
}

namespace kh::game {

struct GameState;

// The command panel's state for one game.
struct PanelState {
    std::vector<std::uint32_t> last_selection;  // the summarised ids of the last frame
    panel::CardMode mode;
    // The button under the pointer this frame: its caption and cost, for the status bar.
    struct Hovered {
        std::string caption;
        panel::ButtonCost cost;
    };
    std::optional<Hovered> hovered;
    bool handled = false;       // this frame's press or key was the panel's or the bars'
    bool escape = false;        // Escape this frame while the card was not normal
    bool menu_request = false;  // the HUD's menu button was pressed; the dispatch takes it
    // The building site under the pointer, kept by the pointer code.
    struct PlacementCursor {
        bool valid = false;
        std::int32_t x = 0;
        std::int32_t y = 0;
    };
    PlacementCursor placement_cursor;
    // A site given at game start for the placed building: shown and confirmed at once.
    struct StartPlacement {
        bool shown = false;
        std::int32_t x = 0;
        std::int32_t y = 0;
        bool confirmed = false;
    };
    StartPlacement start_placement;
    bool second_mouse_style = false;  // a right click centres the view
    // The outline a touch placement shows at its tile.
    struct TouchOutline {
        std::int32_t x = 0;
        std::int32_t y = 0;
        bool shown = false;
    };
    TouchOutline touch_outline;
};

// The frame step of the command panel and the HUD bars' buttons.
void command_card(core::Core& core);

// Appends a command for the next game step.
void push_command(GameState& game, world::Command command);

}  // namespace kh::game

namespace kh::panel {

// A command-card button: present while the slot shows a button.
struct SlotTarget {
    std::uint32_t present = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
};

struct AreaTarget {
    std::uint32_t present = 0;
    Rect rect;
};

struct PanelTargets {
    std::array<SlotTarget, 9> slots;  // row by row
    AreaTarget minimap;
    AreaTarget viewport;     // the map view
    bool hit = false;        // the point lands on a shown button or a unit in the map view
    bool targeting = false;  // the card waits for a target or a building site
};

// A point on the picture, in picture pixels.
struct PicturePoint {
    float x = 0;
    float y = 0;
};

inline constexpr std::uint32_t kButtonWidth = 54;  // picture pixels
inline constexpr std::uint32_t kButtonHeight = 46;

// The top-left corner of a slot's button, for the card at (buttons_x, buttons_y).
std::array<std::int32_t, 2> slot_origin(std::int32_t buttons_x, std::int32_t buttons_y,
                                        std::uint8_t slot);
// The slot whose button holds the picture point.
std::optional<std::uint8_t> hit_slot(std::int32_t buttons_x, std::int32_t buttons_y, float x,
                                     float y);
// The group of the tab under the picture point.
std::optional<std::uint8_t> group_tab_at(const Rect& viewport, std::span<const game::GroupTab> tabs,
                                         float x, float y);

// The panel's targets, and with `pressing` whether `point` lands on one.
PanelTargets input(const core::Core& core, std::optional<PicturePoint> point, bool pressing);

}  // namespace kh::panel
