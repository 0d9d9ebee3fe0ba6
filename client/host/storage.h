// Storage: the one way the client reaches its files and folders once start-up has placed
// them (game files, maps, mods, saves, the settings file, user files, replays, received
// maps) and the wall-clock time, which scripted runs pin.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/stream.h"
#include "client/host/folders.h"
#include "formats/mods.h"

namespace kh::storage {

using Bytes = std::vector<std::uint8_t>;

// How a saved game's write ended; it carries no error text.
enum class WriteOutcome : std::uint8_t {
    NotCreated = 0,  // the save folder or the file cannot be created
    Failed = 1,      // writing or flushing failed; nothing of it is left behind
    Written = 2,
};

// The error of a name that is not one plain file name (see is_single_name).
std::error_code not_a_single_name();

// Every holder may call every operation from any thread: none changes the storage. The
// operations that take a name accept a single file name only and refuse any other.
class Storage {
  public:
    virtual ~Storage() = default;

    // A game file by its archive-style name, resolved ignoring case; nullptr when absent.
    virtual IoResult<std::unique_ptr<Stream>> load_game_files(std::string_view name) const = 0;
    // The whole regular file at `path` (used as given); nothing for a missing path or a folder.
    virtual IoResult<std::optional<Bytes>> read_if_exists(
        const std::filesystem::path& path) const = 0;
    // "Maps\..." names of the game folder's maps, then the mods' maps not yet listed.
    virtual std::vector<std::string> list_maps() const = 0;
    virtual std::shared_ptr<const mods::ModSet> mod_set() const = 0;
    // The mods of the mods folder; none before start-up applies the mods.
    virtual std::vector<mods::ModInfo> mods() const = 0;
    // The save folder's regular files with UTF-8 names, in the system's order.
    virtual std::vector<std::string> list_folder() const = 0;
    virtual IoResult<Bytes> read_data_file(std::string_view name) const = 0;
    virtual WriteOutcome write_data_file(std::string_view name,
                                         std::span<const std::uint8_t> bytes) const = 0;
    virtual IoResult<void> remove_data_file(std::string_view name) const = 0;
    virtual IoResult<Bytes> read_settings() const = 0;
    virtual IoResult<void> write_settings(std::span<const std::uint8_t> bytes) const = 0;
    // Whether the user folder holds anything of that name; no when the system cannot tell.
    virtual bool user_file_exists(std::string_view name) const = 0;
    virtual IoResult<void> write_user_file(std::string_view name,
                                           std::span<const std::uint8_t> bytes) const = 0;
    virtual IoResult<void> write_replay(std::string_view name,
                                        std::span<const std::uint8_t> bytes) const = 0;
    // Stores a map a network host sent under a name made from its name and hash; gives the
    // stored file's path.
    virtual IoResult<std::string> save_received_map(std::string_view name, std::uint64_t hash,
                                                    std::span<const std::uint8_t> bytes) const = 0;
    // Seconds since 1970 (0 before it); fixed in scripted runs.
    virtual std::uint64_t now_unix() const = 0;
};

inline constexpr std::uint64_t kScriptedNow = 1700000000;

class DiskStorage final : public Storage {
  public:
    explicit DiskStorage(host::Folders folders);

    // Set up before the storage is shared; it does not change afterwards.
    void fix_now(std::uint64_t now) { fixed_now_ = now; }
    void use_mods(std::filesystem::path mods_folder, std::shared_ptr<const mods::ModSet> set);

    IoResult<std::unique_ptr<Stream>> load_game_files(std::string_view name) const override;
    IoResult<std::optional<Bytes>> read_if_exists(const std::filesystem::path& path) const override;
    std::vector<std::string> list_maps() const override;
    std::shared_ptr<const mods::ModSet> mod_set() const override { return mod_set_; }
    std::vector<mods::ModInfo> mods() const override;
    std::vector<std::string> list_folder() const override;
    IoResult<Bytes> read_data_file(std::string_view name) const override;
    WriteOutcome write_data_file(std::string_view name,
                                 std::span<const std::uint8_t> bytes) const override;
    IoResult<void> remove_data_file(std::string_view name) const override;
    IoResult<Bytes> read_settings() const override;
    IoResult<void> write_settings(std::span<const std::uint8_t> bytes) const override;
    bool user_file_exists(std::string_view name) const override;
    IoResult<void> write_user_file(std::string_view name,
                                   std::span<const std::uint8_t> bytes) const override;
    IoResult<void> write_replay(std::string_view name,
                                std::span<const std::uint8_t> bytes) const override;
    IoResult<std::string> save_received_map(std::string_view name, std::uint64_t hash,
                                            std::span<const std::uint8_t> bytes) const override;
    std::uint64_t now_unix() const override;

  private:
    host::Folders folders_;
    std::optional<std::uint64_t> fixed_now_;
    std::optional<std::filesystem::path> mods_folder_;
    std::shared_ptr<const mods::ModSet> mod_set_;
};

// One path component: not empty, no "/" or "\", not "." or "..", no ":" and no NUL.
bool is_single_name(std::string_view name);

// The file name a received map is stored under: its stem cleaned, "-", the hash as 16
// lower-case hex digits, ".pud" ("Maps\Big Isle (2).pud", 255: "Big Isle 2-00000000000000ff.pud").
std::string received_map_name(std::string_view name, std::uint64_t hash);

// Writes `bytes` to `temporary` (created afresh, flushed to the disk), then renames it over
// `target`, so that a failed or interrupted write never destroys the old file. The
// temporary file is removed on failure.
IoResult<void> write_replacing(const std::filesystem::path& temporary,
                               const std::filesystem::path& target,
                               std::span<const std::uint8_t> bytes);

}  // namespace kh::storage

namespace kh::host {

// Appends the ".pud" files of `folder` and its subfolders, depth first in the system's
// order, as `prefix`, "\" and their path below it. Links are followed, but each folder
// (device and inode) is walked once, so a link back into the tree cannot loop.
void walk_maps(const std::filesystem::path& folder, std::string_view prefix,
               std::vector<std::string>& list);

}  // namespace kh::host
