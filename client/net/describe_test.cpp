/*
 * Checks describe_game against complete expected lines, so a change in wording, order or
 * punctuation shows up as a failure. One base set-up is described as it stands, then a table of
 * cases alters a fresh copy of it and compares the result again.
 */
#include "client/net/describe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/setup.h"

namespace kh::lockstep {
namespace {

// A Classic two-player custom game without fog of war, as the host describes it.
net::GameSetup twin_fords() {
    net::GameSetup s;
    s.map_name = "Twin Fords";
    setup::CustomGame custom;
    custom.fog = false;
    // The second value is the enhanced flag; false gives the Classic wording and the 4-cycle turn
    // length expected below.
    s.rules = {custom, false};
    // Each person is a slot and a race: slot 0 plays Human (0) and slot 1 plays Orc (1).
    s.seats.people = {{0, 0}, {1, 1}};
    s.seats.computers = {2};
    s.speed = 4;
    s.turn_row = 3;
    s.seed = 42;
    s.names = {"Ann", "Bo"};
    return s;
}

TEST(LockstepDescribeGame, NamesMapRulesOptionsSeatsSeedAndTurnLength) {
    EXPECT_EQ(describe_game(twin_fords()),
              "Twin Fords: Classic rules (opt-in; Enhanced is the default), fog of war off, "
              "speed Normal, 2 humans, 1 computer: Ann (Human), Bo (Orc); seed 42; "
              "turn length 4 cycles");

    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*change)(net::GameSetup&);
        std::string want;
    };
    const std::vector<Case> cases{
        {"one human, two computers, Enhanced with fog",
         [](net::GameSetup& s) {
             s.rules = setup::GameSpec::custom_default();
             // One person and two computers cover the singular "human" and a computer count above
             // one.
             s.seats.people = {{0, 0}};
             s.seats.computers = {1, 2};
         },
         "Twin Fords: Enhanced rules, speed Normal, 1 human, 2 computer: Ann (Human); seed 42; "
         "turn length 3 cycles"},
        {"a name not given, the map's race, a campaign without fog",
         [](net::GameSetup& s) {
             s.rules = {setup::Campaign{3}, true};
             // Race 2 is neither Human nor Orc, so it reads as the map's race. Slot 5 lies past
             // the two names and gives "?", while slot 0 has a name that is empty and leaves only
             // the space before its bracket.
             s.seats.people = {{0, 2}, {5, 1}};
             s.seats.computers = {};
             s.names = {"", "Bo"};
         },
         "Twin Fords: Enhanced rules, speed Normal, 2 humans:  (map's race), ? (Orc); seed 42; "
         "turn length 3 cycles"},
        {"above the fastest speed the name stays, the length does not",
         [](net::GameSetup& s) {
             s.rules = setup::GameSpec::custom_default();
             // Past the last index, 8: the name is capped to Fastest, while the 18 cycles come
             // from the uncapped speed.
             s.speed = 11;
         },
         "Twin Fords: Enhanced rules, speed Fastest, 2 humans, 1 computer: Ann (Human), Bo (Orc); "
         "seed 42; turn length 18 cycles"},
        {"the rule extras, then the shared extras the lobby named",
         [](net::GameSetup& s) {
             s.extras.rally_points = true;
             s.extras.selection_limit = 255;
             // The first pair is printed as "health-bars always"; the second is absent from the
             // expected line, so an unknown extra is dropped without an error.
             s.named_extras = {{"health-bars", 3}, {"no-such-extra", 1}};
         },
         "Twin Fords: Classic rules (opt-in; Enhanced is the default), fog of war off, with "
         "rally points, unlimited selection, health-bars always, speed Normal, 2 humans, "
         "1 computer: Ann (Human), Bo (Orc); seed 42; turn length 4 cycles"},
    };
    for (const Case& c : cases) {
        // Each case starts from a new base, so no change carries over to the next.
        net::GameSetup s = twin_fords();
        c.change(s);
        EXPECT_EQ(describe_game(s), c.want) << c.what;
    }
}

}  // namespace
}  // namespace kh::lockstep
