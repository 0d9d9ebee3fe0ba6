/*
 * Builds the in-game art set in memory as pairs of file name and bytes. Four helpers append to one
 * shared list: the HUD with its fonts and texts, the cursors, the sprites and the sounds. Pixels
 * come from small formulas of position, frame and a base index, so the set is the same on every
 * call and a wrong piece or frame tends to show as a wrong colour. Index 0 marks the transparent
 * pixels, and the formulas are packed as raw pictures, frame sheets or GRP sheets by the builders
 * at the top.
 */
#include "testkit/game_art.h"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <set>

#include "base/le.h"
#include "formats/unitart.h"
#include "testkit/art_files.h"
#include "testkit/frontend_art.h"
#include "testkit/wav_writer.h"

namespace kh::testkit {
namespace {

using Files = std::vector<std::pair<std::string, ByteVec>>;

// The order matters: piece_index multiplies a name's position here by 5 to get its colours, so
// moving a name recolours the pieces.
constexpr std::array<std::string_view, 6> kPieces = {"top", "btm", "rgt", "lft0", "lft1", "lft2"};

std::pair<std::uint16_t, std::uint16_t> piece_size(std::string_view name) {
    if (name == "top" || name == "btm") return {kArtTopWidth, kArtBarHeight};
    if (name == "rgt") return {kArtRightWidth, kArtRightHeight};
    if (name == "lft0") return {kArtPanelWidth, kArtPanelTop};
    if (name == "lft1") return {kArtPanelWidth, kArtMinimapPiece};
    // Whatever is not named above gets the size of lft2. The left pieces' heights 24, 136 and 144,
    // with the info box's 176 between them, add up to 480.
    return {kArtPanelWidth, kArtButtons};
}

// Width and height, two bytes each, then the pixels row after row. The caller must pass exactly w
// × h pixels, as nothing here compares the sizes: a 100 × 16 piece makes 1604 bytes.
ByteVec raw_picture(std::uint16_t w, std::uint16_t h, const ByteVec& pixels) {
    ByteVec out;
    le::put_u16(out, w);
    le::put_u16(out, h);
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

// Stripes three pixels wide that move on by one index per row: with base 60 and span 8, pixel (4,
// 2) is 60 + (1 + 2) % 8 = 63. The span must not be 0, and sums past 255 wrap.
ByteVec pattern(std::uint32_t w, std::uint32_t h, std::uint8_t base, std::uint8_t span) {
    ByteVec pixels(std::size_t{w} * h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            pixels[std::size_t{y} * w + x] = static_cast<std::uint8_t>(base + (x / 3 + y) % span);
    return pixels;
}

// An uncompressed frame sheet of `count` frames of w × h, frame k's pixels from base + k.
ByteVec frame_sheet(std::size_t count, std::uint8_t w, std::uint8_t h, std::uint16_t box_h,
                    std::uint8_t base, bool zero_corner) {
    std::vector<RawFrame> frames;
    for (std::size_t k = 0; k < count; ++k) {
        // Neighbouring frames differ by one index at nearly every pixel, but the pictures repeat
        // after 40: in a sheet of 49, frame 40 looks like frame 0. With base 60 the indexes run
        // from 60 to 106.
        ByteVec pixels = pattern(w, h, static_cast<std::uint8_t>(base + k % 40), 8);
        if (zero_corner && !pixels.empty()) pixels[0] = 0;  // shows transparency
        frames.push_back({0, 0, w, h, false, std::move(pixels), std::nullopt});
    }
    return frame_file(w, box_h, frames);
}

// A GRP sheet: frames of w × h, a ring of player colour around a body of `base`.
ByteVec grp_sheet(std::size_t count, std::uint8_t w, std::uint8_t h, std::uint8_t base) {
    std::vector<GrpFrame> frames;
    for (std::size_t k = 0; k < count; ++k) {
        GrpFrame frame{0, 0, w, h, {}, std::nullopt};
        for (std::uint8_t y = 0; y < h; ++y) {
            ByteVec row(w);
            for (std::uint8_t x = 0; x < w; ++x) {
                bool edge = x == 0 || y == 0 || x + 1 == w || y + 1 == h;
                // Corners are tested before edges, since a corner is also an edge: they stay 0,
                // the rest of the rim cycles through 208 to 211, and the body has one index per
                // frame, which repeats every 16 frames.
                bool corner = (x == 0 || x + 1 == w) && (y == 0 || y + 1 == h);
                row[x] = corner ? 0
                         : edge ? static_cast<std::uint8_t>(208 + (x + y) % 4)
                                : static_cast<std::uint8_t>(base + k % 16);
            }
            // Each row is coded on its own, so the frame ends up with one entry in lines per pixel
            // row.
            frame.lines.push_back(grp_line_codes(row));
        }
        frames.push_back(std::move(frame));
    }
    return grp_file(w, h, frames);
}

// Counts from 1 while the vector counts from 0: strings[0] ends in 1.
std::vector<std::string> numbered_texts(std::string_view prefix, std::size_t count) {
    std::vector<std::string> strings;
    for (std::size_t n = 1; n <= count; ++n) strings.push_back(fmt::format("{} {}", prefix, n));
    return strings;
}

// The game's texts, with the command buttons' entries in the form the command card reads:
// the hot key first (Escape for the cancel buttons), the cost kind 1 where the button makes a
// unit or building, then the caption. The keys are those the scenes press.
ByteVec stat_table() {
    std::vector<std::string> strings = numbered_texts("Text", 700);
    struct Entry {
        std::uint16_t number;  // from 1, as the buttons name them
        char key;
        bool costs;
        std::string_view caption;
    };
    constexpr char kEscape = 0x1b;
    constexpr std::array<Entry, 31> kButtons = {{
        {392, 'm', false, "Move"},
        {393, 's', false, "Stop"},
        {394, 'a', false, "Attack"},
        {395, 'r', false, "Repair"},
        {396, 'h', false, "Harvest"},
        {398, 'b', false, "Build basic"},
        {399, 'v', false, "Build advanced"},
        {401, 'g', false, "Return goods"},
        {402, 'g', false, "Attack ground"},
        {403, 't', false, "Stand ground"},
        {404, 'p', false, "Patrol"},
        {405, 'u', false, "Unload"},
        {406, 'd', false, "Demolish"},
        {407, kEscape, false, "Cancel"},
        {408, kEscape, false, "Cancel building"},
        {409, kEscape, false, "Cancel training"},
        {410, kEscape, false, "Cancel research"},
        {269, 'p', true, "Train a worker"},
        {270, 'p', true, "Train a worker"},
        {282, 'f', true, "Train a fighter"},
        {283, 'f', true, "Train a fighter"},
        {271, 'a', true, "Train an archer"},
        {272, 'a', true, "Train an archer"},
        {299, 'b', true, "Build a barracks"},
        {300, 'l', true, "Build a lumber mill"},
        {303, 't', true, "Build a tower"},
        {306, 'f', true, "Build a farm"},
        {307, 'h', true, "Build a hall"},
        {308, 'h', true, "Build a hall"},
        {312, 'w', true, "Build a wall"},
        {314, 's', true, "Build a smithy"},
    }};
    // Replaces the numbered text whole: 392 turns strings[391] into "mMove", and 269 turns
    // strings[268] into 'p', the byte 1 and "Train a worker". The array's size must equal its
    // rows, as a surplus one would have number 0 and index far outside the vector.
    for (const Entry& e : kButtons) {
        std::string& text = strings[e.number - 1u];
        text.assign(1, e.key);
        if (e.costs) text += '\x01';
        text += e.caption;
    }
    return tbl_file(strings);
}

// The network texts, with the messages of a player who leaves (entry 62 without units
// left, 63 and up by the departure's kind) in the form the network scenes wait for, and the
// characters a save name may not hold (entry 104), so that a typed name keeps its letters.
ByteVec network_table() {
    std::vector<std::string> strings = numbered_texts("Net", 200);
    constexpr std::array<std::size_t, 3> kLeaving = {62, 63, 64};
    // These entries count from 0, unlike the button numbers in stat_table.
    for (const std::size_t entry : kLeaving) strings[entry] = "%s left the game";
    // Left alone, this entry would be "Net 105" and would forbid N, e, t, the space and those
    // digits in a save name.
    strings[104] = "*\\/:><|&+^?\"";
    return tbl_file(strings);
}

// The hot spot comes first, then a raw picture with its own size, so the pixels start at byte 8.
ByteVec cursor(std::uint16_t hot_x, std::uint16_t hot_y, std::uint16_t w, std::uint16_t h,
               std::uint8_t base) {
    ByteVec out;
    le::put_u16(out, hot_x);
    le::put_u16(out, hot_y);
    ByteVec pixels = pattern(w, h, base, 4);
    // Clears what lies right of the diagonal; row 2 keeps pixels 0 to 2.
    for (std::uint16_t y = 0; y < h; ++y)
        for (std::uint16_t x = y + 1; x < w; ++x) pixels[std::size_t{y} * w + x] = 0;  // a wedge
    ByteVec picture = raw_picture(w, h, pixels);
    out.insert(out.end(), picture.begin(), picture.end());
    return out;
}

void add_hud(Files& files) {
    for (char race : {'h', 'o'}) {
        for (std::string_view name : kPieces) {
            auto [w, h] = piece_size(name);
            ByteVec pixels(std::size_t{w} * h);
            for (std::uint32_t y = 0; y < h; ++y)
                for (std::uint32_t x = 0; x < w; ++x)
                    pixels[std::size_t{y} * w + x] = piece_index(race, name, x, y);
            // Despite the ending, the bytes are a raw picture with a four-byte size header, not a
            // Windows bitmap.
            files.emplace_back(fmt::format("Art\\{}_{}.bmp", race, name),
                               raw_picture(w, h, pixels));
        }
        const auto base = static_cast<std::uint8_t>(race == 'h' ? 100 : 140);
        files.emplace_back(
            fmt::format("Art\\{}frame.grp", race),
            frame_sheet(4, kArtPanelWidth, kArtInfoHeight, kArtInfoHeight, base, true));
    }
    files.emplace_back("art\\human.grp", frame_sheet(49, 64, 20, 20, 60, true));
    files.emplace_back("art\\orc.grp", frame_sheet(49, 64, 20, 20, 70, true));
    files.emplace_back("Art\\icons.grp", frame_sheet(5, 14, 14, 14, 80, true));
    const std::array<std::string_view, 4> portraits = {"portrait", "s_port", "l_port", "x_port"};
    // The bases 20, 30, 40 and 50 tell the four sheets apart at the same icon number; across
    // numbers they overlap, as frame 10 of the first has the body index of frame 0 of the second.
    for (std::size_t t = 0; t < portraits.size(); ++t)
        files.emplace_back(fmt::format("Art\\unit\\Portrait\\{}.grp", portraits[t]),
                           grp_sheet(kArtIcons, 46, 38, static_cast<std::uint8_t>(20 + 10 * t)));
    files.emplace_back("Art\\font10x.fnt", frontend_font(10));
    files.emplace_back("Art\\font6.fnt", frontend_font(6));
    files.emplace_back("rez\\stat_txt.tbl", stat_table());
    files.emplace_back("rez\\network.tbl", network_table());
}

void add_cursors(Files& files) {
    const std::array<std::string_view, 18> names = {
        "h_arrow.cur",  "o_arrow.cur",  "htarget.cur",  "otarget.cur", "htarget2.cur",
        "otarget2.cur", "htarget3.cur", "otarget3.cur", "select.cur",  "watch.cur",
        "ptr_n.cur",    "ptr_ne.cur",   "ptr_e.cur",    "ptr_se.cur",  "ptr_s.cur",
        "ptr_sw.cur",   "ptr_w.cur",    "ptr_nw.cur"};
    // Size, hot spot and base all vary with the position in the list. The last one, n = 17, is 10
    // × 10 with its hot spot at (1, 2) and indexes 194 to 197, still below the player colours at
    // 208.
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto n = static_cast<std::uint16_t>(i);
        files.emplace_back(
            fmt::format("Art\\{}", names[i]),
            cursor(n % 4, n % 3, static_cast<std::uint16_t>(8 + n % 5),
                   static_cast<std::uint16_t>(9 + n % 4), static_cast<std::uint8_t>(160 + 2 * n)));
    }
}

void add_sprites(Files& files) {
    std::set<std::string> written;
    for (std::uint8_t terrain = 0; terrain < 4; ++terrain)
        for (unsigned type = 0; type < 110; ++type) {
            auto paths = unitart::sprite_paths(static_cast<std::uint8_t>(type), terrain);
            // Types and terrains can share a sheet, so a path is written once, coloured by the
            // first type that names it. The empty test must come before front().
            if (paths.empty() || !written.insert(paths.front()).second) continue;
            // The + 1 keeps the body off index 0, which would make it transparent: type 90 gets 1,
            // not 0.
            files.emplace_back(paths.front(),
                               grp_sheet(5, 24, 24, static_cast<std::uint8_t>(type % 90 + 1)));
        }
    const std::array<std::string_view, 27> missiles = {
        "lightng",  "hammer",  "fireball", "ltfire", "blizzard", "rot",     "hbattle",
        "exorcism", "heal",    "dkatak",   "rune",   "phoon",    "stone",   "bolt",
        "arrow",    "axe",     "torpedo",  "hvfire", "cathit",   "sparkle", "boom",
        "cannon",   "canfire", "canboom",  "fire",   "blackx",   "shadow"};
    for (std::size_t i = 0; i < missiles.size(); ++i)
        files.emplace_back(fmt::format("Art\\Unit\\Other\\{}.grp", missiles[i]),
                           grp_sheet(3, 12, 12, static_cast<std::uint8_t>(100 + i)));
    files.emplace_back("Art\\Unit\\Other\\charms.grp", frame_sheet(4, 10, 10, 10, 190, true));
    for (std::string_view race : {"Human", "Orc"})
        for (std::string_view goods : {"peong", "peonl", "tankero"})
            files.emplace_back(fmt::format("Art\\Unit\\{}\\{}.grp", race, goods),
                               grp_sheet(5, 24, 24, 150));
}

void add_sounds(Files& files) {
    // 441 samples of two bytes, 20 ms at 22050 a second, filled with a fixed byte pattern.
    std::vector<std::uint8_t> samples(441 * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>(i * 37);
    ByteVec wav = WavWriter().fmt({1, 1, 22050, 16, 16}).data(samples).bytes();
    files.emplace_back("Sfx\\Button.wav", wav);
}

}  // namespace

pcx::Palette game_palette() {
    pcx::Palette p{};
    // Red alone equals the index, so a drawn pixel's colour leads back to it. Blue wraps: index 40
    // is (40, 215, 24).
    for (std::size_t i = 0; i < 256; ++i) {
        p[i * 3] = static_cast<std::uint8_t>(i);
        p[i * 3 + 1] = static_cast<std::uint8_t>(255 - i);
        p[i * 3 + 2] = static_cast<std::uint8_t>(i * 7);
    }
    return p;
}

std::uint8_t piece_index(char race, std::string_view name, std::uint32_t x, std::uint32_t y) {
    std::size_t piece = 0;
    while (piece < kPieces.size() && kPieces[piece] != name) ++piece;
    // Human pieces use 1 to 30 and orc ones 33 to 62, five indexes each in 4 × 4 blocks. Orc "rgt"
    // at (9, 5) is 33 + 2 × 5 + (2 + 1) % 5 = 46. An unknown name counts as a seventh piece, and
    // for humans its 31 to 35 run into the orc range.
    const std::uint32_t base = (race == 'h' ? 1 : 33) + static_cast<std::uint32_t>(piece) * 5;
    return static_cast<std::uint8_t>(base + (x / 4 + y / 4) % 5);
}

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> game_art_files() {
    Files files;
    add_hud(files);
    add_cursors(files);
    add_sprites(files);
    add_sounds(files);
    return files;
}

}  // namespace kh::testkit
