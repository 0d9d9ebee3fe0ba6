// The game's cursor pictures: the file each cursor shape is read from, and the .cur reader
// that colours a cursor with a palette.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/picture.h"
#include "client/core/cursor.h"
#include "formats/pcx.h"

namespace kh::install {
class GameData;
}

namespace kh::hud {

struct HudArt;

// A cursor's pixels and the pixel of them that sits on the pointer.
struct CursorPicture {
    RgbaPicture picture;
    std::uint32_t hot_x = 0;
    std::uint32_t hot_y = 0;
    friend bool operator==(const CursorPicture&, const CursorPicture&) = default;
};

// The file of a shape for a race: the arrow and the targets have one per race; an edge
// pair that names no direction is the north-west arrow's.
std::string_view cursor_file(core::Cursor shape, bool orc);

// Reads "Art\" + name, index 0 transparent, no team colours, the hot spot from the header;
// nothing when the file is missing or does not decode.
std::optional<CursorPicture> load_cursor(install::GameData& data, std::string_view name,
                                         const pcx::Palette& palette);

// The loaded picture of the shape's file for the art's race, or null.
const CursorPicture* cursor_set(const HudArt& art, core::Cursor shape);

}  // namespace kh::hud
