// The Keys page of the settings screen: the bindable actions with their keys, rebinding by
// pressing a new key, Backspace for a row's original key and "Reset keys" for all of them.
// It edits the screen's copy of the [keys] lines and parses them again after each change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/picture.h"
#include "client/core/settings_screen.h"
#include "client/frontend/menuscreen.h"  // upward: the menus' widgets
#include "client/shell/input.h"

namespace kh::key_editor {

inline constexpr std::size_t kVisibleRows = 8;

// The scroll thumb's length and its offset in the track.
struct Thumb {
    std::int32_t length = 0;
    std::int32_t offset = 0;
};
Thumb thumb(std::size_t rows, std::size_t first_row);

// The visible key rows, the scroll areas and "Reset keys", in layout order.
void add_widgets(const settings::SettingsScreen& screen, std::vector<settings::Widget>& widgets);

// Keys while the key list has the focus and nothing is captured: true when the key was
// the list's (Up, Down, Home, End, Backspace, Left, Right).
bool list_key(settings::SettingsScreen& screen, sdl::InputKey key);

// A key event while capturing.
void capture_key(settings::SettingsScreen& screen, sdl::InputKey key, bool shift, bool ctrl,
                 bool alt);

void start_capture(settings::SettingsScreen& screen);
// A click (or activation) of a key row: selects it, scrolls it into view and captures.
void choose_row(settings::SettingsScreen& screen, std::size_t row);
// Moves the top row by `rows`, kept within the list.
void scroll_by(settings::SettingsScreen& screen, std::int64_t rows);
void reset_keys(settings::SettingsScreen& screen);

// The Keys page's own help text, or nothing when the general rule applies.
std::optional<std::string> help_text(const settings::SettingsScreen& screen);
// The help line of a row: its key now and in the original.
std::string row_help(const settings::SettingsScreen& screen, std::size_t row);
// The row's key as shown: the rebound chord, or the original key.
std::string current_key(const settings::SettingsScreen& screen, std::size_t row);

// The list box, its rows, the track with its thumb and "Reset keys".
void draw(const settings::SettingsScreen& screen, RgbaPicture& picture,
          const menuscreen::MenuSkin& skin);

}  // namespace kh::key_editor
