// Our reader against an independent decoder, libavcodec's, on made-up videos written in the
// layout real files use: both must give the same palette indices on every frame and the
// same samples on every track.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/le.h"
#include "formats/smk.h"
#include "testkit/smk_libav.h"
#include "testkit/smk_writer.h"

namespace {

using namespace kh::smk;
namespace tk = kh::testkit;

using Bytes = std::vector<std::uint8_t>;

struct Decoded {
    std::vector<Bytes> pixels;
    std::vector<Palette> palettes;
    std::vector<std::vector<std::int16_t>> tracks;       // by track index
    std::vector<std::vector<std::int16_t>> frame_audio;  // the frames' chunks, by track index
};

Decoded ours(const Bytes& file) {
    auto smk = Smk::open(std::make_shared<const Bytes>(file));
    if (!smk) throw std::runtime_error(std::string("open: ") + std::string(message(smk.error())));
    Decoded out;
    out.frame_audio.resize(7);
    for (;;) {
        auto frame = smk->decode_frame();
        if (!frame)
            throw std::runtime_error(std::string("frame: ") + std::string(message(frame.error())));
        if (!*frame) break;
        out.pixels.push_back((*frame)->pixels);
        out.palettes.push_back((*frame)->palette);
        for (const auto& a : (*frame)->audio) {
            auto& track = out.frame_audio[a.track];
            track.insert(track.end(), a.samples.begin(), a.samples.end());
        }
    }
    // The soundtrack worker's way: a second open, for audio only.
    const auto audio = Smk::open(std::make_shared<const Bytes>(file), SmkOpen::AudioOnly);
    if (!audio) throw std::runtime_error("audio-only open fails");
    for (unsigned t = 0; t < 7; ++t) {
        out.tracks.push_back(audio->decode_audio(t));
        if (smk->decode_audio(t) != out.tracks.back())
            throw std::runtime_error("the two opens give different samples");
    }
    return out;
}

Decoded libav(const Bytes& file) {
    const tk::LibavSmk smk(file);
    Decoded out;
    smk.decode_video([&](std::span<const std::uint8_t> pixels, const tk::LibavSmk::Palette& p) {
        out.pixels.emplace_back(pixels.begin(), pixels.end());
        out.palettes.push_back(p);
    });
    for (unsigned t = 0; t < 7; ++t) out.tracks.push_back(smk.decode_audio(t));
    return out;
}

// Where two pictures first differ, as "x,y: ours vs theirs".
std::string first_difference(const Bytes& a, const Bytes& b, std::uint32_t width) {
    const auto at = std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin();
    return std::to_string(at % width) + "," + std::to_string(at / width) + ": " +
           std::to_string(a[at]) + " vs " + std::to_string(b[at]);
}

void expect_same(const tk::SmkVideoRecipe& recipe) {
    const Bytes file = tk::build_smk(tk::smk_made_up_video(recipe));
    const Decoded mine = ours(file);
    const Decoded theirs = libav(file);

    ASSERT_EQ(mine.pixels.size(), recipe.frames);
    ASSERT_EQ(theirs.pixels.size(), recipe.frames);
    for (std::size_t f = 0; f < recipe.frames; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        ASSERT_EQ(mine.pixels[f].size(), theirs.pixels[f].size());
        ASSERT_TRUE(mine.pixels[f] == theirs.pixels[f])
            << first_difference(mine.pixels[f], theirs.pixels[f], recipe.width);
        // 6-bit colours widen by rounding here and by bit replication there.
        for (std::size_t i = 0; i < 768; ++i)
            ASSERT_LE(std::abs(mine.palettes[f][i] - theirs.palettes[f][i]), 1) << "palette " << i;
    }
    for (unsigned t = 0; t < 7; ++t) {
        SCOPED_TRACE("track " + std::to_string(t));
        const bool present = std::any_of(recipe.tracks.begin(), recipe.tracks.end(),
                                         [&](const auto& r) { return r.index == t; });
        EXPECT_EQ(mine.tracks[t].empty(), !present);
        EXPECT_TRUE(mine.tracks[t] == theirs.tracks[t])
            << mine.tracks[t].size() << " samples vs " << theirs.tracks[t].size();
        EXPECT_TRUE(mine.frame_audio[t] == mine.tracks[t]);
    }
}

TEST(SmkAgainstLibav, EveryBlockKindWithCachesPalettesAndAudio) {
    tk::SmkVideoRecipe r;
    r.width = 64;
    r.height = 48;
    r.frames = 6;
    r.tracks = {
        {.index = 0, .rate = 22050, .channels = 2, .sixteen = true},
        {.index = 1, .rate = 11025, .channels = 1, .sixteen = false},
        {.index = 2, .rate = 22050, .channels = 1, .sixteen = true},
        {.index = 3, .rate = 11025, .channels = 2, .sixteen = false},
        {.index = 5, .rate = 8000, .channels = 1, .sixteen = false, .compressed = false},
        {.index = 6, .rate = 8000, .channels = 2, .sixteen = true, .compressed = false},
    };
    expect_same(r);
}

TEST(SmkAgainstLibav, Version2) {
    tk::SmkVideoRecipe r;
    r.version = '2';
    r.seed = 7;
    r.frames = 5;
    r.tracks = {{.index = 0, .rate = 22050, .channels = 2, .sixteen = true}};
    expect_same(r);
}

TEST(SmkAgainstLibav, EachFullModeAloneAndLongRuns) {
    for (unsigned mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        tk::SmkVideoRecipe r;
        r.seed = 11 + mode;
        r.width = 96;
        r.height = 64;
        r.kind_weights = {0, 3, 1, 0};
        r.mode_weights = {mode == 0 ? 1u : 0u, mode == 1 ? 1u : 0u, mode == 2 ? 1u : 0u};
        r.full_values = 4096;
        expect_same(r);
    }
    tk::SmkVideoRecipe runs;
    runs.seed = 5;
    runs.width = 256;
    runs.height = 192;
    runs.kind_weights = {1, 1, 4, 4};
    runs.run_codes = {0, 30, 58, 59, 60, 61, 62, 63};
    runs.caches = false;
    runs.palettes = false;
    expect_same(runs);
}

// Huffman trees of skewed counts: common symbols with short codes, rare ones with codes
// longer than the decoder's look-up tables, which it walks, also where two symbols are
// read from one look at the bits.
TEST(SmkAgainstLibav, SkewedTreesWithCodesPastTheLookUps) {
    tk::SmkVideoRecipe r;
    r.seed = 3;
    r.width = 640;
    r.height = 480;
    r.frames = 2;
    r.skewed = true;
    r.kind_weights = {1, 4, 1, 1};  // enough full blocks that rare values of 17 bits are sent
    r.full_values = 65533;
    r.mclr_values = 3000;
    r.mmap_values = 3000;
    r.tracks = {{.index = 0, .rate = 22050, .channels = 2, .sixteen = true}};
    expect_same(r);

    // Deep enough that some codes pass the 16 levels a look-up resolves.
    const Bytes file = tk::build_smk(tk::smk_made_up_video(r));
    const std::size_t trees_at = 104 + 5 * std::size_t{r.frames};
    const std::span<const std::uint8_t> bytes(file);
    SmkBits bits(bytes.subspan(trees_at, kh::le::u32(file, 52)));
    std::uint32_t deepest = 0;
    for (int t = 0; t < 4; ++t) {
        const auto tree = SmkTree::read(bits);
        ASSERT_TRUE(tree);
        const auto nodes = tree->nodes();
        std::vector<std::pair<std::uint32_t, std::uint32_t>> stack{{0, 0}};  // node, depth
        while (!stack.empty() && !nodes.empty()) {
            const auto [n, depth] = stack.back();
            stack.pop_back();
            deepest = std::max(deepest, depth);
            if (nodes[n].kind != SmkNodeKind::Branch) continue;
            stack.push_back({nodes[n].left, depth + 1});
            stack.push_back({nodes[n].right, depth + 1});
        }
    }
    EXPECT_GT(deepest, 16u);
}

}  // namespace
