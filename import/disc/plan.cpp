/*
 * Turns the listing of a CD image into a plan, and the plan into files in a staging folder.
 * plan_listing looks for the archive that marks the game folder, falls back on an installer's
 * archive, and otherwise returns an error telling what the disc seems to hold. Both planning
 * routes go through add_file, which keeps the plan's `files` (write order) and `origins` (lookup
 * by lowercased name) in step. extract_image then walks `files` and gets each stream from
 * open_file, which goes through `origins`, so the image must still be readable at that point.
 */
#include "import/disc/plan.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/result.h"
#include "import/detect.h"

namespace kh::disc {
namespace {

namespace fs = std::filesystem;
using import::ImportError;
using import::ImportProgress;
using import::ImportStage;

// Counted in slashes, so "1/2/3/4/5/6/x.mpq" is still within it. It bounds the search for the
// archive, not the maps later taken from below the game folder.
constexpr std::size_t kMaximumDepth = 6;
// The most one read can return, and so the largest step between two progress reports.
constexpr std::size_t kCopyBuffer = 1'048'576;
// Lowercase, to be compared with lowercased paths. The closing slash keeps a plain file named
// "maps" from matching.
constexpr std::string_view kMaps = "maps/";

// Lowercase, as is_safe_component lowercases a name's base before it looks here. Whole bases are
// compared, so "com1" is found and "com10" is not.
constexpr std::array<std::string_view, 22> kDeviceNames = {
    "con",  "prn",  "aux",  "nul",  "com1", "com2", "com3", "com4", "com5", "com6", "com7",
    "com8", "com9", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9",
};

std::size_t depth(std::string_view path) {
    return static_cast<std::size_t>(std::count(path.begin(), path.end(), '/'));
}

std::string_view file_name(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A file in the disc's root gives an empty folder, which plan_folder takes as the whole disc.
std::string_view folder_of(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::string_view trim_end(std::string_view text, std::string_view chars) {
    const auto last = text.find_last_not_of(chars);
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

// Checks each component, the last one included, before it returns true. A doubled, leading or
// trailing slash makes an empty component, so "maps//z.pud" is refused.
bool is_safe_path(std::string_view path) {
    for (;;) {
        const auto slash = path.find('/');
        if (!is_safe_component(path.substr(0, slash))) return false;
        if (slash == std::string_view::npos) return true;
        path.remove_prefix(slash + 1);
    }
}

// Expects a lowercased name. All other archives share the lowest rank, so between two of them the
// folder decides.
int rank(std::string_view lower_name) {
    if (lower_name == "war2dat.mpq") return 3;
    if (lower_name == "install.mpq") return 2;
    return 1;
}

// The entry of the disc's game archive that tells the game folder: the shallowest, then
// the best named, then in the folder that sorts first.
std::optional<std::size_t> best_archive(const DiscImage& image) {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < image.entries.size(); ++i) {
        const std::string& path = image.entries[i].path;
        const std::string lower = ascii::to_lower(file_name(path));
        // A name that can't be planned would leave its folder without an archive.
        if (depth(path) > kMaximumDepth || !lower.ends_with(".mpq") ||
            !is_safe_component(file_name(path))) {
            continue;
        }
        if (!best) {
            best = i;
            continue;
        }
        const std::string& held = image.entries[*best].path;
        const auto d = depth(path);
        const auto held_d = depth(held);
        const int r = rank(lower);
        const int held_r = rank(ascii::to_lower(file_name(held)));
        // Depth outweighs the name: "x.mpq" in the root beats "SUB/War2Dat.mpq". Folders compare
        // by bytes, so "B" goes before "b". On a full tie the entry met first stays.
        if (d < held_d || (d == held_d && r > held_r) ||
            (d == held_d && r == held_r && folder_of(path) < folder_of(held))) {
            best = i;
        }
    }
    return best;
}

// Adds a planned file unless its name, case ignored, is planned already; then gives the
// origin of the file planned under that name.
const FileOrigin* add_file(DiscPlan& plan, std::string name, std::uint64_t size,
                           FileOrigin origin) {
    // The key is a lowercased copy, so `name` keeps its own spelling for the list below. Map nodes
    // don't move on later insertions, so the returned pointer stays valid while the plan's map
    // lives.
    const auto [at, added] = plan.origins.try_emplace(ascii::to_lower(name), std::move(origin));
    if (!added) return &at->second;
    plan.files.push_back({std::move(name), size});
    return nullptr;
}

// Whether a path inside the game folder names a game file: one under its maps folder, or an
// archive directly in it.
bool is_game_file(std::string_view rest) {
    const std::string lower = ascii::to_lower(rest);
    // The size test refuses a bare "maps/", which names no file.
    if (lower.starts_with(kMaps)) return rest.size() > kMaps.size();
    return rest.find('/') == std::string_view::npos && lower.ends_with(".mpq");
}

// The name a file of the game folder is written under, or nothing when it is not taken.
std::optional<std::string> planned_name(std::string_view rest) {
    // The whole path is checked before it is rewritten, so the maps part of the result has passed
    // is_safe_path too.
    if (!is_game_file(rest) || !is_safe_path(rest)) return std::nullopt;
    if (ascii::to_lower(rest).starts_with(kMaps)) {
        // One spelling for every variant keeps the maps in a single folder where the file system
        // tells letter case apart: "MAPS/sub/y.pud" becomes "Maps/sub/y.pud". The rest keeps the
        // disc's spelling.
        return "Maps/" + std::string(rest.substr(kMaps.size()));
    }
    return std::string(rest);
}

// A disc path as the report shows it: a control character as its code, "\u0000".
std::string shown_path(std::string_view path) {
    std::string out;
    for (const char c : path) {
        // With a signed char, bytes from 0x80 up would be negative and pass the test below 0x20,
        // so the letters of a UTF-8 name would come out as codes.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            out += fmt::format("\\u{:04X}", byte);
        } else {
            out += c;
        }
    }
    return out;
}

std::string unwritable_text(std::string_view path) {
    return fmt::format(
        "The CD image's {} is left out: its name can't be a file name (it holds a control "
        "character, a \":\", a device name, or a part that is only dots and spaces).",
        shown_path(path));
}

// Both arguments are full paths on the disc, not planned names, so the player can find either file
// there.
std::string twin_text(std::string_view path, std::string_view kept) {
    return fmt::format(
        "The CD image's {} is left out: its name differs only in letter case from {}, which "
        "is imported.",
        shown_path(path), shown_path(kept));
}

// Walks the listing in order, so that order becomes the write order, and of two names equal but
// for case the earlier is kept.
void plan_folder(DiscPlan& plan, std::string_view folder) {
    // The slash keeps folder "GAME" from taking in "GAMES/x.mpq". For the root the prefix is empty
    // and every entry matches.
    const std::string prefix = folder.empty() ? std::string() : std::string(folder) + "/";
    const std::string lower_prefix = ascii::to_lower(prefix);
    for (std::size_t i = 0; i < plan.image.entries.size(); ++i) {
        const DiscEntry& entry = plan.image.entries[i];
        // Letter case is ignored, so "Game/War2Dat.mpq" and "GAME/Maps/a.pud" count as one game
        // folder.
        if (!ascii::to_lower(entry.path).starts_with(lower_prefix)) continue;
        const std::string_view rest = std::string_view(entry.path).substr(prefix.size());
        auto name = planned_name(rest);
        if (!name) {
            // planned_name gives nothing both for files that aren't the game's and for unwritable
            // names. Asking again tells them apart, so a readme is passed over without a line in
            // the report.
            if (is_game_file(rest)) plan.left_out.push_back(unwritable_text(entry.path));
            continue;
        }
        if (const FileOrigin* kept = add_file(plan, std::move(*name), entry.size, OnDisc{i})) {
            // This plan holds nothing but OnDisc origins, as plan_listing calls this function on a
            // fresh plan, so the get can't throw.
            const std::size_t first = std::get<OnDisc>(*kept).index;
            plan.left_out.push_back(twin_text(entry.path, plan.image.entries[first].path));
        }
    }
}

// The archive moves into the plan first: it is listed from there now and read from there by
// open_file, which also checks the kind.
void plan_installer(DiscPlan& plan, installer::Found found) {
    plan.kind = PlanKind::InstallerArchive;
    plan.archive = std::move(found.archive);
    // Planned before the archive's contents, so a file inside that has the same name, case
    // ignored, gives way to it. Repeated names add no line to left_out here.
    add_file(plan, "Install.mpq", plan.image.entries[found.entry].size, OnDisc{found.entry});
    for (installer::ArchiveFile& file : installer::list_files(*plan.archive)) {
        add_file(plan, std::move(file.name), file.size, InArchive{std::move(file.path)});
    }
}

// Why a disc without game files can't be imported.
ImportError no_game(const DiscImage& image, const fs::path& chosen) {
    const auto any = [&](auto test) {
        return std::any_of(image.entries.begin(), image.entries.end(),
                           [&](const DiscEntry& e) { return test(ascii::to_lower(e.path)); });
    };
    // Tested before the installer names, so a disc with both DATA/UNITS.WAR and SETUP.EXE is
    // reported as the DOS edition.
    if (any([](const std::string& path) { return path.ends_with(".war"); })) {
        return ImportError::DosEdition{};
    }
    if (any([](const std::string& path) {
            const std::string_view name = file_name(path);
            return name == "install.exe" || name == "setup.exe" || name.ends_with(".cab") ||
                   name.ends_with(".msi");
        })) {
        return ImportError::CdHoldsInstaller{chosen};
    }
    return ImportError::NoGameFiles{chosen};
}

// Separates faults in the image's own contents from other read errors, which copy reports as I/O
// errors.
bool is_damaged_image(const std::error_code& error) {
    const DiscErrorKind kind = DiscError(error).kind();
    return kind == DiscErrorKind::InvalidData || kind == DiscErrorKind::UnexpectedEof;
}

// One extraction's state: the bytes written over all files and the one copy buffer.
struct Extraction {
    // These are references, so what they name must outlive the extraction; extract_image keeps it
    // as a local.
    const DiscPlan& plan;
    const fs::path& chosen;
    const fs::path& folder;
    const import::ProgressCallback& progress;
    import::FileSystem& files;
    // Summed over the whole plan before the first file, as every report carries it.
    std::uint64_t total = 0;
    std::uint64_t done = 0;
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kCopyBuffer);

    void report(const std::string& name) const {
        progress(ImportProgress{name, done, total, ImportStage::ReadingCdImage});
    }

    // The source is opened before the target is created, so a file that can't be read leaves no
    // empty file behind. The report comes ahead of both, which gives an empty file its one report.
    std::expected<void, ImportError> extract(const PlannedFile& file) {
        const std::string& name = file.name;
        const fs::path target = folder / name;
        if (auto made = files.create_folders(target.parent_path()); !made) {
            return std::unexpected(ImportError::from_io("creating a staging folder", made.error()));
        }
        report(name);
        auto source = plan.open_file(name);
        if (!source) return std::unexpected(open_error(name, source.error()));
        auto out = files.create_file(target);
        if (!out) return std::unexpected(ImportError::from_io("writing " + name, out.error()));
        return copy(name, **source, **out);
    }

    std::expected<void, ImportError> copy(const std::string& name, Stream& source,
                                          import::WriteFile& out) {
        for (;;) {
            auto got = source.read(buffer);
            if (!got) {
                // Nothing has been counted or written for this round yet, so the read can simply
                // be repeated.
                if (got.error() == std::errc::interrupted) continue;
                if (is_damaged_image(got.error())) {
                    return std::unexpected(ImportError::CdImageUnreadable{
                        chosen, name + ": " + DiscError(got.error()).text()});
                }
                return std::unexpected(ImportError::from_io("copying " + name, got.error()));
            }
            if (*got == 0) return {};
            // Just the bytes of this read are written; the rest of the buffer may still hold an
            // earlier chunk.
            if (auto wrote = import::write_all(out, std::span(buffer).first(*got)); !wrote) {
                return std::unexpected(ImportError::from_io("copying " + name, wrote.error()));
            }
            done += *got;  // wraps, like the total; both feed only progress
            report(name);
        }
    }

    // Keeps a full disk apart from other errors. The 0 stands in because no needed size is worked
    // out here.
    static ImportError open_error(const std::string& name, const DiscError& error) {
        if (import::is_disk_full(error.code())) return ImportError::NotEnoughSpace{0};
        return ImportError::Io{error.code(), "reading " + name + " from the disc", error.text()};
    }
};

}  // namespace

bool is_safe_component(std::string_view component) {
    if (component.find(':') != std::string_view::npos) return false;
    // The cast keeps bytes from 0x80 up, as in UTF-8 names, from counting as negative and so as
    // control characters.
    if (std::any_of(component.begin(), component.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
        return false;
    }
    // Windows drops trailing dots and spaces, so ".. " is "..".
    const std::string_view trimmed = trim_end(component, ". ");
    // Catches an empty component, "." and ".." as well as ".. ".
    if (trimmed.empty()) return false;
    // The base ends at the first dot and then loses its trailing spaces: "lpt9 .pud" gives "lpt9"
    // and is refused. ".pud" gives an empty base, which is no device, and passes.
    const std::string base = ascii::to_lower(trim_end(trimmed.substr(0, trimmed.find('.')), " "));
    return std::find(kDeviceNames.begin(), kDeviceNames.end(), base) == kDeviceNames.end();
}

DiscResult<std::unique_ptr<Stream>> DiscPlan::open_file(std::string_view name) const {
    const auto found = origins.find(ascii::to_lower(name));
    if (found == origins.end()) {
        return std::unexpected(
            DiscError(std::make_error_code(std::errc::no_such_file_or_directory)));
    }
    if (const auto* on_disc = std::get_if<OnDisc>(&found->second)) {
        auto reader = KH_TRY(DiscFileReader::open(image, image.entries.at(on_disc->index)));
        return std::unique_ptr<Stream>(std::make_unique<DiscFileReader>(std::move(reader)));
    }
    // What is left has an InArchive origin, which can be read only through the plan's open
    // archive.
    if (kind != PlanKind::InstallerArchive || !archive) {
        return std::unexpected(
            DiscError(std::make_error_code(std::errc::no_such_file_or_directory)));
    }
    return installer::read_file(*archive, std::get<InArchive>(found->second).path);
}

std::expected<DiscPlan, ImportError> plan_image(const fs::path& path) {
    auto image = open_image(path);
    if (!image) return std::unexpected(ImportError::CdImageUnreadable{path, image.error().text()});
    return plan_listing(std::move(*image), path);
}

std::expected<DiscPlan, ImportError> plan_listing(DiscImage image, const fs::path& chosen) {
    DiscPlan plan;
    // Moved in before the search, as the entry indexes found below count into the plan's own list.
    plan.image = std::move(image);
    // Any archive that qualifies settles the matter: the installer is looked for only when there
    // is none.
    if (const auto best = best_archive(plan.image)) {
        plan_folder(plan, folder_of(plan.image.entries[*best].path));
        return plan;
    }
    if (auto found = installer::find_archive(plan.image)) {
        plan_installer(plan, std::move(*found));
        return plan;
    }
    return std::unexpected(no_game(plan.image, chosen));
}

std::expected<import::Source, ImportError> extract_image(const DiscPlan& plan, const fs::path& path,
                                                         const import::ProgressCallback& progress) {
    return extract_image(plan, path, progress, import::real_file_system());
}

std::expected<import::Source, ImportError> extract_image(const DiscPlan& plan, const fs::path& path,
                                                         const import::ProgressCallback& progress,
                                                         import::FileSystem& files) {
    auto made = import::make_unpack_folder();
    if (!made) {
        return std::unexpected(ImportError::from_io("creating the staging folder", made.error()));
    }
    // Held from here on, so that every way out but success removes the folder.
    auto folder = std::make_shared<import::UnpackFolder>(*made);
    Extraction extraction{plan, path, *made, progress, files};
    for (const PlannedFile& file : plan.files) extraction.total += file.size;
    // The first failure returns from here, and the local `folder` then removes what was written so
    // far.
    for (const PlannedFile& file : plan.files) KH_TRY(extraction.extract(file));
    import::Source source = import::source_from_folder(path, *made, files);
    source.kind = import::SourceKind::CdImage;
    source.unpack_folder = std::move(folder);
    source.left_out = plan.left_out;
    // The source is the folder's sole owner by now, so returning the error destroys it and removes
    // the folder too.
    if (source.archives.empty()) return std::unexpected(ImportError::NoGameFiles{path});
    return source;
}

}  // namespace kh::disc
