#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace kh::utf8 {
namespace {

TEST(Utf8, LossyKeepsValidTextAndMarksEachBrokenSequenceOnce) {
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"ASCII", "Big Lake.pud", "Big Lake.pud"},
        {"two- to four-byte characters", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
         "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
        {"a Latin-1 byte", "Caf\xe9", "Caf\xef\xbf\xbd"},
        {"a cut sequence before ASCII", "\xe2\x82z", "\xef\xbf\xbdz"},
        {"an overlong form", "\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},
        {"a surrogate", "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"a sequence cut by the end", "ab\xf0\x9f\x98", "ab\xef\xbf\xbd"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lossy(c.in), c.out) << c.what;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.in.data());
        EXPECT_EQ(is_valid({bytes, c.in.size()}), c.in == c.out) << c.what;
    }
}

}  // namespace
}  // namespace kh::utf8
