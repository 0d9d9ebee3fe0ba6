/*
 * Checks the path lists and voice counts against literal tables of cases. The paths are compared
 * as whole vectors, so their order and number count as much as their text. The cases reach each
 * branch of the path choice: critter, Forest, second name, prefix alone, unlisted type and terrain
 * out of range.
 */
#include "formats/unitart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kh::unitart {
namespace {

using Paths = std::vector<std::string>;

TEST(Unitart, SpritePaths) {
    struct Case {
        const char* name;
        std::uint8_t type;
        std::uint8_t terrain;
        // In the order they should be tried, with the plain path last.
        Paths want;
    };
    // Types 103 and 200 should reach the same row, one by being listed in it and the other by the
    // fallback.
    const Case cases[] = {
        {"grunt on forest", 0, 0, {"Art\\Unit\\Human\\grunt.grp"}},
        {"orc grunt on winter", 1, 1, {"Art\\Unit\\Orc\\s_grunt.grp", "Art\\Unit\\Orc\\grunt.grp"}},
        {"ogre camp with its second name",
         67,
         1,
         {"Art\\Unit\\Orc\\s_ogre.grp", "Art\\Unit\\Orc\\s_ogrecamp.grp",
          "Art\\Unit\\Orc\\ogrecamp.grp"}},
        {"ogre camp on forest", 67, 0, {"Art\\Unit\\Orc\\ogrecamp.grp"}},
        {"human farm on wasteland",
         58,
         2,
         {"Art\\Unit\\Human\\l_farm.grp", "Art\\Unit\\Human\\farm.grp"}},
        {"critter on swamp", 57, 3, {"Art\\Unit\\Monster\\hellhog.grp"}},
        {"critter on forest", 57, 0, {"Art\\Unit\\Monster\\sheep.grp"}},
        {"demon", 56, 3, {"Art\\Unit\\Monster\\x_demon.grp", "Art\\Unit\\Monster\\demon.grp"}},
        {"gold mine", 92, 0, {"Art\\Unit\\Other\\mine.grp"}},
        {"orc inventor",
         69,
         3,
         {"Art\\Unit\\Orc\\x_inv.grp", "Art\\Unit\\Orc\\x_invent.grp",
          "Art\\Unit\\Orc\\invent.grp"}},
        {"wall, listed",
         103,
         2,
         {"Art\\Unit\\Other\\l_blddth.grp", "Art\\Unit\\Other\\l_bldgdth.grp",
          "Art\\Unit\\Other\\bldgdth.grp"}},
        {"unlisted type 200",
         200,
         1,
         {"Art\\Unit\\Other\\s_blddth.grp", "Art\\Unit\\Other\\s_bldgdth.grp",
          "Art\\Unit\\Other\\bldgdth.grp"}},
        {"corpse", 105, 0, {"Art\\Unit\\Other\\death.grp"}},
        {"unknown terrain as forest", 0, 9, {"Art\\Unit\\Human\\grunt.grp"}},
    };
    for (const Case& c : cases) {
        // Adds the case name to a failure message, which would otherwise show only the two path
        // lists.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sprite_paths(c.type, c.terrain), c.want);
    }
}

TEST(Unitart, AnnoyedVoiceCounts) {
    // Types 56 and 57 stand on either side of the table's end, and 255 is the largest type there
    // can be.
    const std::pair<std::uint8_t, std::uint8_t> cases[] = {
        {0, 7},  {3, 7},  {17, 7}, {7, 5}, {40, 5}, {39, 4}, {6, 3},  {8, 3},  {15, 3},  {33, 3},
        {35, 3}, {53, 3}, {41, 2}, {4, 0}, {45, 0}, {56, 0}, {57, 0}, {90, 0}, {255, 0},
    };
    // The cast makes a failure print the type as a number; a uint8_t would be streamed as a
    // character.
    for (const auto& [type, count] : cases)
        EXPECT_EQ(annoyed_voice_count(type), count) << int(type);
}

}  // namespace
}  // namespace kh::unitart
