// Program entry: the command line turned into a running program. `start` builds everything
// a run needs in a fixed order and hands back the core with the window's facts.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/core/extras.h"
#include "client/core/settings.h"
#include "client/host/cli.h"
#include "client/host/error.h"
#include "client/host/folders.h"
#include "client/host/storage.h"
#include "client/net/lobby.h"         // upward: what start-up hands on
#include "client/script/scene_run.h"  // upward: what start-up hands on
#include "formats/install.h"

namespace kh::core {
class Core;
}

namespace kh::host {

// What `start` gives the loop that runs the core.
struct Launch {
    std::unique_ptr<core::Core> core;
    std::string title;
    std::optional<std::uint32_t> ui_scale;
    bool headless = false;
};

// What start-up asks of the machine; tests hand their own.
struct StartEnv {
    EnvLookup env = system_env;
    std::shared_ptr<const UserFolderSource> user = std::make_shared<SystemUserFolders>();
    std::function<std::vector<script::Scene>()> scenes = script::scene_table;
};

std::expected<Launch, error::Error> start(cli::Args args, const StartEnv& env = {});

// The first scene of the table named exactly `name`.
std::optional<script::Scene> find_scene(std::vector<script::Scene> table, std::string_view name);

// KEELHAVEN_SCRIPT_PICTURES: the number (0 when malformed or absent) and whether it is set.
std::pair<std::uint32_t, bool> script_pictures(const EnvLookup& env);

// The game data's view of the storage: a game file by name from the game folder.
class StorageSource final : public install::FileSource {
  public:
    explicit StorageSource(std::shared_ptr<const storage::Storage> storage)
        : storage_(std::move(storage)) {}
    IoResult<std::unique_ptr<Stream>> open(std::string_view name) const override {
        return storage_->load_game_files(name);
    }
    std::optional<std::vector<std::string>> top_names() const override {
        return storage_->game_top_names();
    }

  private:
    std::shared_ptr<const storage::Storage> storage_;
};

// The game data over the storage, reading through the storage's mods.
// With the game folder the storage reads, its errors name it: the folder without archives,
// the archive that does not open with its path.
std::expected<install::GameData, error::Error> open_game_data(
    std::shared_ptr<const storage::Storage> storage,
    const std::optional<std::filesystem::path>& game_folder = std::nullopt);

// The extras a hosted game announces: the values with the lobby's `extras=` pairs written
// over them, then the shared rows that differ from their defaults, as (row, value).
std::vector<std::pair<std::uint8_t, std::uint8_t>> lobby_extras(const lobby::LobbySpec& lobby,
                                                                extras::ExtraValues values);

// The settings file through the storage; its problems are printed on standard error.
settings::Settings load_settings(const storage::Storage& storage);

// The three command-line overrides of the settings.
void apply_setting_options(settings::Settings& settings, const cli::Args& args);

// The message of a scripted run other than "firstrun" without game files.
inline constexpr std::string_view kFirstRunMessage =
    "No game files yet. Import your Warcraft II: Battle.net Edition files first:\n"
    "\n"
    "    keelhaven --import <path>\n"
    "\n"
    "where <path> is the folder the game is installed in (for example the GOG folder), or a "
    "mounted CD.";

}  // namespace kh::host
