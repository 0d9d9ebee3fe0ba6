/*
 * Checks the lobby text from parsing to the finished set-up. The first test runs a table of texts
 * through parse_spec and compares either the whole refusal message or, after apply_spec, the
 * fields of the resulting GameSetup. The second covers what apply_spec takes from its other
 * arguments, namely host name, map and rules, along with a rule extra filled in after parsing. The
 * table's expectations rest on the default seed 99 and the empty host name passed inside its loop.
 */
#include "client/net/lobby.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <variant>
#include <vector>

#include "client/core/extras.h"
#include "client/net/messages.h"

namespace kh::lobby {
namespace {

// The key must be in the catalogue, as find_row's result is dereferenced without a test.
std::uint8_t row_of(std::string_view key) { return extras::find_row(key)->index; }

TEST(LobbySpec, TextsAndTheSetUpsTheyMake) {
    // What a case checks of the set-up besides the error.
    struct Want {
        std::vector<setup::Seat> people;
        std::vector<std::uint8_t> computers{};
        std::uint8_t observers = 0;
        bool fixed = false;
        std::uint8_t speed = 8;
        std::uint8_t row = 3;
        std::uint32_t seed = 99;  // the default handed in
        net::NamedExtras extras{};
    };
    struct Case {
        std::string text;
        // A Want means the text is accepted, a string that it is refused with exactly this
        // message.
        std::variant<Want, std::string> want;
    };
    // The two default humans, both with race 2 because no races are named.
    const std::vector<setup::Seat> two{{0, 2}, {1, 2}};
    const std::string shared_rows = "(health-bars, smart-attack-move, widescreen)";
    // Outer blanks of " speed = 5" are trimmed but the key keeps its own, hence the two spaces in
    // the message. A seed one past 4294967295 is over the limit, while a far longer one is refused
    // as not being a number. Values of extras are positions counted from 0, so always in (off,
    // hovered, selected, always) is 3.
    const Case cases[] = {
        {"", Want{two}},
        {" , ,", Want{two}},
        {"humans=8,computers=1", "humans and computers together are at most 8"},
        {"humans=7,computers=1,fixed=no",
         Want{{{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}}, {7}, 0, true}},
        {"humans=1", "humans is at least 2 (a game with one human is a single-player game)"},
        {"races=human/orc:map", "more races than humans"},
        {"humans=3,races=orc", Want{{{0, 1}, {1, 2}, {2, 2}}}},
        {"races=human/elf", "unknown race elf (human, orc or map)"},
        {"speed=9", "speed is at most 8"},
        {"speed=-1", "speed needs a number, not -1"},
        {"speed=+5", Want{two, {}, 0, false, 5}},
        {" speed = 5",
         "unknown lobby choice speed  (humans, races, computers, fixed, observers, speed, row, "
         "seed, extras)"},
        {"Speed=5",
         "unknown lobby choice Speed (humans, races, computers, fixed, observers, speed, row, "
         "seed, extras)"},
        {"row=15,observers=4", Want{two, {}, 4, false, 8, 15}},
        {"observers=5", "observers is at most 4"},
        {"seed=4294967295", Want{two, {}, 0, false, 8, 3, 4294967295u}},
        {"seed=4294967296", "seed is at most 4294967295"},
        {"seed=99999999999999999999999", "seed needs a number, not 99999999999999999999999"},
        {"extras=health-bars=always/ widescreen = 16:9",
         Want{two, {}, 0, false, 8, 3, 99, {{"health-bars", 3}, {"widescreen", 2}}}},
        {"extras=health-bars=always/health-bars=hovered,extras=widescreen=auto",
         Want{two, {}, 0, false, 8, 3, 99, {{"health-bars", 1}, {"widescreen", 3}}}},
        {"extras=rally-points=on",
         "rally-points is not an option the lobby sets for everyone " + shared_rows},
        {"extras=health-bars", "extras needs NAME=VALUE pairs, not health-bars"},
        {"extras=health-bars=sometimes",
         "sometimes is not a value of health-bars (off, hovered, selected, always)"},
        {"humans=2,bogus",
         "unknown lobby choice bogus (humans, races, computers, fixed, "
         "observers, speed, row, seed, extras)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parse_spec(c.text);
        if (const auto* error = std::get_if<std::string>(&c.want)) {
            // ASSERT and not EXPECT, since error() may only be read when there is no value. A
            // failure here ends the whole test, so the cases after it do not run.
            ASSERT_FALSE(parsed);
            EXPECT_EQ(parsed.error(), *error);
            continue;
        }
        ASSERT_TRUE(parsed) << parsed.error();
        const Want& want = std::get<Want>(c.want);
        // The empty host name leaves seat 0 as "Player 1", which the loop over the names relies
        // on.
        const net::GameSetup s =
            apply_spec(*parsed, "Maps\\x.pud", 7, setup::GameSpec::custom_default(), 99, "");
        EXPECT_EQ(s.seats.people, want.people);
        EXPECT_EQ(s.seats.computers, want.computers);
        EXPECT_EQ(s.seats.local_slot, 0);
        EXPECT_EQ(s.seats.explicit_computers, want.fixed);
        // Read from the parsed spec, as apply_spec does not copy observers into the set-up.
        EXPECT_EQ(parsed->observers, want.observers);
        EXPECT_EQ(s.speed, want.speed);
        EXPECT_EQ(s.turn_row, want.row);
        EXPECT_EQ(s.seed, want.seed);
        EXPECT_EQ(s.named_extras, want.extras);
        EXPECT_EQ(s.extras, world::Extras{}) << "the text's extras travel by name";
        ASSERT_EQ(s.names.size(), want.people.size());
        for (std::size_t i = 0; i < s.names.size(); ++i)
            EXPECT_EQ(s.names[i], fmt::format("Player {}", i + 1));
    }
}

TEST(LobbySpec, TheHostsNameTheMapAndTheRules) {
    LobbySpec spec = *parse_spec("humans=3,extras=widescreen=16:10");
    EXPECT_EQ(spec.extras,
              (std::vector<std::pair<std::uint8_t, std::uint8_t>>{{row_of("widescreen"), 1}}));
    spec.rules.rally_points = true;  // start-up's, from the host's settings
    const setup::GameSpec classic{setup::CustomGame{}, false};
    const std::string thirty(30, 'x');
    // The two leading blanks go before the name is cut to 24; cutting first would leave only 22
    // letters.
    const net::GameSetup named = apply_spec(spec, "Twin Fords", 42, classic, 5, "  " + thirty);
    EXPECT_EQ(named.names,
              (std::vector<std::string>{std::string(24, 'x'), "Player 2", "Player 3"}));
    EXPECT_EQ(named.map_name, "Twin Fords");
    EXPECT_EQ(named.map_id, 42u);
    EXPECT_EQ(named.rules, classic);
    EXPECT_TRUE(named.extras.rally_points);
    // Blanks, a tab and a control character leave nothing of the name, so the seat keeps its
    // "Player 1".
    EXPECT_EQ(apply_spec(spec, "m", 1, classic, 5, " \t\x01 ").names[0], "Player 1");
    // A control character inside a name is taken out and the rest is joined up.
    EXPECT_EQ(apply_spec(spec, "m", 1, classic, 5,
                         "A\x1b"
                         "nn")
                  .names[0],
              "Ann");
}

}  // namespace
}  // namespace kh::lobby
