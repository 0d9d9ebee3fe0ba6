/*
 * Draws the message box and runs it for one frame at a time. The message waits in the core's
 * screen state until a screen that can show it is up: the multiplayer menu takes over the text,
 * while the other menu screens get the box as a layer of their own. There each frame is judged for
 * clicks and keys first, then its input is cleared, and then the box is closed or drawn again. The
 * stored picture number tells whether the layer has been placed.
 */
#include "client/frontend/message_box.h"

#include <algorithm>

#include "client/core/core.h"
#include "client/core/screen.h"
#include "client/frontend/pictures.h"
#include "client/frontend/screens.h"
#include "client/game/hud_draw.h"
#include "client/mp/lobby_texts.h"
#include "client/mp/mpmenu_connect.h"
#include "client/shell/queries.h"

namespace kh::frontend {

namespace {

// The box's width of 288 less the 12 pixels the text is set in from either side.
constexpr std::int32_t kTextWidth = 264;
// Lines start 8, 26, 44 and 62 rows below the box's top. A fifth at 80 would run into the OK
// button, which begins at 92.
constexpr std::size_t kMostLines = 4;
constexpr float kBoxDepth = 20;  // above the screen's own pictures

// The keys that close the box, as its OK button's.
bool closing_key(sdl::InputKey key) {
    using sdl::KeyKind;
    switch (key.kind) {
        case KeyKind::Return:
        case KeyKind::KeypadEnter:
        case KeyKind::Escape:
        case KeyKind::Space:
            return true;
        // All letters share one kind, so the whole key has to be compared.
        case KeyKind::Letter:
            return key == sdl::InputKey::letter('O');
        default:
            return false;
    }
}

bool over_ok(const core::Core& core) {
    const auto at = sdl::pointer_in_picture(core.input, core.input.pointer.has_value());
    // With no pointer position the answer is false, so OK is neither hovered nor clicked.
    return at && menuscreen::contains(kMessageOkRect, at->x, at->y);
}

bool has_left(const std::vector<input::Button>& buttons) {
    return std::ranges::find(buttons, input::kLeftButton) != buttons.end();
}

// What the box takes from the frame: the screen under it gets no key or button change.
void take_frame_input(input::Input& in) {
    in.pressed.clear();
    in.released.clear();
    in.buttons_pressed.clear();
    in.buttons_released.clear();
    in.wheel = 0;
}

bool on_menu_screen(core::Screen screen) {
    using core::Screen;
    return screen == Screen::MainMenu || screen == Screen::SinglePlayer ||
           screen == Screen::NewCampaign || screen == Screen::CustomSetup;
}

}  // namespace

RgbaPicture draw_message_box(const MessageBox& box, const menuscreen::MenuSkin& skin,
                             bool hovered) {
    using menuscreen::colour;
    RgbaPicture picture = blank_picture();
    const Rect r = kMessageBoxRect;
    hud::fill_rect(picture, r, colour(skin, menuscreen::kFill));
    hud::frame_rect(picture, r, colour(skin, menuscreen::kOutline));
    hud::frame_rect(picture, {r.x + 1, r.y + 1, r.w - 2, r.h - 2},
                    colour(skin, menuscreen::kInnerOutline));
    const std::vector<std::string> lines = lobbyscreen::wrap_text(skin.font, box.text, kTextWidth);
    for (std::size_t k = 0; k < lines.size() && k < kMostLines; ++k)
        menuscreen::draw_caption(picture, skin, r.x + 12,
                                 r.y + 8 + 18 * static_cast<std::int32_t>(k), lines[k],
                                 menuscreen::Ramp::Normal);
    menuscreen::draw_menu_button(picture, skin, kMessageOkRect, "OK", 'O',
                                 {.hovered = hovered, .pressed = box.pressed, .is_default = true});
    return picture;
}

void message_box_step(core::Core& core) {
    // While a screen change is pending the message is kept and no input is taken.
    if (!core.screens.message_box || core.requested_screen != core::Screen::None) return;
    MessageBox& box = *core.screens.message_box;
    if (core.current_screen == core::Screen::Multiplayer && core.screens.multiplayer &&
        !core.screens.lobby) {
        mpmenu::show_message(core.screens.multiplayer->menu, std::move(box.text));
        // `box` refers into the optional, so nothing may use it after the reset.
        core.screens.message_box.reset();
        return;
    }
    // On any other screen the message stays stored for later frames. The title art is needed
    // because the box takes its palette from there.
    if (!on_menu_screen(core.current_screen) || !core.screens.title_menu) return;

    const bool hovered = over_ok(core);
    // `box.pressed` still holds the state of earlier frames here, so a click is a press over OK
    // followed by a release over OK in a later frame. Updating it first would lose the press
    // before the release is judged.
    const bool clicked = box.pressed && hovered && has_left(core.input.buttons_released);
    // A press outside OK sets this to false, so dragging onto the button and letting go there does
    // not close the box.
    if (has_left(core.input.buttons_pressed)) box.pressed = hovered;
    if (has_left(core.input.buttons_released)) box.pressed = false;
    const bool closed = clicked || std::ranges::any_of(core.input.pressed, closing_key);
    // Comes after the last read of the changes, and before the closing branch, so the Escape that
    // closes the box does not also act on the screen below.
    take_frame_input(core.input);

    if (closed) {
        // A box closed in its very first frame has no layer yet to remove.
        if (box.picture) core.deferred.push_back(core::action::remove_picture(*box.picture));
        core.screens.message_box.reset();
        return;
    }
    const menuscreen::MenuSkin skin{font_or_none(core, core::kMenuFont),
                                    core.screens.title_menu->palette, core.resources.orc_frames};
    RgbaPicture picture = draw_message_box(box, skin, hovered);
    if (box.picture) {
        // The new picture goes under the same number, so the layer already placed shows it.
        core.pictures.put(*box.picture, std::move(picture));
        return;
    }
    box.picture = core.pictures.add(std::move(picture));
    core.deferred.push_back(
        core::action::place_picture(screen_layer(*box.picture, core.current_screen, kBoxDepth)));
}

}  // namespace kh::frontend
