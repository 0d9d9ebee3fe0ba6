#include "formats/mpq_codec/explode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testkit/mpq_builder.h"
#include "testkit/sample_data.h"

namespace kh::explode {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds a stream by hand: plain bits first bit lowest, codes inverted and most significant
// bit first, as the format stores them.
class StreamWriter {
  public:
    StreamWriter(std::uint8_t literal_flag, std::uint8_t dictionary_bits)
        : bytes_{literal_flag, dictionary_bits} {}

    StreamWriter& bits(std::uint32_t value, int n) {
        for (int i = 0; i < n; ++i) put((value >> i) & 1);
        return *this;
    }
    StreamWriter& code(std::uint32_t code, int length) {
        for (int i = length - 1; i >= 0; --i) put(((code >> i) & 1) ^ 1);
        return *this;
    }
    StreamWriter& literal(std::uint8_t b) { return bits(0, 1).bits(b, 8); }
    StreamWriter& end() {
        // Length symbol 15 (code 1111111) with eight extra bits set: 519.
        return bits(1, 1).code(0x7F, 7).bits(0xFF, 8);
    }
    Bytes done() const { return bytes_; }

  private:
    void put(std::uint32_t bit) {
        if (used_ == 0) bytes_.push_back(0);
        bytes_.back() |= static_cast<std::uint8_t>(bit << used_);
        used_ = (used_ + 1) % 8;
    }
    Bytes bytes_;
    int used_ = 0;
};

TEST(Explode, DecodesWhatStormLibImplodes) {
    const struct {
        const char* name;
        Bytes data;
    } inputs[] = {
        {"text", testkit::sample_text(20000)},  {"binary", testkit::sample_binary(20000)},
        {"noise", testkit::sample_noise(3000)}, {"one byte", {0x42}},
        {"long run", Bytes(70000, 0)},
    };
    for (const auto& in : inputs) {
        for (bool coded : {false, true}) {
            for (unsigned dict : {4u, 5u, 6u}) {
                SCOPED_TRACE(std::string(in.name) + (coded ? " ascii " : " binary ") +
                             std::to_string(dict));
                const Bytes stream = testkit::storm_implode(in.data, coded, dict);
                ASSERT_EQ(stream.at(0), coded ? 1 : 0);
                ASSERT_EQ(stream.at(1), dict);
                EXPECT_EQ(decode(stream, in.data.size()), in.data);
            }
        }
    }
}

TEST(Explode, CopiesTakeTheirLowDistanceBitsByLength) {
    // Dictionary size 4: a length-2 copy has 2 low distance bits, longer copies 4.
    StreamWriter w(0, 4);
    const std::string letters = "ABCDEFGHIJKLMNOPQRST";
    for (char c : letters) w.literal(static_cast<std::uint8_t>(c));
    // Length 3 (symbol 0, code 00); distance symbol 1 (code 0100), low bits 2: 16 + 2 + 1.
    w.bits(1, 1).code(0b00, 2).code(0b0100, 4).bits(2, 4);
    // Length 2 (symbol 1, code 010); distance symbol 1, low bits 3: 4 + 3 + 1.
    w.bits(1, 1).code(0b010, 3).code(0b0100, 4).bits(3, 2);
    w.end();
    const std::string expected = letters + "BCD" + "PQ";
    EXPECT_EQ(decode(w.done(), 100), Bytes(expected.begin(), expected.end()));
}

TEST(Explode, OverlappingCopyRepeatsTheLastByte) {
    // Length 10 is symbol 8 (code 11011) with one extra bit 0; distance 1 is symbol 0 (00).
    StreamWriter w(0, 6);
    w.literal('z').bits(1, 1).code(0b11011, 5).bits(0, 1).code(0b00, 2).bits(0, 6).end();
    EXPECT_EQ(decode(w.done(), 100), Bytes(11, 'z'));
}

TEST(Explode, CodedLiterals) {
    // The space is the one 4-bit literal code: 0000.
    StreamWriter w(1, 4);
    w.bits(0, 1).code(0, 4).bits(0, 1).code(0, 4).end();
    EXPECT_EQ(decode(w.done(), 100), Bytes(2, ' '));
}

TEST(Explode, StoresNoMoreThanTheLimitButDecodesToTheEnd) {
    // Each copy of 518 bytes costs 22 bits: unbounded output would grow ~190 times the input.
    StreamWriter bomb(0, 4);
    bomb.literal(7);
    for (int i = 0; i < 2000; ++i) bomb.bits(1, 1).code(0x7F, 7).bits(254, 8).code(0, 2).bits(0, 4);
    StreamWriter bomb_no_end = bomb;
    bomb.end();
    const auto out = decode(bomb.done(), 4096);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, Bytes(4096, 7));
    // Past the limit the stream is still read: a missing end code still fails.
    const auto unended = decode(bomb_no_end.done(), 4096);
    ASSERT_FALSE(unended);
    EXPECT_EQ(unended.error(), ExplodeError::UnexpectedEnd);
}

TEST(Explode, Failures) {
    const Bytes whole = testkit::storm_implode(testkit::sample_text(5000), false, 6);
    StreamWriter no_end(0, 4);
    no_end.literal('a');
    StreamWriter too_far(0, 4);
    too_far.literal('a').bits(1, 1).code(0b010, 3).code(0b00, 2).bits(1, 2);  // distance 2
    const struct {
        const char* name;
        Bytes stream;
        const char* text;
    } cases[] = {
        {"empty input", {}, "pkware: unexpected end of data"},
        {"no dictionary byte", {0}, "pkware: unexpected end of data"},
        {"literal flag 2", {2, 4}, "pkware: bad literal flag"},
        {"dictionary 3", {0, 3}, "pkware: bad dictionary size"},
        {"dictionary 7", {1, 7}, "pkware: bad dictionary size"},
        {"no bits", {0, 4}, "pkware: unexpected end of data"},
        {"truncated", Bytes(whole.begin(), whole.begin() + whole.size() / 2),
         "pkware: unexpected end of data"},
        {"whole output but no end code", no_end.done(), "pkware: unexpected end of data"},
        {"copy before the first byte", too_far.done(), "pkware: distance too far back"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = decode(c.stream, 10000);
        ASSERT_FALSE(r);
        EXPECT_EQ(message(r.error()), c.text);
    }
}

}  // namespace
}  // namespace kh::explode
