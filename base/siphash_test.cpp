#include "base/siphash.h"

#include <gtest/gtest.h>

#include <string_view>

namespace kh::siphash {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Expected values from an independent implementation: CPython 3.11 hashes bytes with
// SipHash-1-3, under zero keys when PYTHONHASHSEED=0 (`hash(b"a") & (2**64 - 1)`).
TEST(SipHash13, MatchesAnIndependentImplementation) {
    struct Case {
        std::string_view text;
        std::uint64_t hash;
    };
    for (const Case& c :
         {Case{"a", 4644417185603328019ull}, Case{"abcdefg", 7904145750247929094ull},
          Case{"abcdefgh", 4574395652268504554ull},
          Case{"abcdefghijklmnopqrstuvwxyz0123456789", 18347348413161325410ull}}) {
        EXPECT_EQ(hash13(bytes_of(c.text)), c.hash) << c.text;
        Hasher13 split;  // fed in uneven pieces
        split.bytes(bytes_of(c.text.substr(0, c.text.size() / 3)));
        split.bytes(bytes_of(c.text.substr(c.text.size() / 3)));
        EXPECT_EQ(split.value(), c.hash) << c.text;
    }
}

TEST(SipHash13, IntegersAreFedLittleEndian) {
    Hasher13 h;
    h.u32(0x64636261);  // "abcd"
    h.u64(0x68676665);  // "efgh" and four zero bytes
    Hasher13 text;
    text.bytes(bytes_of("abcd"));
    text.bytes(bytes_of("efgh"));
    text.bytes(bytes_of(std::string_view("\0\0\0\0", 4)));
    EXPECT_EQ(h.value(), text.value());
}

}  // namespace
}  // namespace kh::siphash
