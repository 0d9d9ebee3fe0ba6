/*
 * Checks screenshots from pixels to stored file. The pictures are built from a palette without
 * repeated colours, so each index must come back unchanged from its colour. The coded files are
 * compared byte for byte, then read by the project's own decoder and by ImageMagick's convert
 * command, which has to be installed. Writing is tested on a real core with storage held in
 * memory, where Written sets up a request, calls write_pending and keeps what was printed to
 * stderr.
 */
#include "client/core/screenshot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include "client/core/core.h"
#include "client/core/test_core.h"
#include "client/game/game_state.h"  // upward: the game records the core holds
#include "testkit/temp_dir.h"

namespace kh::screenshot {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Palette entry i is (i, 255 - i, i / 2): all different.
pcx::Palette ramp_palette() {
    pcx::Palette p{};
    for (int i = 0; i < 256; ++i) {
        p[i * 3] = static_cast<std::uint8_t>(i);
        p[i * 3 + 1] = static_cast<std::uint8_t>(255 - i);
        p[i * 3 + 2] = static_cast<std::uint8_t>(i / 2);
    }
    return p;
}

// A picture whose pixels are the palette's colours of the indices.
RgbaPicture picture_of(const Bytes& indices, std::uint32_t w, std::uint32_t h,
                       const pcx::Palette& p) {
    // Starts with no pixel bytes; the loop appends four per index, with full alpha.
    RgbaPicture pic{{}, w, h};
    for (std::uint8_t i : indices)
        pic.pixels.insert(pic.pixels.end(), {p[i * 3], p[i * 3 + 1], p[i * 3 + 2], 255});
    return pic;
}

// Low byte first, the order in which the encoder writes its 16-bit fields.
std::uint32_t u16_at(const Bytes& b, std::size_t at) { return b[at] | b[at + 1] << 8; }

// Cuts off the 128-byte header and the last 769 bytes, which are the marker byte and 768 palette
// bytes.
Bytes rle_part(const Bytes& file) { return {file.begin() + 128, file.end() - 769}; }

// What ImageMagick reads of a file: its RGB bytes.
Bytes imagemagick_rgb(const testkit::TempDir& dir, const Bytes& file) {
    auto in = dir.write("shot.pcx", file);
    auto out = dir / "shot.rgb";
    // The pcx: and rgb: prefixes name the formats outright, and the depth of 8 gives one byte per
    // channel, so the output can be compared directly with palette bytes.
    std::string command = "convert 'pcx:" + in.string() + "' -depth 8 'rgb:" + out.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream f(out, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

TEST(Screenshot, GoldenFilesThatTwoReadersDecode) {
    const pcx::Palette palette = ramp_palette();
    // In the first case, row one is 1, 200, 191: 1 and 191 stand for themselves, 200 needs the run
    // byte 193, and a 0 pads the row to four bytes. Row two is a run of three 7s, written 195, 7,
    // and the same padding.
    struct Case {
        const char* name;
        std::uint32_t w, h;
        Bytes indices;
        Bytes rows;  // the coded rows
    } cases[] = {
        {"singles, a high single, a run",
         3,
         2,
         {1, 200, 191, 7, 7, 7},
         {1, 193, 200, 191, 0, 195, 7, 0}},
        {"100 equal bytes: 63 then 37", 100, 1, Bytes(100, 5), {255, 5, 229, 5}},
        {"a 641-wide row padded to 642", 641, 1, Bytes(641, 0),
         [] {
             Bytes b;
             // The padding byte is 0 like the pixels and joins their last run: 642 = 10 * 63 + 12.
             for (int i = 0; i < 10; ++i) b.insert(b.end(), {255, 0});
             b.insert(b.end(), {192 + 12, 0});
             return b;
         }()},
        {"runs never cross rows", 2, 2, {9, 9, 9, 9}, {194, 9, 194, 9}},
    };
    testkit::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RgbaPicture picture = picture_of(c.indices, c.w, c.h, palette);
        Bytes indices = palette_indices(picture, c.w, c.h, palette);
        // Stops the test here on a mismatch, since every later check builds on these indices.
        ASSERT_EQ(indices, c.indices);
        Bytes file = encode_pcx(indices, c.w, c.h, palette);

        Bytes header(file.begin(), file.begin() + 128);
        EXPECT_EQ(header[0], 10);
        EXPECT_EQ(header[1], 5);
        EXPECT_EQ(header[2], 1);
        EXPECT_EQ(header[3], 8);
        EXPECT_EQ(u16_at(header, 4), 0u);
        EXPECT_EQ(u16_at(header, 6), 0u);
        EXPECT_EQ(u16_at(header, 8), c.w - 1);
        EXPECT_EQ(u16_at(header, 10), c.h - 1);
        EXPECT_EQ(u16_at(header, 12), 72u);
        EXPECT_EQ(u16_at(header, 14), 72u);
        EXPECT_EQ(header[65], 1);
        EXPECT_EQ(u16_at(header, 66), c.w + c.w % 2);
        EXPECT_EQ(u16_at(header, 68), 1u);
        // Samples of header bytes the encoder does not set, among them the neighbours of byte 65
        // and the first byte after the last field.
        for (std::size_t i : {16, 40, 63, 64, 70, 100, 127}) EXPECT_EQ(header[i], 0) << i;
        EXPECT_EQ(rle_part(file), c.rows);
        EXPECT_EQ(file[file.size() - 769], 12);
        EXPECT_TRUE(std::equal(palette.begin(), palette.end(), file.end() - 768));

        auto decoded = pcx::Pcx::decode(file);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->width, c.w);
        EXPECT_EQ(decoded->height, c.h);
        // The padding must not come back as pixels: the 641-wide row is stored as 642 bytes but
        // decodes to 641.
        EXPECT_EQ(decoded->pixels, c.indices);
        EXPECT_EQ(decoded->palette, palette);

        Bytes rgb = imagemagick_rgb(dir, file);
        Bytes expected;
        for (std::uint8_t i : c.indices)
            expected.insert(expected.end(),
                            {palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2]});
        EXPECT_EQ(rgb, expected);
    }
}

TEST(Screenshot, ColoursAndSampling) {
    pcx::Palette palette{};  // all black but:
    auto set = [&](int i, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        palette[i * 3] = r, palette[i * 3 + 1] = g, palette[i * 3 + 2] = b;
    };
    set(3, 10, 20, 30);
    set(7, 10, 20, 30);  // the same colour again
    set(8, 100, 0, 0);
    set(9, 110, 0, 0);
    // Four RGBA pixels. The second, red 105, is equally far from entries 8 and 9; the third, 104,
    // is nearer to 8; the last is one step from black, so entry 0 takes it.
    RgbaPicture picture{{10, 20, 30, 255, 105, 0, 0, 255, 104, 0, 0, 255, 0, 0, 1, 255}, 4, 1};
    // The lower index of a doubled colour; a tie goes to the first entry; near black is 0.
    EXPECT_EQ(palette_indices(picture, 4, 1, palette), (Bytes{3, 8, 8, 0}));

    // Centre sampling: 4 columns into 2 take columns 1 and 3; 1 into 3 repeats it.
    EXPECT_EQ(palette_indices(picture, 2, 1, palette), (Bytes{8, 0}));
    // The columns come from 1 * 4 / 6 = 0, 3 * 4 / 6 = 2 and 5 * 4 / 6 = 3; both output rows read
    // the single source row.
    EXPECT_EQ(palette_indices(picture, 3, 2, palette), (Bytes{3, 8, 0, 3, 8, 0}));
    // A zero size reads as 1; pixel bytes short of the size count as black.
    EXPECT_EQ(palette_indices(picture, 0, 0, palette), (Bytes{8}));
    // Eight bytes are two whole pixels, so columns 2 and 3 lie past the end.
    picture.pixels.resize(8);
    EXPECT_EQ(palette_indices(picture, 4, 1, palette), (Bytes{3, 8, 0, 0}));
    EXPECT_EQ(palette_indices(RgbaPicture{}, 2, 1, palette), (Bytes{0, 0}));
}

// User files in memory; a name in `appears` turns up between the check and the write.
class UserFiles : public core::testing::FakeStorage {
  public:
    // Mutable because the storage interface writes through a const method.
    mutable std::map<std::string, Bytes, std::less<>> files;
    std::set<std::string, std::less<>> appears;
    // While set, each write fails with this error before any name is looked at.
    std::optional<std::errc> failure;

    // Looks only at `files`, so a name in `appears` still counts as free here and is refused by
    // the write.
    bool user_file_exists(std::string_view name) const override { return files.contains(name); }
    IoResult<void> write_user_file(std::string_view name,
                                   std::span<const std::uint8_t> bytes) const override {
        if (failure) return std::unexpected(std::make_error_code(*failure));
        if (files.contains(name) || appears.contains(name)) {
            // Puts the rival's file in place, so that later checks see the name as taken; a file
            // already there keeps its bytes.
            files.try_emplace(std::string(name), Bytes{1});
            return std::unexpected(std::make_error_code(std::errc::file_exists));
        }
        files.emplace(std::string(name), Bytes(bytes.begin(), bytes.end()));
        return {};
    }
};

struct Written {
    std::unique_ptr<core::Core> core;
    // Shared with the core, so a test can prepare and inspect the files from outside.
    std::shared_ptr<UserFiles> storage = std::make_shared<UserFiles>();
    std::string error;

    void run(std::string name, bool display = true) {
        // The core is made on the first run only: a second run works on the same core and the same
        // files.
        if (!core) {
            core::testing::CoreInputs in;
            in.storage = storage;
            core = core::testing::make_core(std::move(in));
        }
        // A new display record for each run, so a count from an earlier run cannot pass for this
        // one's. With false the record is left as it is.
        if (display) core->display.emplace();
        core->picture = sdl::FramePicture(picture_of({1, 2, 3, 4}, 2, 2, ramp_palette()), true);
        // The requested size equals the picture's, so each pixel is sampled once and the stored
        // indices are 1, 2, 3, 4.
        core->screenshot = ScreenshotRequest{std::move(name), 2, 2, ramp_palette()};
        ::testing::internal::CaptureStderr();
        write_pending(*core);
        error = ::testing::internal::GetCapturedStderr();
    }
};

TEST(Screenshot, NamesAndWrites) {
    UserFiles names;
    EXPECT_EQ(free_name(names), "screen000.pcx");
    // Indexing the map creates an empty entry, which is enough for the name to count as taken.
    names.files["screen000.pcx"];
    EXPECT_EQ(free_name(names), "screen001.pcx");
    EXPECT_EQ(free_name(names, 998), "screen998.pcx");
    EXPECT_EQ(free_name(names, 1000), std::nullopt);

    {
        Written w;
        w.run("screen000.pcx");
        EXPECT_FALSE(w.core->screenshot);
        EXPECT_EQ(w.error, "");
        EXPECT_EQ(w.core->display->screenshot_frames, 3);
        auto decoded = pcx::Pcx::decode(w.storage->files.at("screen000.pcx"));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->pixels, (Bytes{1, 2, 3, 4}));
        // The first write took the request out of the core, so a second call has nothing to do.
        write_pending(*w.core);  // nothing pending: nothing written
        EXPECT_EQ(w.storage->files.size(), 1u);
    }
    {
        // Taken between the pick and the write, and the next one already there.
        Written w;
        // The write of 004 is refused, the search from 5 finds 005 taken, and 006 is written.
        w.storage->appears = {"screen004.pcx"};
        w.storage->files["screen005.pcx"] = {42};
        w.run("screen004.pcx");
        EXPECT_EQ(w.storage->files.at("screen005.pcx"), Bytes{42});
        EXPECT_TRUE(w.storage->files.contains("screen006.pcx"));
        EXPECT_EQ(w.error, "");
    }
    {
        // All names taken: no file, the line, no indication.
        Written w;
        for (std::uint32_t n = 1; n < 1000; ++n) w.storage->files[name_of(n)] = {};
        w.storage->appears = {"screen000.pcx"};
        w.run("screen000.pcx");
        // The 999 prepared files and the rival's screen000.pcx; the screenshot itself added none.
        EXPECT_EQ(w.storage->files.size(), 1000u);
        // With no further name to move to, the line still gives the one that was refused.
        EXPECT_EQ(w.error, "can't write screen000.pcx: File exists\n");
        EXPECT_EQ(w.core->display->screenshot_frames, 0);
    }
    {
        Written w;
        // A full disk is not a taken name, so no other number is tried.
        w.storage->failure = std::errc::no_space_on_device;
        w.run("screen000.pcx");
        EXPECT_EQ(w.error, "can't write screen000.pcx: No space left on device\n");
        EXPECT_EQ(w.core->display->screenshot_frames, 0);
        w.storage->failure.reset();
        // run leaves the display alone when told to, so the record from the run before has to go
        // first.
        w.core->display.reset();
        w.run("screen001.pcx", false);  // no display record: written, no indication
        EXPECT_TRUE(w.storage->files.contains("screen001.pcx"));
    }
}

}  // namespace
}  // namespace kh::screenshot
