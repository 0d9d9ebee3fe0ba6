// Where the client keeps its files: the data, game, mods, save and user folders, the
// settings file, and the roots and examples of the first-run search for game files.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/stream.h"

namespace kh::host {

inline constexpr std::string_view kAppName = "Keelhaven";

// The value of an environment variable, or nothing when it is not set.
using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;
std::optional<std::string> system_env(std::string_view name);

// The per-user folders the platform names for the application.
struct UserFolders {
    std::filesystem::path local_data;    // machine-bound: the data folder
    std::filesystem::path roaming_data;  // saves, settings and the other user files
    std::filesystem::path home;          // the user's profile folder
    friend bool operator==(const UserFolders&, const UserFolders&) = default;
};

class UserFolderSource {
  public:
    virtual ~UserFolderSource() = default;
    // Nothing when the platform cannot name them.
    virtual std::optional<UserFolders> user_folders() const = 0;
};

// Each platform's rule. Windows: the known folders Local and Roaming AppData, each joined
// with "Keelhaven" and "data".
UserFolders windows_user_folders(const std::filesystem::path& local_app_data,
                                 const std::filesystem::path& roaming_app_data,
                                 const std::filesystem::path& profile);
// Linux: $XDG_DATA_HOME (when absolute) or $HOME/.local/share, joined with "keelhaven", for
// both; nothing without a home folder.
std::optional<UserFolders> xdg_user_folders(const EnvLookup& env);
// macOS: ~/Library/Application Support/Keelhaven for both.
UserFolders macos_user_folders(const std::filesystem::path& home);

// This platform's folders (the XDG rule here).
class SystemUserFolders final : public UserFolderSource {
  public:
    std::optional<UserFolders> user_folders() const override;
};

// The --data-dir folder; else the local per-user folder; else ".".
std::filesystem::path data_dir(const std::optional<std::filesystem::path>& data_dir_option,
                               const UserFolderSource& user);
// The roaming per-user folder joined with "Save"; else the relative "Save".
std::filesystem::path save_base(const UserFolderSource& user);
// The user folder: --save-dir; else --data-dir; else save_base's parent when not empty; else ".".
std::filesystem::path save_dir(const std::optional<std::filesystem::path>& save_dir_option,
                               const std::optional<std::filesystem::path>& data_dir_option,
                               const UserFolderSource& user);

// The command-line options that place folders.
struct FolderOptions {
    std::optional<std::filesystem::path> data_dir;
    std::optional<std::filesystem::path> save_dir;
    std::optional<std::filesystem::path> settings;
    std::optional<std::filesystem::path> install;
};

struct Folders {
    std::filesystem::path user;
    std::filesystem::path settings_file;
    std::filesystem::path save;
    std::filesystem::path data;
    std::filesystem::path game;
    std::filesystem::path mods;
    std::filesystem::path replays;
    std::filesystem::path received_maps;
    friend bool operator==(const Folders&, const Folders&) = default;
};

// A scripted run with an output folder keeps its user files there: the options with
// --save-dir its "save" folder, removed first with everything in it so that no run sees an
// earlier one's saves, and --settings its "settings.txt".
IoResult<FolderOptions> script_folder_options(FolderOptions options,
                                              const std::filesystem::path& script_out);

// Every folder, worked out in the order user, settings file, save, data, game. Creates none.
Folders find_folders(const FolderOptions& options, const UserFolderSource& user);

// Where the first-run scan looks for installed game files.
struct ScanRoots {
    std::vector<std::filesystem::path>
        program_folders;  // ProgramFiles, ProgramFiles(x86), those set
    std::optional<std::filesystem::path> home;
    std::optional<std::filesystem::path> shared;  // KEELHAVEN_SHARED_DIR, even when empty
    friend bool operator==(const ScanRoots&, const ScanRoots&) = default;
};

ScanRoots shared_dir(const EnvLookup& env, const UserFolderSource& user);
// The values of the variables that are set, in list order.
std::vector<std::filesystem::path> env_folders(std::span<const std::string_view> names,
                                               const EnvLookup& env);

// An example import source shown by the scripted first-run scene.
struct ExampleSource {
    std::filesystem::path path;
    std::string label;
    std::uint32_t maps = 0;
    bool has_install_mpq = false;  // without it the game has no videos or music
    friend bool operator==(const ExampleSource&, const ExampleSource&) = default;
};

std::array<ExampleSource, 3> game_folder_candidates();

}  // namespace kh::host
