/*
 * Checks the data-track search from end to end and its helpers on their own, using files written
 * into temporary folders. Two tables carry the main cases: layout_cases pairs a function that
 * builds an image with the layout or error text locate_data_track must give, and the cue table
 * pairs a sheet's text with the candidates parse_cue_sheet must return. The volume inside the
 * images is built once by plain_volume and stored again in each sector form, so the cases differ
 * in wrapping rather than in content. Smaller tests cover overflow, odd paths and damaged NRG
 * footers.
 */
#include "import/disc/container.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <variant>

#include "testkit/disc_image.h"
#include "testkit/temp_dir.h"

namespace kh::disc {
namespace {

namespace fs = std::filesystem;
using testkit::Bytes;
using testkit::SectorForm;

// A small volume made by xorriso, shared by the cases below.
const Bytes& plain_volume() {
    // Static, so xorriso runs once per test process, on the first call. Callers share the result
    // by const reference and change only copies.
    static const Bytes volume = [] {
        testkit::TempDir dir;
        const std::vector<testkit::TreeFile> files = {{"GAME.TXT", Bytes(3000, 'g')}};
        testkit::write_tree(dir / "tree", files);
        testkit::xorriso_image(dir / "tree", dir / "disc.iso", false);
        return testkit::read_file(dir / "disc.iso");
    }();
    return volume;
}

Bytes stored(SectorForm form) { return testkit::store_sectors(plain_volume(), form); }

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// 40 * 60 * 75 = 180,000 sectors of 2352 bytes, the same sum index_position does for 40:00:00.
constexpr std::uint64_t kFortyMinutes = 40ull * 60 * 75 * 2352;  // 423,360,000

// Writes `bytes` at `offset` of a sparse file, so a 40-minute audio track costs no disk.
void write_at(const fs::path& path, std::uint64_t offset, const Bytes& bytes) {
    // Seeking past the end before the first write leaves a hole that reads as zeros, so nothing
    // before `offset` matches the probe.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.seekp(static_cast<std::streamoff>(offset));
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// One image to build and what the search must say of it. `make` writes into an empty folder, and
// `open` names the file handed to locate_data_track, which need not be the one that holds the
// data.
struct LayoutCase {
    const char* name;
    std::function<void(const testkit::TempDir&)> make;
    const char* open;
    // The data file and layout found, or the error text.
    std::variant<std::pair<const char*, SectorLayout>, const char*> expected;
};

// Track offsets A and B of the ETNF cases: 10,240 and 81,920. Sector 16 of a plain track at A lies
// at 10,240 + 32,768 = 43,008, still before B, so the two tracks can be told apart.
std::vector<std::uint64_t> offsets_ab() { return {5 * 2048, 40 * 2048}; }

const std::vector<LayoutCase>& layout_cases() {
    // Building the table writes no files; that happens when the test calls each `make`.
    static const std::vector<LayoutCase> cases = {
        {"plain iso", [](auto& d) { d.write("disc.iso", stored(SectorForm::Plain)); }, "disc.iso",
         std::pair{"disc.iso", SectorLayout{0, 2048, 0}}},
        {"raw mode 1 bin", [](auto& d) { d.write("disc.bin", stored(SectorForm::Mode1Raw)); },
         "disc.bin", std::pair{"disc.bin", SectorLayout{0, 2352, 16}}},
        {"raw mode 2 form 1",
         [](auto& d) { d.write("disc.bin", stored(SectorForm::Mode2Form1Raw)); }, "disc.bin",
         std::pair{"disc.bin", SectorLayout{0, 2352, 24}}},
        {"2336 mode 2", [](auto& d) { d.write("disc.img", stored(SectorForm::Mode2Headerless)); },
         "disc.img", std::pair{"disc.img", SectorLayout{0, 2336, 8}}},
        {"2448 with 16", [](auto& d) { d.write("disc.img", stored(SectorForm::Mode1Subchannel)); },
         "disc.img", std::pair{"disc.img", SectorLayout{0, 2448, 16}}},
        {"2448 with 24", [](auto& d) { d.write("disc.img", stored(SectorForm::Mode2Subchannel)); },
         "disc.img", std::pair{"disc.img", SectorLayout{0, 2448, 24}}},
        {"mixed-mode sheet at INDEX 01 40:00:00",
         [](auto& d) {
             // INDEX 00 at 39:58:00 points 150 sectors earlier, into the hole, so only INDEX 01
             // can match. The audio track gives no candidate.
             write_at(d / "game.bin", kFortyMinutes, stored(SectorForm::Mode1Raw));
             d.write("game.cue",
                     "FILE \"game.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                     "  TRACK 02 MODE1/2352\n    INDEX 00 39:58:00\n    INDEX 01 40:00:00\n");
         },
         "game.cue", std::pair{"game.bin", SectorLayout{kFortyMinutes, 2352, 16}}},
        {"mixed-mode sheet falls back to INDEX 00",
         [](auto& d) {
             // 150 audio sectors put the volume at 00:02:00, which is INDEX 00. INDEX 01 points
             // 150 sectors too far, so the search has to go on to the second offset.
             d.write("game.bin", concat(testkit::audio_sectors(150), stored(SectorForm::Mode1Raw)));
             d.write("game.cue",
                     "FILE game.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                     "TRACK 02 MODE1/2352\nINDEX 00 00:02:00\nINDEX 01 00:04:00\n");
         },
         "game.cue", std::pair{"game.bin", SectorLayout{150 * 2352, 2352, 16}}},
        {"bin with its own sheet and an audio track first",
         [](auto& d) {
             // 300 audio sectors last 4 * 75 frames, so the volume begins at 00:04:00. The .bin
             // itself is opened; without its sheet only offset 0 would be probed, and audio lies
             // there.
             d.write("game.bin", concat(testkit::audio_sectors(300), stored(SectorForm::Mode1Raw)));
             d.write("game.cue",
                     "FILE game.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                     "TRACK 02 MODE1/2352\nINDEX 01 00:04:00\n");
         },
         "game.bin", std::pair{"game.bin", SectorLayout{300 * 2352, 2352, 16}}},
        {"bin whose sheet names another bin is probed at 0",
         [](auto& d) {
             // Both files hold a volume, so a candidate for other.bin that was not filtered out
             // would win with a 2048-byte layout and the wrong file name.
             d.write("game.bin", stored(SectorForm::Mode1Raw));
             d.write("other.bin", stored(SectorForm::Plain));
             d.write("game.cue", "FILE other.bin BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n");
         },
         "game.bin", std::pair{"game.bin", SectorLayout{0, 2352, 16}}},
        {"nrg ETNF tries A before B",
         [](auto& d) {
             // A volume lies at both A and B, so the answer shows which was tried first. The
             // resize pads or cuts the first copy so that the second begins exactly at B.
             auto body = Bytes(offsets_ab()[0], 0xAA);
             body = concat(body, stored(SectorForm::Plain));
             body.resize(offsets_ab()[1]);
             body = concat(body, stored(SectorForm::Plain));
             d.write("disc.nrg", testkit::nrg_image(body, offsets_ab(), testkit::NrgFooter::Ner5,
                                                    testkit::NrgChunk::Etnf));
         },
         "disc.nrg", std::pair{"disc.nrg", SectorLayout{offsets_ab()[0], 2048, 0}}},
        {"nrg ETNF then B",
         [](auto& d) {
             // A points into the 0xAA filler, where each layout fails, so the search moves on to
             // B.
             auto body = concat(Bytes(offsets_ab()[1], 0xAA), stored(SectorForm::Mode1Raw));
             d.write("disc.nrg", testkit::nrg_image(body, offsets_ab(), testkit::NrgFooter::Nero,
                                                    testkit::NrgChunk::Etnf));
         },
         "disc.nrg", std::pair{"disc.nrg", SectorLayout{offsets_ab()[1], 2352, 16}}},
        {"nrg ETNF then 0",
         [](auto& d) {
             // Neither listed offset starts a volume here; the match comes from the 0 that
             // nrg_offsets adds last.
             d.write("disc.nrg",
                     testkit::nrg_image(stored(SectorForm::Plain), offsets_ab(),
                                        testkit::NrgFooter::Ner5, testkit::NrgChunk::Etnf));
         },
         "disc.nrg", std::pair{"disc.nrg", SectorLayout{0, 2048, 0}}},
        {"nrg ETN2 under NER5",
         [](auto& d) {
             // The track starts at 7 * 2352 = 16,464. A result other than 0 shows that the 64-bit
             // record was read.
             auto body = concat(Bytes(7 * 2352, 0), stored(SectorForm::Mode1Raw));
             const std::vector<std::uint64_t> offsets = {7 * 2352};
             d.write("disc.nrg", testkit::nrg_image(body, offsets, testkit::NrgFooter::Ner5,
                                                    testkit::NrgChunk::Etn2));
         },
         "disc.nrg", std::pair{"disc.nrg", SectorLayout{7 * 2352, 2352, 16}}},
        {"nrg ETN2 under NERO",
         [](auto& d) {
             // The record width goes by the chunk's tag and not by the footer, so 64-bit records
             // must also work under the footer with a 32-bit start.
             auto body = concat(Bytes(3 * 2048, 0), stored(SectorForm::Plain));
             const std::vector<std::uint64_t> offsets = {3 * 2048};
             d.write("disc.nrg", testkit::nrg_image(body, offsets, testkit::NrgFooter::Nero,
                                                    testkit::NrgChunk::Etn2));
         },
         "disc.nrg", std::pair{"disc.nrg", SectorLayout{3 * 2048, 2048, 0}}},
        {"nrg offsets near 2^64 are passed over",
         [](auto& d) {
             // From 2^64 - 101 the position of sector 16 overflows. From 2^63 it fits in 64 bits
             // but lies far past the end of the file. Both must count as no match rather than as
             // an error, which leaves offset 0.
             const std::vector<std::uint64_t> offsets = {~std::uint64_t{0} - 100,
                                                         std::uint64_t{1} << 63};
             d.write("disc.nrg", testkit::nrg_image(stored(SectorForm::Mode1Subchannel), offsets,
                                                    testkit::NrgFooter::Ner5,
                                                    testkit::NrgChunk::Etn2));
         },
         "disc.nrg", std::pair{"disc.nrg", SectorLayout{0, 2448, 16}}},
        {"GAME.MDS beside game.mdf",
         [](auto& d) {
             // The content of the .mds is arbitrary, as only the .mdf is read. Swapping the
             // extension gives GAME.mdf, so game.mdf has to be found by the lookup that ignores
             // case.
             d.write("GAME.MDS", "MEDIA DESCRIPTOR");
             d.write("game.mdf", stored(SectorForm::Mode1Raw));
         },
         "GAME.MDS", std::pair{"game.mdf", SectorLayout{0, 2352, 16}}},
        {"a lone mds", [](auto& d) { d.write("GAME.MDS", "MEDIA DESCRIPTOR"); }, "GAME.MDS",
         "this .mds file has no .mdf file beside it"},
        {"a descriptor of version 2 or type 4 is no match",
         [](auto& d) {
             // Byte 0 of a descriptor is its type and byte 6 its version. One copy gets version 2
             // at byte 32,774, the other type 4 at 37,648. The sheet offers both files, so the
             // expected error shows that neither passed.
             auto version = stored(SectorForm::Plain);
             version[16 * 2048 + 6] = 2;
             d.write("version.iso", version);
             auto type = stored(SectorForm::Mode1Raw);
             type[16 * 2352 + 16] = 4;
             d.write("type.bin", type);
             d.write("both.cue",
                     "FILE version.iso BINARY\nTRACK 1 MODE1/2048\nINDEX 01 00:00:00\n"
                     "FILE type.bin BINARY\nTRACK 2 MODE1/2352\nINDEX 01 00:00:00\n");
         },
         "both.cue", "no ISO 9660 disc was found in this image (no CD001 signature in sector 16)"},
        {"an 11-byte file", [](auto& d) { d.write("disc.iso", "CD001CD001C"); }, "disc.iso",
         "no ISO 9660 disc was found in this image (no CD001 signature in sector 16)"},
        {"a sheet with audio only",
         [](auto& d) {
             // With no candidate at all the error must speak of the sheet, not of a missing CD001
             // signature.
             d.write("a.bin", testkit::audio_sectors(4));
             d.write("a.cue", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
         },
         "a.cue",
         "the cue sheet lists no data track (it has only audio tracks, or no tracks at all)"},
    };
    return cases;
}

TEST(LocateDataTrack, FindsEachContainerAndSectorForm) {
    for (const auto& c : layout_cases()) {
        SCOPED_TRACE(c.name);
        testkit::TempDir dir;
        c.make(dir);
        const auto found = locate_data_track(dir / c.open);
        if (const auto* error = std::get_if<const char*>(&c.expected)) {
            ASSERT_FALSE(found);
            EXPECT_EQ(found.error().text(), *error);
            EXPECT_EQ(found.error().kind(), DiscErrorKind::InvalidData);
            continue;
        }
        const auto& [file, layout] = std::get<0>(c.expected);
        ASSERT_TRUE(found) << found.error().text();
        EXPECT_EQ(found->path.filename(), file);
        EXPECT_EQ(found->layout, layout);
    }
}

// The failure comes from opening the file and must keep the system's own code, so that a caller
// can tell a missing file from one that holds no disc.
TEST(LocateDataTrack, SystemFailuresKeepTheirOwnText) {
    testkit::TempDir dir;
    const auto missing = locate_data_track(dir / "nothing.iso");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), DiscErrorKind::System);
    EXPECT_EQ(missing.error().code(), std::errc::no_such_file_or_directory);
}

TEST(IsDiscImage, DecidesByExtensionOrByProbe) {
    testkit::TempDir dir;
    dir.write("good.iso", stored(SectorForm::Mode1Raw));
    // 204,800 zero bytes reach past sector 16 in each layout, and 0 is a permitted descriptor
    // type, so it is the absent CD001 that rejects this file.
    dir.write("bad.iso", Bytes(100 * 2048, 0));
    // A listed extension answers without touching the disk, so the file need not exist. The
    // missing .iso below has to be probed and therefore fails.
    EXPECT_TRUE(is_disc_image(dir / "missing.IMG"));
    EXPECT_TRUE(is_disc_image(dir / "x.Cue"));
    EXPECT_TRUE(is_disc_image(dir / "good.iso"));
    EXPECT_FALSE(is_disc_image(dir / "bad.iso"));
    EXPECT_FALSE(is_disc_image(dir / "missing.iso"));
}

TEST(SectorPosition, RefusesPositionsPast64Bits) {
    EXPECT_EQ(*sector_position({10, 2352, 16}, 16), 10 + 16 * 2352 + 16);
    // 2^62 * 2448 already overflows in the multiplication.
    const auto wrap = sector_position({0, 2448, 24}, std::uint64_t{1} << 62);
    ASSERT_FALSE(wrap);
    EXPECT_EQ(wrap.error().text(), "a sector number is out of range");
    // The track offset 2^64 - 11 still fits, but adding the data offset of 16 does not, so the
    // last step needs its check too.
    EXPECT_FALSE(sector_position({~std::uint64_t{0} - 10, 2048, 16}, 0));
}

// A sheet and the candidates it must give. An empty `files` list marks a case that must fail even
// when `error` is null, so a case that should succeed has to list at least one file.
struct CueCase {
    const char* name;
    std::string sheet;
    std::vector<const char*> files;        // written beside the sheet, or below it
    std::vector<TrackCandidate> expected;  // paths relative to the folder
    const char* error = nullptr;
};

TEST(ParseCueSheet, ReadsTracksAsTheSheetGivesThem) {
    // A real file outside the sheet's folder, so the cases that name it show it is ignored and not
    // merely absent. The one that must fail checks only the kind of error, as its text would hold
    // this temporary path.
    testkit::TempDir outside;
    outside.write("outside/game.bin", "x");
    const auto far = (outside / "outside/game.bin").string();
    // Times become frames times the mode's sector size: 00:00:10 under MODE2/2352 expects 10 *
    // 2352, and 00:01:00 expects 75 * 2352. In the five-track sheet TRACK 04 has a mode the reader
    // does not accept, so four candidates remain. In the overflow case 3000000000000000 minutes
    // are 1.35 * 10^19 frames, which still fit in 64 bits, and only the factor 2352 overflows; the
    // other number is already too large to parse. Where a file exists both below and beside the
    // sheet, the full name must win.
    const std::vector<CueCase> cases = {
        {"audio only", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", {"a.bin"}, {}},
        {"a data track without INDEX", "FILE a.bin BINARY\nTRACK 01 MODE1/2352\n", {"a.bin"}, {}},
        {"INDEX 1", "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 1 00:00:00\n", {"a.bin"}, {}},
        {"a byte-order mark and CRLF lines",
         "\xEF\xBB\xBF"
         "FILE a.bin BINARY\r\n  track 01 mode2/2352\r\n  index 01 00:00:10\r\n",
         {"a.bin"},
         {{"a.bin", {10 * 2352}, 2352}}},
        {"Unicode white space separates words",
         "FILE\u3000a.bin\u2003BINARY\nTRACK\u00A001 MODE1/2048\nINDEX 01\u200000:00:01\n",
         {"a.bin"},
         {{"a.bin", {2048}, 2048}}},
        {"the four modes, INDEX 01 before 00",
         "FILE a.bin BINARY\nTRACK 01 MODE1/2048\nINDEX 00 00:00:01\nINDEX 01 00:00:02\n"
         "TRACK 02 MODE1/2352\nINDEX 01 00:00:03\nTRACK 03 MODE2/2336\nINDEX 01 00:00:04\n"
         "TRACK 04 MODE2/2048\nINDEX 01 00:00:05\nTRACK 05 MODE2/2352\nINDEX 00 00:01:00\n",
         {"a.bin"},
         {{"a.bin", {2 * 2048, 2048}, 2048},
          {"a.bin", {3 * 2352}, 2352},
          {"a.bin", {4 * 2336}, 2336},
          {"a.bin", {75 * 2352}, 2352}}},
        {"quoted CD\\GAME.BIN finds game.bin",
         "FILE \"CD\\GAME.BIN\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n",
         {"game.bin"},
         {{"game.bin", {0}, 2352}}},
        {"bare CD\\GAME.BIN finds game.bin",
         "FILE CD\\GAME.BIN BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n",
         {"game.bin"},
         {{"game.bin", {0}, 2352}}},
        {"a name in a folder below the sheet",
         "FILE \"cd/Game Disc.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n",
         {"cd/Game Disc.bin", "Game Disc.bin"},
         {{"cd/Game Disc.bin", {0}, 2352}}},
        {"a file found nowhere",
         "FILE \"CD\\GAME.BIN\" BINARY\n",
         {},
         {},
         "the cue sheet names the file CD/GAME.BIN, which isn't in the same folder as the sheet"},
        {"an overflowing INDEX",
         "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 3000000000000000:00:00\n"
         "INDEX 00 99999999999999999999:00:00\n",
         {"a.bin"},
         {}},
        {"a later overflowing INDEX clears the earlier one",
         "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 00 00:00:01\nINDEX 00 1:x:0\n",
         {"a.bin"},
         {}},
        {"an absolute FILE name is looked up beside the sheet",
         "FILE \"" + far + "\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n",
         {"game.bin"},
         {{"game.bin", {0}, 2352}}},
        {"an absolute FILE name outside is not read",
         "FILE \"" + far + "\" BINARY\n",
         {},
         {},
         nullptr},
        {"a ../ FILE name is looked up beside the sheet",
         "FILE \"../outside/game.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n",
         {"game.bin", "sub/x"},
         {{"game.bin", {0}, 2352}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir dir;
        // The content does not matter: the parser looks for these files but does not read them.
        for (const auto* file : c.files) dir.write(file, "data");
        dir.write("disc.cue", c.sheet);
        const auto parsed = parse_cue_sheet(dir / "disc.cue");
        if (c.error != nullptr || c.files.empty()) {
            ASSERT_FALSE(parsed);
            if (c.error != nullptr) {
                EXPECT_EQ(parsed.error().text(), c.error);
            }
            EXPECT_EQ(parsed.error().kind(), DiscErrorKind::InvalidData);
            continue;
        }
        ASSERT_TRUE(parsed) << parsed.error().text();
        ASSERT_EQ(parsed->size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            // Both sides are made canonical, so another spelling of the same path passes and a
            // path to nothing fails.
            EXPECT_TRUE(cue_path_matches((*parsed)[i].path, dir.path() / c.expected[i].path))
                << (*parsed)[i].path;
            EXPECT_EQ((*parsed)[i].offsets, c.expected[i].offsets);
            EXPECT_EQ((*parsed)[i].sector_size, c.expected[i].sector_size);
        }
    }
}

TEST(ParseCueSheet, RefusesWhatIsNoSheet) {
    testkit::TempDir dir;
    // A folder with the right extension must give a system error, not a complaint about the
    // sheet's content.
    fs::create_directory(dir / "folder.cue");
    const auto folder = parse_cue_sheet(dir / "folder.cue");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().kind(), DiscErrorKind::System);
    { std::ofstream(dir / "huge.cue").put('F'); }
    fs::resize_file(dir / "huge.cue", 4ull << 30);  // sparse: costs no disk
    // 4 GiB is far over the 16 MiB limit. The size has to be checked before the read, or this line
    // would load the whole file.
    const auto huge = parse_cue_sheet(dir / "huge.cue");
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().code(), std::errc::file_too_large);
}

TEST(ParseCueSheet, RelativeSheetPathsLookInTheCurrentFolder) {
    testkit::TempDir dir;
    dir.write("a.bin", "data");
    dir.write("a.cue", "FILE A.BIN BINARY\nTRACK 1 MODE1/2048\nINDEX 01 00:00:00\n");
    // The current folder belongs to the whole process. It is put back before the assertions,
    // because a failed ASSERT returns from the test at once.
    const auto previous = fs::current_path();
    fs::current_path(dir.path());
    const auto parsed = parse_cue_sheet("a.cue");
    fs::current_path(previous);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->size(), 1u);
    // A sheet path without a parent gives the folder ".", and the name is taken from the directory
    // entry, hence a.bin and not A.BIN.
    EXPECT_EQ((*parsed)[0].path, fs::path("./a.bin"));
}

TEST(FindBeside, MatchesNamesInAnyAsciiCase) {
    testkit::TempDir dir;
    dir.write("Game.Bin", "x");
    fs::create_directory(dir / "game.cue");  // a folder is no match
    EXPECT_EQ(find_beside(dir / "Game.Bin"), dir / "Game.Bin");
    EXPECT_EQ(find_beside(dir / "GAME.BIN"), dir / "Game.Bin");
    EXPECT_EQ(find_beside(dir / "game.cue"), std::nullopt);
    // A folder that cannot be listed counts as no match, not as an error.
    EXPECT_EQ(find_beside(dir / "nothing/game.bin"), std::nullopt);
    EXPECT_EQ(lowercase_extension("a/B.ISO"), "iso");
    // The only dot belongs to the folder's name, which is not looked at.
    EXPECT_EQ(lowercase_extension("a.b/noext"), "");
    // A leading dot counts here, whereas std::filesystem's own extension() would return nothing
    // for this name.
    EXPECT_EQ(lowercase_extension(".MDS"), "mds");
}

TEST(NrgOffsets, BadFootersAndAreasOnlyLoseTheirOffsets) {
    testkit::TempDir dir;
    // Builds a 12-byte footer: a four-letter tag, then `start` as 8 bytes with the highest first,
    // the order be64 reads.
    auto footer = [](std::string_view tag, std::uint64_t start) {
        Bytes out(text(tag));
        for (int shift = 56; shift >= 0; shift -= 8)
            out.push_back(static_cast<std::uint8_t>(start >> shift));
        return out;
    };
    auto offsets = [&](const Bytes& bytes) {
        dir.write("x.nrg", bytes);
        return nrg_offsets(dir / "x.nrg");
    };
    const std::vector<std::uint64_t> zero = {0};
    // One byte too short to hold a footer, so none is read.
    EXPECT_EQ(*offsets(Bytes(11, 0)), zero);
    EXPECT_EQ(*offsets(footer("NER5", ~std::uint64_t{0})), zero);      // start past the end
    EXPECT_EQ(*offsets(concat(Bytes(40), footer("NER5", 40))), zero);  // start at its end
    EXPECT_EQ(*offsets(concat(Bytes(40), footer("NER5", 50))), zero);  // start after its end
    // A chunk whose length runs past the area ends the walk.
    auto long_chunk = concat(text("ETNF\xff\xff\xff\xf0"), Bytes(20, 1));
    // The chunk claims 0xFFFFFFF0 bytes where only 20 follow its header.
    EXPECT_EQ(*offsets(concat(long_chunk, footer("NER5", 0))), zero);
    // An area over 1 MiB is not read.
    auto big = Bytes(1'048'577 + 12, 0);
    // With start 0 the area is everything before the footer: 1,048,577 bytes, one more than the
    // limit.
    const auto big_footer = footer("NER5", 0);
    std::copy(big_footer.begin(), big_footer.end(), big.end() - 12);
    std::copy_n("ETNF\0\0\0\x14", 8, big.begin());
    // Makes the first record's offset 0x12000000, so reading the area after all would put a
    // visible extra entry in the result.
    big[8] = 0x12;
    EXPECT_EQ(*offsets(big), zero);
    // A partial record at the end of a body is ignored.
    auto partial = concat(text(std::string_view("ETNF\0\0\0\x1c\0\0\0\x09", 12)), Bytes(24, 0));
    // The length 0x1c is 28 bytes: one 20-byte record holding offset 9, and 8 bytes left over that
    // must not give a second offset.
    const std::vector<std::uint64_t> nine = {9, 0};
    EXPECT_EQ(*offsets(concat(partial, footer("NER5", 0))), nine);
}

}  // namespace
}  // namespace kh::disc
