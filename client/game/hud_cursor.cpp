/*
 * Turns a cursor shape and a race into a file name, reads such a file into a coloured picture with
 * its hot spot, and looks up loaded pictures by the same name. Loading and lookup meet only in
 * that name, so the keys of the art's cursor map must be the names cursor_file gives.
 */
#include "client/game/hud_cursor.h"

#include <string>

#include "client/game/hud_art.h"
#include "client/game/hud_draw.h"
#include "formats/install.h"
#include "formats/raw_image.h"

namespace kh::hud {

std::string_view cursor_file(core::Cursor shape, bool orc) {
    using enum core::CursorKind;
    switch (shape.kind) {
        case Arrow:
            return orc ? "o_arrow.cur" : "h_arrow.cur";
        case TargetNone:
            return orc ? "otarget.cur" : "htarget.cur";
        case TargetOther:
            return orc ? "otarget2.cur" : "htarget2.cur";
        case TargetOwn:
            return orc ? "otarget3.cur" : "htarget3.cur";
        case Magnify:
            return "select.cur";
        case Watch:
            return "watch.cur";
        // Directions are resolved by the table after the switch.
        case Edge:
            break;
    }
    // Columns west, none, east by rows north, none, south.
    static constexpr std::string_view kEdges[3][3] = {
        {"ptr_nw.cur", "ptr_n.cur", "ptr_ne.cur"},
        {"ptr_w.cur", "ptr_nw.cur", "ptr_e.cur"},
        {"ptr_sw.cur", "ptr_s.cur", "ptr_se.cur"},
    };
    // Also catches a kind outside the enumeration, and keeps both table indexes within 0 to 2.
    if (shape.kind != Edge || shape.dx < -1 || shape.dx > 1 || shape.dy < -1 || shape.dy > 1)
        return "ptr_nw.cur";
    // dx = 1, dy = −1 picks row 0, column 2: ptr_ne.cur.
    return kEdges[shape.dy + 1][shape.dx + 1];
}

std::optional<CursorPicture> load_cursor(install::GameData& data, std::string_view name,
                                         const pcx::Palette& palette) {
    auto bytes = data.read("Art\\" + std::string(name));
    if (!bytes) return std::nullopt;
    auto cursor = raw_image::RawImage::parse_tagged(*bytes);
    if (!cursor) return std::nullopt;
    const raw_image::RawImage& image = cursor->image;
    return CursorPicture{
        {blit_picture(image.pixels, palette, true, false, 0), image.width, image.height},
        cursor->hot_x,
        cursor->hot_y};
}

const CursorPicture* cursor_set(const HudArt& art, core::Cursor shape) {
    auto it = art.cursors.find(cursor_file(shape, art.orc));
    // The pointer leads into the art's map, so it must not outlive that entry.
    return it == art.cursors.end() ? nullptr : &it->second;
}

}  // namespace kh::hud
