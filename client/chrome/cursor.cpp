/*
 * Reads and decodes a screen's picture just to obtain its palette, then loads one of two arrow
 * files with that palette, giving up at the first step that fails.
 */
#include "client/chrome/cursor.h"

#include "formats/install.h"
#include "formats/pcx.h"

namespace kh::cursor {

std::optional<hud::CursorPicture> load_arrow(install::GameData& data, std::uint8_t style,
                                             std::string_view picture) {
    auto bytes = data.read(picture);
    if (!bytes) return std::nullopt;
    auto pcx = pcx::Pcx::decode(*bytes);
    if (!pcx || !pcx->palette) return std::nullopt;
    return hud::load_cursor(data, style == 2 ? "arrow_3d.cur" : "o_arrow.cur", *pcx->palette);
}

}  // namespace kh::cursor
