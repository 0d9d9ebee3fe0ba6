/*
 * Finds a game file by name through layers and returns its bytes. open_shared turns the source
 * into the list of archives, and an empty list is an error. read then walks the mods, asks
 * may_be_loose whether the source is worth a look, and ends in read_archived, which remembers per
 * name the archive that held it. Failures of streams, archives and tilesets are wrapped as
 * InstallError on the way out.
 */
#include "formats/install.h"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>
#include <fmt/std.h>

#include "base/ascii.h"
#include "base/result.h"

namespace kh::install {
namespace {

namespace fs = std::filesystem;

class NullSource final : public FileSource {
  public:
    // A null stream in a successful result means the file is not there, so a read moves on to the
    // archives.
    IoResult<std::unique_ptr<Stream>> open(std::string_view) const override { return nullptr; }
};

// A loose or a mod's file, read whole. These are the few files a player put beside the
// archives, so the one copy into the game data's kind of storage costs nothing that shows.
Result<FileBytes> read_stream(Stream& stream) {
    auto bytes = read_to_end(stream);
    if (!bytes) return std::unexpected(InstallError::from_io(bytes.error()));
    return FileBytes(bytes->begin(), bytes->end());
}

}  // namespace

std::string message(const InstallError& e) {
    switch (e.kind) {
        case InstallError::Kind::Mpq:
            // The archive name is set only by archive_failed, when an archive could not be opened;
            // a failed read inside one has none.
            if (!e.archive.empty()) return fmt::format("{}: {}", e.archive, mpq::message(e.mpq));
            return mpq::message(e.mpq);
        case InstallError::Kind::Tileset:
            return tileset::message(e.tileset);
        case InstallError::Kind::Io:
            return fmt::format("i/o: {}", e.io.message());
        case InstallError::Kind::NoArchives:
            return fmt::format("no data archives found in {}", e.folder.string());
        case InstallError::Kind::NoArchivesInFiles:
            return "no data archives found";
    }
    return "install: ?";
}

IoResult<std::unique_ptr<Stream>> FolderSource::open(std::string_view name) const {
    return open_in_folder(folder_, name);
}

std::optional<std::vector<std::string>> FolderSource::top_names() const {
    return entry_names(folder_);
}

// mods_ starts as an empty set rather than null, so the methods use it without a check.
GameData::GameData(std::vector<mpq::Mpq> archives, std::shared_ptr<const FileSource> source)
    : archives_(std::move(archives)),
      source_(std::move(source)),
      mods_(std::make_shared<const mods::ModSet>()) {}

Result<GameData> GameData::open(std::unique_ptr<FileSource> source) {
    return open_shared(std::shared_ptr<const FileSource>(std::move(source)));
}

Result<GameData> GameData::open_shared(std::shared_ptr<const FileSource> source) {
    std::vector<mpq::Mpq> archives;
    for (const std::string_view name : kArchiveNames) {
        auto stream = source->open(name);
        if (!stream) return std::unexpected(InstallError::from_io(stream.error()));
        // Each archive is optional, but one that is present must open, or the whole opening fails.
        if (!*stream) continue;
        auto archive = mpq::Mpq::open(std::move(*stream));
        if (!archive) {
            return std::unexpected(
                InstallError::archive_failed(std::string(name), std::move(archive).error()));
        }
        archives.push_back(std::move(*archive));
    }
    if (archives.empty()) return std::unexpected(InstallError::no_archives_in_files());
    return GameData(std::move(archives), std::move(source));
}

GameData GameData::empty() { return GameData({}, std::make_shared<const NullSource>()); }

GameData GameData::with_mods(std::shared_ptr<const mods::ModSet> mods) && {
    // Every read goes through the mod set, so "no set" is kept as the empty one.
    mods_ = mods ? std::move(mods) : std::make_shared<const mods::ModSet>();
    return std::move(*this);
}

Result<FileBytes> GameData::read(std::string_view name) {
    const auto& active = mods_->mods();
    for (auto mod = active.rbegin(); mod != active.rend(); ++mod) {
        const auto path = resolve_path(mod->folder, name);
        if (!path) continue;
        auto file = FileStream::open_regular(*path);
        if (!file) return std::unexpected(InstallError::from_io(file.error()));
        // A null stream here is no error: the search goes on with the next mod.
        if (*file) return read_stream(**file);
    }
    if (!may_be_loose(name)) return read_archived(name);
    auto loose = source_->open(name);
    if (!loose) return std::unexpected(InstallError::from_io(loose.error()));
    if (*loose) return read_stream(**loose);
    return read_archived(name);
}

bool GameData::may_be_loose(std::string_view name) {
    const auto now = std::chrono::steady_clock::now();
    // The time is kept apart from the names, so a source that can't list is asked again only after
    // kTopNamesAge and not on every read.
    if (!listed_at_ || now - *listed_at_ > kTopNamesAge) {
        top_names_ = source_->top_names();
        listed_at_ = now;
    }
    return !top_names_ || may_resolve(name, *top_names_);
}

Result<FileBytes> GameData::read_archived(std::string_view name) {
    const auto read_from = [&](mpq::Mpq& archive) -> Result<FileBytes> {
        FileBytes bytes;
        if (auto read = archive.read(name, bytes); !read) {
            return std::unexpected(InstallError::from_mpq(std::move(read).error()));
        }
        return bytes;
    };
    std::string key = ascii::to_lower(name);
    // The index stays valid because archives_ does not change after construction and moves along
    // with the cache.
    if (const auto hit = cache_.find(key); hit != cache_.end()) {
        return read_from(archives_[hit->second]);
    }
    // Counts down without the unsigned index passing below zero: three archives are tried as 2, 1,
    // 0.
    for (std::size_t i = archives_.size(); i-- > 0;) {
        if (!archives_[i].find(name)) continue;
        // Only hits are remembered; a name that no archive holds is searched for again each time.
        cache_.emplace(std::move(key), i);
        return read_from(archives_[i]);
    }
    return std::unexpected(InstallError::from_mpq(mpq::MpqError::not_found(std::string(name))));
}

bool GameData::contains(std::string_view name) const {
    const auto& active = mods_->mods();
    for (auto mod = active.rbegin(); mod != active.rend(); ++mod) {
        if (resolve_path(mod->folder, name)) return true;
    }
    // Asks the source directly, since a const method can't refresh the listing. A failed open
    // counts as no loose file here, while read reports it.
    if (const auto loose = source_->open(name); loose && *loose) return true;
    return std::any_of(archives_.begin(), archives_.end(),
                       [&](const mpq::Mpq& archive) { return archive.find(name).has_value(); });
}

std::vector<mods::ModTag> GameData::mod_tags() const {
    std::vector<mods::ModTag> tags;
    for (const mods::Mod& mod : mods_->mods()) tags.push_back(mods::ModTag::from_mod(mod));
    return tags;
}

std::uint64_t GameData::mods_fingerprint() const {
    return mods_->mods().empty() ? 0 : mods_->fingerprint();
}

Result<tileset::Tileset> GameData::load_tileset(std::uint8_t kind) {
    const auto names = tileset::file_names(kind);
    // file_names gives nothing for a kind it does not know, so the caller must not pass one.
    KH_VERIFY(names.has_value());
    // The files come in through read, so a mod or a loose file can replace any of them.
    return tileset::load(
        *names, [this](const std::string& name) { return read(name); },
        [](const tileset::TilesetError& e) { return InstallError::from_tileset(e); });
}

}  // namespace kh::install
