#include "base/fnv.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kh::fnv
