#include "client/frontend/lobby_extras.h"

#include <gtest/gtest.h>

namespace kh::lobby {
namespace {

TEST(ExtrasFromPairs, SharedRowsAndTheirValuesOnly) {
    const std::size_t health_bars = extras::find_row("health-bars")->index;
    const std::size_t widescreen = extras::find_row("widescreen")->index;
    const std::size_t rally_points = extras::find_row("rally-points")->index;
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::uint8_t>> pairs;
        std::size_t row;
        std::uint8_t value;
    };
    const Case cases[] = {
        {"a shared choice", {{"health-bars", 2}}, health_bars, 2},
        {"the last pair counts", {{"health-bars", 2}, {"health-bars", 3}}, health_bars, 3},
        {"a rule row is not the lobby's", {{"rally-points", 1}}, rally_points, 0},
        {"past the row's four choices", {{"widescreen", 7}}, widescreen, 0},
        {"a valid one after a refused one", {{"widescreen", 7}, {"widescreen", 2}}, widescreen, 2},
        {"a name is matched exactly", {{"Health-Bars", 2}, {"health-bars ", 2}}, health_bars, 0},
    };
    for (const Case& c : cases) {
        const extras::ExtraValues values = extras_from_pairs(c.pairs);
        EXPECT_EQ(values[c.row], c.value) << c.name;
    }
    EXPECT_EQ(extras_from_pairs({}), extras::defaults());
    const std::vector<std::pair<std::string, std::uint8_t>> unknown = {{"nothing", 1}};
    EXPECT_EQ(extras_from_pairs(unknown), extras::defaults());
}

TEST(LobbyHelpers, RacesPairsAndTheSharedNames) {
    EXPECT_EQ(parse_races("human/orc:map"), (std::vector<std::uint8_t>{0, 1, 2}));
    EXPECT_EQ(parse_races(" random "), (std::vector<std::uint8_t>{2}));
    for (const auto& [text, piece] : std::vector<std::pair<std::string, std::string>>{
             {"elf", "elf"}, {"", ""}, {"human/", ""}, {"Orc", "Orc"}}) {
        EXPECT_EQ(parse_races(text).error(), "unknown race " + piece + " (human, orc or map)")
            << text;
    }
    std::vector<std::pair<std::uint8_t, std::uint8_t>> pairs{{0, 1}, {16, 2}, {0, 3}, {4, 1}};
    drop_extra_pairs(pairs, 0);
    EXPECT_EQ(pairs, (std::vector<std::pair<std::uint8_t, std::uint8_t>>{{16, 2}, {4, 1}}));
    EXPECT_EQ(game_extra_names(),
              (std::vector<std::string_view>{"health-bars", "smart-attack-move", "widescreen"}));
}

}  // namespace
}  // namespace kh::lobby
