/*
 * Builds small archives in a temporary folder and loads cursors from them through the game data,
 * covering both arrow styles and the inputs that must give nothing. The two arrow files differ in
 * one pixel index, so the colours in the result show which file was read.
 */
#include "client/chrome/cursor.h"

#include <gtest/gtest.h>

#include "formats/install.h"
#include "testkit/art_files.h"
#include "testkit/mpq_builder.h"
#include "testkit/temp_dir.h"

namespace kh::cursor {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A cursor: hot spot (1, 0), 2 × 1 pixels of indices 0 and 2.
Bytes cursor_file(std::uint8_t second) { return {1, 0, 0, 0, 2, 0, 1, 0, 0, second}; }

TEST(LoadArrow, TheStyleChoosesTheArrowThePicturePaintsIt) {
    testkit::TempDir dir;
    testkit::MpqArchiveSpec spec;
    spec.files.push_back({.name = "Art\\screen.pcx", .data = testkit::small_pcx(true)});
    spec.files.push_back({.name = "Art\\bare.pcx", .data = testkit::small_pcx(false)});
    spec.files.push_back({.name = "Art\\arrow_3d.cur", .data = cursor_file(2)});
    spec.files.push_back({.name = "Art\\o_arrow.cur", .data = cursor_file(3)});
    spec.files.push_back({.name = "Art\\broken.pcx", .data = {1, 2, 3}});
    testkit::write_mpq(dir / "War2Dat.mpq", spec);
    auto data = install::GameData::open(std::make_unique<install::FolderSource>(dir.path()));
    ASSERT_TRUE(data);

    auto arrow = load_arrow(*data, 2, "Art\\screen.pcx");
    ASSERT_TRUE(arrow);
    // Index 0 comes out fully transparent, and index 2 takes the test palette's colour (2, 4, 6)
    // with full alpha. The hot spot (1, 0) follows the size.
    EXPECT_EQ(*arrow, (hud::CursorPicture{{{0, 0, 0, 0, 2, 4, 6, 255}, 2, 1}, 1, 0}));
    auto orc = load_arrow(*data, 0, "Art\\screen.pcx");
    ASSERT_TRUE(orc);
    // The other arrow's second pixel has index 3, hence (3, 6, 9).
    EXPECT_EQ(orc->picture.pixels, (std::vector<std::uint8_t>{0, 0, 0, 0, 3, 6, 9, 255}));

    EXPECT_FALSE(load_arrow(*data, 2, "Art\\bare.pcx"));    // no palette
    EXPECT_FALSE(load_arrow(*data, 2, "Art\\broken.pcx"));  // not a picture
    EXPECT_FALSE(load_arrow(*data, 2, "Art\\missing.pcx"));
}

TEST(LoadCursor, MissingOrShortFilesGiveNothing) {
    testkit::TempDir dir;
    testkit::MpqArchiveSpec spec;
    // The header announces 9 x 9 pixels, 81 bytes, but a single byte follows.
    spec.files.push_back({.name = "Art\\short.cur", .data = {1, 0, 0, 0, 9, 0, 9, 0, 1}});
    testkit::write_mpq(dir / "War2Dat.mpq", spec);
    auto data = install::GameData::open(std::make_unique<install::FolderSource>(dir.path()));
    ASSERT_TRUE(data);
    // Both loads must fail before colours matter, so an empty palette is enough.
    const pcx::Palette palette{};
    EXPECT_FALSE(hud::load_cursor(*data, "short.cur", palette));
    EXPECT_FALSE(hud::load_cursor(*data, "none.cur", palette));
}

}  // namespace
}  // namespace kh::cursor
