// The multiplayer menu's reaction to the player: the per-frame step, the clickable places of
// each page, pointer tracking, keyboard and pad focus, hot keys and each target's action.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "client/frontend/menuscreen.h"
#include "client/mp/menu_input.h"
#include "client/mp/mpmenu.h"
#include "client/shell/input.h"

namespace kh::menu {

using HitTarget = menuscreen::HitArea<mpmenu::MenuTarget>;

// What a frame's pointer did.
struct PointerOutcome {
    mpmenu::MenuTarget pressed_now;  // went down on it this frame
    mpmenu::MenuTarget activated;    // released on the target it went down on
    bool changed = false;            // the hovered or pressed target changed
};

// Tracks the pointer over the hit targets (the first that holds the pointer is hovered); a
// press and its release in one frame activate at once.
PointerOutcome track_pointer(mpmenu::MenuTarget& hover, mpmenu::MenuTarget& pressed,
                             std::span<const HitTarget> targets, const mp::MenuInput& input);

// The Tab step over a focus order.
mpmenu::MenuTarget focus_step(std::span<const mpmenu::MenuTarget> order,
                              const mpmenu::MenuTarget& current, bool backwards);

// The first enabled button whose hot key is the letter, compared without case.
std::optional<mpmenu::MenuButton> hotkey_button(std::span<const mpmenu::MenuButton> buttons,
                                                char letter);

}  // namespace kh::menu

namespace kh::mpmenu {

// One frame of the menu at `now`; the second form reads the clock.
MpResult update(MpMenu& menu, const mp::MenuInput& input, Instant now);
MpResult update(MpMenu& menu, const mp::MenuInput& input);

// This frame's hit targets: the popup's rows alone while it is open, else the open box's,
// else the page's enabled buttons and its rows and fields.
std::vector<menu::HitTarget> hit_targets(const MpMenu& menu);

// The action of a target.
MpResult activate(MpMenu& menu, MenuTarget target, Instant now);

// A key that no text field and no focus step took.
MpResult on_key(MpMenu& menu, sdl::InputKey key, bool shift, Instant now);

// The Up or Down focus step of the pad and arrow keys: taken when the key matches the
// direction byte, which then becomes 2 so that one step is taken a frame. Whether it used
// the key.
bool navigate(MpMenu& menu, std::uint8_t& nav_direction, sdl::InputKey key);

// The targets Tab and the arrows step over, for the open box or the page.
std::vector<MenuTarget> focus_order(const MpMenu& menu);

// The name box, filled with the chosen name or the default one.
void open_name_box(MpMenu& menu, bool proceed);

}  // namespace kh::mpmenu
