#include "client/hud/cursor.h"

#include <string>

#include "formats/install.h"
#include "formats/raw_image.h"

namespace kh::hud {

std::optional<CursorPicture> load_cursor(install::GameData& data, std::string_view name,
                                         const pcx::Palette& palette) {
    auto bytes = data.read("Art\\" + std::string(name));
    if (!bytes) return std::nullopt;
    auto cursor = raw_image::RawImage::parse_tagged(*bytes);
    if (!cursor) return std::nullopt;
    CursorPicture picture{
        cursor->image.width, cursor->image.height, cursor->hot_x, cursor->hot_y, {}};
    picture.rgba.reserve(cursor->image.pixels.size() * 4);
    for (std::uint8_t index : cursor->image.pixels) {
        const std::size_t at = std::size_t{index} * 3;
        const bool clear = index == 0;
        picture.rgba.insert(
            picture.rgba.end(),
            {std::uint8_t(clear ? 0 : palette[at]), std::uint8_t(clear ? 0 : palette[at + 1]),
             std::uint8_t(clear ? 0 : palette[at + 2]), std::uint8_t(clear ? 0 : 255)});
    }
    return picture;
}

}  // namespace kh::hud
