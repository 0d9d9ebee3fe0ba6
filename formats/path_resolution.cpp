#include "formats/path_resolution.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <span>
#include <tuple>
#include <vector>

#include "base/ascii.h"
#include "base/result.h"

namespace kh::install {
namespace {

namespace fs = std::filesystem;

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

}  // namespace

std::optional<fs::path> resolve_path(const fs::path& folder, std::string_view name) {
    const auto pieces = split_pieces(name);
    if (!pieces || pieces->empty() || std::any_of(pieces->begin(), pieces->end(), refused)) {
        return std::nullopt;
    }
    Searched searched;
    return resolve_pieces(folder, *pieces, searched);
}

std::optional<std::vector<std::string>> entry_names(const fs::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return std::nullopt;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) names.push_back(ascii::to_lower(entry->d_name));
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

bool may_resolve(std::string_view name, std::span<const std::string> names) {
    const auto pieces = split_pieces(name);
    if (!pieces || pieces->empty()) return false;
    return std::binary_search(names.begin(), names.end(), ascii::to_lower(pieces->front()));
}

IoResult<std::unique_ptr<Stream>> open_in_folder(const fs::path& folder, std::string_view name) {
    const auto path = resolve_path(folder, name);
    if (!path) return nullptr;
    // Checked again at the open: the entry may have changed since it was resolved.
    return KH_TRY(FileStream::open_regular(*path));
}

bool stays_inside(const std::filesystem::directory_entry& entry,
                  const std::filesystem::path& root) {
    std::error_code ec;
    if (!entry.is_symlink(ec)) return !ec;
    const std::filesystem::path target = std::filesystem::canonical(entry.path(), ec);
    if (ec || root.empty()) return false;
    const std::string& t = target.native();
    const std::string& r = root.native();
    return t == r || (t.starts_with(r) && (r.ends_with('/') || t[r.size()] == '/'));
}

}  // namespace kh::install
