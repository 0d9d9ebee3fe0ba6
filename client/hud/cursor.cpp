/*
 * Reads one cursor file, decodes it and expands its palette indices to RGBA, and ends with nothing
 * as soon as the read or the decode fails.
 */
#include "client/hud/cursor.h"

#include <string>

#include "client/game/hud_draw.h"
#include "formats/install.h"
#include "formats/raw_image.h"

namespace kh::hud {

std::optional<CursorPicture> load_cursor(install::GameData& data, std::string_view name,
                                         const pcx::Palette& palette) {
    auto bytes = data.read("Art\\" + std::string(name));
    if (!bytes) return std::nullopt;
    // The tagged form carries the hot spot beside the image.
    auto cursor = raw_image::RawImage::parse_tagged(*bytes);
    if (!cursor) return std::nullopt;
    return CursorPicture{cursor->image.width, cursor->image.height, cursor->hot_x, cursor->hot_y,
                         blit_picture(cursor->image.pixels, palette, true, false, 0)};
}

}  // namespace kh::hud
