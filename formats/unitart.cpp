/*
 * Maps a unit type to candidate sprite paths and to a voice line count, using constant tables
 * only. sprite_paths first brings the terrain into range, then answers for the critter, and
 * otherwise looks up the type's row and builds paths from its folder and names. On terrains other
 * than Forest the prefixed names come before the plain one, so a caller can try them in order.
 * Nothing here looks at whether a path exists.
 */
#include "formats/unitart.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include <fmt/format.h>

namespace kh::unitart {
namespace {

// One sprite shared by several unit types. The name serves both the plain and the prefixed path,
// while second is used only with a prefix.
struct SpriteRow {
    std::string_view folder;
    std::string_view name;
    std::string_view second;  // tried first under a terrain prefix; empty when none
    // Only the first count entries are meant; the rest are zeros, which would otherwise read as
    // unit type 0. The array has room for seven, so count must not exceed that.
    std::array<std::uint8_t, 7> types;
    std::uint8_t count;
};

// Race folder and sprite names of the unit types; types not listed use the last row.
constexpr SpriteRow kSprites[] = {
    {"Human", "grunt", "", {0, 46}, 2},
    {"Orc", "grunt", "", {1, 25, 47}, 3},
    {"Human", "peon", "", {2, 16}, 2},
    {"Orc", "peon", "", {3, 17}, 2},
    {"Human", "catapult", "", {4}, 1},
    {"Orc", "catapult", "", {5}, 1},
    {"Human", "knight", "", {6, 12, 44, 50, 52}, 5},
    {"Orc", "knight", "", {7, 13, 23, 49}, 4},
    {"Human", "spear", "", {8, 18, 20}, 3},
    {"Orc", "spear", "", {9, 19, 53}, 3},
    {"Human", "wizard", "", {10, 24}, 2},
    {"Orc", "dknight", "", {11, 21, 51}, 3},
    {"Human", "dwarves", "", {14}, 1},
    {"Orc", "goblins", "", {15}, 1},
    {"Human", "griffon", "", {22, 42}, 2},
    {"Human", "tanker", "", {26}, 1},
    {"Orc", "tanker", "", {27}, 1},
    {"Human", "transp", "", {28}, 1},
    {"Orc", "transp", "", {29}, 1},
    {"Human", "destroy", "", {30}, 1},
    {"Orc", "destroy", "", {31}, 1},
    {"Human", "battlshp", "", {32}, 1},
    {"Orc", "battlshp", "", {33}, 1},
    {"Orc", "dragon", "", {35, 43}, 2},
    {"Human", "sub", "", {38}, 1},
    {"Orc", "sub", "", {39}, 1},
    {"Human", "orn", "", {40}, 1},
    {"Orc", "zep", "", {41}, 1},
    {"Orc", "eyeofkil", "", {45}, 1},
    {"Orc", "skeleton", "", {55}, 1},
    {"Monster", "demon", "", {56}, 1},
    {"Human", "farm", "", {58}, 1},
    {"Orc", "farm", "", {59}, 1},
    {"Human", "barr", "", {60}, 1},
    {"Orc", "barr", "", {61}, 1},
    {"Human", "church", "", {62}, 1},
    {"Orc", "temple", "", {63}, 1},
    {"Human", "tower", "", {64}, 1},
    {"Orc", "tower", "", {65}, 1},
    {"Human", "stable", "", {66}, 1},
    {"Orc", "ogrecamp", "ogre", {67}, 1},
    {"Human", "invent", "inv", {68}, 1},
    {"Orc", "invent", "inv", {69}, 1},
    {"Human", "aviary", "", {70}, 1},
    {"Orc", "roost", "", {71}, 1},
    {"Human", "ship2", "", {72}, 1},
    {"Orc", "ship2", "", {73}, 1},
    {"Human", "thall", "", {74}, 1},
    {"Orc", "thall", "", {75}, 1},
    {"Human", "lmill", "", {76}, 1},
    {"Orc", "lmill", "", {77}, 1},
    {"Human", "found2", "", {78}, 1},
    {"Orc", "found2", "", {79}, 1},
    {"Human", "wtower", "", {80}, 1},
    {"Orc", "dtower", "", {81}, 1},
    {"Human", "black", "", {82}, 1},
    {"Orc", "black", "", {83}, 1},
    {"Human", "ref2", "", {84}, 1},
    {"Orc", "ref2", "", {85}, 1},
    {"Human", "oplat2", "", {86}, 1},
    {"Orc", "oplat2", "", {87}, 1},
    {"Human", "keep", "", {88}, 1},
    {"Orc", "keep", "", {89}, 1},
    {"Human", "castle", "", {90}, 1},
    {"Orc", "blakrock", "blakrk", {91}, 1},
    {"Other", "mine", "", {92}, 1},
    {"Other", "patch", "", {93}, 1},
    {"Human", "startloc", "", {94}, 1},
    {"Orc", "startloc", "", {95}, 1},
    {"Human", "towera", "", {96}, 1},
    {"Orc", "towera", "", {97}, 1},
    {"Human", "towerc", "", {98}, 1},
    {"Orc", "towerc", "", {99}, 1},
    {"Other", "vcircle", "vcir", {100}, 1},
    {"Other", "gate", "", {101}, 1},
    {"Other", "rock", "", {102}, 1},
    {"Other", "death", "", {105}, 1},
    {"Other", "bldgdth", "blddth", {34, 36, 37, 48, 54, 103, 104}, 7},
};

// The critter (type 57) by terrain kind.
constexpr std::array<std::string_view, 4> kCritters = {"sheep", "seal", "boar", "hellhog"};
// Has no row in kSprites, because its name depends on the terrain; sprite_paths must catch it
// before the row lookup.
constexpr std::uint8_t kCritter = 57;

// Terrain prefixes of the variant sprite names, by terrain kind; Forest has none.
constexpr std::array<std::string_view, 4> kPrefixes = {"", "s_", "l_", "x_"};

// Annoyed voice lines of unit types 0–56.
constexpr std::array<std::uint8_t, 57> kAnnoyedVoices = {
    7, 7, 7, 7, 0, 0, 3, 5, 3, 3,  // 0–9
    3, 3, 3, 3, 3, 3, 7, 7, 3, 3,  // 10–19
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3,  // 20–29
    3, 3, 3, 3, 0, 3, 0, 0, 3, 4,  // 30–39
    5, 2, 0, 0, 3, 0, 3, 3, 0, 3,  // 40–49
    3, 3, 3, 3, 0, 0, 0,           // 50–56
};

// Searches the rows in order, so a type listed twice would get the earlier one. The last row is
// also the fallback, so new rows must go above it: type 200 is in no list and ends up with
// bldgdth.
const SpriteRow& sprite_row(std::uint8_t unit_type) {
    for (const SpriteRow& row : kSprites) {
        const auto types = std::span(row.types).first(row.count);
        if (std::ranges::find(types, unit_type) != types.end()) return row;
    }
    return std::span(kSprites).back();
}

// The doubled backslashes are escapes; type 0 gives Art\Unit\Human\grunt.grp with single ones.
std::string plain(std::string_view folder, std::string_view name) {
    return fmt::format("Art\\Unit\\{}\\{}.grp", folder, name);
}

// Puts nothing between prefix and name, since the prefixes bring their own underscore: s_ and farm
// make s_farm.
std::string variant(std::string_view folder, std::string_view prefix, std::string_view name) {
    return fmt::format("Art\\Unit\\{}\\{}{}.grp", folder, prefix, name);
}

}  // namespace

std::vector<std::string> sprite_paths(std::uint8_t unit_type, std::uint8_t terrain) {
    // Must come before both lookups by terrain below, which don't check the index. Terrain 9
    // becomes 0.
    if (terrain >= kPrefixes.size()) terrain = 0;
    // The critter has a different sprite for each terrain kind rather than a prefixed variant, so
    // it gets a single path and no fallback.
    if (unit_type == kCritter) return {plain("Monster", kCritters[terrain])};
    const SpriteRow& row = sprite_row(unit_type);
    // The Forest prefix is empty, so going on would list the same plain path twice.
    if (terrain == 0) return {plain(row.folder, row.name)};
    const std::string_view p = kPrefixes[terrain];
    // Type 67 on terrain 1 gives s_ogre, then s_ogrecamp, then ogrecamp. The second name is never
    // offered without a prefix.
    if (!row.second.empty())
        return {variant(row.folder, p, row.second), variant(row.folder, p, row.name),
                plain(row.folder, row.name)};
    return {variant(row.folder, p, row.name), plain(row.folder, row.name)};
}

// The size check keeps types from 57 up out of the array. Type 40 is the first entry of the fifth
// line, which is 5.
std::uint8_t annoyed_voice_count(std::uint8_t unit_type) {
    return unit_type < kAnnoyedVoices.size() ? kAnnoyedVoices[unit_type] : 0;
}

}  // namespace kh::unitart
