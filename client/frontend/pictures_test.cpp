/*
 * Checks picture loading, the title-menu art, text colours, the banner, opaque copying, the sound
 * cache and the fades. Game files are served from memory and built from two small palettes whose
 * entries can be worked out from their index, so an expected pixel can be calculated and a wrong
 * palette shows at once. The fade tests set the clock by hand, calling advance_fades with chosen
 * times. The last one runs the deferred queue of a whole core, because the order of queued actions
 * is what it is about.
 */
#include "client/frontend/pictures.h"

#include <gtest/gtest.h>

#include "client/core/screen.h"
#include "client/core/test_core.h"
#include "client/frontend/acts.h"
#include "client/frontend/enter.h"
#include "client/frontend/screens.h"
#include "client/frontend/test_files.h"
#include "client/host/version.h"
#include "testkit/art_files.h"
#include "testkit/frontend_art.h"
#include "testkit/png.h"
#include "testkit/wav_writer.h"

namespace kh::frontend {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Index i is (i, 2i, 3i) in the first palette, (255 - i, i, 0) in the second.
pcx::Palette palette(bool second) {
    // The casts keep the low eight bits, so large indexes wrap. In the first palette, entry 246 is
    // (246, 236, 226), since 492 - 256 = 236 and 738 - 512 = 226.
    pcx::Palette p{};
    for (std::size_t i = 0; i < 256; ++i) {
        p[3 * i] = static_cast<std::uint8_t>(second ? 255 - i : i);
        p[3 * i + 1] = static_cast<std::uint8_t>(second ? i : 2 * i);
        p[3 * i + 2] = static_cast<std::uint8_t>(second ? 0 : 3 * i);
    }
    return p;
}

// A 2 × 1 picture of indexes 5 and 7, with or without its trailing palette.
Bytes pcx(bool second, bool with_palette = true) {
    const Bytes indexes = {5, 7};
    return testkit::pcx_file(2, 1, indexes,
                             with_palette ? std::optional(palette(second)) : std::nullopt);
}

RgbaPicture two_pixels(bool second) {
    // What pcx() should look like once coloured. Index 5 begins at byte 15 and index 7 at byte 21,
    // which gives (5, 10, 15) and (7, 14, 21) in the first palette, (250, 5, 0) and (248, 7, 0) in
    // the second.
    const pcx::Palette p = palette(second);
    return {{p[15], p[16], p[17], 255, p[21], p[22], p[23], 255}, 2, 1};
}

// Walks the fallback chain: the named file's palette, then the picture's own, then the blank
// picture. A missing or undecodable picture goes straight to blank, even when a usable palette is
// named.
TEST(LoadPicture, PaletteChoiceAndFallbacks) {
    auto files = std::make_shared<testing::MemoryFiles>();
    files->add("own.pcx", pcx(false));
    files->add("other.pcx", pcx(true));
    files->add("bare.pcx", pcx(false, false));
    files->add("broken.pcx", {1, 2, 3});
    install::GameData data = testing::game_data(files);
    // Makes sure the bare file decodes and merely lacks a palette. Otherwise its rows below would
    // be testing a decoding failure instead.
    ASSERT_TRUE(pcx::Pcx::decode(pcx(false, false)));
    EXPECT_FALSE(pcx::Pcx::decode(pcx(false, false))->palette);

    struct Case {
        const char* what;
        std::string_view name;
        std::optional<std::string_view> palette_from;
        RgbaPicture picture;
    };
    const std::vector<Case> cases = {
        {"its own palette", "own.pcx", std::nullopt, two_pixels(false)},
        {"the second file's palette", "own.pcx", "other.pcx", two_pixels(true)},
        {"a palette-less picture with the second's", "bare.pcx", "other.pcx", two_pixels(true)},
        {"a missing second file", "own.pcx", "gone.pcx", two_pixels(false)},
        {"a second file without a palette", "own.pcx", "bare.pcx", two_pixels(false)},
        {"an undecodable second file", "own.pcx", "broken.pcx", two_pixels(false)},
        {"no palette at all", "bare.pcx", std::nullopt, blank_picture()},
        {"a missing file", "gone.pcx", "other.pcx", blank_picture()},
        {"an undecodable file", "broken.pcx", std::nullopt, blank_picture()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(load_picture(data, c.name, c.palette_from), c.picture) << c.what;
    }
    const RgbaPicture blank = blank_picture();
    EXPECT_EQ(blank.width, 640u);
    EXPECT_EQ(blank.height, 480u);
    EXPECT_TRUE(std::ranges::all_of(blank.pixels, [](std::uint8_t b) { return b == 0; }));
}

// The first load finds no file, yet still fills the core's slot with a zero palette. The second
// must read again after the data changes, which is what separates title_menu_art from the cached
// form. The address check shows that the caller gets the core's own record and not a copy.
TEST(TitleMenuArt, PictureAndPaletteKeptInTheCore) {
    auto files = std::make_shared<testing::MemoryFiles>();
    files->add(kTitleMenuPicture, pcx(true));
    auto core = core::testing::make_core();
    EXPECT_EQ(title_menu_art(*core).palette, (std::array<std::uint8_t, 768>{}));  // none yet
    core->resources.data = testing::game_data(files);
    const TitleMenuArt& art = title_menu_art(*core);
    EXPECT_EQ(art.picture, two_pixels(true));
    EXPECT_EQ(art.palette, palette(true));
    EXPECT_EQ(&art, &*core->screens.title_menu);
}

TEST(TitleMenuColours, PixelValuesOneToSevenTakeTheirPaletteEntries) {
    const pcx::Palette p = palette(false);
    const auto entry = [&](std::size_t i) {
        return hud::Rgb{p[3 * i], p[3 * i + 1], p[3 * i + 2]};
    };
    const hud::TextColours colours = title_menu_colours(p);
    // The first element is a filler that lets a pixel value serve as the index; the loop starts at
    // 1 and does not test it.
    const std::array<std::size_t, 8> entries = {0, 246, 246, 108, 104, 0, 0, 0};
    for (std::size_t value = 1; value < 8; ++value)
        EXPECT_EQ(colours[value], entry(entries[value])) << value;
}

TEST(VersionBanner, NamesTheProductAndVersionInTheTitleMenuColours) {
    EXPECT_EQ(version_text(), "Keelhaven v" + std::string(client::version()));
    RgbaPicture target = blank_picture();
    const font::Font font = testkit::game_like_font();
    version_banner(target, font, palette(false));
    // The font's pixels are all value 1: palette entry 246, (246, 236, 226), from (60, 460).
    std::uint32_t left = target.width, right = 0, top = target.height;
    for (std::uint32_t y = 0; y < target.height; ++y) {
        for (std::uint32_t x = 0; x < target.width; ++x) {
            const std::uint8_t* px = &target.pixels[(y * target.width + x) * 4];
            if (px[3] == 0) continue;
            ASSERT_EQ(std::vector<std::uint8_t>(px, px + 4),
                      (std::vector<std::uint8_t>{246, 236, 226, 255}))
                << x << ", " << y;
            left = std::min(left, x), right = std::max(right, x), top = std::min(top, y);
        }
    }
    EXPECT_EQ(left, 60u);
    EXPECT_EQ(top, 460u);
    // right is the last painted column, so it lies below the text's full width. The second bound,
    // half that width, catches a banner that stops after a few letters.
    EXPECT_LT(right, 60 + font.text_width(version_text()));
    EXPECT_GT(right, 60 + font.text_width(version_text()) / 2);
}

// The source rows are 1, clear, 3 and 4, clear, 6. Placed at (1, 1), the 1 lands in column 1 of
// the target's second row and the 3 in column 3, with the target's 0 kept between them. At x = -2
// just the third column remains, so 3 and 6 appear at the left edge.
TEST(BlitOpaque, CopiesTheOverlapOfOpaquePixels) {
    // Source 3 × 2: pixel values 1..6 in red, the middle column transparent.
    RgbaPicture source{{}, 3, 2};
    for (std::uint8_t i = 1; i <= 6; ++i) {
        // (i - 1) % 3 is the column, so values 2 and 5 get alpha 0. Their red bytes are not zero,
        // so copying them by mistake would show in the result.
        const std::uint8_t alpha = (i - 1) % 3 == 1 ? 0 : 255;
        source.pixels.insert(source.pixels.end(), {i, 0, 0, alpha});
    }
    struct Case {
        const char* what;
        std::int32_t x, y;
        std::vector<std::uint8_t> reds;  // the 4 × 3 target's red bytes, row after row
    };
    // The far case guards the arithmetic: 1 << 30 pixels at four bytes each is 2^32, so an offset
    // worked out in 32 bits before clipping could wrap round into the target.
    const std::vector<Case> cases = {
        {"inside", 1, 1, {0, 0, 0, 0, 0, 1, 0, 3, 0, 4, 0, 6}},
        {"left of it", -2, 0, {3, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0}},
        {"above it", 0, -1, {4, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"past the corner", 3, 2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"wholly outside", -3, -2, std::vector<std::uint8_t>(12, 0)},
        {"far outside", 1 << 30, -(1 << 30), std::vector<std::uint8_t>(12, 0)},
    };
    for (const Case& c : cases) {
        RgbaPicture target{std::vector<std::uint8_t>(4 * 3 * 4, 0), 4, 3};
        blit_opaque(target, source, c.x, c.y);
        std::vector<std::uint8_t> reds;
        for (std::size_t i = 0; i < target.pixels.size(); i += 4) reds.push_back(target.pixels[i]);
        EXPECT_EQ(reds, c.reds) << c.what;
    }
}

// A good file, a broken one and a missing one are each requested twice. Comparing the pointers
// shows that the second request gets the same object, and the count of opens must grow by one in
// all three cases, so failures are remembered as well.
TEST(CachedSound, ReadOnceWhateverTheOutcome) {
    auto files = std::make_shared<testing::MemoryFiles>();
    files->add("Sfx\\ok.wav", testkit::WavWriter().fmt({}).samples16({1, 2, 3}).bytes());
    files->add("Sfx\\bad.wav", {'R', 'I', 'F', 'F'});
    install::GameData data = testing::game_data(files);
    SoundCache cache;
    for (const auto* name : {"Sfx\\ok.wav", "Sfx\\bad.wav", "Sfx\\gone.wav"}) {
        const int before = files->opens(name);
        const auto first = cached_sound(cache, data, name);
        const auto again = cached_sound(cache, data, name);
        EXPECT_EQ(first, again) << name;
        EXPECT_EQ(first != nullptr, std::string_view(name) == "Sfx\\ok.wav") << name;
        EXPECT_EQ(files->opens(name) - before, 1) << name;
    }
}

// Ids 1 to 4 with the groups 0, 1, 0, 1. As id 4 is an overlay, it drops out of group 1 as well,
// which leaves id 2 alone there.
std::vector<core::PlacedPicture> layers() {
    std::vector<core::PlacedPicture> list;
    for (std::uint64_t id = 1; id <= 4; ++id) {
        list.push_back(screen_layer(id, core::Screen::Act, 0, id % 2 == 0 ? 1 : 0));
    }
    list[3].kind = core::kMenuOverlay;  // id 4: never in a fade of all
    return list;
}

TEST(Fades, ByIdsByGroupAndAll) {
    const auto list = layers();
    EXPECT_EQ(fadeable_layer_ids(list), (std::vector<std::uint64_t>{1, 2, 3}));
    EXPECT_EQ(fadeable_layer_ids(list, 1), (std::vector<std::uint64_t>{2}));
    EXPECT_EQ(fadeable_layer_ids(list, 0), (std::vector<std::uint64_t>{1, 3}));

    struct Case {
        const char* what;
        FadeIds ids;
        std::vector<std::uint64_t> faded;
    };
    // Id 9 matches no layer and is simply passed over. An empty list fades nothing, while nullopt
    // fades the plain pictures.
    const std::vector<Case> cases = {
        {"all fadeable", std::nullopt, {1, 2, 3}},
        {"by ids, an overlay included", std::vector<std::uint64_t>{3, 4, 9}, {3, 4}},
        {"by group", fadeable_layer_ids(list, 1), {2}},
        {"none", std::vector<std::uint64_t>{}, {}},
    };
    for (const Case& c : cases) {
        auto faded = layers();
        // Layer 1 already has a running fade that started at 5. When it is named, the new fade
        // replaces it and clears the start; when it is not, the 5 must survive, which is checked
        // after the loop.
        faded[0].animation = core::Animation{5.0, 10, 1, 0};  // kept unless named
        apply_fade(faded, c.ids, 0.25f, 1, 300);
        for (const auto& p : faded) {
            const bool named = std::ranges::find(c.faded, p.picture) != c.faded.end();
            if (!named) continue;
            ASSERT_TRUE(p.animation) << c.what;
            EXPECT_EQ(p.animation->start_ms, std::nullopt) << c.what;  // taken at its first frame
            EXPECT_EQ(p.animation->duration_ms, 300) << c.what;
            EXPECT_EQ(p.animation->from, 0.25f) << c.what;
            EXPECT_EQ(p.animation->to, 1.0f) << c.what;
        }
        if (std::ranges::find(c.faded, 1u) == c.faded.end()) {
            EXPECT_EQ(faded[0].animation->start_ms, 5.0) << c.what;
        }
    }
}

// Each case updates twice, at 100 to fix the start and then at its own time. Halfway is (200 -
// 100) / 200 = 0.5 of the way from 0.8 to 0.2, which is 0.5. A duration of 0 is treated as 1 ms,
// so 100.5 is also halfway and 101 is the end.
TEST(Fades, TweenValuesOverTheLayerClock) {
    struct Case {
        const char* what;
        double duration, now;  // the fade's first update is at 100 ms
        float value;
    };
    const std::vector<Case> cases = {
        {"first update", 200, 100, 0.8f},     {"halfway", 200, 200, 0.5f},
        {"at the end", 200, 300, 0.2f},       {"past the end", 200, 900, 0.2f},
        {"0 ms counts as 1", 0, 100.5, 0.5f}, {"0 ms then done", 0, 101, 0.2f},
    };
    for (const Case& c : cases) {
        std::vector<core::PlacedPicture> list = {screen_layer(1, core::Screen::Act, 0)};
        apply_fade(list, std::nullopt, 0.8f, 0.2f, static_cast<std::uint32_t>(c.duration));
        advance_fades(list, 100);
        advance_fades(list, c.now);
        EXPECT_FLOAT_EQ(list[0].value, c.value) << c.what;
        // The later update must leave the start alone; taking it anew would keep the progress at
        // 0.
        EXPECT_EQ(list[0].animation->start_ms, 100.0) << c.what;
    }
    std::vector<core::PlacedPicture> still = {screen_layer(1, core::Screen::Act, 0)};
    advance_fades(still, 50);
    EXPECT_EQ(still[0].value, 1.0f);  // no fade: left alone
}

// An enter handler queues its fade before the layer clock restarts: the fade still runs
// from its start, however long the screen before had run.
TEST(Fades, AnEnterHandlersFadeRunsFromItsStart) {
    auto core = core::testing::make_core();
    core->screens.screen_clock = 5000.0;  // the old screen's time
    // The picture has to be queued before the fade. The actions run in order, and a fade without
    // ids looks for its layers when its turn comes.
    core->deferred.push_back(core::action::place_picture(screen_layer(7, core::Screen::Act, 0)));
    queue_fade(core->deferred, std::nullopt, 0, 1, 100);
    core->deferred.push_back(core::action::start_screen_clock());
    core::drain_deferred(*core);
    ASSERT_EQ(core->placed.size(), 1u);
    EXPECT_EQ(core->placed[0].anchor, 2);
    // The first update, at 16, becomes the start, so 66 is halfway through the 100 ms and 116 is
    // the end. Had the old clock's 5000 been taken as the start, progress would be held at 0 and
    // the value would never leave 0 in these frames.
    const std::vector<std::pair<double, float>> frames = {{16, 0}, {66, 0.5f}, {116, 1}};
    for (const auto& [clock, value] : frames) {
        advance_fades(core->placed, clock);
        EXPECT_FLOAT_EQ(core->placed[0].value, value) << clock;
    }
}

}  // namespace
}  // namespace kh::frontend
