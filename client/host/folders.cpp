/*
 * Works out the paths of the client's files from the command-line options first and the per-user
 * folders second, with relative paths as the last resort. find_folders combines data_dir,
 * save_base and save_dir, which each ask the UserFolderSource afresh. For a scripted run,
 * script_folder_options has to come first, since it rewrites the options that find_folders reads;
 * it also clears an earlier run's saves from disk. Environment variables come in through an
 * EnvLookup, so a caller can supply its own.
 */
#include "client/host/folders.h"

#include <cstdlib>

#include "formats/mods.h"

namespace kh::host {

namespace fs = std::filesystem;
namespace {

constexpr std::string_view kDataSubfolder = "data";  // below the Windows folders
constexpr std::string_view kXdgName = "keelhaven";
constexpr std::string_view kSave = "Save";
constexpr std::string_view kGame = "game";
constexpr std::string_view kSettingsFile = "settings.txt";
constexpr std::string_view kScriptSaves = "save";
constexpr std::string_view kReplays = "replays";
constexpr std::string_view kReceivedMaps = "received-maps";
constexpr std::string_view kSharedVariable = "KEELHAVEN_SHARED_DIR";
constexpr std::string_view kProgramFolderVariables[] = {"ProgramFiles", "ProgramFiles(x86)"};

}  // namespace

std::optional<std::string> system_env(std::string_view name) {
    // getenv needs a terminated string, which a string_view does not promise, hence the copy.
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

UserFolders windows_user_folders(const fs::path& local_app_data, const fs::path& roaming_app_data,
                                 const fs::path& profile) {
    return {local_app_data / kAppName / kDataSubfolder,
            roaming_app_data / kAppName / kDataSubfolder, profile};
}

std::optional<UserFolders> xdg_user_folders(const EnvLookup& env) {
    const auto home = env("HOME");
    // An empty HOME counts as unset; otherwise the default would become the relative .local/share.
    if (!home || home->empty()) return std::nullopt;
    fs::path data_home = fs::path(*home) / ".local" / "share";
    // An empty value is not absolute either, so it falls back to the default like a relative one.
    if (const auto xdg = env("XDG_DATA_HOME"); xdg && fs::path(*xdg).is_absolute()) {
        data_home = *xdg;
    }
    const fs::path folder = data_home / kXdgName;
    return UserFolders{folder, folder, *home};
}

UserFolders macos_user_folders(const fs::path& home) {
    const fs::path folder = home / "Library" / "Application Support" / kAppName;
    return {folder, folder, home};
}

std::optional<UserFolders> SystemUserFolders::user_folders() const {
    return xdg_user_folders(system_env);
}

fs::path data_dir(const std::optional<fs::path>& data_dir_option, const UserFolderSource& user) {
    if (data_dir_option) return *data_dir_option;
    if (const auto folders = user.user_folders()) return folders->local_data;
    return ".";
}

fs::path save_base(const UserFolderSource& user) {
    if (const auto folders = user.user_folders()) return folders->roaming_data / kSave;
    return kSave;
}

fs::path save_dir(const std::optional<fs::path>& save_dir_option,
                  const std::optional<fs::path>& data_dir_option, const UserFolderSource& user) {
    if (save_dir_option) return *save_dir_option;
    if (data_dir_option) return *data_dir_option;
    // Without per-user folders save_base is the bare "Save", whose parent is empty, so "." stands
    // in.
    const fs::path parent = save_base(user).parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

IoResult<FolderOptions> script_folder_options(FolderOptions options, const fs::path& script_out) {
    const fs::path saves = script_out / kScriptSaves;
    std::error_code ec;
    // Only a folder that is there is removed: an output folder that cannot be made yet is
    // the scene run's to report, not a reason to stop.
    if (fs::symlink_status(saves, ec).type() != fs::file_type::not_found && !ec) {
        fs::remove_all(saves, ec);  // a link is removed, never followed
        if (ec) return std::unexpected(ec);
    }
    options.save_dir = saves;
    // The settings sit beside the save folder, not in it, so the removal above leaves them for the
    // next run.
    options.settings = script_out / kSettingsFile;
    return options;
}

Folders find_folders(const FolderOptions& options, const UserFolderSource& user) {
    Folders f;
    // Must come first: the replays, the received maps and, by default, the settings file are
    // placed under it.
    f.user = save_dir(options.save_dir, options.data_dir, user);
    f.settings_file = options.settings ? *options.settings : f.user / kSettingsFile;
    if (options.save_dir) {
        // --save-dir is used as it is, while --data-dir gets a Save subfolder: S stays S, D
        // becomes D/Save.
        f.save = *options.save_dir;
    } else if (options.data_dir) {
        f.save = *options.data_dir / kSave;
    } else {
        f.save = save_base(user);
    }
    f.data = data_dir(options.data_dir, user);
    // --install moves only the game folder; the mods stay with the data folder.
    f.game = options.install ? *options.install : f.data / kGame;
    f.mods = mods::mods_dir(f.data);
    f.replays = f.user / kReplays;
    f.received_maps = f.user / kReceivedMaps;
    return f;
}

std::vector<fs::path> env_folders(std::span<const std::string_view> names, const EnvLookup& env) {
    std::vector<fs::path> folders;
    for (const auto name : names) {
        // A variable set to an empty string still adds an empty path.
        if (auto value = env(name)) folders.emplace_back(std::move(*value));
    }
    return folders;
}

ScanRoots shared_dir(const EnvLookup& env, const UserFolderSource& user) {
    ScanRoots roots;
    roots.program_folders = env_folders(kProgramFolderVariables, env);
    if (const auto folders = user.user_folders()) roots.home = folders->home;
    if (auto shared = env(kSharedVariable)) roots.shared = fs::path(std::move(*shared));
    return roots;
}

std::array<ExampleSource, 3> game_folder_candidates() {
    return {{
        {"/games/gog/Warcraft II BNE", "Warcraft II: Battle.net Edition (GOG)", 153, true},
        {"/home/<user>/.wine/drive_c/Program Files/Warcraft II Battle.net Edition",
         "Warcraft II: Battle.net Edition", 92, false},
        {"/Applications/Warcraft II.app", "Warcraft II: Battle.net Edition", 92, true},
    }};
}

}  // namespace kh::host
