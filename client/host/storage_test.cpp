#include "client/host/storage.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "testkit/folders.h"
#include "testkit/temp_dir.h"

namespace kh::storage {
namespace {

namespace fs = std::filesystem;

Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

using testkit::folders_in;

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
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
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
    dir.write("user/sub/x.sav", "in a folder");
    dir.write("user/bad\xff.sav", "not UTF-8");
    EXPECT_EQ(storage.list_folder(), std::vector<std::string>{"one.sav"});
    EXPECT_EQ(storage.read_data_file("one.sav"), bytes_of("second"));
    EXPECT_TRUE(storage.remove_data_file("one.sav"));
    EXPECT_FALSE(storage.read_data_file("one.sav"));
    EXPECT_FALSE(storage.remove_data_file("one.sav"));
}

TEST(DiskStorage, AFolderThatCannotBeCreatedGivesNotCreated) {
    const testkit::TempDir dir;
    dir.write("user", "a file where the save folder would be");
    const DiskStorage storage(folders_in(dir.path()));
    EXPECT_EQ(storage.write_data_file("a.sav", bytes_of("x")), WriteOutcome::NotCreated);
    EXPECT_FALSE(storage.write_settings(bytes_of("x")));
    if (::geteuid() == 0) return;  // the superuser writes into read-only folders
    const testkit::TempDir other;
    fs::create_directory(other / "user");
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
    EXPECT_TRUE(names_in(dir / "user" / "received-maps").empty());
}

TEST(DiskStorage, NamesMustBeSingleFileNames) {
    const testkit::TempDir dir;
    dir.write("user/inside/x.sav", "x");
    dir.write("secret", "outside");
    const DiskStorage storage(folders_in(dir.path()));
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
    EXPECT_TRUE(fs::exists(dir / "user" / "inside" / "x.sav"));
    EXPECT_TRUE(storage.user_file_exists("inside"));  // a folder counts
    EXPECT_FALSE(storage.user_file_exists("screen000.pcx"));
}

TEST(DiskStorage, ReceivedMapsAreNamedByTheirStemAndHash) {
    const std::string forty(40, 'a');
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
    EXPECT_EQ(storage.read_if_exists(file / "below").value(), std::nullopt);
}

TEST(DiskStorage, ReplaysAndUserFilesReplaceOlderOnes) {
    const testkit::TempDir dir;
    const DiskStorage storage(folders_in(dir.path()));
    ASSERT_TRUE(storage.write_replay("a.khrep", bytes_of("1")));
    ASSERT_TRUE(storage.write_replay("a.khrep", bytes_of("22")));
    EXPECT_EQ(storage.read_if_exists(dir / "user" / "replays" / "a.khrep").value(), bytes_of("22"));
    EXPECT_EQ(names_in(dir / "user" / "replays"), std::vector<std::string>{"a.khrep"});
    ASSERT_TRUE(storage.write_user_file("screen000.pcx", bytes_of("pic")));
    EXPECT_TRUE(storage.user_file_exists("screen000.pcx"));
}

TEST(DiskStorage, SettingsGoWhereTheOptionSays) {
    const testkit::TempDir dir;
    auto folders = folders_in(dir.path());
    folders.settings_file = dir / "deep" / "er" / "my.txt";
    const DiskStorage storage(folders);
    EXPECT_FALSE(storage.read_settings());
    ASSERT_TRUE(storage.write_settings(bytes_of("game_speed=5\n")));
    EXPECT_EQ(storage.read_settings(), bytes_of("game_speed=5\n"));
    EXPECT_EQ(names_in(dir / "deep" / "er"), std::vector<std::string>{"my.txt"});
}

TEST(DiskStorage, ASettingsFileWithoutAFolderIsInTheWorkingFolder) {
    const testkit::TempDir dir;
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    auto folders = folders_in(dir.path());
    folders.settings_file = "settings.txt";
    const DiskStorage storage(folders);
    const bool written = storage.write_settings(bytes_of("x")).has_value();
    fs::current_path(before);
    EXPECT_TRUE(written);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"settings.txt"});
}

TEST(DiskStorage, TimeIsFixedInScriptedRuns) {
    const testkit::TempDir dir;
    DiskStorage storage(folders_in(dir.path()));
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
    storage.use_mods(dir / "data" / "mods", std::make_shared<const mods::ModSet>());
    ASSERT_EQ(storage.mods().size(), 1u);
    EXPECT_EQ(storage.mods()[0].name, "Tweaks");
}

TEST(DiskStorage, GameFilesResolveIgnoringCase) {
    const testkit::TempDir dir;
    dir.write("data/game/Rez/Network.TBL", "table");
    const DiskStorage storage(folders_in(dir.path()));
    auto stream = storage.load_game_files("rez\\network.tbl");
    ASSERT_TRUE(stream && *stream);
    EXPECT_EQ(read_to_end(**stream), bytes_of("table"));
    EXPECT_EQ(storage.load_game_files("rez\\missing.tbl").value(), nullptr);
    EXPECT_EQ(storage.load_game_files("..\\secret").value(), nullptr);
}

// ---- the maps listing

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

std::shared_ptr<const mods::ModSet> mod_set(const fs::path& mods_folder,
                                            std::vector<std::string> names) {
    auto loaded = mods::load_mods(mods_folder, names);
    return std::make_shared<const mods::ModSet>(std::move(loaded.value()));
}

TEST(ListMaps, NamesTheMapsOfTheMapsFolderAsArchiveNames) {
    const testkit::TempDir dir;
    dir.write("data/game/MAPS/ISLAND.PUD", "m");
    dir.write("data/game/MAPS/notes.txt", "t");
    dir.write("data/game/MAPS/pud", "not a map");
    dir.write("data/game/MAPS/.pud", "a map");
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
    EXPECT_EQ(std::abs(at("Maps\\Ladder\\Deep\\b.pud") - at("Maps\\Ladder\\Deep\\c.pud")), 1);
    const auto ladder = {at("Maps\\Ladder\\a.pud"), at("Maps\\Ladder\\Deep\\b.pud"),
                         at("Maps\\Ladder\\Deep\\c.pud")};
    EXPECT_EQ(std::max(ladder) - std::min(ladder), 2);
}

TEST(ListMaps, LinksBackIntoTheTreeAreWalkedOnce) {
    const testkit::TempDir dir;
    dir.write("data/game/Maps/A/x.pud", "m");
    fs::create_directory_symlink(dir / "data/game/Maps", dir / "data/game/Maps/A/loop");
    fs::create_directory_symlink(dir / "data/game/Maps/A", dir / "data/game/Maps/B");
    const DiskStorage storage(folders_in(dir.path()));
    const auto list = storage.list_maps();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0] == "Maps\\A\\x.pud" || list[0] == "Maps\\B\\x.pud") << list[0];
}

TEST(ListMaps, AddsTheModsMapsNotYetListed) {
    const testkit::TempDir dir;
    dir.write("data/game/Maps/Island.pud", "m");
    dir.write("data/mods/one/maps/ISLAND.pud", "same name, other case");
    dir.write("data/mods/one/maps/Extra.pud", "m");
    dir.write("data/mods/two/Maps/extra.PUD", "again");
    DiskStorage storage(folders_in(dir.path()));
    storage.use_mods(dir / "data/mods", mod_set(dir / "data/mods", {"one", "two"}));
    EXPECT_EQ(storage.list_maps(),
              (std::vector<std::string>{"Maps\\Island.pud", "Maps\\Extra.pud"}));

    const testkit::TempDir no_game;
    no_game.write("data/mods/one/maps/Extra.pud", "m");
    DiskStorage mods_only(folders_in(no_game.path()));
    mods_only.use_mods(no_game / "data/mods", mod_set(no_game / "data/mods", {"one"}));
    EXPECT_EQ(mods_only.list_maps(), std::vector<std::string>{"Maps\\Extra.pud"});
}

}  // namespace
}  // namespace kh::storage
