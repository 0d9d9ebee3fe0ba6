/*
 * Reads the HUD's files through the game data, turns their palette-indexed pixels into RGBA
 * pictures and builds the HUD's background from them. `load_art` drives the reading: border
 * pieces, info-box sheet, icons, portraits, main font and stat texts must load, and the first
 * failure comes back as an `ArtError`. The button picture, small font, network texts and cursors
 * may fail and then leave an empty or missing value. `compose_background` works from a finished
 * `HudArt` and a layout alone and reads no files.
 */
#include "client/game/hud_art.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "client/game/hud_draw.h"
#include "formats/install.h"

namespace kh::hud {
namespace {

constexpr std::size_t kButtonFrame = 48;
constexpr std::size_t kResourceIcons = 5;
// Ordered by terrain number, so an entry's place matters.
constexpr std::array<std::string_view, 4> kIconSheets = {
    "Art\\unit\\Portrait\\portrait.grp", "Art\\unit\\Portrait\\s_port.grp",
    "Art\\unit\\Portrait\\l_port.grp", "Art\\unit\\Portrait\\x_port.grp"};

ArtError error(std::string context, std::string cause) {
    return {std::move(context), std::move(cause)};
}

// `name` is the file to read, `context` the label an error carries; the two differ for the
// portrait sheet, for example. The install error becomes text here, so callers handle a single
// error type.
std::expected<install::FileBytes, ArtError> read(install::GameData& data, std::string_view name,
                                                 std::string_view context) {
    auto bytes = data.read(name);
    if (!bytes)
        return std::unexpected(error(std::string(context), install::message(bytes.error())));
    return std::move(*bytes);
}

// The frame's pixels as a picture of its width by its height, index 0 transparent.
RgbaPicture frame_picture(const grp::SpriteFrame& frame, const pcx::Palette& palette) {
    const std::uint32_t w = frame_width(frame), h = frame.height;
    // The width is a quotient rounded down, so width times height cannot run past the end of the
    // pixels. A frame of height 0 gives an empty span.
    std::span<const std::uint8_t> pixels(frame.pixels.data(), std::size_t{w} * h);
    return {blit_picture(pixels, palette, true, false, 0), w, h};
}

// Passes false where `frame_picture` passes true, so index 0 is drawn as an ordinary colour and
// leaves no holes in the border.
RgbaPicture opaque(const raw_image::RawImage& piece, const pcx::Palette& palette) {
    return {blit_picture(piece.pixels, palette, false, false, 0), piece.width, piece.height};
}

// For sheets of uncompressed frames. A failed read and a failed decode both carry the caller's
// context.
std::expected<grp::SpriteSheet, ArtError> read_frames(install::GameData& data,
                                                      std::string_view name,
                                                      std::string_view context) {
    auto bytes = KH_TRY(read(data, name, context));
    auto sheet = parse_frames(bytes);
    if (!sheet) return std::unexpected(error(std::string(context), grp::message(sheet.error())));
    return std::move(*sheet);
}

std::expected<grp::SpriteSheet, ArtError> info_sheet(install::GameData& data,
                                                     std::string_view prefix) {
    const std::string name = fmt::format("Art\\{}frame.grp", prefix);
    grp::SpriteSheet sheet = KH_TRY(read_frames(data, name, name));
    // The background uses frame 1 for the info box and frame 0 for the filler under the buttons,
    // so two frames are the least that keeps them apart. `info_backgrounds` clamps higher numbers:
    // with two frames, numbers 2 and 3 both show frame 1.
    if (sheet.frames.size() < 2)
        return std::unexpected(
            error(name, fmt::format("info box sheet has {} frames", sheet.frames.size())));
    return sheet;
}

// A missing file, an undecodable sheet and one too short for the button frame all give no picture
// instead of an error, so the load goes on without it.
std::optional<RgbaPicture> button_sheet_picture(install::GameData& data, bool orc,
                                                const pcx::Palette& palette) {
    auto bytes = data.read(orc ? "art\\orc.grp" : "art\\human.grp");
    if (!bytes) return std::nullopt;
    auto sheet = parse_frames(*bytes);
    if (!sheet) return std::nullopt;
    return button_picture(sheet->frames, palette);
}

std::expected<grp::SpriteSheet, ArtError> icon_sheet(install::GameData& data,
                                                     std::uint8_t terrain) {
    // A terrain past the table, such as 4, takes the first sheet instead of indexing out of
    // bounds.
    std::string_view name = kIconSheets[terrain < kIconSheets.size() ? terrain : 0];
    auto bytes = KH_TRY(read(data, name, "portrait sheet"));
    // Portraits are decoded by `from_grp`; `parse_frames` is for uncompressed frames and does not
    // fit here.
    auto sheet = grp::SpriteSheet::from_grp(bytes);
    if (!sheet) return std::unexpected(error("portrait sheet", grp::message(sheet.error())));
    return std::move(*sheet);
}

std::expected<font::Font, ArtError> main_font(install::GameData& data) {
    auto bytes = KH_TRY(read(data, "Art\\font10x.fnt", "font10x.fnt"));
    auto parsed = font::Font::parse(bytes);
    if (!parsed) return std::unexpected(error("font10x.fnt", font::message(parsed.error())));
    return std::move(*parsed);
}

std::expected<string_table::StringTable, ArtError> stat_texts(install::GameData& data) {
    auto bytes = KH_TRY(read(data, "rez\\stat_txt.tbl", "stat_txt.tbl"));
    auto table = parse_strings(bytes);
    if (!table) return std::unexpected(error("stat_txt.tbl", string_table::message(table.error())));
    return std::move(*table);
}

// Optional, unlike `stat_texts`: a failed read or parse gives an empty table, and the cause is
// dropped.
string_table::StringTable network_texts(install::GameData& data) {
    auto bytes = data.read("rez\\network.tbl");
    if (!bytes) return {};
    return parse_strings(*bytes).value_or(string_table::StringTable{});
}

std::map<std::string, CursorPicture, std::less<>> load_cursors(install::GameData& data, bool orc,
                                                               const pcx::Palette& palette) {
    std::map<std::string, CursorPicture, std::less<>> cursors;
    for (core::Cursor shape : core::Cursor::all()) {
        std::string_view name = cursor_file(shape, orc);
        // A cursor that does not load is left out of the map, so a lookup by file name must allow
        // for a miss. Shapes that share a file end up as one entry.
        if (auto picture = load_cursor(data, name, palette))
            cursors.insert_or_assign(std::string(name), std::move(*picture));
    }
    return cursors;
}

// Places a piece at every step from `from` while below `end` and the canvas's `limit`;
// a piece of size 0 steps by 1.
template <class Place>
void repeat(std::int64_t from, std::int64_t end, std::uint32_t limit, std::uint32_t step,
            Place place) {
    // Positions are counted in 64 bits so that adding a step near the 32-bit limit does not wrap.
    // A step of 0 would never reach `end`.
    const std::int64_t by = std::max<std::uint32_t>(step, 1);
    end = std::min<std::int64_t>(end, limit);
    // Skips ahead by whole steps, so the pattern keeps its phase: from -100 with a step of 32 it
    // adds (3 - 1) * 32 and starts at -36, and the next piece at -4 reaches into the canvas.
    if (from < -by) from += (-from / by - 1) * by;  // the pieces wholly before the canvas
    for (std::int64_t at = from; at < end; at += by) place(static_cast<std::int32_t>(at));
}

// Holds a 64-bit position at the nearest int32 limit, where a plain cast could wrap to the other
// side of the canvas.
std::int32_t saturate(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

std::string ArtError::text() const {
    return context.empty() ? cause : fmt::format("{}: {}", context, cause);
}

std::uint32_t frame_width(const grp::SpriteFrame& frame) {
    // The division drops an incomplete last row: 10 pixels at height 3 give a width of 3, and
    // `frame_picture` then uses 9 of them.
    return static_cast<std::uint32_t>(frame.pixels.size() / std::max<std::size_t>(frame.height, 1));
}

// The file name doubles as the error's context. Despite the `.bmp` ending the bytes are decoded by
// `RawImage::parse`.
std::expected<raw_image::RawImage, ArtError> load_piece(std::string_view prefix,
                                                        install::GameData& data,
                                                        std::string_view name) {
    const std::string file = fmt::format("Art\\{}_{}.bmp", prefix, name);
    auto bytes = KH_TRY(read(data, file, file));
    auto piece = raw_image::RawImage::parse(bytes);
    if (!piece) return std::unexpected(error(file, raw_image::message(piece.error())));
    return std::move(*piece);
}

std::optional<RgbaPicture> button_picture(std::span<const grp::SpriteFrame> frames,
                                          const pcx::Palette& palette) {
    if (frames.size() <= kButtonFrame) return std::nullopt;
    return frame_picture(frames[kButtonFrame], palette);
}

// With 3 frames and n = 5 the result has 3 pictures, so a caller must check its size before
// indexing.
std::vector<RgbaPicture> frame_pictures(std::span<const grp::SpriteFrame> frames, std::size_t n,
                                        const pcx::Palette& palette) {
    std::vector<RgbaPicture> pictures;
    for (std::size_t i = 0; i < std::min(n, frames.size()); ++i)
        pictures.push_back(frame_picture(frames[i], palette));
    return pictures;
}

std::vector<std::bitset<256>> palette_sets(std::span<const grp::SpriteFrame> frames) {
    // Pixels are single bytes, so an index cannot exceed the 256 bits. A frame without pixels
    // keeps an empty set.
    std::vector<std::bitset<256>> sets(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i)
        for (std::uint8_t v : frames[i].pixels) sets[i].set(v);
    return sets;
}

std::array<RgbaPicture, 4> info_backgrounds(const std::array<std::uint32_t, 4>& numbers,
                                            const grp::SpriteSheet& sheet,
                                            const pcx::Palette& palette) {
    std::array<RgbaPicture, 4> pictures;
    // In an empty sheet `size() - 1` would wrap to a huge number and the clamp below would let a
    // bad index through. The caller gets four empty pictures instead.
    if (sheet.frames.empty()) return pictures;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        std::size_t frame = std::min<std::size_t>(numbers[i], sheet.frames.size() - 1);
        pictures[i] = frame_picture(sheet.frames[frame], palette);
    }
    return pictures;
}

// A file that cannot be read and one that does not parse are both passed over, so the order of
// `names` is the order of preference.
std::optional<font::Font> first_font(std::span<const std::string_view> names,
                                     install::GameData& data) {
    for (std::string_view name : names) {
        auto bytes = data.read(name);
        if (!bytes) continue;
        if (auto parsed = font::Font::parse(*bytes)) return std::move(*parsed);
    }
    return std::nullopt;
}

std::expected<grp::SpriteSheet, grp::SpriteError> parse_frames(
    std::span<const std::uint8_t> bytes) {
    return grp::SpriteSheet::from_raw_frames(bytes);
}

std::expected<string_table::StringTable, string_table::TblError> parse_strings(
    std::span<const std::uint8_t> bytes) {
    return string_table::StringTable::parse(bytes);
}

std::expected<HudArt, ArtError> load_art(install::GameData& data, std::uint8_t terrain,
                                         std::uint8_t race, const pcx::Palette& palette) {
    const bool orc = race != 0;
    const std::string_view prefix = orc ? "o" : "h";
    // The pieces stay in their raw form until the required files have loaded; their widths and
    // heights are needed again for the measures at the end.
    raw_image::RawImage top = KH_TRY(load_piece(prefix, data, "top"));
    raw_image::RawImage btm = KH_TRY(load_piece(prefix, data, "btm"));
    raw_image::RawImage rgt = KH_TRY(load_piece(prefix, data, "rgt"));
    raw_image::RawImage lft0 = KH_TRY(load_piece(prefix, data, "lft0"));
    raw_image::RawImage lft1 = KH_TRY(load_piece(prefix, data, "lft1"));
    raw_image::RawImage lft2 = KH_TRY(load_piece(prefix, data, "lft2"));
    grp::SpriteSheet info = KH_TRY(info_sheet(data, prefix));
    // The one optional read among the required ones: its failure leaves `button` empty and does
    // not end the load.
    std::optional<RgbaPicture> button = button_sheet_picture(data, orc, palette);
    grp::SpriteSheet icons = KH_TRY(read_frames(data, "Art\\icons.grp", "icons.grp"));
    grp::SpriteSheet portraits = KH_TRY(icon_sheet(data, terrain));
    font::Font font = KH_TRY(main_font(data));
    string_table::StringTable texts = KH_TRY(stat_texts(data));

    HudArt art;
    // From here on nothing returns an error; what fails to load stays empty in `art`.
    art.network_texts = network_texts(data);
    art.cursors = load_cursors(data, orc, palette);
    art.top = opaque(top, palette);
    art.btm = opaque(btm, palette);
    art.rgt = opaque(rgt, palette);
    art.lft0 = opaque(lft0, palette);
    art.lft1 = opaque(lft1, palette);
    art.lft2 = opaque(lft2, palette);
    art.info_backgrounds = info_backgrounds({0, 1, 2, 3}, info, palette);
    art.resource_icons = frame_pictures(icons.frames, kResourceIcons, palette);
    // Must come before `portraits` is moved into `art.icon_sheet` below, since the move may leave
    // it without frames.
    art.icon_colours = palette_sets(portraits.frames);
    constexpr std::array<std::string_view, 1> kSmallFont = {"Art\\font6.fnt"};
    art.small_font = first_font(kSmallFont, data);
    art.icon_sheet = std::move(portraits);
    art.font = std::move(font);
    art.texts = std::move(texts);
    art.button_picture = std::move(button);
    art.palette = palette;
    // The measures come from the loaded art, not from constants, so replacement pieces of another
    // size carry their own measures along.
    art.panel_top_height = lft0.height;
    art.minimap_piece_height = lft1.height;
    art.info_height = info.height;
    art.buttons_height = lft2.height;
    art.panel_width = lft0.width;
    art.bar_height = top.height;
    art.orc = orc;
    return art;
}

RgbaPicture compose_background(const HudArt& art, const game::Layout& layout) {
    const std::uint32_t W = layout.canvas.width, H = layout.canvas.height;
    // Zero bytes are fully transparent, so the map area stays open wherever no piece is drawn. The
    // size is computed as `size_t` to keep the product out of 32-bit arithmetic.
    RgbaPicture picture{std::vector<std::uint8_t>(std::size_t{W} * H * 4, 0), W, H};
    // The clip is shared drawing state: it is lifted so that an earlier one cannot cut the
    // background, and put back before returning. An early return added in between would have to
    // restore it too.
    const std::optional<Rect> clip = set_clip(std::nullopt);
    const Rect& view = layout.viewport;
    // Widened before subtracting: a canvas of 480 with a bottom piece of 500 gives -20, where
    // unsigned arithmetic would wrap to a huge number.
    const std::int32_t bottom = saturate(std::int64_t{H} - art.btm.height);
    // Both bars advance by the top piece's width, so a bottom piece of another width would overlap
    // or leave gaps. The last piece may run past the map area's right edge; the right border is
    // drawn later and covers it where the two overlap.
    repeat(view.x, view.right(), W, art.top.width, [&](std::int32_t x) {
        draw_picture(picture, x, 0, art.top);
        draw_picture(picture, x, bottom, art.btm);
    });
    const std::int32_t right_edge = saturate(view.right());
    repeat(0, H, H, art.rgt.height,
           [&](std::int32_t y) { draw_picture(picture, right_edge, y, art.rgt); });
    draw_picture(picture, 0, 0, art.lft0);
    // `panel_top_height` is the height of `lft0`, so `lft1` joins it directly below.
    draw_picture(picture, 0, saturate(art.panel_top_height), art.lft1);
    draw_picture(picture, layout.info.x, layout.info.y, art.info_backgrounds[1]);
    draw_picture(picture, layout.buttons.x, layout.buttons.y, art.lft2);
    // Fills the left column from the buttons' lower edge to the canvas's end. Nothing is drawn
    // when the buttons already reach that far.
    repeat(layout.buttons.bottom(), H, H, art.info_backgrounds[0].height,
           [&](std::int32_t y) { draw_picture(picture, 0, y, art.info_backgrounds[0]); });
    set_clip(clip);
    return picture;
}

}  // namespace kh::hud
