/*
 * Builds small game folders in a temporary directory, describes each one as a Source and compares
 * what check_source reports with the expected findings, edition and counts. The helpers at the top
 * write whole archives, archives with files left out or replaced, and the Source that lists them.
 * Files and planted failures must be in place before the check runs, because it reads the disk
 * during that call. The text, conversion and size tests need no disk: they fill in reports,
 * sources and manifests by hand and compare the result exactly.
 */
#include "import/check.h"

#include <cerrno>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "import/manifest.h"
#include "testkit/failing_fs.h"
#include "testkit/import_game.h"
#include "testkit/mpq_builder.h"
#include "testkit/temp_dir.h"

namespace kh::import {
namespace {

namespace fs = std::filesystem;
using testkit::FailingFileSystem;
using Call = FailingFileSystem::Call;

constexpr std::string_view kBne = "Warcraft II: Battle.net Edition";
constexpr std::string_view kUnknown = "unknown edition";

// A file that can't be opened gives an empty vector, not an error, so a caller that indexes into
// the result relies on the file having been written.
std::vector<std::uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces a file that is already there. The stream is a temporary, so it is flushed and closed
// before the function returns and the check sees all the bytes. An empty vector leaves a file of 0
// bytes.
void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// War2Dat.mpq with the check's files, less those named and with others replaced.
void write_main_archive(const fs::path& path, std::vector<std::string_view> drop = {},
                        std::vector<testkit::MpqFileSpec> replace = {}) {
    auto files = testkit::check_archive_files();
    // Replaced files are removed here along with the dropped ones, so that the insert below never
    // gives the archive two entries of one name.
    std::erase_if(files, [&](const testkit::MpqFileSpec& f) {
        // The match is exact, case and backslashes included. A name spelled differently drops
        // nothing, and the case would then test an intact archive without saying so.
        const auto same = [&](std::string_view n) { return n == f.name; };
        return std::any_of(drop.begin(), drop.end(), same) ||
               std::any_of(replace.begin(), replace.end(),
                           [&](const testkit::MpqFileSpec& r) { return same(r.name); });
    });
    files.insert(files.end(), replace.begin(), replace.end());
    fs::create_directories(path.parent_path());
    testkit::MpqArchiveSpec spec;
    spec.files = std::move(files);
    testkit::write_mpq(path, spec);
}

// A source over a folder with these archive names (in this order) and maybe a Maps folder.
Source folder_source(const fs::path& folder, std::vector<std::string> archives, bool maps = false) {
    // The folder serves both as the path the user chose and as the place of the game files.
    Source source{folder, SourceKind::MpqFolder, folder, {}, {}, {}};
    // Nothing here looks at the disk. The order is kept, and tests depend on it:
    // report.archives[1] is War2Dat.mpq because it was listed second. A name may hold a subfolder,
    // as in "a/War2Dat.mpq".
    for (const auto& name : archives) source.archives.push_back(folder / name);
    if (maps) source.maps = folder / "Maps";
    return source;
}

// Keeps the order of the findings, so comparing with a list also checks which problem is reported
// first and that none is doubled.
std::vector<FindingKind> kinds(const CheckReport& report) {
    std::vector<FindingKind> out;
    for (const auto& f : report.findings) out.push_back(f.kind);
    return out;
}

// Each case writes its folder, returns the Source for it and states the whole outcome. Together
// the cases show that the warnings about videos, music and maps appear only when no error was
// found: several error cases lack both Install.mpq and Maps, yet expect the error alone.
TEST(CheckTest, Folders) {
    using K = FindingKind;
    struct Case {
        const char* name;
        // Gets the file system so that a case can plant failures in it. The helpers write straight
        // to disk, so a planted failure hits the check and not the setup.
        std::function<Source(const testkit::TempDir&, FailingFileSystem&)> make;
        std::vector<FindingKind> kinds;
        std::string_view edition;
        // Archives that opened, not those listed: a single damaged archive gives 0.
        std::size_t archives;
        std::uint64_t maps;
        // Text of the first finding; when left empty, the text is not compared.
        std::string first_text = {};
    };
    // One map is enough to keep the NoMaps warning away.
    const auto good_maps = [](const fs::path& folder) {
        write_file(folder / "Maps" / "a.pud", {1});
    };
    const std::vector<Case> cases = {
        {"War2Dat.mpq that is no archive",
         [](const testkit::TempDir& dir, FailingFileSystem&) {
             // 600 equal bytes can't contain the MPQ signature, so the file is there and readable
             // but has no header to find.
             write_file(dir / "War2Dat.mpq", std::vector<std::uint8_t>(600, 7));
             return folder_source(dir.path(), {"War2Dat.mpq"});
         },
         {K::DamagedArchive},
         kUnknown,
         0,
         0,
         "War2Dat.mpq is damaged (it can't be opened: no MPQ header found). Re-install the game "
         "or copy the file again."},
        {"only Install.mpq",
         [&](const testkit::TempDir& dir, FailingFileSystem&) {
             // The map is still counted although the main archive is missing, hence 1 in the last
             // number. Having Install.mpq without War2Dat.mpq selects the message about the CD.
             testkit::write_small_mpq(dir / "Install.mpq");
             good_maps(dir.path());
             return folder_source(dir.path(), {"Install.mpq"}, true);
         },
         {K::MissingMainArchive},
         kUnknown,
         1,
         1,
         "Found Install.mpq but not War2Dat.mpq. If this is the CD, choose the folder where the "
         "game was installed, not the disc."},
        {"no archives",
         [](const testkit::TempDir& dir, FailingFileSystem&) {
             return folder_source(dir.path(), {});
         },
         {K::MissingMainArchive},
         kUnknown,
         0,
         0,
         "Found archive files, but not War2Dat.mpq. Choose the folder where Warcraft II: "
         "Battle.net Edition is installed."},
        {"names in any ASCII case",
         [&](const testkit::TempDir& dir, FailingFileSystem&) {
             write_main_archive(dir / "WAR2DAT.MPQ");
             testkit::write_small_mpq(dir / "install.MPQ");
             good_maps(dir.path());
             return folder_source(dir.path(), {"WAR2DAT.MPQ", "install.MPQ"}, true);
         },
         {},
         kBne,
         2,
         1},
        {"a .bak and a trailing space are other names",
         [](const testkit::TempDir& dir, FailingFileSystem&) {
             // Both are valid archives and both open, so the count is 2. Neither counts as
             // War2Dat.mpq, because the name is neither trimmed nor matched by its beginning.
             write_main_archive(dir / "War2Dat.mpq.bak");
             write_main_archive(dir / "War2Dat.mpq ");
             return folder_source(dir.path(), {"War2Dat.mpq.bak", "War2Dat.mpq "});
         },
         {K::MissingMainArchive},
         kUnknown,
         2,
         0},
        {"archives that open alone but not together",
         [](const testkit::TempDir& dir, FailingFileSystem& files) {
             write_main_archive(dir / "War2Dat.mpq");
             // The archive is opened once alone for its entry in the report and again for the game
             // data. The failure spares the first open, so one archive is reported, and hits the
             // later one.
             files.fail({Call::OpenRead, "War2Dat.mpq", EIO, 1});
             return folder_source(dir.path(), {"War2Dat.mpq"});
         },
         {K::DamagedArchive},
         kUnknown,
         1,
         0,
         "The game archives can't be opened together (i/o: Input/output error)."},
        {"string table and tileset unreadable",
         [](const testkit::TempDir& dir, FailingFileSystem&) {
             // The file checks don't stop at the first failure: two missing files give two
             // findings, in the order the checks run, with the string table first.
             write_main_archive(dir / "War2Dat.mpq",
                                {"rez\\network.tbl", "Art\\bgs\\Forest\\forest.ppl"});
             return folder_source(dir.path(), {"War2Dat.mpq"});
         },
         {K::UnreadableFile, K::UnreadableFile},
         kBne,
         1,
         0,
         "War2Dat.mpq opens, but a string table (rez\\network.tbl) can't be read (file not found: "
         "rez\\network.tbl). The game files are incomplete or damaged; re-install the game and "
         "try again."},
        {"a unit table of 5,693 bytes",
         [](const testkit::TempDir& dir, FailingFileSystem&) {
             // The file is present in the archive, so this covers a check that rejects the
             // content, not a failed lookup.
             write_main_archive(dir / "War2Dat.mpq", {},
                                {{"rez\\unitdata.dat", std::vector<std::uint8_t>(5693, 0)}});
             return folder_source(dir.path(), {"War2Dat.mpq"});
         },
         {K::UnreadableFile},
         kBne,
         1,
         0},
        {"a good game without Install.mpq and Maps",
         [](const testkit::TempDir& dir, FailingFileSystem&) {
             // All file checks pass here, so the warnings come through: videos and music first,
             // then maps.
             write_main_archive(dir / "War2Dat.mpq");
             return folder_source(dir.path(), {"War2Dat.mpq"});
         },
         {K::NoVideosOrMusic, K::NoMaps},
         kBne,
         1,
         0,
         "No Install.mpq: the game will have no videos or music."},
        {"an empty Maps folder",
         [](const testkit::TempDir& dir, FailingFileSystem&) {
             write_main_archive(dir / "War2Dat.mpq");
             testkit::write_small_mpq(dir / "Install.mpq");
             // A folder with no maps gives the same finding and text as no folder at all.
             fs::create_directories(dir / "Maps");
             return folder_source(dir.path(), {"Install.mpq", "War2Dat.mpq"}, true);
         },
         {K::NoMaps},
         kBne,
         2,
         0,
         "No Maps folder: there will be no multiplayer map list."},
        {".PUD counted, linked .pud not",
         [](const testkit::TempDir& dir, FailingFileSystem&) {
             write_main_archive(dir / "War2Dat.mpq");
             testkit::write_small_mpq(dir / "Install.mpq");
             // The only file that counts: it lies in a subfolder and its extension is in capitals,
             // so the search must go deeper and ignore case.
             write_file(dir / "Maps" / "deep" / "A.PUD", {1});
             write_file(dir / "Maps" / "readme.txt", {1});
             // A name that is only ".pud" has no extension by the rules of std::filesystem, so it
             // is not a map.
             write_file(dir / "Maps" / ".pud", {1});
             write_file(dir / "elsewhere" / "b.pud", {1});
             // The target lies outside Maps, so b.pud could be counted only through this link or
             // the folder link below.
             fs::create_symlink(dir / "elsewhere" / "b.pud", dir / "Maps" / "link.pud");
             fs::create_directory_symlink(dir / "elsewhere", dir / "Maps" / "linked");
             // Points back to Maps itself. A search that followed links would go round in it and
             // count A.PUD again.
             fs::create_directory_symlink(dir / "Maps", dir / "Maps" / "deep" / "loop");
             return folder_source(dir.path(), {"Install.mpq", "War2Dat.mpq"}, true);
         },
         {},
         kBne,
         2,
         1},
        {"two archives of one name: the game data opens the first",
         [](const testkit::TempDir& dir, FailingFileSystem&) {
             // Only the first archive lacks the unit table. The UnreadableFile finding therefore
             // proves that the first was used; had the second one been opened, the check would
             // pass.
             write_main_archive(dir / "a" / "War2Dat.mpq", {"rez\\unitdata.dat"});
             write_main_archive(dir / "b" / "War2Dat.mpq");
             Source source = folder_source(dir.path(), {"a/War2Dat.mpq", "b/War2Dat.mpq"});
             return source;
         },
         {K::UnreadableFile},
         kBne,
         2,
         0},
        {"metadata failure",
         [](const testkit::TempDir& dir, FailingFileSystem& files) {
             write_main_archive(dir / "War2Dat.mpq");
             // The archive itself is good, but failing to read its metadata is reported like a
             // failed open, with the system's error text, and the archive is left out of the
             // report.
             files.fail(Call::Status, "War2Dat.mpq", EACCES);
             return folder_source(dir.path(), {"War2Dat.mpq"});
         },
         {K::DamagedArchive},
         kUnknown,
         0,
         0,
         "War2Dat.mpq is damaged (it can't be opened: Permission denied). Re-install the game or "
         "copy the file again."},
        {"a damaged archive stops the check before the others' findings",
         [](const testkit::TempDir& dir, FailingFileSystem&) {
             // Install.mpq is listed first, so it has already been recorded when the empty
             // War2Dat.mpq fails. That is why one archive is expected.
             testkit::write_small_mpq(dir / "Install.mpq");
             write_file(dir / "War2Dat.mpq", {});
             return folder_source(dir.path(), {"Install.mpq", "War2Dat.mpq"});
         },
         {K::DamagedArchive},
         kUnknown,
         1,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder and file system for each case, so that files and planted failures don't
        // carry over to the next.
        testkit::TempDir dir;
        FailingFileSystem files;
        const Source source = c.make(dir, files);
        const CheckReport report = check_source(source, files);
        EXPECT_EQ(kinds(report), c.kinds);
        EXPECT_EQ(report.edition, c.edition);
        EXPECT_EQ(report.archives.size(), c.archives);
        EXPECT_EQ(report.maps, c.maps);
        // The test for findings avoids reading findings[0] of an empty list; the comparison of
        // kinds above has already reported that mismatch.
        if (!c.first_text.empty() && !report.findings.empty()) {
            EXPECT_EQ(report.findings[0].text, c.first_text);
        }
    }
}

// Uses the overload without a file system argument, so this run goes through the real one.
TEST(CheckTest, ArchiveInfoAndWarningOrder) {
    testkit::TempDir dir;
    testkit::write_import_game(dir.path());
    const Source source = folder_source(dir.path(), {"Install.mpq", "War2Dat.mpq"}, true);
    const CheckReport report = check_source(source);
    EXPECT_TRUE(report.is_importable());
    EXPECT_TRUE(report.findings.empty());
    ASSERT_EQ(report.archives.size(), 2u);
    EXPECT_EQ(report.archives[1].name, "War2Dat.mpq");
    EXPECT_EQ(report.archives[1].path, dir / "War2Dat.mpq");
    EXPECT_EQ(report.archives[1].size, fs::file_size(dir / "War2Dat.mpq"));
    // Every file of the archive has its block (StormLib may add its own list files).
    EXPECT_GE(report.archives[1].files, testkit::check_archive_files().size());
    EXPECT_GE(report.archives[0].files, 1u);
    EXPECT_EQ(report.maps, 3u);
    EXPECT_TRUE(report.has_file("INSTALL.MPQ"));
    // The whole name must match, extension included.
    EXPECT_FALSE(report.has_file("Install"));
}

// Archives that are cut or claim more than they hold fail with the reader's text and never
// make it allocate what the file does not hold.
TEST(CheckTest, DamagedArchiveBytes) {
    testkit::TempDir dir;
    testkit::write_small_mpq(dir / "good.mpq");
    const auto good = read_file(dir / "good.mpq");
    // Bytes 28 to 31 hold the count in little-endian order: ff ff ff 0f is 0x0fffffff, or
    // 268,435,455 entries. At 16 bytes each the table would take almost 4 GB, so the reader must
    // notice the end of the file before reserving that much.
    auto huge_tables = good;
    huge_tables[28] = huge_tables[29] = huge_tables[30] = 0xff;  // block count
    huge_tables[31] = 0x0f;
    // The first 32 bytes are a complete header, so the cut archive passes the header search and
    // fails only when its tables are read. An empty file already fails at the search.
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* error;
    } cases[] = {
        {"0 bytes", {}, "no MPQ header found"},
        {"cut after its header", {good.begin(), good.begin() + 32}, "i/o: unexpected end of file"},
        {"tables larger than the file", huge_tables, "i/o: unexpected end of file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "War2Dat.mpq", c.bytes);
        const CheckReport report = check_source(folder_source(dir.path(), {"War2Dat.mpq"}));
        // Stops here unless there is exactly one finding, since the next line reads findings[0].
        ASSERT_EQ(report.findings.size(), 1u);
        EXPECT_EQ(report.findings[0].text,
                  fmt::format("War2Dat.mpq is damaged (it can't be opened: {}). Re-install the "
                              "game or copy the file again.",
                              c.error));
    }
}

TEST(CheckTest, ReportText) {
    CheckReport report;
    report.edition = kBne;
    // Sizes are whole megabytes: 41u << 20 is 41 * 1,048,576 bytes and prints as "41 MB". The
    // paths need not exist, as the text is made from the stored fields.
    report.archives = {{"War2Dat.mpq", "D:/Games/War2/War2Dat.mpq", 41u << 20, 1234},
                       {"Install.mpq", "D:/Games/War2/Install.mpq", 318u << 20, 210}};
    report.maps = 57;
    Source source{"D:/Games/War2", SourceKind::InstallFolder, "D:/Games/War2", {}, "maps", {}};
    EXPECT_EQ(report.fmt(source),
              "Source: D:/Games/War2 (a game folder)\n"
              "Edition: Warcraft II: Battle.net Edition\n"
              "  War2Dat.mpq: 1234 files, 41 MB\n"
              "  Install.mpq: 210 files, 318 MB\n"
              "  Maps: 57\n"
              "Result: can be imported\n");

    // The folder line: left out for the chosen path itself (with or without a trailing
    // separator) and for an unpack folder; "." for the empty folder of a bare file name.
    CheckReport bare;
    bare.edition = kUnknown;
    // The warning stands before the error on purpose: findings are printed in stored order, not by
    // severity, and a single error is enough for "can NOT be imported".
    bare.findings = {{"No maps.", Severity::Warning, FindingKind::NoMaps},
                     {"Broken.", Severity::Error, FindingKind::DamagedArchive}};
    // The last two cases have the same folder, /tmp/u, which differs from the chosen path. Only
    // the one holding an UnpackFolder leaves the folder line out.
    const struct {
        Source source;
        std::string head;
    } cases[] = {
        {{"GAME.MPQ", SourceKind::SingleMpq, "", {}, {}, {}},
         "Source: GAME.MPQ (a single archive file)\nGame files found in: .\n"},
        {{"top/", SourceKind::MpqFolder, "top", {}, {}, {}},
         "Source: top/ (a folder of archive files)\n"},
        {{"top", SourceKind::MpqFolder, "top/", {}, {}, {}},
         "Source: top (a folder of archive files)\n"},
        {{"top", SourceKind::InstallFolder, "top/War2", {}, {}, {}},
         "Source: top (a game folder)\nGame files found in: top/War2\n"},
        {{"setup.exe",
          SourceKind::GogInstaller,
          "/tmp/u",
          {},
          {},
          std::make_shared<UnpackFolder>("/nonexistent/keelhaven-unpack")},
         "Source: setup.exe (a GOG installer)\n"},
        {{"g.iso", SourceKind::CdImage, "/tmp/u", {}, {}, {}},
         "Source: g.iso (a CD image)\nGame files found in: /tmp/u\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        EXPECT_EQ(bare.fmt(c.source), c.head +
                                          "Edition: unknown edition\n"
                                          "  Maps: none\n"
                                          "warning: No maps.\n"
                                          "error: Broken.\n"
                                          "Result: can NOT be imported\n");
    }
}

TEST(CheckTest, IntoImportableKeepsTheFirstError) {
    CheckReport report;
    report.findings = {{"w", Severity::Warning, FindingKind::NoMaps},
                       {"first", Severity::Error, FindingKind::DamagedArchive},
                       {"second", Severity::Error, FindingKind::UnreadableFile}};
    // into_importable takes the report as an rvalue, so it is given a copy; the original is needed
    // for the comparison below and for the second half of the test.
    auto failed = CheckReport(report).into_importable();
    ASSERT_FALSE(failed);
    const auto* check = failed.error().get<ImportError::CheckFailed>();
    ASSERT_NE(check, nullptr);
    // Index 1, because the warning at index 0 is passed over.
    EXPECT_EQ(check->finding, report.findings[1]);
    EXPECT_EQ(failed.error().fmt(), "first");

    // Leaves just the warning, which must not block the import and must still be in the returned
    // report.
    report.findings.erase(report.findings.begin() + 1, report.findings.end());
    auto kept = CheckReport(report).into_importable();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->findings.size(), 1u);
}

TEST(CheckTest, SummaryText) {
    Manifest manifest;
    manifest.edition = kBne;
    // 3 MB plus 1,024 bytes is a little over 3 MB, and the sum is rounded up to "4 MB". The file
    // count comes from this list, while "Maps: 7" comes from the report, not from the one map
    // listed here.
    manifest.files = {{"War2Dat.mpq", 3u << 20, ""}, {"Maps/a.pud", 1024, ""}};
    CheckReport report;
    report.maps = 7;
    report.archives = {{"War2Dat.mpq", "x", 0, 0}};
    EXPECT_EQ(ImportSummary::fmt(manifest, report, "/data/game"),
              "Imported Warcraft II: Battle.net Edition into /data/game.\n"
              "  2 files, 4 MB. Videos and music: no. Maps: 7.\n");
    // An Install.mpq in the report, in any case, is what turns videos and music to "yes".
    report.archives.push_back({"INSTALL.mpq", "y", 0, 0});
    EXPECT_EQ(ImportSummary::fmt(manifest, report, "/data/game"),
              "Imported Warcraft II: Battle.net Edition into /data/game.\n"
              "  2 files, 4 MB. Videos and music: yes. Maps: 7.\n");
}

// Below 1 GB a size is rounded up to a whole unit, and the unit is chosen before rounding: 1,025
// bytes become "2 KB", and 1,048,575 bytes become "1024 KB", not "1 MB". From 1 GB on there is one
// decimal, rounded to nearest. The largest 64-bit value guards against overflow in the arithmetic.
TEST(CheckTest, SizeText) {
    const std::uint64_t gb = 1ull << 30;
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "some space"},
        {1, "1 KB"},
        {1024, "1 KB"},
        {1025, "2 KB"},
        {1048575, "1024 KB"},
        {1048576, "1 MB"},
        {1073741823, "1024 MB"},
        {gb, "1.0 GB"},
        {gb + gb / 2, "1.5 GB"},
        {gb + gb / 4, "1.2 GB"},  // halves go to even
        {~0ull, "17179869184.0 GB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(size_text(c.bytes), c.text);
    }
}

TEST(CheckTest, GameDirAndIsImported) {
    testkit::TempDir dir;
    EXPECT_EQ(game_dir(dir.path()), dir / "game");
    EXPECT_FALSE(is_imported(dir.path()));
    EXPECT_FALSE(is_imported(dir / "missing"));
    // One byte is no valid archive, yet it is enough: the test looks at the name and that it is a
    // file, not at the content.
    write_file(dir / "game" / "WAR2DAT.MPQ", {1});
    EXPECT_TRUE(is_imported(dir.path()));
    // The file has to go first. Otherwise it would still satisfy the check, or on a file system
    // that ignores case, block the folder of the same name.
    fs::remove(dir / "game" / "WAR2DAT.MPQ");
    fs::create_directories(dir / "game" / "War2Dat.mpq");  // a folder is no archive
    EXPECT_FALSE(is_imported(dir.path()));
}

}  // namespace
}  // namespace kh::import
