// The HUD's art, read once per game through the game data (so that mods replace it file by
// file): the border pieces, the info-panel backgrounds, the icons, the button picture, the
// fonts, the text tables, the cursors and the palette; and the background composed from
// the pieces for a layout.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/picture.h"
#include "client/game/hud_cursor.h"
#include "client/game/layout.h"
#include "formats/font.h"
#include "formats/grp.h"
#include "formats/pcx.h"
#include "formats/raw_image.h"
#include "formats/string_table.h"

namespace kh::install {
class GameData;
}

namespace kh::hud {

// Why the art did not load: what was being read and what went wrong.
struct ArtError {
    std::string context;  // the file, or the piece of art
    std::string cause;
    // "{context}: {cause}", or the cause alone.
    std::string text() const;
    friend bool operator==(const ArtError&, const ArtError&) = default;
};

// Where the minimap sits in its piece: x, the offset below the panel's top, its size.
struct MinimapBox {
    std::uint32_t x = 24;
    std::uint32_t y_offset = 2;
    std::uint32_t width = 128;
    std::uint32_t height = 128;
};

struct HudArt {
    RgbaPicture top, btm, rgt, lft0, lft1, lft2;  // opaque border pieces
    std::array<RgbaPicture, 4> info_backgrounds;
    std::vector<RgbaPicture> resource_icons;  // gold, lumber, oil, mana, food; at most 5
    string_table::StringTable network_texts;
    grp::SpriteSheet icon_sheet;
    std::vector<std::bitset<256>> icon_colours;  // per icon frame: the indexes it uses
    font::Font font;
    string_table::StringTable texts;
    std::optional<RgbaPicture> button_picture;
    std::optional<font::Font> small_font;
    std::map<std::string, CursorPicture, std::less<>> cursors;  // by file name
    pcx::Palette palette{};
    std::uint32_t panel_top_height = 0;      // A: lft0's height
    std::uint32_t minimap_piece_height = 0;  // B: lft1's height
    std::uint32_t info_height = 0;           // C: the info-box sheet's height
    std::uint32_t buttons_height = 0;        // D: lft2's height
    MinimapBox minimap_box;
    std::uint32_t panel_width = 0;  // L: lft0's width
    std::uint32_t bar_height = 0;   // T: top's height
    bool orc = false;
};

// The whole art for a terrain (0 to 3) and a race (0 human, any other orc); the first
// failure ends the load.
std::expected<HudArt, ArtError> load_art(install::GameData& data, std::uint8_t terrain,
                                         std::uint8_t race, const pcx::Palette& palette);

// The raw picture "Art\" + prefix + "_" + name + ".bmp".
std::expected<raw_image::RawImage, ArtError> load_piece(std::string_view prefix,
                                                        install::GameData& data,
                                                        std::string_view name);

// A frame's width: its pixel count divided by its height (0 counts as 1).
std::uint32_t frame_width(const grp::SpriteFrame& frame);

// Frame 48 of a button sheet, index 0 transparent; none with fewer than 49 frames.
std::optional<RgbaPicture> button_picture(std::span<const grp::SpriteFrame> frames,
                                          const pcx::Palette& palette);
// The first n frames (fewer when there are fewer), index 0 transparent.
std::vector<RgbaPicture> frame_pictures(std::span<const grp::SpriteFrame> frames, std::size_t n,
                                        const pcx::Palette& palette);
// Per frame, the palette indexes its pixels use.
std::vector<std::bitset<256>> palette_sets(std::span<const grp::SpriteFrame> frames);
// Frames min(number, last frame) of a sheet with frames, index 0 transparent.
std::array<RgbaPicture, 4> info_backgrounds(const std::array<std::uint32_t, 4>& numbers,
                                            const grp::SpriteSheet& sheet,
                                            const pcx::Palette& palette);
// The first of the files that reads and parses as a font.
std::optional<font::Font> first_font(std::span<const std::string_view> names,
                                     install::GameData& data);
// Decodes read bytes as an uncompressed frame sheet or a string table.
std::expected<grp::SpriteSheet, grp::SpriteError> parse_frames(std::span<const std::uint8_t> bytes);
std::expected<string_table::StringTable, string_table::TblError> parse_strings(
    std::span<const std::uint8_t> bytes);

// The HUD's background for the layout's canvas: the pieces around a transparent map area.
RgbaPicture compose_background(const HudArt& art, const game::Layout& layout);

}  // namespace kh::hud
