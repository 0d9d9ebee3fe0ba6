/*
 * Runs DiskStorage and the free functions of storage.h against real files. A test makes a
 * temporary folder, lays the client's folders out in it with folders_in, builds a storage on them
 * and checks the results both through the storage and by looking at the disk directly. The later
 * write tests drive the replacing writers through one table, so that links, a full disk, odd names
 * and unwritable folders meet the same checks for saves, settings, replays and received maps. Some
 * tests change state of the whole process (working folder, file size limit, signal handling) and
 * must put it back before the next one runs.
 */
#include "client/host/storage.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/core.h>

#include "testkit/folders.h"
#include "testkit/temp_dir.h"

namespace kh::storage {
namespace {

namespace fs = std::filesystem;

// Takes the length from the view, so NUL bytes inside the text are kept and no terminating one is
// added.
Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

using testkit::folders_in;

// Sorted, since a folder is iterated in no set order. A folder that cannot be opened gives an
// empty list instead of an exception, so an empty result alone does not prove that the folder
// exists. Names starting with a dot are included, which is how a leftover temporary shows up in
// the exact lists the tests compare with.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Files may not grow past `bytes` while it lives, so a write fails half-way.
class FileSizeLimit {
  public:
    // Passing RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process. With the signal
    // ignored, the write returns an error instead, which is what the storage is to handle. The
    // limit holds for the whole process and every file it writes, so keep the object's scope as
    // small as the writes under test.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        // Lowers the soft limit and leaves the hard one: an unprivileged process could not raise a
        // lowered hard limit again, and the destructor would fail to restore it.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit goes back first and the handler second, so there is no moment when the low limit
    // meets the default action of the signal.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }

  private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
};

TEST(DiskStorage, SavedGamesAreWrittenListedReadAndRemoved) {
    const testkit::TempDir dir;
    const DiskStorage storage(folders_in(dir.path()));
    EXPECT_TRUE(storage.list_folder().empty());  // the folder does not exist yet
    EXPECT_EQ(storage.write_data_file("one.sav", bytes_of("first")), WriteOutcome::Written);
    EXPECT_EQ(storage.write_data_file("one.sav", bytes_of("second")), WriteOutcome::Written);
    // Two entries the listing must pass over: a subfolder, whose files are not walked either, and
    // a file whose name holds the byte 0xff, which no UTF-8 text contains.
    dir.write("user/sub/x.sav", "in a folder");
    dir.write("user/bad\xff.sav", "not UTF-8");
    EXPECT_EQ(storage.list_folder(), std::vector<std::string>{"one.sav"});
    EXPECT_EQ(storage.read_data_file("one.sav"), bytes_of("second"));
    EXPECT_TRUE(storage.remove_data_file("one.sav"));
    EXPECT_FALSE(storage.read_data_file("one.sav"));
    // Removing a file that is already gone is an error, not a silent success.
    EXPECT_FALSE(storage.remove_data_file("one.sav"));
}

TEST(DiskStorage, AFolderThatCannotBeCreatedGivesNotCreated) {
    const testkit::TempDir dir;
    // The save folder's own path is taken by a regular file, so creating the folder fails before
    // any file is tried. The settings file lies in the same folder and fails with it.
    dir.write("user", "a file where the save folder would be");
    const DiskStorage storage(folders_in(dir.path()));
    EXPECT_EQ(storage.write_data_file("a.sav", bytes_of("x")), WriteOutcome::NotCreated);
    EXPECT_FALSE(storage.write_settings(bytes_of("x")));
    if (::geteuid() == 0) return;  // the superuser writes into read-only folders
    const testkit::TempDir other;
    fs::create_directory(other / "user");
    // Without write permission the folder can still be entered and read, but no file can be made
    // in it. The outcome is therefore NotCreated, not Failed: the write never gets as far as its
    // first byte.
    fs::permissions(other / "user", fs::perms::owner_read | fs::perms::owner_exec);
    const DiskStorage read_only(folders_in(other.path()));
    EXPECT_EQ(read_only.write_data_file("a.sav", bytes_of("x")), WriteOutcome::NotCreated);
    fs::permissions(other / "user", fs::perms::owner_all);
}

TEST(DiskStorage, AFailedWriteLeavesTheOldFileWhole) {
    const testkit::TempDir dir;
    const DiskStorage storage(folders_in(dir.path()));
    ASSERT_EQ(storage.write_data_file("a.sav", bytes_of("old save")), WriteOutcome::Written);
    ASSERT_TRUE(storage.write_settings(bytes_of("old settings")));
    ASSERT_TRUE(storage.write_user_file("screen000.pcx", bytes_of("old picture")));
    ASSERT_TRUE(storage.write_replay("r.khrep", bytes_of("old replay")));
    // 64 KiB against a limit of 1024 bytes: the file can be created and its start written, and
    // then the write fails. This reaches the Failed outcome, where the read-only folder above
    // reaches NotCreated.
    const Bytes big(64 * 1024, 7);
    {
        const FileSizeLimit limit(1024);
        EXPECT_EQ(storage.write_data_file("a.sav", big), WriteOutcome::Failed);
        EXPECT_FALSE(storage.write_settings(big));
        EXPECT_FALSE(storage.write_user_file("screen000.pcx", big));
        EXPECT_FALSE(storage.write_replay("r.khrep", big));
        EXPECT_FALSE(storage.save_received_map("m.pud", 1, big));
    }
    EXPECT_EQ(storage.read_data_file("a.sav"), bytes_of("old save"));
    EXPECT_EQ(storage.read_settings(), bytes_of("old settings"));
    // Nothing half-written is left beside them.
    EXPECT_EQ(names_in(dir / "user"), (std::vector<std::string>{"a.sav", "received-maps", "replays",
                                                                "screen000.pcx", "settings.txt"}));
    EXPECT_EQ(names_in(dir / "user" / "replays"), std::vector<std::string>{"r.khrep"});
    // The list above already shows that the received-maps folder exists, so empty here means that
    // the failed write made the folder and left no file in it.
    EXPECT_TRUE(names_in(dir / "user" / "received-maps").empty());
}

TEST(DiskStorage, NamesMustBeSingleFileNames) {
    const testkit::TempDir dir;
    dir.write("user/inside/x.sav", "x");
    dir.write("secret", "outside");
    const DiskStorage storage(folders_in(dir.path()));
    // The last entry needs its explicit length: taken as a plain C string it would end at the NUL
    // and become "a", a valid name. The path with "inside" names a file that really exists, so its
    // refusal comes from the name and not from a missing file.
    const std::string_view refused[] = {"",
                                        ".",
                                        "..",
                                        "../secret",
                                        "inside/x.sav",
                                        "inside\\x.sav",
                                        "C:x",
                                        "/etc/passwd",
                                        std::string_view("a\0b", 3)};
    for (const std::string_view name : refused) {
        SCOPED_TRACE(std::string(name));
        EXPECT_EQ(storage.read_data_file(name).error(), not_a_single_name());
        EXPECT_EQ(storage.write_data_file(name, bytes_of("x")), WriteOutcome::NotCreated);
        EXPECT_EQ(storage.remove_data_file(name).error(), not_a_single_name());
        EXPECT_FALSE(storage.user_file_exists(name));
        EXPECT_EQ(storage.write_user_file(name, bytes_of("x")).error(), not_a_single_name());
        EXPECT_EQ(storage.write_replay(name, bytes_of("x")).error(), not_a_single_name());
    }
    // The loop asked to remove this very file by "inside/x.sav", so its survival shows that the
    // refusal came before the disk was touched.
    EXPECT_TRUE(fs::exists(dir / "user" / "inside" / "x.sav"));
    EXPECT_TRUE(storage.user_file_exists("inside"));  // a folder counts
    EXPECT_FALSE(storage.user_file_exists("screen000.pcx"));
}

TEST(DiskStorage, ReceivedMapsAreNamedByTheirStemAndHash) {
    const std::string forty(40, 'a');
    // The steps and their order, read from the cases: take what follows the last slash of either
    // kind, drop the extension at the last dot, drop the characters not allowed, cut to 40, trim
    // blanks, and fall back to "map" when nothing is left. The order shows with 39 letters and "
    // tail": the cut leaves 39 letters and a blank, and the trim then takes the blank. Trimming
    // first would leave a name that ends in one.
    const struct {
        const char* name;
        std::string map_name;
        std::uint64_t hash;
        std::string file;
    } cases[] = {
        {"the Part's example", "Maps\\Big Isle (2).pud", 255, "Big Isle 2-00000000000000ff.pud"},
        {"forward slash", "x/y/Two Rivers.PUD", 0xfedcba9876543210,
         "Two Rivers-fedcba9876543210.pud"},
        {"no extension", "plain", 1, "plain-0000000000000001.pud"},
        {"last dot only", "a.b.pud", 1, "ab-0000000000000001.pud"},
        {"nothing before the dot", ".pud", 2, "map-0000000000000002.pud"},
        {"only dropped characters", "?!.pud", 2, "map-0000000000000002.pud"},
        {"only blanks", "   .pud", 2, "map-0000000000000002.pud"},
        {"cut to 40 before trimming", forty.substr(1) + " tail.pud", 3,
         forty.substr(1) + "-0000000000000003.pud"},
        {"cut to 40", forty + "bb.pud", 3, forty + "-0000000000000003.pud"},
        {"only the last piece", "../../etc.pud", 4, "etc-0000000000000004.pud"},
        {"non-ASCII dropped", "M\xc3\xa4p.pud", 5, "Mp-0000000000000005.pud"},
    };
    for (const auto& c : cases) EXPECT_EQ(received_map_name(c.map_name, c.hash), c.file) << c.name;

    const testkit::TempDir dir;
    const DiskStorage storage(folders_in(dir.path()));
    const auto path = storage.save_received_map("Maps\\Big Isle (2).pud", 255, bytes_of("v1"));
    ASSERT_TRUE(path);
    EXPECT_EQ(fs::path(*path), dir / "user" / "received-maps" / "Big Isle 2-00000000000000ff.pud");
    // The folder part of the name does not count, so "Big Isle (2).pud" with the same hash lands
    // on the same file and the second copy replaces the first.
    ASSERT_TRUE(storage.save_received_map("Big Isle (2).pud", 255, bytes_of("v2")));
    EXPECT_EQ(storage.read_if_exists(*path).value(), bytes_of("v2"));
    EXPECT_EQ(names_in(dir / "user" / "received-maps"),
              std::vector<std::string>{"Big Isle 2-00000000000000ff.pud"});
}

TEST(DiskStorage, ReadIfExistsGivesNothingForMissingPathsAndFolders) {
    const testkit::TempDir dir;
    const auto file = dir.write("m.pud", "map");
    const DiskStorage storage(folders_in(dir.path()));
    EXPECT_EQ(storage.read_if_exists(file).value(), bytes_of("map"));
    EXPECT_EQ(storage.read_if_exists(dir.path()).value(), std::nullopt);
    EXPECT_EQ(storage.read_if_exists(dir / "missing.pud").value(), std::nullopt);
    // A path that goes on below a regular file gives the system's "not a directory" error rather
    // than "no such file". It counts as missing all the same, so the result is a success that
    // holds nothing.
    EXPECT_EQ(storage.read_if_exists(file / "below").value(), std::nullopt);
}

TEST(DiskStorage, ReplaysReplaceOlderOnesAndUserFilesNever) {
    const testkit::TempDir dir;
    const DiskStorage storage(folders_in(dir.path()));
    ASSERT_TRUE(storage.write_replay("a.khrep", bytes_of("1")));
    ASSERT_TRUE(storage.write_replay("a.khrep", bytes_of("22")));
    EXPECT_EQ(storage.read_if_exists(dir / "user" / "replays" / "a.khrep").value(), bytes_of("22"));
    EXPECT_EQ(names_in(dir / "user" / "replays"), std::vector<std::string>{"a.khrep"});
    ASSERT_TRUE(storage.write_user_file("screen000.pcx", bytes_of("pic")));
    EXPECT_TRUE(storage.user_file_exists("screen000.pcx"));
    // The contrast with the replay above: a replay's second write replaces the first, while a user
    // file's second write fails and leaves the first picture in place.
    const auto again = storage.write_user_file("screen000.pcx", bytes_of("other"));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), std::errc::file_exists);
    EXPECT_EQ(storage.read_if_exists(dir / "user" / "screen000.pcx").value(), bytes_of("pic"));
}

TEST(DiskStorage, SettingsGoWhereTheOptionSays) {
    const testkit::TempDir dir;
    auto folders = folders_in(dir.path());
    folders.settings_file = dir / "deep" / "er" / "my.txt";
    const DiskStorage storage(folders);
    // Reading fails while the file is missing. The two missing folders above it are made by the
    // write that follows.
    EXPECT_FALSE(storage.read_settings());
    ASSERT_TRUE(storage.write_settings(bytes_of("game_speed=5\n")));
    EXPECT_EQ(storage.read_settings(), bytes_of("game_speed=5\n"));
    EXPECT_EQ(names_in(dir / "deep" / "er"), std::vector<std::string>{"my.txt"});
}

TEST(DiskStorage, ASettingsFileWithoutAFolderIsInTheWorkingFolder) {
    const testkit::TempDir dir;
    const fs::path before = fs::current_path();
    // The working folder belongs to the whole process and decides where a relative path such as
    // "settings.txt" lands. That path has no parent folder, so the write must cope with an empty
    // folder name when it makes the folder and places its temporary.
    fs::current_path(dir.path());
    auto folders = folders_in(dir.path());
    folders.settings_file = "settings.txt";
    const DiskStorage storage(folders);
    // The result is kept and checked later: the working folder goes back first, so that neither
    // the checks nor the removal of `dir` run from inside the temporary folder.
    const bool written = storage.write_settings(bytes_of("x")).has_value();
    fs::current_path(before);
    EXPECT_TRUE(written);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"settings.txt"});
}

TEST(DiskStorage, TimeIsFixedInScriptedRuns) {
    const testkit::TempDir dir;
    DiskStorage storage(folders_in(dir.path()));
    // Holds on a machine whose clock is past the scripted moment; a clock set back before it fails
    // here.
    EXPECT_GT(storage.now_unix(), kScriptedNow);
    storage.fix_now(kScriptedNow);
    EXPECT_EQ(storage.now_unix(), 1700000000u);
    EXPECT_EQ(storage.now_unix(), 1700000000u);
}

TEST(DiskStorage, ModsOnlyOnceStartUpAppliesThem) {
    const testkit::TempDir dir;
    dir.write("data/mods/Tweaks/mod.toml", "name = \"Tweaks\"\n");
    DiskStorage storage(folders_in(dir.path()));
    EXPECT_TRUE(storage.mods().empty());
    EXPECT_TRUE(storage.mod_set()->mods().empty());
    // The set passed is empty, yet mods() then finds one mod: it reports what lies in the mods
    // folder, while mod_set() hands back the set it was given. Before this call mod_set() already
    // points at an empty set, so callers may use it without a null check.
    storage.use_mods(dir / "data" / "mods", std::make_shared<const mods::ModSet>());
    ASSERT_EQ(storage.mods().size(), 1u);
    EXPECT_EQ(storage.mods()[0].name, "Tweaks");
}

TEST(DiskStorage, GameFilesResolveIgnoringCase) {
    const testkit::TempDir dir;
    dir.write("data/game/Rez/Network.TBL", "table");
    const DiskStorage storage(folders_in(dir.path()));
    auto stream = storage.load_game_files("rez\\network.tbl");
    // Two separate checks: the outer one that the load did not fail, the inner one that a stream
    // was found. An absent file passes the first and gives nullptr, as the next lines expect, and
    // so does a name that climbs out of the folder.
    ASSERT_TRUE(stream && *stream);
    EXPECT_EQ(read_to_end(**stream), bytes_of("table"));
    EXPECT_EQ(storage.load_game_files("rez\\missing.tbl").value(), nullptr);
    EXPECT_EQ(storage.load_game_files("..\\secret").value(), nullptr);
    // The names a loose file's first piece must be among, lower-cased.
    EXPECT_EQ(storage.game_top_names(), (std::vector<std::string>{".", "..", "rez"}));
}

// ---- the maps listing

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

std::shared_ptr<const mods::ModSet> mod_set(const fs::path& mods_folder,
                                            std::vector<std::string> names) {
    // The named mods must load: the result is unwrapped without a look at its error.
    auto loaded = mods::load_mods(mods_folder, names);
    return std::make_shared<const mods::ModSet>(std::move(loaded.value()));
}

TEST(ListMaps, NamesTheMapsOfTheMapsFolderAsArchiveNames) {
    const testkit::TempDir dir;
    dir.write("data/game/MAPS/ISLAND.PUD", "m");
    dir.write("data/game/MAPS/notes.txt", "t");
    dir.write("data/game/MAPS/pud", "not a map");
    // The standard library's extension() is empty for ".pud", because a leading dot starts a
    // hidden file's name. The listing counts it as a map, so the match has to be on the end of the
    // name. The "pud" above lacks the dot and is no map.
    dir.write("data/game/MAPS/.pud", "a map");
    // The listing does not drop a name that is not UTF-8, as the saves' listing does: the bad byte
    // comes out as the replacement character U+FFFD, the bytes ef bf bd in the expected list.
    dir.write("data/game/MAPS/bad\xff.pud", "a map");
    fs::create_symlink(dir / "gone.pud", dir / "data/game/MAPS/dangling.pud");
    dir.write("data/game/other/x.pud", "not in the maps folder");
    const DiskStorage storage(folders_in(dir.path()));
    EXPECT_EQ(
        sorted(storage.list_maps()),
        (std::vector<std::string>{"Maps\\.pud", "Maps\\ISLAND.PUD", "Maps\\bad\xef\xbf\xbd.pud"}));
}

TEST(ListMaps, WalksSubfoldersDepthFirst) {
    const testkit::TempDir dir;
    for (const char* file :
         {"Ladder/a.pud", "Ladder/Deep/b.pud", "Ladder/Deep/c.pud", "z.pud", "Other/o.pud"}) {
        dir.write(std::string("data/game/Maps/") + file, "m");
    }
    const DiskStorage storage(folders_in(dir.path()));
    const auto list = storage.list_maps();
    EXPECT_EQ(sorted(list), (std::vector<std::string>{
                                "Maps\\Ladder\\Deep\\b.pud", "Maps\\Ladder\\Deep\\c.pud",
                                "Maps\\Ladder\\a.pud", "Maps\\Other\\o.pud", "Maps\\z.pud"}));
    // A folder's maps come together, its subfolder's within them.
    const auto at = [&](std::string_view name) {
        return std::find(list.begin(), list.end(), name) - list.begin();
    };
    // The system decides which of the two comes first, so the distance is taken without its sign.
    // Deep holds nothing else, so its two maps must be neighbours.
    EXPECT_EQ(std::abs(at("Maps\\Ladder\\Deep\\b.pud") - at("Maps\\Ladder\\Deep\\c.pud")), 1);
    const auto ladder = {at("Maps\\Ladder\\a.pud"), at("Maps\\Ladder\\Deep\\b.pud"),
                         at("Maps\\Ladder\\Deep\\c.pud")};
    // Three different positions that span only 2 leave no room for another map between them,
    // whatever their order: 1, 2 and 3 give 3 - 1 = 2.
    EXPECT_EQ(std::max(ladder) - std::min(ladder), 2);
}

TEST(ListMaps, LinksBackIntoTheTreeAreWalkedOnce) {
    const testkit::TempDir dir;
    dir.write("data/game/Maps/A/x.pud", "m");
    // One link leads back to the top of the walk and the other gives A a second name. Without the
    // check on visited folders the first would nest loop\A\loop ever deeper, and the second would
    // list x.pud twice.
    fs::create_directory_symlink(dir / "data/game/Maps", dir / "data/game/Maps/A/loop");
    fs::create_directory_symlink(dir / "data/game/Maps/A", dir / "data/game/Maps/B");
    const DiskStorage storage(folders_in(dir.path()));
    const auto list = storage.list_maps();
    ASSERT_EQ(list.size(), 1u);
    // Whichever of A and B the system returns first is walked, and the other is then known by its
    // inode and skipped. Both names are right, so the test accepts either.
    EXPECT_TRUE(list[0] == "Maps\\A\\x.pud" || list[0] == "Maps\\B\\x.pud") << list[0];
}

TEST(ListMaps, AddsTheModsMapsNotYetListed) {
    const testkit::TempDir dir;
    dir.write("data/game/Maps/Island.pud", "m");
    dir.write("data/mods/one/maps/ISLAND.pud", "same name, other case");
    dir.write("data/mods/one/maps/Extra.pud", "m");
    dir.write("data/mods/two/Maps/extra.PUD", "again");
    DiskStorage storage(folders_in(dir.path()));
    // Names are compared ignoring case and the first one found stays: the game's Island.pud hides
    // the mod's ISLAND.pud, and Extra.pud of "one" hides extra.PUD of "two". One map is left from
    // each side, so the expected order holds without sorting.
    storage.use_mods(dir / "data/mods", mod_set(dir / "data/mods", {"one", "two"}));
    EXPECT_EQ(storage.list_maps(),
              (std::vector<std::string>{"Maps\\Island.pud", "Maps\\Extra.pud"}));

    const testkit::TempDir no_game;
    no_game.write("data/mods/one/maps/Extra.pud", "m");
    DiskStorage mods_only(folders_in(no_game.path()));
    mods_only.use_mods(no_game / "data/mods", mod_set(no_game / "data/mods", {"one"}));
    EXPECT_EQ(mods_only.list_maps(), std::vector<std::string>{"Maps\\Extra.pud"});
}

// ---- Writes that are interrupted, concurrent or aimed through links

bool has_temporaries(const fs::path& folder) {
    const auto names = names_in(folder);
    return std::any_of(names.begin(), names.end(),
                       [](const std::string& name) { return is_temporary_name(name); });
}

std::string contents(const fs::path& file) {
    // Reads under the saves' limit of 64 MiB. A failed read becomes a text that no test writes, so
    // it shows up as a mismatch in the caller's comparison.
    const auto bytes = read_regular_file(file, ReadLimit::Save);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<unreadable>");
}

// One writer of the storage, by the name it is given, and where that name lands.
struct Writer {
    const char* kind;
    // Folds the writers' different results into one answer, true when the file was written. The
    // settings writer ignores the name, and so does its target, since the settings have a single
    // file.
    std::function<bool(const DiskStorage&, const std::string&, const Bytes&)> write;
    std::function<fs::path(const host::Folders&, const std::string&)> target;
};

std::vector<Writer> writers() {
    // These writers replace an older file of the same name. User files are left out because they
    // refuse a taken name; they have tests of their own below.
    return {
        {"save",
         [](const DiskStorage& s, const std::string& name, const Bytes& b) {
             return s.write_data_file(name, b) == WriteOutcome::Written;
         },
         [](const host::Folders& f, const std::string& name) { return f.save / name; }},
        {"settings",
         [](const DiskStorage& s, const std::string&, const Bytes& b) {
             return s.write_settings(b).has_value();
         },
         [](const host::Folders& f, const std::string&) { return f.settings_file; }},
        {"replay",
         [](const DiskStorage& s, const std::string& name, const Bytes& b) {
             return s.write_replay(name, b).has_value();
         },
         [](const host::Folders& f, const std::string& name) { return f.replays / name; }},
        {"received map",
         [](const DiskStorage& s, const std::string& name, const Bytes& b) {
             // The hash must be the one that the target below uses, as it is part of the file's
             // name: "m.pud" with 7 is stored as "m-0000000000000007.pud".
             return s.save_received_map(name, 7, b).has_value();
         },
         [](const host::Folders& f, const std::string& name) {
             return f.received_maps / received_map_name(name, 7);
         }},
    };
}

// The superuser writes into read-only folders; an immutable folder stops it too.
bool make_unwritable(const fs::path& folder, bool unwritable) {
    // Taking away write permission is enough for an ordinary user. The superuser needs the
    // immutable flag, which not every file system supports; false then tells the caller to skip.
    // Either way it must be undone before the temporary folder is removed, since nothing can be
    // deleted from such a folder.
    if (::geteuid() != 0) {
        fs::permissions(folder, unwritable ? fs::perms::owner_read | fs::perms::owner_exec
                                           : fs::perms::owner_all);
        return true;
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    // Changes one bit of the flags just read, so that the folder's other attributes survive both
    // calls.
    flags = unwritable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
}

struct WriteCase {
    const char* name;
    std::string file_name;
    // Prepares the folder before the write; false skips the case here.
    std::function<bool(const fs::path& target, const fs::path& outside)> plant;
    bool succeeds;
    std::function<void()> undo = [] {};
};

TEST(SafeWrites, EveryWriterFailsCleanlyOrWritesItsOwnFile) {
    // 255 bytes is the longest file name the usual Linux file systems take. A temporary named by
    // adding to the target's name would not fit, while one named by its hash stays at 42 bytes.
    const std::string long_name = std::string(251, 'n') + ".sav";  // 255 bytes
    const Bytes old = bytes_of("old contents");
    const Bytes fresh = bytes_of("new contents, longer than the limit of the full disk");
    for (const Writer& writer : writers()) {
        const WriteCase cases[] = {
            {"a link planted at the target's name", "linked.sav",
             [](const fs::path& target, const fs::path& outside) {
                 // Puts the link where the old file was. Renaming over a link replaces the link
                 // itself, so the new contents must end up in a real file here and the file
                 // outside must stay as it is.
                 fs::remove(target);
                 fs::create_symlink(outside, target);
                 return true;
             },
             true},
            {"links planted at a leftover's and the old fixed temporaries' names", "planted.sav",
             [](const fs::path& target, const fs::path& outside) {
                 // The process id 7ffffffe lies above the highest that Linux gives out, so this
                 // name looks like the leftover of a writer that is gone. The next write must
                 // remove the link itself without touching the file it points at.
                 const std::string dead = temporary_prefix(target.filename().native()) +
                                          "7ffffffe-00000000.tmp";  // no such process
                 fs::path part = target;
                 fs::create_symlink(outside, target.parent_path() / dead);
                 fs::create_symlink(outside, part.replace_extension(".part"));
                 fs::create_symlink(outside, target.string() + ".part");
                 return true;
             },
             true},
            {"a full disk", "full.sav", [](const fs::path&, const fs::path&) { return true; },
             false},
            {"a 255-byte name", long_name, [](const fs::path&, const fs::path&) { return true; },
             true},
            {"a name that is not UTF-8", "bad\xff.sav",
             [](const fs::path&, const fs::path&) { return true; },
             std::string_view(writer.kind) != "save"},
        };
        // The folder is new for every pair of writer and case, so nothing planted for one can
        // affect another. The name that is not UTF-8 fails for saves alone: settings ignore the
        // name, a received map's name loses the byte, and a replay keeps it.
        for (const WriteCase& c : cases) {
            SCOPED_TRACE(fmt::format("{}: {}", writer.kind, c.name));
            const testkit::TempDir dir;
            auto folders = folders_in(dir.path());
            // The settings writer ignores the name it is given, so the long name has to reach it
            // through the folders, and before the storage is built from them.
            if (c.file_name == long_name) folders.settings_file = folders.user / long_name;
            const DiskStorage storage(folders);
            const fs::path outside = dir.write("outside", "outside");
            const fs::path target = writer.target(folders, c.file_name);
            // Besides giving the old contents, this first write creates the target's folder, which
            // the planted links need. It may fail only in a case that is expected to fail, such as
            // the save whose name is not UTF-8.
            const bool had_old = writer.write(storage, c.file_name, old);
            ASSERT_TRUE(had_old || !c.succeeds);
            ASSERT_TRUE(c.plant(target, outside));
            bool written = false;
            if (std::string_view(c.name) == "a full disk") {
                // Set after the old file is written and lifted before the checks. The new text is
                // longer than 16 bytes, so its write breaks off part-way.
                const FileSizeLimit limit(16);
                written = writer.write(storage, c.file_name, fresh);
            } else {
                written = writer.write(storage, c.file_name, fresh);
            }
            EXPECT_EQ(written, c.succeeds);
            if (c.succeeds) {
                EXPECT_EQ(contents(target), "new contents, longer than the limit of the full disk");
                EXPECT_FALSE(fs::is_symlink(target));
            } else if (had_old) {
                EXPECT_EQ(contents(target), "old contents");
            }
            EXPECT_EQ(contents(outside), "outside");
            EXPECT_FALSE(has_temporaries(target.parent_path()));
        }
    }
}

// A user file is only ever a new one: whatever holds its name stays, and no temporary is left.
TEST(SafeWrites, AUserFileNeverTakesTheNameOfAnother) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& target, const fs::path& outside)> plant;
        std::errc error;
    };
    const Case cases[] = {
        {"a file", [](const fs::path& target, const fs::path&) { std::ofstream(target) << "old"; },
         std::errc::file_exists},
        {"a link to a file outside",
         [](const fs::path& target, const fs::path& outside) {
             fs::create_symlink(outside, target);
         },
         std::errc::file_exists},
        {"a dangling link",
         [](const fs::path& target, const fs::path& outside) {
             // The link's target does not exist, so a check that follows links would call the name
             // free. It is taken all the same, and the write must neither replace the link nor
             // create "nowhere" through it.
             fs::create_symlink(outside.parent_path() / "nowhere", target);
         },
         std::errc::file_exists},
        {"a folder", [](const fs::path& target, const fs::path&) { fs::create_directory(target); },
         std::errc::file_exists},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testkit::TempDir dir;
        const auto folders = folders_in(dir.path());
        const DiskStorage storage(folders);
        const fs::path outside = dir.write("outside", "outside");
        fs::create_directories(folders.user);
        const fs::path target = folders.user / "screen000.pcx";
        c.plant(target, outside);
        // symlink_status looks at the link itself. A status that follows links would report the
        // file outside and miss a link that had been replaced.
        const auto status_before = fs::symlink_status(target).type();
        const auto written = storage.write_user_file("screen000.pcx", bytes_of("new"));
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), c.error);
        EXPECT_EQ(fs::symlink_status(target).type(), status_before);
        EXPECT_EQ(contents(outside), "outside");
        if (fs::is_regular_file(fs::symlink_status(target))) {
            EXPECT_EQ(contents(target), "old");
        }
        EXPECT_FALSE(has_temporaries(folders.user));
    }
}

// Two threads take one new name at once: exactly one of them gets it, whole.
TEST(SafeWrites, OfTwoWritersOfOneNewUserFileOneWins) {
    for (int round = 0; round < 20; ++round) {
        const testkit::TempDir dir;
        const auto folders = folders_in(dir.path());
        const DiskStorage storage(folders);
        // The two contents differ in letter and in length, so a mixture or a cut-off file equals
        // neither. The rounds repeat because the threads meet at a different point each time.
        const Bytes a(50'000, 'a');
        const Bytes b(60'000, 'b');
        std::atomic<int> wins{0};
        std::thread first([&] { wins += storage.write_user_file("screen001.pcx", a) ? 1 : 0; });
        std::thread second([&] { wins += storage.write_user_file("screen001.pcx", b) ? 1 : 0; });
        first.join();
        second.join();
        EXPECT_EQ(wins.load(), 1) << round;
        const std::string now = contents(folders.user / "screen001.pcx");
        EXPECT_TRUE(now == std::string(a.begin(), a.end()) ||
                    now == std::string(b.begin(), b.end()))
            << round;
        EXPECT_FALSE(has_temporaries(folders.user)) << round;
    }
}

TEST(SafeWrites, AnUnwritableFolderFailsAndKeepsTheOldFile) {
    for (const Writer& writer : writers()) {
        SCOPED_TRACE(writer.kind);
        const testkit::TempDir dir;
        const auto folders = folders_in(dir.path());
        const DiskStorage storage(folders);
        ASSERT_TRUE(writer.write(storage, "a.sav", bytes_of("old")));
        const fs::path target = writer.target(folders, "a.sav");
        // Skipping ends the whole test, the remaining writers included. The old file must be
        // written first, as the folder takes no new file from here on.
        if (!make_unwritable(target.parent_path(), true)) GTEST_SKIP() << "no immutable folders";
        const bool written = writer.write(storage, "a.sav", bytes_of("new"));
        // Undone before the checks, so the folder can be removed whatever they find.
        make_unwritable(target.parent_path(), false);
        EXPECT_FALSE(written);
        EXPECT_EQ(contents(target), "old");
        EXPECT_FALSE(has_temporaries(target.parent_path()));
    }
}

// A child writes one of two whole files over and over until it is killed at a random
// moment: the target is always one of them, and the next write clears the leftover.
TEST(SafeWrites, AWriterKilledAnywhereLeavesAWholeFileAndNoLeftoverAfterTheNextWrite) {
    const testkit::TempDir dir;
    const auto folders = folders_in(dir.path());
    const DiskStorage storage(folders);
    const Bytes a(200'000, 'a');
    const Bytes b(150'000, 'b');
    const fs::path target = folders.replays / "game.khrep";
    ASSERT_TRUE(storage.write_replay("game.khrep", a));
    // The fixed seed repeats the same delays from run to run; where in a write the kill lands
    // still depends on the system's scheduling.
    std::mt19937 random(12345);
    for (int round = 0; round < 25; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child never leaves this loop and dies by SIGKILL, so it runs no destructors:
        // otherwise its copy of `dir` could remove the folder the parent still works in.
        if (child == 0) {
            for (int i = 0;; ++i)
                static_cast<void>(storage.write_replay("game.khrep", i % 2 ? a : b));
        }
        ::usleep(static_cast<useconds_t>(random() % 20'000));
        ::kill(child, SIGKILL);
        // Until it is waited for, a killed child still holds its process id. A temporary carries
        // its writer's id, so the child must be fully gone before the write below can be expected
        // to clear what it left.
        int status = 0;
        ::waitpid(child, &status, 0);
        const std::string now = contents(target);
        EXPECT_TRUE(now == std::string(a.begin(), a.end()) ||
                    now == std::string(b.begin(), b.end()))
            << "round " << round << ": " << now.size() << " bytes";
        ASSERT_TRUE(storage.write_replay("game.khrep", a));
        EXPECT_EQ(names_in(folders.replays), std::vector<std::string>{"game.khrep"}) << round;
    }
}

// Two threads write one name while a third reads it: every read is one whole file.
TEST(SafeWrites, ConcurrentWritersOfOneNameNeverTearIt) {
    const testkit::TempDir dir;
    const auto folders = folders_in(dir.path());
    const DiskStorage storage(folders);
    constexpr int kWrites = 1000;
    const Bytes a(3000, 'a');
    const Bytes b(2000, 'b');
    const std::string whole_a(a.begin(), a.end());
    const std::string whole_b(b.begin(), b.end());
    const struct {
        const char* kind;
        std::function<bool(const Bytes&)> write;
        fs::path target;
    } names[] = {
        {"replay",
         [&](const Bytes& bytes) { return storage.write_replay("r.khrep", bytes).has_value(); },
         folders.replays / "r.khrep"},
        {"received map",
         [&](const Bytes& bytes) {
             return storage.save_received_map("Maps\\m.pud", 1, bytes).has_value();
         },
         folders.received_maps / received_map_name("m.pud", 1)},
    };
    for (const auto& name : names) {
        SCOPED_TRACE(name.kind);
        // Puts a whole file in place before the threads start, so that the reader below has no
        // moment in which the name is missing.
        ASSERT_TRUE(name.write(a));
        std::atomic<int> failed{0};
        std::atomic<int> writers_left{2};
        const auto writer = [&](const Bytes& bytes) {
            for (int i = 0; i < kWrites; ++i) failed += name.write(bytes) ? 0 : 1;
            --writers_left;
        };
        std::thread first(writer, std::cref(a));
        std::thread second(writer, std::cref(b));
        int reads = 0;
        int torn = 0;
        // The second condition forces at least one read even if both writers finish before the
        // loop begins.
        while (writers_left > 0 || reads == 0) {
            const std::string now = contents(name.target);
            torn += now == whole_a || now == whole_b ? 0 : 1;
            ++reads;
        }
        first.join();
        second.join();
        EXPECT_EQ(failed, 0);
        EXPECT_EQ(torn, 0) << "of " << reads << " reads";
        EXPECT_EQ(names_in(name.target.parent_path()),
                  std::vector<std::string>{name.target.filename().string()});
    }
}

// ---- Reads of things that are not small regular files

TEST(BoundedReads, FifosDevicesAndHugeFilesAreErrorsAtOnce) {
    const testkit::TempDir dir;
    const auto folders = folders_in(dir.path());
    const DiskStorage storage(folders);
    fs::create_directories(folders.save);
    // Nothing writes to this FIFO, so a plain open for reading would wait for ever; a mistake here
    // shows as a test that hangs. The link to /dev/zero stands for the opposite case, a source
    // that never ends.
    ASSERT_EQ(::mkfifo((folders.save / "fifo.sav").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", folders.save / "zero.sav");
    {
        const int fd = ::open((folders.save / "huge.sav").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t{2} << 30), 0);  // sparse: 2 GiB, no blocks
        ::close(fd);
    }
    const auto not_regular = make_error_code(StorageErrc::NotRegularFile);
    EXPECT_EQ(storage.read_data_file("fifo.sav").error(), not_regular);
    EXPECT_EQ(storage.read_data_file("zero.sav").error(), not_regular);
    EXPECT_EQ(storage.read_data_file("huge.sav").error(),
              make_error_code(StorageErrc::SaveTooLarge));
    EXPECT_EQ(storage.read_data_head("fifo.sav", 100).error(), not_regular);
    // The head has no size limit: it reads 4 bytes and reports the full length, 2 << 30 =
    // 2147483648. The read of the whole file above is refused at 64 MiB.
    EXPECT_EQ(storage.read_data_head("huge.sav", 4)->size, std::uint64_t{2} << 30);
    EXPECT_EQ(storage.read_if_exists(folders.save / "fifo.sav").error(), not_regular);
    EXPECT_EQ(storage.read_if_exists("/dev/zero").error(), not_regular);
    EXPECT_EQ(storage.read_if_exists(folders.save / "huge.sav").error(),
              make_error_code(StorageErrc::MapTooLarge));
    // A map just over its limit, a replay under the limit of saves.
    const Bytes over(kMaxMapBytes + 1, 1);
    const fs::path big = dir.write("big.pud", over);
    EXPECT_EQ(storage.read_if_exists(big).error(), make_error_code(StorageErrc::MapTooLarge));
    EXPECT_EQ(storage.read_if_exists_within(big, ReadLimit::Save)->value().size(), over.size());
    // A file whose size reads 0 but that holds more, as one that grows while it is read.
    const auto grown = read_regular_file("/proc/self/status", ReadLimit::Settings);
    ASSERT_TRUE(grown) << grown.error().message();
    EXPECT_GT(grown->size(), 100u);
    EXPECT_TRUE(std::string(grown->begin(), grown->end()).starts_with("Name:"));
    // The listing passes them by (it only lists regular files).
    EXPECT_EQ(sorted(storage.list_folder()), (std::vector<std::string>{"huge.sav"}));

    auto settings = folders;
    settings.settings_file = folders.save / "fifo.sav";
    EXPECT_EQ(DiskStorage(settings).read_settings().error(), not_regular);
    // A folder in the settings file's place is an error, whereas read_if_exists treats a folder as
    // nothing there.
    settings.settings_file = folders.save;
    EXPECT_FALSE(DiskStorage(settings).read_settings());
}

TEST(BoundedReads, TheListingHidesTemporariesOfWritesInProgress) {
    const testkit::TempDir dir;
    const auto folders = folders_in(dir.path());
    const DiskStorage storage(folders);
    ASSERT_EQ(storage.write_data_file("a.sav", bytes_of("a")), WriteOutcome::Written);
    // The parts add up to the 42 bytes checked below: ".kh-" 4, the hash 16, "-" 1, the process id
    // 8, "-" 1, the random number 8 and ".tmp" 4.
    const std::string temporary = temporary_prefix("a.sav") + "00000001-12345678.tmp";
    EXPECT_TRUE(is_temporary_name(temporary));
    EXPECT_EQ(temporary.size(), 42u);
    dir.write("user/" + temporary, "half");
    EXPECT_EQ(storage.list_folder(), std::vector<std::string>{"a.sav"});
}

// ---- The maps walk keeps to its tree

TEST(ListMaps, LinksOutOfTheTreeAreNotFollowed) {
    const testkit::TempDir dir;
    dir.write("data/game/Maps/in.pud", "m");
    dir.write("data/game/Maps/Sub/deep.pud", "m");
    dir.write("elsewhere/outside.pud", "m");
    dir.write("elsewhere/Folder/far.pud", "m");
    fs::create_symlink(dir / "elsewhere/outside.pud", dir / "data/game/Maps/link.pud");
    fs::create_directory_symlink(dir / "elsewhere/Folder", dir / "data/game/Maps/Away");
    fs::create_directory_symlink(dir / "data/game/Maps/Sub", dir / "data/game/Maps/Again");
    // A link to a file inside the tree is listed although in.pud is listed as well: the rule of
    // visiting once is for folders, not for files.
    fs::create_symlink(dir / "data/game/Maps/in.pud", dir / "data/game/Maps/Sub/inside.pud");
    dir.write("data/mods/one/maps/mine.pud", "m");
    fs::create_symlink(dir / "elsewhere/outside.pud", dir / "data/mods/one/maps/stolen.pud");
    DiskStorage storage(folders_in(dir.path()));
    storage.use_mods(dir / "data/mods", mod_set(dir / "data/mods", {"one"}));
    auto list = storage.list_maps();
    // Sub is walked once, under one of its two names.
    for (auto& name : list) {
        // Sub and Again are one folder, and the system's order decides which name it is listed
        // under. "Maps\Again\" is 11 characters long, so substr(11) keeps what follows it, and
        // both outcomes compare equal to the list below.
        if (name.starts_with("Maps\\Again\\")) name = "Maps\\Sub\\" + name.substr(11);
    }
    // A mod's link to a file is one of the mod's files wherever it leads, as the game data
    // reads it: its map is listed.
    EXPECT_EQ(sorted(list),
              (std::vector<std::string>{"Maps\\Sub\\deep.pud", "Maps\\Sub\\inside.pud",
                                        "Maps\\in.pud", "Maps\\mine.pud", "Maps\\stolen.pud"}));
}

}  // namespace
}  // namespace kh::storage
