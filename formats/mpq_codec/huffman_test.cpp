#include "formats/mpq_codec/huffman.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "testkit/mpq_builder.h"
#include "testkit/sample_data.h"

namespace kh::huffman {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Bytes whose values lie in the ranges a data type gives weights to.
Bytes restricted(std::size_t size, std::initializer_list<std::pair<int, int>> ranges) {
    Bytes values;
    for (auto [lo, hi] : ranges) {
        for (int v = lo; v <= hi; ++v) values.push_back(static_cast<std::uint8_t>(v));
    }
    Bytes out = testkit::sample_binary(size, 7);
    for (auto& b : out) b = values[b % values.size()];
    return out;
}

// Every 40th byte replaced by a letter the narrow data types give no weight.
Bytes with_strangers(Bytes data) {
    for (std::size_t i = 0; i < data.size(); i += 40)
        data[i] = static_cast<std::uint8_t>('a' + i % 23);
    return data;
}

// A StormLib Huffman stream without its mask byte.
Bytes storm_stream(const Bytes& data, int type) {
    Bytes sector = testkit::storm_compress(0x01, data, type);
    EXPECT_LT(sector.size(), data.size()) << "StormLib stored the data plainly";
    EXPECT_EQ(sector.at(0), 0x01);
    return Bytes(sector.begin() + 1, sector.end());
}

struct RoundTrip {
    const char* name;
    int type;
    Bytes data;
};

TEST(Huffman, DecodesWhatStormLibEncodes) {
    const RoundTrip cases[] = {
        {"type 0 text", 0, testkit::sample_text(4096)},
        {"type 0 binary", 0, testkit::sample_binary(4096)},
        {"type 0 one byte", 0, Bytes(300, 'x')},
        {"type 1 text", 1, testkit::sample_text(4096, 2)},
        {"type 2 text", 2, testkit::sample_text(4096, 5)},
        {"type 3 binary", 3, testkit::sample_binary(4096, 3)},
        {"type 4", 4, restricted(4096, {{0, 15}})},
        {"type 5", 5, restricted(4096, {{0, 63}})},
        {"type 6", 6, restricted(4096, {{0, 7}, {64, 71}, {128, 129}})},
        {"type 7", 7, restricted(4096, {{0, 15}, {64, 79}, {128, 129}})},
        {"type 8", 8, restricted(4096, {{0, 31}, {64, 95}, {128, 129}})},
        // Bytes outside the weighted ranges come in through the escape code.
        {"type 6 with new bytes", 6,
         with_strangers(restricted(4096, {{0, 7}, {64, 71}, {128, 129}}))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes stream = storm_stream(c.data, c.type);
        EXPECT_EQ(decode(stream, c.data.size()), c.data);
        // The end code stops it short of a larger limit.
        EXPECT_EQ(decode(stream, c.data.size() + 100), c.data);
    }
}

TEST(Huffman, TypeUsesTheLowFourBitsAndAdaptsOnlyForZero) {
    const Bytes data = restricted(3000, {{0, 31}, {64, 95}, {128, 129}});
    Bytes stream = storm_stream(data, 8);
    stream[0] = 0x18;  // table 8, decoded non-adaptively like type 8
    EXPECT_EQ(decode(stream, data.size()), data);
    stream[0] = 0x19;  // table 9 does not exist
    const auto r = decode(stream, data.size());
    ASSERT_FALSE(r);
    EXPECT_EQ(message(r.error()), "huffman: unknown data type 25");
}

TEST(Huffman, TypeZeroStartsWithFourLeaves) {
    // Type 0 codes: 0x00 "1", 0xFF "01", end "001", escape "000" (first bit lowest).
    const struct {
        const char* name;
        Bytes stream;
        Bytes out;
    } cases[] = {
        {"end code only", {0x00, 0x04}, {}},
        {"byte 0x00", {0x00, 0x09}, {0x00}},
        {"byte 0xff", {0x00, 0x12}, {0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(c.stream, 100), c.out);
    }
}

TEST(Huffman, StopsAtTheLimit) {
    const Bytes data = testkit::sample_text(5000, 9);
    const Bytes stream = storm_stream(data, 0);
    for (std::size_t limit : {0u, 1u, 100u, 4999u}) {
        EXPECT_EQ(decode(stream, limit), Bytes(data.begin(), data.begin() + limit)) << limit;
    }
}

TEST(Huffman, Failures) {
    const Bytes data = testkit::sample_text(5000, 11);
    const Bytes stream = storm_stream(data, 0);
    const Bytes truncated(stream.begin(), stream.begin() + stream.size() / 2);
    const struct {
        const char* name;
        Bytes stream;
        const char* text;
    } cases[] = {
        {"empty input", {}, "huffman: unexpected end of data"},
        {"type byte only", {0x00}, "huffman: unexpected end of data"},
        {"stops inside a code", truncated, "huffman: unexpected end of data"},
        {"unknown type", {0x0F, 0x00}, "huffman: unknown data type 15"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = decode(c.stream, data.size());
        ASSERT_FALSE(r);
        EXPECT_EQ(message(r.error()), c.text);
    }
}

TEST(Huffman, PoolRunsOutWhenAFullTreeMeetsAnEscape) {
    // Type 1 weighs every byte, so its tree takes all 515 nodes and the first escape code
    // finds none left. Search the two-byte starts for the escape code's pattern.
    std::optional<HuffmanError> found;
    for (std::uint32_t v = 0; v < 0x10000 && !found; ++v) {
        const Bytes stream = {0x01, static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                              0, 0};
        auto r = decode(stream, 0);
        if (!r && r.error().kind == HuffmanErrorKind::PoolExhausted) found = r.error();
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(message(*found), "huffman: tree item pool exhausted");
}

}  // namespace
}  // namespace kh::huffman
