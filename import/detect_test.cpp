/*
 * Checks detection from the chosen path to the Source or error that comes back. Real trees are
 * built by make_tree in a temporary folder; the fakes derived from FakeFiles answer without a
 * disk, for a file at the root and for a tree of over 20,000 folders; FailingFileSystem makes a
 * named call on a named path fail. expect_result compares an outcome with an Expected or an
 * ExpectedError, its paths relative to a root so that the temporary folder's name plays no part.
 * The name rules and path_less are also tested directly, the latter against the standard library's
 * path iteration.
 */
#include "import/detect.h"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testkit/disc_image.h"
#include "testkit/failing_fs.h"
#include "testkit/temp_dir.h"

namespace kh::import {
namespace {

namespace fs = std::filesystem;
using testkit::FailingFileSystem;
using Call = FailingFileSystem::Call;

// Makes the entries below `root`: "a/b/" a folder, "a/b" an empty file, "l -> t" a link to t.
void make_tree(const fs::path& root, const std::vector<std::string>& entries) {
    for (const std::string& entry : entries) {
        // The arrow is looked for first, so an entry with one is a link whatever its end. Entries
        // are made in the order given, and a link's target need not exist.
        if (const auto arrow = entry.find(" -> "); arrow != std::string::npos) {
            const fs::path link = root / entry.substr(0, arrow);
            fs::create_directories(link.parent_path());
            // The target is stored as written and read from the link's own folder: top/link ->
            // ../real leads to the real beside top. The 4 is the length of the arrow with its two
            // spaces.
            fs::create_symlink(entry.substr(arrow + 4), link);
        } else if (entry.ends_with('/')) {
            fs::create_directories(root / entry);
        } else {
            fs::create_directories((root / entry).parent_path());
            // One byte is enough for rules that go by the name, and it makes no installer or disc
            // image. The temporary stream closes the file at the end of the statement.
            std::ofstream(root / entry).put('x');
        }
    }
}

struct Expected {
    SourceKind kind;
    std::string folder;  // relative to the tree
    std::vector<std::string> archives;
    std::string maps;  // "" for none
};

// Which variant, and its path relative to the tree when it names one.
struct ExpectedError {
    std::size_t variant;
    std::string path;
};

// Works on the text of the paths alone, so a chosen link keeps its own name instead of its
// target's. The root itself comes out as a single dot.
std::string rel_text(const fs::path& path, const fs::path& root) {
    return path.lexically_relative(root).generic_string();
}

void expect_result(const std::expected<Source, ImportError>& got, const fs::path& root,
                   const std::variant<Expected, ExpectedError>& want) {
    if (const auto* e = std::get_if<ExpectedError>(&want)) {
        // A failed ASSERT leaves this helper but not the test that called it, so a loop over cases
        // goes on. It also keeps error() from being read when there is a value.
        ASSERT_FALSE(got) << "found " << got->folder;
        EXPECT_EQ(got.error().value.index(), e->variant) << got.error().fmt();
        if (!e->path.empty()) {
            std::visit(
                [&](const auto& v) {
                    // std::visit compiles this lambda for each alternative, and the test drops the
                    // comparison for those without a path member, where it would not compile.
                    if constexpr (requires { v.path; }) {
                        EXPECT_EQ(rel_text(v.path, root), e->path);
                    }
                },
                got.error().value);
        }
        return;
    }
    const auto& w = std::get<Expected>(want);
    ASSERT_TRUE(got) << got.error().fmt();
    EXPECT_EQ(got->kind, w.kind);
    EXPECT_EQ(rel_text(got->folder, root), w.folder);
    std::vector<std::string> archives;
    for (const auto& a : got->archives) archives.push_back(rel_text(a, root));
    EXPECT_EQ(archives, w.archives);
    EXPECT_EQ(got->maps ? rel_text(*got->maps, root) : "", w.maps);
}

// These must follow the order of the alternatives in ImportError's variant; an alternative put in
// front of one of them shifts its number.
constexpr std::size_t kNotFound = 0, kDos = 1, kUnreadableInstaller = 2, kCdUnreadable = 5,
                      kNoGameFiles = 7;

TEST(DetectTest, Trees) {
    using K = SourceKind;
    struct Case {
        const char* name;
        std::vector<std::string> tree;
        std::string chosen;
        std::variant<Expected, ExpectedError> want;
    };
    // A link in a listing counts as neither file nor folder, so linked folders are not entered and
    // a loop can't run on; a link that is itself chosen is followed. top/b and top/B have to be
    // two folders, so this needs a file system that tells case apart. In the level cases a is
    // level 1, which puts a/1/2/3/4/5/6 on level 7, the last one searched. The setup and image
    // files are no real ones, so the error they end with shows which way detection went.
    const std::vector<Case> cases = {
        {"beside the game's program",
         {"g/War2Dat.mpq", "g/Warcraft II BNE.exe"},
         "g",
         Expected{K::InstallFolder, "g", {"g/War2Dat.mpq"}, ""}},
        {"the three archives alone",
         {"g/War2Dat.mpq", "g/Install.mpq", "g/War2Patch.mpq"},
         "g",
         Expected{K::MpqFolder, "g", {"g/Install.mpq", "g/War2Dat.mpq", "g/War2Patch.mpq"}, ""}},
        {"the three archives with maps",
         {"g/War2Dat.mpq", "g/Install.mpq", "g/War2Patch.mpq", "g/Maps/x.pud"},
         "g",
         Expected{
             K::MpqFolder, "g", {"g/Install.mpq", "g/War2Dat.mpq", "g/War2Patch.mpq"}, "g/Maps"}},
        {"a shallower archive beats War2Dat.mpq deeper down",
         {"top/p/patch.mpq", "top/q/r/War2Dat.mpq"},
         "top",
         Expected{K::MpqFolder, "top/p", {"top/p/patch.mpq"}, ""}},
        {"War2Dat.mpq beats Install.mpq listed before it",
         {"top/a/Install.mpq", "top/b/WAR2DAT.MPQ"},
         "top",
         Expected{K::MpqFolder, "top/b", {"top/b/WAR2DAT.MPQ"}, ""}},
        {"of two War2Dat.mpq folders the first in path order",
         {"top/b/War2Dat.mpq", "top/a/War2Dat.mpq", "top/B/War2Dat.mpq"},
         "top",
         Expected{K::MpqFolder, "top/B", {"top/B/War2Dat.mpq"}, ""}},
        {"a DATA folder of .WAR files", {"top/DATA/MUSIC.WAR"}, "top", ExpectedError{kDos, ""}},
        {"the DOS edition beside an installed game",
         {"top/DATA/MUSIC.WAR", "top/bne/War2Dat.mpq"},
         "top",
         Expected{K::MpqFolder, "top/bne", {"top/bne/War2Dat.mpq"}, ""}},
        {"the DATA folder itself",
         {"top/DATA/MUSIC.WAR"},
         "top/DATA",
         ExpectedError{kNoGameFiles, "top/DATA"}},
        {"GAME.MPQ with a parent",
         {"top/GAME.MPQ"},
         "top/GAME.MPQ",
         Expected{K::SingleMpq, "top", {"top/GAME.MPQ"}, ""}},
        {"readme.txt", {"readme.txt"}, "readme.txt", ExpectedError{kNoGameFiles, "readme.txt"}},
        {"game.WAR", {"game.WAR"}, "game.WAR", ExpectedError{kDos, ""}},
        {"maps in lower case",
         {"g/War2Dat.mpq", "g/maps/"},
         "g",
         Expected{K::MpqFolder, "g", {"g/War2Dat.mpq"}, "g/maps"}},
        {"maps in upper case",
         {"g/War2Dat.mpq", "g/MAPS/"},
         "g",
         Expected{K::MpqFolder, "g", {"g/War2Dat.mpq"}, "g/MAPS"}},
        {"a file without an extension",
         {"g/War2Dat.mpq", "g/README"},
         "g",
         Expected{K::InstallFolder, "g", {"g/War2Dat.mpq"}, ""}},
        {"seven levels are searched",
         {"a/1/2/3/4/5/6/War2Dat.mpq"},
         "a",
         Expected{K::MpqFolder, "a/1/2/3/4/5/6", {"a/1/2/3/4/5/6/War2Dat.mpq"}, ""}},
        {"not eight", {"a/1/2/3/4/5/6/7/War2Dat.mpq"}, "a", ExpectedError{kNoGameFiles, "a"}},
        {"a linked sub-folder is not searched",
         {"real/War2Dat.mpq", "top/link -> ../real"},
         "top",
         ExpectedError{kNoGameFiles, "top"}},
        {"a link loop ends",
         {"top/a/loop -> ..", "top/a/b/"},
         "top",
         ExpectedError{kNoGameFiles, "top"}},
        {"a linked archive is no archive",
         {"real/War2Dat.mpq", "top/War2Dat.mpq -> ../real/War2Dat.mpq"},
         "top",
         ExpectedError{kNoGameFiles, "top"}},
        {"a chosen link is followed",
         {"real/War2Dat.mpq", "chosen -> real"},
         "chosen",
         Expected{K::MpqFolder, "chosen", {"chosen/War2Dat.mpq"}, ""}},
        {"a broken link", {"broken -> nowhere"}, "broken", ExpectedError{kNotFound, "broken"}},
        {"a missing path", {}, "missing", ExpectedError{kNotFound, "missing"}},
        {"setup_game.exe that is no installer",
         {"setup_game.exe"},
         "setup_game.exe",
         ExpectedError{kUnreadableInstaller, "setup_game.exe"}},
        {"a data part alone",
         {"setup_game-1.bin"},
         "setup_game-1.bin",
         ExpectedError{kUnreadableInstaller, "setup_game-1.bin"}},
        {"installers in the chosen folder, the first in path order",
         {"top/setup_game.exe", "top/Setup_Other.exe", "top/sub/"},
         "top",
         ExpectedError{kUnreadableInstaller, "top/Setup_Other.exe"}},
        {"an installer in a sub-folder is not tried",
         {"top/sub/setup_game.exe"},
         "top",
         ExpectedError{kNoGameFiles, "top"}},
        {"game.iso that is no image",
         {"game.iso"},
         "game.iso",
         ExpectedError{kNoGameFiles, "game.iso"}},
        {"game.cue goes to the CD image import",
         {"game.cue"},
         "game.cue",
         ExpectedError{kCdUnreadable, "game.cue"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir dir;
        make_tree(dir.path(), c.tree);
        expect_result(detect_source_quiet(dir / c.chosen), dir.path(), c.want);
    }
}

// A file system with nothing in it but what a test's fake adds.
struct FakeFiles : public FileSystem {
    IoResult<FileInfo> status(const fs::path&) override { return fail(); }
    // Goes through the virtual status, so a fake that overrides status answers both calls alike.
    IoResult<FileInfo> symlink_status(const fs::path& p) override { return status(p); }
    IoResult<std::vector<FolderEntry>> list(const fs::path&) override { return fail(); }
    IoResult<std::unique_ptr<Stream>> open_read(const fs::path&) override { return fail(); }
    IoResult<std::unique_ptr<WriteFile>> create_file(const fs::path&) override { return fail(); }
    IoResult<void> create_folders(const fs::path&) override { return fail(); }
    IoResult<void> rename(const fs::path&, const fs::path&) override { return fail(); }
    IoResult<void> link(const fs::path&, const fs::path&) override { return fail(); }
    IoResult<void> remove_all(const fs::path&) override { return fail(); }
    IoResult<void> flush(const fs::path&) override { return fail(); }
    IoResult<void> flush_file_system(const fs::path&) override { return fail(); }
    IoResult<fs::path> canonical(const fs::path&) override { return fail(); }
    IoResult<fs::path> temp_folder() override { return fail(); }
    std::uint32_t process_id() override { return 1; }
    // One unexpected value converts to every IoResult above, whatever it holds on success.
    static std::unexpected<std::error_code> fail() {
        return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    }
};

TEST(DetectTest, AnIsoImageGoesToTheCdImageImport) {
    testkit::TempDir dir;
    const std::vector<testkit::TreeFile> files{{"War2Dat.mpq", {1, 2, 3}}};
    testkit::write_tree(dir / "disc", files);
    testkit::xorriso_image(dir / "disc", dir / "game.iso", true);
    const auto source = detect_source_quiet(dir / "game.iso");
    ASSERT_TRUE(source) << source.error().fmt();
    EXPECT_EQ(source->kind, SourceKind::CdImage);
    // The Source keeps the path the player chose, while its archives lie in the folder the image
    // was unpacked to.
    EXPECT_EQ(source->path, dir / "game.iso");
    ASSERT_TRUE(source->unpack_folder);
    EXPECT_EQ(source->archives, std::vector{source->unpack_folder->path() / "War2Dat.mpq"});
}

TEST(DetectTest, SingleArchiveFolders) {
    testkit::TempDir dir;
    make_tree(dir.path(), {"GAME.MPQ"});
    // A bare name is looked up in the current folder, which belongs to the whole process. It is
    // put back before the first ASSERT, as a failure would otherwise leave later tests in the
    // temporary folder.
    const fs::path was = fs::current_path();
    fs::current_path(dir.path());
    const auto bare = detect_source_quiet("GAME.MPQ");
    fs::current_path(was);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->kind, SourceKind::SingleMpq);
    EXPECT_EQ(bare->folder, fs::path());
    EXPECT_EQ(bare->archives, std::vector<fs::path>{"GAME.MPQ"});
    EXPECT_FALSE(bare->maps);

    // At the root the folder is the root; no file is written there, only the name is looked
    // at, through a file system that says the file is there.
    struct RootFile final : public FakeFiles {
        // Only status is overridden: the open in detect_file still fails, but with
        // no_such_file_or_directory, which is not a refusal, so the .mpq rule is reached.
        IoResult<FileInfo> status(const fs::path&) override { return FileInfo{EntryType::File, 1}; }
    } root_file;
    const auto root = detect_source("/GAME.MPQ", {}, root_file);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->folder, fs::path("/"));
}

TEST(DetectTest, NameRules) {
    const struct {
        const char* name;
        bool mpq;
    } extensions[] = {{"War2Dat.MPQ", true}, {".mpq", false},      {"a.b.mpq", true},
                      {"mpq", false},        {"x.mpq.bak", false}, {"\xff.mpq", true}};
    // .mpq and mpq have no extension, the one because its dot comes first and the other because it
    // has no dot; x.mpq.bak has bak, after the last dot. The byte 0xff is replaced when the name
    // is made UTF-8, which leaves the dot and the letters after it.
    for (const auto& c : extensions) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(has_extension(c.name, "mpq"), c.mpq);
    }
    const struct {
        const char* name;
        bool installer;
    } installers[] = {{"setup.exe", true},
                      {"SETUP_X-1.BIN", true},
                      {"setup", false},
                      {"xsetup.exe", false},
                      {"setup.txt", false}};
    for (const auto& c : installers) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_gog_installer_name(c.name), c.installer);
    }
    // Components first, bytes unsigned: "a/b" before "a-b", "Z" before "a" before "\xe9".
    EXPECT_TRUE(path_less("a/b", "a-b"));
    EXPECT_TRUE(path_less("Z", "a"));
    EXPECT_TRUE(path_less("a", std::string("\xe9")));
    EXPECT_TRUE(path_less("a", "a/b"));
    EXPECT_FALSE(path_less("a/b", "a/b"));
    // The same order as path iteration's, on paths with roots, runs of separators and trailing
    // separators.
    const std::vector<fs::path> paths = {"",    "/",    "a",   "a/", "a//b", "a/b",   "/a",
                                         "//a", "a/b/", "a-b", "A",  "\xe9", "a/./b", "b"};
    // Every path meets every other in both orders and itself too, 14 times 14 pairs. Some differ
    // in text but not in components: a//b and a/b both iterate as a, b, so neither comes before
    // the other, whereas a/b/ ends in an extra empty name and follows them.
    for (const auto& p : paths) {
        for (const auto& q : paths) {
            SCOPED_TRACE(p.native() + " vs " + q.native());
            const bool by_iteration = std::lexicographical_compare(
                p.begin(), p.end(), q.begin(), q.end(),
                [](const fs::path& x, const fs::path& y) { return x.native() < y.native(); });
            EXPECT_EQ(path_less(p, q), by_iteration);
        }
    }
}

// A generated tree wide enough that the folder count passes 20,000 before its third level is
// done: 150 folders below the top, 140 below each, War2Dat.mpq in the very last of them.
struct WideTree final : public FakeFiles {
    bool dos = false;  // b000/data holds GAME.WAR

    IoResult<FileInfo> status(const fs::path&) override { return FileInfo{EntryType::Folder, 0}; }
    IoResult<std::vector<FolderEntry>> list(const fs::path& folder) override {
        // The depth shows in this text: a dot for the top, b000 for the second level, b000/c000
        // for the third.
        const std::string at = folder.lexically_relative("/wide").generic_string();
        std::vector<FolderEntry> entries;
        const auto add = [&](std::string name, EntryType type) {
            entries.push_back({std::move(name), FileInfo{type, 0}});
        };
        if (at == ".") {
            // Three digits with leading zeros make byte order the same as number order, so
            // b149/c139 is the last folder of its level.
            for (int i = 0; i < 150; ++i) add(fmt::format("b{:03}", i), EntryType::Folder);
        } else if (at.size() == 4) {
            for (int j = 0; j < 140; ++j) add(fmt::format("c{:03}", j), EntryType::Folder);
            if (dos && at == "b000") add("data", EntryType::Folder);
        } else if (at == "b149/c139") {
            add("War2Dat.mpq", EntryType::File);
        } else if (at == "b000/data") {
            add("GAME.WAR", EntryType::File);
        }
        return entries;
    }
};

TEST(DetectTest, TheFolderCap) {
    WideTree tree;
    // The first two levels take 1 + 150 = 151 listings, and the third would add 150 * 140 =
    // 21,000. The 20,001st listing falls due at b141/c109, so the search stops before b149/c139
    // and its archive stays unfound. Relative to the root /, the chosen path reads wide.
    expect_result(detect_source("/wide", {}, tree), "/", ExpectedError{kNoGameFiles, "wide"});
    // The DOS flag set on the second level still tells once the count has stopped the search.
    tree.dos = true;
    expect_result(detect_source("/wide", {}, tree), "/", ExpectedError{kDos, ""});
}

TEST(DetectTest, UnreadableThroughTheSeam) {
    testkit::TempDir dir;
    make_tree(dir.path(), {"top/a/War2Dat.mpq", "top/b/War2Dat.mpq", "top/c/Install.mpq"});
    {
        SCOPED_TRACE("an unlistable folder is passed over");
        FailingFileSystem files;
        // The tie between top/a and top/b would go to top/a; with it unlistable, top/b has the
        // best score left.
        files.fail(Call::List, "top/a");
        expect_result(detect_source(dir / "top", {}, files), dir.path(),
                      Expected{SourceKind::MpqFolder, "top/b", {"top/b/War2Dat.mpq"}, ""});
    }
    {
        SCOPED_TRACE("an unreadable entry is passed over");
        FailingFileSystem files;
        // Both War2Dat.mpq files lose their info and score 0, so Install.mpq with its 2 wins in
        // top/c.
        files.fail(Call::EntryInfo, "War2Dat.mpq");
        expect_result(detect_source(dir / "top", {}, files), dir.path(),
                      Expected{SourceKind::MpqFolder, "top/c", {"top/c/Install.mpq"}, ""});
    }
    {
        SCOPED_TRACE("an unlistable chosen folder");
        FailingFileSystem files;
        // EIO is not one of the two refusals, so detect_folder goes on, finds nothing and reports
        // NoGameFiles.
        files.fail(Call::List, "top", EIO);
        expect_result(detect_source(dir / "top", {}, files), dir.path(),
                      ExpectedError{kNoGameFiles, "top"});
    }
    {
        SCOPED_TRACE("an unlistable found folder gives a source without archives");
        FailingFileSystem files;
        // top/a is listed twice, by the search and then by source_from_folder. The first listing
        // has to succeed for the folder to be found; the second fails and leaves the archives
        // empty.
        files.fail({Call::List, "top/a", EIO, 1});
        expect_result(detect_source(dir / "top", {}, files), dir.path(),
                      Expected{SourceKind::MpqFolder, "top/a", {}, ""});
    }
}

// A chosen folder or file this user may not read says so with its path, not that it holds
// no game files.
TEST(DetectTest, AChosenPathThatMayNotBeReadSaysSo) {
    testkit::TempDir dir;
    // Each path exists, so its status succeeds and the refusal comes from the call after it.
    make_tree(dir.path(), {"top/War2Dat.mpq", "game.iso", "setup_warcraft_2.exe", "other.dat"});
    struct Case {
        const char* what;
        std::string chosen;
        Call call;
        int error;
    };
    // EACCES and EPERM are the two codes is_refused knows. Without the early check these names
    // would end differently: the installer as UnreadableInstaller, other.dat as NoGameFiles.
    const std::vector<Case> cases = {
        {"a folder", "top", Call::List, EACCES},
        {"a folder, by the other refusal", "top", Call::List, EPERM},
        {"an image", "game.iso", Call::OpenRead, EACCES},
        {"an installer", "setup_warcraft_2.exe", Call::OpenRead, EACCES},
        {"any other file", "other.dat", Call::OpenRead, EACCES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FailingFileSystem files;
        files.fail(c.call, c.chosen, c.error);
        const fs::path chosen = dir / c.chosen;
        const auto got = detect_source(chosen, {}, files);
        ASSERT_FALSE(got);
        // The system's words are built from the same code, so the test holds whatever wording the
        // platform uses.
        EXPECT_EQ(got.error().fmt(),
                  "reading " + chosen.string() + ": " +
                      std::error_code(c.error, std::generic_category()).message());
    }
}

TEST(DetectTest, OddPaths) {
    testkit::TempDir dir;
    // These two bytes are not valid UTF-8. Names are made lossy for comparing alone, so the folder
    // has to come back with its bytes unchanged, or its path would lead nowhere.
    const std::string odd = "g\xff\xfe";
    make_tree(dir.path(), {odd + "/War2Dat.mpq"});
    const auto found = detect_source_quiet(dir.path());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->folder, dir / odd);
    EXPECT_EQ(found->archives[0].native(), (dir / odd / "War2Dat.mpq").native());

    // A FIFO is no regular file: it is searched as a folder, without waiting for a writer.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    expect_result(detect_source_quiet(dir / "fifo"), dir.path(),
                  ExpectedError{kNoGameFiles, "fifo"});
    // A device takes the same way as the FIFO: it is no regular file and can't be listed, so
    // nothing is found.
    expect_result(detect_source_quiet("/dev/null"), "/", ExpectedError{kNoGameFiles, "dev/null"});
    const auto empty = detect_source_quiet("");
    ASSERT_FALSE(empty);
    ASSERT_NE(empty.error().get<ImportError::NotFound>(), nullptr);
    EXPECT_EQ(empty.error().get<ImportError::NotFound>()->path, fs::path());
}

}  // namespace
}  // namespace kh::import
