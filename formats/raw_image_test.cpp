/*
 * Checks both picture parsers on files built in memory, some cut short and some too long. Each
 * table row holds the input and either the expected picture or the exact error, whose two numbers
 * count from the start of the file. The cursor builder puts a hot spot in front of the plain
 * picture, as the format does.
 */
#include "formats/raw_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/le.h"
#include "testkit/art_files.h"

namespace kh::raw_image {
namespace {

using testkit::ByteVec;

// The pixel count is given apart from the sizes, so a header can promise more or fewer bytes than
// follow. Pixels step by 7 to expose a shifted read, and wrap at 256: pixel 37 is 259 - 256 = 3.
ByteVec picture(std::uint16_t w, std::uint16_t h, std::size_t pixel_bytes) {
    ByteVec out;
    le::put_u16(out, w);
    le::put_u16(out, h);
    for (std::size_t i = 0; i < pixel_bytes; ++i) out.push_back(static_cast<std::uint8_t>(i * 7));
    return out;
}

ByteVec cursor(std::uint16_t hot_x, std::uint16_t hot_y, std::uint16_t w, std::uint16_t h,
               std::size_t pixel_bytes) {
    ByteVec out;
    le::put_u16(out, hot_x);
    le::put_u16(out, hot_y);
    const ByteVec rest = picture(w, h, pixel_bytes);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

TEST(RawImageTest, Parse) {
    struct Case {
        const char* name;
        ByteVec bytes;
        std::expected<RawImage, RawError> want;
    };
    // In the cut picture, 4 header bytes and 5 pixels make 9, where 3 by 2 needs 4 + 6 = 10.
    const Case cases[] = {
        {"3 bytes", {2, 0, 1}, std::unexpected(RawError{3, 4})},
        {"empty", {}, std::unexpected(RawError{0, 4})},
        {"pixels cut", picture(3, 2, 5), std::unexpected(RawError{9, 10})},
        {"3 by 2", picture(3, 2, 6), RawImage{{0, 7, 14, 21, 28, 35}, 3, 2}},
        {"bytes after the pixels", picture(1, 2, 5), RawImage{{0, 7}, 1, 2}},
        {"0 by 0", picture(0, 0, 0), RawImage{{}, 0, 0}},
        // 65535 × 65535 + 4 overflows neither the need nor the allocation: refused by length.
        {"65535 by 65535", picture(0xFFFF, 0xFFFF, 16),
         std::unexpected(RawError{20, 4 + 65535ull * 65535})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = RawImage::parse(c.bytes);
        // Both sides must agree here before either is opened as a value or an error.
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (!got) {
            EXPECT_EQ(got.error(), c.want.error());
            continue;
        }
        EXPECT_EQ(got->pixels, c.want->pixels);
        EXPECT_EQ(got->width, c.want->width);
        EXPECT_EQ(got->height, c.want->height);
    }
}

TEST(RawImageTest, ParseTagged) {
    struct Case {
        const char* name;
        ByteVec bytes;
        std::expected<TaggedImage, RawError> want;
    };
    // With 6 bytes the height is missing, so the need is 8, hot spot and sizes together. The 10 by
    // 10 cursor has 8 + 92 = 100 bytes and needs 8 + 100 = 108.
    const Case cases[] = {
        {"3 bytes", {1, 2, 3}, std::unexpected(RawError{3, 4})},
        {"6 bytes", {1, 0, 2, 0, 3, 0}, std::unexpected(RawError{6, 8})},
        {"10 by 10 in 100 bytes", cursor(0, 0, 10, 10, 92), std::unexpected(RawError{100, 108})},
        {"2 by 1 with its hot spot", cursor(0x0102, 0x0304, 2, 1, 2),
         TaggedImage{{{0, 7}, 2, 1}, 0x0102, 0x0304}},
        {"65535 by 65535", cursor(5, 5, 0xFFFF, 0xFFFF, 1),
         std::unexpected(RawError{9, 8 + 65535ull * 65535})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = RawImage::parse_tagged(c.bytes);
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (!got) {
            EXPECT_EQ(got.error(), c.want.error());
            continue;
        }
        EXPECT_EQ(got->image.pixels, c.want->image.pixels);
        EXPECT_EQ(got->image.width, c.want->image.width);
        EXPECT_EQ(got->image.height, c.want->image.height);
        EXPECT_EQ(got->hot_x, c.want->hot_x);
        EXPECT_EQ(got->hot_y, c.want->hot_y);
    }
}

TEST(RawImageTest, ErrorText) {
    EXPECT_EQ(message(RawError{100, 108}), "picture has 100 bytes, its header needs 108");
}

}  // namespace
}  // namespace kh::raw_image
