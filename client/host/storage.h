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

// The storage's own errors, in the category "kh.storage".
enum class StorageErrc {
    NotSingleName = 1,   // not one plain file name (see is_single_name)
    NotRegularFile = 2,  // a FIFO, a device or a socket where a file is read
    SaveTooLarge = 3,
    MapTooLarge = 4,
    SettingsTooLarge = 5,
};
std::error_code make_error_code(StorageErrc e);
std::error_code not_a_single_name();

// What one read may hold, by the kind of file: nothing reads a stray file of gigabytes.
enum class ReadLimit : std::uint8_t { Save, Map, Settings };
inline constexpr std::uint64_t kMaxSaveBytes = 64u << 20;  // saved games and replays
inline constexpr std::uint64_t kMaxMapBytes = 4u << 20;    // the largest map a host sends
inline constexpr std::uint64_t kMaxSettingsBytes = 1u << 20;
std::uint64_t max_bytes(ReadLimit limit);

// The first bytes of a file and its whole length.
struct Head {
    Bytes bytes;
    std::uint64_t size = 0;
    friend bool operator==(const Head&, const Head&) = default;
};

// Every holder may call every operation from any thread: none changes the storage. The
// operations that take a name accept a single file name only and refuse any other.
class Storage {
  public:
    virtual ~Storage() = default;

    // A game file by its archive-style name, resolved ignoring case; nullptr when absent.
    virtual IoResult<std::unique_ptr<Stream>> load_game_files(std::string_view name) const = 0;
    // The lower-cased names at the top of the game files' folder (install::entry_names);
    // none where the storage can't tell.
    virtual std::optional<std::vector<std::string>> game_top_names() const { return std::nullopt; }
    // The whole regular file at `path` (used as given); nothing for a missing path or a
    // folder; an error for anything else there or for a file over the maps' limit.
    virtual IoResult<std::optional<Bytes>> read_if_exists(
        const std::filesystem::path& path) const = 0;
    // The same under the limit of another kind of file (a replay named on the command line
    // may be as large as a save). The default reads through read_if_exists, so it cannot
    // read past the maps' limit; DiskStorage reads up to the kind's own.
    virtual IoResult<std::optional<Bytes>> read_if_exists_within(const std::filesystem::path& path,
                                                                 ReadLimit limit) const;
    // "Maps\..." names of the game folder's maps, then the mods' maps not yet listed.
    virtual std::vector<std::string> list_maps() const = 0;
    virtual std::shared_ptr<const mods::ModSet> mod_set() const = 0;
    // The mods of the mods folder; none before start-up applies the mods.
    virtual std::vector<mods::ModInfo> mods() const = 0;
    // The save folder's regular files with UTF-8 names, in the system's order; the
    // temporaries of writes in progress are not among them.
    virtual std::vector<std::string> list_folder() const = 0;
    virtual IoResult<Bytes> read_data_file(std::string_view name) const = 0;
    // The first `count` bytes of a save folder's file and its length, for the listing, which
    // reads headers only. The default reads the whole file; DiskStorage reads no more.
    virtual IoResult<Head> read_data_head(std::string_view name, std::size_t count) const;
    virtual WriteOutcome write_data_file(std::string_view name,
                                         std::span<const std::uint8_t> bytes) const = 0;
    virtual IoResult<void> remove_data_file(std::string_view name) const = 0;
    virtual IoResult<Bytes> read_settings() const = 0;
    virtual IoResult<void> write_settings(std::span<const std::uint8_t> bytes) const = 0;
    // The settings file's folder (empty when its path has none), made with its missing
    // parents first; a folder that can't be made is named all the same.
    virtual std::filesystem::path make_settings_folder() const = 0;
    // Whether the user folder holds anything of that name; no when the system cannot tell.
    virtual bool user_file_exists(std::string_view name) const = 0;
    // A new file in the user folder: a name already taken fails with "file exists" and the
    // file there stays as it was.
    virtual IoResult<void> write_user_file(std::string_view name,
                                           std::span<const std::uint8_t> bytes) const = 0;
    virtual IoResult<void> write_replay(std::string_view name,
                                        std::span<const std::uint8_t> bytes) const = 0;
    // Stores a map a network host sent under a name made from its name and hash; gives the
    // stored file's path.
    virtual IoResult<std::string> save_received_map(std::string_view name, std::uint64_t hash,
                                                    std::span<const std::uint8_t> bytes) const = 0;
    // The received copy of that map, if one is kept; at most a map's size. The default
    // keeps none.
    virtual IoResult<std::optional<Bytes>> read_received_map(std::string_view name,
                                                             std::uint64_t hash) const;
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
    std::optional<std::vector<std::string>> game_top_names() const override;
    IoResult<std::optional<Bytes>> read_if_exists(const std::filesystem::path& path) const override;
    IoResult<std::optional<Bytes>> read_if_exists_within(const std::filesystem::path& path,
                                                         ReadLimit limit) const override;
    std::vector<std::string> list_maps() const override;
    std::shared_ptr<const mods::ModSet> mod_set() const override { return mod_set_; }
    std::vector<mods::ModInfo> mods() const override;
    std::vector<std::string> list_folder() const override;
    IoResult<Bytes> read_data_file(std::string_view name) const override;
    IoResult<Head> read_data_head(std::string_view name, std::size_t count) const override;
    WriteOutcome write_data_file(std::string_view name,
                                 std::span<const std::uint8_t> bytes) const override;
    IoResult<void> remove_data_file(std::string_view name) const override;
    IoResult<Bytes> read_settings() const override;
    IoResult<void> write_settings(std::span<const std::uint8_t> bytes) const override;
    std::filesystem::path make_settings_folder() const override;
    bool user_file_exists(std::string_view name) const override;
    IoResult<void> write_user_file(std::string_view name,
                                   std::span<const std::uint8_t> bytes) const override;
    IoResult<void> write_replay(std::string_view name,
                                std::span<const std::uint8_t> bytes) const override;
    IoResult<std::string> save_received_map(std::string_view name, std::uint64_t hash,
                                            std::span<const std::uint8_t> bytes) const override;
    IoResult<std::optional<Bytes>> read_received_map(std::string_view name,
                                                     std::uint64_t hash) const override;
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

// ---- Files written and read safely

// Writes `bytes` as `target`: creates its folder, removes the leftovers of earlier
// interrupted writes of that name, writes a temporary of its own beside it (created new,
// never through a link, mode 0600), flushes it to the disk and renames it over `target`.
// So a failed, interrupted or concurrent write never leaves a torn or partial file under
// the name; the old file's permissions are kept. Nothing is left behind on failure.
IoResult<void> write_replacing(const std::filesystem::path& target,
                               std::span<const std::uint8_t> bytes);

// The temporaries' names: ".kh-", 16 hex digits of the target name's hash, "-", the
// writer's process id and a random number, ".tmp" (42 bytes, whatever the target's length).
std::string temporary_prefix(std::string_view target_name);
bool is_temporary_name(std::string_view name);

// The whole regular file at `path`, up to the limit: a folder, a FIFO or a device is an
// error at once (opening never waits), as is a file over the limit.
IoResult<Bytes> read_regular_file(const std::filesystem::path& path, ReadLimit limit);
// Its first `count` bytes and its length, under the same rules.
IoResult<Head> read_regular_head(const std::filesystem::path& path, std::size_t count);

}  // namespace kh::storage

namespace kh::host {

// Appends the ".pud" files of `folder` and its subfolders, depth first in the system's
// order, as `prefix`, "\" and their path below it. Links inside the tree are followed, each
// folder (device and inode) walked once, so a link back into the tree cannot loop; a link
// that leads out of the tree is not followed.
void walk_maps(const std::filesystem::path& folder, std::string_view prefix,
               std::vector<std::string>& list);

}  // namespace kh::host
