/*
 * Runs whole imports on real temporary folders and checks the files, the manifest, the progress
 * reports, the error texts and the folders left behind. Most tests write a small game, detect and
 * check it, run the import and compare snapshots of the game folder from before and after. Errors
 * come from a FailingFileSystem, which fails chosen calls or runs a hook before them. Sudden death
 * comes from a forked child that kills itself in the middle of an import. The tests need a POSIX
 * system with the sha256sum command.
 */
#include "import/copy.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "import/detect.h"
#include "testkit/failing_fs.h"
#include "testkit/import_game.h"
#include "testkit/temp_dir.h"

namespace kh::import {
namespace {

namespace fs = std::filesystem;
using testkit::FailingFileSystem;
using Call = FailingFileSystem::Call;

// A file that can't be opened reads as empty text, so a missing file and an empty one look alike
// here.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_size(const fs::path& path, std::size_t size, char fill = 'x') {
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the bytes are in the file when
    // the function returns.
    std::ofstream(path, std::ios::binary) << std::string(size, fill);
}

// Every file below `folder` with its bytes, by its path relative to the folder.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    // A missing folder gives an empty map rather than an exception, so a comparison with an
    // earlier snapshot fails cleanly.
    if (!fs::exists(folder)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // Folders are not recorded themselves, so an empty one leaves no trace in the snapshot.
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), folder).generic_string()] = read_text(entry.path());
        }
    }
    return files;
}

// A snapshot with the manifest's time of import left out: two imports of one source a
// second apart give the same files otherwise.
std::map<std::string, std::string> without_import_time(std::map<std::string, std::string> files) {
    const auto manifest = files.find("manifest.json");
    if (manifest == files.end()) return files;
    std::string& text = manifest->second;
    // Must match the manifest's own spacing; if the key isn't found, the text stays as it is and
    // the times are compared after all.
    const std::string key = "\"imported\": \"";
    const std::size_t at = text.find(key);
    // Erases from the key through the closing quote of its value. With the key at 0 and 13
    // characters long, a value of one character has its closing quote at 14, and 14 + 1 - 0 = 15
    // characters go.
    if (at != std::string::npos) text.erase(at, text.find('"', at + key.size()) + 1 - at);
    return files;
}

// Digests come from an outside program, so the importer's own SHA-256 is not checked against
// itself. The path is put between single quotes and must not contain one.
std::string sha256sum(const fs::path& path) {
    FILE* pipe = ::popen(("sha256sum '" + path.string() + "'").c_str(), "r");
    char digest[65] = {};
    // The command prints 64 hex digits and then the file name, which is left unread. If it prints
    // nothing, the result is empty and the caller's comparison fails.
    const std::size_t got = std::fread(digest, 1, 64, pipe);
    ::pclose(pipe);
    return std::string(digest, got);
}

// Folders of the copier's that must never outlive an import.
std::vector<std::string> leftovers(const fs::path& data) {
    // The folder must exist, or the iterator throws. The names come in no fixed order, so a test
    // that expects several has to sort them.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(data)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".import-") || name.starts_with(".game-old-")) names.push_back(name);
    }
    return names;
}

struct Imported {
    Source source;
    CheckReport report;
};

// Uses EXPECT because the ASSERT macros return without a value and so don't compile in a function
// that gives one.
Imported detect_and_check(const fs::path& folder) {
    auto source = detect_source_quiet(folder);
    EXPECT_TRUE(source) << source.error().fmt();
    // The check reads the source, so it has to run before the source is moved into the result.
    CheckReport report = check_source(*source);
    EXPECT_TRUE(report.is_importable());
    return {std::move(*source), std::move(report)};
}

// The progress callback for tests that don't look at progress.
void ignore(const ImportProgress&) {}

TEST(CopyTest, EndToEnd) {
    testkit::TempDir dir;
    testkit::write_import_game(dir / "src");
    // "-" is 0x2d and "." is 0x2e, so this name sorts before "Maps/a.pud". The order expected
    // below depends on it.
    write_size(dir / "src" / "Maps" / "a-b.pud", 5);
    // Neither an archive nor a map, so it must be missing from the names and from the game folder.
    write_size(dir / "src" / "readme.txt", 5);
    const auto [source, report] = detect_and_check(dir / "src");
    const fs::path data = dir / "new" / "data";  // a first import makes the data folder

    const auto manifest = run_import(source, report, data, ignore);
    ASSERT_TRUE(manifest) << manifest.error().fmt();
    std::vector<std::string> names;
    for (const FileEntry& entry : manifest->files) names.push_back(entry.path);
    // Whole names in byte order: "a-b.pud" before the folder "a"'s files would come, and the
    // upper-case M before the W.
    EXPECT_EQ(names,
              (std::vector<std::string>{"Install.mpq", "Maps/a-b.pud", "Maps/a.pud", "Maps/b.pud",
                                        "Maps/sub/c.pud", "War2Dat.mpq", "War2Patch.mpq"}));
    const fs::path game = data / "game";
    for (const FileEntry& entry : manifest->files) {
        SCOPED_TRACE(entry.path);
        // The manifest's digest was taken from the staged copy and this one is taken from the
        // source, so equal digests show that the copy is faithful.
        EXPECT_EQ(entry.sha256, sha256sum(dir / "src" / entry.path));
        EXPECT_EQ(entry.size, fs::file_size(dir / "src" / entry.path));
    }
    auto kept = snapshot(game);
    // One more than the copied files, for manifest.json; anything else that strayed into the
    // folder would raise the count.
    EXPECT_EQ(kept.size(), names.size() + 1);
    // The manifest that is returned and the one on disk have to be the same text.
    EXPECT_EQ(kept["manifest.json"], manifest->to_json());
    EXPECT_EQ(manifest->source_kind, "install-folder");
    EXPECT_EQ(manifest->edition, "Warcraft II: Battle.net Edition");
    EXPECT_TRUE(leftovers(data).empty());
    // The manifest reads the same through a plain DOM parser.
    const auto dom = nlohmann::json::parse(kept["manifest.json"]);
    EXPECT_EQ(dom["files"].size(), names.size());
    // Index 5 is War2Dat.mpq in the order above, so this also shows that the JSON keeps the order
    // of the entries.
    EXPECT_EQ(dom["files"][5]["sha256"], manifest->files[5].sha256);
    EXPECT_TRUE(dom["known_version"].is_null());
    // The expected text is 40 characters long; what the summary says after it is not checked here.
    EXPECT_EQ(ImportSummary::fmt(*manifest, report, game).substr(0, 40),
              "Imported Warcraft II: Battle.net Edition");

    // A re-import replaces the whole folder: what the new source lacks is gone.
    fs::remove(dir / "src" / "War2Patch.mpq");
    fs::remove_all(dir / "src" / "Maps" / "sub");
    // The folder is detected afresh because the first Source still lists the archive that was just
    // removed.
    const auto again = detect_and_check(dir / "src");
    ASSERT_TRUE(run_import(again.source, again.report, data, ignore));
    kept = snapshot(game);
    EXPECT_FALSE(kept.contains("War2Patch.mpq"));
    EXPECT_FALSE(kept.contains("Maps/sub/c.pud"));
    EXPECT_TRUE(kept.contains("War2Dat.mpq"));
    EXPECT_TRUE(leftovers(data).empty());
}

TEST(CopyTest, Progress) {
    // `done` holds the running count expected after each report for One.mpq. An empty file gives
    // no report, a full block gives one, and one byte more gives a second.
    const struct {
        std::size_t size;
        std::vector<std::uint64_t> done;
    } cases[] = {
        {0, {}},
        {1'048'576, {1'048'576}},
        {1'048'577, {1'048'576, 1'048'577}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        testkit::TempDir dir;
        write_size(dir / "src" / "One.mpq", c.size);
        write_size(dir / "src" / "Two.mpq", 10);
        // Put together by hand, so that detection and checking need not accept files that hold
        // nothing but filler.
        Source source{dir / "src", SourceKind::MpqFolder,
                      dir / "src", {dir / "src" / "One.mpq", dir / "src" / "Two.mpq"},
                      {},          {}};
        std::vector<ImportProgress> reports;
        const auto manifest = run_import(source, {}, dir / "data",
                                         [&](const ImportProgress& p) { reports.push_back(p); });
        ASSERT_TRUE(manifest);
        // The extra report is the one for Two.mpq, whose 10 bytes fit in a single block.
        ASSERT_EQ(reports.size(), c.done.size() + 1);
        for (std::size_t i = 0; i < c.done.size(); ++i) {
            EXPECT_EQ(reports[i].file, "One.mpq");
            EXPECT_EQ(reports[i].done, c.done[i]);
            // The total is known before the first byte is copied and is the same in each report:
            // 1,048,587 in the last case, from 1,048,577 and 10.
            EXPECT_EQ(reports[i].total, c.size + 10);
            EXPECT_EQ(reports[i].stage, ImportStage::Copying);
        }
        EXPECT_EQ(reports.back().file, "Two.mpq");
        EXPECT_EQ(reports.back().done, c.size + 10);
        EXPECT_EQ(manifest->files[0].size, c.size);
        // An empty file still gets its entry in the manifest, with the digest of no bytes at all.
        if (c.size == 0) {
            EXPECT_EQ(manifest->files[0].sha256,
                      "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
        }
    }
}

TEST(CopyTest, FailuresKeepTheEarlierImport) {
    // The text when the failing step passed the total along, as writing a copy does. It stays a
    // format string, because the total is known only once the game has been written.
    const std::string full_total =
        "Not enough free space: about {} needed. Free some space "
        "and try again.";
    // The text when the step passed no total, as in creating the data folder or writing the
    // manifest.
    const std::string some_space = fmt::format(fmt::runtime(full_total), "some space");
    struct Case {
        const char* name;
        // Each rule names a call, a path to match and the error to give; some cases need several
        // to reach the step they are about.
        std::vector<FailingFileSystem::Rule> rules;
        std::string text;  // "{}" stands for the total's size text
    };
    // The cases roughly follow an import from its first folder to the swap. Where several rules
    // apply, the text shows which error wins: in "a flush failing after a later write" the full
    // disk stops the copying, so the flush rules are not reached. With every flush failing,
    // Install.mpq is named because it is first in copy order. Reading a copy back is expected to
    // say "writing", since the fault lies with the copy and not with the source.
    const std::vector<Case> cases = {
        {"the data folder when the disk is full",
         {{Call::CreateFolders, "data", ENOSPC, 0, 1}},
         some_space},
        {"the temporary folder",
         {{Call::CreateFolders, ".import-", EIO, 0, 1}},
         "creating the temporary folder {data}/.import-{pid}: Input/output error"},
        {"a folder for a copy, disk full", {{Call::CreateFolders, "/Maps", ENOSPC}}, full_total},
        {"a folder for a copy",
         {{Call::CreateFolders, "/Maps", EIO}},
         "creating a folder: Input/output error"},
        {"opening a source file",
         {{Call::OpenRead, "src/War2Dat.mpq", EACCES}},
         "reading War2Dat.mpq: Permission denied"},
        {"reading a source file",
         {{Call::Read, "src/War2Patch.mpq", EIO}},
         "reading War2Patch.mpq: Input/output error"},
        {"an interrupted read is not tried again",
         {{Call::Read, "src/Install.mpq", EINTR, 0, 1}},
         "reading Install.mpq: Interrupted system call"},
        {"creating a copy",
         {{Call::CreateFile, "Install.mpq", EIO}},
         "writing Install.mpq: Input/output error"},
        {"writing a copy, disk full", {{Call::Write, "War2Dat.mpq", ENOSPC}}, full_total},
        {"a write that takes nothing",
         {{Call::Write, "Install.mpq", 0}},
         "writing Install.mpq: Input/output error"},
        // The copies are flushed together once all are written; when that fails, each copy
        // is flushed in copy order to name the one that failed.
        {"flushing a copy",
         {{Call::FlushFileSystem, ".import-", EIO}, {Call::Flush, "War2Dat.mpq", EIO}},
         "writing War2Dat.mpq: Input/output error"},
        {"flushing a copy, disk full",
         {{Call::FlushFileSystem, ".import-", ENOSPC}, {Call::Flush, "Maps/a.pud", ENOSPC}},
         full_total},
        {"every flush failing",
         {{Call::FlushFileSystem, "", EIO}, {Call::Flush, "", EIO}},
         "writing Install.mpq: Input/output error"},
        {"a flush failing that no copy's flush names",
         {{Call::FlushFileSystem, ".import-", EIO}},
         "writing {data}/.import-{pid}: Input/output error"},
        {"a flush failing after a later write",
         {{Call::FlushFileSystem, ".import-", EIO},
          {Call::Flush, "Install.mpq", EIO},
          {Call::Write, "War2Patch.mpq", ENOSPC}},
         full_total},
        {"reading a copy back for its digest",
         {{Call::Read, ".import-", EIO}},
         "writing Install.mpq: Input/output error"},
        {"writing the manifest", {{Call::Write, "manifest.json", ENOSPC}}, some_space},
        {"flushing the manifest",
         {{Call::Flush, "manifest.json", EIO}},
         "writing the manifest: Input/output error"},
        {"moving the earlier import aside",
         {{Call::Rename, "data/game", EXDEV}},
         "replacing the earlier import: Invalid cross-device link"},
        {"moving the new import into place",
         {{Call::Rename, ".import-", EIO}},
         "moving the import into place: Input/output error"},
        // The rename is undone when the data folder's entries don't reach the disk.
        {"flushing the data folder after the move",
         {{Call::Flush, "data", EIO, 1}},
         "writing {data}: Input/output error"},
    };
    testkit::TempDir dir;
    testkit::write_import_game(dir / "src");
    const auto [source, report] = detect_and_check(dir / "src");
    const fs::path data = dir / "data";
    // Made with the real file system; this is the import that each failure below must leave
    // untouched.
    ASSERT_TRUE(run_import(source, report, data, ignore));
    const auto earlier = snapshot(data / "game");
    std::uint64_t total = 0;
    // The manifest is not part of the source, so its bytes don't belong to the total that the
    // errors name.
    for (const auto& [name, bytes] : earlier)
        if (name != "manifest.json") total += bytes.size();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so that no rule carries over into the next one.
        FailingFileSystem files;
        for (const auto& rule : c.rules) files.fail(rule);
        const auto result = run_import(source, report, data, ignore, files);
        ASSERT_FALSE(result);
        // The same arguments serve all the texts: a text takes the ones it has a place for, and
        // fmt ignores the rest.
        EXPECT_EQ(result.error().fmt(), fmt::format(fmt::runtime(c.text), size_text(total),
                                                    fmt::arg("data", data.string()),
                                                    fmt::arg("pid", files.process_id())));
        // The comparison takes in manifest.json, so both the game files and their record must be
        // the earlier ones.
        EXPECT_EQ(snapshot(data / "game"), earlier);
        // Empty means two things here: the staging folder was removed, and an import that had been
        // set aside is back under its own name.
        EXPECT_TRUE(leftovers(data).empty());
    }

    SCOPED_TRACE("the rename back fails too: the earlier import waits in .game-old-<pid>");
    FailingFileSystem files;
    files.fail(Call::Rename, ".import-");
    // The first rule stops the new import from moving in, and this one stops the earlier import
    // from moving back. The run then ends without a game folder, but with the old files whole
    // under the set-aside name.
    files.fail(Call::Rename, ".game-old-");
    ASSERT_FALSE(run_import(source, report, data, ignore, files));
    EXPECT_FALSE(fs::exists(data / "game"));
    EXPECT_EQ(snapshot(data / fmt::format(".game-old-{}", files.process_id())), earlier);
}

// The files an import unpacked itself are linked into the game folder when they lie on its
// disk, and copied when they can't be linked; the player's own files are always copied.
TEST(CopyTest, UnpackedFilesAreLinked) {
    const struct {
        const char* name;
        bool unpacked;
        bool link_fails;
        // A copied file has one name on the disk. A linked one has two, in the unpack folder and
        // in the game folder.
        std::uintmax_t links;  // of each imported file while the source is held
    } cases[] = {
        {"the player's folder", false, false, 1},
        {"an unpack folder", true, false, 2},
        {"an unpack folder that can't be linked from", true, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir dir;
        testkit::write_import_game(dir / "src");
        auto [source, report] = detect_and_check(dir / "src");
        // Declares the same files to be unpacked by the import, which is all that lets the copier
        // link them.
        if (c.unpacked) source.unpack_folder = std::make_shared<UnpackFolder>(dir / "src");
        FailingFileSystem files;
        // EXDEV is what a hard link across two file systems gives. The import must then fall back
        // to copying and still succeed.
        if (c.link_fails) files.fail(Call::Link, "", EXDEV);
        std::uint64_t done = 0;
        const auto manifest = run_import(
            source, report, dir / "data", [&](const ImportProgress& p) { done = p.done; }, files);
        ASSERT_TRUE(manifest) << manifest.error().fmt();
        const fs::path game = dir / "data" / "game";
        std::uint64_t total = 0;
        for (const FileEntry& entry : manifest->files) {
            SCOPED_TRACE(entry.path);
            EXPECT_EQ(fs::hard_link_count(game / entry.path), c.links);
            EXPECT_EQ(entry.sha256, sha256sum(dir / "src" / entry.path));
            EXPECT_EQ(entry.size, fs::file_size(dir / "src" / entry.path));
            total += entry.size;
        }
        // Linked files count in full as well, so the last report reaches the sum of the sizes
        // whether files were linked or copied.
        EXPECT_EQ(done, total);
        source = {};  // the unpack folder goes; what was linked stays
        for (const FileEntry& entry : manifest->files) {
            // A hard link keeps the data until its last name is gone, so the imported files must
            // survive the removal of the folder they were linked from.
            EXPECT_EQ(sha256sum(game / entry.path), entry.sha256);
        }
        EXPECT_TRUE(leftovers(dir / "data").empty());
    }
}

TEST(CopyTest, OddSources) {
    testkit::TempDir dir;
    testkit::write_import_game(dir / "src");
    const auto [source, report] = detect_and_check(dir / "src");
    {
        SCOPED_TRACE("an unlistable Maps folder fails before anything is made");
        FailingFileSystem files;
        files.fail(Call::List, "src/Maps", EACCES);
        const auto result = run_import(source, report, dir / "data", ignore, files);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().fmt(), "listing the game files: Permission denied");
        // The listing comes before the data folder is created, so a source that can't be read
        // leaves no empty folder behind.
        EXPECT_FALSE(fs::exists(dir / "data"));
    }
    {
        SCOPED_TRACE("a file that grows after the listing is copied as it is then");
        FailingFileSystem files;
        // Runs between the listing and the reading of the file, which is when the growth has to
        // happen for this case.
        files.before_open = [&](const fs::path& path) {
            if (path == dir / "src" / "War2Patch.mpq") {
                std::ofstream(path, std::ios::app) << "more";
            }
        };
        const auto listed = fs::file_size(dir / "src" / "War2Patch.mpq");
        std::uint64_t done = 0, total = 0;
        const auto result = run_import(
            source, report, dir / "data",
            [&](const ImportProgress& p) {
                done = p.done;
                total = p.total;
            },
            files);
        ASSERT_TRUE(result);
        // War2Patch.mpq is last in byte order and so the last entry. Its size is the listed one
        // plus the four bytes of "more", because the entry is measured on the copy.
        EXPECT_EQ(result->files.back().size, listed + 4);
        // The total is not corrected after the listing, so the count ends four bytes above it.
        EXPECT_EQ(done, total + 4);
    }
    {
        SCOPED_TRACE("names that are not text and links inside Maps are left out");
        // The byte 0xff does not occur in valid UTF-8, so this name can't pass as text.
        write_size(dir / "src" / "Maps" / "\xff.pud", 3);
        // Both links lead to a real file and a real folder inside Maps, so they are left out for
        // being links and not for being broken.
        fs::create_symlink(dir / "src" / "Maps" / "a.pud", dir / "src" / "Maps" / "link.pud");
        fs::create_directory_symlink(dir / "src" / "Maps" / "sub", dir / "src" / "Maps" / "dir");
        const auto result = run_import(source, report, dir / "data", ignore);
        ASSERT_TRUE(result);
        for (const FileEntry& entry : result->files) {
            EXPECT_EQ(entry.path.find("link"), std::string::npos);
            EXPECT_FALSE(entry.path.starts_with("Maps/dir"));
            EXPECT_FALSE(entry.path.starts_with("Maps/\xff"));
        }
        // Three archives and three maps: Install, War2Dat and War2Patch, then a.pud, b.pud and
        // sub/c.pud.
        EXPECT_EQ(result->files.size(), 6u);
    }
}

TEST(CopyTest, OddDataFolders) {
    testkit::TempDir dir;
    testkit::write_import_game(dir / "src");
    const auto [source, report] = detect_and_check(dir / "src");
    // A plain file where the data folder should be. The sweep ignores that it can't be listed, so
    // the error comes from creating the folder.
    write_size(dir / "file", 1);
    const auto on_file = run_import(source, report, dir / "file", ignore);
    ASSERT_FALSE(on_file);
    EXPECT_EQ(on_file.error().fmt(), "creating the data folder: Not a directory");

    // A file or a link named game is put aside like an earlier import; a link's target stays.
    write_size(dir / "one" / "game", 1);
    // The swap asks only whether something has the name, so a plain file is renamed aside and then
    // removed like an old import.
    ASSERT_TRUE(run_import(source, report, dir / "one", ignore));
    EXPECT_TRUE(fs::is_directory(dir / "one" / "game"));
    write_size(dir / "target" / "keep.txt", 1);
    fs::create_directories(dir / "two");
    // The link is what gets renamed and removed, and the folder it leads to must keep its
    // contents.
    fs::create_directory_symlink(dir / "target", dir / "two" / "game");
    ASSERT_TRUE(run_import(source, report, dir / "two", ignore));
    EXPECT_FALSE(fs::is_symlink(dir / "two" / "game"));
    EXPECT_TRUE(fs::exists(dir / "target" / "keep.txt"));
    EXPECT_TRUE(leftovers(dir / "two").empty());
}

// Letter case is ignored on both branches, and a name below another folder is refused even if it
// ends like an archive.
TEST(CopyTest, CopiedNames) {
    const struct {
        const char* name;
        bool copied;
    } cases[] = {{"War2Dat.mpq", true}, {"x.MPQ", true},   {"maps/a.pud", true},
                 {"MAPS/a", true},      {"Maps", false},   {"mapsx/a.pud", false},
                 {"a/b.mpq", false},    {"readme", false}, {"Maps/", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_copied_name(c.name), c.copied);
    }
}

// Runs `body` in a child process, which kills itself with SIGKILL where `body` says so; gives
// the child's process id once it is gone.
pid_t killed_child(const std::function<void()>& body) {
    // The child starts with a copy of the parent's memory, so `body` can use the test's folders
    // and sources directly.
    const pid_t pid = ::fork();
    // The child must not return from here, or it would go on running the rest of the tests a
    // second time. _exit also skips the destructors and exit handlers copied from the parent.
    if (pid == 0) {
        body();
        ::_exit(0);  // the body did not kill it: the parent's check fails
    }
    // Waiting also reaps the child, so its id no longer names a process when the next import looks
    // it up.
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    return pid;
}

// SIGKILL can't be caught and no destructor runs, so whatever the import had on disk at that
// moment stays there.
void kill_self() { ::raise(SIGKILL); }

// A data folder holding one import of a game folder, and what that import holds.
struct ImportedOnce {
    // The members are initialized in this order and each needs the ones before it: the source is
    // written below dir, and the import reads src and fills data. Moving one of them breaks the
    // setup.
    testkit::TempDir dir;
    fs::path data = dir / "data";
    Imported src = [this] {
        testkit::write_import_game(dir / "src");
        return detect_and_check(dir / "src");
    }();
    std::map<std::string, std::string> earlier = [this] {
        EXPECT_TRUE(run_import(src.source, src.report, data, ignore));
        return snapshot(data / "game");
    }();
};

// An import killed in the middle of its copy leaves its staging folder: the next import
// removes it, and leaves alone the folders of a process that still runs.
TEST(CopyTest, AKilledImportsStagingFolderGoesWithTheNextImport) {
    const ImportedOnce once;
    const auto& [dir, data, src, earlier] = once;
    const auto& [source, report] = src;

    // The child dies at its first progress report, which comes once some bytes have been placed,
    // so its staging folder can't be empty.
    const pid_t killed = killed_child([&] {
        (void)run_import(source, report, data, [](const ImportProgress&) { kill_self(); });
    });
    const std::string staging = fmt::format(".import-{}", killed);
    ASSERT_EQ(leftovers(data), std::vector<std::string>{staging});
    EXPECT_FALSE(snapshot(data / staging).empty());
    // The swap had not begun, so the earlier import is still in its place.
    EXPECT_EQ(snapshot(data / "game"), earlier);
    // Pid 1 always runs: its folders are not litter, nor is a link under a dead one's name.
    write_size(data / ".import-1" / "a", 1);
    // The sweep checks whether the process runs before it looks at the contents, so this folder
    // stays though it holds no manifest.
    write_size(data / ".game-old-1" / "b", 1);
    // The sweep takes real folders only. This link carries a dead process's id and must still be
    // left alone, together with the game folder it leads to.
    fs::create_directory_symlink(dir / "src", data / fmt::format(".game-old-{}", killed));

    ASSERT_TRUE(run_import(source, report, data, ignore));
    // The second import has its own time in the manifest, so the times are cut out of both sides.
    EXPECT_EQ(without_import_time(snapshot(data / "game")), without_import_time(earlier));
    std::vector<std::string> left = leftovers(data);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".game-old-1", fmt::format(".game-old-{}", killed),
                                              ".import-1"}));
    // Shows that nothing was removed through the link.
    EXPECT_TRUE(fs::exists(dir / "src" / "War2Dat.mpq"));
}

// Killed between the swap's two renames, an import leaves no game folder, the earlier import
// set aside and the new one staged: the next import brings the earlier one back first, even
// when it then fails itself.
TEST(CopyTest, AKillBetweenTheTwoRenamesLosesNothing) {
    const ImportedOnce once;
    const auto& [dir, data, src, earlier] = once;
    const auto& [source, report] = src;

    const pid_t killed = killed_child([&] {
        FailingFileSystem files;
        // The hook is given the path being renamed. The swap moves the game folder first and the
        // staging folder second, so dying before the second leaves the first one done.
        files.before_rename = [](const fs::path& from) {
            if (from.filename().string().starts_with(".import-")) kill_self();
        };
        (void)run_import(source, report, data, ignore, files);
    });
    const std::string set_aside = fmt::format(".game-old-{}", killed);
    EXPECT_FALSE(fs::exists(data / "game"));
    // The earlier import is whole, but under a name that does not count as imported until a sweep
    // brings it back.
    EXPECT_EQ(snapshot(data / set_aside), earlier);
    EXPECT_FALSE(is_imported(data));

    FailingFileSystem files;
    // Makes the next import fail at its listing, right after the sweep, so the restored folder
    // can't be the work of a successful import.
    files.fail(Call::List, "src");
    const auto failed = run_import(source, report, data, ignore, files);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().get<ImportError::Io>()->context, "listing the game files");
    EXPECT_EQ(snapshot(data / "game"), earlier);
    // Both of the dead child's folders are gone: the set-aside one was renamed back and the staged
    // one was removed.
    EXPECT_TRUE(leftovers(data).empty());
    EXPECT_TRUE(is_imported(data));
}

}  // namespace
}  // namespace kh::import
