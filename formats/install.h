// The game data: every game file found by its archive name ("rez\unitdata.dat",
// "Art\orc.grp") across the active mods, the loose files of the game folder and the game's
// archives. The resolution of such names in a real folder is formats/path_resolution.h.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "base/stream.h"
#include "formats/mods.h"
#include "formats/mpq.h"
#include "formats/path_resolution.h"
#include "formats/tileset.h"

namespace kh::install {

// Tried in this order when the game data is opened; a later one wins on reads.
inline constexpr std::string_view kArchiveNames[] = {"Install.mpq", "War2Dat.mpq", "War2Patch.mpq"};

struct InstallError {
    enum class Kind : std::uint8_t { Mpq, Tileset, Io, NoArchives, NoArchivesInFiles };
    Kind kind = Kind::NoArchivesInFiles;
    mpq::MpqError mpq{};              // Mpq: the cause
    tileset::TilesetError tileset{};  // Tileset: the cause
    std::error_code io;               // Io: the cause
    std::filesystem::path folder;     // NoArchives
    std::string archive{};            // Mpq: the archive that did not open, when one did not

    static InstallError from_mpq(mpq::MpqError e) { return {Kind::Mpq, std::move(e), {}, {}, {}}; }
    static InstallError archive_failed(std::string archive, mpq::MpqError e) {
        InstallError error = from_mpq(std::move(e));
        error.archive = std::move(archive);
        return error;
    }
    static InstallError from_tileset(tileset::TilesetError e) {
        return {Kind::Tileset, {}, e, {}, {}};
    }
    static InstallError from_io(std::error_code e) { return {Kind::Io, {}, {}, e, {}}; }
    static InstallError no_archives(std::filesystem::path folder) {
        return {Kind::NoArchives, {}, {}, {}, std::move(folder)};
    }
    static InstallError no_archives_in_files() { return {}; }
};

std::string message(const InstallError& e);

template <class T>
using Result = std::expected<T, InstallError>;

using Bytes = std::vector<std::uint8_t>;
// A file's bytes as the game data gives them: read straight into memory that was never
// zero-filled first, as the archives' fast path reads them.
using FileBytes = mpq::FileStorage;

// Where the game data finds its archives and loose files. open gives an I/O failure, a
// stream, or nullptr when the file is not there. Shared between threads: open may be called
// from several at once.
class FileSource {
  public:
    virtual ~FileSource() = default;
    virtual IoResult<std::unique_ptr<Stream>> open(std::string_view name) const = 0;
    // The lower-cased names at the top of a source that is a folder (see entry_names), so
    // that a read whose first piece is not among them need not ask open for a loose file;
    // none when the source can't tell, and then every read asks.
    virtual std::optional<std::vector<std::string>> top_names() const { return std::nullopt; }
};

// The files of one real folder, by install::open_in_folder.
class FolderSource final : public FileSource {
  public:
    explicit FolderSource(std::filesystem::path folder) : folder_(std::move(folder)) {}
    IoResult<std::unique_ptr<Stream>> open(std::string_view name) const override;
    std::optional<std::vector<std::string>> top_names() const override;

  private:
    std::filesystem::path folder_;
};

// Belongs to one thread: read fills the name cache, and the archives' streams move. What
// values share (the source and the mod set) is safe between threads.
class GameData {
  public:
    static Result<GameData> open(std::unique_ptr<FileSource> source);
    static Result<GameData> open_shared(std::shared_ptr<const FileSource> source);
    // No archives, a source that has nothing, no mods: every read fails with not found.
    static GameData empty();

    // The same game data reading through `mods` from now on (none when null); the name
    // cache is kept.
    GameData with_mods(std::shared_ptr<const mods::ModSet> mods) &&;

    // The whole file: the mods (last activated first), then the loose file, then the
    // archives (last opened first). A mod's or a loose file's read failure is final.
    //
    // The names at the top of the source are listed when a read needs them and the last
    // listing is more than kTopNamesAge old, so that a read of an archived file costs no
    // look on the disk: a loose file the player adds is read once that much time has passed
    // (and at once where the folder it goes into was already there).
    Result<FileBytes> read(std::string_view name);
    static constexpr std::chrono::milliseconds kTopNamesAge{500};
    // Whether read would find the name; reads nothing and leaves the cache alone.
    bool contains(std::string_view name) const;

    std::vector<mods::ModTag> mod_tags() const;
    // 0 without mods; otherwise the mod set's fingerprint, computed once.
    std::uint64_t mods_fingerprint() const;

    // Terrain kind 0 Forest, 1 Iceland, 2 Swamp, 3 XSwamp (nothing else: a map's era is
    // always one of these), with its change tables.
    Result<tileset::Tileset> load_tileset(std::uint8_t kind);

    const std::shared_ptr<const FileSource>& source() const { return source_; }
    const std::shared_ptr<const mods::ModSet>& mods() const { return mods_; }
    std::size_t archive_count() const { return archives_.size(); }

  private:
    GameData(std::vector<mpq::Mpq> archives, std::shared_ptr<const FileSource> source);

    Result<FileBytes> read_archived(std::string_view name);
    // Whether the source may hold a loose file of the name.
    bool may_be_loose(std::string_view name);

    std::vector<mpq::Mpq> archives_;
    std::unordered_map<std::string, std::size_t> cache_;  // lower-cased name -> archive
    std::shared_ptr<const FileSource> source_;
    std::shared_ptr<const mods::ModSet> mods_;
    // The source's top names when it lists them, and when they were listed.
    std::optional<std::vector<std::string>> top_names_;
    std::optional<std::chrono::steady_clock::time_point> listed_at_;
};

}  // namespace kh::install
