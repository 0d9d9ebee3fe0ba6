/*
 * Drives the command-line parser with tables of word lists and compares what comes back with the
 * exact Args or Exit expected. The word lists go through one helper that supplies the program
 * name, so each case holds just what a user would type. Accepted lines are checked as whole Args
 * values, while refused lines are checked by exit status and, in the main table, a piece of the
 * message. KEELHAVEN_INSTALL is state shared by the whole process, so tests that look at the
 * install path pin it with a scoped object before they parse. Help text, version output, tile
 * points and the extras have tests of their own.
 */
#include "client/host/cli.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace kh::cli {
namespace {

// Puts a program path in front of the words, because try_parse treats the first element as that
// path and not as an argument. Without it the first word of each case would be swallowed.
std::expected<Args, Exit> run(const std::vector<std::string>& words) {
    std::vector<std::string> argv{"keelhaven"};
    argv.insert(argv.end(), words.begin(), words.end());
    return try_parse(argv);
}

// Sets or clears KEELHAVEN_INSTALL for one test.
class InstallVariable {
  public:
    // Null clears the variable, which gives a test a known start whatever the shell exported. A
    // non-null value replaces an existing one, since the last argument of setenv is 1.
    explicit InstallVariable(const char* value) {
        if (value) {
            ::setenv("KEELHAVEN_INSTALL", value, 1);
        } else {
            ::unsetenv("KEELHAVEN_INSTALL");
        }
    }
    // Clears instead of restoring, so a value exported before the run is gone for later tests in
    // the same process. A test that needs the variable must set it itself.
    ~InstallVariable() { ::unsetenv("KEELHAVEN_INSTALL"); }
};

// One accepted command line. The expectation is a function that edits a default Args, so a case
// states just the fields it changes and the rest are still compared at their defaults.
struct AcceptCase {
    const char* name;
    std::vector<std::string> words;
    std::function<void(Args&)> expect;  // turns the empty Args into the expected ones
};

TEST(CliParse, AcceptedCommandLinesGiveTheirArgs) {
    // Whole Args values are compared below, so an install path picked up from the environment
    // would make every case fail.
    const InstallVariable unset(nullptr);
    const AcceptCase cases[] = {
        {"nothing", {}, [](Args&) {}},
        {"a map", {"Maps\\a.pud"}, [](Args& a) { a.map = "Maps\\a.pud"; }},
        {"bare host after a map",
         {"m.pud", "--host"},
         [](Args& a) {
             a.map = "m.pud";
             // With no word after it, --host takes the default port. The map has to come first: in
             // "--host m.pud" the map would be read as the port, which the refused cases cover.
             a.host = 6112;
         }},
        {"host joined",
         {"m.pud", "--host=7000"},
         [](Args& a) {
             a.map = "m.pud";
             a.host = 7000;
         }},
        {"host next word",
         {"m.pud", "--host", "0"},
         [](Args& a) {
             a.map = "m.pud";
             // Port 0 is a given value and differs from an empty optional, so the option still
             // counts as present.
             a.host = 0;
         }},
        {"host 65535 with plus",
         {"m.pud", "--host", "+65535"},
         [](Args& a) {
             a.map = "m.pud";
             // The largest value a 16-bit port can hold, here with a leading plus sign, which the
             // number parser accepts.
             a.host = 65535;
         }},
        {"ui scale 8", {"--ui-scale", "8"}, [](Args& a) { a.ui_scale = 8; }},
        {"mouse scroll 6", {"--mouse-scroll-speed=6"}, [](Args& a) { a.mouse_scroll_speed = 6; }},
        {"key scroll 0", {"--key-scroll-speed", "0"}, [](Args& a) { a.key_scroll_speed = 0; }},
        {"demo type 255", {"--demo-type", "255"}, [](Args& a) { a.demo_type = 255; }},
        {"demo place 0", {"--demo-place", "0"}, [](Args& a) { a.demo_place = 0; }},
        {"demo select max",
         {"--demo-select", "+18446744073709551615"},
         [](Args& a) { a.demo_select = 18446744073709551615u; }},
        {"demo move with blanks",
         {"--demo-move", " 3 , -4 "},
         [](Args& a) {
             // Blanks are dropped on both sides of each number, so " 3 , -4 " splits at the comma
             // into 3 and -4.
             a.demo_move = TilePoint{3, -4};
         }},
        {"demo site",
         {"--demo-site=+7,12"},
         [](Args& a) {
             a.demo_site = TilePoint{7, 12};
         }},
        {"zoom", {"--zoom", "0.5"}, [](Args& a) { a.zoom = 0.5f; }},
        {"touch dpi", {"--touch-dpi", "+140"}, [](Args& a) { a.touch_dpi = 140.0f; }},
        {"mods in order",
         {"--mod", "a", "--mod=b"},
         [](Args& a) {
             // Both spellings, "--mod a" and "--mod=b", append to one list, and the order on the
             // command line is kept. --mod may be repeated, unlike --name, which is refused the
             // second time.
             a.mods = {"a", "b"};
         }},
        {"outcome", {"--demo-outcome", "defeat"}, [](Args& a) { a.demo_outcome = "defeat"; }},
        {"setup",
         {"--setup", "custom:race=orc"},
         [](Args& a) { a.setup = *setup::parse_game_spec("custom:race=orc"); }},
        {"goto stored unchanged", {"--goto", "mission:7"}, [](Args& a) { a.go_to = "mission:7"; }},
        {"empty joined name", {"--name="}, [](Args& a) { a.name = ""; }},
        {"paths as given",
         {"--data-dir", "D", "--save-dir", "S", "--settings", "x.txt"},
         [](Args& a) {
             a.data_dir = "D";
             a.save_dir = "S";
             a.settings = "x.txt";
         }},
        {"path need not be UTF-8", {"--data-dir", "d\xff"}, [](Args& a) { a.data_dir = "d\xff"; }},
        {"host with its lobby",
         {"m.pud", "--host", "--lobby", "humans=3", "--name", "Ann"},
         [](Args& a) {
             a.map = "m.pud";
             // The word after --host is another option, so it is not taken as the port and the
             // default applies.
             a.host = 6112;
             // The expected value comes from the lobby module's own parser, so this case checks
             // that the text reaches the right field and not the grammar of the specification.
             a.lobby = *lobby::parse_spec("humans=3");
             a.name = "Ann";
         }},
        {"join and observe",
         {"--join", "h:7000", "--observe"},
         [](Args& a) {
             // The address stays one string with its port still attached; splitting it is not part
             // of command-line parsing. --observe is accepted here because --join is present.
             a.join = "h:7000";
             a.observe = true;
         }},
        {"replay forced",
         {"--replay", "r.khrep", "--force-replay"},
         [](Args& a) {
             a.replay = "r.khrep";
             a.force_replay = true;
         }},
        {"headless script",
         {"--script", "title", "--script-out", "out", "--headless"},
         [](Args& a) {
             // These three options go together: the refused cases show that --script and
             // --script-out need each other and that --headless needs --script.
             a.script = "title";
             a.script_out = "out";
             a.headless = true;
         }},
        {"flags",
         {"--reimport", "--record-replay", "--no-intro", "--free-zoom", "--demo-fight",
          "--no-mouse-lock", "--touch-emulation", "--second-mouse-style", "--no-update-check"},
         [](Args& a) {
             a.reimport = a.record_replay = a.no_intro = a.free_zoom = a.demo_fight = true;
             a.no_mouse_lock = a.touch_emulation = a.second_mouse_style = true;
             a.no_update_check = true;
         }},
        {"map after the end of options",
         {"--", "--odd name.pud"},
         [](Args& a) { a.map = "--odd name.pud"; }},
    };
    for (const auto& c : cases) {
        const auto args = run(c.words);
        // Stops at the first refused case, because reading *args without a value would be
        // undefined. The parser's message is printed to show why the line was refused.
        ASSERT_TRUE(args.has_value()) << c.name << ": " << args.error().text;
        Args expected;
        c.expect(expected);
        // Compares every field, so an option that also disturbs an unrelated field fails here.
        EXPECT_EQ(*args, expected) << c.name;
    }
}

// One refused command line with the text that must appear in its message.
struct RefuseCase {
    const char* name;
    std::vector<std::string> words;
    const char* reason;  // a part of the message
};

TEST(CliParse, UsageErrorsEndWithStatus2AndTheReason) {
    const InstallVariable unset(nullptr);
    // Number cases step just past limits that the accepted table touches: ui scale 9 against 8,
    // demo type 256 against 255, and 18446744073709551616 against the 64-bit maximum one below it.
    // Later rows cover repeated options, text that is not UTF-8, options that need a partner and
    // options that exclude each other.
    const RefuseCase cases[] = {
        {"unknown option", {"--bogus"}, "--bogus"},
        {"missing value", {"--name"}, "error: --name needs a value\n"},
        {"missing number", {"--ui-scale"}, "error: --ui-scale needs a value\n"},
        {"missing extra value",
         {"--extra-health-bars"},
         "error: --extra-health-bars needs a value\n"},
        {"value given to a flag", {"--reimport=1"}, "'--reimport'"},
        {"true given to a flag",
         {"--headless=true", "--script", "s", "--script-out", "o"},
         "'--headless'"},
        {"host 70000", {"m.pud", "--host", "70000"}, "70000 is not in 0..=65535"},
        {"host before the map reads it as the port", {"--host", "m.pud"}, "m.pud"},
        {"host without a map", {"--host"}, "MAP"},
        {"host empty", {"m.pud", "--host="}, "is not a decimal integer"},
        {"host in hex", {"m.pud", "--host", "0x10"}, "0x10"},
        {"ui scale 0", {"--ui-scale", "0"}, "0 is not in 1..=8"},
        {"ui scale 9", {"--ui-scale=9"}, "9 is not in 1..=8"},
        {"ui scale with a blank", {"--ui-scale", " 3"}, "is not a decimal integer"},
        {"mouse scroll 7", {"--mouse-scroll-speed", "7"}, "7 is not in 0..=6"},
        {"demo type 256", {"--demo-type", "256"}, "256 is not in 0..=255"},
        {"demo select negative", {"--demo-select", "-1"}, "-1"},
        {"demo select past 64 bits",
         {"--demo-select", "18446744073709551616"},
         "18446744073709551616"},
        {"demo move one number", {"--demo-move", "3"}, "expected X,Y"},
        {"demo move letter", {"--demo-move", "a,3"}, "bad X"},
        {"demo move nothing after", {"--demo-move", "3,"}, "bad Y"},
        {"demo site three numbers", {"--demo-site", "1,2,3"}, "bad Y"},
        {"demo outcome case", {"--demo-outcome", "Victory"}, "Victory"},
        {"bad setup", {"--setup", "skirmish"}, "unknown game skirmish"},
        {"zoom not a number", {"--zoom", "big"}, "big is not a number"},
        {"zoom NaN", {"--zoom", "nan"}, "nan is not a positive number"},
        {"zoom infinite", {"--zoom", "inf"}, "inf is not a positive number"},
        {"zoom negative", {"--zoom", "-0.5"}, "-0.5 is not a positive number"},
        {"zoom nothing", {"--zoom", "0"}, "0 is not a positive number"},
        {"touch dpi infinite", {"--touch-dpi=+infinity"}, "+infinity is not a positive number"},
        {"touch dpi NaN", {"--touch-dpi", "-nan"}, "-nan is not a positive number"},
        {"touch dpi 0", {"--touch-dpi", "0"}, "0 is not a positive number"},
        {"touch dpi past a float", {"--touch-dpi", "1e39"}, "1e39 is not a number"},
        {"name twice", {"--name", "a", "--name", "b"}, "error: --name is given more than once\n"},
        {"flag twice", {"--no-intro", "--no-intro"}, "error: --no-intro is given more than once\n"},
        {"extra twice",
         {"--extra-idle-worker", "--extra-idle-worker"},
         "error: --extra-idle-worker is given more than once\n"},
        {"two maps", {"a.pud", "b.pud"}, "b.pud"},
        {"text not UTF-8", {"--name", "A\xff"}, "UTF-8"},
        {"map not UTF-8", {"m\xc0\xaf.pud"}, "UTF-8"},
        {"lobby without host", {"--lobby", "humans=2"}, "--host"},
        {"observe without join", {"--observe"}, "--join"},
        {"headless without script", {"--headless"}, "--script"},
        {"script without out", {"--script", "s"}, "--script-out"},
        {"out without script", {"--script-out", "o"}, "--script"},
        {"force replay alone", {"--force-replay"}, "--replay"},
        {"replay with a map", {"m.pud", "--replay", "r"}, "--replay"},
        {"replay with recording", {"--replay", "r", "--record-replay"}, "--record-replay"},
        {"replay with setup", {"--replay", "r", "--setup", "custom"}, "--setup"},
        {"reimport with import", {"--reimport", "--import", "p"}, "--import"},
        {"reimport with install", {"--reimport", "--install", "p"}, "--install"},
        {"host with join", {"m.pud", "--host", "--join", "h"}, "--join"},
        {"host with goto", {"m.pud", "--host", "--goto", "menu"}, "--goto"},
        {"join with setup", {"--join", "h", "--setup", "custom"}, "--setup"},
        {"join with a map", {"m.pud", "--join", "h"}, "--join"},
        {"join with lobby", {"--join", "h", "--lobby", "x"}, "--lobby"},
    };
    for (const auto& c : cases) {
        const auto args = run(c.words);
        ASSERT_FALSE(args.has_value()) << c.name;
        EXPECT_EQ(args.error().status, kUsageError) << c.name;
        // A substring search, so the wording around the reason may change freely. Reasons written
        // as "error: ...\n" fix the whole line instead.
        EXPECT_NE(args.error().text.find(c.reason), std::string::npos)
            << c.name << ": " << args.error().text;
        // The usage line must accompany each refusal, whatever its cause.
        EXPECT_NE(args.error().text.find("Usage: keelhaven [OPTIONS] [MAP]"), std::string::npos)
            << c.name;
    }
}

TEST(CliParse, InstallFallsBackToTheEnvironment) {
    {
        // Must be a named object: a temporary would be destroyed at the end of the statement and
        // clear the variable before the parses below.
        const InstallVariable set("/games/war2");
        EXPECT_EQ(run({})->install, std::filesystem::path("/games/war2"));
        // The option wins over the variable when both are given.
        EXPECT_EQ(run({"--install", "/mine"})->install, std::filesystem::path("/mine"));
    }
    // Without option or variable the field stays empty; the parser supplies no path of its own.
    const InstallVariable unset(nullptr);
    EXPECT_EQ(run({})->install, std::nullopt);
}

TEST(CliParse, HelpListsEveryOptionInOrder) {
    const auto help = run({"--help"});
    ASSERT_FALSE(help.has_value());
    // Help is returned through the error side of the result, yet with status 0, so the error side
    // alone does not mean a failure.
    EXPECT_EQ(help.error().status, 0);
    const std::string& text = help.error().text;
    EXPECT_TRUE(text.starts_with(
        "Keelhaven, the Warcraft II: Battle.net Edition game client\nUsage: keelhaven"));
    const char* in_order[] = {"MAP",
                              "--install",
                              "--import",
                              "--reimport",
                              "--data-dir",
                              "--record-replay",
                              "--replay",
                              "--mod",
                              "--force-replay",
                              "--host",
                              "--join",
                              "--lobby",
                              "--observe",
                              "--name",
                              "--goto",
                              "--no-intro",
                              "--demo-outcome",
                              "--setup",
                              "--save-dir",
                              "--free-zoom",
                              "--zoom",
                              "--ui-scale",
                              "--demo-move",
                              "--demo-fight",
                              "--demo-select",
                              "--demo-type",
                              "--demo-place",
                              "--demo-site",
                              "--no-mouse-lock",
                              "--touch-emulation",
                              "--touch-dpi",
                              "--second-mouse-style",
                              "--mouse-scroll-speed",
                              "--key-scroll-speed",
                              "--settings",
                              "--script",
                              "--script-out",
                              "--headless",
                              "--no-update-check"};
    std::size_t at = 0;
    for (const char* name : in_order) {
        // The newline and two spaces tie the match to the start of an entry, so an option
        // mentioned inside another's description is not counted.
        const auto found = text.find(std::string("\n  ") + name, at);
        ASSERT_NE(found, std::string::npos) << name;
        // The next search starts behind this match, which enforces the order. It also settles
        // shared prefixes: if --script were missing, its search would match --script-out, and the
        // following search for --script-out would then fail.
        at = found + 1;
    }
    EXPECT_NE(text.find("--host [PORT]"), std::string::npos);
    EXPECT_NE(text.find("-V,--version"), std::string::npos);
    // Compares the complete result, so the short form must give the same status and the same text.
    EXPECT_EQ(run({"-h"}), help);
}

TEST(CliParse, VersionPrintsTheNameAndVersion) {
    for (const char* word : {"--version", "-V"}) {
        const auto version = run({word});
        ASSERT_FALSE(version.has_value());
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments. The literal holds the version number and has to follow it when it changes.
        EXPECT_EQ(version.error(), (Exit{0, "keelhaven 0.11.0\n"}));
    }
}

TEST(ParseTilePoint, SplitsAtTheFirstComma) {
    EXPECT_EQ(parse_tile_point("3,-4"), (TilePoint{3, -4}));
    // Tabs and newlines count as blanks too, and a plus sign is allowed.
    EXPECT_EQ(parse_tile_point("\t+3 ,  -4\n"), (TilePoint{3, -4}));
    // Both ends of the 32-bit range are accepted; 2147483648, one past the upper end, is refused
    // below as a bad X.
    EXPECT_EQ(parse_tile_point("-2147483648,2147483647"), (TilePoint{INT32_MIN, INT32_MAX}));
    EXPECT_EQ(parse_tile_point("3"), std::unexpected(std::string("expected X,Y")));
    EXPECT_EQ(parse_tile_point(",4"), std::unexpected(std::string("bad X")));
    EXPECT_EQ(parse_tile_point("2147483648,0"), std::unexpected(std::string("bad X")));
    // One sign at most: a plus in front of a minus is not skipped.
    EXPECT_EQ(parse_tile_point("+-1,0"), std::unexpected(std::string("bad X")));
    // The split at the first comma leaves "2,3" as the second part, which is not a number, so Y is
    // blamed and not the count of numbers.
    EXPECT_EQ(parse_tile_point("1,2,3"), std::unexpected(std::string("bad Y")));
    EXPECT_EQ(parse_tile_point("1,"), std::unexpected(std::string("bad Y")));
}

// ---- the optional improvements

using extras::ExtraOverride;

// In each expected triple the first number is the row in the catalogue, the second is 1 for a set
// and 0 for a reset, and the third is the value: a choice's index, a percentage, or 1 for a
// switch. For example, "always" is the fourth choice of row 0, giving {0, 1, 3}. Setting and
// resetting the same extra leaves one entry, from whichever came later. Row 9 comes before row 16
// even when typed after it.
TEST(CliExtras, OverridesComeInCatalogueOrderAndTheLaterOfAPairWins) {
    const struct {
        const char* name;
        std::vector<std::string> words;
        std::vector<ExtraOverride> expected;
    } cases[] = {
        {"none", {}, {}},
        {"choice", {"--extra-health-bars", "always"}, {{0, 1, 3}}},
        {"choice joined", {"--extra-selection-limit=12"}, {{11, 1, 1}}},
        {"percent 0", {"--extra-volume-music", "0"}, {{7, 1, 0}}},
        {"percent 100 with plus", {"--extra-volume-effects", "+100"}, {{6, 1, 100}}},
        {"switch", {"--extra-idle-worker"}, {{1, 1, 1}}},
        {"back to the default", {"--no-extra-volume-voices"}, {{5, 0, 0}}},
        {"reset given later",
         {"--extra-game-clock", "clock-apm", "--no-extra-game-clock"},
         {{2, 0, 0}}},
        {"set given later",
         {"--no-extra-game-clock", "--extra-game-clock", "clock-apm"},
         {{2, 1, 2}}},
        {"switch reset later", {"--extra-pad-swap", "--no-extra-pad-swap"}, {{29, 0, 0}}},
        {"catalogue order",
         {"--extra-widescreen", "16:9", "--extra-rally-points"},
         {{9, 1, 1}, {16, 1, 2}}},
        {"last row", {"--extra-controls", "pad-touch"}, {{31, 1, 4}}},
    };
    for (const auto& c : cases) {
        const auto args = run(c.words);
        ASSERT_TRUE(args.has_value()) << c.name << ": " << args.error().text;
        // Only the extras are compared, so this test does not need to pin the environment
        // variable.
        EXPECT_EQ(args->extras, c.expected) << c.name;
    }
}

TEST(CliExtras, RefusedValuesAreUsageErrors) {
    // Repeating the same option is refused, although a set and a reset of one extra may be
    // combined. Percentages stop at 100, choices are matched with their exact case, and neither
    // switches nor resets take a value.
    const struct {
        const char* name;
        std::vector<std::string> words;
    } cases[] = {
        {"wrong case", {"--extra-health-bars", "Always"}},
        {"not a choice", {"--extra-widescreen", "21:9"}},
        {"empty choice", {"--extra-health-bars="}},
        {"percent 101", {"--extra-volume-music", "101"}},
        {"negative percent", {"--extra-volume-music", "-1"}},
        {"percent not a number", {"--extra-volume-music", "half"}},
        {"value given to a switch", {"--extra-idle-worker=1"}},
        {"value given to a reset", {"--no-extra-health-bars=off"}},
        {"missing value", {"--extra-game-clock"}},
        {"set twice", {"--extra-idle-worker", "--extra-idle-worker"}},
        {"reset twice", {"--no-extra-scaling", "--no-extra-scaling"}},
        {"unknown extra", {"--extra-fog-colour", "red"}},
    };
    for (const auto& c : cases) {
        const auto args = run(c.words);
        ASSERT_FALSE(args.has_value()) << c.name;
        EXPECT_EQ(args.error().status, kUsageError) << c.name;
    }
}

TEST(CliExtras, HelpListsTheSetOptionsUnderTheirHeading) {
    const std::string text = run({"--help"}).error().text;
    const auto heading = text.find("\nOptional improvements (all off by default):\n");
    ASSERT_NE(heading, std::string::npos);
    std::size_t count = 0;
    // Steps through the entries by searching again one character past each match. Each one must
    // lie behind the heading, so no extra may be listed among the ordinary options.
    for (auto at = text.find("\n  --extra-"); at != std::string::npos;
         at = text.find("\n  --extra-", at + 1)) {
        EXPECT_GT(at, heading);
        ++count;
    }
    // One entry for each catalogue row, so a row added without a help entry is noticed here.
    EXPECT_EQ(count, extras::catalogue().size());
    // The reset options are accepted by the parser but left out of the list; a closing paragraph
    // describes them all at once.
    EXPECT_EQ(text.find("\n  --no-extra-"), std::string::npos);
    EXPECT_NE(text.find("--extra-health-bars MODE:{off,hovered,selected,always}"),
              std::string::npos);
    EXPECT_NE(text.find("--extra-volume-music PERCENT"), std::string::npos);
    EXPECT_NE(text.find("or all [C+L]"), std::string::npos);
    EXPECT_NE(text.find("\n\nEach --extra-NAME option has a matching --no-extra-NAME that puts it"),
              std::string::npos);
    EXPECT_TRUE(text.ends_with(" the host's lobby sets it for everyone.\n"))
        << text.substr(text.size() - 300);
    // The order matters because an override stores the index: "16:9" is at index 2 here, which is
    // the 2 in {16, 1, 2} above.
    EXPECT_EQ(extra_choices(extras::catalogue()[16].choices()),
              (std::vector<std::string>{"off", "16:10", "16:9", "auto"}));
}

}  // namespace
}  // namespace kh::cli
