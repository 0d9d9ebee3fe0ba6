/*
 * Checks the two sprite readers, from_grp and from_raw_frames, on small files put together by hand
 * and with the testkit builders. Most cases run through expect_cases, where pixels_of reduces a
 * sheet to its frames' pixels or keeps its error, so one comparison covers both outcomes.
 * Positions and sizes are dropped on that path and are checked by the tests that look at a
 * SpriteSheet directly.
 */
#include "formats/grp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testkit/art_files.h"

namespace kh::grp {
namespace {

using testkit::ByteVec;
using testkit::GrpFrame;
using testkit::RawFrame;

using Frames = std::vector<ByteVec>;  // each frame's pixels
using Outcome = std::expected<Frames, SpriteError>;

// Keeps the reader's error as it is, so a case can ask for an exact SpriteError, frame index
// included.
Outcome pixels_of(const std::expected<SpriteSheet, SpriteError>& sheet) {
    if (!sheet) return std::unexpected(sheet.error());
    Frames frames;
    for (const auto& f : sheet->frames) frames.push_back(f.pixels);
    return frames;
}

// In want, Frames{} stands for a sheet without frames and Frames{{}} for one frame that has no
// pixels; the cases rely on the two comparing unequal.
struct Case {
    const char* name;
    ByteVec bytes;
    Outcome want;
};

template <std::size_t N>
void expect_cases(const Case (&cases)[N],
                  std::expected<SpriteSheet, SpriteError> (*read)(std::span<const std::uint8_t>)) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pixels_of(read(c.bytes)), c.want);
    }
}

// Meant for sizes below the current one: resize would fill a larger size with zeros instead of
// cutting.
ByteVec cut(ByteVec bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

ByteVec grp(std::vector<GrpFrame> frames) { return testkit::grp_file(32, 32, frames); }

// A frame at the end of a GRP file whose only line's codes are `codes`.
ByteVec one_line(std::uint8_t width, ByteVec codes) { return grp({{0, 0, width, 1, {codes}, {}}}); }

TEST(GrpTest, DecodesFramesAsEncoded) {
    const ByteVec a = {0, 0, 7, 7, 7, 7, 3, 9, 0, 0, 0, 5};
    const ByteVec b = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const ByteVec c(12, 0);
    // Full width: skips longer than one code (127), runs longer than one code (63).
    ByteVec d(255 * 2, 0);
    // The first row is 140 zeros, more than one skip of 127, then 115 equal pixels, more than one
    // run of 63.
    for (std::size_t i = 140; i < 255; ++i) d[i] = 4;
    // The indexes 285 to 294 wrap to the values 29 to 38: ten differing, nonzero pixels in the
    // second row, with 30 zeros before and 215 after them.
    for (std::size_t i = 255 + 30; i < 255 + 40; ++i) d[i] = static_cast<std::uint8_t>(i);
    std::vector<GrpFrame> frames = {
        {3,
         4,
         6,
         2,
         {testkit::grp_line_codes({a.data(), 6}), testkit::grp_line_codes({a.data() + 6, 6})},
         {}},
        {0,
         1,
         4,
         3,
         {testkit::grp_line_codes({b.data(), 4}), testkit::grp_line_codes({b.data() + 4, 4}),
          testkit::grp_line_codes({b.data() + 8, 4})},
         {}},
        {5, 6, 12, 1, {testkit::grp_line_codes(c)}, {}},
        {0,
         0,
         255,
         2,
         {testkit::grp_line_codes({d.data(), 255}), testkit::grp_line_codes({d.data() + 255, 255})},
         {}},
    };
    const auto sheet = SpriteSheet::from_grp(testkit::grp_file(72, 64, frames));
    ASSERT_TRUE(sheet) << message(sheet.error());
    EXPECT_EQ(sheet->width, 72);
    EXPECT_EQ(sheet->height, 64);
    ASSERT_EQ(sheet->frames.size(), 4u);
    EXPECT_EQ(sheet->frames[0], (SpriteFrame{a, 3, 4, 6, 2}));
    EXPECT_EQ(sheet->frames[1], (SpriteFrame{b, 0, 1, 4, 3}));
    EXPECT_EQ(sheet->frames[2], (SpriteFrame{c, 5, 6, 12, 1}));
    EXPECT_EQ(sheet->frames[3], (SpriteFrame{d, 0, 0, 255, 2}));
}

TEST(GrpTest, EdgeCases) {
    const ByteVec three = grp({{0, 0, 1, 1, {{0x01, 9}}, {}},
                               {0, 0, 1, 1, {{0x01, 8}}, {}},
                               {0, 0, 1, 1, {{0x01, 7}}, {}}});
    // Frames of height 0 need no data, so only the third record is missing.
    const ByteVec three_empty =
        grp({{0, 0, 4, 0, {}, {}}, {0, 0, 4, 0, {}, {}}, {0, 0, 4, 0, {}, {}}});
    // The second frame claims 3 lines and supplies none, while the first is whole, so the error
    // must name index 1.
    ByteVec table_past_end = grp({{0, 0, 1, 1, {{0x01, 9}}, {}}, {0, 0, 2, 3, {}, {}}});
    // Skip 2, then a literal of 5 that only 2 pixels are left for: the file ends after those 2.
    const ByteVec literal_at_edge = one_line(4, {0x82, 0x05, 6, 7});
    // In the codes, 0x81 skips 1 pixel, 0x45 repeats the next byte 5 times and 0x03 copies the
    // next 3 bytes. In the run cut at the edge, 0x7F asks for 63 pixels but only 4 of the 5 are
    // left, giving 0, 3, 3, 3, 3. The third record is cut at byte 29, one short of its end at 6 +
    // 3 * 8 = 30. A frame of height 0 may point anywhere, but one of width 0 still needs its line
    // table inside the file.
    const Case cases[] = {
        {"5 bytes", {1, 0, 8, 0, 8}, std::unexpected(SpriteError::truncated())},
        {"third record cut short", cut(three_empty, 6 + 8 + 8 + 7),
         std::unexpected(SpriteError::truncated())},
        {"header of 65535 frames and no records",
         {0xFF, 0xFF, 8, 0, 8, 0},
         std::unexpected(SpriteError::truncated())},
        {"no frames", {0, 0, 8, 0, 8, 0}, Frames{}},
        {"three frames", three, Frames{{9}, {8}, {7}}},
        {"line table past the end", table_past_end, std::unexpected(SpriteError::bad_frame(1))},
        {"line entry pointing past the end", one_line(2, {}),
         std::unexpected(SpriteError::bad_frame(0))},
        {"literal cut at the edge", literal_at_edge, Frames{{0, 0, 6, 7}}},
        {"literal bytes missing", one_line(4, {0x03, 6, 7}),
         std::unexpected(SpriteError::bad_frame(0))},
        {"skip past the edge", one_line(4, {0x01, 5, 0xFF}), Frames{{5, 0, 0, 0}}},
        {"run cut at the edge", one_line(5, {0x81, 0x7F, 3}), Frames{{0, 3, 3, 3, 3}}},
        {"run value missing", one_line(5, {0x81, 0x45}),
         std::unexpected(SpriteError::bad_frame(0))},
        {"empty codes only move on", one_line(2, {0x80, 0x40, 1, 0x00, 0x02, 4, 5}),
         Frames{{4, 5}}},
        {"line never completed", one_line(2, {0x80, 0x40, 1, 0x00}),
         std::unexpected(SpriteError::bad_frame(0))},
        {"height 0 with its data far away", grp({{0, 0, 9, 0, {}, 0xFFFF'FFF0}}), Frames{{}}},
        {"width 0 with its line table", grp({{0, 0, 0, 2, {{}, {}}, {}}}), Frames{{}}},
        {"width 0 with its line table outside", grp({{0, 0, 0, 2, {}, 0xFFFF'FFF0}}),
         std::unexpected(SpriteError::bad_frame(0))},
        {"line table at offset 0xFFFFFFFF", grp({{0, 0, 1, 1, {}, 0xFFFF'FFFF}}),
         std::unexpected(SpriteError::bad_frame(0))},
    };
    expect_cases(cases, SpriteSheet::from_grp);
}

TEST(GrpTest, FramesShareTheirData) {
    // Lines and frames may point at the same codes.
    ByteVec bytes = grp({{0, 0, 2, 2, {{0x02, 1, 2}, {0x02, 3, 4}}, {}}, {0, 0, 2, 1, {}, 0}});
    // The first record's data offset starts at byte 6 + 4 = 10; its low two bytes are enough for a
    // file this small.
    const std::uint32_t first_data = bytes[10] | bytes[11] << 8;
    // Points the second record at the first frame's data. One byte is enough because that record
    // was built with offset 0 and the wanted offset is below 256. With height 1 it then reads just
    // the first line, 1, 2.
    bytes[6 + 8 + 4] = static_cast<std::uint8_t>(first_data);
    const auto sheet = SpriteSheet::from_grp(bytes);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(pixels_of(sheet), (Outcome{Frames{{1, 2, 3, 4}, {1, 2}}}));
}

TEST(GrpTest, ErrorTexts) {
    EXPECT_EQ(message(SpriteError::truncated()), "truncated header");
    EXPECT_EQ(message(SpriteError::bad_frame(7)), "frame 7 data out of bounds");
}

TEST(FrameFileTest, EdgeCases) {
    // 640 pixels are 2 rows of 320: the stored width 0x40 is 64, and the wide flag adds 256.
    const ByteVec wide_pixels(640, 0x33);
    const ByteVec wide = testkit::frame_file(
        640, 480, std::vector<RawFrame>{{1, 2, 0x40, 2, true, wide_pixels, {}}});
    const ByteVec two =
        testkit::frame_file(8, 8,
                            std::vector<RawFrame>{{0, 0, 2, 2, false, {1, 2, 3, 4}, {}},
                                                  {0, 0, 3, 1, false, {5, 6, 7}, {}}});
    // Empty frames at offset 0, so only the third record is missing.
    const ByteVec three = testkit::frame_file(
        8, 8,
        std::vector<RawFrame>{
            {0, 0, 0, 0, false, {}, 0}, {0, 0, 0, 0, false, {}, 0}, {0, 0, 0, 0, false, {}, 0}});
    // Cutting 512 bytes from the wide file leaves 128 = 64 * 2, enough if the wide flag were
    // ignored, so the error shows that it counts. A start far past the end is an error even for a
    // frame without pixels, unlike the GRP frame of height 0, while a start right at the end is
    // accepted.
    const Case cases[] = {
        {"5 bytes", {1, 0, 8, 0, 8}, std::unexpected(SpriteError::truncated())},
        {"no frames", {0, 0, 8, 0, 8, 0}, Frames{}},
        {"third record cut short", cut(three, 6 + 8 + 8 + 4),
         std::unexpected(SpriteError::truncated())},
        {"two frames", two, Frames{{1, 2, 3, 4}, {5, 6, 7}}},
        {"wide rows", wide, Frames{wide_pixels}},
        {"last frame's pixels cut", cut(two, two.size() - 1),
         std::unexpected(SpriteError::bad_frame(1))},
        {"wide flag with the pixels of a narrow frame", cut(wide, wide.size() - 512),
         std::unexpected(SpriteError::bad_frame(0))},
        {"start far past the end",
         testkit::frame_file(8, 8, std::vector<RawFrame>{{0, 0, 0, 0, true, {}, 0x7FFF'FFFF}}),
         std::unexpected(SpriteError::bad_frame(0))},
        {"empty frame at the end",
         testkit::frame_file(8, 8, std::vector<RawFrame>{{0, 0, 0, 0, false, {}, {}}}), Frames{{}}},
    };
    expect_cases(cases, SpriteSheet::from_raw_frames);
}

// The stored width stays 64 although each row holds 320 pixels, so pixels.size() is 640 and not
// width * height, which would be 128.
TEST(FrameFileTest, WideRowsKeepTheStoredWidth) {
    const ByteVec bytes = testkit::frame_file(
        640, 480, std::vector<RawFrame>{{1, 2, 0x40, 2, true, ByteVec(640, 9), {}}});
    const auto sheet = SpriteSheet::from_raw_frames(bytes);
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->frames.size(), 1u);
    EXPECT_EQ(sheet->width, 640);
    EXPECT_EQ(sheet->height, 480);
    const SpriteFrame& f = sheet->frames[0];
    EXPECT_EQ(f.pixels.size(), 640u);
    EXPECT_EQ(f.width, 0x40);
    EXPECT_EQ(f.height, 2);
    EXPECT_EQ(f.x, 1);
    EXPECT_EQ(f.y, 2);
}

}  // namespace
}  // namespace kh::grp
