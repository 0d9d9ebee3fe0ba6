/*
 * Checks the ADPCM decoder in two ways: against StormLib's own decoding of streams StormLib
 * compressed, and against short hand-made streams whose samples are worked out in the test. The
 * hand-made ones pin down single codes, saturation and the byte limit, and a last test covers
 * inputs too short to hold the first samples. Expected output is written as sample values, which a
 * helper turns into the decoder's bytes.
 */
#include "formats/mpq_codec/adpcm.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "testkit/mpq_builder.h"
#include "testkit/sample_data.h"

namespace kh::adpcm {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The cast to unsigned comes before the split, so a negative sample gives its two's complement
// bytes, low byte first: -888 is 0xFC88 and becomes 0x88, 0xFC.
Bytes samples(std::initializer_list<std::int16_t> values) {
    Bytes out;
    for (std::int16_t v : values) {
        out.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) & 0xFF));
        out.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
    }
    return out;
}

TEST(Adpcm, MatchesStormLibsDecoding) {
    for (int channels : {1, 2}) {
        for (int level : {0, 1, 3}) {
            SCOPED_TRACE(testing::Message() << channels << " channels, level " << level);
            const Bytes pcm = testkit::sample_pcm(2048 / channels, channels);
            const std::uint8_t mask = channels == 2 ? 0x80 : 0x40;
            const Bytes sector = testkit::storm_compress(mask, pcm, 0, level);
            ASSERT_EQ(sector.at(0), mask);
            const Bytes reference = testkit::storm_decompress(sector, pcm.size());
            ASSERT_EQ(reference.size(), pcm.size());
            // The sector's first byte is the compression mask, not part of the ADPCM stream, so
            // decoding starts at the second.
            EXPECT_EQ(decode(Bytes(sector.begin() + 1, sector.end()), pcm.size(), channels),
                      reference);
        }
    }
}

TEST(Adpcm, Cases) {
    const struct {
        const char* name;
        Bytes in;
        // Counted in bytes, not samples: with a limit of 5, two samples fill 4 bytes and a third
        // would reach 6, so it is left out.
        std::size_t limit;
        int channels;
        Bytes out;
    } cases[] = {
        {"4 bytes give the first sample", {0, 0, 0x34, 0x12}, 100, 1, samples({0x1234})},
        {"first samples whatever the limit", {0, 0, 1, 0, 2, 0, 0x10}, 0, 2, samples({1, 2})},
        // Step 44 is 494; code 0x01 adds step >> shift (shift 0) and step.
        {"one code", {0, 0, 100, 0, 0x01}, 100, 1, samples({100, 1088})},
        {"shift of 32 or more adds nothing extra",
         {0, 40, 100, 0, 0x01},
         100,
         1,
         samples({100, 594})},
        {"bit 6 subtracts", {0, 0, 100, 0, 0x41}, 100, 1, samples({100, -888})},
        {"bit 7 is ignored", {0, 0, 100, 0, 0xC1}, 100, 1, samples({100, -888})},
        // 0x80 lowers the step index to 43 (449) and repeats the sample; 0x02 adds 449 >> 1
        // and 449 (shift 0): 100 + 224 + 449.
        {"0x80 repeats", {0, 0, 100, 0, 0x80, 0x02}, 100, 1, samples({100, 100, 773})},
        // 0x81 raises channel 0's step index to 52 (1060) and the next byte stays on it.
        {"0x81 keeps the channel",
         {0, 0, 100, 0, 50, 0, 0x81, 0x01, 0x01},
         100,
         2,
         samples({100, 50, 2220, 1038})},
        {"saturates high", {0, 0, 0x00, 0x7F, 0x3F}, 100, 1, samples({32512, 32767})},
        {"saturates low", {0, 0, 0x00, 0x80, 0x7F}, 100, 1, samples({-32768, -32768})},
        {"limit stops before a sample that doesn't fit",
         {0, 0, 1, 0, 1, 1, 1},
         5,
         1,
         samples({1, 989})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(c.in, c.limit, c.channels), c.out);
    }
}

TEST(Adpcm, ShortInput) {
    // The first code follows 2 bytes plus 2 for each channel, so 3 bytes for one channel and 5 for
    // two are each one byte short.
    for (auto [size, channels] : {std::pair{3, 1}, std::pair{5, 2}, std::pair{0, 1}}) {
        const auto r = decode(Bytes(static_cast<std::size_t>(size), 0), 100, channels);
        ASSERT_FALSE(r) << size;
        EXPECT_EQ(message(r.error()), "adpcm: input too short");
    }
}

}  // namespace
}  // namespace kh::adpcm
