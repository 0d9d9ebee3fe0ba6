#include "base/fnv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kh::fnv {
namespace {

TEST(Fnv1a64, PublishedVectors) {
    EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ull);
}

TEST(Fnv1a64, IncrementalMatchesWhole) {
    Hasher h;
    h.text("foo");
    h.text("bar");
    EXPECT_EQ(h.value(), fnv1a64("foobar"));

    Hasher le;
    le.u32(0x64636261);  // "abcd", lowest byte first
    EXPECT_EQ(le.value(), fnv1a64("abcd"));
}

// The hasher folds runs of zero bytes into one multiplication; the hash must stay that of
// the bytes one by one, as the published algorithm computes it.
std::uint64_t plain(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t s = kOffsetBasis;
    for (const std::uint8_t b : bytes) s = (s ^ b) * kPrime;
    return s;
}

TEST(Fnv1a64, ZeroRunsAndWideValuesHashAsTheirBytes) {
    for (const std::size_t run : {0u, 1u, 7u, 8u, 63u, 64u, 65u, 200u}) {
        std::vector<std::uint8_t> bytes = {3};
        bytes.resize(1 + run, 0);
        for (const bool ends_nonzero : {false, true}) {
            if (ends_nonzero) bytes.push_back(9);
            Hasher h;
            h.bytes(bytes);
            EXPECT_EQ(h.value(), plain(bytes)) << run << " " << ends_nonzero;
        }
    }
    // Words of mixed bytes, zeros among them and at either end, over word boundaries.
    std::uint32_t draw = 7;
    for (const std::size_t size : {8u, 9u, 16u, 23u, 64u, 301u}) {
        std::vector<std::uint8_t> bytes(size);
        for (std::uint8_t& b : bytes) {
            draw = draw * 1103515245u + 12345u;
            b = (draw >> 16) % 3 == 0 ? 0 : static_cast<std::uint8_t>(draw >> 24);
        }
        bytes.front() = 0;
        Hasher h;
        h.byte(0);  // a run pending before the first word
        h.bytes(bytes);
        bytes.insert(bytes.begin(), 0);
        EXPECT_EQ(h.value(), plain(bytes)) << size;
    }
    const std::uint64_t values[] = {0,          1,          0xff,    0x100,
                                    0x8000,     0xffff,     0x10000, 0x12345678,
                                    0xffffffff, 1ull << 40, ~0ull,   0x0100000000000000ull};
    for (const std::uint64_t v : values) {
        for (const int width : {2, 4, 8}) {
            std::vector<std::uint8_t> bytes = {0, 5};
            for (int i = 0; i < width; ++i)
                bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
            Hasher h;
            h.byte(0);
            h.byte(5);
            if (width == 2) h.u16(static_cast<std::uint16_t>(v));
            if (width == 4) h.u32(static_cast<std::uint32_t>(v));
            if (width == 8) h.u64(v);
            EXPECT_EQ(h.value(), plain(bytes)) << std::hex << v << " " << width;
        }
    }
}

}  // namespace
}  // namespace kh::fnv
