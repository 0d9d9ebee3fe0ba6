// Cursor pictures from the game's .cur files, coloured with a palette.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "formats/pcx.h"

namespace kh::install {
class GameData;
}

namespace kh::hud {

struct CursorPicture {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t hot_x = 0;
    std::uint16_t hot_y = 0;
    std::vector<std::uint8_t> rgba;  // width × height × 4
    friend bool operator==(const CursorPicture&, const CursorPicture&) = default;
};

// Reads "Art\" + name and colours it with the palette, index 0 transparent; nothing when
// the file is missing or does not decode.
std::optional<CursorPicture> load_cursor(install::GameData& data, std::string_view name,
                                         const pcx::Palette& palette);

}  // namespace kh::hud
