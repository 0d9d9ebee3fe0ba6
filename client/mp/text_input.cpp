/*
 * Finds the rectangle of the line being typed on and converts it to window coordinates.
 * text_input_rect picks a helper by the current screen, and the helper returns a rectangle tagged
 * with its layer, or nothing when no line takes text. window_area then applies the layer's offset,
 * the picture's scale and origin, and the pixel density; text_input_area chains the two.
 */
#include "client/mp/text_input.h"

#include <algorithm>
#include <variant>

#include "client/core/core.h"
#include "client/frontend/gamemenu.h"
#include "client/frontend/screens.h"
#include "client/game/game_state.h"
#include "client/game/messages.h"
#include "client/mp/lobbyscreen.h"
#include "client/mp/mpmenu.h"
#include "client/shell/fit.h"

namespace kh::lobbyscreen {

namespace {

constexpr Rect kSaveNameBox = {140, 284, 360, 24};

// A save dialog takes a typed name; a load dialog and its questions take none.
bool takes_name(const savedlg::SaveDialog& dialog) {
    return !dialog.load && std::holds_alternative<savedlg::modes::Normal>(dialog.mode);
}

std::optional<TextInputArea> game_text_rect(const core::Core& core) {
    // The save dialog is tried before the chat line, so it wins when both are open.
    if (core.in_game_menu && core.in_game_menu->save_dialog &&
        takes_name(*core.in_game_menu->save_dialog))
        return TextInputArea{kSaveNameBox, TextLayer::Menu};
    // The chat line's place comes from the HUD layout, so there is no area until that layout is
    // valid.
    if (core.messages && core.messages->status.chat && core.hud && core.hud->layout.valid)
        return TextInputArea{core.hud->layout.bottom, TextLayer::Frame};
    return std::nullopt;
}

}  // namespace

std::optional<TextInputArea> menu_text_rect(const mpmenu::MpMenu& menu) {
    using mpmenu::MpTarget;
    // Tested ahead of the page and box checks, so the name dialog has its area on whichever page
    // it is open.
    if (std::holds_alternative<mpmenu::dialog::NameEntry>(menu.dialog))
        return TextInputArea{mpmenu::kNameFieldRect, TextLayer::Menu};
    if (menu.box_open() || menu.page != 2) return std::nullopt;
    if (menu.focus == mpmenu::target(MpTarget::AddressField))
        return TextInputArea{mpmenu::kAddressFieldRect, TextLayer::Menu};
    if (menu.focus == mpmenu::target(MpTarget::PortField))
        return TextInputArea{mpmenu::kPortFieldRect, TextLayer::Menu};
    return std::nullopt;
}

std::optional<TextInputArea> lobby_text_rect(const LobbyScreen& screen) {
    if (screen.message || screen.open_list || screen.focus.control != LobbyControl::LineField)
        return std::nullopt;
    // Must stay ahead of the ROW_Y lookup, which own_slot indexes.
    if (screen.own_slot >= kWatchingSlot) return std::nullopt;
    return TextInputArea{{200, ROW_Y[screen.own_slot], 388, 18}, TextLayer::Menu};
}

std::optional<TextInputArea> text_input_rect(const core::Core& core) {
    switch (core.current_screen) {
        case core::Screen::Game:
            return game_text_rect(core);
        case core::Screen::Multiplayer:
            // An open lobby decides alone: if its line is not being typed on, the result is empty
            // and the menu behind is not asked.
            if (core.screens.lobby) return lobby_text_rect(*core.screens.lobby);
            if (core.screens.multiplayer) return menu_text_rect(core.screens.multiplayer->menu);
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

sdl::FloatRect window_area(const TextInputArea& area, const sdl::WindowMetrics& view) {
    const sdl::PictureFit fit = sdl::fit_picture(view.window_w, view.window_h, view.safe,
                                                 view.scale_mode, view.picture_w, view.picture_h);
    std::int64_t dx = 0;
    std::int64_t dy = 0;
    if (area.layer == TextLayer::Menu) {
        // The offset is in picture pixels, before scaling. A fitted picture 800 wide gives 80, so
        // a menu x of 200 becomes 280; one narrower than 640 gives a negative offset, hence the
        // signed type.
        dx = (static_cast<std::int64_t>(fit.width) - 640) / 2;
        dy = (static_cast<std::int64_t>(fit.height) - 480) / 2;
    }
    // The lower bound keeps the division in `place` from dividing by zero.
    const float density = std::max(view.density, 0.01F);
    const auto place = [&](std::int64_t p, std::int32_t origin) {
        return (static_cast<float>(p) * fit.scale + static_cast<float>(origin)) / density;
    };
    // Both edges are mapped and then subtracted, so the origin cancels out of the size: 388 wide
    // at scale 2 and density 1 gives 776.
    const float left = place(area.rect.x + dx, fit.x);
    const float top = place(area.rect.y + dy, fit.y);
    const float right = place(area.rect.right() + dx, fit.x);
    const float bottom = place(area.rect.bottom() + dy, fit.y);
    return {left, top, right - left, bottom - top};
}

std::optional<sdl::FloatRect> text_input_area(const core::Core& core,
                                              const sdl::WindowMetrics& view) {
    const auto area = text_input_rect(core);
    if (!area) return std::nullopt;
    return window_area(*area, view);
}

}  // namespace kh::lobbyscreen
