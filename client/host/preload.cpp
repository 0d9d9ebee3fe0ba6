/*
 * Reads the first resources out of opened game files and derives the identity that network play
 * compares. The preload takes ownership of the game data, fills a resource cache from it and then
 * hands the data over inside that cache. Fonts are the one hard requirement: each slot tries its
 * candidates in order, while a missing or damaged table, cursor or sprite sheet just leaves its
 * field empty. The identity joins a hash of the rule tables with the edition and archive list of
 * the manifest, which is read through the storage and not through the game data.
 */
#include "client/host/preload.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "base/ascii.h"
#include "base/fnv.h"
#include "client/frontend/load_table.h"  // upward: the preloaded tables and cursors
#include "client/game/hud_cursor.h"      // upward: the preloaded tables and cursors
#include "formats/grp.h"
#include "formats/identity.h"
#include "formats/pcx.h"

namespace kh::host {

namespace {

using Names = std::array<std::string_view, 3>;

// Each font's candidates in order (a shorter list ends at its first empty name).
constexpr std::array<Names, 4> kFontLists = {{
    {"Art\\font12x.fnt", "Art\\font10x.fnt", ""},
    {"Art\\font32.fnt", "Art\\font12x.fnt", "Art\\font10x.fnt"},
    {"Art\\font50.fnt", "Art\\font32.fnt", "Art\\font10x.fnt"},
    {"Art\\font10x.fnt", "Art\\font12x.fnt", ""},
}};

constexpr std::string_view kNetworkTable = "rez\\network.tbl";
// Read here for its palette alone, which colours the start-up cursor.
constexpr std::string_view kTitlePicture = "Art\\Title_Rel_BNE.pcx";
constexpr std::string_view kStartupCursor = "h_arrow.cur";
constexpr std::string_view kOrcFrames = "Art\\orc.grp";
constexpr std::string_view kManifestFile = "manifest.json";

// The span points into `names` and copies nothing, so the array must outlive it; the lists in
// kFontLists are static. With no empty name in the array, find returns the end and all three names
// count.
std::span<const std::string_view> candidates(const Names& names) {
    const auto end = std::find(names.begin(), names.end(), std::string_view{});
    return {names.begin(), end};
}

// The names as a debug listing of texts: ["Art\\font50.fnt", ...].
std::string name_list(std::span<const std::string_view> names) {
    std::string out = "[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += '"';
        for (const char c : names[i]) {
            // Backslashes and quotes are escaped, so the path Art\font10x.fnt is listed with a
            // doubled backslash.
            if (c == '\\' || c == '"') out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + "]";
}

// The cursor needs two files: the title picture must decode and carry a palette before the cursor
// file is tried. Failing at any step gives no cursor, not an error.
std::optional<hud::CursorPicture> startup_cursor(install::GameData& data) {
    auto bytes = data.read(kTitlePicture);
    if (!bytes) return std::nullopt;
    auto title = pcx::Pcx::decode(*bytes);
    if (!title || !title->palette) return std::nullopt;
    return hud::load_cursor(data, kStartupCursor, *title->palette);
}

// The pixels are moved out of the decoded sheet, which is local and dropped on return. An
// unreadable or malformed file gives an empty list.
std::vector<core::SpriteFrame> orc_frames(install::GameData& data) {
    auto bytes = data.read(kOrcFrames);
    if (!bytes) return {};
    auto sheet = grp::SpriteSheet::from_raw_frames(*bytes);
    if (!sheet) return {};
    std::vector<core::SpriteFrame> frames;
    frames.reserve(sheet->frames.size());
    for (grp::SpriteFrame& f : sheet->frames) {
        frames.push_back({std::move(f.pixels), f.width, f.height});
    }
    return frames;
}

// The manifest of the game folder, read through the storage; nothing on any failure.
std::optional<import::Manifest> read_manifest(const storage::Storage& storage) {
    auto stream = storage.load_game_files(kManifestFile);
    // Two separate checks: the load itself may fail, or it may succeed with an empty stream.
    if (!stream || !*stream) return std::nullopt;
    auto bytes = read_to_end(**stream);
    if (!bytes) return std::nullopt;
    return import::Manifest::from_json(*bytes);
}

}  // namespace

std::expected<font::Font, error::Error> load_font(install::GameData& data,
                                                  std::span<const std::string_view> names) {
    for (const std::string_view name : names) {
        auto bytes = data.read(name);
        // A file that cannot be read and one that does not parse are treated alike: the loop goes
        // on to the next name, and the error names the whole list without saying which case it
        // was.
        if (!bytes) continue;
        if (auto font = font::Font::parse(*bytes)) return std::move(*font);
    }
    return std::unexpected(error::Error("no font among " + name_list(names)));
}

std::expected<core::ResourceCache, error::Error> preload(install::GameData data) {
    core::ResourceCache cache = core::ResourceCache::create();
    for (std::size_t i = 0; i < kFontLists.size(); ++i) {
        // A list without a usable font ends the preload here, before the optional resources are
        // read.
        cache.fonts[i] = KH_TRY(load_font(data, candidates(kFontLists[i])));
    }
    cache.network_strings =
        frontend::load_table(data, kNetworkTable).value_or(std::vector<std::string>{});
    cache.startup_cursor = startup_cursor(data);
    cache.orc_frames = orc_frames(data);
    // Moved last, since every load above reads through `data`.
    cache.data = std::move(data);
    return cache;
}

std::expected<net::GameIdentity, error::Error> game_manifest(install::GameData& data,
                                                             const storage::Storage& storage) {
    auto identity = identity::DataIdentity::compute(data);
    if (!identity) return std::unexpected(error::Error(install::message(identity.error())));
    const auto manifest = read_manifest(storage);
    // Without a manifest the identity still succeeds, with an empty edition and a fingerprint of
    // 0, the same value a manifest listing no archives gives.
    return net::game_identity(*identity, manifest ? manifest->edition : std::string(),
                              manifest ? archives_fingerprint(manifest->files) : 0);
}

std::uint64_t archives_fingerprint(std::span<const import::FileEntry> files) {
    // The lower-cased path is a new string and must be owned; the checksum is only a view into
    // `files`, valid for the length of this call.
    std::vector<std::pair<std::string, std::string_view>> archives;
    for (const import::FileEntry& f : files) {
        std::string path = ascii::to_lower(f.path);
        if (path.ends_with(".mpq")) archives.emplace_back(std::move(path), f.sha256);
    }
    if (archives.empty()) return 0;
    // Sorting makes the result independent of the order in which the manifest lists its files.
    std::sort(archives.begin(), archives.end());
    fnv::Hasher h;
    for (const auto& [path, sha256] : archives) {
        h.text(path);
        // The zero byte ends each text, so that path "ab" with checksum "c" does not hash like "a"
        // with "bc".
        h.byte(0);
        h.text(sha256);
        h.byte(0);
    }
    // Setting the lowest bit keeps a real fingerprint from ever being 0, which stands for no
    // archives.
    return h.value() | 1;
}

}  // namespace kh::host
