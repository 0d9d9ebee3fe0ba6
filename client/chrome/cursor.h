// The arrow cursor of a front-end screen, in the palette of the screen's picture.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "client/game/hud_cursor.h"  // upward: the game's cursor pictures

namespace kh::cursor {

// Style 2 is the 3-D arrow ("arrow_3d.cur"), any other the orc arrow ("o_arrow.cur").
// Nothing when the picture is missing, carries no palette, or the cursor does not load.
std::optional<hud::CursorPicture> load_arrow(install::GameData& data, std::uint8_t style,
                                             std::string_view picture);

}  // namespace kh::cursor
