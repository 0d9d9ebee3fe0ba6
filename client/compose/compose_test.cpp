/*
 * Checks the colour tables and the CPU compositor against slower calculations and hand-worked
 * values. The encoder and blend tables are compared with the pow() definition, and the
 * compositor's fast paths with a per-pixel reference drawn on a copy of the same canvas. Picture
 * owns the pixels and lends them as Canvas or Image views, so it has to outlive the requests built
 * from it. Malformed requests must leave the canvas as it was.
 */
#include "client/compose/compose.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "client/compose/cpu.h"

namespace kh::compose {
namespace {

using cpu::Canvas;
using cpu::DrawRequest;
using cpu::Image;

struct Picture {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> bytes;
    // The default fill is opaque black, so an untouched canvas pixel reads 0 in the colour tests.
    Picture(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> fill = {0, 0, 0, 255})
        : width(w), height(h) {
        for (std::size_t i = 0; i < std::size_t{w} * h; ++i)
            bytes.insert(bytes.end(), fill.begin(), fill.end());
    }
    Canvas canvas() { return {bytes, width, height}; }
    Image image() const { return {bytes, width, height}; }
    std::uint8_t* at(std::uint32_t x, std::uint32_t y) {
        return &bytes[(std::size_t{y} * width + x) * 4];
    }
};

// A 4x1 source with red values 10, 20, 30, 40, opaque.
Picture ramp() {
    Picture p(4, 1);
    // Writes the first byte of the pixel only; green and blue stay 0 and alpha stays 255.
    for (std::uint32_t x = 0; x < 4; ++x) *p.at(x, 0) = static_cast<std::uint8_t>(10 * (x + 1));
    return p;
}

// Reads the top row only, which is enough for the one-row pictures; lower rows are checked through
// at().
std::vector<int> reds(Picture& p) {
    std::vector<int> out;
    for (std::uint32_t x = 0; x < p.width; ++x) out.push_back(*p.at(x, 0));
    return out;
}

TEST(ClampRect, CutsToTheCanvas) {
    EXPECT_EQ(clamp_rect({-5, -1, 700, 500}, 640, 480), (Rect{0, 0, 640, 480}));
    EXPECT_EQ(clamp_rect({10, 20, 30, 40}, 640, 480), (Rect{10, 20, 30, 40}));
    // Both x edges are cut to 640, which leaves no width.
    EXPECT_TRUE(clamp_rect({700, 0, 800, 10}, 640, 480).empty());
    EXPECT_TRUE(clamp_rect({30, 0, 10, 10}, 640, 480).empty());  // x1 < x0
}

TEST(SrgbEncoder, MatchesPowForEveryBlend) {
    // Every value a blend of two bytes can reach, in the f32 arithmetic of the compositor.
    const auto& lin = srgb_to_linear_table();
    const SrgbEncoder& encode = srgb_encoder();
    std::size_t mismatches = 0;
    // Alpha 0 and 255 are left out because the compositor skips or copies those pixels without
    // blending. The remaining 254 alphas give about 16.6 million combinations.
    for (std::uint32_t a = 1; a < 255; ++a) {
        float w = static_cast<float>(a) / 255.0f;
        float keep = 1.0f - w;
        for (std::uint32_t d = 0; d < 256; ++d)
            for (std::uint32_t s = 0; s < 256; ++s) {
                float c = lin[d] * keep + lin[s] * w;
                // Mismatches are summed and checked once, which avoids one expectation per
                // combination.
                mismatches += encode(c) != linear_to_srgb_byte_exact(c);
            }
    }
    EXPECT_EQ(mismatches, 0u);
    // Each byte's first value, and the float just below it.
    for (std::uint32_t k = 1; k < 256; ++k) {
        float lo = 0, hi = 1;
        // Bisects over bit patterns as the encoder's constructor does, until lo and hi are
        // neighbouring floats. These are the values where an error in the first-value table or the
        // bucket index would show.
        while (std::bit_cast<std::uint32_t>(hi) - std::bit_cast<std::uint32_t>(lo) > 1) {
            float mid = std::bit_cast<float>(
                (std::bit_cast<std::uint32_t>(lo) + std::bit_cast<std::uint32_t>(hi)) / 2);
            (linear_to_srgb_byte_exact(mid) >= k ? hi : lo) = mid;
        }
        EXPECT_EQ(encode(hi), linear_to_srgb_byte_exact(hi)) << k;
        EXPECT_EQ(encode(lo), linear_to_srgb_byte_exact(lo)) << k;
    }
    EXPECT_EQ(encode(-1.0f), 0);
    // NaN fails the comparison c > 0 and so takes the same exit as negative values.
    EXPECT_EQ(encode(NAN), 0);
    EXPECT_EQ(encode(1.5f), 255);
}

TEST(BlendTable, MatchesTheBlendWithPow) {
    const auto& lin = srgb_to_linear_table();
    // 1 and 254 are the extreme partial alphas; the other two lie between them.
    for (std::uint32_t a : {1u, 64u, 128u, 254u}) {
        const BlendTable& table = blend_table(static_cast<std::uint8_t>(a));
        float w = static_cast<float>(a) / 255.0f;
        std::size_t mismatches = 0;
        for (std::uint32_t d = 0; d < 256; ++d)
            for (std::uint32_t s = 0; s < 256; ++s)
                mismatches += table[d * 256 + s] !=
                              linear_to_srgb_byte_exact(lin[d] * (1.0f - w) + lin[s] * w);
        EXPECT_EQ(mismatches, 0u) << a;
    }
}

TEST(BrightnessTable, SpotValues) {
    ColourTable one = brightness_table(1.0f);
    // A factor of 1 must be the identity, so each byte has to survive the trip to linear light and
    // back.
    for (std::uint32_t i = 0; i < 256; ++i) EXPECT_EQ(one[i], i);
    // The factor is given in sRGB terms, so white halves to about 128, while 128 gives 61 and not
    // 64: the offset in the sRGB curve keeps the result from being plainly proportional.
    ColourTable half = brightness_table(0.5f);
    EXPECT_EQ(half[0], 0);
    EXPECT_EQ(half[10], 2);
    EXPECT_EQ(half[64], 27);
    EXPECT_EQ(half[128], 61);
    EXPECT_EQ(half[200], 99);
    EXPECT_EQ(brightness_table(0.75f)[255], 191);
    EXPECT_EQ(brightness_table(0.25f)[200], 48);
    EXPECT_EQ(brightness_table(0.0f)[255], 0);
    EXPECT_EQ(brightness_table(-3.0f)[255], 0);  // clamped
    EXPECT_EQ(brightness_table(7.0f)[200], 200);
    EXPECT_EQ(brightness_table(NAN)[200], 200);
}

TEST(MapRgbThroughTable, KeepsAlphaAndStopsAtTheShorter) {
    ColourTable invert{};
    for (std::uint32_t i = 0; i < 256; ++i) invert[i] = static_cast<std::uint8_t>(255 - i);
    std::vector<std::uint8_t> src = {0, 10, 255, 7, 1, 2, 3, 4};
    // Six bytes hold one whole pixel, so the last two must keep their 99.
    std::vector<std::uint8_t> dst(6, 99);
    map_rgb_through_table(src, invert, dst);
    EXPECT_EQ(dst, (std::vector<std::uint8_t>{255, 245, 0, 7, 99, 99}));
}

TEST(CpuCompose, UnscaledColumnsLandOnPixelCentres) {
    // A canvas column c samples source column floor(c + 0.5 - x). For x 0.4 that is floor(c + 0.1)
    // = c, for 0.6 it is floor(c - 0.1) = c - 1, and for -1.6 it is floor(c + 2.1) = c + 2.
    struct Case {
        const char* name;
        double x;
        std::vector<int> reds;
    } cases[] = {
        {"x 0.4 lands on its columns", 0.4, {10, 20, 30, 40, 0, 0}},
        {"x 0.6 shifts one right", 0.6, {0, 10, 20, 30, 40, 0}},
        {"x -1.6 drops two columns", -1.6, {30, 40, 0, 0, 0, 0}},
    };
    Picture src = ramp();
    for (const Case& c : cases) {
        Picture canvas(6, 1);
        cpu::compose(canvas.canvas(), {src.image(), c.x, 0, 1, 1, {0, 0, 6, 1}});
        EXPECT_EQ(reds(canvas), c.reds) << c.name;
    }
}

TEST(CpuCompose, ScaledColumnsAndClip) {
    Picture src = ramp();
    DrawRequest r{src.image(), 0, 0, 2, 1, {10, 0, 12, 1}};
    // At scale 2 column 3 samples 3.5 / 2 = 1.75, which is source column 1. Column 8 gives 4.25,
    // past the four source columns. The range comes from the arguments; the request's own clip
    // plays no part here.
    std::vector<std::uint32_t> map = cpu::column_map(0, 10, r);
    EXPECT_EQ(map,
              (std::vector<std::uint32_t>{0, 0, 1, 1, 2, 2, 3, 3, cpu::kNoColumn, cpu::kNoColumn}));
    EXPECT_TRUE(cpu::column_map(5, 3, r).empty());

    Picture canvas(10, 2);
    // The picture begins at column 1 with each source column two wide, and the clip ends at column
    // 5, so 30 and 40 are cut off. The clip reaches outside the canvas on three sides and has to
    // be cut to it first.
    cpu::compose(canvas.canvas(), {src.image(), 1, 0, 2, 2, {-4, -4, 5, 100}});
    EXPECT_EQ(reds(canvas), (std::vector<int>{0, 10, 10, 20, 20, 0, 0, 0, 0, 0}));
    EXPECT_EQ(*canvas.at(3, 1), 20);  // the second canvas row samples the single source row
}

TEST(CpuCompose, BlendsInLinearLight) {
    // Alpha 128 weighs the source by 0.502 and the canvas by 0.498. Red, 255 over 0, therefore
    // gives 188 and blue, 0 over 255, gives 187.
    Picture src(1, 1, {255, 128, 0, 128});
    Picture canvas(1, 1, {0, 0, 255, 255});
    cpu::compose(canvas.canvas(), {src.image(), 0, 0, 1, 1, {0, 0, 1, 1}});
    EXPECT_EQ(canvas.at(0, 0)[0], 188);  // sRGB of 0.502, not 128
    EXPECT_EQ(canvas.at(0, 0)[1], 93);
    EXPECT_EQ(canvas.at(0, 0)[2], 187);
    EXPECT_EQ(canvas.at(0, 0)[3], 255);  // canvas alpha kept

    // A clear pixel must change nothing, even though its colour is white.
    Picture clear(1, 1, {255, 255, 255, 0});
    cpu::compose(canvas.canvas(), {clear.image(), 0, 0, 1, 1, {0, 0, 1, 1}});
    EXPECT_EQ(canvas.at(0, 0)[0], 188);
}

TEST(CpuCompose, BrightnessAppliesBeforeBlending) {
    Picture src(1, 1, {255, 200, 0, 255});
    Picture canvas(1, 1, {9, 9, 9, 40});
    // The source is opaque, so the dimmed values 128 and 99 land unmixed and the canvas colour 9
    // has no effect.
    cpu::compose(canvas.canvas(), {src.image(), 0, 0, 1, 1, {0, 0, 1, 1}, 0.5f});
    EXPECT_EQ(canvas.at(0, 0)[0], 128);
    EXPECT_EQ(canvas.at(0, 0)[1], 99);
    EXPECT_EQ(canvas.at(0, 0)[3], 40);
}

// The fast paths against the drawing written out a pixel at a time with pow(): random
// pixels of every alpha, unscaled and scaled, with and without brightness.
TEST(CpuCompose, MatchesThePerPixelDefinition) {
    auto random_picture = [](std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
        Picture p(w, h);
        for (std::size_t i = 0; i < p.bytes.size(); ++i) {
            // The seed is unsigned and wraps on overflow, so the pictures are the same on every
            // run.
            seed = seed * 1103515245 + 12345;
            // Takes bits 16 to 23, since the low bits of this kind of generator repeat after short
            // periods.
            std::uint8_t v = static_cast<std::uint8_t>(seed >> 16);
            // Out of 256 values, 80 become clear and 80 opaque, so groups of eight with mixed
            // alpha are common.
            if (i % 4 == 3) v = v < 80 ? 0 : v < 160 ? 255 : v;  // clear, opaque and between
            p.bytes[i] = v;
        }
        return p;
    };
    // Takes the canvas by value and returns the drawn copy; the caller's picture stays in its
    // starting state.
    auto reference = [](Picture canvas, const DrawRequest& r) {
        const Image& src = r.source;
        ColourTable colours = brightness_table(r.brightness);
        const auto& lin = srgb_to_linear_table();
        // The clip is used as given, without cutting it to the canvas, so the clips in the
        // requests below must fit 64 x 48.
        for (std::int32_t u = r.clip.y0; u < r.clip.y1; ++u)
            for (std::int32_t c = r.clip.x0; c < r.clip.x1; ++c) {
                double sx = std::floor((c + 0.5 - r.x) / r.scale_x);
                double sy = std::floor((u + 0.5 - r.y) / r.scale_y);
                if (sx < 0 || sy < 0 || sx >= src.width || sy >= src.height) continue;
                const std::uint8_t* s =
                    &src.pixels[(std::size_t(sy) * src.width + std::size_t(sx)) * 4];
                std::uint8_t* d =
                    canvas.at(static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(u));
                float a = s[3] / 255.0f;
                // The alpha test in the loop condition leaves clear pixels untouched.
                for (int k = 0; k < 3 && s[3] != 0; ++k) {
                    std::uint8_t v = r.brightness != 1.0f ? colours[s[k]] : s[k];
                    // The blend repeats the table's f32 expression; another order or precision
                    // could round to a different byte.
                    d[k] = s[3] == 255
                               ? v
                               : linear_to_srgb_byte_exact(lin[d[k]] * (1.0f - a) + lin[v] * a);
                }
            }
        return canvas;
    };
    Picture src = random_picture(37, 23, 1);
    Picture even = random_picture(37, 23, 3);  // rows of one alpha: 0, 255 or between
    // For the partial rows 40 * y wraps to a byte: row 6 gives 240 and row 7 gives 24. Within
    // these 23 rows the result is never 0 or 255, so whole groups of eight share a partial alpha
    // and reach the gather path.
    for (std::uint32_t y = 0; y < even.height; ++y)
        for (std::uint32_t x = 0; x < even.width; ++x)
            even.at(x, y)[3] = static_cast<std::uint8_t>(y % 4 == 0   ? 255
                                                         : y % 4 == 1 ? 0
                                                                      : 40 * y);
    // A row of 37 pixels is four groups of eight and a tail of five, so an unscaled request
    // without brightness exercises both the vector loop and the single-pixel loop on an AVX2
    // machine.
    const DrawRequest requests[] = {
        {even.image(), 0.2, 0, 1, 1, {0, 0, 64, 48}},
        {even.image(), 9, 20, 1, 1, {3, 0, 64, 48}},
        {src.image(), 0, 0, 1, 1, {0, 0, 64, 48}},
        {src.image(), 5.6, -3.2, 1, 1, {2, 1, 40, 30}},
        {src.image(), -2, 4, 1.5, 0.75, {0, 0, 64, 48}},
        {src.image(), 3, 3, 1, 2, {0, 0, 64, 48}, 0.6f},
    };
    for (const DrawRequest& r : requests) {
        // The same seed gives each request the same starting canvas. The reference has to be made
        // before compose, which draws in place.
        Picture canvas = random_picture(64, 48, 2);
        Picture want = reference(canvas, r);
        cpu::compose(canvas.canvas(), r);
        EXPECT_EQ(canvas.bytes, want.bytes) << r.x << " " << r.scale_x;
    }
}

TEST(CpuCompose, BadRequestsDrawNothing) {
    Picture src = ramp();
    // One byte short of the 16 that a 4 x 1 picture needs.
    std::vector<std::uint8_t> short_bytes(src.bytes.begin(), src.bytes.end() - 1);
    // The bad scales fail the check for being above 0. A NaN position finds no source row or
    // column. The position 1e300 is finite but far to the right of the canvas, so its column range
    // is empty. The last three have a reversed clip, too few source bytes and a source width of 0.
    DrawRequest requests[] = {
        {src.image(), 0, 0, 0, 1, {0, 0, 4, 1}},
        {src.image(), 0, 0, 1, -1, {0, 0, 4, 1}},
        {src.image(), 0, 0, NAN, 1, {0, 0, 4, 1}},
        {src.image(), NAN, 0, 1, 1, {0, 0, 4, 1}},
        {src.image(), 0, NAN, 1, 1, {0, 0, 4, 1}},
        {src.image(), 1e300, 0, 1, 1, {0, 0, 4, 1}},
        {src.image(), 0, 0, 1, 1, {4, 0, 0, 1}},
        {{short_bytes, 4, 1}, 0, 0, 1, 1, {0, 0, 4, 1}},
        {{src.bytes, 0, 1}, 0, 0, 1, 1, {0, 0, 4, 1}},
    };
    for (const DrawRequest& r : requests) {
        Picture canvas(4, 1);
        cpu::compose(canvas.canvas(), r);
        EXPECT_EQ(reds(canvas), (std::vector<int>{0, 0, 0, 0}));
    }
    Picture canvas(4, 1);
    // Here the canvas is the one that is a byte short; nothing may be written, not even the pixels
    // that would fit.
    std::vector<std::uint8_t> short_canvas(15);
    cpu::compose({short_canvas, 4, 1}, {src.image(), 0, 0, 1, 1, {0, 0, 4, 1}});
    EXPECT_EQ(short_canvas, std::vector<std::uint8_t>(15));
}

TEST(BlendOverlay, IntegerBlendPlacedAndCut) {
    // The top row is white at alpha 128. Below it, (0, 1) is clear and (1, 1) is opaque with red
    // 7.
    Picture overlay(2, 2, {255, 255, 255, 128});
    overlay.at(1, 1)[3] = 255;
    overlay.at(1, 1)[0] = 7;
    overlay.at(0, 1)[3] = 0;
    Picture canvas(3, 3, {0, 0, 0, 200});
    // At x -1 overlay column 1 falls on canvas column 0, and overlay column 0 is cut off.
    cpu::blend_overlay(canvas.canvas(), overlay.image(), -1, 1);
    // (255 * 128 + 0 * 127 + 127) / 255 is 128 in integer division.
    EXPECT_EQ(canvas.at(0, 1)[0], 128);  // overlay (1, 0)
    EXPECT_EQ(canvas.at(0, 2)[0], 7);    // overlay (1, 1), opaque: exact
    EXPECT_EQ(canvas.at(0, 2)[3], 200);  // canvas alpha kept
    EXPECT_EQ(canvas.at(1, 1)[0], 0);    // outside the overlay
    // Placed in the last corner, only overlay pixel (0, 0) fits.
    cpu::blend_overlay(canvas.canvas(), overlay.image(), 2, 2);
    EXPECT_EQ(canvas.at(2, 2)[0], 128);
    // Adding the overlay's width to INT32_MAX would overflow 32 bits, so this needs the wider
    // arithmetic of the clipping.
    cpu::blend_overlay(canvas.canvas(), overlay.image(), INT32_MAX, INT32_MIN);  // nowhere
}

}  // namespace
}  // namespace kh::compose
