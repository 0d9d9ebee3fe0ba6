/*
 * Finds game folders on this machine, checks them and imports a chosen one. The search goes from
 * platform-dependent roots to entries whose names look right, then to detection and checking of
 * the contents, so a name alone never gets a folder accepted. Directory trouble along the way
 * yields empty lists rather than errors, while an import hands its failure back as text. The
 * sample provider answers the same interface from fixed examples. The two worker functions at the
 * end call either provider and send what it returns through a channel.
 */
#include "client/frontend/source_scan.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include <fmt/core.h>

#include "base/ascii.h"
#include "base/utf8.h"
#include "client/frontend/firstrun.h"
#include "import/check.h"
#include "import/copy.h"
#include "import/detect.h"

namespace kh::firstrun {

namespace fs = std::filesystem;

namespace {

// Its absence does not reject a source; it only leaves the videos-and-music flag false.
constexpr std::string_view kVideosArchive = "Install.mpq";

// Lossy text is good enough here because it only feeds name matching; the paths themselves are
// kept in native form.
std::string text_of(const fs::path& path) { return utf8::lossy(path.native()); }

// The folder's entries; none when it cannot be listed. An entry that cannot be read ends
// nothing: it is passed over.
std::vector<fs::path> entries(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code error;
    // The error_code forms of the constructor and increment do not report filesystem errors by
    // throwing. A missing folder gives the end iterator, so callers may pass roots that do not
    // exist.
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error))
        found.push_back(it->path());
    return found;
}

bool is_folder(const fs::path& path) {
    // With the error_code form, a path that cannot be examined counts as no folder.
    std::error_code error;
    return fs::is_directory(path, error);
}

bool same_path(const fs::path& a, const fs::path& b) {
    // The comparison is of spelling only and does not ask the disk. Doubled separators do not
    // matter, but a link and its target count as different paths.
    return std::ranges::equal(a, b);  // component by component
}

bool contains_path(std::span<const fs::path> list, const fs::path& path) {
    return std::ranges::any_of(list, [&](const fs::path& p) { return same_path(p, path); });
}

// Wine prefixes of the folders that hold them, then the roots inside each drive_c.
void add_wine_roots(std::vector<fs::path>& roots, const fs::path& home, Platform platform) {
    // The two fixed prefixes come first, so their roots are searched before those of the bottles
    // found below.
    std::vector<fs::path> prefixes = {home / ".wine", home / ".wine32"};
    std::vector<fs::path> holders;
    if (platform == Platform::MacOs) {
        holders.push_back(home / "Library/Application Support/CrossOver/Bottles");
        // Each container is added without checking for a Bottles folder, since listing a missing
        // one yields nothing.
        for (const fs::path& container : entries(home / "Library/Containers"))
            holders.push_back(container / "Bottles");
        holders.push_back(home / "Games");
    } else {
        holders = {home / "Games", home / ".local/share/lutris/runners/wine",
                   home / ".local/share/bottles/bottles",
                   home / ".var/app/com.usebottles.bottles/data/bottles/bottles",
                   home / "Games/Heroic/Prefixes/default"};
    }
    // Everything in a holder becomes a candidate prefix, even a plain file; the drive_c test below
    // weeds them out.
    for (const fs::path& holder : holders)
        for (fs::path& prefix : entries(holder)) prefixes.push_back(std::move(prefix));
    static constexpr std::string_view kInside[] = {
        "GOG Games",
        "Program Files",
        "Program Files (x86)",
        "Program Files (x86)/GOG Galaxy/Games",
        "Program Files (x86)/GOG.com",
        "Program Files/GOG Galaxy/Games",
    };
    for (const fs::path& prefix : prefixes) {
        const fs::path drive = prefix / "drive_c";
        if (!is_folder(drive)) continue;
        // The drive itself is a root too, so a game folder lying directly in drive_c is found. The
        // inner folders are added unchecked.
        roots.push_back(drive);
        for (std::string_view inside : kInside) roots.push_back(drive / fs::path(inside));
    }
}

}  // namespace

FoundSource found_source(const host::ExampleSource& example) {
    return {example.path, example.label, example.maps, example.has_install_mpq};
}

std::vector<FoundSource> found_sources(std::span<const host::ExampleSource> examples) {
    std::vector<FoundSource> list;
    for (const host::ExampleSource& example : examples) list.push_back(found_source(example));
    return list;
}

Platform build_platform() {
#if defined(_WIN32)
    return Platform::Windows;
#elif defined(__APPLE__)
    return Platform::MacOs;
#else
    return Platform::Linux;
#endif
}

bool folder_name_match(std::string_view name) {
    // Matching is deliberately loose: "Warcraft III" passes as well, and the later look at the
    // contents decides.
    const std::string lower = ascii::to_lower(name);
    return lower.contains("warcraft") || lower.contains("war2") || lower.contains("war 2");
}

std::vector<fs::path> search_roots(Platform platform, const host::ScanRoots& env) {
    std::vector<fs::path> roots;
    if (platform == Platform::Windows) {
        // The program folders themselves lead the list, followed by the GOG folders of each.
        // Repeated folders stay in the list; find_game_folders drops the duplicate entries.
        roots = env.program_folders;
        for (const fs::path& pf : env.program_folders) {
            roots.push_back(pf / "GOG Galaxy" / "Games");
            roots.push_back(pf / "GOG.com");
        }
        // This gives five roots, C to G, whether or not the drives exist.
        for (char drive = 'C'; drive <= 'G'; ++drive)
            roots.emplace_back(fmt::format("{}:\\GOG Games", drive));
        if (env.home) {
            roots.push_back(*env.home / "GOG Games");
            roots.push_back(*env.home / "Games");
        }
        return roots;
    }
    if (platform == Platform::MacOs) roots = {"/Applications", "/Volumes"};
    // Without a home folder macOS keeps its two system roots and Linux has none.
    if (!env.home) return roots;
    const fs::path& home = *env.home;
    if (platform == Platform::MacOs) roots.push_back(home / "Applications");
    roots.push_back(home / "GOG Games");
    roots.push_back(home / "Games");
    add_wine_roots(roots, home, platform);
    return roots;
}

std::vector<fs::path> find_game_folders(std::span<const fs::path> roots) {
    std::vector<fs::path> candidates;
    for (const fs::path& root : roots) {
        std::vector<fs::path> kept;
        for (fs::path& entry : entries(root))
            if (folder_name_match(text_of(entry.filename()))) kept.push_back(std::move(entry));
        // Directory listing order is unspecified, so sorting makes the result repeatable. It is
        // done per root, which keeps the entries of an earlier root ahead of those of a later one.
        std::ranges::sort(kept, import::path_less);
        for (fs::path& path : kept)
            if (!contains_path(candidates, path)) candidates.push_back(std::move(path));
    }
    return candidates;
}

DiskSourceScan::DiskSourceScan(fs::path data_folder)
    : DiskSourceScan(std::move(data_folder),
                     host::shared_dir(host::system_env, host::SystemUserFolders()),
                     build_platform()) {}

std::vector<FoundSource> DiskSourceScan::scan() const {
    std::vector<FoundSource> accepted;
    std::vector<fs::path> folders;  // where the accepted sources' game files are read from
    for (const fs::path& candidate : find_game_folders(search_roots(platform_, roots_))) {
        auto source = import::detect_source_quiet(candidate);
        // Two candidates, such as a collection and the game inside it, can lead to the same game
        // folder. Testing this before check_source spares a second check of an accepted folder,
        // and the first candidate in search order wins.
        if (!source || contains_path(folders, source->folder)) continue;
        const import::CheckReport report = import::check_source(*source);
        if (!report.is_importable()) continue;
        // Only accepted folders are remembered.
        folders.push_back(source->folder);
        // The listed path is the candidate, which may lie above the folder that holds the game
        // files.
        accepted.push_back(
            {candidate, report.edition, report.maps, report.has_file(kVideosArchive)});
    }
    return accepted;
}

ImportResult DiskSourceScan::import(const fs::path& path,
                                    const import::ProgressCallback& progress) const {
    auto source = import::detect_source(path, progress);
    if (!source) return std::unexpected(source.error().fmt());
    // The check takes no progress callback, so its stage is announced beforehand with an empty
    // file name and zero counts.
    progress({"", 0, 0, import::ImportStage::Checking});
    // A source that cannot be imported stops here, before run_import is given the data folder.
    auto report = import::check_source(*source).into_importable();
    if (!report) return std::unexpected(report.error().fmt());
    auto manifest = import::run_import(*source, *report, data_folder_, progress);
    if (!manifest) return std::unexpected(manifest.error().fmt());
    return FoundSource{path, manifest->edition, report->maps, report->has_file(kVideosArchive)};
}

std::vector<FoundSource> SampleSourceScan::scan() const {
    return found_sources(host::game_folder_candidates());
}

ImportResult SampleSourceScan::import(const fs::path& path,
                                      const import::ProgressCallback& progress) const {
    // The test is case-sensitive, so "Bad Folder" succeeds. The failure comes before any progress
    // is reported.
    if (text_of(path).contains("bad")) return std::unexpected(std::string(kCdAdvice));
    progress({"War2Dat.mpq", 1, 1, import::ImportStage::Copying});
    return found_source(host::game_folder_candidates()[0]);
}

}  // namespace kh::firstrun

namespace kh::source_scan {

void scan_thread(std::shared_ptr<const firstrun::SourceScan> scan,
                 Sender<firstrun::FirstRunMessage> sender) {
    // The shared pointer taken by value keeps the provider alive for as long as the worker runs.
    sender.send({firstrun::message::Sources{scan->scan()}});
}

void import_thread(std::shared_ptr<const firstrun::SourceScan> scan, std::filesystem::path path,
                   Sender<firstrun::FirstRunMessage> sender) {
    // One throttle serves the whole import. Capturing it by reference works because progress is
    // reported on the calling thread, inside import.
    firstrun::ProgressThrottle throttle;
    firstrun::ImportResult result = scan->import(path, [&](const import::ImportProgress& report) {
        firstrun::forward_progress(throttle, sender, report);
    });
    // Sent after import has returned, so it follows all the progress messages.
    sender.send({firstrun::message::Finished{std::move(result)}});
}

}  // namespace kh::source_scan
