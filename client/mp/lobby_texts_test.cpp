/*
 * Checks the lobby's strings against exact expected rows, so a changed word, order or limit fails
 * here. A font with equal glyph widths makes the wrapping sums easy to follow. The extras are
 * checked both as finished rows and as the value array behind them.
 */
#include "client/mp/lobby_texts.h"

#include <gtest/gtest.h>

#include "client/frontend/lobby_extras.h"

namespace kh::lobbyscreen {
namespace {

// Every glyph 4 pixels wide (an advance of 5); a space counts 9 / 2 + 1 = 5.
font::Font even_font() {
    font::Font font;
    // Glyphs are stored from code 33 on, so glyph 0 is "!" and the loop runs to 126 without a gap.
    font.first = 33;
    font.max_width = 9;
    font.height = 10;
    for (int code = 33; code <= 126; ++code) {
        font.glyphs.emplace_back(font::Glyph{std::vector<std::uint8_t>(40, 1), 4, 10, 0, 0});
    }
    return font;
}

TEST(LobbyTexts, WrapTextFillsLinesGreedily) {
    const font::Font font = even_font();
    struct Case {
        const char* text;
        std::int64_t width;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"ab  cd", 25, {"ab cd"}},
        {"ab  cd", 24, {"ab", "cd"}},
        {"abcdefgh", 10, {"abcdefgh"}},
        {"ab abcdefgh cd", 10, {"ab", "abcdefgh", "cd"}},
        {"\tab\u3000cd\n ef ", 25, {"ab cd", "ef"}},
        {"", 100, {}},
        {" \u00a0 ", 100, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(wrap_text(font, c.text, c.width), c.lines);
    }
}

TEST(LobbyTexts, ListRows) {
    EXPECT_EQ(observer_rows(), (std::vector<std::string>{"Observers: None", "Observers: 1",
                                                         "Observers: 2", "Observers: 3",
                                                         "Observers: 4"}));
    const world::Extras extras{true, false, 255, 2, true};
    // A rule row and a value past a list's end are not the lobby's to set.
    const net::NamedExtras named = {
        {"health-bars", 2}, {"smart-attack-move", 1}, {"rally-points", 1}, {"widescreen", 7}};
    EXPECT_EQ(extras_rows(extras, named),
              (std::vector<std::string>{"Rally points: On", "Production queue: Off",
                                        "Selection: No limit", "Extra speeds: +2",
                                        "Shift-queued orders: On", "Health bars: selected",
                                        "Smart attack-move: On", "Widescreen: off"}));
    EXPECT_EQ(extras_rows({false, false, 0, 0, false}, {}),
              (std::vector<std::string>{"Rally points: Off", "Production queue: Off",
                                        "Selection: 9", "Extra speeds: Off",
                                        "Shift-queued orders: Off", "Health bars: off",
                                        "Smart attack-move: Off", "Widescreen: off"}));
    // Index 2 is the selection row, the third of the five fixed rows.
    EXPECT_EQ(extras_rows({false, false, 18, 0, false}, {})[2], "Selection: 18");
}

TEST(LobbyTexts, ScenarioLines) {
    // custom keeps its default here, which the first expectation needs to be true.
    customsetup::ScenarioEntry entry;
    entry.file_name = "forest.pud";
    entry.description = "Four islands";
    EXPECT_EQ(scenario_kind_text(entry),
              (std::vector<std::string>{"Custom scenario", "forest.pud", "Four islands"}));
    entry.custom = false;
    EXPECT_EQ(scenario_kind_text(entry)[0], "Built-in scenario");
}

TEST(LobbyTexts, ExtrasFromPairsTakesSharedRowsWithTheirValues) {
    const extras::ExtraValues values =
        lobby::extras_from_pairs(std::vector<std::pair<std::string, std::uint8_t>>{
            {"health-bars", 3}, {"rally-points", 1}, {"widescreen", 7}, {"nothing", 1}});
    // Starting from the defaults shows that the other three pairs, a rule row, a value past its
    // list and an unknown name, change nothing.
    extras::ExtraValues expected = extras::defaults();
    expected[extras::find_row("health-bars")->index] = 3;
    EXPECT_EQ(values, expected);
}

}  // namespace
}  // namespace kh::lobbyscreen
