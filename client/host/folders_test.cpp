/*
 * Checks the folder rules against fixed inputs: FakeUserFolders stands in for the platform's
 * folders and env_of for the process environment, so the results don't depend on the machine that
 * runs the tests. The scripted-run test works on real files in a temporary folder, while the
 * others compare paths that need not exist. Whole structs are compared through their defaulted
 * operator==, so a field added to Folders is checked in each table row as well.
 */
#include "client/host/folders.h"

#include <gtest/gtest.h>

#include <map>

#include "testkit/temp_dir.h"

namespace kh::host {
namespace {

namespace fs = std::filesystem;
using fs::path;

// Takes the values in the field order of FolderOptions, since the result is built by position;
// reordering those fields would silently swap options.
FolderOptions options_of(std::optional<path> data_dir, std::optional<path> save_dir = {},
                         std::optional<path> settings = {}, std::optional<path> install = {}) {
    return {std::move(data_dir), std::move(save_dir), std::move(settings), std::move(install)};
}

// Gives back the same answer on each call; nullopt plays a platform that cannot name its folders.
class FakeUserFolders final : public UserFolderSource {
  public:
    explicit FakeUserFolders(std::optional<UserFolders> folders) : folders_(std::move(folders)) {}
    std::optional<UserFolders> user_folders() const override { return folders_; }

  private:
    std::optional<UserFolders> folders_;
};

// The map moves into the returned lookup, which therefore owns its data and can outlive this call.
// std::less<> allows finding by string_view without building a string.
EnvLookup env_of(std::map<std::string, std::string, std::less<>> vars) {
    return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
        const auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

const FakeUserFolders kNone(std::nullopt);
const FakeUserFolders kWindows(windows_user_folders("C:/Users/a/AppData/Local",
                                                    "C:/Users/a/AppData/Roaming", "C:/Users/a"));

TEST(Folders, FollowTheOptionsThenThePerUserFolders) {
    const struct {
        const char* name;
        FolderOptions options;
        // A reference, because UserFolderSource is abstract and cannot be held by value.
        const UserFolderSource& user;
        // Filled by position: user, settings file, save, data, game, mods, replays, received maps.
        Folders expected;
    } cases[] = {
        {"no per-user folders, no options",
         options_of({}),
         kNone,
         {".", "./settings.txt", "Save", ".", "./game", "./mods", "./replays", "./received-maps"}},
        {"data dir alone",
         options_of("D"),
         kWindows,
         {"D", "D/settings.txt", "D/Save", "D", "D/game", "D/mods", "D/replays",
          "D/received-maps"}},
        {"save dir alone",
         options_of({}, "S"),
         kWindows,
         {"S", "S/settings.txt", "S", "C:/Users/a/AppData/Local/Keelhaven/data",
          "C:/Users/a/AppData/Local/Keelhaven/data/game",
          "C:/Users/a/AppData/Local/Keelhaven/data/mods", "S/replays", "S/received-maps"}},
        {"save dir with data dir",
         options_of("D", "S"),
         kNone,
         {"S", "S/settings.txt", "S", "D", "D/game", "D/mods", "S/replays", "S/received-maps"}},
        {"windows without options",
         options_of({}),
         kWindows,
         {"C:/Users/a/AppData/Roaming/Keelhaven/data",
          "C:/Users/a/AppData/Roaming/Keelhaven/data/settings.txt",
          "C:/Users/a/AppData/Roaming/Keelhaven/data/Save",
          "C:/Users/a/AppData/Local/Keelhaven/data", "C:/Users/a/AppData/Local/Keelhaven/data/game",
          "C:/Users/a/AppData/Local/Keelhaven/data/mods",
          "C:/Users/a/AppData/Roaming/Keelhaven/data/replays",
          "C:/Users/a/AppData/Roaming/Keelhaven/data/received-maps"}},
        {"install and settings",
         options_of("D", {}, "my.txt", "/war2"),
         kNone,
         {"D", "my.txt", "D/Save", "D", "/war2", "D/mods", "D/replays", "D/received-maps"}},
    };
    // Paths compare element by element, so "./game" and "game" differ, and the expected values
    // keep the leading dot that joining to "." produces. The name shows which row failed.
    for (const auto& c : cases) EXPECT_EQ(find_folders(c.options, c.user), c.expected) << c.name;
}

TEST(Folders, AScriptedRunKeepsItsFilesInItsOutputFolder) {
    const testkit::TempDir out;
    // One file inside the save folder and one beside it show that the removal goes no further than
    // that folder.
    out.write("save/earlier.sav", "from an earlier run");
    out.write("frames.txt", "kept");
    const auto options = script_folder_options(options_of("D"), out.path());
    ASSERT_TRUE(options);
    // The folder is gone, not merely emptied: script_folder_options does not create it again.
    EXPECT_FALSE(fs::exists(out / "save"));
    EXPECT_TRUE(fs::exists(out / "frames.txt"));
    const Folders f = find_folders(*options, kNone);
    // With save_dir set, save and user are the same folder, while data and game still follow
    // --data-dir.
    EXPECT_EQ(f.save, out / "save");
    EXPECT_EQ(f.user, out / "save");
    EXPECT_EQ(f.settings_file, out / "settings.txt");
    EXPECT_EQ(f.game, path("D/game"));
    EXPECT_TRUE(script_folder_options(options_of({}), out / "new")) << "nothing to remove";
}

TEST(Folders, EachPlatformNamesItsPerUserFolders) {
    EXPECT_EQ(xdg_user_folders(env_of({{"HOME", "/home/a"}})),
              (UserFolders{"/home/a/.local/share/keelhaven", "/home/a/.local/share/keelhaven",
                           "/home/a"}));
    EXPECT_EQ(xdg_user_folders(env_of({{"HOME", "/home/a"}, {"XDG_DATA_HOME", "/xdg"}})),
              (UserFolders{"/xdg/keelhaven", "/xdg/keelhaven", "/home/a"}));
    EXPECT_EQ(xdg_user_folders(env_of({{"HOME", "/home/a"}, {"XDG_DATA_HOME", "rel"}}))->local_data,
              path("/home/a/.local/share/keelhaven"));  // a relative one is ignored
    EXPECT_EQ(xdg_user_folders(env_of({})), std::nullopt);
    EXPECT_EQ(macos_user_folders("/Users/a").roaming_data,
              path("/Users/a/Library/Application Support/Keelhaven"));
    EXPECT_EQ(save_base(kNone), path("Save"));
    EXPECT_EQ(save_base(kWindows), path("C:/Users/a/AppData/Roaming/Keelhaven/data/Save"));
}

TEST(Folders, ScanRootsTakeTheVariablesThatAreSet) {
    EXPECT_EQ(shared_dir(env_of({{"ProgramFiles(x86)", "C:/PF86"}}), kNone),
              (ScanRoots{{"C:/PF86"}, std::nullopt, std::nullopt}));
    // The variables are given in reverse, yet A comes first: the order is that of the names in
    // shared_dir's list.
    EXPECT_EQ(shared_dir(env_of({{"ProgramFiles(x86)", "B"}, {"ProgramFiles", "A"}}), kWindows),
              (ScanRoots{{"A", "B"}, path("C:/Users/a"), std::nullopt}));
    // Set but empty is present (and empty); unset is absent.
    EXPECT_EQ(shared_dir(env_of({{"KEELHAVEN_SHARED_DIR", ""}}), kNone).shared, path());
    EXPECT_EQ(shared_dir(env_of({}), kNone).shared, std::nullopt);
}

TEST(Folders, ThreeExampleSources) {
    // The list is constant and no path is looked up, so the test passes without these folders.
    const auto examples = game_folder_candidates();
    EXPECT_EQ(examples[0], (ExampleSource{"/games/gog/Warcraft II BNE",
                                          "Warcraft II: Battle.net Edition (GOG)", 153, true}));
    EXPECT_EQ(examples[1].path,
              path("/home/<user>/.wine/drive_c/Program Files/Warcraft II Battle.net Edition"));
    EXPECT_FALSE(examples[1].has_install_mpq);
    EXPECT_EQ(examples[2], (ExampleSource{"/Applications/Warcraft II.app",
                                          "Warcraft II: Battle.net Edition", 92, true}));
}

}  // namespace
}  // namespace kh::host
