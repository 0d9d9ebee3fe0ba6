/*
 * Pins the encoding byte by byte, so that a change in the format shows up even when writing and
 * reading still agree with each other. Tables of values and their exact bytes are run in both
 * directions for the integers, and a table of malformed inputs is matched to the error each must
 * give. A small enumeration, a variant and a record then take the generic write and read through
 * their nested types. The last cases cover the cursor's position, the reservation limit and the
 * helpers that have their own functions.
 */
#include "base/codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kh::codec {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Gives the braced byte lists in the tests a vector to become, since decode takes a span. Bytes
// left over after the value do not make it fail.
template <class T>
Result<T> decode_all(const Bytes& bytes) {
    return decode<T>(bytes);
}

TEST(Codec, UnsignedVarintsAtEveryBoundary) {
    struct Case {
        std::uint64_t value;
        Bytes bytes;
    };
    // The values sit on both sides of the points where another seven-bit group is needed: 127 fits
    // one byte and 128 takes two, 16383 fits two and 16384 takes three. The rest are the largest
    // values of each width, where the last byte reaches its limit.
    const Case cases[] = {
        {0, {0x00}},
        {127, {0x7f}},
        {128, {0x80, 0x01}},
        {300, {0xac, 0x02}},
        {16383, {0xff, 0x7f}},
        {16384, {0x80, 0x80, 0x01}},
        {65535, {0xff, 0xff, 0x03}},
        {0xffffffffu, {0xff, 0xff, 0xff, 0xff, 0x0f}},
        {std::numeric_limits<std::uint64_t>::max(),
         {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(encode<std::uint64_t>(c.value), c.bytes);
        EXPECT_EQ(decode_all<std::uint64_t>(c.bytes), c.value);
        // A varint does not record its width, so a value that fits a narrower type must give the
        // same bytes there.
        if (c.value <= 0xffffffffu) {
            const auto v32 = static_cast<std::uint32_t>(c.value);
            EXPECT_EQ(encode(v32), c.bytes);
            EXPECT_EQ(decode_all<std::uint32_t>(c.bytes), v32);
        }
        if (c.value <= 0xffffu) {
            const auto v16 = static_cast<std::uint16_t>(c.value);
            EXPECT_EQ(encode(v16), c.bytes);
            EXPECT_EQ(decode_all<std::uint16_t>(c.bytes), v16);
        }
    }
}

TEST(Codec, SignedZigZag) {
    struct Case {
        std::int32_t value;
        Bytes bytes;
    };
    // Zig-zag orders the values 0, -1, 1, -2 as 0, 1, 2, 3, which keeps small negatives short. So
    // -64 becomes 127, the last to fit one byte, and 64 becomes 128 and needs two.
    const Case cases[] = {
        {0, {0x00}},
        {-1, {0x01}},
        {1, {0x02}},
        {-64, {0x7f}},
        {64, {0x80, 0x01}},
        {-2, {0x03}},
        {std::numeric_limits<std::int32_t>::min(), {0xff, 0xff, 0xff, 0xff, 0x0f}},
        {std::numeric_limits<std::int32_t>::max(), {0xfe, 0xff, 0xff, 0xff, 0x0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(encode(c.value), c.bytes);
        EXPECT_EQ(decode_all<std::int32_t>(c.bytes), c.value);
    }
    // -32768 maps to 65535, the largest u16, and so uses all three bytes the 16-bit reader allows.
    EXPECT_EQ(encode<std::int16_t>(-32768), (Bytes{0xff, 0xff, 0x03}));
    EXPECT_EQ(decode_all<std::int16_t>({0xff, 0xff, 0x03}), std::int16_t{-32768});
    EXPECT_EQ(decode_all<std::int16_t>({0xfe, 0xff, 0x03}), std::int16_t{32767});
}

// The reader limits the number of bytes and the last one, but does not insist on the shortest
// form. Decoding and encoding again can therefore shorten the data: 80 00 comes back as 00.
TEST(Codec, OverlongButBoundedVarintsAreAccepted) {
    EXPECT_EQ(decode_all<std::uint16_t>({0x80, 0x00}), 0);
    EXPECT_EQ(decode_all<std::uint32_t>({0x80, 0x80, 0x80, 0x80, 0x00}), 0u);
}

// Drops the value and keeps the error, so that reads of different types share one result type and
// fit in the same table.
template <class T>
Result<bool> ok(const Result<T>& r) {
    if (!r) return std::unexpected(r.error());
    return true;
}

TEST(Codec, ReadErrors) {
    struct Case {
        const char* name;
        // A plain function pointer suffices because the lambdas in the table capture nothing.
        Result<bool> (*read)(const Bytes&);
        Bytes bytes;
        CodecError error;
    };
    // Each input breaks one rule. For a u16, ff ff 04 has a third byte above 03, while ff ff
    // promises a third byte that isn't there. The bytes c0 84 3d spell 64 + 512 + 999424 =
    // 1000000, a count that three one-byte elements can't meet. The surrogate case, ed a0 80,
    // would be U+D800, which strict UTF-8 forbids.
    const Case cases[] = {
        {"u16 past its width",
         [](const Bytes& b) { return ok(decode_all<std::uint16_t>(b)); },
         {0xff, 0xff, 0x04},
         CodecError::BadVarint},
        {"u16 ends early",
         [](const Bytes& b) { return ok(decode_all<std::uint16_t>(b)); },
         {0xff, 0xff},
         CodecError::EndOfInput},
        {"u16 continues in its last byte",
         [](const Bytes& b) { return ok(decode_all<std::uint16_t>(b)); },
         {0x80, 0x80, 0x81},
         CodecError::BadVarint},
        {"u32 past its width",
         [](const Bytes& b) { return ok(decode_all<std::uint32_t>(b)); },
         {0xff, 0xff, 0xff, 0xff, 0x10},
         CodecError::BadVarint},
        {"u64 tenth byte 02",
         [](const Bytes& b) { return ok(decode_all<std::uint64_t>(b)); },
         {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02},
         CodecError::BadVarint},
        {"empty input",
         [](const Bytes& b) { return ok(decode_all<std::uint32_t>(b)); },
         {},
         CodecError::EndOfInput},
        {"bool 2",
         [](const Bytes& b) { return ok(decode_all<bool>(b)); },
         {0x02},
         CodecError::BadBool},
        {"option tag 2",
         [](const Bytes& b) { return ok(decode_all<std::optional<std::uint8_t>>(b)); },
         {0x02},
         CodecError::BadOptionTag},
        {"string longer than input",
         [](const Bytes& b) { return ok(decode_all<std::string>(b)); },
         {0x05, 'a', 'b', 'c', 'd'},
         CodecError::EndOfInput},
        {"string not utf-8",
         [](const Bytes& b) { return ok(decode_all<std::string>(b)); },
         {0x02, 0xc3, 0x28},
         CodecError::BadUtf8},
        {"string with a surrogate",
         [](const Bytes& b) { return ok(decode_all<std::string>(b)); },
         {0x03, 0xed, 0xa0, 0x80},
         CodecError::BadUtf8},
        {"bytes longer than input",
         [](const Bytes& b) { return ok(decode_all<std::vector<std::uint8_t>>(b)); },
         {0x03, 1, 2},
         CodecError::EndOfInput},
        {"list ends early",
         [](const Bytes& b) { return ok(decode_all<std::vector<std::uint32_t>>(b)); },
         {0x03, 1, 2},
         CodecError::EndOfInput},
        {"list count 1,000,000 with 3 bytes",
         [](const Bytes& b) { return ok(decode_all<std::vector<std::uint32_t>>(b)); },
         {0xc0, 0x84, 0x3d, 1, 2, 3},
         CodecError::EndOfInput},
        {"bytes256 with count 255",
         [](const Bytes& b) {
             // The counted array form has its own reader; decoding a std::array through the
             // generic read would expect no count.
             ByteCursor in(b);
             return ok(read_fixed_bytes256(in));
         },
         [] {
             // ff 01 is the count 255, and 255 bytes follow, so the input is complete for its own
             // count and only the comparison with 256 can refuse it.
             Bytes b{0xff, 0x01};
             b.resize(2 + 255, 7);
             return b;
         }(),
         CodecError::BadValue},
        {"u16x128 with count 127",
         [](const Bytes& b) {
             ByteCursor in(b);
             return ok(read_fixed_u16x128(in));
         },
         Bytes(128, 0x7f), CodecError::BadValue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = c.read(c.bytes);
        // Must stop the test here, since asking for the error of a result that holds a value is
        // undefined.
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), c.error);
    }
}

enum class Colour : std::uint8_t { Red, Green, Blue };
// Found by argument-dependent lookup, so it has to live in the namespace of Colour. The number
// must follow the enumerators: one added without raising it would still be written, but refused
// when read.
constexpr std::uint32_t codec_variant_count(Colour) { return 3; }

TEST(Codec, EnumerationsCheckTheirIndex) {
    EXPECT_EQ(encode(Colour::Blue), (Bytes{0x02}));
    EXPECT_EQ(decode_all<Colour>({0x01}), Colour::Green);
    EXPECT_EQ(decode_all<Colour>({0x03}).error(), CodecError::BadValue);

    using Shape = std::variant<std::monostate, std::uint16_t, std::pair<std::int32_t, bool>>;
    const Shape s{std::in_place_index<2>, std::pair{-1, true}};
    // The index 2 comes first, then -1 as zig-zag 1, then true as 1. The monostate alternative
    // below is its index alone.
    EXPECT_EQ(encode(s), (Bytes{0x02, 0x01, 0x01}));
    EXPECT_EQ(decode_all<Shape>({0x02, 0x01, 0x01}), s);
    EXPECT_EQ(decode_all<Shape>({0x00}), Shape{});
    EXPECT_EQ(decode_all<Shape>({0x03}).error(), CodecError::BadValue);
}

struct Sample {
    std::uint32_t id = 0;
    std::int16_t delta = 0;
    std::optional<std::string> name;
    std::vector<Point> path;
    std::map<std::uint16_t, bool> flags;
    std::array<std::uint8_t, 3> tag{};
    // This list, not the member declarations, decides what is encoded and in which order. A field
    // left out of it would be skipped by both write and read.
    KH_RECORD(id, delta, name, path, flags, tag)

    friend bool operator==(const Sample&, const Sample&) = default;
};

TEST(Codec, RecordsRoundTripInDeclarationOrder) {
    // The two points become 02 01 and 7f 80 01, as zig-zag turns 1, -1, -64 and 64 into 2, 1, 127
    // and 128. The flags are given with 9 first, yet the map iterates from key 2, so the bytes do
    // not depend on insertion order.
    const Sample s{300, -2, "hi", {{1, -1}, {-64, 64}}, {{9, true}, {2, false}}, {1, 2, 3}};
    const Bytes expected{0xac, 0x02,                          // id
                         0x03,                                // delta
                         0x01, 0x02, 'h',  'i',               // name
                         0x02, 0x02, 0x01, 0x7f, 0x80, 0x01,  // path
                         0x02, 0x02, 0x00, 0x09, 0x01,        // flags, ascending keys
                         0x01, 0x02, 0x03};                   // tag, no count
    EXPECT_EQ(encode(s), expected);
    EXPECT_EQ(decode_all<Sample>(expected), s);

    // The missing byte belongs to the last field, so every earlier field reads well, and the
    // result must still be an error rather than a partly filled record.
    Bytes cut = expected;
    cut.pop_back();
    EXPECT_EQ(decode_all<Sample>(cut).error(), CodecError::EndOfInput);
}

TEST(Codec, ReadingLeavesTrailingBytes) {
    const Bytes bytes{0x05, 0xaa, 0xbb};
    ByteCursor in(bytes);
    EXPECT_EQ(read<std::uint32_t>(in), 5u);
    EXPECT_EQ(in.position(), 1u);
    EXPECT_EQ(in.remaining(), 2u);
}

TEST(Codec, ReservationIsBounded) {
    // The count exceeds the 3 bytes left, so nothing is reserved. A count equal to the remaining
    // bytes is still granted in full, and beyond that the limit is 2^20 divided by the element
    // size.
    EXPECT_EQ(reserve_count(1'000'000, 3, 4), 0u);
    EXPECT_EQ(reserve_count(10, 10, 4), 10u);
    EXPECT_EQ(reserve_count(1u << 30, 1u << 30, 1), std::size_t{1} << 20);
    EXPECT_EQ(reserve_count(1u << 30, 1u << 30, 2), std::size_t{1} << 19);
    EXPECT_EQ(reserve_count(1u << 30, 1u << 30, 4), std::size_t{1} << 18);
}

TEST(Codec, FixedArraysAndHelpers) {
    std::array<std::uint8_t, 256> a{};
    // Every byte equals its index, so a shifted or reordered copy would not compare equal.
    for (int i = 0; i < 256; ++i) a[i] = static_cast<std::uint8_t>(i);
    Bytes out;
    write_fixed_bytes256(out, a);
    ASSERT_EQ(out.size(), 2u + 256u);
    ByteCursor in(out);
    EXPECT_EQ(read_fixed_bytes256(in), a);

    std::array<std::uint16_t, 128> w{};
    // Puts the one three-byte varint in the last slot, so the reader must step through elements of
    // unequal length to the very end.
    w[127] = 65535;
    out.clear();
    write_fixed_u16x128(out, w);
    // A new cursor is needed because the first one still spans the contents that were cleared.
    ByteCursor in2(out);
    EXPECT_EQ(read_fixed_u16x128(in2), w);

    out.clear();
    write_opt_u32(out, std::nullopt);
    write_opt_u32(out, 128);
    write_string_list(out, std::vector<std::string>{"a", ""});
    // The absent value is 00 alone, the present one is 01 then 128 as 80 01, and the list is its
    // count 2, then a one-letter string and an empty one.
    EXPECT_EQ(out, (Bytes{0x00, 0x01, 0x80, 0x01, 0x02, 0x01, 'a', 0x00}));

    // The network lists agree with the generic encoding of the same pairs.
    const std::vector<std::pair<std::string, std::uint8_t>> tagged = {{"ab", 200}, {"", 0}};
    out.clear();
    write_tagged_list(out, tagged);
    // 200 stays a single byte because the tag is written raw; as a varint it would take two.
    EXPECT_EQ(out, (Bytes{0x02, 0x02, 'a', 'b', 200, 0x00, 0x00}));
    EXPECT_EQ(out, encode(tagged));
    const std::vector<std::pair<std::uint8_t, std::uint32_t>> pairs = {{255, 300}, {1, 0}};
    out.clear();
    write_byte_u32_pairs(out, pairs);
    // 255 is raw and stays ff, while 300 is a varint and becomes ac 02.
    EXPECT_EQ(out, (Bytes{0x02, 0xff, 0xac, 0x02, 0x01, 0x00}));
    EXPECT_EQ(out, encode(pairs));
}

TEST(Codec, ErrorTextsAreSentences) {
    EXPECT_EQ(message(CodecError::EndOfInput), "Hit the end of buffer, expected more data");
    EXPECT_EQ(message(CodecError::BadBool), "Found a bool that wasn't 0 or 1");
    EXPECT_EQ(message(CodecError::BadUtf8), "Tried to parse invalid utf-8");
    // These texts may be reworded freely as long as they are not empty, unlike the three compared
    // exactly.
    for (auto e : {CodecError::BadVarint, CodecError::BadOptionTag, CodecError::BadValue}) {
        EXPECT_FALSE(message(e).empty());
    }
}

}  // namespace
}  // namespace kh::codec
