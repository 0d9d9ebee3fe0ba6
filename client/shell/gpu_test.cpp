// The shell's own compositor over a fake renderer: which layers get textures, what is
// uploaded when, and when textures go.
#include "client/shell/gpu.h"

#include <gtest/gtest.h>

#include <cmath>

#include "client/shell/fake_platform.h"

namespace kh::gpu {
namespace {

using sdl::testing::FakeRenderer;

// A picture whose pixel (x, y) is (x, y, x + y, 255) in the low bytes.
RgbaPicture pattern(std::uint32_t w, std::uint32_t h) {
    RgbaPicture e{std::vector<std::uint8_t>(std::size_t{w} * h * 4), w, h};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = &e.pixels[(std::size_t{y} * w + x) * 4];
            p[0] = static_cast<std::uint8_t>(x), p[1] = static_cast<std::uint8_t>(y);
            p[2] = static_cast<std::uint8_t>(x + y), p[3] = 255;
        }
    return e;
}

Layer picture_layer(std::uint64_t id, std::uint64_t version) {
    return {LayerKind::Picture, id, version, 0, 0, 1, 1, {0, 0, 640, 480}, 1};
}

struct Compositor {
    std::vector<std::string> log;
    FakeRenderer renderer{&log};
    LayerCache cache;
    LayerList list;
    PictureTable pictures;

    // Stores a picture under an id with a stamp of its own.
    void store(std::uint64_t id, RgbaPicture picture, std::uint64_t stamp) {
        pictures.insert(id, core::PictureEntry{std::move(picture), 0, std::nullopt, stamp});
    }
    // The layer takes its picture's stamp as its version, as the core's layer list does.
    void take_stamp(Layer& layer) const { layer.version = pictures.entry(layer.id)->stamp; }
    // Adds a picture as the one layer and shows it for a frame.
    std::uint64_t show(RgbaPicture picture) {
        const std::uint64_t id = pictures.add(std::move(picture));
        list.layers = {picture_layer(id, 0)};
        take_stamp(list.layers[0]);
        frame();
        return id;
    }

    // One frame's calls, the target's included.
    std::vector<std::string> frame() {
        log.clear();
        EXPECT_TRUE(compose(cache, renderer, list, pictures));
        return log;
    }
};

using Log = std::vector<std::string>;

TEST(GpuCompose, UploadsALayerOnceAndDrawsItEveryFrame) {
    Compositor c;
    c.store(7, pattern(20, 10), 3);
    c.list.layers = {picture_layer(7, 3)};
    c.list.layers[0].x = 5;
    EXPECT_EQ(c.frame(), (Log{"gpu target", "create 20x10", "upload 0 0,0 20x10 pitch 80",
                              "draw 0 clip 0,0,640,480 from 20x10 to 5,0 20x10"}));
    EXPECT_EQ(c.renderer.textures[0]->rgba, c.pictures.peek(7)->pixels);
    // Unchanged: drawn, not uploaded.
    EXPECT_EQ(c.frame(), (Log{"gpu target", "draw 0 clip 0,0,640,480 from 20x10 to 5,0 20x10"}));
    // A new version without a list of changes: uploaded whole again, same texture.
    c.list.layers[0].version = 4;
    EXPECT_EQ(c.frame(), (Log{"gpu target", "upload 0 0,0 20x10 pitch 80",
                              "draw 0 clip 0,0,640,480 from 20x10 to 5,0 20x10"}));
}

TEST(GpuCompose, UploadsOnlyTheDamagedRectangles) {
    Compositor c;
    const std::uint64_t id = c.show(pattern(20, 10));
    // Redrawn in one rectangle inside, one partly outside and one wholly outside.
    RgbaPicture* e = c.pictures.mark_damaged(id, {{2, 1, 3, 2}, {18, 8, 10, 10}, {30, 0, 5, 5}});
    for (std::size_t i = 0; i < e->pixels.size(); i += 4) e->pixels[i] ^= 0xFF;
    c.take_stamp(c.list.layers[0]);
    EXPECT_EQ(c.frame(),
              (Log{"gpu target", "upload 0 2,1 3x2 pitch 80", "upload 0 18,8 2x2 pitch 80",
                   "draw 0 clip 0,0,640,480 from 20x10 to 0,0 20x10"}));
    const auto& tex = c.renderer.textures[0]->rgba;
    auto red = [&](std::uint32_t x, std::uint32_t y) { return tex[(y * 20 + x) * 4]; };
    EXPECT_EQ(red(3, 2), 3 ^ 0xFF);  // inside the first rectangle: new
    EXPECT_EQ(red(19, 9), 19 ^ 0xFF);
    EXPECT_EQ(red(0, 0), 0);  // outside them: still the old content
    // Nothing marked since: nothing uploaded.
    EXPECT_EQ(c.frame().size(), 2u);
}

TEST(GpuCompose, TwoMarksBetweenFramesUploadTheWholePicture) {
    Compositor c;
    const std::uint64_t id = c.show(pattern(20, 10));
    c.pictures.mark_damaged(id, {{0, 0, 1, 1}})->pixels[0] = 77;
    c.pictures.mark_damaged(id, {{5, 5, 1, 1}})->pixels[(5 * 20 + 5) * 4] = 78;
    c.take_stamp(c.list.layers[0]);
    EXPECT_EQ(c.frame()[1], "upload 0 0,0 20x10 pitch 80");  // the first mark is not lost
    EXPECT_EQ(c.renderer.textures[0]->rgba, c.pictures.peek(id)->pixels);
    // A whole redraw drops the damaged list: the whole picture again.
    c.pictures.get(id)->pixels[4] = 79;
    c.take_stamp(c.list.layers[0]);
    EXPECT_EQ(c.frame()[1], "upload 0 0,0 20x10 pitch 80");
    EXPECT_EQ(c.renderer.textures[0]->rgba, c.pictures.peek(id)->pixels);
}

TEST(GpuCompose, BrightnessUploadsMappedColours) {
    Compositor c;
    c.store(1, pattern(4, 2), 1);
    c.list.layers = {picture_layer(1, 1)};
    c.list.layers[0].brightness = 0.5f;
    EXPECT_EQ(c.frame()[2], "upload 0 0,0 4x2 pitch 16");
    compose::ColourTable t = compose::brightness_table(0.5f);
    const auto& src = c.pictures.peek(1)->pixels;
    const auto& tex = c.renderer.textures[0]->rgba;
    for (std::size_t i = 0; i < src.size(); ++i)
        EXPECT_EQ(tex[i], i % 4 == 3 ? src[i] : t[src[i]]) << i;
    // The same brightness again: nothing; back to 1: the plain pixels.
    EXPECT_EQ(c.frame().size(), 2u);
    c.list.layers[0].brightness = 1;
    c.frame();
    EXPECT_EQ(c.renderer.textures[0]->rgba, src);
}

TEST(GpuCompose, LayersThatDrawNothingMakeNoTexture) {
    struct Case {
        const char* name;
        Layer layer;
    };
    auto with = [](auto change) {
        Layer l = picture_layer(1, 1);
        change(l);
        return l;
    };
    const Case cases[] = {
        {"clip right of the picture", with([](Layer& l) {
             l.clip = {700, 0, 800, 100};
         })},
        {"clip with x1 < x0", with([](Layer& l) {
             l.clip = {30, 0, 10, 100};
         })},
        {"source left of the clip", with([](Layer& l) { l.x = -40; })},
        {"zero scale", with([](Layer& l) { l.scale_x = 0; })},
        {"negative scale", with([](Layer& l) { l.scale_y = -1; })},
        {"NaN scale", with([](Layer& l) { l.scale_x = NAN; })},
        {"NaN position", with([](Layer& l) { l.y = NAN; })},
        {"unknown picture", with([](Layer& l) { l.id = 99; })},
        {"no first surface", with([](Layer& l) { l.kind = LayerKind::First; })},
        {"unknown kind", with([](Layer& l) { l.kind = static_cast<LayerKind>(7); })},
        {"empty picture", with([](Layer& l) { l.id = 2; })},
    };
    for (const Case& k : cases) {
        Compositor c;
        c.store(1, pattern(20, 10), 1);
        c.store(2, pattern(0, 10), 1);
        c.list.layers = {k.layer};
        EXPECT_EQ(c.frame(), Log{"gpu target"}) << k.name;
    }
}

TEST(GpuCompose, LargeSourcesHoldTheCoveredSpanInSteppedTextures) {
    Compositor c;
    c.store(1, pattern(1100, 1000), 1);  // over 0x100000 pixels
    Layer l = picture_layer(1, 1);
    l.scale_x = l.scale_y = 2;
    l.clip = {10, 0, 640, 480};
    c.list.layers = {l};
    // Columns floor(10.5 / 2) = 5 to floor(639.5 / 2) + 1 = 320, rows 0 to 240.
    EXPECT_EQ(c.frame(), (Log{"gpu target", "create 320x256", "upload 0 0,0 315x240 pitch 4400",
                              "draw 0 clip 10,0,640,480 from 315x240 to 10,0 630x480"}));
    EXPECT_EQ(c.renderer.textures[0]->rgba[0], 5);  // the span's first column
    // A small scroll reuses the texture with the moved span.
    c.list.layers[0].x = -7;
    EXPECT_EQ(c.frame(), (Log{"gpu target", "upload 0 0,0 316x240 pitch 4400",
                              "draw 0 clip 10,0,640,480 from 316x240 to 9,0 632x480"}));
    // A span larger than the texture makes a new one.
    c.list.layers[0].scale_x = 1;
    EXPECT_EQ(c.frame(),
              (Log{"gpu target", "destroy 0", "create 640x256", "upload 1 0,0 630x240 pitch 4400",
                   "draw 1 clip 10,0,640,480 from 630x240 to 10,0 630x480"}));
}

TEST(GpuCompose, TexturesGoAfter120FramesUnused) {
    Compositor c;
    c.store(1, pattern(4, 4), 1);
    c.store(2, pattern(4, 4), 1);
    c.list.layers = {picture_layer(1, 1), picture_layer(2, 1)};
    c.frame();
    c.list.layers = {picture_layer(2, 1)};
    for (int i = 0; i < 119; ++i) c.frame();
    c.list.layers = {picture_layer(1, 1), picture_layer(2, 1)};
    Log log = c.frame();  // 120 frames later: kept, not uploaded
    EXPECT_EQ(std::count(log.begin(), log.end(), "upload 0 0,0 4x4 pitch 16"), 0);
    c.list.layers = {picture_layer(2, 1)};
    for (int i = 0; i < 120; ++i) EXPECT_EQ(c.frame().size(), 2u);
    EXPECT_EQ(c.frame(), (Log{"gpu target", "draw 1 clip 0,0,640,480 from 4x4 to 0,0 4x4",
                              "destroy 0"}));  // the 121st frame
    EXPECT_EQ(c.cache.entries.size(), 1u);
}

TEST(GpuCompose, SurfacesAreKeyedByKindAndVersionedByContent) {
    Compositor c;
    c.list.first = Surface{std::vector<std::uint8_t>(16 * 4 * 4, 200), 16, 4};
    Layer l = picture_layer(0, 0);
    l.kind = LayerKind::First;
    c.list.layers = {l, l};  // one entry for both
    EXPECT_EQ(c.frame(), (Log{"gpu target", "create 16x4", "upload 0 0,0 16x4 pitch 64",
                              "draw 0 clip 0,0,640,480 from 16x4 to 0,0 16x4",
                              "draw 0 clip 0,0,640,480 from 16x4 to 0,0 16x4"}));
    c.list.layers = {l};
    EXPECT_EQ(c.frame().size(), 2u);
    c.list.first->rgba[5] = 1;
    EXPECT_EQ(c.frame()[1], "upload 0 0,0 16x4 pitch 64");
    EXPECT_NE(surface_version(*c.list.first), surface_version({c.list.first->rgba, 4, 16}));
}

TEST(GpuCompose, FailuresSkipTheLayerOrTheFrame) {
    Compositor c;
    c.store(1, pattern(4, 4), 1);
    c.list.layers = {picture_layer(1, 1)};
    c.renderer.target_fails = true;
    EXPECT_FALSE(compose(c.cache, c.renderer, c.list, c.pictures));
    EXPECT_EQ(c.cache.frame, 0u);
    c.renderer.target_fails = false;
    c.renderer.textures_fail = true;
    EXPECT_EQ(c.frame(), (Log{"gpu target", "create 4x4"}));
    EXPECT_TRUE(c.cache.entries.empty());
}

TEST(GpuComposeDeathTest, PixelsShortOfTheirSizeStop) {
    Compositor c;
    c.store(1, pattern(4, 4), 1);
    c.pictures.get(1)->pixels.resize(10);
    c.list.layers = {picture_layer(1, 1)};
    EXPECT_DEATH(compose(c.cache, c.renderer, c.list, c.pictures), "the pixels cover");
}

}  // namespace
}  // namespace kh::gpu
