/*
 * Builds small art and string files as byte vectors, little-endian. The sprite, frame and font
 * builders first write their tables with zero offsets, then append each item's data and patch its
 * offset with the size the output had just before. The string table works its offsets out ahead
 * instead. Counts and 16-bit offsets are cast without a check, so oversized input wraps. The two
 * code builders turn raw pixels into the codes that the sprite and font builders take.
 */
#include "testkit/art_files.h"

#include <algorithm>

#include "base/le.h"

namespace kh::testkit {

using le::put_u16;
using le::put_u32;

namespace {

// Overwrites four bytes in place, low byte first. They must already exist, because the index is
// unchecked and the vector doesn't grow.
void patch_u32(ByteVec& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Header and records of both sprite formats, each record's offset still 0; returns where
// frame 0's offset field is.
template <class Frame>
std::size_t sprite_header(ByteVec& out, std::uint16_t box_width, std::uint16_t box_height,
                          std::span<const Frame> frames) {
    put_u16(out, static_cast<std::uint16_t>(frames.size()));
    put_u16(out, box_width);
    put_u16(out, box_height);
    for (const Frame& f : frames) {
        out.insert(out.end(), {f.x, f.y, f.width, f.height});
        put_u32(out, 0);
    }
    // The 6-byte header plus the four box bytes of record 0. Records are 8 bytes long, so callers
    // find frame i's field at this value + 8 * i.
    return 6 + 4;
}

}  // namespace

ByteVec grp_file(std::uint16_t box_width, std::uint16_t box_height,
                 std::span<const GrpFrame> frames) {
    ByteVec out;
    const std::size_t first_offset = sprite_header(out, box_width, box_height, frames);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const auto& f = frames[i];
        const auto data = static_cast<std::uint32_t>(out.size());
        // An override changes only the recorded offset; the frame's data is still appended here.
        patch_u32(out, first_offset + 8 * i, f.data_offset.value_or(data));
        // Line offsets count from the start of the frame's own data, so the first equals the
        // table's size. Two lines of 3 and 5 code bytes get offsets 4 and 7.
        std::size_t line_offset = 2 * f.lines.size();
        for (const auto& line : f.lines) {
            put_u16(out, static_cast<std::uint16_t>(line_offset));
            line_offset += line.size();
        }
        for (const auto& line : f.lines) out.insert(out.end(), line.begin(), line.end());
    }
    return out;
}

// Greedy, left to right: the row 0 0 5 5 5 7 8 becomes 82, 43 05, 02 07 08 in hex. An empty row
// gives no codes.
ByteVec grp_line_codes(std::span<const std::uint8_t> row) {
    ByteVec codes;
    std::size_t x = 0;
    const auto same_from = [&](std::size_t at) {
        std::size_t n = 1;
        while (at + n < row.size() && row[at + n] == row[at]) ++n;
        return n;
    };
    while (x < row.size()) {
        const std::size_t same = same_from(x);
        if (row[x] == 0) {
            // The count has seven bits here and six in the other two codes; a longer stretch
            // continues in the next pass.
            const std::size_t n = std::min<std::size_t>(same, 0x7F);
            codes.push_back(static_cast<std::uint8_t>(0x80 | n));
            x += n;
        } else if (same >= 3) {
            const std::size_t n = std::min<std::size_t>(same, 0x3F);
            codes.push_back(static_cast<std::uint8_t>(0x40 | n));
            codes.push_back(row[x]);
            x += n;
        } else {
            // A literal stops before a zero or a run of three, which get their own codes; a pair
            // stays inside it.
            std::size_t n = 0;
            while (x + n < row.size() && n < 0x3F && row[x + n] != 0 && same_from(x + n) < 3) ++n;
            n = std::max<std::size_t>(n, 1);
            codes.push_back(static_cast<std::uint8_t>(n));
            codes.insert(codes.end(), row.begin() + x, row.begin() + x + n);
            x += n;
        }
    }
    return codes;
}

ByteVec frame_file(std::uint16_t box_width, std::uint16_t box_height,
                   std::span<const RawFrame> frames) {
    ByteVec out;
    const std::size_t first_offset = sprite_header(out, box_width, box_height, frames);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const auto& f = frames[i];
        // The flag shares the offset's field as its top bit, and is also set on an overridden
        // offset.
        const std::uint32_t flag = f.wide ? 0x8000'0000u : 0u;
        patch_u32(out, first_offset + 8 * i,
                  f.data_offset.value_or(static_cast<std::uint32_t>(out.size())) | flag);
        out.insert(out.end(), f.pixels.begin(), f.pixels.end());
    }
    return out;
}

ByteVec font_file(std::uint8_t first, std::uint8_t last, std::uint8_t max_width,
                  std::uint8_t height, std::span<const std::optional<FontGlyph>> glyphs) {
    ByteVec out{'F', 'O', 'N', 'T', first, last, max_width, height};
    const std::size_t table = out.size();
    for (std::size_t k = 0; k < glyphs.size(); ++k) put_u32(out, 0);
    for (std::size_t k = 0; k < glyphs.size(); ++k) {
        if (!glyphs[k]) continue;
        // Offsets count from the start of the file. An absent glyph is skipped above, so its entry
        // stays 0.
        patch_u32(out, table + 4 * k, static_cast<std::uint32_t>(out.size()));
        const FontGlyph& g = *glyphs[k];
        out.insert(out.end(), {g.width, g.height, g.x, g.y});
        out.insert(out.end(), g.codes.begin(), g.codes.end());
    }
    return out;
}

font::Font game_like_font() {
    font::Font font;
    font.first = 32;
    font.max_width = 9;
    font.height = 10;
    for (int code = 32; code <= 126; ++code) {
        if (code == 32) {
            // The empty entry keeps glyphs[code - 32] lined up with the character codes.
            font.glyphs.emplace_back();
            continue;
        }
        const auto w = static_cast<std::uint8_t>(3 + code % 6);
        font.glyphs.emplace_back(font::Glyph{std::vector<std::uint8_t>(w * 10u, 1), w, 10, 0, 0});
    }
    return font;
}

// Each code holds a skip in its upper five bits and a colour in its lower three. Forty zeros and
// then colour 3 give F8, which covers 32 pixels, and 43, which skips the other 8 and writes 3.
ByteVec glyph_codes(std::span<const std::uint8_t> pixels) {
    ByteVec codes;
    std::size_t gap = 0;  // zeros since the last code's pixel
    for (const std::uint8_t p : pixels) {
        if (p == 0) {
            ++gap;
            continue;
        }
        for (; gap > 31; gap -= 32) codes.push_back(0xF8);  // skip 31, then a 0
        codes.push_back(static_cast<std::uint8_t>(gap << 3 | (p & 7)));
        gap = 0;
    }
    // Trailing zeros: a skip to the very end finishes the glyph without a write.
    for (; gap > 31; gap -= 32) codes.push_back(0xF8);
    if (gap > 0) codes.push_back(static_cast<std::uint8_t>(gap << 3));
    return codes;
}

ByteVec tbl_file(std::span<const std::string> strings) {
    ByteVec out;
    put_u16(out, static_cast<std::uint16_t>(strings.size()));
    // The strings start right after the count and the offset table. For "ab" and "c" the offsets
    // are 6 and 9, each step counting the NUL.
    std::size_t offset = 2 + 2 * strings.size();
    for (const auto& s : strings) {
        put_u16(out, static_cast<std::uint16_t>(offset));
        offset += s.size() + 1;
    }
    for (const auto& s : strings) {
        out.insert(out.end(), s.begin(), s.end());
        out.push_back(0);
    }
    return out;
}

ByteVec small_pcx(bool with_palette) {
    ByteVec out(128, 0);
    out[0] = 0x0A, out[1] = 5, out[2] = 1, out[3] = 8;
    out[8] = 1;   // xmax
    out[65] = 1;  // planes
    out[66] = 2;  // bytes per line
    // Both values are below 0xC0, so PCX run-length coding reads them as plain pixels.
    out.insert(out.end(), {1, 2});
    if (with_palette) {
        // The marker byte that comes before the 768 palette bytes. The casts below wrap at 256, so
        // index 100 gets (100, 200, 44).
        out.push_back(12);
        for (int i = 0; i < 256; ++i)
            out.insert(out.end(), {std::uint8_t(i), std::uint8_t(2 * i), std::uint8_t(3 * i)});
    }
    return out;
}

}  // namespace kh::testkit
