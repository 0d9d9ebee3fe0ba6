/*
 * Checks decoding, drawing and loading of tilesets against small inputs built in memory. The
 * helpers at the top write each table in its binary layout, and `sample` joins them into a tileset
 * whose pixels reveal which minitile and position they came from. Drawing tests compare those
 * numbers with positions worked out by hand, and prefilled buffers show what was left alone. The
 * loading tests replace file access with `Files`, which records every request, so both the reading
 * order and the point where loading stops can be checked.
 */
#include "formats/tileset.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/le.h"

namespace kh::tileset {
namespace {

using Bytes = std::vector<std::uint8_t>;

using le::put_u16;

Bytes u16s(std::initializer_list<std::uint16_t> values) {
    Bytes b;
    for (std::uint16_t v : values) put_u16(b, v);
    return b;
}

// Minitile n's pixel (x, y) is n * 64 + y * 8 + x (mod 256), so each pixel tells where it
// came from.
Bytes numbered_minitiles(std::size_t count) {
    // The numbers wrap at 256, so pixels are unique only within the first four minitiles.
    Bytes b(count * 64);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i);
    return b;
}

// One 42-byte cv4 entry whose variants name sixteen consecutive megatiles, with the extra words
// zero.
Bytes group(std::uint16_t first_megatile, std::uint16_t flags) {
    Bytes b;
    for (std::uint16_t v = 0; v < 16; ++v)
        put_u16(b, static_cast<std::uint16_t>(first_megatile + v));
    for (int i = 0; i < 4; ++i) put_u16(b, 0);
    put_u16(b, flags);
    return b;
}

// One 32-byte vx4 entry that repeats the same minitile word in all sixteen squares.
Bytes megatile(std::uint16_t word) {
    Bytes b;
    for (int i = 0; i < 16; ++i) put_u16(b, word);
    return b;
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Two groups (flags 0x11, 0x22), megatiles 0–3 each made of one minitile word (minitile
// 1 plain, mirrored, flipped, turned), and two minitiles.
Tileset sample() {
    // Words 4 to 7 all name minitile 1 (4 / 4 to 7 / 4), and their low two bits run through the
    // four orientations. Its pixels are 64 to 127, so a drawn pixel can't be confused with the 0
    // or 0xee of an untouched one.
    auto t = Tileset::build(Bytes(768, 0), join({group(0, 0x11), group(16, 0x22)}),
                            join({megatile(4), megatile(5), megatile(6), megatile(7)}),
                            numbered_minitiles(2));
    // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_TRUE(t.has_value());
    return *t;
}

TEST(Tileset, BuildSizeErrorsInOrder) {
    const Bytes ppl(768, 0);
    // Several inputs are wrong at once, and each following call repairs the one just reported.
    // This pins the order of the checks, with the palette last although it is the first argument.
    EXPECT_EQ(Tileset::build(ppl, Bytes(43), Bytes(33), Bytes(100)).error(),
              TilesetError::bad_size("cv4", 43, 42));
    EXPECT_EQ(Tileset::build(ppl, Bytes(42), Bytes(33), Bytes(100)).error(),
              TilesetError::bad_size("vx4", 33, 32));
    EXPECT_EQ(Tileset::build(Bytes(767), Bytes(42), Bytes(32), Bytes(100)).error(),
              TilesetError::bad_size("vr4", 100, 64));
    EXPECT_EQ(Tileset::build(Bytes(767), Bytes(42), Bytes(32), Bytes(64)).error(),
              TilesetError::bad_palette(767));
    EXPECT_TRUE(Tileset::build(ppl, Bytes{}, Bytes{}, Bytes{}).has_value());
    EXPECT_EQ(message(TilesetError::bad_size("cv4", 43, 42)),
              "cv4 has 43 bytes, not a multiple of 42");
    EXPECT_EQ(message(TilesetError::bad_palette(767)), "palette has 767 bytes, expected 768");
    EXPECT_EQ(message(TilesetError::bad_table(14, 3, 2)),
              "change table of 14 bytes doesn't hold its 3 x 2 entries");
    EXPECT_EQ(debug_text(TilesetError::bad_size("cv4", 43, 42)),
              "BadSize { file: \"cv4\", len: 43, unit: 42 }");
    EXPECT_EQ(debug_text(TilesetError::bad_palette(767)), "BadPalette(767)");
    EXPECT_EQ(debug_text(TilesetError::bad_table(14, 3, 2)),
              "BadTable { len: 14, columns: 3, rows: 2 }");
}

TEST(Tileset, BuildSplitsTheTablesAndWidensThePalette) {
    Bytes ppl(768, 0);
    // Pairs of input and widened value. 15 and 16 lie on either side of the first carry from c /
    // 16: 60 + 0 and 64 + 1. The inputs above 63 overflow a byte: 255 gives 1020 + 15 = 1035,
    // which leaves 11.
    const std::pair<std::uint8_t, std::uint8_t> widened[] = {
        {0, 0}, {1, 4}, {15, 60}, {16, 65}, {32, 130}, {63, 255}, {64, 4}, {255, 11}};
    for (std::size_t i = 0; i < std::size(widened); ++i) ppl[i] = widened[i].first;
    Bytes cv4 = group(7, 0xbeef);
    // The extra words start at byte 32, so word 3 is at 32 + 2 * 3 = 38; setting the low bytes
    // gives the values 1 and 4.
    cv4[32] = 0x01;  // extra word 0
    cv4[38] = 0x04;  // extra word 3
    const auto t =
        Tileset::build(ppl, cv4, u16s({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}),
                       numbered_minitiles(3));
    ASSERT_TRUE(t.has_value());
    for (std::size_t i = 0; i < std::size(widened); ++i)
        EXPECT_EQ(t->palette[i], widened[i].second) << int(widened[i].first);
    ASSERT_EQ(t->groups.size(), 1u);
    EXPECT_EQ(t->groups[0].megatiles[0], 7);
    EXPECT_EQ(t->groups[0].megatiles[15], 22);
    EXPECT_EQ(t->groups[0].extra, (std::array<std::uint16_t, 4>{1, 0, 0, 4}));
    EXPECT_EQ(t->groups[0].flags, 0xbeef);
    ASSERT_EQ(t->megatiles.size(), 1u);
    EXPECT_EQ(t->megatiles[0][15], 16);
    EXPECT_EQ(t->minitiles.size(), 192u);
    EXPECT_FALSE(t->wall.has_value());
}

// The 32 x 32 square drawn for megatile m into a buffer of 0xee at stride 40.
Bytes draw(const Tileset& t, std::size_t m) {
    // Each row has 8 spare bytes after the 32 drawn ones, so a write past the square's right edge
    // changes a 0xee.
    Bytes dest(40 * 32, 0xee);
    t.draw_megatile(m, dest, 40);
    return dest;
}

TEST(Tileset, DrawMegatileMirrorsAndFlips) {
    const Tileset t = sample();
    struct Case {
        const char* name;
        std::size_t megatile;
        bool mirror;
        bool flip;
    };
    const Case cases[] = {
        {"plain", 0, false, false},
        {"mirrored", 1, true, false},
        {"flipped", 2, false, true},
        {"turned by half a turn", 3, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes d = draw(t, c.megatile);
        for (std::size_t y = 0; y < 32; ++y) {
            for (std::size_t x = 0; x < 32; ++x) {
                // Works backwards from the drawn pixel to its source. With mirroring, x = 0 comes
                // from column 7, so the first pixel is 64 + 7 = 71. Using x % 8 is enough because
                // all sixteen squares show the same minitile.
                const std::size_t sx = c.mirror ? 7 - x % 8 : x % 8;
                const std::size_t sy = c.flip ? 7 - y % 8 : y % 8;
                ASSERT_EQ(d[y * 40 + x], 64 + sy * 8 + sx) << x << "," << y;
            }
            for (std::size_t x = 32; x < 40; ++x) ASSERT_EQ(d[y * 40 + x], 0xee);
        }
    }
}

TEST(Tileset, DrawMegatileSkipsWhatIsNotThere) {
    // Minitile words: square 0 names minitile 2 (past the pixels), the others minitile 0.
    Bytes vx4 = u16s({8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // Only minitiles 0 and 1 exist, and word 8 names 8 / 4 = 2, the first number out of range.
    const auto t = Tileset::build(Bytes(768), group(0, 0), vx4, numbered_minitiles(2));
    ASSERT_TRUE(t.has_value());
    const Bytes d = draw(*t, 0);
    // The first and last pixels of square 0 keep the fill. The next two checks read square 1 at
    // its first pixel and square 4 at its second, showing that the skip doesn't end the drawing.
    EXPECT_EQ(d[0], 0xee);
    EXPECT_EQ(d[7 * 40 + 7], 0xee);
    EXPECT_EQ(d[8], 0);
    EXPECT_EQ(d[8 * 40 + 1], 1);

    // A megatile beyond the tileset draws nothing.
    EXPECT_EQ(draw(*t, 1), Bytes(40 * 32, 0xee));
    EXPECT_EQ(draw(*t, 65535), Bytes(40 * 32, 0xee));
}

TEST(Tileset, RenderTilesCountsWhatItCannotDraw) {
    Tileset t = sample();
    // Group 0 variant 1 is megatile 1 (mirrored); group 1 variants name megatiles 16–31,
    // which do not exist; group 2 does not exist.
    const std::vector<std::uint16_t> values = {1, 0, 16, 3, 2 * 16 + 3, 0};
    const RenderedTiles r = t.render_tiles(values, 3, 2);
    ASSERT_EQ(r.pixels.size(), 3u * 32 * 2 * 32);
    EXPECT_EQ(r.undrawn, 2u);
    const std::size_t stride = 96;
    // Each position picks a pixel that tells the orientations apart: mirrored, the first pixel
    // comes from column 7; turned, it comes from the last pixel of the minitile, number 63. Drawn
    // pixels are at least 64 here, so a 0 proves that a tile stayed blank.
    EXPECT_EQ(r.pixels[0], 64 + 7);                 // tile (0, 0), mirrored
    EXPECT_EQ(r.pixels[32 + 8 * stride], 64);       // tile (1, 0), plain
    EXPECT_EQ(r.pixels[64 + 5 * stride + 3], 0);    // tile (2, 0), undrawn
    EXPECT_EQ(r.pixels[32 * stride], 64 + 63);      // tile (0, 1), turned
    EXPECT_EQ(r.pixels[32 * stride + 32 + 31], 0);  // tile (1, 1), undrawn

    const std::vector<std::uint16_t> valid = {0, 1, 2, 3};
    EXPECT_EQ(t.render_tiles(valid, 2, 2).undrawn, 0u);
    // An empty map is valid: zero values satisfy the size check and the picture has no pixels.
    EXPECT_EQ(t.render_tiles({}, 0, 0).pixels.size(), 0u);
}

TEST(Tileset, TileFlags) {
    const Tileset t = sample();
    // 5 and 31 fall in groups 0 and 1. 32 / 16 = 2 is the first group past the end, and 0xffff
    // gives 4095, the highest group a value can name.
    EXPECT_EQ(t.tile_flags(5), 0x11);
    EXPECT_EQ(t.tile_flags(31), 0x22);
    EXPECT_EQ(t.tile_flags(32), 0);
    EXPECT_EQ(t.tile_flags(0xffff), 0);
}

TEST(Tileset, ChangeTables) {
    const auto ok = read_change_table(u16s({3, 2, 10, 11, 12, 20, 21, 22}));
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->columns, 3);
    EXPECT_EQ(ok->rows, 2);
    EXPECT_EQ(ok->values, (std::vector<std::uint16_t>{10, 11, 12, 20, 21, 22}));

    Bytes odd = u16s({1, 1, 9});
    odd.push_back(0x77);  // a trailing odd byte is ignored
    EXPECT_EQ(read_change_table(odd)->values, std::vector<std::uint16_t>{9});
    // Zero columns make the product 0 whatever the rows, so a bare header is a valid empty table.
    EXPECT_TRUE(read_change_table(u16s({0, 5}))->values.empty());

    // One entry too few, then one too many: 7 words leave 5 entries and 9 words leave 7, where 3 x
    // 2 needs 6.
    EXPECT_EQ(read_change_table(u16s({3, 2, 1, 2, 3, 4, 5})).error(),
              TilesetError::bad_table(14, 3, 2));
    EXPECT_EQ(read_change_table(u16s({3, 2, 1, 2, 3, 4, 5, 6, 7})).error(),
              TilesetError::bad_table(18, 3, 2));
    // Three bytes make only one whole word, so the header isn't read and the error reports 0 x 0.
    EXPECT_EQ(read_change_table(Bytes(3, 1)).error(), TilesetError::bad_table(3, 0, 0));
    EXPECT_EQ(read_change_table(Bytes{}).error(), TilesetError::bad_table(0, 0, 0));
}

TEST(Tileset, FileNames) {
    const auto forest = file_names(0);
    ASSERT_TRUE(forest.has_value());
    EXPECT_EQ(*forest,
              (TilesetFiles{"Art\\bgs\\Forest\\forest.ppl", "Art\\bgs\\Forest\\forest.cv4",
                            "Art\\bgs\\Forest\\forest.vx4", "Art\\bgs\\Forest\\forest.vr4",
                            "Art\\bgs\\Forest\\nf_wall.bin", "Art\\bgs\\Forest\\nf_tree.bin",
                            "Art\\bgs\\Forest\\nf_rock.bin"}));
    const auto xswamp = file_names(3);
    ASSERT_TRUE(xswamp.has_value());
    EXPECT_EQ((*xswamp)[0], "Art\\bgs\\XSwamp\\xswamp.ppl");
    EXPECT_EQ((*xswamp)[6], "Art\\bgs\\XSwamp\\nx_rock.bin");
    EXPECT_EQ((*file_names(1))[3], "Art\\bgs\\Iceland\\iceland.vr4");
    EXPECT_EQ((*file_names(2))[4], "Art\\bgs\\Swamp\\ns_wall.bin");
    EXPECT_EQ(file_names(4), std::nullopt);
}

// A stand-in for the game data: files by name, and the names asked for in order.
struct Files {
    std::map<std::string, Bytes> files;
    std::vector<std::string> asked;

    std::expected<Bytes, std::string> operator()(const std::string& name) {
        // Recorded before the lookup, so a request for a missing file counts too.
        asked.push_back(name);
        const auto it = files.find(name);
        // The string error type here becomes the error type of `load`, which is why `wrap` must
        // also yield a string.
        if (it == files.end()) return std::unexpected("file not found: " + name);
        return it->second;
    }
};

std::string wrap(const TilesetError& e) { return "tileset: " + message(e); }

// The smallest set that loads. The change tables differ in shape and content (1 x 1, 0 x 0 and 2 x
// 1), so a table stored in the wrong member shows up.
Files swamp_files() {
    const TilesetFiles names = *file_names(2);
    Files f;
    f.files[names[0]] = Bytes(768, 0);
    f.files[names[1]] = group(0, 1);
    f.files[names[2]] = megatile(0);
    f.files[names[3]] = numbered_minitiles(1);
    f.files[names[4]] = u16s({1, 1, 5});
    f.files[names[5]] = u16s({0, 0});
    f.files[names[6]] = u16s({2, 1, 7, 8});
    return f;
}

TEST(Tileset, LoadReadsTheFilesInOrderAndStopsAtTheFirstFailure) {
    const TilesetFiles names = *file_names(2);
    Files f = swamp_files();
    const auto t = load(names, f, wrap);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(f.asked, std::vector<std::string>(names.begin(), names.end()));
    EXPECT_EQ(t->wall->values, std::vector<std::uint16_t>{5});
    // An empty tree table is still present after loading, unlike after a plain `build`, which sets
    // no change tables.
    EXPECT_EQ(t->tree->columns, 0);
    EXPECT_EQ(t->rock->values, (std::vector<std::uint16_t>{7, 8}));

    Files bad_cv4 = swamp_files();
    bad_cv4.files[names[1]] = Bytes(43);
    // The missing rock file must go unnoticed. Sizes are checked once all four main files are
    // read, so loading stops after 4 requests, not 2.
    bad_cv4.files.erase(names[6]);
    EXPECT_EQ(load(names, bad_cv4, wrap).error(),
              "tileset: cv4 has 43 bytes, not a multiple of 42");
    EXPECT_EQ(bad_cv4.asked.size(), 4u);

    Files no_tree = swamp_files();
    // The tree file is missing and the rock file malformed; the tree comes first and wins. A read
    // error passes through as it is, without the "tileset: " prefix that `wrap` adds.
    no_tree.files.erase(names[5]);
    no_tree.files[names[6]] = Bytes(3);
    EXPECT_EQ(load(names, no_tree, wrap).error(), "file not found: Art\\bgs\\Swamp\\ns_tree.bin");

    Files bad_rock = swamp_files();
    // Everything before the last file is good, so this failure comes from the final pass of the
    // change table loop and does go through `wrap`.
    bad_rock.files[names[6]] = Bytes(3);
    EXPECT_EQ(load(names, bad_rock, wrap).error(),
              "tileset: change table of 3 bytes doesn't hold its 0 x 0 entries");
}

}  // namespace
}  // namespace kh::tileset
