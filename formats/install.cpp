#include "formats/install.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <set>
#include <span>
#include <tuple>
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
    IoResult<std::unique_ptr<Stream>> open(std::string_view) const override { return nullptr; }
};

// The pieces between "\" and "/" separators. An empty piece inside the name joins as "/"
// and so changes nothing, and a final one asks for a folder, which is never a file: the
// inner ones are left out (a name of a million separators costs no recursion) and a final
// one refuses the name (nothing).
std::optional<std::vector<std::string_view>> split_pieces(std::string_view name) {
    const auto separator = [](char c) { return c == '\\' || c == '/'; };
    if (name.empty() || separator(name.back())) return std::nullopt;
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || separator(name[i])) {
            if (i > start) pieces.push_back(name.substr(start, i - start));
            start = i + 1;
        }
    }
    return pieces;
}

// "." and ".." would leave the folder, ":" names a drive or a stream elsewhere, and a NUL
// would cut the path short at the system call.
bool refused(std::string_view piece) {
    return piece == "." || piece == ".." || piece.find(':') != std::string_view::npos ||
           piece.find('\0') != std::string_view::npos;
}

// Entries of `folder` spelled like `piece` but for letter case, the exact spelling left out;
// sorted by their bytes so the choice among several doesn't hang on the listing order.
// Listed with readdir, which costs about half of a directory_iterator: every read of a name
// no mod holds lists a folder of each mod.
std::vector<fs::path> case_variants(const fs::path& folder, std::string_view piece) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return {};
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != piece && ascii::equal_ignoring_case(name, piece)) names.emplace_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    std::vector<fs::path> found;
    for (const std::string& name : names) found.push_back(folder / name);
    return found;
}

// Folders already searched for the last n pieces, by their identity on disk. Links can give
// one folder many spellings, so a long name could otherwise try exponentially many ways
// down; a second search of a folder for the same pieces fails as the first one did.
using Searched = std::set<std::tuple<dev_t, ino_t, std::size_t>>;

bool first_search(const struct stat& folder, std::size_t pieces, Searched& searched) {
    return searched.emplace(folder.st_dev, folder.st_ino, pieces).second;
}

// The first of `pieces` under `current`, then the rest under what it names (pieces not empty).
std::optional<fs::path> resolve_pieces(const fs::path& current,
                                       std::span<const std::string_view> pieces,
                                       Searched& searched) {
    const std::string_view piece = pieces.front();
    const auto rest = pieces.subspan(1);
    // A leaf must be a regular file (a FIFO or a device would hang or harm a read), an inner
    // piece a folder not searched yet for the rest.
    const auto resolve_under = [&](const fs::path& path) -> std::optional<fs::path> {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return std::nullopt;
        if (rest.empty()) return S_ISREG(st.st_mode) ? std::optional(path) : std::nullopt;
        if (!S_ISDIR(st.st_mode) || !first_search(st, rest.size(), searched)) return std::nullopt;
        return resolve_pieces(path, rest, searched);
    };
    if (auto hit = resolve_under(current / piece)) return hit;
    for (const fs::path& variant : case_variants(current, piece)) {
        if (auto hit = resolve_under(variant)) return hit;
    }
    return std::nullopt;
}

Result<Bytes> read_stream(Stream& stream) {
    auto bytes = read_to_end(stream);
    if (!bytes) return std::unexpected(InstallError::from_io(bytes.error()));
    return std::move(*bytes);
}

}  // namespace

std::string message(const InstallError& e) {
    switch (e.kind) {
        case InstallError::Kind::Mpq:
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

std::optional<fs::path> resolve_path(const fs::path& folder, std::string_view name) {
    const auto pieces = split_pieces(name);
    if (!pieces || pieces->empty() || std::any_of(pieces->begin(), pieces->end(), refused)) {
        return std::nullopt;
    }
    Searched searched;
    return resolve_pieces(folder, *pieces, searched);
}

IoResult<std::unique_ptr<Stream>> open_in_folder(const fs::path& folder, std::string_view name) {
    const auto path = resolve_path(folder, name);
    if (!path) return nullptr;
    // Checked again at the open: the entry may have changed since it was resolved.
    return KH_TRY(FileStream::open_regular(*path));
}

IoResult<std::unique_ptr<Stream>> FolderSource::open(std::string_view name) const {
    return open_in_folder(folder_, name);
}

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
        if (!*stream) continue;
        auto archive = mpq::Mpq::open(std::move(*stream));
        if (!archive) return std::unexpected(InstallError::from_mpq(std::move(archive).error()));
        archives.push_back(std::move(*archive));
    }
    if (archives.empty()) return std::unexpected(InstallError::no_archives_in_files());
    return GameData(std::move(archives), std::move(source));
}

GameData GameData::empty() { return GameData({}, std::make_shared<const NullSource>()); }

GameData GameData::with_mods(std::shared_ptr<const mods::ModSet> mods) && {
    mods_ = std::move(mods);
    return std::move(*this);
}

Result<Bytes> GameData::read(std::string_view name) {
    const auto& active = mods_->mods();
    for (auto mod = active.rbegin(); mod != active.rend(); ++mod) {
        const auto path = resolve_path(mod->folder, name);
        if (!path) continue;
        auto file = FileStream::open_regular(*path);
        if (!file) return std::unexpected(InstallError::from_io(file.error()));
        if (*file) return read_stream(**file);
    }
    auto loose = source_->open(name);
    if (!loose) return std::unexpected(InstallError::from_io(loose.error()));
    if (*loose) return read_stream(**loose);
    return read_archived(name);
}

Result<Bytes> GameData::read_archived(std::string_view name) {
    std::string key = ascii::to_lower(name);
    if (const auto hit = cache_.find(key); hit != cache_.end()) {
        auto bytes = archives_[hit->second].read(name);
        if (!bytes) return std::unexpected(InstallError::from_mpq(std::move(bytes).error()));
        return std::move(*bytes);
    }
    for (std::size_t i = archives_.size(); i-- > 0;) {
        if (!archives_[i].find(name)) continue;
        cache_.emplace(std::move(key), i);
        auto bytes = archives_[i].read(name);
        if (!bytes) return std::unexpected(InstallError::from_mpq(std::move(bytes).error()));
        return std::move(*bytes);
    }
    return std::unexpected(InstallError::from_mpq(mpq::MpqError::not_found(std::string(name))));
}

bool GameData::contains(std::string_view name) const {
    const auto& active = mods_->mods();
    for (auto mod = active.rbegin(); mod != active.rend(); ++mod) {
        if (resolve_path(mod->folder, name)) return true;
    }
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
    KH_VERIFY(names.has_value());
    return tileset::load(
        *names, [this](const std::string& name) { return read(name); },
        [](const tileset::TilesetError& e) { return InstallError::from_tileset(e); });
}

}  // namespace kh::install
