// Mods: folders under the data folder's "mods" whose files shadow the game files of the
// same archive name and whose maps join the map list; their names, their mod.toml, the
// active set and its fingerprint.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/codec.h"

namespace kh::mods {

inline constexpr std::string_view kModsFolder = "mods";
inline constexpr std::string_view kDescriptionFile = "mod.toml";
inline constexpr std::string_view kMapsKeyPrefix = "maps\\";
inline constexpr std::string_view kMapNamePrefix = "Maps\\";
inline constexpr std::string_view kMapEnding = ".pud";
inline constexpr std::size_t kMaxNameBytes = 48;

// What a mod says about itself: its folder name (its identity everywhere) and mod.toml.
struct ModInfo {
    std::string folder_name;  // as spelled on disk
    std::string name;
    std::string version;
    std::string description;
    std::vector<std::string> authors;
    friend bool operator==(const ModInfo&, const ModInfo&) = default;
};

// One active mod.
struct Mod : ModInfo {
    std::filesystem::path folder;
};

// The short identity of an active mod, carried by replays and network games.
struct ModTag {
    std::string name;  // the folder name, not the mod.toml name
    std::string version;

    static ModTag from_mod(const Mod& mod) { return {mod.folder_name, mod.version}; }
    // The name, then a space and the version when there is one.
    std::string fmt() const;

    KH_RECORD(name, version)
    friend bool operator==(const ModTag&, const ModTag&) = default;
};

// One file of a mod.
struct ModFile {
    std::string key;       // `relative` lower-cased in ASCII
    std::string relative;  // pieces as spelled on disk, joined with "\"
    std::filesystem::path path;
};

struct ModError {
    enum class Kind : std::uint8_t { BadName, NotFound };
    Kind kind = Kind::BadName;
    std::string name;  // as asked for
    friend bool operator==(const ModError&, const ModError&) = default;
};

std::string message(const ModError& e);

// The active mods in activation order (a later one wins on reads), shared between the
// storage and every game data; immutable but for the fingerprint, computed once on demand.
class ModSet {
  public:
    ModSet() = default;
    explicit ModSet(std::vector<Mod> mods) : mods_(std::move(mods)) {}
    ModSet(const ModSet&) = delete;
    ModSet& operator=(const ModSet&) = delete;

    const std::vector<Mod>& mods() const { return mods_; }

    // "Maps\" names of the maps the mods hold, each once ignoring case, the first spelling kept.
    std::vector<std::string> map_names() const;

    // FNV-1a 64 over every mod's lower-cased folder name and its files (keys, sizes and
    // contents), with the lowest bit set. Safe to ask from several threads.
    std::uint64_t fingerprint() const;

  private:
    std::vector<Mod> mods_;
    mutable std::once_flag fingerprint_once_;
    mutable std::uint64_t fingerprint_ = 0;
};

std::filesystem::path mods_dir(const std::filesystem::path& data_folder);

// 1 to 48 ASCII letters, digits, spaces, "-", "_" and "."; not starting or ending with a
// space or a dot.
bool is_valid_name(std::string_view name);

// The mods of `names` in order, folders found ignoring ASCII case, each mod once at its
// first place; or the first name's error.
std::expected<std::vector<Mod>, ModError> load_mods(const std::filesystem::path& mods_folder,
                                                    std::span<const std::string> names);

// The mod of a folder, described by its mod.toml when there is one; never fails.
Mod read_mod(std::string folder_name, const std::filesystem::path& folder);

// The single-line `key = "value"` pairs of mod.toml that are understood; never fails.
ModInfo parse_mod_toml(std::string folder_name, std::string_view text);

// Every folder of the mods folder with a valid name, sorted by lower-cased folder name.
std::vector<ModInfo> list_mods(const std::filesystem::path& mods_folder);

// Every regular file below the folder (links to folders neither walked nor taken, links to
// files outside the folder not taken), sorted by key, without the top-level mod.toml.
std::vector<ModFile> list_files(const std::filesystem::path& folder);

// "none", or the tags' texts joined with ", ".
std::string format_tags(std::span<const ModTag> tags);

}  // namespace kh::mods

namespace kh::codec {

// The active mods as network messages carry them: the count, then each name and version.
void write_mod_tags(Buffer& out, std::span<const mods::ModTag> tags);

}  // namespace kh::codec
