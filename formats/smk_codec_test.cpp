#include "formats/smk_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/le.h"
#include "testkit/smk_writer.h"

namespace {

using namespace kh::smk;
using kh::testkit::BitWriter;

std::vector<std::uint8_t> le32(std::uint32_t v) {
    std::vector<std::uint8_t> out;
    kh::le::put_u32(out, v);
    return out;
}

const SmkError kTruncated = SmkError::truncated();
const SmkError kTreeTooLarge = SmkError::invalid(SmkFault::TreeTooLarge);
const SmkError kAudioTooLarge = SmkError::invalid(SmkFault::AudioTooLarge);

TEST(SmkError, EveryTextIsTheFixedPhrase) {
    const struct {
        SmkError error;
        std::string text;
    } cases[] = {
        {SmkError::not_smk(), "not a Smacker video"},
        {SmkError::truncated(), "truncated"},
        {SmkError::invalid(SmkFault::TreeTooLarge), "tree too large"},
        {SmkError::invalid(SmkFault::EscapeInByteTree), "escape in byte tree"},
        {SmkError::invalid(SmkFault::AudioTooLarge), "audio too large"},
        {SmkError::invalid(SmkFault::ImplausibleDimensions), "implausible dimensions"},
        {SmkError::invalid(SmkFault::ImplausibleFrameCount), "implausible frame count"},
        {SmkError::invalid(SmkFault::PaletteChunkSize), "palette chunk size"},
        {SmkError::invalid(SmkFault::AudioChunkSize), "audio chunk size"},
        {SmkError::invalid(SmkFault::PaletteCopyRange), "palette copy range"},
        {SmkError::invalid(SmkFault::PaletteOverrun), "palette overrun"},
    };
    for (const auto& c : cases) EXPECT_EQ(message(c.error), c.text);
}

TEST(SmkBits, ReadsFromTheLowBitOfEachByteUp) {
    const std::vector<std::uint8_t> bytes{0b1011'0010, 0b0000'0001};
    SmkBits in(bytes);
    std::string order;
    for (int i = 0; i < 9; ++i) order += *in.bit() ? '1' : '0';
    EXPECT_EQ(order, "010011011");
    EXPECT_EQ(in.left(), 7u);
    EXPECT_EQ(in.peek(8), 0u);  // past the end reads as zero
    EXPECT_EQ(in.bits(8).error(), kTruncated);

    SmkBits numbers(bytes);
    EXPECT_EQ(*numbers.bits(4), 0x2u);
    EXPECT_EQ(*numbers.bits(6), 0x1Bu);  // 1011 from byte 0, then 01 from byte 1
    EXPECT_EQ(*numbers.bits(6), 0u);
    EXPECT_EQ(numbers.bit().error(), kTruncated);
}

// A comb: `depth` branches down the right side, each with a value leaf on its left, and a
// last leaf at the bottom; the values are 0, 1, ..., depth.
void write_comb(BitWriter& w, unsigned depth, const auto& leaf) {
    for (unsigned d = 0; d < depth; ++d) {
        w.bit(true);
        w.bit(false);
        leaf(w, d);
    }
    w.bit(false);
    leaf(w, depth);
}

TEST(SmkByteTree, EmptyAndSingleLeafTreesReadNoBits) {
    BitWriter w;
    w.bit(false);  // absent: the flag alone
    w.bit(true);   // single leaf 0xA5
    w.bit(false);
    w.bits(0xA5, 8);
    w.bit(false);
    w.bits(0b1111, 4);  // data that must stay unread
    SmkBits in(w.bytes());
    const SmkByteTree empty = *SmkByteTree::read(in);
    EXPECT_EQ(in.position(), 1u);
    const SmkByteTree single = *SmkByteTree::read(in);
    EXPECT_TRUE(empty.nodes().empty());
    ASSERT_EQ(single.nodes().size(), 1u);
    const auto at = in.position();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(*empty.decode(in), 0);
        EXPECT_EQ(*single.decode(in), 0xA5);
    }
    EXPECT_EQ(in.position(), at);
}

// An audio chunk's trees are always stored: a clear flag bit still has a tree after it.
TEST(SmkByteTree, AudioTreesIgnoreTheirFlag) {
    for (bool flag : {false, true}) {
        SCOPED_TRACE(flag);
        BitWriter w;
        w.bit(flag);
        w.bit(true);  // a branch over the leaves 0x11 and 0x22
        w.bit(false);
        w.bits(0x11, 8);
        w.bit(false);
        w.bits(0x22, 8);
        w.bit(false);  // closing bit
        w.bits(0b01, 2);
        SmkBits in(w.bytes());
        const SmkByteTree tree = *SmkByteTree::read_audio(in);
        EXPECT_EQ(tree.nodes().size(), 3u);
        EXPECT_EQ(in.position(), 21u);
        EXPECT_EQ(*tree.decode(in), 0x22);
        EXPECT_EQ(*tree.decode(in), 0x11);
    }
}

TEST(SmkByteTree, DecodesEveryCodeOfABalancedTreeAndFailsWhenCut) {
    std::vector<std::uint8_t> values;
    for (int v = 0; v < 200; ++v) values.push_back(static_cast<std::uint8_t>(v * 7 % 256));
    BitWriter w;
    const auto book = kh::testkit::write_byte_tree(w, values);
    for (std::uint8_t v : values) book.put(w, v);
    const auto bits = w.bit_count();
    const auto bytes = w.bytes();

    SmkBits in(bytes);
    const SmkByteTree tree = *SmkByteTree::read(in);
    for (std::uint8_t v : values) EXPECT_EQ(*tree.decode(in), v);
    EXPECT_EQ(in.position(), bits);  // the last codes are read with fewer bits left than a look-up

    SmkBits cut{std::span(bytes).first(bytes.size() - 1)};
    const SmkByteTree again = *SmkByteTree::read(cut);
    Result<std::uint8_t> last = 0;
    while (last) last = again.decode(cut);
    EXPECT_EQ(last.error(), kTruncated);
}

TEST(SmkBigTree, CacheLeavesAndTheShiftRule) {
    // The only leaf equals escape 1: it stands for cache slot 1.
    BitWriter w;
    kh::testkit::write_big_tree(w, {0x0042}, std::array<std::uint16_t, 3>{7, 0x0042, 9});
    SmkBits in(w.bytes());
    SmkTree slot1 = *SmkTree::read(in);
    ASSERT_EQ(slot1.nodes().size(), 1u);
    EXPECT_EQ(slot1.nodes()[0].kind, SmkNodeKind::Cache);
    EXPECT_EQ(*slot1.decode(in), 0);
    slot1.set_cache({1, 2, 3});
    EXPECT_EQ(*slot1.decode(in), 2);
    EXPECT_EQ(slot1.cache(), (std::array<std::uint16_t, 3>{2, 1, 2}));

    // Values 5, 5, 7: the second 5 equals entry 0 and changes nothing.
    BitWriter v;
    const auto book = kh::testkit::write_big_tree(v, {5, 7, 9});
    for (std::uint16_t x : {5, 5, 7}) book.put(v, x);
    SmkBits values(v.bytes());
    SmkTree tree = *SmkTree::read(values);
    for (std::uint16_t x : {5, 5, 7}) EXPECT_EQ(*tree.decode(values), x);
    EXPECT_EQ(tree.cache(), (std::array<std::uint16_t, 3>{7, 5, 0}));

    // An empty tree gives 0 without bits, and 0 still shifts into the cache.
    const std::vector<std::uint8_t> zeros{0};
    SmkBits none(zeros);
    SmkTree empty = *SmkTree::read(none);
    EXPECT_TRUE(empty.nodes().empty());
    empty.set_cache({5, 0, 0});
    EXPECT_EQ(*empty.decode(none), 0);
    EXPECT_EQ(empty.cache(), (std::array<std::uint16_t, 3>{0, 5, 0}));
    EXPECT_EQ(none.position(), 1u);  // an absent tree is its flag alone
}

TEST(SmkBigTree, CodesDeeperThanTheLookupAreWalked) {
    std::vector<std::uint16_t> leaves;
    for (std::uint16_t v = 0; v <= 20; ++v)
        leaves.push_back(static_cast<std::uint16_t>(0x0100 + v));
    BitWriter w;
    const auto head = kh::testkit::write_big_tree_head(w, leaves, {1, 2, 3});
    write_comb(w, 20, [&](BitWriter& out, unsigned d) { head.leaf(out, leaves[d]); });
    w.bit(false);
    for (unsigned d : {20u, 0u, 15u, 11u, 12u, 19u}) {  // leaf d: d ones, then a zero unless last
        w.bits((1u << d) - 1, d);
        if (d < 20) w.bit(false);
    }
    SmkBits in(w.bytes());
    SmkTree tree = *SmkTree::read(in);
    EXPECT_EQ(tree.nodes().size(), 41u);
    for (unsigned d : {20u, 0u, 15u, 11u, 12u, 19u}) EXPECT_EQ(*tree.decode(in), 0x0100 + d);
}

// Writes a big tree whose leaves all carry the value 0 from one-leaf byte trees, so that
// the shape is all there is to it.
std::vector<std::uint8_t> shape_only_big_tree(const auto& shape) {
    BitWriter w;
    const auto head = kh::testkit::write_big_tree_head(w, {0}, {1, 2, 3});
    shape(w, head);
    w.bit(false);
    return w.bytes();
}

template <class Tree>
Result<std::size_t> node_count(const Result<Tree>& tree) {
    if (!tree) return std::unexpected(tree.error());
    return tree->nodes().size();
}

TEST(SmkTreeLimits, DepthAndNodeCount) {
    const auto comb_big = [](unsigned depth) {
        return shape_only_big_tree([&](BitWriter& w, const auto& head) {
            write_comb(w, depth, [&](BitWriter& out, unsigned) { head.leaf(out, 0); });
        });
    };
    const auto comb_byte = [](unsigned depth) {
        BitWriter w;
        w.bit(true);
        write_comb(w, depth, [](BitWriter& out, unsigned d) { out.bits(d, 8); });
        w.bit(false);
        return w.bytes();
    };
    const auto balanced = [](std::size_t leaves) {
        return shape_only_big_tree([&](BitWriter& w, const auto& head) {
            kh::testkit::write_balanced_shape(
                w, leaves, [&](std::size_t, BitWriter& out) { head.leaf(out, 0); });
        });
    };

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool big;
        std::optional<std::size_t> nodes;  // none: "tree too large"
    };
    const Case cases[] = {
        {"big tree, deepest node at 600", comb_big(600), true, 1201},
        {"big tree, a node at 601", comb_big(601), true, {}},
        {"byte tree, deepest node at 600", comb_byte(600), false, 1201},
        {"byte tree, a node at 601", comb_byte(601), false, {}},
        {"262,145 nodes", balanced(131'073), true, 262'145},
        {"one more node needed", balanced(131'074), true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SmkBits in(c.bytes);
        const auto nodes =
            c.big ? node_count(SmkTree::read(in)) : node_count(SmkByteTree::read(in));
        if (c.nodes) {
            ASSERT_TRUE(nodes.has_value()) << message(nodes.error());
            EXPECT_EQ(*nodes, *c.nodes);
        } else {
            EXPECT_EQ(nodes.error(), kTreeTooLarge);
        }
    }
}

TEST(SmkTreeRead, RunningOutOfBitsIsTruncated) {
    BitWriter w;
    kh::testkit::write_big_tree(w, {1, 2, 3, 0x1234});
    const auto bytes = w.bytes();
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        SmkBits in{std::span(bytes).first(n)};
        EXPECT_EQ(SmkTree::read(in).error(), kTruncated) << n << " bytes";
    }
}

TEST(SmkAudioChunk, Uncompressed) {
    EXPECT_EQ(*decode_audio_chunk(std::vector<std::uint8_t>{0x00, 0x80, 0xFF}, 8, false, 0),
              (std::vector<std::int16_t>{-32768, 0, 32512}));
    EXPECT_EQ(
        *decode_audio_chunk(std::vector<std::uint8_t>{0x01, 0x80, 0xFF, 0x7F, 0x55}, 16, false, 0),
        (std::vector<std::int16_t>{-32767, 32767}));
}

// A compressed 16-bit mono chunk with one-leaf trees of 0: flags, two trees, then `first`
// when given.
std::vector<std::uint8_t> mono16(std::uint32_t unpacked, std::optional<std::uint16_t> first) {
    std::vector<std::uint8_t> chunk = le32(unpacked);
    BitWriter w;
    w.bits(0b101, 3);  // data present, mono, 16-bit
    kh::testkit::write_audio_byte_tree(w, {});
    kh::testkit::write_audio_byte_tree(w, {});
    if (first) {
        w.bits(*first >> 8, 8);
        w.bits(*first & 0xFF, 8);
    }
    chunk.insert(chunk.end(), w.bytes().begin(), w.bytes().end());
    return chunk;
}

TEST(SmkAudioChunk, CompressedEdges) {
    constexpr auto kAny = std::numeric_limits<std::uint32_t>::max();
    EXPECT_EQ(decode_audio_chunk(le32(2), 16, true, kAny).error(), kTruncated);
    auto absent = le32(2);
    absent.push_back(0b110);
    EXPECT_TRUE(decode_audio_chunk(absent, 16, true, kAny)->empty());

    EXPECT_EQ(*decode_audio_chunk(mono16(2, 0x8001), 16, true, kAny),
              (std::vector<std::int16_t>{-32767}));
    EXPECT_TRUE(decode_audio_chunk(mono16(1, 0x8001), 16, true, kAny)->empty());
    EXPECT_EQ(decode_audio_chunk(mono16(1, {}), 16, true, kAny).error(),
              kTruncated);  // S = 0 still reads it

    auto eight = mono16(268'435'457, {});
    eight[4] = 0b001;  // 8-bit: S = U
    EXPECT_EQ(decode_audio_chunk(eight, 8, true, kAny).error(), kAudioTooLarge);
    // S = 2^28 passes the size check and fails only for want of a first value.
    EXPECT_EQ(decode_audio_chunk(mono16(536'870'912, {}), 16, true, kAny).error(), kTruncated);
}

// Seven bytes ask for U samples of 8-bit mono silence from a one-leaf tree: the track's
// size from the header bounds them.
TEST(SmkAudioChunk, SampleCountIsBoundedByTheTrackSize) {
    std::vector<std::uint8_t> chunk = le32(1000);
    BitWriter w;
    w.bits(0b001, 3);  // data present, mono, 8-bit
    kh::testkit::write_audio_byte_tree(w, {});
    w.bits(0x90, 8);  // first value
    chunk.insert(chunk.end(), w.bytes().begin(), w.bytes().end());
    ASSERT_EQ(chunk.size(), 7u);
    EXPECT_EQ(decode_audio_chunk(chunk, 8, true, 999).error(), kAudioTooLarge);
    const auto samples = decode_audio_chunk(chunk, 8, true, 1000);
    ASSERT_TRUE(samples.has_value());
    EXPECT_EQ(*samples, std::vector<std::int16_t>(1000, 0x10 * 256));
}

TEST(SmkAudioChunk, CompressedRoundTrips) {
    std::uint32_t state = 12345;
    const auto next = [&](std::uint32_t mask) {
        state = state * 22695477 + 1;
        return static_cast<std::uint16_t>((state >> 8) & mask);
    };
    struct Case {
        const char* name;
        unsigned channels;
        bool sixteen;
        std::size_t count;
    };
    const Case cases[] = {
        {"16-bit stereo", 2, true, 300},         {"16-bit mono", 1, true, 257},
        {"8-bit mono", 1, false, 500},           {"8-bit stereo, odd count", 2, false, 301},
        {"16-bit stereo, one step", 2, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint16_t> raw;
        std::vector<std::int16_t> want;
        for (std::size_t i = 0; i < c.count; ++i) {
            raw.push_back(next(c.sixteen ? 0xFFFF : 0xFF));
            want.push_back(c.sixteen ? static_cast<std::int16_t>(raw.back())
                                     : static_cast<std::int16_t>((raw.back() - 128) * 256));
        }
        const auto chunk = kh::testkit::smk_pack_audio(raw, c.channels, c.sixteen);
        // The chunk's own flags decide the layout, whatever the track says.
        const auto got = decode_audio_chunk(chunk, 8, true, 4096);
        ASSERT_TRUE(got.has_value()) << message(got.error());
        EXPECT_EQ(*got, want);
        // No partial samples when the bits run out.
        EXPECT_EQ(
            decode_audio_chunk(std::span(chunk).first(chunk.size() - 2), 8, true, 4096).error(),
            kTruncated);
    }
}

}  // namespace
