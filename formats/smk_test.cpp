/*
 * Builds small videos in memory with the test kit's writer and checks what the reader makes of
 * them: header fields, errors, pixels, palettes and samples. Video codes block symbols with one
 * shared set of trees, frame() joins the palette chunk, the audio chunks and those video bits, and
 * spec_of() puts the frames in a file spec holding the same trees. open() turns the spec into
 * bytes and a reader, which next() and frame_error() step through. Frames build on the ones
 * before, so a reader's calls must follow the file's order. A test that swaps the trees must also
 * code its video bits with the new ones.
 */
#include "formats/smk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/le.h"
#include "testkit/smk_writer.h"

namespace {

using namespace kh::smk;
namespace tk = kh::testkit;
using tk::BitWriter;
using tk::smk_type;

using Bytes = std::vector<std::uint8_t>;

const SmkError kNotSmk = SmkError::not_smk();
const SmkError kTruncated = SmkError::truncated();
SmkError invalid(SmkFault f) { return SmkError::invalid(f); }

// Type symbols the test videos use.
constexpr std::uint16_t kSolidRunAll = smk_type(3, 63, 7);  // 2048 blocks of colour 7
// A run code of 63 covers far more than the 8 blocks of a 13 x 5 picture, so this symbol means
// "skip whatever is left". Code 0 is a run of one block and code 1 a run of two.
constexpr std::uint16_t kSkipAll = smk_type(2, 63);
constexpr std::uint16_t kSkipOne = smk_type(2, 0);
constexpr std::uint16_t kTwoColourOne = smk_type(0, 0);
constexpr std::uint16_t kFullOne = smk_type(1, 0);
constexpr std::uint16_t kFullTwo = smk_type(1, 1);
constexpr std::uint16_t solid(unsigned colour) { return smk_type(3, 0, colour); }

// The leaves of the type tree. A symbol a test writes with Video::type() has to be listed here to
// have a code. The long solid run is an entry of its own because its run code makes it differ from
// solid(7).
std::vector<std::uint16_t> type_leaves() {
    std::vector<std::uint16_t> v{kSolidRunAll,  kSkipAll, kSkipOne,
                                 kTwoColourOne, kFullOne, kFullTwo};
    for (unsigned c = 0; c < 16; ++c) v.push_back(solid(c));
    return v;
}

// The leaves for the maps, the colour pairs and the full-block values. In kFull the low byte is
// the left pixel of a pair, and the bytes 0x10 to 0x17 and 0x20 to 0x27 all differ, so a misplaced
// pixel shows where it came from.
const std::vector<std::uint16_t> kMMap{0x0001, 0x8421, 0xFFFF, 0x0000};
const std::vector<std::uint16_t> kMClr{0x1234, 0x5678};
const std::vector<std::uint16_t> kFull{0x1110, 0x1312, 0x1514, 0x1716, 0x2120,
                                       0x2322, 0x2524, 0x2726, 0xABCD};

// The codes used for writing and the tree bytes stored in the file come from this one call, which
// is what lets the reader decode what Video writes. The static is built on the first call, from a
// running test, when the vectors above are already initialised, and it outlives the references
// that Video objects hold.
const tk::SmkVideoTrees& trees() {
    static const tk::SmkVideoTrees t = tk::write_video_trees(kMMap, kMClr, kFull, type_leaves());
    return t;
}

// One frame's video bit stream, coded with the standard trees.
struct Video {
    const tk::SmkVideoTrees& t = trees();
    BitWriter w;

    // The comma operator drops put's result and returns the object, so calls can be chained in the
    // order the reader consumes the bits.
    Video& type(std::uint16_t s) { return t.type.put(w, s), *this; }
    // The colour pair goes before the map, as the reader takes them; swapped, each value would be
    // looked up in the wrong tree.
    Video& two(std::uint16_t colours, std::uint16_t map) {
        t.mclr.put(w, colours);
        t.mmap.put(w, map);
        return *this;
    }
    // One call may carry the values of part of a block or of several: a block takes eight in mode
    // 00, four with doubled rows and two with 2 x 2 squares.
    Video& full(std::initializer_list<std::uint16_t> values) {
        for (auto v : values) t.full.put(w, v);
        return *this;
    }
    // Mode bits are plain bits, not tree codes. They follow the type symbol and come once for a
    // run of full blocks; version 2 files have none.
    Video& mode(std::initializer_list<bool> bits) {
        for (bool b : bits) w.bit(b);
        return *this;
    }
    // Returns a copy, so it can end a chain that began with a temporary Video.
    Bytes bytes() const { return w.bytes(); }
};

// The shortest complete picture: one symbol that paints every block with colour 7. Tests about
// palettes or audio use it so that the video part cannot be what fails.
Bytes all_solid() { return Video{}.type(kSolidRunAll).bytes(); }

// The payload is the chunk without its leading length, which frame() has the writer add.
struct Audio {
    unsigned track;
    Bytes payload;
};

// Bit 0 of the type byte announces a palette chunk and bit track + 1 a chunk of that track, so
// track 0 sets 2 and track 4 sets 32. The type byte records which tracks are there but not their
// order, so list them in ascending order. An empty palette chunk means that the frame has none.
tk::SmkFrameSpec frame(Bytes palette_chunk, std::vector<Audio> audio, const Bytes& video,
                       bool keyframe = false) {
    tk::SmkFrameSpec f;
    f.keyframe = keyframe;
    if (!palette_chunk.empty()) f.type |= 1;
    f.bytes = std::move(palette_chunk);
    for (const auto& a : audio) {
        f.type |= static_cast<std::uint8_t>(2u << a.track);
        tk::append(f.bytes, tk::smk_audio_chunk(a.payload));
    }
    tk::append(f.bytes, video);
    return f;
}

// Takes the type byte and the data as they are, so a test can announce chunks that are broken or
// absent, which frame() cannot.
tk::SmkFrameSpec raw_frame(std::uint8_t type, Bytes bytes) {
    return {type, false, std::move(bytes)};
}

// Sizes and version stay at the writer's defaults, and the tests count on 13 x 5 pixels. The trees
// must be the ones Video codes with.
tk::SmkFileSpec spec_of(std::vector<tk::SmkFrameSpec> frames) {
    tk::SmkFileSpec movie;
    movie.trees = trees().bytes;
    movie.frames = std::move(frames);
    return movie;
}

SharedBytes share(Bytes b) { return std::make_shared<const Bytes>(std::move(b)); }

// Throws instead of using ASSERT macros, which work only in functions returning void; an uncaught
// exception still fails the test.
Smk open(const tk::SmkFileSpec& movie) {
    auto smk = Smk::open(share(tk::build_smk(movie)));
    if (!smk) throw std::runtime_error(std::string("open: ") + std::string(message(smk.error())));
    return std::move(*smk);
}

// The reader's result has two layers: the outer one holds an error, and an empty inner one means
// that no frames are left. A test calling this expects a frame, so both cases throw.
SmkFrame next(Smk& smk) {
    auto f = smk.decode_frame();
    if (!f) throw std::runtime_error(std::string("frame: ") + std::string(message(f.error())));
    if (!*f) throw std::runtime_error("frame: none");
    return std::move(**f);
}

SmkError frame_error(Smk& smk) {
    auto f = smk.decode_frame();
    if (f) throw std::runtime_error("frame: no error");
    return f.error();
}

// The default width matches the default picture. For another width pass it, or the index lands in
// the wrong row.
std::uint8_t px(const SmkFrame& f, unsigned x, unsigned y, unsigned width = 13) {
    return f.pixels[y * width + x];
}

// The 16 pixels of block 0, row by row.
std::vector<std::uint8_t> block0(const SmkFrame& f) {
    std::vector<std::uint8_t> out;
    for (unsigned y = 0; y < 4; ++y)
        for (unsigned x = 0; x < 4; ++x) out.push_back(px(f, x, y));
    return out;
}

// 16-bit mono samples 1000, 1010, ... packed into a chunk.
Bytes packed_samples(std::uint16_t start, std::size_t count) {
    // The packing is mono and 16-bit and has to agree with the track word the movie gets, as
    // kTrack0 does. Values past 65535 wrap in the cast.
    std::vector<std::uint16_t> raw;
    for (std::size_t i = 0; i < count; ++i)
        raw.push_back(static_cast<std::uint16_t>(start + 10 * i));
    return tk::smk_pack_audio(raw, 1, true);
}

// The arguments are the rate, stereo, 16-bit and compressed, so this is a mono, 16-bit, compressed
// track.
constexpr std::uint32_t kTrack0 = tk::smk_track_word(22050, false, true, true);

// Three 13 x 5 frames: a palette, a 16-bit compressed track, solid, mixed and skipped blocks.
tk::SmkFileSpec sample_video() {
    // Block 0 has two colours, block 1 is a full block in mode 00, and one long skip covers the
    // other six, which keep colour 7 from the first frame.
    Video mixed;
    mixed.type(kTwoColourOne).two(0x1234, 0x0001);
    mixed.type(kFullOne)
        .mode({false, false})
        .full({0x1110, 0x1312, 0x1514, 0x1716, 0x2120, 0x2322, 0x2524, 0x2726});
    mixed.type(kSkipAll);
    // The first palette sets entry 0 from three 6-bit values; then 0xFF and 0xFE keep 128 and 127
    // entries, and 1 + 128 + 127 makes the full 256.
    auto movie = spec_of({
        frame(tk::smk_palette_chunk(Bytes{0x01, 0x20, 0x3F, 0xFF, 0xFE}),
              {{0, packed_samples(1000, 10)}}, all_solid(), true),
        frame({}, {{0, packed_samples(2000, 10)}}, mixed.bytes()),
        frame({}, {{0, packed_samples(3000, 10)}}, Video{}.type(kSkipAll).bytes()),
    });
    // A negative value shows that the field is read as signed.
    movie.frame_rate = -6667;
    // The reader refuses a chunk that unpacks to more samples than this; 20 leaves room for the 10
    // in each frame.
    movie.audio_sizes[0] = 20;
    movie.audio_rates[0] = kTrack0;
    return movie;
}

TEST(SmkOpen, HeaderFaults) {
    const Bytes good = tk::build_smk(sample_video());
    // Bits are written lowest first, so each 0b01 is a branch (1) whose first child is a leaf (0)
    // and whose second child is the next pair. 601 pairs make a chain 601 levels deep, and the
    // zeros at the end close it.
    const auto deep_trees = [] {
        BitWriter w;
        const auto head = tk::write_big_tree_head(w, {0}, {1, 2, 3});
        for (int d = 0; d < 601; ++d) w.bits(0b01, 2);
        w.bits(0, 2);
        (void)head;
        return w.bytes();
    }();
    struct Case {
        const char* name;
        std::function<void(Bytes&)> change;
        SmkError error;
    };
    // Bytes 4, 8, 12 and 52 hold the width, the height, the frame count and the size of the trees.
    // The limits are tested from both sides: 1,048,577 frames are refused as implausible, while
    // 1,048,576 pass that check and then fail because the file is too short for their table.
    const Case cases[] = {
        {"version 3", [](Bytes& b) { b[3] = '3'; }, kNotSmk},
        {"three bytes", [](Bytes& b) { b.resize(3); }, kNotSmk},
        {"lower case", [](Bytes& b) { b[0] = 's'; }, kNotSmk},
        {"103 bytes", [](Bytes& b) { b.resize(103); }, kTruncated},
        {"width 0", [](Bytes& b) { kh::le::set_u32(b, 4, 0); },
         invalid(SmkFault::ImplausibleDimensions)},
        {"width 4097", [](Bytes& b) { kh::le::set_u32(b, 4, 4097); },
         invalid(SmkFault::ImplausibleDimensions)},
        {"height 0", [](Bytes& b) { kh::le::set_u32(b, 8, 0); },
         invalid(SmkFault::ImplausibleDimensions)},
        {"height 4097", [](Bytes& b) { kh::le::set_u32(b, 8, 4097); },
         invalid(SmkFault::ImplausibleDimensions)},
        {"1,048,577 frames", [](Bytes& b) { kh::le::set_u32(b, 12, 1'048'577); },
         invalid(SmkFault::ImplausibleFrameCount)},
        {"bad count and dimensions",
         [](Bytes& b) {
             // With both fields bad the dimensions are the error reported, which fixes the order
             // of the two checks.
             kh::le::set_u32(b, 12, 1'048'577);
             kh::le::set_u32(b, 8, 0);
         },
         invalid(SmkFault::ImplausibleDimensions)},
        {"1,048,576 frames", [](Bytes& b) { kh::le::set_u32(b, 12, 1'048'576); }, kTruncated},
        {"trees past the end", [](Bytes& b) { kh::le::set_u32(b, 52, 100'000); }, kTruncated},
        {"last frame past the end", [](Bytes& b) { b.erase(b.end() - 4, b.end()); }, kTruncated},
        {"no tree bits", [](Bytes& b) { kh::le::set_u32(b, 52, 0); }, kTruncated},
        {"a tree too deep",
         [&](Bytes& b) {
             // The trees follow the 104-byte header and five bytes of table for each of the three
             // frames, so they start at byte 119.
             const std::size_t trees_at = 104 + 5 * 3;
             b.erase(b.begin() + trees_at, b.begin() + trees_at + trees().bytes.size());
             b.insert(b.begin() + trees_at, deep_trees.begin(), deep_trees.end());
             // The size field has to follow the new length, or the reader would take the wrong
             // stretch of the file for the trees.
             kh::le::set_u32(b, 52, static_cast<std::uint32_t>(deep_trees.size()));
         },
         invalid(SmkFault::TreeTooLarge)},
    };
    // The unchanged file must open, or the errors below would not be proved to come from the
    // changes.
    ASSERT_TRUE(Smk::open(share(good)).has_value());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = good;
        c.change(b);
        const auto smk = Smk::open(share(b));
        ASSERT_FALSE(smk.has_value());
        EXPECT_EQ(smk.error(), c.error) << message(smk.error());
    }
}

TEST(SmkOpen, HeaderFieldsAndTracks) {
    auto movie = sample_video();
    movie.version = '2';
    movie.flags = kFlagInterlaced | kFlagDoubled;
    movie.audio_rates[1] = 44100 | 1u << 29;                               // bit 30 clear: no track
    movie.audio_rates[3] = tk::smk_track_word(11025, true, false, false);  // 8-bit stereo, plain
    // The last argument names another codec. Such a track is still listed, marked other_codec.
    movie.audio_rates[6] = tk::smk_track_word(8000, false, false, true, 2);
    movie.audio_sizes[3] = 777;
    const Smk smk = open(movie);
    EXPECT_EQ(smk.version, '2');
    EXPECT_EQ(smk.width, 13u);
    EXPECT_EQ(smk.height, 5u);
    EXPECT_EQ(smk.frame_count, 3u);
    EXPECT_EQ(smk.frame_rate, -6667);
    EXPECT_EQ(smk.flags, kFlagInterlaced | kFlagDoubled);
    EXPECT_TRUE(smk.decode_audio_chunks);
    ASSERT_EQ(smk.tracks.size(), 3u);
    const auto& t0 = smk.tracks[0];
    EXPECT_EQ(
        std::tie(t0.index, t0.rate, t0.size, t0.channels, t0.bits, t0.compressed, t0.other_codec),
        std::make_tuple(0u, 22050u, 20u, 1, 16, true, false));
    // The list holds just the tracks present, so its position 1 is track 3; use the index field,
    // not the position, to name a track.
    const auto& t3 = smk.tracks[1];
    EXPECT_EQ(
        std::tie(t3.index, t3.rate, t3.size, t3.channels, t3.bits, t3.compressed, t3.other_codec),
        std::make_tuple(3u, 11025u, 777u, 2, 8, false, false));
    EXPECT_EQ(smk.tracks[2].index, 6u);
    EXPECT_TRUE(smk.tracks[2].other_codec);
}

// 4096 is the greatest width and height accepted, one below the refused 4097. Without frames,
// decoding reports the end and not an error, however often it is asked here.
TEST(SmkOpen, LargestFrameAndNoFrames) {
    tk::SmkFileSpec movie;
    movie.width = 4096;
    movie.height = 4096;
    movie.trees = tk::write_video_trees({}, {}, {}, {}).bytes;
    Smk smk = open(movie);
    EXPECT_EQ(smk.frame_count, 0u);
    for (int i = 0; i < 2; ++i) {
        const auto f = smk.decode_frame();
        ASSERT_TRUE(f.has_value());
        EXPECT_FALSE(f->has_value());
    }
}

TEST(SmkOpen, LoopFrameEntriesAreStoredButNotShown) {
    auto movie = sample_video();
    const auto plain = tk::build_smk(movie);
    movie.flags = kFlagLoopFrame;
    const auto looped = tk::build_smk(movie);
    // The extra entry costs five bytes in the frame table and has no data of its own.
    EXPECT_EQ(looped.size(), plain.size() + 5);
    Smk smk = open(movie);
    for (std::uint64_t i = 0; i < 3; ++i) EXPECT_EQ(next(smk).index, i);
    EXPECT_FALSE(smk.decode_frame()->has_value());
}

TEST(SmkFrames, SampleVideoFrameByFrame) {
    Smk smk = open(sample_video());

    const SmkFrame f0 = next(smk);
    EXPECT_EQ(f0.index, 0u);
    EXPECT_TRUE(f0.keyframe);
    EXPECT_EQ(f0.pixels, Bytes(13 * 5, 7));  // one run of 2048 blocks, cut at the last
    EXPECT_EQ((std::array{f0.palette[0], f0.palette[1], f0.palette[2]}),
              (std::array<std::uint8_t, 3>{4, 130, 255}));
    // The other entries were kept from the palette before the first frame, which is black.
    EXPECT_TRUE(
        std::all_of(f0.palette.begin() + 3, f0.palette.end(), [](auto v) { return v == 0; }));
    ASSERT_EQ(f0.audio.size(), 1u);
    EXPECT_EQ(f0.audio[0].track, 0u);
    EXPECT_EQ(f0.audio[0].samples.size(), 10u);
    EXPECT_EQ(f0.audio[0].samples[9], 1090);

    const SmkFrame f1 = next(smk);
    EXPECT_FALSE(f1.keyframe);
    EXPECT_EQ(f1.palette, f0.palette);  // no palette chunk: the palette stays
    // Two colours 0x1234 with map 0x0001: the set bit takes the high byte.
    EXPECT_EQ(block0(f1), (Bytes{0x12, 0x34, 0x34, 0x34, 0x34, 0x34, 0x34, 0x34, 0x34, 0x34, 0x34,
                                 0x34, 0x34, 0x34, 0x34, 0x34}));
    // Full block, mode N: each row's first value gives columns 2 and 3, the second 0 and 1.
    EXPECT_EQ((std::array{px(f1, 4, 0), px(f1, 5, 0), px(f1, 6, 0), px(f1, 7, 0)}),
              (std::array<std::uint8_t, 4>{0x12, 0x13, 0x10, 0x11}));
    EXPECT_EQ((std::array{px(f1, 4, 3), px(f1, 5, 3), px(f1, 6, 3), px(f1, 7, 3)}),
              (std::array<std::uint8_t, 4>{0x26, 0x27, 0x24, 0x25}));
    EXPECT_EQ(px(f1, 12, 4), 7);  // skipped blocks keep the previous frame

    const SmkFrame f2 = next(smk);
    EXPECT_EQ(f2.pixels, f1.pixels);
    EXPECT_EQ(f2.audio[0].samples[0], 3000);
    // Asking again after the last frame gives the same empty answer.
    EXPECT_FALSE(smk.decode_frame()->has_value());
    EXPECT_FALSE(smk.decode_frame()->has_value());
}

// 13 x 5 pixels take 4 x 2 blocks, or 16 x 8 pixels, of which the reader must return the top left
// part with rows of 13. Block b has colour b + 1, so pixel 12,4 lies in block 1 * 4 + 3 = 7 and
// must be 8.
TEST(SmkFrames, NarrowFrameIsCutFromTheBlockBuffer) {
    Video v;
    for (unsigned b = 0; b < 8; ++b) v.type(solid(b + 1));
    Smk smk = open(spec_of({frame({}, {}, v.bytes())}));
    const SmkFrame f = next(smk);
    ASSERT_EQ(f.pixels.size(), 13u * 5u);
    for (unsigned y = 0; y < 5; ++y)
        for (unsigned x = 0; x < 13; ++x)
            EXPECT_EQ(px(f, x, y), 1 + (y / 4) * 4 + x / 4) << x << "," << y;
}

TEST(SmkFrames, PaletteCodes) {
    struct Case {
        const char* name;
        Bytes chunk;
        std::optional<SmkError> error;
    };
    const auto chunk = [](Bytes codes) { return tk::smk_palette_chunk(codes); };
    // A chunk's first byte counts its length in units of four bytes, itself included. A code of
    // 0x80 or more keeps (code & 0x7F) + 1 entries, one from 0x40 copies (code & 0x3F) + 1 entries
    // from the index that follows, and a lower one starts a colour of three bytes. So 0xFF, 0xC0,
    // 0x7F reaches 128, then 193, then 257, one too many. Reading stops at entry 256, which is why
    // the junk after it does no harm.
    const Case cases[] = {
        {"n = 0", Bytes{0, 0xFF, 0xFF, 0}, invalid(SmkFault::PaletteChunkSize)},
        {"4n past the frame", Bytes{200, 0xFF, 0xFF, 0}, invalid(SmkFault::PaletteChunkSize)},
        {"copy of 64 from 200", chunk({0x7F, 200}), invalid(SmkFault::PaletteCopyRange)},
        {"copy ending past 256", chunk({0xFF, 0xC0, 0x7F, 0}), invalid(SmkFault::PaletteCopyRange)},
        {"set, then two keeps of 128", chunk({0x01, 0x02, 0x03, 0xFF, 0xFF}),
         invalid(SmkFault::PaletteOverrun)},
        {"two keeps of 128", chunk({0xFF, 0xFF}), {}},
        {"keeps ending on 256, then junk", chunk({0xFF, 0xFF, 0x7F, 0xFF, 0x40}), {}},
        {"set with one byte left", Bytes{1, 0xFF, 0xFE, 0x00}, kTruncated},
        {"copy with one byte left", Bytes{1, 0xFF, 0xFE, 0x40}, kTruncated},
        {"codes end early", Bytes{1, 0xFF, 0x80, 0x80}, kTruncated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Smk smk = open(spec_of({frame(c.chunk, {}, all_solid())}));
        const auto f = smk.decode_frame();
        if (c.error) {
            ASSERT_FALSE(f.has_value());
            EXPECT_EQ(f.error(), *c.error) << message(f.error());
        } else {
            ASSERT_TRUE(f.has_value()) << message(f.error());
            // The passing cases only keep entries, so the palette stays all zero.
            EXPECT_EQ((*f)->palette, Palette{});
        }
    }
}

TEST(SmkFrames, PaletteWideningAndCopiesFromThePreviousPalette) {
    // The top two bits of a colour byte are ignored: 0x20 | 0xC0 counts as 32. Values widen by v *
    // 255 / 63, rounded: 32 gives 129.5, so 130, and 62 gives 250.95, so 251.
    const Bytes first =
        tk::smk_palette_chunk(Bytes{0x01, 0x20 | 0xC0, 0x3F, 0x00, 0x3E, 0x10, 0xFF, 0xFD});
    // Entry 0 is set anew, then entries 1 and 2 copy entries 0 and 1 of the palette before.
    const Bytes second = tk::smk_palette_chunk(Bytes{0x3F, 0x3F, 0x3F, 0x41, 0x00, 0xFF, 0xFC});
    Smk smk = open(spec_of({frame(first, {}, all_solid()), frame(second, {}, all_solid())}));
    const Palette p0 = next(smk).palette;
    EXPECT_EQ((std::array{p0[0], p0[1], p0[2], p0[3], p0[4], p0[5]}),
              (std::array<std::uint8_t, 6>{4, 130, 255, 0, 251, 65}));
    const Palette p1 = next(smk).palette;
    EXPECT_EQ((std::array{p1[0], p1[1], p1[2]}), (std::array<std::uint8_t, 3>{255, 255, 255}));
    // Entry 1 must be the old entry 0. A copy from the palette under construction would give the
    // new white instead.
    EXPECT_TRUE(std::equal(p1.begin() + 3, p1.begin() + 9, p0.begin()));
    EXPECT_TRUE(std::equal(p1.begin() + 9, p1.end(), p0.begin() + 9));
}

TEST(SmkFrames, AudioChunkFaults) {
    constexpr std::uint8_t kTrack0And1 = 0b110;
    struct Case {
        const char* name;
        tk::SmkFrameSpec frame;
        SmkError error;
    };
    // A chunk's length includes its own four bytes, so 3 is too small, and 9 is one more than the
    // frame holds. In the third case the first chunk takes 6 of the 8 bytes, leaving too few for
    // the next length.
    const Case cases[] = {
        {"length 3", raw_frame(2, Bytes{3, 0, 0, 0}), invalid(SmkFault::AudioChunkSize)},
        {"length past the frame", raw_frame(2, Bytes{9, 0, 0, 0, 0, 0, 0, 0}),
         invalid(SmkFault::AudioChunkSize)},
        {"2 bytes left for a chunk", raw_frame(kTrack0And1, Bytes{6, 0, 0, 0, 0, 0, 1, 0}),
         kTruncated},
        {"palette fine, chunk broken",
         [] {
             auto f = raw_frame(3, tk::smk_palette_chunk(Bytes{0xFF, 0xFF}));
             tk::append(f.bytes, Bytes{2, 0, 0, 0});
             return f;
         }(),
         invalid(SmkFault::AudioChunkSize)},
        {"more samples than the track's size", frame({}, {{0, packed_samples(0, 21)}}, all_solid()),
         invalid(SmkFault::AudioTooLarge)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto movie = spec_of({c.frame});
        movie.audio_rates[0] = kTrack0;
        movie.audio_sizes[0] = 20;
        Smk smk = open(movie);
        EXPECT_EQ(frame_error(smk), c.error) << message(frame_error(smk));
    }
}

TEST(SmkFrames, WhichAudioChunksAreDecoded) {
    // Tracks 2 and 4 give no samples, but their chunks lie before the video bits and must be
    // stepped over by their lengths.
    auto movie = spec_of({frame(
        {}, {{0, packed_samples(100, 4)}, {1, Bytes{0x80, 0x81}}, {2, Bytes{1, 2}}, {4, Bytes{9}}},
        all_solid())});
    movie.audio_rates[0] = kTrack0;
    movie.audio_sizes[0] = 8;
    movie.audio_rates[1] = tk::smk_track_word(22050, false, false, false);     // plain 8-bit
    movie.audio_rates[2] = tk::smk_track_word(22050, false, false, false, 1);  // another codec
    Smk smk = open(movie);  // track 4 is not in the header
    const SmkFrame f = next(smk);
    ASSERT_EQ(f.audio.size(), 2u);
    EXPECT_EQ(f.audio[0].track, 0u);
    EXPECT_EQ(f.audio[0].samples, (std::vector<std::int16_t>{100, 110, 120, 130}));
    EXPECT_EQ(f.audio[1].track, 1u);
    // Plain 8-bit samples are unsigned around 0x80 and widen to 16 bits: (0x81 - 0x80) * 256 =
    // 256.
    EXPECT_EQ(f.audio[1].samples, (std::vector<std::int16_t>{0, 256}));

    Smk quiet = open(movie);
    quiet.decode_audio_chunks = false;
    EXPECT_TRUE(next(quiet).audio.empty());
}

TEST(SmkFrames, FullBlockModes) {
    const std::initializer_list<std::uint16_t> eight{0x1110, 0x1312, 0x1514, 0x1716,
                                                     0x2120, 0x2322, 0x2524, 0x2726};
    const Bytes mode_n{0x12, 0x13, 0x10, 0x11, 0x16, 0x17, 0x14, 0x15,
                       0x22, 0x23, 0x20, 0x21, 0x26, 0x27, 0x24, 0x25};
    // Version 2 reads no mode bits; version 4 reads them once for a run of full blocks.
    auto v2 =
        spec_of({frame({}, {}, Video{}.type(kFullOne).full(eight).type(kSolidRunAll).bytes())});
    v2.version = '2';
    Smk two = open(v2);
    EXPECT_EQ(block0(next(two)), mode_n);

    // Cuts block b from the top row of a picture 16 pixels wide, where the four blocks under test
    // stand side by side.
    const auto block = [](const SmkFrame& f, unsigned b) {
        Bytes out;
        for (unsigned y = 0; y < 4; ++y)
            for (unsigned x = 4 * b; x < 4 * b + 4; ++x) out.push_back(px(f, x, y, 16));
        return out;
    };
    // Each value paints two rows: 0xABCD gives 0xCD on the left and 0xAB on the right, each as a 2
    // x 2 square.
    const Bytes squares{0xCD, 0xCD, 0xAB, 0xAB, 0xCD, 0xCD, 0xAB, 0xAB,
                        0x14, 0x14, 0x15, 0x15, 0x14, 0x14, 0x15, 0x15};
    // Two values make one row, right half first, and the row is shown twice, so four values fill
    // the block.
    const Bytes doubled{0x12, 0x13, 0x10, 0x11, 0x12, 0x13, 0x10, 0x11,
                        0x22, 0x23, 0x20, 0x21, 0x22, 0x23, 0x20, 0x21};
    Video v4;
    v4.type(kFullTwo).mode({true});  // 1: 2 x 2 squares, for both blocks of the run
    v4.full({0xABCD, 0x1514}).full({0xABCD, 0x1514});
    v4.type(kFullOne).mode({false, true});  // 01: doubled rows
    v4.full({0x1110, 0x1312, 0x2120, 0x2322});
    v4.type(kFullOne).mode({false, false}).full(eight);  // 00: sixteen colours
    v4.type(kSolidRunAll);
    auto wide = spec_of({frame({}, {}, v4.bytes())});
    wide.width = 16;
    Smk four = open(wide);
    const SmkFrame f = next(four);
    EXPECT_EQ(block(f, 0), squares);
    EXPECT_EQ(block(f, 1), squares);
    EXPECT_EQ(block(f, 2), doubled);
    EXPECT_EQ(block(f, 3), mode_n);
}

TEST(SmkFrames, TwoColourMapBitOrder) {
    Smk smk = open(spec_of({frame(
        {}, {}, Video{}.type(kTwoColourOne).two(0x5678, 0x8421).type(kSolidRunAll).bytes())}));
    Bytes want(16, 0x78);
    // 0x8421 sets bits 0, 5, 10 and 15. Bit k is pixel k % 4 of row k / 4, so the high byte 0x56
    // lands on the diagonal.
    for (unsigned k : {0, 5, 10, 15}) want[k] = 0x56;
    EXPECT_EQ(block0(next(smk)), want);
}

TEST(SmkFrames, RunningOutOfBitsFailsTheFrameWithoutAdvancing) {
    // Eight full blocks cut after 12 bytes: no padding bits can complete them.
    Video whole;
    for (int b = 0; b < 8; ++b)
        whole.type(kFullOne)
            .mode({false, false})
            .full({0xABCD, 0x1110, 0x2726, 0x1514, 0xABCD, 0x1110, 0x2726, 0x1514});
    const Bytes all = whole.bytes();
    ASSERT_GT(all.size(), 24u);
    const Bytes cut(all.begin(), all.begin() + 12);
    // The second frame is good: had the first error moved the reader on, the second call would
    // decode it and frame_error() would throw.
    Smk smk = open(spec_of({frame({}, {}, cut), frame({}, {}, all_solid())}));
    EXPECT_EQ(frame_error(smk), kTruncated);
    EXPECT_EQ(frame_error(smk), kTruncated);  // the same frame again

    Smk empty = open(spec_of({frame(tk::smk_palette_chunk(Bytes{0xFF, 0xFF}), {}, {})}));
    EXPECT_EQ(frame_error(empty), kTruncated);  // no video bits at all
    Smk nothing = open(spec_of({raw_frame(1, {})}));
    EXPECT_EQ(frame_error(nothing), kTruncated);  // a palette chunk in an empty frame
}

// A leaf equal to one of a tree's three escape values stands for a recent value and not for
// itself. Frame 0 sends 0x1110 and then repeats it seven times. Frame 1 sends nothing but repeats,
// so it shows zeros if the cache was reset and frame 0's pixels if it was carried over.
TEST(SmkFrames, TreeCachesStartEachFrameAtZero) {
    constexpr std::uint16_t kRepeat = 0x0BAD;  // escape 0: the latest distinct value
    BitWriter w;
    // The trees are written in the order the reader takes them: maps, colours, full values, types.
    const auto mmap = tk::write_big_tree(w, kMMap);
    const auto mclr = tk::write_big_tree(w, kMClr);
    const auto full =
        tk::write_big_tree(w, {0x1110, kRepeat}, std::array<std::uint16_t, 3>{kRepeat, 1, 2});
    const auto type = tk::write_big_tree(w, type_leaves());
    (void)mmap;
    (void)mclr;
    const auto video = [&](std::uint16_t first) {
        BitWriter v;
        type.put(v, kFullOne);
        // Mode 00, so the block takes eight values.
        v.bits(0, 2);
        full.put(v, first);
        for (int i = 0; i < 7; ++i) full.put(v, kRepeat);
        type.put(v, kSolidRunAll);
        return v.bytes();
    };
    auto movie = spec_of({frame({}, {}, video(0x1110)), frame({}, {}, video(kRepeat))});
    movie.trees = w.bytes();
    Smk smk = open(movie);
    EXPECT_EQ(block0(next(smk)), (Bytes{0x10, 0x11, 0x10, 0x11, 0x10, 0x11, 0x10, 0x11, 0x10, 0x11,
                                        0x10, 0x11, 0x10, 0x11, 0x10, 0x11}));
    EXPECT_EQ(block0(next(smk)), Bytes(16, 0));
}

// Five frames of 10 samples each; the fifth frame's chunk length is broken.
tk::SmkFileSpec five_frames_broken_fifth() {
    std::vector<tk::SmkFrameSpec> frames;
    for (int i = 0; i < 4; ++i)
        frames.push_back(frame({}, {{0, packed_samples(1000 * (i + 1), 10)}}, all_solid()));
    frames.push_back(raw_frame(2, Bytes{2, 0, 0, 0}));
    // A good chunk after the broken one: a walk that passed over the fault would return 50
    // samples, not 40.
    frames.push_back(frame({}, {{0, packed_samples(9000, 10)}}, all_solid()));
    auto movie = spec_of(std::move(frames));
    movie.audio_rates[0] = kTrack0;
    movie.audio_sizes[0] = 20;
    movie.audio_rates[1] = tk::smk_track_word(22050, false, true, true, 3);
    movie.audio_rates[2] = 22050;  // not present
    return movie;
}

TEST(SmkAudio, WholeTrackUpToTheFirstFault) {
    Smk smk = open(five_frames_broken_fifth());
    const auto samples = smk.decode_audio(0);
    ASSERT_EQ(samples.size(), 40u);
    EXPECT_EQ(samples[0], 1000);
    EXPECT_EQ(samples[39], 4090);
    // Another codec, a track marked absent, one with no entry and an index past the seven tracks
    // all give an empty result, not an error.
    for (std::uint64_t t : {1, 2, 3, 7}) EXPECT_TRUE(smk.decode_audio(t).empty()) << "track " << t;
    EXPECT_EQ(next(smk).index, 0u);  // the decoding state is untouched
}

TEST(SmkAudio, AnAudioOnlyOpenSkipsTheTrees) {
    auto movie = five_frames_broken_fifth();
    const auto good = open(movie).decode_audio(0);
    ASSERT_EQ(good.size(), 40u);
    movie.trees = Bytes{0xFF};  // branches until the bits run out
    // The same file fails a full open, so the success below shows that the trees are not read
    // there.
    EXPECT_EQ(Smk::open(share(tk::build_smk(movie))).error(), kTruncated);
    const auto audio = Smk::open(share(tk::build_smk(movie)), SmkOpen::AudioOnly);
    ASSERT_TRUE(audio.has_value()) << message(audio.error());
    EXPECT_EQ(audio->decode_audio(0), good);
}

// A compressed 8-bit mono chunk of a one-leaf tree: `count` samples from seven bytes.
Bytes silent_chunk(std::uint32_t count) {
    Bytes chunk;
    kh::le::put_u32(chunk, count);
    // In a tree of one leaf a sample costs no bits, so the count alone decides how many come out.
    BitWriter w;
    w.bits(0b001, 3);  // data present, mono, 8-bit
    tk::write_audio_byte_tree(w, {});
    w.bits(0x80, 8);  // first value: silence
    chunk.insert(chunk.end(), w.bytes().begin(), w.bytes().end());
    return chunk;
}

TEST(SmkAudio, ATinyFileCannotAskForUnboundedSamples) {
    constexpr std::uint32_t kHalf = kMaxTrackSamples / 2;
    std::vector<tk::SmkFrameSpec> frames;
    for (int i = 0; i < 3; ++i) {
        frames.push_back(frame({}, {{0, silent_chunk(kHalf)}}, Video{}.type(kSkipAll).bytes()));
    }
    auto movie = spec_of(std::move(frames));
    // The header's size is set as high as it goes, leaving kMaxTrackSamples as the bound that
    // takes effect.
    movie.audio_sizes[0] = 0xFFFFFFFF;
    movie.audio_rates[0] = tk::smk_track_word(22050, false, false, true);
    Smk smk = open(movie);
    // Two chunks fill the track's bound; the third ends the walk.
    EXPECT_EQ(smk.decode_audio(0).size(), std::size_t{kMaxTrackSamples});
    // One frame's chunk is held to the same bound.
    movie.frames[0] =
        frame({}, {{0, silent_chunk(kMaxTrackSamples + 1)}}, Video{}.type(kSkipAll).bytes());
    Smk big = open(movie);
    EXPECT_EQ(frame_error(big), invalid(SmkFault::AudioTooLarge));
}

// A caller may hold a track to fewer samples; plain chunks are held like packed ones.
TEST(SmkAudio, ACallersBoundEndsTheWalkBeforeTheChunkThatPassesIt) {
    struct Case {
        const char* what;
        std::uint32_t word;
        Bytes chunk;  // 10 samples
    };
    const std::vector<Case> cases = {
        {"packed", kTrack0, packed_samples(100, 10)},
        {"plain 16-bit", tk::smk_track_word(22050, false, true, false), Bytes(20, 1)},
        {"plain 8-bit", tk::smk_track_word(22050, false, false, false), Bytes(10, 0x80)},
    };
    for (const Case& c : cases) {
        std::vector<tk::SmkFrameSpec> frames;
        for (int i = 0; i < 3; ++i)
            frames.push_back(frame({}, {{0, c.chunk}}, Video{}.type(kSkipAll).bytes()));
        auto movie = spec_of(std::move(frames));
        movie.audio_rates[0] = c.word;
        movie.audio_sizes[0] = 10;
        const Smk smk = open(movie);
        EXPECT_EQ(smk.decode_audio(0).size(), 30u) << c.what;
        EXPECT_EQ(smk.decode_audio(0, 30).size(), 30u) << c.what;
        // Whole chunks are kept or dropped: 10 + 10 fits in 29, and the third chunk would make 30.
        // With 9 not even the first fits.
        EXPECT_EQ(smk.decode_audio(0, 29).size(), 20u) << c.what;
        EXPECT_EQ(smk.decode_audio(0, 9).size(), 0u) << c.what;
    }
}

TEST(SmkAudio, AFailingChunkEndsTheWalk) {
    auto movie = sample_video();
    movie.audio_sizes[0] = 9;  // frame 0's chunk asks for 10 samples: too many
    const Smk smk = open(movie);
    EXPECT_TRUE(smk.decode_audio(0).empty());
    // The size bounds a single chunk, not the track: three chunks of 10 still give 30 samples.
    movie.audio_sizes[0] = 10;
    EXPECT_EQ(open(movie).decode_audio(0).size(), 30u);
}

}  // namespace
