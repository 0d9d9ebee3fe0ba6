/*
 * Exercises the source search from name matching up to the worker threads. The search tests build
 * small folder trees in temporary directories, or compare path lists that need no disk. The disk
 * provider is run on a generated game beside decoys that must be rejected, and then imports such a
 * game into a data folder. The sample provider needs no files, so it also serves the thread tests,
 * which join the worker before reading its channel and therefore never wait for a message.
 */
#include "client/frontend/source_scan.h"

#include <fstream>

#include <gtest/gtest.h>

#include "client/frontend/firstrun.h"
#include "import/check.h"
#include "testkit/import_game.h"
#include "testkit/temp_dir.h"

namespace kh::firstrun {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& path) {
    // The parents are created first because opening an output stream does not make folders. The
    // one-byte content makes a file named like an archive invalid.
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

TEST(SourceScanSearch, FolderNamesThatLookLikeTheGame) {
    struct Case {
        std::string_view name;
        bool match;
    };
    // "War II" fails because the name needs the digit 2 after "war" or "war ", and "WC2" does not
    // contain "war" at all.
    for (const Case& c :
         {Case{"Warcraft II BNE", true}, Case{"WAR2", true}, Case{"War 2 Battle.net", true},
          Case{"Warcraft III", true}, Case{"my-war2-copy", true}, Case{"WC2", false},
          Case{"War II", false}, Case{"", false}})
        EXPECT_EQ(folder_name_match(c.name), c.match) << c.name;
}

TEST(SourceScanSearch, RootsOfEachPlatform) {
    const testkit::TempDir dir;
    const fs::path home = dir / "home";
    // The Windows branch only joins paths and never lists them, so this folder need not exist and
    // the case runs on any platform.
    const fs::path pf = "C:\\Program Files";
    using Paths = std::vector<fs::path>;
    // The drives C to G follow the program folders and their GOG folders.
    Paths drives;
    for (char d : std::string_view("CDEFG"))
        drives.emplace_back(std::string(1, d) + ":\\GOG Games");
    // The program folder is given twice to show the order: both folders first, then the two GOG
    // folders for each. The repeats are expected, as search_roots does not remove them.
    Paths windows = {pf,
                     pf,
                     pf / "GOG Galaxy" / "Games",
                     pf / "GOG.com",
                     pf / "GOG Galaxy" / "Games",
                     pf / "GOG.com"};
    windows.insert(windows.end(), drives.begin(), drives.end());
    Paths windows_home = windows;
    // The home folders come after the drives.
    windows_home.insert(windows_home.end(), {home / "GOG Games", home / "Games"});

    struct Case {
        Platform platform;
        host::ScanRoots roots;
        Paths expected;
    };
    // The home folder is never created on disk, so the macOS and Linux cases get no Wine roots and
    // show only the fixed ones.
    const Case cases[] = {
        {Platform::Windows, {{pf, pf}, std::nullopt, std::nullopt}, windows},
        {Platform::Windows, {{pf, pf}, home, std::nullopt}, windows_home},
        {Platform::Windows, {{}, std::nullopt, std::nullopt}, drives},
        {Platform::MacOs, {{}, std::nullopt, std::nullopt}, {"/Applications", "/Volumes"}},
        {Platform::MacOs,
         {{}, home, std::nullopt},
         {"/Applications", "/Volumes", home / "Applications", home / "GOG Games", home / "Games"}},
        {Platform::Linux, {{}, std::nullopt, std::nullopt}, {}},
        {Platform::Linux, {{}, home, std::nullopt}, {home / "GOG Games", home / "Games"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(search_roots(c.platform, c.roots), c.expected)
            << static_cast<int>(c.platform) << " " << c.roots.program_folders.size();
}

TEST(SourceScanSearch, WinePrefixesCountOnlyWithTheirDriveC) {
    const testkit::TempDir dir;
    const fs::path home = dir / "home";
    fs::create_directories(home / ".wine" / "drive_c");
    fs::create_directories(home / ".wine32");  // no drive_c: adds nothing
    // A bottle in a holder folder counts like the default prefix, provided it has a drive_c.
    fs::create_directories(home / "Games" / "bottle" / "drive_c");
    fs::create_directories(home / "Games" / "not-a-prefix");
    // This makes the holder exist with a plain file in it; the file is tried as a prefix and
    // dropped because it has no drive_c below it.
    touch(home / ".local/share/lutris/runners/wine/a-file");
    // Each drive_c found adds seven roots: the drive itself and six folders inside it, none of
    // which exist here.
    const auto inside = [](const fs::path& drive) {
        return std::vector<fs::path>{drive,
                                     drive / "GOG Games",
                                     drive / "Program Files",
                                     drive / "Program Files (x86)",
                                     drive / "Program Files (x86)/GOG Galaxy/Games",
                                     drive / "Program Files (x86)/GOG.com",
                                     drive / "Program Files/GOG Galaxy/Games"};
    };
    // The two home roots come before the Wine roots, and .wine before the bottle, so the full list
    // has 2 + 2 * 7 = 16 paths.
    std::vector<fs::path> expected = {home / "GOG Games", home / "Games"};
    for (const fs::path& drive : {home / ".wine/drive_c", home / "Games/bottle/drive_c"})
        for (fs::path& p : inside(drive)) expected.push_back(std::move(p));
    EXPECT_EQ(search_roots(Platform::Linux, {{}, home, std::nullopt}), expected);
}

TEST(SourceScanSearch, CandidatesAreMatchingEntriesSortedAndListedOnce) {
    const testkit::TempDir dir;
    const fs::path root = dir / "Program Files";
    fs::create_directories(root / "Warcraft II BNE");
    fs::create_directories(root / "WAR2");
    fs::create_directories(root / "Other");
    fs::create_directories(root / "WC2");
    // A plain file is still a candidate, since this step looks at names only.
    touch(root / "warcraft notes.txt");
    const fs::path other = dir / "GOG Games";
    fs::create_directories(other / "war 2");
    // The same folder named twice, and one that does not exist.
    const std::vector<fs::path> roots = {root, dir / "missing", root, other};
    // Naming the first root twice adds nothing the second time. "war 2" comes last because its
    // root does, not because of its name.
    EXPECT_EQ(find_game_folders(roots),
              (std::vector<fs::path>{root / "WAR2", root / "Warcraft II BNE",
                                     root / "warcraft notes.txt", other / "war 2"}));
    // Roots that cannot be listed must give an empty result and not throw.
    const std::vector<fs::path> unreadable = {dir / "GOG Games" / "war 2" / "nothing-here",
                                              "/proc/self/fdinfo/no-such"};
    EXPECT_TRUE(find_game_folders(unreadable).empty());
}

TEST(SourceScanDisk, ScanKeepsImportableSourcesOncePerGameFolder) {
    const testkit::TempDir dir;
    const fs::path pf = dir / "pf";
    // The collection holds the game one level down; the second root finds the same folder.
    testkit::write_import_game(pf / "Warcraft Collection" / "Warcraft II");
    // Each decoy has a matching name, so it gets past the name search and has to be turned down by
    // a later step.
    touch(pf / "warcraft readme.txt");                    // detection rejects a text file
    fs::create_directories(pf / "Warcraft Empty" / "x");  // and a folder without game files
    touch(pf / "Warcraft Broken" / "War2Dat.mpq");        // the check rejects a broken archive
    // The first root yields the collection and the second yields "Warcraft II" inside it. Both
    // lead to the same game folder, so only one may be listed.
    const DiskSourceScan scan(dir / "data", {{pf, pf / "Warcraft Collection"}, std::nullopt, {}},
                              Platform::Windows);
    const std::vector<FoundSource> found = scan.scan();
    ASSERT_EQ(found.size(), 1u);
    // The collection is kept because its root is searched first, and the path reported is the
    // candidate, not the folder one level down.
    EXPECT_EQ(found[0].path, pf / "Warcraft Collection");
    EXPECT_EQ(found[0].maps, 3u);
    EXPECT_TRUE(found[0].videos_and_music);
    EXPECT_FALSE(found[0].edition.empty());
}

TEST(SourceScanDisk, ImportReportsCheckingThenCopyingAndGivesTheSource) {
    const testkit::TempDir dir;
    testkit::write_import_game(dir / "Warcraft II");
    // Empty search roots will do, as import uses only the path it is given and the data folder.
    const DiskSourceScan scan(dir / "data", {}, Platform::Linux);
    std::vector<import::ImportStage> stages;
    const ImportResult result =
        scan.import(dir / "Warcraft II", [&](const import::ImportProgress& p) {
            // Repeated reports of one stage are folded into one entry, so the test checks the
            // order of stages and not the number of reports.
            if (stages.empty() || stages.back() != p.stage) stages.push_back(p.stage);
        });
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->path, dir / "Warcraft II");
    EXPECT_EQ(result->maps, 3u);
    EXPECT_TRUE(result->videos_and_music);
    EXPECT_EQ(stages, (std::vector{import::ImportStage::Checking, import::ImportStage::Copying}));
    // The result alone would not show that anything was written, so the data folder is examined
    // too.
    EXPECT_TRUE(import::is_imported(dir / "data"));

    // What cannot be imported comes back as the player's sentence.
    const ImportResult missing = scan.import(dir / "nowhere", [](const import::ImportProgress&) {});
    ASSERT_FALSE(missing);
    EXPECT_FALSE(missing.error().empty());
}

TEST(SourceScanSample, ExamplesAndTheCdAdvice) {
    const SampleSourceScan scan;
    EXPECT_EQ(scan.scan(), found_sources(host::game_folder_candidates()));
    std::vector<import::ImportProgress> reports;
    const auto record = [&](const import::ImportProgress& p) { reports.push_back(p); };
    // The trigger "bad" may stand anywhere in the path, not just in its last component.
    for (std::string_view path : {"/downloads/bad-folder", "bad", "/x/Warcraft-bad.iso"}) {
        EXPECT_EQ(scan.import(path, record), std::unexpected(std::string(kCdAdvice))) << path;
    }
    // Three failed imports must have left no progress report behind.
    EXPECT_TRUE(reports.empty());
    // A capital B does not trigger the failure. The path given is ignored and the first example
    // comes back.
    EXPECT_EQ(scan.import("/games/Bad Folder", record),
              ImportResult(found_source(host::game_folder_candidates()[0])));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].file, "War2Dat.mpq");
    EXPECT_EQ(reports[0].done, 1u);
    EXPECT_EQ(reports[0].total, 1u);
    EXPECT_EQ(reports[0].stage, import::ImportStage::Copying);
}

TEST(SourceScanThreads, WorkersSendTheirOneFinalMessage) {
    auto scan = std::make_shared<SampleSourceScan>();
    auto [scan_sender, scan_receiver] = make_channel<FirstRunMessage>();
    // Moving the sender into the thread matters: once the thread has been joined no sender is
    // left, and the receiver can see the channel as disconnected.
    std::thread(source_scan::scan_thread, scan, std::move(scan_sender)).join();
    auto sources = scan_receiver.try_recv();
    ASSERT_TRUE(sources);
    EXPECT_EQ(std::get<message::Sources>(sources->value).sources, scan->scan());
    // Disconnected, rather than merely empty, shows that no second message can follow.
    EXPECT_EQ(scan_receiver.try_recv().error(), RecvError::Disconnected);

    auto [sender, receiver] = make_channel<FirstRunMessage>();
    std::thread(source_scan::import_thread, scan, fs::path("/games/w"), std::move(sender)).join();
    // The first progress report has to get through the throttle and arrive before the final
    // message.
    auto progress = receiver.try_recv();
    ASSERT_TRUE(progress);
    EXPECT_EQ(std::get<message::Progress>(progress->value).text, "War2Dat.mpq");
    auto finished = receiver.try_recv();
    ASSERT_TRUE(finished);
    EXPECT_TRUE(std::get<message::Finished>(finished->value).result);
    EXPECT_EQ(receiver.try_recv().error(), RecvError::Disconnected);

    // A receiver that has gone is no error for the worker.
    auto [orphan, gone] = make_channel<FirstRunMessage>();
    { auto drop = std::move(gone); }
    // The receiver was destroyed at the end of the block above. The path makes the import fail
    // without progress, so the final message is the one sent into the closed channel.
    std::thread(source_scan::import_thread, scan, fs::path("bad"), std::move(orphan)).join();
}

}  // namespace
}  // namespace kh::firstrun
