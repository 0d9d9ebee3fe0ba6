/*
 * Checks the palette cycles tick by tick and the display filter value by value. The cycle tests
 * start from a palette whose entries hold their own index, so a colour read back tells which entry
 * it came from. The filter tests compare single colours and small buffers with worked results,
 * then run a long pseudo-random buffer through filter_bytes and through a plain per-pixel version
 * that must agree, both into a separate buffer and in place.
 */
#include "client/palette/palette.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace kh::palette {
namespace {

// Entry i is (i, i, i): 768 bytes divided by 3 give exactly 0 to 255.
Palette numbered() {
    Palette p{};
    for (std::size_t i = 0; i < 768; ++i) p[i] = static_cast<std::uint8_t>(i / 3);
    return p;
}

Rgb entry(const PaletteCycle& c, std::size_t i) {
    return {c.palette()[i * 3], c.palette()[i * 3 + 1], c.palette()[i * 3 + 2]};
}

// The mask leaves out slot 0. Slots 1 and 4 have period 8 and fire together on the eighth tick;
// slot 2, with period 12, has 4 left by then and is too far off to be taken along.
TEST(PaletteCycle, ForestWithoutThePulse) {
    PaletteCycle cycle(0, numbered(), 0b11110);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(cycle.tick(), 0) << i;
    EXPECT_EQ(cycle.tick(), 0b10010);  // slots 1 and 4
    EXPECT_EQ(entry(cycle, 38), (Rgb{47, 47, 47}));
    EXPECT_EQ(entry(cycle, 39), (Rgb{38, 38, 38}));
    EXPECT_EQ(entry(cycle, 3), (Rgb{0, 255, 0}));  // red-green, phase 1
    // Long enough for a running slot 0 to have fired many times, so an unchanged entry 202 shows
    // that an off slot is never taken along.
    for (int i = 0; i < 200; ++i) cycle.tick();
    EXPECT_EQ(entry(cycle, 202), (Rgb{202, 202, 202}));
}

TEST(PaletteCycle, RotationMovesTheLastEntryFirst) {
    PaletteCycle cycle(0, numbered(), 0b01000);  // 240..244, period 20
    std::uint8_t changed = 0;
    int ticks = 0;
    while (!changed) changed = cycle.tick(), ++ticks;
    EXPECT_EQ(changed, 0b01000);
    // The timer starts at the period and fires in the tick that finds it at 1, hence exactly 20.
    EXPECT_EQ(ticks, 20);
    EXPECT_EQ(entry(cycle, 240), (Rgb{244, 244, 244}));
    EXPECT_EQ(entry(cycle, 241), (Rgb{240, 240, 240}));
    EXPECT_EQ(entry(cycle, 244), (Rgb{243, 243, 243}));
}

TEST(PaletteCycle, AFiringSlotTakesSlotsDueSoon) {
    // Forest slots 0 (period 4) and 2 (period 12).
    PaletteCycle cycle(0, numbered(), 0b00101);
    std::vector<std::uint8_t> results;
    // After firing on tick 4 slot 0 waits 5 ticks, not 4, so its second firing is on tick 9.
    for (int i = 0; i < 12; ++i) results.push_back(cycle.tick());
    EXPECT_EQ(results, (std::vector<std::uint8_t>{0, 0, 0, 0b001, 0, 0, 0, 0, 0b001, 0, 0, 0b101}));
    // On the last tick slot 2 fires from 1 and takes slot 0 along from 3, two steps early.
    EXPECT_EQ(entry(cycle, 202), (Rgb{158, 0, 0}));  // red pulse, phase 3
}

TEST(PaletteCycle, UnknownKindsHaveOnlyThePulse) {
    EXPECT_TRUE(cycle_ranges(4).empty());
    EXPECT_TRUE(cycle_ranges(255).empty());
    EXPECT_EQ(cycle_ranges(1).size(), 6u);
    // Kind 9 fills none of slots 0 to 6, so the full mask has nothing to start, and its bit 7 does
    // not start the pulse.
    PaletteCycle cycle(9, numbered(), 0xFF);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(cycle.tick(), 0);
    cycle.set_running(PaletteCycle::kPulseSlot, true);
    cycle.set_running(3, true);  // no cycle there: stays none
    // The pulse's timer stood at 1 while it was off, so it fires at once. It is then set to 2,
    // which makes it fire on every other tick.
    EXPECT_EQ(cycle.tick(), 0x80);
    EXPECT_EQ(entry(cycle, 10), (Rgb{89, 65, 65}));
    EXPECT_EQ(cycle.tick(), 0);
    EXPECT_EQ(cycle.tick(), 0x80);
    EXPECT_EQ(entry(cycle, 10), (Rgb{97, 69, 69}));
}

TEST(DisplayFilter, Colours) {
    // The filter's values are in the order dim, a, b, grey, invert. In the last case white goes to
    // 253, then 2, then 1, which holds only for that order of steps.
    struct Case {
        const char* name;
        DisplayFilter filter;
        std::uint32_t in, out;
    } cases[] = {
        {"none", {}, 0x12345678, 0x12345678},
        {"dim 3/4", {true, 3, 4}, 0xFFFFFFFF, 0x00BFBFBF},
        {"dim 5/4 keeps", {true, 5, 4}, 0xFF00FFFF, 0x0000FFFF},
        {"dim b 0 blacks out", {true, 7, 0}, 0xFFFFFFFF, 0},
        {"grey of white", {false, 1, 1, true}, 0xFFFFFFFF, 0x00FDFDFD},
        {"invert", {false, 1, 1, false, true}, 0xFF102030, 0x00EFDFCF},
        {"grey, invert, dim", {true, 1, 2, true, true}, 0x00FFFFFF, 0x00010101},
    };
    for (const Case& c : cases) EXPECT_EQ(filter_colour(c.in, c.filter), c.out) << c.name;
}

TEST(DisplayFilter, Bytes) {
    // Three pixels: opaque, transparent and nearly transparent. The last one's grey is 0 + 58 + 21
    // = 79, and its alpha of 7 is enough for it to be filtered.
    const std::vector<std::uint8_t> src = {255, 255, 255, 255, 10, 20, 30, 0, 0, 100, 200, 7};
    std::vector<std::uint8_t> dst(src.size());
    filter_bytes(dst, src, {true, 3, 4});
    EXPECT_EQ(dst, (std::vector<std::uint8_t>{191, 191, 191, 255, 10, 20, 30, 0, 0, 75, 150, 7}));
    filter_bytes(dst, src, {false, 1, 1, true});
    EXPECT_EQ(dst, (std::vector<std::uint8_t>{253, 253, 253, 255, 10, 20, 30, 0, 79, 79, 79, 7}));
    filter_bytes(dst, src, {});
    EXPECT_EQ(dst, src);
    // Six bytes are one whole pixel and two over. A filter leaves the last two at 1, while the
    // plain copy below fills all six.
    std::vector<std::uint8_t> shorter(6, 1);  // a destination shorter than its source
    filter_bytes(shorter, src, {false, 1, 1, false, true});
    EXPECT_EQ(shorter, (std::vector<std::uint8_t>{0, 0, 0, 255, 1, 1}));
    filter_bytes(shorter, src, {});
    EXPECT_EQ(shorter, (std::vector<std::uint8_t>(src.begin(), src.begin() + 6)));
}

// The cases the frame composition relies on, one pixel each.
TEST(DisplayFilter, FramePixels) {
    struct Case {
        const char* name;
        DisplayFilter filter;
        std::array<std::uint8_t, 4> in, out;
    } cases[] = {
        {"dim 1/2 halves", {true, 1, 2}, {255, 100, 1, 255}, {127, 50, 0, 255}},
        {"dim 3/2 caps at 2/2", {true, 3, 2}, {255, 100, 1, 255}, {255, 100, 1, 255}},
        {"grey of white", {false, 1, 1, true}, {255, 255, 255, 255}, {253, 253, 253, 255}},
        {"invert skips alpha 0", {false, 1, 1, false, true}, {10, 20, 30, 0}, {10, 20, 30, 0}},
        {"invert", {false, 1, 1, false, true}, {10, 20, 30, 1}, {245, 235, 225, 1}},
    };
    for (const Case& c : cases) {
        std::array<std::uint8_t, 4> out{};
        // One pixel is less than a block of eight, so these cases run through the lookup table
        // alone.
        filter_bytes(out, c.in, c.filter);
        EXPECT_EQ(out, c.out) << c.name;
    }
}

// The filter as written out, a pixel at a time, against the fast path over every kind of
// filter, odd lengths and pixels of every alpha.
TEST(DisplayFilter, BytesMatchTheDefinition) {
    // Takes the pixels by value and works on that copy. It uses neither table nor reciprocal, so a
    // mistake in those cannot hide in both results.
    auto reference = [](std::vector<std::uint8_t> px, const DisplayFilter& f) {
        std::uint64_t m = std::min(f.a, f.b), d = std::max(f.b, 1u);
        for (std::size_t i = 0; i + 4 <= px.size(); i += 4) {
            if (px[i + 3] == 0 || !(f.dim || f.grey || f.invert)) continue;
            std::uint32_t c[3] = {px[i], px[i + 1], px[i + 2]};
            if (f.grey)
                c[0] = c[1] = c[2] = (c[0] * 77) / 256 + (c[1] * 151) / 256 + (c[2] * 28) / 256;
            for (int k = 0; k < 3; ++k) {
                std::uint64_t v = f.invert ? 255 - c[k] : c[k];
                px[i + k] = static_cast<std::uint8_t>(f.dim ? m * v / d : v);
            }
        }
        return px;
    };
    // 1003 pixels are 125 blocks of eight and three left over, so the vector loop and the table
    // loop both run; the two extra bytes form no whole pixel.
    std::vector<std::uint8_t> src(4 * 1003 + 2);
    std::uint32_t seed = 7;
    for (std::size_t i = 0; i < src.size(); ++i) {
        // A fixed seed with wrapping 32-bit arithmetic gives the same bytes on each run.
        seed = seed * 1103515245 + 12345;
        std::uint8_t v = static_cast<std::uint8_t>(seed >> 16);
        src[i] = i % 4 == 3 && v < 64 ? 0 : v;  // a quarter transparent
    }
    const DisplayFilter filters[] = {
        {true, 3, 4},
        {true, 1, 3, true},
        {true, 2, 7, false, true},
        {true, 5, 4, true, true},
        {true, 7, 0},
        {true, 0, 9},
        {true, 1234567, 3000001},  // no exact reciprocal: the table path
        {true, 4000000000u, 4294967295u, true},
        {false, 1, 1, true},
        {false, 1, 1, false, true},
        {false, 1, 1, true, true},
    };
    for (const DisplayFilter& f : filters) {
        std::vector<std::uint8_t> dst(src.size());
        filter_bytes(dst, src, f);
        std::vector<std::uint8_t> want = reference(src, f);
        // Bytes past the last whole pixel are cut off before comparing: they are still 0 in dst
        // but hold source values in the reference.
        want.resize(want.size() / 4 * 4), dst.resize(dst.size() / 4 * 4);
        EXPECT_EQ(dst, want) << f.a << "/" << f.b << " grey " << f.grey << " invert " << f.invert;
        std::vector<std::uint8_t> in_place = src;
        // With the same buffer on both sides, each pixel must be read before it is overwritten.
        filter_bytes(in_place, in_place, f);
        in_place.resize(in_place.size() / 4 * 4);
        EXPECT_EQ(in_place, want);
    }
}

}  // namespace
}  // namespace kh::palette
