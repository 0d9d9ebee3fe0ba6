/*
 * Decides whether a found copy of the game can be imported, and words the result for the user.
 * check_source drives the work: it opens the source's archives, counts the maps, and if no archive
 * was damaged and the main one is there, reads four sample files through the game archives
 * together. Problems don't stop it with an error; they are gathered as findings in a CheckReport,
 * where one finding of severity Error makes the source not importable and warnings don't. The rest
 * turns reports, manifests and sizes into text, and tells whether a data folder already holds an
 * import.
 */
#include "import/check.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "base/ascii.h"
#include "formats/font.h"
#include "formats/mpq.h"
#include "formats/path_resolution.h"
#include "formats/string_table.h"
#include "formats/udta.h"
#include "import/detect.h"
#include "import/manifest.h"

namespace kh::import {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUnknownEdition = "unknown edition";
constexpr std::string_view kBattleNetEdition = "Warcraft II: Battle.net Edition";
constexpr std::string_view kEditionMark = "Art\\Title_Rel_BNE.pcx";
// Written in lower case because check_game_data compares them exactly with names that
// check_archive has lower-cased.
constexpr std::string_view kGameArchives[] = {"install.mpq", "war2dat.mpq", "war2patch.mpq"};

Finding error(FindingKind kind, std::string text) {
    return {std::move(text), Severity::Error, kind};
}

// A failed status, a failed open and a failed archive parse all end here, so they share the
// DamagedArchive kind that makes check_source skip its later steps.
Finding damaged(std::string_view name, std::string_view why) {
    return error(FindingKind::DamagedArchive,
                 fmt::format("{} is damaged (it can't be opened: {}). Re-install the game or "
                             "copy the file again.",
                             name, why));
}

// A failed read and a failed parse both come back as plain text, so check_game_data can put either
// into the same message. The parsed value is dropped; only whether parsing works matters.
template <class Parse>
std::expected<void, std::string> read_and_parse(install::GameData& data, std::string_view name,
                                                Parse parse) {
    auto bytes = data.read(name);
    if (!bytes) return std::unexpected(install::message(bytes.error()));
    return parse(*bytes);
}

std::expected<void, std::string> check_unit_table(install::GameData& data) {
    return read_and_parse(data, "rez\\unitdata.dat",
                          [](const auto& bytes) -> std::expected<void, std::string> {
                              auto rows = udta::Udta::parse(bytes);
                              if (!rows) return std::unexpected(udta::message(rows.error()));
                              return {};
                          });
}

std::expected<void, std::string> check_font(install::GameData& data) {
    return read_and_parse(data, "Art\\font10x.fnt",
                          [](const auto& bytes) -> std::expected<void, std::string> {
                              auto font = font::Font::parse(bytes);
                              if (!font) return std::unexpected(font::message(font.error()));
                              return {};
                          });
}

std::expected<void, std::string> check_string_table(install::GameData& data) {
    return read_and_parse(data, "rez\\network.tbl",
                          [](const auto& bytes) -> std::expected<void, std::string> {
                              auto table = string_table::StringTable::parse(bytes);
                              if (!table)
                                  return std::unexpected(string_table::message(table.error()));
                              return {};
                          });
}

// Unlike the other samples this one goes through load_tileset, which does its own reading, so
// read_and_parse isn't needed.
std::expected<void, std::string> check_forest(install::GameData& data) {
    auto tiles = data.load_tileset(0);
    if (!tiles) return std::unexpected(install::message(tiles.error()));
    return {};
}

// The first member is pasted into the middle of a sentence (\"but ... can't be read\"), so it has
// to read as a noun phrase. The order here is the order of the findings.
constexpr std::array<FileCheck, 4> kFileChecks = {{
    {"the unit table (rez\\unitdata.dat)", check_unit_table},
    {"a font (Art\\font10x.fnt)", check_font},
    {"a string table (rez\\network.tbl)", check_string_table},
    {"the Forest tileset", check_forest},
}};

bool has_kind(const CheckReport& report, FindingKind kind) {
    return std::any_of(report.findings.begin(), report.findings.end(),
                       [&](const Finding& f) { return f.kind == kind; });
}

// Opens one archive of the source: its entry in the report, or a finding.
void check_archive(const fs::path& path, FileSystem& files, CheckReport& report,
                   std::vector<FoundArchives::Pair>& found) {
    const std::string name = path_text(path.filename());
    auto info = files.status(path);
    if (!info) return report.findings.push_back(damaged(name, info.error().message()));
    auto stream = files.open_read(path);
    if (!stream) {
        // The I/O error is wrapped as an archive error so that its text is worded like the parse
        // failures below.
        return report.findings.push_back(
            damaged(name, mpq::message(mpq::MpqError::io_error(stream.error()))));
    }
    auto archive = mpq::Mpq::open(std::move(*stream));
    if (!archive) return report.findings.push_back(damaged(name, mpq::message(archive.error())));
    const auto blocks = archive->blocks();
    // The block table can hold entries without the exists flag; counting only flagged ones keeps
    // them out of the file count shown in the report.
    const auto count = std::count_if(blocks.begin(), blocks.end(), [](const mpq::BlockEntry& b) {
        return (b.flags & mpq::kFileExists) != 0;
    });
    // Reached only when the archive opened, so a damaged one is in neither list. The report keeps
    // the name as spelled on disk, while the pair gets the lower-case name for matching.
    report.archives.push_back({name, path, info->size, static_cast<std::uint64_t>(count)});
    found.emplace_back(ascii::to_lower(name), path);
}

// Opens the game archives together and reads the sample files through them.
void check_game_data(std::vector<FoundArchives::Pair> found, FileSystem& files,
                     CheckReport& report) {
    // The source may hold other archives too. They stay in the report but take no part in the
    // sample reads.
    std::erase_if(found, [](const FoundArchives::Pair& pair) {
        return std::find(std::begin(kGameArchives), std::end(kGameArchives), pair.first) ==
               std::end(kGameArchives);
    });
    // FoundArchives opens the files again by path through the same file system; the streams
    // check_archive used are already gone.
    auto data = install::GameData::open(std::make_unique<FoundArchives>(std::move(found), files));
    if (!data) {
        report.findings.push_back(
            error(FindingKind::DamagedArchive,
                  fmt::format("The game archives can't be opened together ({}).",
                              install::message(data.error()))));
        return;
    }
    for (const FileCheck& check : kFileChecks) {
        auto result = check.run(*data);
        // A failed sample doesn't end the loop: a bad font and a bad tileset give two findings.
        if (result) continue;
        report.findings.push_back(
            error(FindingKind::UnreadableFile,
                  fmt::format("War2Dat.mpq opens, but {} can't be read ({}). The game files are "
                              "incomplete or damaged; re-install the game and try again.",
                              check.what, result.error())));
    }
    // Without the mark the edition stays at the unknown one check_source set; that is no finding
    // and doesn't block the import.
    if (data->contains(kEditionMark)) report.edition = kBattleNetEdition;
}

// Paths that name the same place, separators and a trailing separator aside.
bool same_path(const fs::path& a, const fs::path& b) {
    auto pieces = [](const fs::path& p) {
        std::vector<fs::path> out;
        // Iterating a path that ends in a separator yields an empty last piece, so \"a/b/\" gives
        // a, b and an empty one. Skipping it makes it equal to \"a/b\". The comparison is by text
        // only: \"a/./b\" still differs from \"a/b\".
        for (const auto& piece : p)
            if (!piece.empty()) out.push_back(piece);
        return out;
    };
    return pieces(a) == pieces(b);
}

}  // namespace

// Knows only archives that opened, so a damaged one counts as absent here.
bool CheckReport::has_file(std::string_view name) const {
    return std::any_of(archives.begin(), archives.end(), [&](const ArchiveInfo& archive) {
        return ascii::equal_ignoring_case(archive.name, name);
    });
}

bool CheckReport::is_importable() const {
    return std::none_of(findings.begin(), findings.end(),
                        [](const Finding& f) { return f.severity == Severity::Error; });
}

// Consumes the report: it is moved out on success, while on failure only the first error found is
// passed on.
std::expected<CheckReport, ImportError> CheckReport::into_importable() && {
    for (const Finding& finding : findings) {
        if (finding.severity == Severity::Error) {
            return std::unexpected(ImportError(ImportError::CheckFailed{finding}));
        }
    }
    return std::move(*this);
}

std::string CheckReport::fmt(const Source& source) const {
    std::string out =
        fmt::format("Source: {} ({})\n", path_text(source.path), report_words(source.kind));
    if (!source.unpack_folder && !same_path(source.folder, source.path)) {
        // A bare file name's folder is the empty path: the current folder, written ".".
        const std::string folder = source.folder.empty() ? "." : path_text(source.folder);
        out += fmt::format("Game files found in: {}\n", folder);
    }
    out += fmt::format("Edition: {}\n", edition);
    for (const ArchiveInfo& archive : archives) {
        out += fmt::format("  {}: {} files, {}\n", archive.name, archive.files,
                           size_text(archive.size));
    }
    // \"none\" means the source has no maps folder; a folder without maps prints 0.
    out += source.maps ? fmt::format("  Maps: {}\n", maps) : std::string("  Maps: none\n");
    for (const Finding& finding : findings) {
        out += fmt::format("{}: {}\n", finding.severity == Severity::Error ? "error" : "warning",
                           finding.text);
    }
    out += is_importable() ? "Result: can be imported\n" : "Result: can NOT be imported\n";
    return out;
}

std::span<const FileCheck> file_checks() { return kFileChecks; }

// A name that isn't listed is not an error: the result then holds a null stream. An error means
// that a listed file couldn't be opened. If two pairs share a name, the first wins.
IoResult<std::unique_ptr<Stream>> FoundArchives::open(std::string_view name) const {
    for (const auto& [lower, path] : pairs_) {
        if (ascii::equal_ignoring_case(lower, name)) return files_.open_read(path);
    }
    return nullptr;
}

CheckReport check_source(const Source& source) { return check_source(source, real_file_system()); }

CheckReport check_source(const Source& source, FileSystem& files) {
    CheckReport report;
    report.edition = kUnknownEdition;
    // Found while the source was unpacked, before anything here.
    for (const std::string& text : source.left_out) {
        report.findings.push_back({text, Severity::Warning, FindingKind::FileLeftOut});
    }
    std::vector<FoundArchives::Pair> found;
    for (const fs::path& path : source.archives) check_archive(path, files, report, found);
    if (source.maps) report.maps = count_maps(*source.maps, files);

    // A damaged archive is missing from the report, so without this test a damaged War2Dat.mpq
    // would also be reported as not found.
    if (!has_kind(report, FindingKind::DamagedArchive)) {
        if (!report.has_file("war2dat.mpq")) {
            report.findings.push_back(
                error(FindingKind::MissingMainArchive,
                      report.has_file("install.mpq")
                          ? "Found Install.mpq but not War2Dat.mpq. If this is the CD, choose the "
                            "folder where the game was installed, not the disc."
                          : "Found archive files, but not War2Dat.mpq. Choose the folder where "
                            "Warcraft II: Battle.net Edition is installed."));
        } else {
            check_game_data(std::move(found), files, report);
        }
    }
    // These warnings only make sense for a source that can be imported; with an error present they
    // would distract from it.
    if (report.is_importable()) {
        if (!report.has_file("install.mpq")) {
            report.findings.push_back({"No Install.mpq: the game will have no videos or music.",
                                       Severity::Warning, FindingKind::NoVideosOrMusic});
        }
        // Also true when a maps folder exists but holds no map.
        if (report.maps == 0) {
            report.findings.push_back({"No Maps folder: there will be no multiplayer map list.",
                                       Severity::Warning, FindingKind::NoMaps});
        }
    }
    return report;
}

std::uint64_t count_maps(const fs::path& maps) { return count_maps(maps, real_file_system()); }

std::uint64_t count_maps(const fs::path& maps, FileSystem& files) {
    // Links are never followed, so the walk only meets real folders and always ends; a stack
    // of our own keeps a deep tree off the call stack.
    std::uint64_t count = 0;
    std::vector<fs::path> pending{maps};
    while (!pending.empty()) {
        // Moved out before the pop, since the pushes below may reallocate the stack while the
        // folder's path is still in use.
        const fs::path folder = std::move(pending.back());
        pending.pop_back();
        auto entries = files.list(folder);
        // A folder that can't be listed adds nothing and the walk goes on, so the count may be low
        // but never fails.
        if (!entries) continue;
        for (const FolderEntry& entry : *entries) {
            if (!entry.info) continue;
            if (entry.info->type == EntryType::Folder) pending.push_back(folder / entry.name);
            if (entry.info->type == EntryType::File && has_extension(entry.name, "pud")) ++count;
        }
    }
    return count;
}

std::string ImportSummary::fmt(const Manifest& manifest, const CheckReport& report,
                               const fs::path& destination) {
    std::uint64_t bytes = 0;
    for (const FileEntry& entry : manifest.files) bytes += entry.size;
    return fmt::format("Imported {} into {}.\n  {} files, {}. Videos and music: {}. Maps: {}.\n",
                       manifest.edition, path_text(destination), manifest.files.size(),
                       size_text(bytes), report.has_file("install.mpq") ? "yes" : "no",
                       report.maps);
}

std::string size_text(std::uint64_t bytes) {
    constexpr std::uint64_t kKb = 1024, kMb = 1024 * kKb, kGb = 1024 * kMb;
    if (bytes == 0) return "some space";
    // Rounds up, so a small file never shows as 0: 1 byte gives 1 KB and 1025 bytes give 2 KB.
    // Just under a megabyte gives 1024 KB. From a gigabyte on, one decimal is shown instead.
    if (bytes < kMb) return fmt::format("{} KB", bytes / kKb + (bytes % kKb != 0));
    if (bytes < kGb) return fmt::format("{} MB", bytes / kMb + (bytes % kMb != 0));
    return fmt::format("{:.1f} GB", static_cast<double>(bytes) / static_cast<double>(kGb));
}

fs::path game_dir(const fs::path& data_dir) { return data_dir / "game"; }

bool is_imported(const fs::path& data_dir) {
    auto file = install::open_in_folder(game_dir(data_dir), "War2Dat.mpq");
    // The open can succeed with a null stream, so both tests are needed. Only the opening is
    // tried; the archive's content isn't checked.
    return file && *file != nullptr;
}

}  // namespace kh::import
