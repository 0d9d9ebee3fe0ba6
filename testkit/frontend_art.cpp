/*
 * Builds the menu pictures, fonts, text tables and sounds in memory as pairs of an archive-style
 * name and the file's bytes. The contents are computed from loop counters and fixed text, so two
 * runs give the same bytes and neighbouring files can be told apart. frontend_art_files gathers
 * the set: pictures first, then fonts, tables and sounds. The picture path runs from block_indexes
 * and frontend_palette through pcx_file, which run-length codes each line with put_line.
 */
#include "testkit/frontend_art.h"

#include <fmt/format.h>

#include <array>
#include <functional>
#include <string_view>

#include "base/le.h"
#include "testkit/art_files.h"
#include "testkit/wav_writer.h"

namespace kh::testkit {

namespace {

using Files = std::vector<std::pair<std::string, std::vector<std::uint8_t>>>;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kWidth = 640;
constexpr std::uint16_t kHeight = 480;
// The count shares its byte with the two top bits that mark a run, which leaves six bits: 0xC0 |
// 63 is 0xFF.
constexpr std::uint8_t kMaxRun = 63;

// One line's runs: a run of one, below 0xC0, is its byte alone.
void put_line(Bytes& out, std::span<const std::uint8_t> line) {
    // Works on one line at a time, so no run crosses into the next line. A block of 80 pixels of
    // value 5 becomes runs of 63 and 17: FF 05 D1 05. An empty line writes nothing.
    for (std::size_t x = 0; x < line.size();) {
        std::size_t run = 1;
        while (x + run < line.size() && run < kMaxRun && line[x + run] == line[x]) ++run;
        // A lone value of 0xC0 or more would be read back as a count, so it gets a count of one
        // before it: 0xC8 is stored as C1 C8.
        if (run > 1 || line[x] >= 0xC0) out.push_back(static_cast<std::uint8_t>(0xC0 | run));
        out.push_back(line[x]);
        x += run;
    }
}

Files pictures() {
    Files files;
    // The acts: each campaign and race's first act carries the palette of all four.
    const std::array<std::string_view, 4> sets = {"umaact", "orcact", "2xhact", "2xoact"};
    for (std::size_t s = 0; s < sets.size(); ++s) {
        for (int act = 1; act <= 4; ++act) {
            // Gives the sixteen act pictures bases of their own, from 4 to 64 in steps of 4: the
            // second set's act 2 has 16 + 8 = 24. With the 63 that block_indexes adds at most, the
            // highest index is 127.
            const auto base = static_cast<std::uint8_t>(16 * s + 4 * act);
            std::optional<pcx::Palette> palette;
            // Acts 2 to 4 leave this empty, and pcx_file then ends the file after the pixels; a
            // reader has to keep the first act's palette for them.
            if (act == 1) palette = frontend_palette(static_cast<std::uint8_t>(s));
            files.emplace_back(
                fmt::format("Art\\{}{}.pcx", sets[s], act),
                pcx_file(kWidth, kHeight, block_indexes(kWidth, kHeight, base), palette));
        }
    }
    const std::array<std::string_view, 18> named = {
        "Art\\TitleMenu_BNE.pcx", "Art\\Title_Rel_BNE.pcx", "Art\\hdspatch.pcx", "Art\\slash.pcx",
        "Art\\ogreknit.pcx",      "Art\\odspatch.pcx",      "Art\\dethnite.pcx", "Art\\mage.pcx",
        "Art\\dragon.pcx",        "Art\\griffon.pcx",       "Art\\hwinglu.pcx",  "Art\\hlosglu.pcx",
        "Art\\owinglu.pcx",       "Art\\olosglu.pcx",       "art\\humanv.pcx",   "art\\orcv.pcx",
        "Art\\credits.pcx",       "Art\\2xcredit.pcx"};
    for (std::size_t i = 0; i < named.size(); ++i) {
        // Tints start at 4 because the act sets use 0 to 3, so no two palettes here are the same.
        // The last picture has base 51 and tint 21.
        const auto n = static_cast<std::uint8_t>(i);
        files.emplace_back(named[i],
                           pcx_file(kWidth, kHeight, block_indexes(kWidth, kHeight, 3 * n),
                                    frontend_palette(static_cast<std::uint8_t>(4 + n))));
    }
    return files;
}

// Passes entry numbers from 1 to `count`, so the conditions in the callers' lambdas are on
// one-based numbers.
Bytes numbered(std::size_t count, const std::function<std::string(std::size_t)>& text) {
    std::vector<std::string> texts;
    for (std::size_t n = 1; n <= count; ++n) texts.push_back(text(n));
    return tbl_file(texts);
}

Files tables() {
    Files files;
    // Odd entries the acts' titles, even ones their subtitles, some with é and ü.
    constexpr std::array<std::string_view, 4> kRoman = {"I", "II", "III", "IV"};
    files.emplace_back("rez\\acts.tbl", numbered(32, [&](std::size_t n) {
                           const std::size_t act = (n - 1) / 2;
                           if (n % 2 == 1) return fmt::format("Act {}", kRoman[act % 4]);
                           if (act % 3 == 0) return fmt::format("The Caf\xE9 of Tide {}", act + 1);
                           // The literal is split because a hex escape takes in every hex digit
                           // after it, and the "c" that follows would become part of it. The
                           // accented letters are single bytes, not UTF-8.
                           return fmt::format(
                               "R\xFC"
                               "ckkehr {}",
                               act + 1);
                       }));
    // Entries 1-52 the missions' objectives, 60-111 their titles.
    files.emplace_back("rez\\objctivs.tbl", numbered(111, [](std::size_t n) {
                           // Missions are numbered from 0 here: entry 1 and entry 60 both belong
                           // to mission 0, entry 52 and entry 111 to mission 51. Entries 53 to 59
                           // are filler that keeps the titles at their places.
                           if (n <= 52) {
                               return fmt::format(
                                   "- Hold the ford of mission {}.\n"
                                   "- Keep the lantern lit.",
                                   n - 1);
                           }
                           if (n >= 60) return fmt::format("Mission {} of ours", n - 60);
                           return fmt::format("Spare {}", n);
                       }));
    files.emplace_back("rez\\rank_txt.tbl", numbered(41, [](std::size_t n) {
                           if (n == 40) return std::string("The Lantern Fell");
                           if (n == 41) return std::string("The Lantern Holds");
                           return fmt::format("{} Rank {}", n % 2 == 1 ? "Human" : "Orc", n);
                       }));
    files.emplace_back("rez\\tips.tbl", numbered(60, [](std::size_t n) {
                           return fmt::format(
                               "Tip {}: a lantern in the window guides the "
                               "boats home through the fog.",
                               n);
                       }));
    files.emplace_back("rez\\finale.tbl", numbered(4, [](std::size_t n) {
                           return fmt::format(
                               "The tide turned at last.\n\nEnding {} of "
                               "ours, and the harbour slept.",
                               n);
                       }));
    // Counted from 0: a title and a list of names per page.
    files.emplace_back("rez\\creditsBNE.tbl", numbered(4, [](std::size_t n) {
                           if (n % 2 == 1) return fmt::format("Page {}", (n + 1) / 2);
                           return std::string("Ada Keel\nBo Haven\nCy Tiller");
                       }));
    for (std::string_view list : {"rez\\crdt_lst.tbl", "rez\\crelst2x.tbl"}) {
        // Entries 1, 5 and 9 are headings, each followed by three names; both lists get the same
        // text.
        files.emplace_back(list, numbered(12, [](std::size_t n) {
                               return n % 4 == 1 ? fmt::format("Crew {}", n)
                                                 : fmt::format("Sailor {}", n);
                           }));
    }
    // The briefings' narrations, entry 1 of each mission's table.
    const std::array<std::pair<std::string_view, int>, 4> narrations = {
        {{"human", 14}, {"orc", 14}, {"2xhum", 12}, {"2xorc", 12}}};
    // The four counts add up to 52, the number of missions that have objectives above.
    for (const auto& [prefix, missions] : narrations) {
        for (int m = 1; m <= missions; ++m) {
            files.emplace_back(fmt::format("rez\\{}{}.tbl", prefix, m),
                               numbered(1, [&](std::size_t) {
                                   return fmt::format(
                                       "Narration of {} {}: the bells rang "
                                       "over the water.",
                                       prefix, m);
                               }));
        }
    }
    return files;
}

Files sounds() {
    const std::array<std::string_view, 21> names = {
        "Sfx\\rank.wav", "Sfx\\numbers.wav", "Sfx\\hact.wav", "Sfx\\oact.wav",
        "Speech\\humvict.wav", "Speech\\orcvict.wav", "Speech\\vur2e\\humvict1.wav",
        "Speech\\vur2e\\humvict2.wav", "Speech\\vur2e\\orcvict1.wav", "Speech\\vur2e\\orcvict2.wav",
        "Speech\\vur2e\\orcvict3.wav",
        // The first missions' spoken briefings, and the second human mission's.
        "Speech\\hum_1_1.wav", "Speech\\hum_1_2.wav", "Speech\\orc_1_1.wav", "Speech\\hum_2_1.wav",
        "Speech\\hum_2_2.wav", "Speech\\vur2e\\hum1_1.wav", "Speech\\vur2e\\hum1_2.wav",
        "Speech\\vur2e\\orc1_1.wav", "Speech\\vur2e\\orc1_2.wav", "Speech\\vur2e\\orc1_3.wav"};
    Files files;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // A tenth of a second of a tone of its own, so each sound differs.
        std::vector<std::int16_t> samples(2205);
        // A sawtooth: the product is taken modulo 64 before scaling, so samples stay between -8192
        // and 7936. The step grows with the file's place in the list, from 3 for the first to 23
        // for the last, which sets the pitch.
        for (std::size_t s = 0; s < samples.size(); ++s)
            samples[s] = static_cast<std::int16_t>((s * (i + 3) % 64) * 256 - 8192);
        files.emplace_back(names[i], WavWriter().fmt({}).samples16(samples).bytes());
    }
    return files;
}

}  // namespace

// Needs a width and height of at least 1 and no fewer than width * height indexes, row by row
// without padding; none of this is checked.
std::vector<std::uint8_t> pcx_file(std::uint16_t width, std::uint16_t height,
                                   std::span<const std::uint8_t> indexes,
                                   const std::optional<pcx::Palette>& palette) {
    // Lines are padded to an even byte count, as the format asks.
    const auto line_bytes = static_cast<std::uint16_t>(width + width % 2);
    Bytes out(128, 0);
    out[0] = 0x0A;  // manufacturer
    out[1] = 5;     // version
    out[2] = 1;     // run-length coded
    out[3] = 8;     // bits per pixel
    // The header holds the last column and row, not the size: 640 by 480 is stored as 639 and 479.
    // The first column and row stay 0 from the fill.
    le::set_u16(out, 8, static_cast<std::uint16_t>(width - 1));
    le::set_u16(out, 10, static_cast<std::uint16_t>(height - 1));
    le::set_u16(out, 12, 72);
    le::set_u16(out, 14, 72);
    out[65] = 1;  // planes
    le::set_u16(out, 66, line_bytes);
    le::set_u16(out, 68, 1);  // colour palette
    // Reused for each row. Only the first `width` bytes are overwritten, so the padding byte of an
    // odd width stays 0.
    Bytes line(line_bytes, 0);
    for (std::size_t y = 0; y < height; ++y) {
        std::copy_n(indexes.begin() + static_cast<std::ptrdiff_t>(y * width), width, line.begin());
        put_line(out, line);
    }
    // Readers look for the marker byte 12 exactly 769 bytes before the end of the file, so nothing
    // may be appended after the palette.
    if (palette) {
        out.push_back(12);
        out.insert(out.end(), palette->begin(), palette->end());
    }
    return out;
}

std::vector<std::uint8_t> block_indexes(std::uint16_t width, std::uint16_t height,
                                        std::uint8_t base) {
    Bytes indexes(std::size_t{width} * height);
    // Blocks are 80 by 60 pixels whatever the picture's size, numbered eight to a row. At 640 by
    // 480 that gives 64 blocks with values from base to base + 63; pixel (100, 130) gets base + 1
    // + 16. Sums above 255 wrap.
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x)
            indexes[y * width + x] = static_cast<std::uint8_t>(base + x / 80 + y / 60 * 8);
    return indexes;
}

pcx::Palette frontend_palette(std::uint8_t tint) {
    pcx::Palette p{};
    for (std::size_t i = 0; i < 256; ++i) {
        // Red equals the index whatever the tint, so a shown colour leads back to its index; green
        // and blue carry the tint. Index 100 with tint 1 gives 100, 84, 138.
        p[3 * i] = static_cast<std::uint8_t>(i);
        p[3 * i + 1] = static_cast<std::uint8_t>((i * 3 + tint * 40) % 256);
        p[3 * i + 2] = static_cast<std::uint8_t>(255 - (i + tint * 17) % 256);
    }
    return p;
}

std::vector<std::uint8_t> frontend_font(std::uint8_t height) {
    std::vector<std::optional<FontGlyph>> glyphs;
    // Glyphs are placed by code from 32 on, so the space needs an entry even though it has no
    // pixels; without it each later glyph would move down by one code.
    glyphs.emplace_back();  // the space
    for (int code = 33; code <= 255; ++code) {
        // Widths run from 2 to 6 and pixel values from 1 to 4, both shifting with the code, so
        // neighbouring characters differ and no pixel is 0.
        const auto w = static_cast<std::uint8_t>(2 + code % 5);
        Bytes pixels(std::size_t{w} * height);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<std::uint8_t>(1 + (i + code) % 4);
        glyphs.push_back(FontGlyph{w, height, 0, 0, glyph_codes(pixels)});
    }
    return font_file(32, 255, 7, height, glyphs);
}

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> frontend_art_files() {
    Files files = pictures();
    // Gives font12x, font32 and font50; only the smallest has the "x" in its name.
    for (std::uint8_t height : {12, 32, 50})
        files.emplace_back(fmt::format("Art\\font{}{}.fnt", height, height == 12 ? "x" : ""),
                           frontend_font(height));
    for (auto* part : {tables, sounds}) {
        Files more = part();
        files.insert(files.end(), std::make_move_iterator(more.begin()),
                     std::make_move_iterator(more.end()));
    }
    return files;
}

}  // namespace kh::testkit
