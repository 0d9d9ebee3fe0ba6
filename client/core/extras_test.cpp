/*
 * Pins down the extras catalogue and what is computed from it: parsing and printing values,
 * stepping to the next value, writing the settings section, applying overrides, and converting to
 * and from a game's rules. Most tests name rows by key and compare against small tables of cases,
 * many of them at the edge of a range or just outside it. Tests that need a full set of values
 * start from the defaults and change a few rows, so they share no state and can run in any order.
 */
#include "client/core/extras.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kh::extras {
namespace {

const Row& row(std::string_view key) {
    const Row* r = find_row(key);
    EXPECT_NE(r, nullptr) << key;
    return *r;
}

TEST(Extras, TheCatalogue) {
    const auto rows = catalogue();
    ASSERT_EQ(rows.size(), 32u);
    EXPECT_EQ(rows.front().key, "health-bars");
    EXPECT_EQ(rows.back().key, "controls");
    EXPECT_EQ(rows.back().choices().size(), 5u);
    // Both lists are filled in catalogue order and compared as sequences, so a row that moves past
    // another of its scope fails as surely as one that changes scope.
    std::vector<std::string_view> shared, rules;
    for (const Row& r : rows) {
        if (r.scope == Scope::Shared) shared.push_back(r.key);
        if (r.scope == Scope::Rules) rules.push_back(r.key);
    }
    EXPECT_EQ(shared,
              (std::vector<std::string_view>{"health-bars", "smart-attack-move", "widescreen"}));
    EXPECT_EQ(rules,
              (std::vector<std::string_view>{"rally-points", "production-queue", "selection-limit",
                                             "speed-levels", "shift-queue"}));
    const ExtraValues d = defaults();
    // Percentages start at 100 and everything else at 0. A choice row that should be on by default
    // therefore lists "on" first, as touch-smart-tap does.
    for (const Row& r : rows) EXPECT_EQ(d[r.index], r.kind == Kind::Percent ? 100 : 0) << r.key;
    // Keys are matched with case, so a capital letter finds nothing.
    EXPECT_EQ(find_row("Health-bars"), nullptr);
}

TEST(Extras, ValueTextsAndParsing) {
    struct Case {
        std::string_view key;
        std::string_view text;
        std::optional<std::uint8_t> value;
    };
    // Spaces around a choice are dropped but case counts. Switches also take yes, true and 1.
    // Percentages take a plus sign and leading zeros, with 100 as the highest value; 300 has to be
    // refused before it is narrowed to eight bits, where it would become 44. For touch-smart-tap
    // "on" is 0, because a choice's value is its place in the row.
    const Case cases[] = {
        {"health-bars", " selected ", 2},
        {"health-bars", "always", 3},
        {"health-bars", "Selected", std::nullopt},
        {"idle-worker", "yes", 1},
        {"idle-worker", "true", 1},
        {"idle-worker", "1", 1},
        {"idle-worker", "off", 0},
        {"idle-worker", "y", std::nullopt},
        {"idle-worker", "ON", std::nullopt},
        {"volume-music", "+050", 50},
        {"volume-music", "100", 100},
        {"volume-music", "101", std::nullopt},
        {"volume-music", "-5", std::nullopt},
        {"volume-music", "+", std::nullopt},
        {"volume-music", "", std::nullopt},
        {"volume-music", "300", std::nullopt},
        {"touch-smart-tap", "on", 0},
        {"touch-smart-tap", "off", 1},
        {"selection-limit", "unlimited", 3},
        {"widescreen", "16:9", 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_value(row(c.key), c.text), c.value) << c.key << "=" << c.text;

    // Values outside a row's range still give a text: a switch reads any value above 0 as on, a
    // choice falls back to its first text, and a percentage stops at 100.
    EXPECT_EQ(value_text(row("idle-worker"), 7), "on");
    EXPECT_EQ(value_text(row("idle-worker"), 0), "off");
    EXPECT_EQ(value_text(row("widescreen"), 9), "off");
    EXPECT_EQ(value_text(row("volume-voices"), 250), "100");
    EXPECT_EQ(allowed_text(row("game-clock")), "off, clock, clock-apm");
    EXPECT_EQ(allowed_text(row("pad-swap")), "on, off");
    EXPECT_EQ(allowed_text(row("volume-effects")), "0 to 100");
}

TEST(Extras, NextValueOneClickFurther) {
    struct Case {
        std::string_view key;
        std::uint8_t from;
        std::uint8_t to;
    };
    // Percentages go up by 25, stop at 100 and start again at 0 from 100 or above, so 80 gives 100
    // and 74 gives 99. Choices wrap by their count even from a value out of range: health-bars has
    // four, and 9 gives 10 modulo 4, which is 2. A switch at 7 counts as on and goes to 0.
    const Case cases[] = {
        {"volume-voices", 0, 25},   {"volume-voices", 25, 50}, {"volume-voices", 50, 75},
        {"volume-voices", 75, 100}, {"volume-voices", 100, 0}, {"volume-voices", 80, 100},
        {"volume-voices", 74, 99},  {"volume-voices", 250, 0}, {"idle-worker", 0, 1},
        {"idle-worker", 1, 0},      {"idle-worker", 7, 0},     {"health-bars", 2, 3},
        {"health-bars", 3, 0},      {"health-bars", 9, 2},     {"controls", 4, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(next_value(row(c.key), c.from), c.to) << c.key << " from " << int{c.from};
}

TEST(Extras, TheSettingsSection) {
    const std::string text = write_section(defaults());
    EXPECT_TRUE(
        text.starts_with("[extras]\n# health-bars: Health bars (off, hovered, selected, always)\n"
                         "health-bars=off\n# idle-worker: Idle worker button (on, off)\n"
                         "idle-worker=off\n"));
    EXPECT_NE(text.find("\nvolume-voices=100\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("\ncontrols=auto\n"));
    // One line for the section's heading and two for each of the 32 rows, the remark and the
    // value, make 65.
    EXPECT_EQ(std::ranges::count(text, '\n'), 65);
}

// Each override holds the row's index, whether a value was given, and the value. "default" is kept
// as an entry of its own carrying the row's default, so it can undo an earlier one.
TEST(Extras, OverridesFromPairs) {
    const std::vector<std::pair<std::string_view, std::string_view>> pairs = {
        {"volume-music", "50"},
        {"rally-points", "on"},
        {"volume-music", "default"},
        {"widescreen", " 16:10"}};
    const auto overrides = overrides_from_pairs(pairs);
    EXPECT_EQ(overrides,
              (std::vector<ExtraOverride>{{7, 1, 50}, {9, 1, 1}, {7, 0, 100}, {16, 1, 1}}));
    ExtraValues values = defaults();
    // The start value of 20 shows that "default" brings back 100 and not what was there before.
    // The entries apply in order: 20 becomes 50 and then 100.
    values[7] = 20;
    apply_overrides(values, overrides);
    EXPECT_EQ(values[7], 100);
    EXPECT_EQ(values[9], 1);
    EXPECT_EQ(values[16], 1);
}

TEST(ExtrasDeathTest, OverridesOfUnknownNamesOrValuesStop) {
    // The value is a valid one for a switch, so only the name can cause the stop. The second case
    // turns this round, with a known row and a value it lacks.
    const std::vector<std::pair<std::string_view, std::string_view>> unknown = {
        {"fog-colour", "on"}};
    EXPECT_DEATH(overrides_from_pairs(unknown), "no extra named fog-colour");
    const std::vector<std::pair<std::string_view, std::string_view>> bad = {{"widescreen", "21:9"}};
    EXPECT_DEATH(overrides_from_pairs(bad), "21:9 is not a value of widescreen");
}

// The rule rows by their keys, so a moved row shows here.
TEST(Extras, TheRuleRowsAsTheWorldTakesThem) {
    // A fatal assertion returns from the lambda alone, before the missing row is used; the test
    // around it goes on.
    const auto set = [](ExtraValues& v, std::string_view key, std::uint8_t value) {
        const Row* row = find_row(key);
        ASSERT_NE(row, nullptr) << key;
        v[row->index] = value;
    };
    // The catalogue's defaults and the world's own must agree, or a game started without any
    // changes would play by other rules.
    EXPECT_EQ(world_extras(defaults()), world::Extras{});
    struct Case {
        std::uint8_t selection_choice;
        std::uint8_t limit;
    };
    // The choice is a position and the limit a number of units: 1 gives 12, 2 gives 18 and 3 gives
    // 255 for unlimited. Choice 4 does not exist and falls back to 0, as the first choice does.
    for (const Case c : {Case{0, 0}, Case{1, 12}, Case{2, 18}, Case{3, 255}, Case{4, 0}}) {
        ExtraValues v = defaults();
        set(v, "rally-points", 1);
        set(v, "production-queue", 1);
        set(v, "shift-queue", 1);
        set(v, "selection-limit", c.selection_choice);
        set(v, "speed-levels", 2);
        const world::Extras e = world_extras(v);
        EXPECT_TRUE(e.rally_points);
        EXPECT_TRUE(e.production_queue);
        EXPECT_TRUE(e.shift_queued_orders);
        EXPECT_EQ(e.selection_limit, c.limit) << int(c.selection_choice);
        EXPECT_EQ(e.extra_speed_levels, 2);
    }
}

// The way back from rules to rows. A limit between two choices shows as the lower one, so 11 shows
// as choice 0, 17 as the choice for 12, and 254 as the choice for 18.
TEST(Extras, AGamesRulesAsTheRowsShowThem) {
    const std::uint8_t limit_row = find_row("selection-limit")->index;
    struct Case {
        std::uint8_t limit;
        std::uint8_t choice;
    };
    // 255 is unlimited before it counts as 18 or more.
    for (const Case c : {Case{255, 3}, Case{0, 0}, Case{11, 0}, Case{12, 1}, Case{17, 1},
                         Case{18, 2}, Case{254, 2}}) {
        world::Extras rules;
        rules.selection_limit = c.limit;
        EXPECT_EQ(with_game_rules(defaults(), rules)[limit_row], c.choice) << int(c.limit);
    }
    world::Extras rules;
    rules.rally_points = true;
    rules.shift_queued_orders = true;
    rules.extra_speed_levels = 7;
    const ExtraValues shown = with_game_rules(defaults(), rules);
    EXPECT_EQ(shown[find_row("speed-levels")->index], 3) << "at most 3";
    EXPECT_EQ(shown[find_row("rally-points")->index], 1);
    EXPECT_EQ(shown[find_row("production-queue")->index], 0);
    EXPECT_EQ(shown[find_row("shift-queue")->index], 1);
    // Going back to rules gives 3 speed levels, not the 7 put in, because the row can't hold more.
    // The other rules survive the round trip.
    EXPECT_EQ(world_extras(shown), (world::Extras{true, false, 0, 3, true}));
}

// Only rows that are shared and differ from their default are reported. The rally-points and
// volume-music changes below must not show up, and the result follows the catalogue although
// widescreen is set first.
TEST(Extras, SharedExtrasOfAGame) {
    ExtraValues values = defaults();
    EXPECT_TRUE(changed_values(catalogue(), values).empty());
    EXPECT_TRUE(describe(catalogue(), values).empty());

    values[row("widescreen").index] = 2;
    values[row("health-bars").index] = 2;
    values[row("rally-points").index] = 1;
    values[row("volume-music").index] = 10;
    EXPECT_EQ(describe(catalogue(), values),
              (std::vector<std::string>{"health-bars selected", "widescreen 16:9"}));
    EXPECT_EQ(
        changed_values(catalogue(), values),
        (std::vector<std::pair<std::string, std::uint8_t>>{{"health-bars", 2}, {"widescreen", 2}}));

    ExtraValues smart = defaults();
    smart[row("smart-attack-move").index] = 1;
    EXPECT_EQ(changed_values(catalogue(), smart),
              (std::vector<std::pair<std::string, std::uint8_t>>{{"smart-attack-move", 1}}));
}

}  // namespace
}  // namespace kh::extras
