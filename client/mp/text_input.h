// Where the text being typed lies, so that the system's text input (an input-method window,
// an on-screen keyboard) shows beside it: the game screen's line or dialog, the
// multiplayer menu's fields and the lobby's line.
#pragma once

#include <cstdint>
#include <optional>

#include "base/picture.h"
#include "client/shell/metrics.h"
#include "client/shell/window.h"

namespace kh::core {
class Core;
}
namespace kh::mpmenu {
struct MpMenu;
}

namespace kh::lobbyscreen {

struct LobbyScreen;

enum class TextLayer : std::uint8_t {
    Frame = 0,  // the frame picture
    Menu = 1,   // the 640 × 480 menu layer, centred in the frame picture
};

struct TextInputArea {
    Rect rect;
    TextLayer layer = TextLayer::Menu;
    friend bool operator==(const TextInputArea&, const TextInputArea&) = default;
};

// The multiplayer menu's field being typed on: the name in its dialog, else on the direct
// set-up page with no dialog open the address or port field that has the focus.
std::optional<TextInputArea> menu_text_rect(const mpmenu::MpMenu& menu);

// The lobby's line while it is being typed on: no message box, no list, focus on the line.
std::optional<TextInputArea> lobby_text_rect(const LobbyScreen& screen);

// The field being typed on the current screen.
std::optional<TextInputArea> text_input_rect(const core::Core& core);

// The area in window coordinates: the menu layer moved to its place in the frame picture,
// the picture's placement in the window, and the pixel density (at least 0.01).
sdl::FloatRect window_area(const TextInputArea& area, const sdl::WindowMetrics& view);
std::optional<sdl::FloatRect> text_input_area(const core::Core& core,
                                              const sdl::WindowMetrics& view);

}  // namespace kh::lobbyscreen
