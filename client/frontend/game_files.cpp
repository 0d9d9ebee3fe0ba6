/*
 * Turns the import manifest into one line of text for display. game_files_info picks the outcome:
 * no line, a fixed text, or the text that game_files_text builds from the loaded manifest. The
 * building step reads no files, so it can be used on a manifest made in memory.
 */
#include "client/frontend/game_files.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "client/host/folders.h"
#include "import/check.h"

namespace kh::gamemenu {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kKindTexts = {{
    {"cd-image", "CD image"},
    {"gog-installer", "GOG installer"},
    {"mpq-folder", "folder of archives"},
    {"single-mpq", "one archive"},
    {"install-folder", "game folder"},
}};

// The match is exact, case included. A kind not in the table, an empty one too, gets the fallback
// text, so a manifest with an unfamiliar kind still gives a line.
std::string_view kind_text(std::string_view source_kind) {
    for (const auto& [kind, text] : kKindTexts)
        if (kind == source_kind) return text;
    return "an earlier import";
}

// Only A to Z change; bytes outside ASCII pass through, whatever the locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A map: a ".pud" file in the maps folder or below it, ASCII case ignored.
bool is_map(std::string_view path) {
    std::string lowered(path);
    std::ranges::transform(lowered, lowered.begin(), lower);
    // The slash belongs to the prefix, so "maps.pud" is no map, while "Maps/Extra/x.PUD" is one.
    return lowered.size() >= 5 && lowered.starts_with("maps/") && lowered.ends_with(".pud");
}

// Cuts "2026-03-04T05:06:07Z" to "2026-03-04". Without a 'T', find gives npos and the whole text
// is kept. The result points into the argument, which must outlive it.
std::string_view date_of(std::string_view imported) {
    return imported.substr(0, imported.find('T'));
}

}  // namespace

std::string game_files_text(const import::Manifest& manifest) {
    // Maps are counted among the files, so they are part of the file total as well.
    const auto maps = std::ranges::count_if(
        manifest.files, [](const import::FileEntry& file) { return is_map(file.path); });
    std::string text = fmt::format("Game files: {}, {} files, {} maps, imported {}",
                                   kind_text(manifest.source_kind), manifest.files.size(), maps,
                                   date_of(manifest.imported));
    if (manifest.known_version) text += fmt::format(" ({})", *manifest.known_version);
    return text;
}

std::optional<std::string> game_files_info(const cli::Args& args) {
    // Tested first, so a manifest left in the data folder is ignored while the files are read in
    // place.
    if (args.install) return std::nullopt;
    const std::filesystem::path data = host::data_dir(args.data_dir, host::SystemUserFolders{});
    const std::optional<import::Manifest> manifest = import::Manifest::load(import::game_dir(data));
    if (!manifest) return std::string(kNoManifestText);
    return game_files_text(*manifest);
}

}  // namespace kh::gamemenu
