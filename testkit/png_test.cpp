/*
 * Round-trips a small picture through the PNG writer and reader, and checks that a failed write
 * reports which file it was for.
 */
#include "testkit/png.h"

#include <gtest/gtest.h>

#include "testkit/temp_dir.h"

namespace kh::testkit {
namespace {

TEST(PngTest, WritesWhatLibpngReadsBack) {
    RgbaPicture picture{std::vector<std::uint8_t>(5 * 3 * 4), 5, 3};
    // An odd step keeps all 60 byte values different, so a swapped channel or row breaks the
    // comparison below.
    for (std::size_t i = 0; i < picture.pixels.size(); ++i)
        picture.pixels[i] = static_cast<std::uint8_t>(i * 37 + 11);
    TempDir dir;
    ASSERT_TRUE(write_png(dir / "p.png", picture));
    auto back = read_png(dir / "p.png");
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, picture);
}

TEST(PngTest, AFolderThatIsMissingIsAnErrorNamingTheFile) {
    TempDir dir;
    const RgbaPicture picture{std::vector<std::uint8_t>(4, 255), 1, 1};
    auto written = write_png(dir / "no" / "p.png", picture);
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().find("p.png"), std::string::npos) << written.error();
}

}  // namespace
}  // namespace kh::testkit
