/*
 * Tests the planning and extraction of disc images at three levels. Made-up listings go straight
 * into plan_listing, which needs no disc. Images built by xorriso or byte by byte with IsoBuilder
 * run through plan_image and extract_image, or through detect_source as a player's choice would.
 * The failure cases spoil a copied image or make one file system call fail, then look at the
 * error. Several tests ask testkit::unpack_folders what staging folders remain, so a Source that
 * owns one must be gone before a check for none.
 */
#include "import/disc/plan.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "base/ascii.h"
#include "import/check.h"
#include "import/copy.h"
#include "import/detect.h"
#include "testkit/disc_image.h"
#include "testkit/failing_fs.h"
#include "testkit/import_game.h"
#include "testkit/temp_dir.h"

namespace kh::disc {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace std::string_view_literals;
using import::ImportError;
using import::ImportProgress;
using testkit::Bytes;
using testkit::FailingFileSystem;
using Call = FailingFileSystem::Call;

// The progress callback for calls whose reports don't matter.
void ignore(const ImportProgress&) {}

// A listing as an image gives it: sorted by path bytes, every file of ten bytes.
DiscImage listing(std::vector<std::string> paths) {
    // The order carries meaning: planning follows it, and the first of two names equal but for
    // case wins. Upper case sorts first, so "Maps/A.PUD" comes before "Maps/a.pud".
    std::sort(paths.begin(), paths.end());
    DiscImage image;
    // No such file exists, so a test that planned by reading the disc would fail at once.
    image.path = "/nonexistent/disc.iso";
    // The extents stay empty, as planning looks at paths and sizes alone.
    for (std::string& path : paths) image.entries.push_back({std::move(path), {}, 10});
    return image;
}

std::vector<std::string> planned_names(const DiscPlan& plan) {
    std::vector<std::string> names;
    for (const PlannedFile& file : plan.files) names.push_back(file.name);
    return names;
}

// The variant's index names the failure a case expects.
template <class V>
std::size_t error_index() {
    // V is built with its default values, and just its place in the variant is used, so a case
    // needs no paths or texts for the error it expects.
    return ImportError::Value(V{}).index();
}

TEST(DiscPlanTest, Planning) {
    using Names = std::vector<std::string>;
    struct Case {
        const char* name;
        std::vector<std::string> paths;
        // A list of names means planning must succeed, and an index means it must fail with that
        // error.
        std::variant<Names, std::size_t> want;  // planned names, or the failure's index
        // Disc paths as the report shows them, so a control character stands here as its code.
        Names left_out{};                       // the game files named as left out, in order
    };
    // Paths may be given in any order, but expectations follow byte order. For "b/x.mpq" and
    // "B/z.mpq" the sorted listing starts with "B/z.mpq"; both have depth 1 and equal rank, and
    // "B" is the lower folder, so it is chosen. Its lowercased prefix "b/" then matches both
    // entries, which gives z.mpq, x.mpq.
    const std::vector<Case> cases = {
        {"the root's archive before a sub-folder's",
         {"SUB/War2Dat.mpq", "War2Dat.mpq", "Maps/a.pud", "SUB/Maps/b.pud"},
         Names{"Maps/a.pud", "War2Dat.mpq"}},
        {"war2dat.mpq before install.mpq at one depth",
         {"A/install.mpq", "B/war2dat.mpq"},
         Names{"war2dat.mpq"}},
        {"two other archives: the folder first by bytes", {"b/x.mpq", "a/y.mpq"}, Names{"y.mpq"}},
        {"folders equal but for case are one", {"b/x.mpq", "B/z.mpq"}, Names{"z.mpq", "x.mpq"}},
        {"six folders deep", {"1/2/3/4/5/6/War2Dat.mpq"}, Names{"War2Dat.mpq"}},
        {"seven folders deep is passed over",
         {"1/2/3/4/5/6/7/War2Dat.mpq"},
         error_index<ImportError::NoGameFiles>()},
        {"the game folder's maps in any case become Maps",
         {"GAME/maps/x.pud", "GAME/MAPS/sub/y.pud", "GAME/readme.txt", "GAME/data/War2Dat.mpq",
          "GAME/war2dat.mpq", "GAME/maps", "OTHER/Maps/z.pud"},
         Names{"Maps/sub/y.pud", "Maps/x.pud", "war2dat.mpq"}},
        {"a folder matched without regard to case",
         {"Game/War2Dat.mpq", "GAME/Maps/a.pud"},
         Names{"Maps/a.pud", "War2Dat.mpq"}},
        {"upper-case names are kept",
         {"WAR2DAT.MPQ", "MAPS/A.PUD"},
         Names{"Maps/A.PUD", "WAR2DAT.MPQ"}},
        {"components that climb or name a stream are not planned",
         {"GAME/War2Dat.mpq", "GAME/maps/../x.pud", "GAME/maps/./y.pud", "GAME/maps//z.pud",
          "GAME/maps/a:b.pud", "GAME/c:d.mpq", "GAME/notes/../x.txt"},
         Names{"War2Dat.mpq"},
         Names{"GAME/c:d.mpq", "GAME/maps/../x.pud", "GAME/maps/./y.pud", "GAME/maps//z.pud",
               "GAME/maps/a:b.pud"}},
        {"names Windows would change or open as devices are not planned",
         {"GAME/War2Dat.mpq", "GAME/maps/.. /x.pud", "GAME/maps/CON.txt", "GAME/maps/nul",
          "GAME/maps/Com1.pud", "GAME/maps/lpt9 .pud", "GAME/maps/a\x01.pud",
          "GAME/maps/sub\t/b.pud", "GAME/maps/Console.pud", "GAME/maps/com10.pud",
          "GAME/maps/.pud"},
         Names{"War2Dat.mpq", "Maps/.pud", "Maps/Console.pud", "Maps/com10.pud"},
         Names{"GAME/maps/.. /x.pud", "GAME/maps/CON.txt", "GAME/maps/Com1.pud",
               "GAME/maps/a\\u0001.pud", "GAME/maps/lpt9 .pud", "GAME/maps/nul",
               "GAME/maps/sub\\u0009/b.pud"}},
        {"names with a NUL byte are not planned",
         {"GAME/War2Dat.mpq", "GAME/Maps/B\0X.PUD"s, "GAME/Maps/..\0X/y.pud"s, "GAME/n\0.mpq"s,
          "GAME/n\0.txt"s},
         Names{"War2Dat.mpq"},
         Names{"GAME/Maps/..\\u0000X/y.pud", "GAME/Maps/B\\u0000X.PUD", "GAME/n\\u0000.mpq"}},
        {"names equal but for case: the first stays",
         {"Maps/a.pud", "Maps/A.PUD", "WAR2DAT.MPQ", "war2dat.mpq"},
         Names{"Maps/A.PUD", "WAR2DAT.MPQ"},
         Names{"Maps/a.pud", "war2dat.mpq"}},
        {"an archive that can't be written tells no folder",
         {"CON.mpq", "GAME/War2Dat.mpq"},
         Names{"War2Dat.mpq"}},
        {".WAR files beside a setup.exe",
         {"DATA/UNITS.WAR", "SETUP.EXE"},
         error_index<ImportError::DosEdition>()},
        {"a setup.exe alone", {"SETUP.EXE"}, error_index<ImportError::CdHoldsInstaller>()},
        {"an install.exe in a folder",
         {"DISK1/Install.exe"},
         error_index<ImportError::CdHoldsInstaller>()},
        {"a .cab alone", {"data1.CAB"}, error_index<ImportError::CdHoldsInstaller>()},
        {"a .msi alone", {"x/Game.msi"}, error_index<ImportError::CdHoldsInstaller>()},
        {"nothing of the game",
         {"README.TXT", "setup.exe.txt"},
         error_index<ImportError::NoGameFiles>()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Kept as a separate copy, since the plan takes its own and the paths are looked up in
        // this one below.
        const DiscImage image = listing(c.paths);
        auto plan = plan_listing(image, "chosen.iso");
        if (const auto* names = std::get_if<Names>(&c.want)) {
            ASSERT_TRUE(plan) << plan.error().fmt();
            EXPECT_EQ(plan->kind, PlanKind::PlainFiles);
            EXPECT_EQ(planned_names(*plan), *names);
            // An assertion, because the loop below indexes both lists by this size.
            ASSERT_EQ(plan->left_out.size(), c.left_out.size());
            for (std::size_t i = 0; i < c.left_out.size(); ++i) {
                // Compares only as far as the words shared by both reasons for leaving a file out;
                // the full sentences are checked in later tests.
                EXPECT_TRUE(plan->left_out[i].starts_with("The CD image's " + c.left_out[i] +
                                                          " is left out: "))
                    << plan->left_out[i];
            }
            // Equal sizes, together with the lookup of every planned name below, show that no
            // origin is left without its file.
            ASSERT_EQ(plan->origins.size(), plan->files.size());
            for (const PlannedFile& file : plan->files) {
                const auto* origin =
                    std::get_if<OnDisc>(&plan->origins.at(ascii::to_lower(file.name)));
                ASSERT_TRUE(origin);
                const std::string& path = image.entries.at(origin->index).path;
                // Only the last component is compared: the folder may have changed from "MAPS" to
                // "Maps", while the file's own name keeps the disc's spelling.
                EXPECT_TRUE(path.ends_with(fs::path(file.name).filename().string())) << path;
                EXPECT_EQ(file.size, 10u);
            }
        } else {
            ASSERT_FALSE(plan);
            // The kind of error is compared by index, and the message is printed if it differs.
            EXPECT_EQ(plan.error().value.index(), std::get<std::size_t>(c.want))
                << plan.error().fmt();
            // This error carries a path, which must be the one the player chose and not the
            // listing's own.
            if (const auto* e = plan.error().get<ImportError::CdHoldsInstaller>()) {
                EXPECT_EQ(e->path, "chosen.iso");
            }
        }
    }
}

TEST(DiscPlanTest, OpenFile) {
    // The plan is made from a listing alone, so it succeeds although the image can't be opened.
    const auto plan = plan_listing(listing({"War2Dat.mpq"}), "chosen.iso");
    ASSERT_TRUE(plan);
    // The listing names a data file that isn't there: the disc's own error.
    const auto planned = plan->open_file("WAR2DAT.MPQ");
    ASSERT_FALSE(planned);
    EXPECT_EQ(planned.error().kind(), DiscErrorKind::System);
    // This name has no origin in the plan, so the answer comes from the lookup and the disc isn't
    // touched.
    const auto unplanned = plan->open_file("War2Patch.mpq");
    ASSERT_FALSE(unplanned);
    EXPECT_EQ(unplanned.error().code(), std::errc::no_such_file_or_directory);
}

// A game folder written as an image by xorriso, in each of the containers an import takes.
struct GameDisc {
    // Declared first, as the two paths below are built from it and members are initialised in this
    // order.
    testkit::TempDir dir;
    fs::path tree = dir / "tree";
    fs::path iso = dir / "game.iso";

    // With Joliet the disc carries the names in mixed case; without it, just the upper-case names
    // of the primary tree.
    explicit GameDisc(bool joliet = true) {
        testkit::write_import_game(tree / "GAME");
        // Two files an import must pass over: one inside the game folder that is neither map nor
        // archive, and one outside that folder.
        testkit::write_tree(tree, std::vector<testkit::TreeFile>{{"GAME/readme.txt", {'h', 'i'}},
                                                                 {"AUTORUN.INF", {'x'}}});
        testkit::xorriso_image(tree, iso, joliet);
    }
    // The same disc as raw sectors of 2352 bytes, the form the cue sheet below declares and the
    // bin and mdf cases store.
    Bytes raw() const {
        return testkit::store_sectors(testkit::read_file(iso), testkit::SectorForm::Mode1Raw);
    }
};

// Every file below a folder, by its path relative to it, with its bytes.
std::map<std::string, Bytes> files_below(const fs::path& folder) {
    std::map<std::string, Bytes> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // Folders aren't recorded, so a stray empty folder wouldn't show up in a comparison.
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).string()] = testkit::read_file(entry.path());
    }
    return files;
}

// What the import should write: xorriso's own extraction of the game folder, Maps renamed.
std::map<std::string, Bytes> expected_files(const fs::path& iso, const fs::path& scratch) {
    // A second, independent reader gives the expected bytes, so a mistake in this program's own
    // disc reader can't hide in both sides of the comparison.
    testkit::xorriso_extract(iso, scratch, true);
    std::map<std::string, Bytes> want;
    for (auto& [name, bytes] : files_below(scratch / "GAME")) {
        // Drops the readme, which xorriso extracts along with the rest.
        if (name.starts_with("Maps/") || name.ends_with(".mpq")) want[name] = std::move(bytes);
    }
    return want;
}

TEST(DiscPlanTest, EveryContainerImportsEndToEnd) {
    GameDisc disc;
    const auto want = expected_files(disc.iso, disc.dir / "xorriso");
    // Three archives and three maps. Without this check an extraction that yielded nothing could
    // match an import that wrote nothing.
    ASSERT_EQ(want.size(), 6u);
    struct Case {
        const char* name;
        // Writes the container's files into the given folder and returns the path a player would
        // choose, such as the cue and not its bin.
        std::function<fs::path(const testkit::TempDir&)> make;
    };
    // The makers hold `disc` by reference, which is fine as they run inside this test. The cue's
    // index of 00:00:00 starts the track at the first sector of the bin. The mds holds no more
    // than its opening words, so the game files must come from the mdf beside it.
    const std::vector<Case> cases = {
        {"iso", [&](const auto&) { return disc.iso; }},
        {"bin with its cue",
         [&](const auto& d) {
             d.write("game.bin", disc.raw());
             return d.write(
                 "game.cue",
                 "FILE \"game.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
         }},
        {"bin alone", [&](const auto& d) { return d.write("GAME.BIN", disc.raw()); }},
        {"nrg",
         [&](const auto& d) {
             const std::vector<std::uint64_t> offsets{0};
             return d.write("game.nrg",
                            testkit::nrg_image(testkit::read_file(disc.iso), offsets,
                                               testkit::NrgFooter::Ner5, testkit::NrgChunk::Etnf));
         }},
        {"mds with its mdf",
         [&](const auto& d) {
             d.write("game.mdf", disc.raw());
             return d.write("game.mds", "MEDIA DESCRIPTOR");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir images;
        const fs::path chosen = c.make(images);
        // Declared outside the inner block, so that the folder's path can still be checked once
        // its owner is gone.
        fs::path unpacked;
        {
            std::vector<ImportProgress> reports;
            auto source = import::detect_source(
                chosen, [&](const ImportProgress& p) { reports.push_back(p); });
            ASSERT_TRUE(source) << source.error().fmt();
            EXPECT_EQ(source->kind, import::SourceKind::CdImage);
            // The source keeps the player's path, although its files are read from the unpack
            // folder.
            EXPECT_EQ(source->path, chosen);
            ASSERT_TRUE(source->unpack_folder);
            unpacked = source->unpack_folder->path();
            EXPECT_EQ(files_below(unpacked), want);
            ASSERT_FALSE(reports.empty());
            // The last report must reach the total, or a progress display would stop short of the
            // end.
            EXPECT_EQ(reports.back().done, reports.back().total);
            for (const auto& r : reports) EXPECT_EQ(r.stage, import::ImportStage::ReadingCdImage);

            auto report = import::check_source(*source);
            // Taken before the report is moved from two lines below.
            const std::string text = report.fmt(*source);
            EXPECT_EQ(text.find("Game files found in"), std::string::npos) << text;
            auto importable = std::move(report).into_importable();
            ASSERT_TRUE(importable) << importable.error().fmt();
            // Runs the import itself, which shows that the unpacked folder serves as a source to
            // the end and not just at detection.
            auto manifest = import::run_import(*source, *importable, images / "data", ignore);
            ASSERT_TRUE(manifest) << manifest.error().fmt();
            EXPECT_EQ(manifest->source_kind, "cd-image");
            // Each unpacked file must appear in the manifest, six for this disc.
            EXPECT_EQ(manifest->files.size(), want.size());
        }
        // The source went out of scope with the block above, and the folder must have gone with
        // it.
        EXPECT_FALSE(fs::exists(unpacked));
        EXPECT_TRUE(testkit::unpack_folders().empty());
    }
}

// Two maps whose names differ only in letter case, written by xorriso: the import takes the
// first, names the other in its report, and otherwise writes what xorriso extracts.
TEST(DiscPlanTest, ACaseTwinIsNamedInTheReport) {
    testkit::TempDir dir;
    testkit::write_import_game(dir / "tree" / "GAME");
    // The different bytes tell the twins apart: had the wrong one been written under the kept
    // name, the comparison of contents would fail. The tree needs a file system that holds both
    // names at once.
    testkit::write_tree(dir / "tree",
                        std::vector<testkit::TreeFile>{{"GAME/Maps/TWIN.PUD", {'u', 'p'}},
                                                       {"GAME/Maps/Twin.pud", {'l', 'o', 'w'}}});
    const fs::path iso = dir / "twins.iso";
    testkit::xorriso_image(dir / "tree", iso, true);
    auto want = expected_files(iso, dir / "xorriso");
    // Removing exactly one entry shows that xorriso extracted both twins, so the disc really holds
    // the pair.
    ASSERT_EQ(want.erase("Maps/Twin.pud"), 1u);
    ASSERT_TRUE(want.contains("Maps/TWIN.PUD"));

    auto source = import::detect_source(iso, ignore);
    ASSERT_TRUE(source) << source.error().fmt();
    ASSERT_TRUE(source->unpack_folder);
    EXPECT_EQ(files_below(source->unpack_folder->path()), want);
    // "TWIN.PUD" sorts before "Twin.pud", as "W" is a lower byte than "w", so the upper-case file
    // is the one kept.
    const std::string left_out =
        "The CD image's GAME/Maps/Twin.pud is left out: its name differs only in letter case "
        "from GAME/Maps/TWIN.PUD, which is imported.";
    EXPECT_EQ(source->left_out, std::vector<std::string>{left_out});
    auto report = import::check_source(*source);
    ASSERT_FALSE(report.findings.empty());
    // The sentence must come first among the findings, and as a warning.
    EXPECT_EQ(report.findings.front(), (import::Finding{left_out, import::Severity::Warning,
                                                        import::FindingKind::FileLeftOut}));
    const std::string text = report.fmt(*source);
    // The line breaks on both sides demand that the warning fills a line of its own.
    EXPECT_NE(text.find("\nwarning: " + left_out + "\n"), std::string::npos) << text;
    // A file left out must not keep the rest from being imported.
    EXPECT_NE(text.find("Result: can be imported\n"), std::string::npos) << text;
}

// Names holding a NUL byte, in a primary tree and in a Joliet one: each file is left out with
// its warning, and nothing is written but the files that can be.
TEST(DiscPlanTest, ANameWithANulByteIsLeftOutWithItsWarning) {
    using testkit::IsoBuilder;
    // Builds the image from the inside out: a directory record needs the sector and length of what
    // it points to, so files come first, then the inner folders, then the root.
    const auto nul_names = [](bool joliet) {
        IsoBuilder b;
        const auto archive = b.add_data("MPQ\x1a");
        const auto map = b.add_data("map");
        // Each entry has a name for either tree: upper case with a version number for the primary
        // one, UTF-16 in mixed case for Joliet.
        const auto name = [&](std::string_view primary, std::u16string_view long_name) {
            return joliet ? testkit::joliet_identifier(long_name)
                          : Bytes(primary.begin(), primary.end());
        };
        const auto record = [&](Bytes id, IsoBuilder::Extent extent, std::uint8_t flags = 0) {
            return IsoBuilder::Record{std::move(id), extent.sector, extent.length, flags, {}};
        };
        const std::vector<IsoBuilder::Record> inner = {record(name("Y.PUD;1", u"y.pud"), map)};
        // The folder whose name starts with ".." and a NUL byte. Code that cut the name at the NUL
        // would write this map outside the Maps folder.
        const auto climbing = b.add_directory(inner);
        // The names with a NUL need the sv suffix: a plain literal turned into a view would end at
        // the NUL, and the case would test an ordinary name.
        const std::vector<IsoBuilder::Record> maps = {
            record(name("A.PUD;1", u"a.pud"), map), record(name("B\0X.PUD;1"sv, u"n\0.pud"sv), map),
            record(name("..\0X"sv, u"..\0X"sv), climbing, IsoBuilder::kDirectory)};
        const auto maps_folder = b.add_directory(maps);
        const std::vector<IsoBuilder::Record> root = {
            record(name("MAPS", u"Maps"), maps_folder, IsoBuilder::kDirectory),
            record(name("WAR2DAT.MPQ;1", u"War2Dat.mpq"), archive)};
        const auto root_folder = b.add_directory(root);
        if (joliet) {
            // The primary tree is left empty here, so any file found must have come from the
            // Joliet tree.
            b.add_primary(b.add_directory({}));
            b.add_joliet(root_folder);
        } else {
            b.add_primary(root_folder);
        }
        return b.finish();
    };
    struct Case {
        bool joliet;
        std::vector<std::string> left_out;  // the paths the warnings name
        std::map<std::string, Bytes> written;
    };
    // In the primary case "MAPS/A.PUD;1" loses its version number and is written as "Maps/A.PUD",
    // while the warnings keep the disc's "MAPS". The "..\0X" folder sorts before the other name in
    // both trees, so its warning comes first.
    const std::vector<Case> cases = {
        {false,
         {"MAPS/..\\u0000X/Y.PUD", "MAPS/B\\u0000X.PUD"},
         {{"Maps/A.PUD", {'m', 'a', 'p'}}, {"WAR2DAT.MPQ", {'M', 'P', 'Q', 0x1a}}}},
        {true,
         {"Maps/..\\u0000X/y.pud", "Maps/n\\u0000.pud"},
         {{"Maps/a.pud", {'m', 'a', 'p'}}, {"War2Dat.mpq", {'M', 'P', 'Q', 0x1a}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.joliet ? "Joliet" : "primary");
        testkit::TempDir dir;
        const fs::path iso = dir / "nul.iso";
        testkit::write_file(iso, nul_names(c.joliet));
        auto plan = plan_image(iso);
        ASSERT_TRUE(plan) << plan.error().fmt();
        std::vector<std::string> want;
        for (const std::string& path : c.left_out) {
            // The whole sentence is compared here, with the NUL shown as its code and not as a raw
            // byte.
            want.push_back("The CD image's " + path +
                           " is left out: its name can't be a file name (it holds a control "
                           "character, a \":\", a device name, or a part that is only dots and "
                           "spaces).");
        }
        EXPECT_EQ(plan->left_out, want);
        auto source = extract_image(*plan, iso, ignore);
        ASSERT_TRUE(source) << source.error().fmt();
        // Extraction must hand on the plan's warnings unchanged, as the report is made from the
        // source.
        EXPECT_EQ(source->left_out, want);
        EXPECT_EQ(files_below(source->unpack_folder->path()), c.written);
        // Nothing beside the unpack folder either.
        EXPECT_EQ(testkit::unpack_folders().size(), 1u);
    }
}

TEST(DiscPlanTest, ProgressAndUpperCaseNames) {
    GameDisc disc(false);  // no Joliet: the names are the primary tree's upper case
    auto plan = plan_image(disc.iso);
    ASSERT_TRUE(plan) << plan.error().fmt();
    // The write order is the byte order of the listing, and "MAPS" has become "Maps" while the
    // names below it stay upper case.
    EXPECT_EQ(planned_names(*plan),
              (std::vector<std::string>{"INSTALL.MPQ", "Maps/A.PUD", "Maps/B.PUD", "Maps/SUB/C.PUD",
                                        "WAR2DAT.MPQ", "WAR2PATC.MPQ"}));
    // Worked out from the plan, to be compared with the total the reports carry.
    std::uint64_t total = 0;
    for (const auto& file : plan->files) total += file.size;
    std::vector<ImportProgress> reports;
    auto source =
        extract_image(*plan, disc.iso, [&](const ImportProgress& p) { reports.push_back(p); });
    ASSERT_TRUE(source) << source.error().fmt();
    // INSTALL.MPQ, WAR2DAT.MPQ and WAR2PATC.MPQ: the upper-case extension must be recognised after
    // unpacking too.
    EXPECT_EQ(source->archives.size(), 3u);
    ASSERT_TRUE(source->maps);
    // One report before each file and one after each chunk; every file here is one chunk.
    ASSERT_EQ(reports.size(), 2 * plan->files.size());
    std::uint64_t done = 0;
    for (std::size_t i = 0; i < plan->files.size(); ++i) {
        // File i has the reports 2i and 2i + 1: the first names it with the count so far, the
        // second adds its size.
        EXPECT_EQ(reports[2 * i].file, plan->files[i].name);
        EXPECT_EQ(reports[2 * i].done, done);
        done += plan->files[i].size;
        EXPECT_EQ(reports[2 * i + 1].done, done);
        EXPECT_EQ(reports[2 * i + 1].total, total);
    }
}

// The first read of an empty file already returns zero, so the copy ends before it reports
// anything.
TEST(DiscPlanTest, EmptyFilesAreWrittenWithReportsAtZero) {
    testkit::TempDir dir;
    const std::vector<testkit::TreeFile> files{{"War2Dat.mpq", {}}, {"Maps/a.pud", {}}};
    testkit::write_tree(dir / "tree", files);
    testkit::xorriso_image(dir / "tree", dir / "empty.iso", true);
    auto plan = plan_image(dir / "empty.iso");
    ASSERT_TRUE(plan) << plan.error().fmt();
    std::vector<ImportProgress> reports;
    auto source = extract_image(*plan, dir / "empty.iso",
                                [&](const ImportProgress& p) { reports.push_back(p); });
    ASSERT_TRUE(source) << source.error().fmt();
    // The file must exist even though no byte was ever written to it.
    EXPECT_TRUE(fs::is_regular_file(source->folder / "War2Dat.mpq"));
    EXPECT_TRUE(fs::is_regular_file(source->folder / "Maps" / "a.pud"));
    // One report for each file, the one made before it is opened, where a file with contents gets
    // at least two.
    ASSERT_EQ(reports.size(), 2u);
    for (const auto& r : reports) {
        EXPECT_EQ(r.done, 0u);
        EXPECT_EQ(r.total, 0u);
    }
}

TEST(DiscPlanTest, Failures) {
    GameDisc disc;
    // The planned file that lies last on the disc, so that a cut inside it spares the others.
    auto planned = plan_image(disc.iso);
    ASSERT_TRUE(planned);
    const PlannedFile* last = nullptr;
    std::uint64_t last_sector = 0;
    for (const PlannedFile& file : planned->files) {
        const auto index = std::get<OnDisc>(planned->origins.at(ascii::to_lower(file.name))).index;
        // A file's first extent tells where it starts. The files of this disc have contents, so
        // there is one to look at.
        const auto sector = planned->image.entries[index].extents.front().first_sector;
        if (!last || sector > last_sector) {
            last = &file;
            last_sector = sector;
        }
    }
    // The size check makes sure that a cut 100 bytes into the file falls inside it and not after
    // its end.
    ASSERT_TRUE(last && last->size > 100);
    // A logical sector holds 2048 bytes: a file at sector 300 would be cut at 300 * 2048 + 100 =
    // 614500.
    const std::uint64_t inside_last = last_sector * 2048 + 100;
    const std::string cut_detail =
        last->name + ": the image file ends early (is it truncated or only partly downloaded?)";

    struct Case {
        const char* name;
        // Called after planning, so the plan comes from a whole image and the failure can only
        // strike the extraction.
        std::function<void(const fs::path& image, FailingFileSystem& files)> arrange;
        std::function<void(const ImportError&)> check;
    };
    // The returned check copies the context and the error number, as it runs long after this call
    // has ended. An error of 0 would leave the number unchecked.
    const auto io = [](std::string context, int error) {
        return [=](const ImportError& e) {
            const auto* got = e.get<ImportError::Io>();
            ASSERT_TRUE(got) << e.fmt();
            EXPECT_EQ(got->context, context);
            if (error != 0) {
                // Compared as a generic condition, so that a platform's own error code still
                // matches the errno value.
                EXPECT_EQ(got->error.default_error_condition(),
                          std::error_condition(error, std::generic_category()));
            }
        };
    };
    // A full disk has its own error whichever call met it, here with no amount given.
    const auto full = [](const ImportError& e) {
        const auto* got = e.get<ImportError::NotEnoughSpace>();
        ASSERT_TRUE(got) << e.fmt();
        EXPECT_EQ(got->bytes, 0u);
    };
    // A failure is set for one call on paths holding the given text, so "sub" strikes when
    // Maps/sub is made and leaves Maps alone. With the image gone, the first planned file fails,
    // and "Install.mpq" sorts before "Maps" and "War2Dat.mpq". A write that takes nothing must end
    // as EIO, or the copy would repeat it for ever.
    const std::vector<Case> cases = {
        {"an image cut inside a planned file",
         [&](const fs::path& image, auto&) { fs::resize_file(image, inside_last); },
         [&](const ImportError& e) {
             const auto* got = e.get<ImportError::CdImageUnreadable>();
             ASSERT_TRUE(got) << e.fmt();
             EXPECT_EQ(got->path.filename(), "copy.iso");
             EXPECT_EQ(got->detail, cut_detail);
         }},
        {"the image gone after planning", [](const fs::path& image, auto&) { fs::remove(image); },
         io("reading Install.mpq from the disc", ENOENT)},
        {"a full disk while writing",
         [](const auto&, FailingFileSystem& files) { files.fail(Call::Write, "War2Dat", ENOSPC); },
         full},
        {"a full disk making a folder",
         [](const auto&, FailingFileSystem& files) {
             files.fail(Call::CreateFolders, "Maps", ENOSPC);
         },
         full},
        {"a folder that can't be made",
         [](const auto&, FailingFileSystem& files) { files.fail(Call::CreateFolders, "sub", EIO); },
         io("creating a staging folder", EIO)},
        {"a file that can't be created",
         [](const auto&, FailingFileSystem& files) {
             files.fail(Call::CreateFile, "War2Patch", EACCES);
         },
         io("writing War2Patch.mpq", EACCES)},
        {"a write that fails",
         [](const auto&, FailingFileSystem& files) { files.fail(Call::Write, "a.pud", EIO); },
         io("copying Maps/a.pud", EIO)},
        {"a write that takes nothing",
         [](const auto&, FailingFileSystem& files) { files.fail(Call::Write, "a.pud", 0); },
         io("copying Maps/a.pud", EIO)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir dir;
        const fs::path image = dir / "copy.iso";
        // Every case gets its own copy, as two of them cut or delete the image. The name copy.iso
        // is what the first case expects in its error.
        fs::copy_file(disc.iso, image);
        auto plan = plan_image(image);
        ASSERT_TRUE(plan) << plan.error().fmt();
        FailingFileSystem files;
        c.arrange(image, files);
        // Interrupted writes are repeated rather than failing the copy.
        files.fail({Call::Write, "", EINTR, 0, 1});
        // The four-argument form takes the failing file system; making the unpack folder and
        // reading the disc don't go through it.
        const auto source = extract_image(*plan, image, ignore, files);
        ASSERT_FALSE(source);
        c.check(source.error());
        // Checked while `source` is still in scope: it holds just the error, so the folder must
        // already have been removed when extraction returned.
        EXPECT_TRUE(testkit::unpack_folders().empty());
    }
}

}  // namespace
}  // namespace kh::disc
