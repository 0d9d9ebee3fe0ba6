/*
 * Checks Pcx::decode from two sides. Hand-built byte vectors, assembled from a Header, run codes
 * and an optional palette, pin down the refusals, the run coding and the exact file length from
 * which a palette counts. Pictures converted by ImageMagick then show that files from another
 * writer give back their colours, or fail with the header bytes that rule them out. The second
 * group needs the `convert` command on the machine, since it goes through the shell and files in a
 * temporary folder.
 */
#include "formats/pcx.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testkit/art_files.h"
#include "testkit/temp_dir.h"

namespace kh::pcx {
namespace {

using testkit::ByteVec;

// The defaults describe a valid 1 × 1 picture, so a case changes just the field it is about. The
// box corners are inclusive: xmin 0 with xmax 0 is one pixel wide.
struct Header {
    std::uint8_t manufacturer = 0x0A;
    std::uint8_t encoding = 1;
    std::uint8_t bits_per_pixel = 8;
    std::uint16_t xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    std::uint8_t planes = 1;
    std::uint16_t bytes_per_line = 1;
};

// A hand-made PCX: the 128-byte header, the codes as given, then a marked palette when
// one is given.
ByteVec pcx_file(const Header& h, const ByteVec& codes,
                 const std::optional<Palette>& palette = {}) {
    // Header bytes not set below stay 0; the decoder reads none of them.
    ByteVec out(128, 0);
    out[0] = h.manufacturer;
    out[1] = 5;
    out[2] = h.encoding;
    out[3] = h.bits_per_pixel;
    // Stores the low byte first, as the decoder's 16-bit reads expect: 0x0102 becomes 02 01.
    const auto put = [&](std::size_t at, std::uint16_t v) {
        out[at] = static_cast<std::uint8_t>(v);
        out[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    put(4, h.xmin);
    put(6, h.ymin);
    put(8, h.xmax);
    put(10, h.ymax);
    out[65] = h.planes;
    put(66, h.bytes_per_line);
    out.insert(out.end(), codes.begin(), codes.end());
    if (palette) {
        // The marker has to sit directly before the 768 palette bytes, which makes it the 769th
        // byte from the end, where the decoder looks for it.
        out.push_back(12);
        out.insert(out.end(), palette->begin(), palette->end());
    }
    return out;
}

// Places the box at (0, 0), so the last column is width - 1. A width or height of 0 would wrap to
// 0xFFFF and describe 65,536 pixels. The line length is taken as given, which lets a case ask for
// one that is too short.
Header sized(std::uint16_t width, std::uint16_t height, std::uint16_t bytes_per_line) {
    Header h;
    h.xmax = width - 1;
    h.ymax = height - 1;
    h.bytes_per_line = bytes_per_line;
    return h;
}

// Neighbouring bytes always differ, so a palette copied from one byte too early or too late can't
// compare equal. Values wrap at 256: entry 0 is 1, entry 1 is 6, entry 51 is 256 and is stored as
// 0.
Palette ramp_palette() {
    Palette p;
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 5 + 1);
    return p;
}

// The part of a decoded picture the table of cases compares. The palette is left out and has its
// own test.
struct Picture {
    std::uint16_t width, height;
    ByteVec pixels;
    bool operator==(const Picture&) const = default;
};

// Keeps the error as it is, so one comparison in the table covers both outcomes: the sizes and
// pixels of a success, or the kind and header bytes of a failure.
std::expected<Picture, PcxError> picture_of(const ByteVec& bytes) {
    const auto pcx = Pcx::decode(bytes);
    if (!pcx) return std::unexpected(pcx.error());
    return Picture{pcx->width, pcx->height, pcx->pixels};
}

TEST(PcxTest, HandMadeEdgeCases) {
    Header bpp4 = sized(2, 2, 2);
    bpp4.bits_per_pixel = 4;
    Header four_planes = sized(2, 2, 2);
    four_planes.planes = 4;
    Header raw = sized(2, 2, 2);
    raw.encoding = 0;
    Header not_zsoft = sized(1, 1, 1);
    not_zsoft.manufacturer = 0x0B;
    // 3 to 2 would come out as a width of 0, so the order of the corners has to be checked before
    // the size is computed.
    Header x_reversed = sized(1, 1, 1);
    x_reversed.xmin = 3;
    x_reversed.xmax = 2;
    Header y_reversed = sized(1, 1, 1);
    y_reversed.ymin = 1;
    // 0 to 0xFFFF spans 65,536 pixels, one more than a 16-bit width can hold; cut to 16 bits it
    // would be 0.
    Header wide_65536 = sized(1, 1, 0);
    wide_65536.xmax = 0xFFFF;
    Header tall_65536 = sized(1, 1, 1);
    tall_65536.ymax = 0xFFFF;
    Header offset_box = sized(1, 1, 4);  // 3 × 2 at (10, 20), lines padded to 4 bytes
    offset_box.xmin = 10;
    offset_box.xmax = 12;
    offset_box.ymin = 20;
    offset_box.ymax = 21;
    // The box passes the geometry checks, but three bytes of codes can give at most 3 × 32 = 96
    // pixels by the decoder's bound. It must fail on that bound, before a buffer of several
    // gigabytes is allocated.
    Header huge = sized(0xFFFF, 0xFFFF, 0xFFFF);
    huge.xmin = 1;
    huge.ymin = 1;
    struct Case {
        const char* name;
        ByteVec bytes;
        std::expected<Picture, PcxError> want;
    };
    // A code from 0xC0 up is a run: its low six bits are the count and the next byte the value, so
    // 0xC3, 7 gives three 7s. A pixel of 0xC5 can't stand alone and needs a run even for a single
    // copy. 0xFF, 3 asks for 63 copies, of which the last line takes two. The 127-byte case starts
    // with the right manufacturer byte, so its length alone refuses it.
    const Case cases[] = {
        {"127 bytes", ByteVec(127, 0x0A), std::unexpected(PcxError::not_pcx())},
        {"not manufacturer 0x0A", pcx_file(not_zsoft, {1}), std::unexpected(PcxError::not_pcx())},
        {"4 bits per pixel", pcx_file(bpp4, {1, 2}),
         std::unexpected(PcxError::unsupported(4, 1, 1))},
        {"4 planes", pcx_file(four_planes, {1, 2}),
         std::unexpected(PcxError::unsupported(8, 4, 1))},
        {"encoding 0", pcx_file(raw, {1, 2}), std::unexpected(PcxError::unsupported(8, 1, 0))},
        {"xmax below xmin", pcx_file(x_reversed, {1}), std::unexpected(PcxError::not_pcx())},
        {"ymax below ymin", pcx_file(y_reversed, {1}), std::unexpected(PcxError::not_pcx())},
        {"bytes per line below the width", pcx_file(sized(4, 1, 3), {1, 2, 3, 4}),
         std::unexpected(PcxError::not_pcx())},
        {"65,536 wide with 0 bytes per line", pcx_file(wide_65536, {}),
         std::unexpected(PcxError::not_pcx())},
        {"65,536 high", pcx_file(tall_65536, {1}), std::unexpected(PcxError::not_pcx())},
        {"65535 × 65535 from 3 bytes", pcx_file(huge, {0xFF, 1, 2}),
         std::unexpected(PcxError::truncated())},
        {"literals", pcx_file(sized(3, 2, 3), {1, 2, 3, 4, 5, 6}),
         Picture{3, 2, {1, 2, 3, 4, 5, 6}}},
        {"runs, also of values from 0xC0", pcx_file(sized(3, 2, 3), {0xC3, 7, 0xC2, 0xC5, 9}),
         Picture{3, 2, {7, 7, 7, 0xC5, 0xC5, 9}}},
        {"a run across a line's end", pcx_file(sized(2, 2, 2), {1, 0xC2, 8, 2}),
         Picture{2, 2, {1, 8, 8, 2}}},
        {"padding bytes dropped", pcx_file(offset_box, {1, 2, 3, 0x3E, 4, 5, 6, 0x3E}),
         Picture{3, 2, {1, 2, 3, 4, 5, 6}}},
        {"a run overshooting the last line", pcx_file(sized(2, 2, 2), {1, 2, 0xFF, 3}),
         Picture{2, 2, {1, 2, 3, 3}}},
        {"a run of 0 writes nothing", pcx_file(sized(2, 1, 2), {0xC0, 9, 1, 2}),
         Picture{2, 1, {1, 2}}},
        {"codes end early", pcx_file(sized(2, 2, 2), {1, 2, 3}),
         std::unexpected(PcxError::truncated())},
        {"run code as the last byte", pcx_file(sized(2, 2, 2), {1, 2, 3, 0xC1}),
         std::unexpected(PcxError::truncated())},
        {"no codes", pcx_file(sized(1, 1, 1), {}), std::unexpected(PcxError::truncated())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(picture_of(c.bytes), c.want);
    }
}

// 896 is the 128-byte header plus 768 palette bytes. A palette needs one byte more, for the
// marker, so the test stands on both sides of that limit and then spoils the marker.
TEST(PcxTest, PaletteNeedsMoreThan896Bytes) {
    // 896 bytes: the marker would sit at byte 127, inside the header.
    ByteVec short_file = pcx_file(sized(1, 1, 1), {5});
    // The single code 5 fills the 1 × 1 picture, and decoding stops there, so the 0x33 filler is
    // never read as codes.
    short_file[127] = 12;
    short_file.resize(896, 0x33);
    const auto without = Pcx::decode(short_file);
    ASSERT_TRUE(without);
    EXPECT_FALSE(without->palette);
    EXPECT_EQ(without->pixels, ByteVec{5});

    // 897 bytes: the first code (the pixel value 12) doubles as the marker.
    const Palette palette = ramp_palette();
    // With no codes given, the marker lands at offset 128, where decoding starts. 12 is below 0xC0
    // and so a plain pixel, which completes the picture.
    const ByteVec long_file = pcx_file(sized(1, 1, 1), {}, palette);
    ASSERT_EQ(long_file.size(), 897u);
    const auto with = Pcx::decode(long_file);
    ASSERT_TRUE(with);
    EXPECT_EQ(with->pixels, ByteVec{12});
    EXPECT_EQ(with->palette, palette);

    // The file has 898 bytes, so the marker is at 129, after the one code. Changing it to 11 loses
    // the palette but must not fail the picture.
    ByteVec unmarked = pcx_file(sized(1, 1, 1), {1}, palette);
    unmarked[unmarked.size() - 769] = 11;
    const auto none = Pcx::decode(unmarked);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->palette);
}

// ImageMagick as an independent writer: it writes 8-bit, 1-plane pictures with a trailing
// palette for paletted images of three colours or more, with bytes per line equal to the
// width.
class ImageMagickPcx : public testing::Test {
  protected:
    // Colours are compared rather than palette indices, because the order of the palette is the
    // writer's choice.
    struct Rgb {
        std::uint8_t r, g, b;
        bool operator==(const Rgb&) const = default;
    };

    // Writes the picture as a PPM and has `convert` turn it into a PCX with `options`.
    ByteVec convert(int width, int height, const std::vector<Rgb>& rgb,
                    const std::string& options) {
        ByteVec ppm;
        // The binary PPM head; the maximum of 255 means one byte per channel, so each pixel below
        // is three raw bytes.
        const std::string head =
            "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
        ppm.insert(ppm.end(), head.begin(), head.end());
        for (const Rgb& c : rgb) ppm.insert(ppm.end(), {c.r, c.g, c.b});
        const auto in = dir_.write("in.ppm", ppm);
        const auto out = dir_ / "out.pcx";
        // The quotes keep each path one shell word, while `options` stays unquoted so that it can
        // hold several words.
        const std::string command =
            "convert '" + in.string() + "' " + options + " 'pcx:" + out.string() + "'";
        // An ASSERT can't be used in a function that returns a value, so a failed command is
        // recorded and the run goes on. If no output file exists, the result is empty, and the
        // caller has to cope with that.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream file(out, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    // GoogleTest builds a new fixture object for each test, so the tests don't share this folder.
    testkit::TempDir dir_;
};

TEST_F(ImageMagickPcx, PalettedPicturesDecodeToTheirColours) {
    struct Case {
        const char* name;
        int width, height;
    };
    // Odd widths, lines longer than one run (63), a single pixel.
    for (const Case c :
         {Case{"37 by 23", 37, 23}, Case{"200 by 5", 200, 5}, Case{"1 by 1", 1, 1}}) {
        SCOPED_TRACE(c.name);
        std::vector<Rgb> rgb;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                // Long runs of one colour along each line, 40 colours in all.
                const int k = (x / 70 + y * 3 + (x % 70 > 60 ? x : 0)) % 40;
                // k is at most 39, so red stays within 234 and green at 60 or more without
                // wrapping. Red alone tells all values of k apart.
                rgb.push_back({static_cast<std::uint8_t>(k * 6),
                               static_cast<std::uint8_t>(255 - k * 5),
                               static_cast<std::uint8_t>(k * k % 256)});
            }
        }
        // The formula would give (0, 255, 0) for the single pixel, which can't show red and blue
        // swapped; three different channel values can.
        if (c.width * c.height < 3) rgb = {{10, 200, 30}};
        const ByteVec bytes = convert(c.width, c.height, rgb, "-type Palette");
        // Makes sure the writer produced the layout under test, so that a different one fails here
        // and not as a decoder error. The length check must come first, as bytes 3 and 65 are read
        // next.
        ASSERT_GE(bytes.size(), 128u);
        ASSERT_EQ(bytes[3], 8);
        ASSERT_EQ(bytes[65], 1);
        const auto pcx = Pcx::decode(bytes);
        ASSERT_TRUE(pcx);
        EXPECT_EQ(pcx->width, c.width);
        EXPECT_EQ(pcx->height, c.height);
        ASSERT_TRUE(pcx->palette);
        // The loop indexes both vectors with i, so their sizes must agree first.
        ASSERT_EQ(pcx->pixels.size(), rgb.size());
        for (std::size_t i = 0; i < rgb.size(); ++i) {
            const std::uint8_t index = pcx->pixels[i];
            const Rgb got{(*pcx->palette)[3 * index], (*pcx->palette)[3 * index + 1],
                          (*pcx->palette)[3 * index + 2]};
            // Stops at the first wrong pixel instead of reporting up to 1,000 of them.
            ASSERT_EQ(got, rgb[i]) << "pixel " << i;
        }
    }
}

TEST_F(ImageMagickPcx, OtherLayoutsAreUnsupported) {
    // Four pixels for a 2 × 2 picture, with just two colours so that one bit per pixel is enough
    // for the palette case.
    const std::vector<Rgb> two_colours = {{0, 0, 0}, {255, 255, 255}, {255, 255, 255}, {0, 0, 0}};
    struct Case {
        const char* name;
        std::string options;
        PcxError want;
    };
    const Case cases[] = {
        {"true colour: three planes", "-type TrueColor", PcxError::unsupported(8, 3, 1)},
        {"two-colour palette: one bit per pixel", "-type PaletteMatte",
         PcxError::unsupported(1, 1, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pcx = Pcx::decode(convert(2, 2, two_colours, c.options));
        ASSERT_FALSE(pcx);
        // Compares the reported header bytes too, not just the kind of failure.
        EXPECT_EQ(pcx.error(), c.want);
    }
}

}  // namespace
}  // namespace kh::pcx
