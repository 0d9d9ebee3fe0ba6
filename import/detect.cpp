/*
 * Turns a path into a Source, or into the ImportError that says why there is none. detect_source
 * sends a regular file to detect_file and everything else to detect_folder. A folder is searched
 * level by level, and the outcome is settled in a fixed order: a folder with archives, then the
 * DOS edition, then an installer directly in the chosen folder. A file meets a row of name rules
 * where the first match decides, and installers and disc images are handed on to inno and disc.
 * Nothing is kept between calls.
 */
#include "import/detect.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/utf8.h"
#include "import/disc/container.h"
#include "import/disc/inno.h"
#include "import/disc/plan.h"

namespace kh::import {
namespace {

namespace fs = std::filesystem;

// The search ends after this many folders listed, or this many levels.
constexpr std::uint64_t kMaxFolders = 20'000;
// The chosen folder is level 1, so when a is chosen an archive in a/1/2/3/4/5/6 is found and one
// in a/1/2/3/4/5/6/7 is not.
constexpr int kMaxLevels = 7;

// A name as the rules compare it: lossy UTF-8, ASCII letters lower-cased.
std::string folded(std::string_view name) { return ascii::to_lower(utf8::lossy(name)); }

// An entry without info is neither a file nor a folder here, so an unreadable entry is passed over
// instead of ending the search.
bool is_file(const FolderEntry& entry) {
    return entry.info &&
           (entry.info->type == EntryType::File || entry.info->type == EntryType::Other);
}

bool is_folder(const FolderEntry& entry) {
    return entry.info && entry.info->type == EntryType::Folder;
}

// 3 for the main archive, 2 for the installer's, 1 for any other archive, 0 for the rest.
int archive_score(std::string_view name) {
    if (!has_extension(name, "mpq")) return 0;
    const std::string lower = folded(name);
    if (lower == "war2dat.mpq") return 3;
    if (lower == "install.mpq") return 2;
    return 1;
}

// Whether a "data" folder holds a file of the DOS edition.
bool holds_war_file(const fs::path& folder, FileSystem& files) {
    auto entries = files.list(folder);
    if (!entries) return false;
    return std::any_of(entries->begin(), entries->end(),
                       [](const FolderEntry& e) { return has_extension(e.name, "war"); });
}

struct Search {
    std::optional<fs::path> candidate;
    bool dos = false;
};

// The shallowest folder under `chosen` holding archives, the main archive preferred.
Search search_folders(const fs::path& chosen, FileSystem& files) {
    Search search;
    std::vector<fs::path> level{chosen};
    std::uint64_t listed = 0;
    int best = 0;
    for (int depth = 1;; ++depth) {
        // The level is in path order, so its folders' subfolders, each folder's sorted by
        // name, make the next level in path order too, without a sort of whole paths.
        std::vector<fs::path> next;
        std::vector<std::string_view> subfolders;
        for (const fs::path& folder : level) {
            // The 20,000th folder is still listed and the 20,001st ends the search. A candidate
            // from the unfinished level is dropped, since a folder not yet seen there could
            // outrank it; the DOS flag holds either way.
            if (++listed > kMaxFolders) return {std::nullopt, search.dos};
            auto entries = files.list(folder);
            if (!entries) continue;
            int score = 0;
            subfolders.clear();
            for (const FolderEntry& entry : *entries) {
                if (is_folder(entry)) {
                    subfolders.push_back(entry.name);
                } else if (is_file(entry)) {
                    score = std::max(score, archive_score(entry.name));
                }
            }
            std::sort(subfolders.begin(), subfolders.end());
            for (const std::string_view name : subfolders) {
                next.push_back(folder / name);
                // Invalid UTF-8 never spells "data", so the raw name compares as the folded.
                if (!search.dos && ascii::equal_ignoring_case(name, "data")) {
                    // The check is made from the parent's listing, so the chosen folder itself is
                    // not tested for the name.
                    search.dos = holds_war_file(next.back(), files);
                }
            }
            // Strictly greater, so of equal folders the first in path order stays: with scores 1,
            // 3, 3 the second folder wins. Starting from 0 keeps a folder without archives from
            // becoming the candidate.
            if (score > best) {
                best = score;
                search.candidate = folder;
            }
        }
        // Tested after the whole level, so a later folder on it can still win with a better score,
        // while any archive here beats War2Dat.mpq further down.
        if (search.candidate || next.empty() || depth == kMaxLevels) return search;
        level = std::move(next);
    }
}

// The first installer program directly in the folder, in path order.
std::optional<fs::path> installer_in(const fs::path& folder, FileSystem& files) {
    auto entries = files.list(folder);
    if (!entries) return std::nullopt;
    std::optional<fs::path> first;
    for (const FolderEntry& entry : *entries) {
        if (!entry.info || entry.info->type != EntryType::File) continue;
        if (!is_gog_installer_name(entry.name) || !has_extension(entry.name, "exe")) continue;
        const fs::path path = folder / entry.name;
        if (!first || path_less(path, *first)) first = path;
    }
    return first;
}

bool is_refused(const std::error_code& error) {
    return error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
}

// The chosen path, which this user may not read: the system's words with the path, rather
// than a search that finds nothing in it.
ImportError refused(const fs::path& path, const std::error_code& error) {
    return ImportError::Io{error, "reading " + path_text(path)};
}

std::expected<Source, ImportError> detect_folder(const fs::path& chosen,
                                                 const ProgressCallback& progress,
                                                 FileSystem& files) {
    // Asked before the search because search_folders passes over a folder it can't list. Any other
    // failure, such as an I/O error, goes on to the search.
    if (auto listed = files.list(chosen); !listed && is_refused(listed.error())) {
        return std::unexpected(refused(chosen, listed.error()));
    }
    const Search search = search_folders(chosen, files);
    if (search.candidate) return source_from_folder(chosen, *search.candidate, files);
    if (search.dos) return std::unexpected(ImportError::DosEdition{});
    if (auto installer = installer_in(chosen, files)) {
        return inno::import_installer(*installer, progress);
    }
    return std::unexpected(ImportError::NoGameFiles{chosen});
}

std::expected<Source, ImportError> import_image(const fs::path& path,
                                                const ProgressCallback& progress,
                                                FileSystem& files) {
    auto plan = disc::plan_image(path);
    if (!plan) return std::unexpected(std::move(plan).error());
    return disc::extract_image(*plan, path, progress, files);
}

// A file, by the first of the name rules that applies.
std::expected<Source, ImportError> detect_file(const fs::path& path,
                                               const ProgressCallback& progress,
                                               FileSystem& files) {
    // The open is a test for refusal: the stream is closed again when this if ends, and other
    // failures are left to the rules below.
    if (auto opened = files.open_read(path); !opened && is_refused(opened.error())) {
        return std::unexpected(refused(path, opened.error()));
    }
    const std::string name = path.filename().native();
    const auto is = [&](std::string_view extension) { return has_extension(name, extension); };
    // Taken by name, with no look at the content. The folder is empty for a bare GAME.MPQ and /
    // for /GAME.MPQ.
    if (is("mpq")) {
        return Source{path, SourceKind::SingleMpq, path.parent_path(), {path}, {}, {}};
    }
    // An .exe of any name is tried as an installer first. One that fails the test ends below as
    // UnreadableInstaller if its name fits the setup rule, otherwise as NoGameFiles.
    if (is("exe") && inno::is_inno_installer(path)) return inno::import_installer(path, progress);
    if (is_gog_installer_name(name)) {
        if (is("bin")) {
            if (auto program = inno::installer_for_bin(path)) {
                return inno::import_installer(*program, progress);
            }
        }
        return std::unexpected(ImportError::UnreadableInstaller{path});
    }
    if (is("cue") || is("img") || is("mdf") || is("mds") || is("nrg")) {
        return import_image(path, progress, files);
    }
    // An .iso or .bin has to pass the image test, and failing it ends as NoGameFiles; the
    // extensions above skip the test, so their errors come from the import.
    if ((is("iso") || is("bin")) && disc::is_disc_image(path)) {
        return import_image(path, progress, files);
    }
    if (is("war")) return std::unexpected(ImportError::DosEdition{});
    return std::unexpected(ImportError::NoGameFiles{path});
}

// Reads a path's components as path iteration gives them on POSIX, without making a path of
// each: the root "/", the names between runs of separators, and "" after a final separator.
class ComponentReader {
  public:
    explicit ComponentReader(std::string_view path) : rest_(path), root_(path.starts_with('/')) {}

    // Gives a//b/ as a, b and an empty name, and //a as / and a. Once the root is taken, rest_ is
    // empty or starts at a name between calls.
    std::optional<std::string_view> next() {
        if (root_) {
            root_ = false;
            skip_separators();
            return std::string_view("/");
        }
        if (rest_.empty()) {
            if (!trailing_) return std::nullopt;
            trailing_ = false;
            return std::string_view();
        }
        const auto end = rest_.find('/');
        const std::string_view name = rest_.substr(0, end);
        // substr throws for a position past the end, so npos needs its own case.
        rest_ = end == std::string_view::npos ? std::string_view() : rest_.substr(end);
        if (!rest_.empty()) {
            skip_separators();
            trailing_ = rest_.empty();
        }
        return name;
    }

  private:
    void skip_separators() {
        const auto at = rest_.find_first_not_of('/');
        rest_ = at == std::string_view::npos ? std::string_view() : rest_.substr(at);
    }

    // Points into the caller's string, which has to outlive the reader and the names it gave out.
    std::string_view rest_;
    bool root_;
    bool trailing_ = false;
};

}  // namespace

std::expected<Source, ImportError> detect_source(const fs::path& path,
                                                 const ProgressCallback& progress) {
    return detect_source(path, progress, real_file_system());
}

std::expected<Source, ImportError> detect_source(const fs::path& path,
                                                 const ProgressCallback& progress,
                                                 FileSystem& files) {
    auto info = files.status(path);
    if (!info) return std::unexpected(ImportError::NotFound{path});
    // Devices and FIFOs take the folder way too, where they are listed rather than opened, so a
    // FIFO can't block here.
    if (info->type != EntryType::File) return detect_folder(path, progress, files);
    return detect_file(path, progress, files);
}

std::expected<Source, ImportError> detect_source_quiet(const fs::path& path) {
    return detect_source(path, [](const ImportProgress&) {});
}

Source source_from_folder(const fs::path& chosen, const fs::path& folder) {
    return source_from_folder(chosen, folder, real_file_system());
}

Source source_from_folder(const fs::path& chosen, const fs::path& folder, FileSystem& files) {
    Source source{chosen, SourceKind::MpqFolder, folder, {}, {}, {}};
    auto entries = files.list(folder);
    // There is no error to return here, so a folder that stopped being listable gives a Source
    // with no archives.
    if (!entries) return source;
    bool other_files = false;
    for (const FolderEntry& entry : *entries) {
        if (is_folder(entry)) {
            if (folded(entry.name) == "maps") source.maps = folder / entry.name;
        } else if (is_file(entry)) {
            if (has_extension(entry.name, "mpq")) {
                source.archives.push_back(folder / entry.name);
            } else {
                // Sub-folders don't count: archives beside Maps stay an MpqFolder, while one
                // README makes an InstallFolder.
                other_files = true;
            }
        }
    }
    std::sort(source.archives.begin(), source.archives.end(), path_less);
    source.kind = other_files ? SourceKind::InstallFolder : SourceKind::MpqFolder;
    return source;
}

bool has_extension(std::string_view name, std::string_view extension) {
    const std::string text = utf8::lossy(name);
    const auto dot = text.rfind('.');
    // A dot at the very start begins no extension, so .mpq has none, while a.b.mpq has mpq.
    if (dot == std::string::npos || dot == 0) return false;
    return ascii::equal_ignoring_case(std::string_view(text).substr(dot + 1), extension);
}

bool is_gog_installer_name(std::string_view name) {
    const std::string lower = folded(name);
    return lower.size() >= 5 && lower.starts_with("setup") &&
           (lower.ends_with(".exe") || lower.ends_with(".bin"));
}

// Puts a/b before a-b, because the component a is the start of a-b; comparing whole strings would
// do the reverse, as '/' is a greater byte than '-'.
bool path_less(const fs::path& a, const fs::path& b) {
    ComponentReader x(a.native()), y(b.native());
    for (;;) {
        const auto p = x.next(), q = y.next();
        // A path that is the start of another comes first, and equal paths give false, as
        // std::sort needs of its comparison.
        if (!p || !q) return !p && q;
        // std::string_view compares bytes as unsigned char.
        if (*p != *q) return *p < *q;
    }
}

}  // namespace kh::import
