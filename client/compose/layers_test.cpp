/*
 * Checks the CPU layer drawing by reading single pixels back, the rounding of overlay positions,
 * and the order of collected layer pointers. Test pictures are small blocks of one colour, so a
 * pixel's colour tells which layer was drawn there last.
 */
#include "client/compose/layers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kh::compose {
namespace {

RgbaPicture filled(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> rgba) {
    RgbaPicture p{{}, w, h};
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i)
        p.pixels.insert(p.pixels.end(), rgba.begin(), rgba.end());
    return p;
}

std::array<std::uint8_t, 4> pixel(const RgbaPicture& p, std::uint32_t x, std::uint32_t y) {
    // Rows lie back to back: pixel (1, 1) of a 6-wide picture is number 7 and starts at byte 28.
    const std::uint8_t* at = &p.pixels[(std::size_t{y} * p.width + x) * 4];
    return {at[0], at[1], at[2], at[3]};
}

// Far larger than the test canvases, so the clip cuts nothing off.
constexpr Rect kAll{0, 0, 1 << 30, 1 << 30};
constexpr std::array<std::uint8_t, 4> kBlack{0, 0, 0, 255};
constexpr std::array<std::uint8_t, 4> kRed{255, 0, 0, 255};

gpu::Layer layer(gpu::LayerKind kind, double x, double y, std::uint64_t id = 0) {
    gpu::Layer l;
    l.kind = kind;
    l.id = id;
    l.x = x;
    l.y = y;
    l.clip = kAll;
    return l;
}

TEST(ComposeLayers, PicturesSourceAndOverlayInOrderOverBlack) {
    core::PictureTable table;
    std::uint64_t green = table.add(filled(2, 2, {0, 255, 0, 255}));
    std::uint64_t gone = table.add(filled(2, 2, {0, 0, 255, 255}));
    // The id was handed out by the table but has no picture any more, so peek finds nothing and
    // the layer is skipped.
    table.remove(gone);

    gpu::LayerList list;
    list.width = 6;
    list.height = 4;
    list.first = gpu::Surface{filled(1, 1, kRed).pixels, 1, 1};
    list.second = gpu::Surface{filled(2, 2, {255, 255, 255, 255}).pixels, 2, 2};
    // The overlay's 3.5, 2.99 floors to 3, 2, so it covers columns 3 to 4 and rows 2 to 3. The
    // pixels read at (3, 1) and (5, 3) lie just outside it.
    list.layers = {layer(gpu::LayerKind::Picture, 0, 0, green),
                   layer(gpu::LayerKind::Picture, 2, 0, gone), layer(gpu::LayerKind::First, 1, 1),
                   layer(gpu::LayerKind::Second, 3.5, 2.99)};
    RgbaPicture out = filled(1, 1, {9, 9, 9, 9});  // replaced whole
    layers(list, table, out);

    ASSERT_EQ(out.width, 6u);
    ASSERT_EQ(out.height, 4u);
    out.verify();
    EXPECT_EQ(pixel(out, 0, 0), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
    EXPECT_EQ(pixel(out, 1, 1), kRed);    // the source over the picture
    EXPECT_EQ(pixel(out, 2, 0), kBlack);  // the removed picture leaves black
    EXPECT_EQ(pixel(out, 3, 1), kBlack);
    EXPECT_EQ(pixel(out, 3, 2), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));  // floor
    EXPECT_EQ(pixel(out, 5, 3), kBlack);

    // Without the source and the overlay their layers draw nothing.
    list.first.reset();
    list.second.reset();
    // The same output is used again, so the red and white of the first run must be cleared by the
    // black fill.
    layers(list, table, out);
    EXPECT_EQ(pixel(out, 1, 1), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
    EXPECT_EQ(pixel(out, 3, 2), kBlack);
}

TEST(ComposeLayers, OverlayPositionsFloorAndSaturate) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double x;
        std::int32_t expected;
    } cases[] = {
        {-0.5, -1},
        {0.999, 0},
        {kNaN, 0},
        {1e300, std::numeric_limits<std::int32_t>::max()},
        {-1e300, std::numeric_limits<std::int32_t>::min()},
        {-std::numeric_limits<double>::infinity(), std::numeric_limits<std::int32_t>::min()},
        {2147483647.5, std::numeric_limits<std::int32_t>::max()},
    };
    // The last case floors to 2147483647, which equals the upper limit and is caught by the
    // saturating branch before the cast.
    for (const Case& c : cases) EXPECT_EQ(floor_to_i32(c.x), c.expected) << c.x;

    // At x = -0.5 the 2-wide overlay covers only column 0; NaN puts it at 0; huge, nowhere.
    core::PictureTable table;
    gpu::LayerList list;
    list.width = 3;
    list.height = 1;
    list.second = gpu::Surface{filled(2, 1, kRed).pixels, 2, 1};
    RgbaPicture out;
    // Only the first entry names std::pair; the braced ones after it take their type from it.
    for (auto [x, reds] : {std::pair{-0.5, 1}, {kNaN, 2}, {1e300, 0}, {-1e300, 0}}) {
        list.layers = {layer(gpu::LayerKind::Second, x, 0)};
        layers(list, table, out);
        int n = 0;
        for (std::uint32_t i = 0; i < 3; ++i) n += pixel(out, i, 0) == kRed;
        EXPECT_EQ(n, reds) << x;
        // Column 0 is red whenever anything is, so a count of one means the visible half is in
        // column 0.
        EXPECT_EQ(pixel(out, 0, 0), reds > 0 ? kRed : kBlack) << x;
    }
}

TEST(CollectLayerRefs, FirstSecondThirdInTheirOwnOrder) {
    const std::vector<int> a{1, 2}, b{3}, c{4, 5};
    using Pair = std::pair<std::span<const int>, std::span<const int>>;
    // The values 1 to 5 run on through the three lists, so each must equal its index plus one.
    auto all = collect::layer_refs<int>(Pair{a, b}, c);
    ASSERT_EQ(all.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(*all[i], i + 1);
    // The result points at the caller's own elements, so the lists must outlive it.
    EXPECT_EQ(all[0], &a[0]);
    auto third = collect::layer_refs<int>(std::nullopt, c);
    ASSERT_EQ(third.size(), 2u);
    EXPECT_EQ(third[1], &c[1]);
}

}  // namespace
}  // namespace kh::compose
