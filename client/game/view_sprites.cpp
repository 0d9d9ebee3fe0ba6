/*
 * Reads sheet files from the game data and decodes them into maps that `lookup` searches by key.
 * load_sprite_sets gathers the missiles, carrying sheets, shadow and charms around unit sheets
 * that were loaded beforehand, since those depend on the terrain. A file that cannot be read or
 * decoded raises no error here: its entry stays out, and `lookup` then returns null.
 */
#include "client/game/view_sprites.h"

#include <array>
#include <string_view>
#include <vector>

#include "formats/install.h"
#include "formats/unitart.h"

namespace kh::view {
namespace {

// Under "Art\Unit\Other\"; a file may serve two kinds, each gets its own decoded sheet.
constexpr std::array<std::string_view, kMissileKinds> kMissileFiles = {
    "lightng",  "hammer",  "fireball", "fireball", "ltfire", "blizzard", "rot",     "hbattle",
    "exorcism", "heal",    "dkatak",   "rune",     "phoon",  "stone",    "bolt",    "arrow",
    "axe",      "torpedo", "torpedo",  "ltfire",   "hvfire", "cathit",   "sparkle", "boom",
    "cannon",   "canfire", "canboom",  "fire",     "blackx"};
// The index is the race of a carrying key, so the order must match kinds 0 and 1 of SpriteKey.
constexpr std::array<std::string_view, 2> kRaceFolders = {"Human", "Orc"};
constexpr std::array<std::string_view, 3> kGoodsFiles = {"peong", "peonl", "tankero"};
constexpr std::array<std::pair<std::uint8_t, std::uint8_t>, 6> kCarryPairs = {
    {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}}};

// A file that cannot be read and one that does not decode both give none. The number of frames is
// not looked at here; a caller that needs a frame must check for it.
std::optional<grp::SpriteSheet> read_grp(install::GameData& data, std::string_view name) {
    auto bytes = data.read(name);
    if (!bytes) return std::nullopt;
    auto sheet = grp::SpriteSheet::from_grp(*bytes);
    if (!sheet) return std::nullopt;
    return std::move(*sheet);
}

std::string other_file(std::string_view name) {
    return "Art\\Unit\\Other\\" + std::string(name) + ".grp";
}

}  // namespace

// The pointer leads into this object and holds only as long as the set keeps that sheet. For kinds
// 0 and 1 the kind itself is the race in the map's key.
const grp::SpriteSheet* SpriteSets::lookup(SpriteKey key) const {
    auto found = [](const auto& map, const auto& at) -> const grp::SpriteSheet* {
        auto it = map.find(at);
        return it == map.end() ? nullptr : &it->second;
    };
    switch (key.kind) {
        case 0:
        case 1:
            return found(carry, std::pair{key.kind, key.id});
        case 2:
            return found(units, key.id);
        case 3:
            return found(missiles, key.id);
        case 4:
            return shadow ? &*shadow : nullptr;
        default:
            return nullptr;
    }
}

std::optional<grp::SpriteSheet> load_first_sprite(std::span<const std::string> candidates,
                                                  install::GameData& data) {
    for (const std::string& name : candidates) {
        auto sheet = read_grp(data, name);
        // The order of the candidates decides: a sheet that decodes but is empty gives way to the
        // next name.
        if (sheet && !sheet->frames.empty()) return sheet;
    }
    return std::nullopt;
}

std::map<std::uint8_t, grp::SpriteSheet> load_unit_sprites(std::uint8_t first, std::uint8_t last,
                                                           std::uint8_t terrain,
                                                           install::GameData& data) {
    std::map<std::uint8_t, grp::SpriteSheet> units;
    for (unsigned type = first; type < last; ++type) {
        const auto t = static_cast<std::uint8_t>(type);
        if (auto sheet = load_first_sprite(unitart::sprite_paths(t, terrain), data))
            units.insert_or_assign(t, std::move(*sheet));
    }
    return units;
}

std::map<std::uint8_t, grp::SpriteSheet> load_missile_sprites(std::uint8_t first, std::uint8_t last,
                                                              install::GameData& data) {
    std::map<std::uint8_t, grp::SpriteSheet> missiles;
    // The second bound keeps the index inside kMissileFiles. Unlike for a unit sheet, there is no
    // test for frames before a missile sheet is stored.
    for (unsigned kind = first; kind < last && kind < kMissileKinds; ++kind)
        if (auto sheet = read_grp(data, other_file(kMissileFiles[kind])))
            missiles.insert_or_assign(static_cast<std::uint8_t>(kind), std::move(*sheet));
    return missiles;
}

std::map<std::pair<std::uint8_t, std::uint8_t>, grp::SpriteSheet> load_carry_sprites(
    std::span<const std::pair<std::uint8_t, std::uint8_t>> pairs, install::GameData& data) {
    std::map<std::pair<std::uint8_t, std::uint8_t>, grp::SpriteSheet> carry;
    for (auto [race, goods] : pairs) {
        // Both numbers index the name tables, so a pair such as (2, 0) or (0, 3) is dropped first;
        // (1, 1) becomes Art\Unit\Orc\peonl.grp.
        if (race >= kRaceFolders.size() || goods >= kGoodsFiles.size()) continue;
        const std::string name = "Art\\Unit\\" + std::string(kRaceFolders[race]) + "\\" +
                                 std::string(kGoodsFiles[goods]) + ".grp";
        if (auto sheet = read_grp(data, name))
            carry.insert_or_assign({race, goods}, std::move(*sheet));
    }
    return carry;
}

SpriteSets load_sprite_sets(install::GameData& data,
                            std::map<std::uint8_t, grp::SpriteSheet> units) {
    SpriteSets sets;
    sets.units = std::move(units);
    sets.missiles = load_missile_sprites(0, kMissileKinds, data);
    sets.carry = load_carry_sprites(kCarryPairs, data);
    sets.shadow = read_grp(data, other_file("shadow"));
    // The charms are decoded as raw frames despite the .grp ending, so they cannot go through
    // read_grp.
    if (auto bytes = data.read(other_file("charms")))
        if (auto sheet = grp::SpriteSheet::from_raw_frames(*bytes)) sets.charms = std::move(*sheet);
    return sets;
}

}  // namespace kh::view
