/*
 * Checks the lobby's handling of extras and races with tables of inputs and expected results. The
 * names, value ranges and defaults come from the real extras catalogue, so a change to its shared
 * rows can require new expectations here. The message texts are compared in full, punctuation and
 * order of names included.
 */
#include "client/frontend/lobby_extras.h"

#include <gtest/gtest.h>

#include <expected>
#include <string>
#include <vector>

namespace kh::lobby {
namespace {

TEST(ExtrasFromPairs, SharedRowsAndTheirValuesOnly) {
    // The rows are looked up by name so that the cases do not depend on catalogue positions. A
    // name missing from the catalogue would make this dereference a null pointer.
    const std::size_t health_bars = extras::find_row("health-bars")->index;
    const std::size_t widescreen = extras::find_row("widescreen")->index;
    const std::size_t rally_points = extras::find_row("rally-points")->index;
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::uint8_t>> pairs;
        // The row to read back and the value it must hold; 0 is expected where the pairs are
        // refused and the default stays.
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
    // No pairs, or only an unknown name, must leave the complete set of values at the defaults,
    // not just the one row a case looks at.
    EXPECT_EQ(extras_from_pairs({}), extras::defaults());
    const std::vector<std::pair<std::string, std::uint8_t>> unknown = {{"nothing", 1}};
    EXPECT_EQ(extras_from_pairs(unknown), extras::defaults());
}

TEST(LobbyExtras, RaceLists) {
    using Races = std::vector<std::uint8_t>;
    struct Case {
        const char* text;
        // Holds either the race numbers or the error text, so one comparison covers success and
        // refusal.
        std::expected<Races, std::string> races;
    };
    const Case cases[] = {
        {"human/orc:map", Races{0, 1, 2}},
        {" orc / random ", Races{1, 2}},
        {"human", Races{0}},
        {"human/elf", std::unexpected("unknown race elf (human, orc or map)")},
        {"Human", std::unexpected("unknown race Human (human, orc or map)")},
        {"", std::unexpected("unknown race  (human, orc or map)")},
        {"human/", std::unexpected("unknown race  (human, orc or map)")},
        {"human::orc", std::unexpected("unknown race  (human, orc or map)")},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_races(c.text), c.races) << c.text;
}

TEST(LobbyExtras, DroppingARowKeepsTheOthersInOrder) {
    // Row 0 appears twice with other rows between, so the test shows that both its pairs go and
    // that the two pairs of row 16 stay in order.
    ExtraPairs pairs = {{16, 1}, {0, 2}, {4, 1}, {0, 3}, {16, 2}};
    drop_extra_pairs(pairs, 0);
    EXPECT_EQ(pairs, (ExtraPairs{{16, 1}, {4, 1}, {16, 2}}));
    // No pair has row 9, so the list must stay as it is.
    drop_extra_pairs(pairs, 9);
    EXPECT_EQ(pairs, (ExtraPairs{{16, 1}, {4, 1}, {16, 2}}));
}

TEST(LobbyExtras, TheLobbyParsersTexts) {
    // The same three names, in this order, must appear in the refusal text below.
    EXPECT_EQ(game_extra_names(),
              (std::vector<std::string_view>{"health-bars", "smart-attack-move", "widescreen"}));
    EXPECT_EQ(extras_pair_needed_text("widescreen"),
              "extras needs NAME=VALUE pairs, not widescreen");
    EXPECT_EQ(extra_not_shared_text("rally-points"),
              "rally-points is not an option the lobby sets for everyone (health-bars, "
              "smart-attack-move, widescreen)");
    EXPECT_EQ(extra_value_refused_text("huge", *extras::find_row("health-bars")),
              "huge is not a value of health-bars (off, hovered, selected, always)");
}

}  // namespace
}  // namespace kh::lobby
