#include "client/game/game_load.h"

#include <filesystem>
#include <memory>
#include <utility>

#include "base/fnv.h"
#include "base/utf8.h"
#include "formats/aiscript.h"
#include "formats/script.h"
#include "formats/udta.h"
#include "formats/ugrd.h"
#include "sim/ai/ai_start.h"
#include "sim/start.h"

namespace kh::game {

namespace {

constexpr std::string_view kUdtaSection = "the map's UDTA section";

// A reader's error named after what it read.
template <class T, class E>
std::expected<T, error::Error> named(std::string_view what, std::expected<T, E> result) {
    if (!result)
        return std::unexpected(error::Error(message(result.error())).context(std::string(what)));
    return std::move(*result);
}

std::expected<install::FileBytes, error::Error> read_table(install::GameData& data,
                                                           std::string_view name) {
    return named(name, data.read(name));
}

// The map's own table when its UDTA section holds one, else the game's file: a map asking
// for the standard table never has the file read.
std::expected<std::vector<udta::UnitType>, error::Error> unit_data(install::GameData& data,
                                                                   const pud::Pud& map) {
    if (auto section = map.section(pud::Tag("UDTA"))) {
        auto own = KH_TRY(named(kUdtaSection, udta::Udta::from_section(*section)));
        if (own) return std::move(*own);
    }
    return named(kUnitDataFile, udta::Udta::parse(KH_TRY(read_table(data, kUnitDataFile))));
}

}  // namespace

std::expected<setup::WorldSetup, setup::NoLocalSlot> setup_for_map(
    const pud::Pud& map, const setup::GameSpec& spec, std::uint32_t seed,
    const std::optional<SeatLayout>& seats) {
    if (seats) return setup::lobby_game_setup(map, spec, seed, *seats);
    return setup::spec_game_setup(map, spec, seed);
}

std::expected<LoadedGame, error::Error> load_for_map(install::GameData& data, const pud::Pud& map,
                                                     const setup::WorldSetup& setup) {
    auto loaded_tileset = data.load_tileset(setup.terrain);
    if (!loaded_tileset)
        return std::unexpected(error::Error(install::message(loaded_tileset.error())));
    tileset::Tileset tiles = std::move(*loaded_tileset);
    std::vector<udta::UnitType> unit_types = KH_TRY(unit_data(data, map));
    auto scripts = std::make_shared<const script::UnitScripts>(KH_TRY(
        named(kScriptFile, script::UnitScripts::parse(KH_TRY(read_table(data, kScriptFile))))));
    std::vector<ugrd::Upgrade> upgrades =
        KH_TRY(named(kUpgradesFile, ugrd::Ugrd::parse(KH_TRY(read_table(data, kUpgradesFile)))));
    auto built = start::create(map, tiles, std::move(unit_types), std::move(upgrades),
                               std::move(scripts), setup);
    if (!built) return std::unexpected(error::Error(start::message(built.error())));
    auto ai = std::make_shared<const aiscript::AiScripts>(
        KH_TRY(named(kAiFile, aiscript::AiScripts::create(KH_TRY(read_table(data, kAiFile))))));
    ai_start::start_computer_players(*built, std::move(ai));
    return LoadedGame{std::move(*built), std::move(tiles)};
}

RgbaPicture terrain_picture(const tileset::Tileset& tileset, const pud::Pud& map) {
    const tileset::RenderedTiles indexes = tileset.render_tiles(map.tiles, map.width, map.height);
    RgbaPicture picture;
    picture.width = std::uint32_t{map.width} * 32;
    picture.height = std::uint32_t{map.height} * 32;
    picture.pixels.resize(indexes.pixels.size() * 4);
    std::uint8_t* out = picture.pixels.data();
    for (const std::uint8_t i : indexes.pixels) {
        const std::size_t at = std::size_t{i} * 3;
        out[0] = tileset.palette[at];
        out[1] = tileset.palette[at + 1];
        out[2] = tileset.palette[at + 2];
        out[3] = 255;
        out += 4;
    }
    return picture;
}

std::string map_name(std::string_view path, bool from_file) {
    if (!from_file) return utf8::lossy(path);
    const std::filesystem::path file_name = std::filesystem::path(path).filename();
    return utf8::lossy(file_name.empty() ? path : std::string_view(file_name.native()));
}

std::uint64_t map_hash(std::span<const std::uint8_t> bytes) {
    fnv::Hasher h;
    h.bytes(bytes);
    return h.value();
}

std::expected<MapFile, error::Error> read_archived_map(install::GameData& data,
                                                       std::string_view path) {
    auto archived = data.read(path);
    if (!archived) {
        return std::unexpected(error::Error(install::message(archived.error()))
                                   .context(error::context::the_map(path)));
    }
    return MapFile{{archived->begin(), archived->end()}, false};
}

std::expected<MapFile, error::Error> read_map(const storage::Storage& storage,
                                              install::GameData& data, std::string_view path) {
    auto file = storage.read_if_exists(std::filesystem::path(path));
    if (!file) {
        return std::unexpected(error::Error(file.error()).context(error::context::reading(path)));
    }
    if (*file) return MapFile{std::move(**file), true};
    return read_archived_map(data, path);
}

IoResult<std::string> keep_received_map(const storage::Storage& storage, std::string_view name,
                                        std::span<const std::uint8_t> bytes) {
    return storage.save_received_map(name, map_hash(bytes), bytes);
}

std::string rules_summary(const world::Rules& rules) {
    const world::Extras& e = rules.extras;
    const bool extras = e.rally_points || e.production_queue || e.shift_queued_orders ||
                        e.selection_limit != 0 || e.extra_speed_levels != 0;
    std::string text = rules.enhanced ? "Enhanced" : "Classic";
    if (rules.multiplayer) text += ", multiplayer";
    if (rules.cheats_disabled) text += ", cheats disabled";
    if (extras) text += ", with extras";
    return text;
}

std::string console_text(std::string_view text) {
    std::string out = utf8::lossy(text);
    // Control characters are single bytes below 0x80, or C2 80 to C2 9F in UTF-8.
    std::string clean;
    clean.reserve(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (c < 0x20 || c == 0x7f) {
            clean += ' ';
        } else if (c == 0xc2 && i + 1 < out.size() &&
                   static_cast<unsigned char>(out[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(out[i + 1]) <= 0x9f) {
            clean += ' ';
            ++i;
        } else {
            clean += out[i];
        }
    }
    return clean;
}

}  // namespace kh::game
