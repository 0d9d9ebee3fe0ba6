// CLI11 does the matching, the help and version output, missing and unexpected values,
// unknown options, options given twice, accepted-value lists, the environment fallback and
// the requires/excludes relations. Our own code does what CLI11 does loosely or not at all:
// strict decimal numbers (CLI11 reads "0x10" and "010" and wraps "-1"), values joined to a
// flag by "=", UTF-8 text, the value parsers of the program, and the later-wins extra pairs.
#include "client/host/cli.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <fmt/core.h>
#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "base/result.h"
#include "base/utf8.h"
#include "client/core/extras.h"
#include "client/host/version.h"

namespace kh::cli {
namespace {

// What an option takes; each has its value grammar below.
enum class Value : std::uint8_t {
    Flag,      // no value
    Path,      // any operating-system string
    Text,      // UTF-8
    Integer,   // a decimal integer with an optional sign, in [low, high]
    Count,     // decimal digits with an optional "+", up to 2^64 - 1
    Float,     // a decimal floating-point number
    Tile,      // parse_tile_point
    Outcome,   // exactly "victory" or "defeat"
    GameSpec,  // setup::parse_game_spec
    Lobby,     // lobby::parse_spec
};

// One row of the command line. add_option() turns it into a CLI11 option, check_value() judges
// texts by its kind and bounds, and integer() looks it up again by id.
struct OptionSpec {
    std::string_view id;  // the long name without "--"
    std::string_view value_name;
    Value value = Value::Flag;
    std::string_view help;
    // Inclusive bounds that count for Value::Integer alone. integer() also relies on them when it
    // narrows the value to the field's type.
    std::int64_t low = 0;
    std::int64_t high = 0;
    std::string_view env = {};
    // Whether several uses add up; otherwise a second use is a usage error.
    bool repeatable = false;
    std::string_view bare_value = {};  // the value of the option given without one
};

// The positional has no dashes, so find() looks it up under this name as it stands. The relations
// below use it like an option's id.
constexpr std::string_view kMapId = "MAP";

constexpr std::string_view kMapHelp =
    "A .pud file path, or a name inside the archives; it starts at once. Without one the "
    "program starts with its startup videos and title (`docs/campaign-flow.md`)";

// The options in the order of Args and of the help.
constexpr OptionSpec kOptions[] = {
    {"install", "INSTALL", Value::Path,
     "Development override: read the Warcraft II: Battle.net Edition files in place from this "
     "folder instead of the copy made by `--import`",
     0, 0, "KEELHAVEN_INSTALL"},
    {"import", "PATH", Value::Path,
     "Import the game files from a game folder (or a folder of `.mpq` archives, or one "
     "archive): check them, copy them into Keelhaven's data directory, print a summary and "
     "exit. The exit code tells what went wrong (10 path not found, 11 DOS edition, 12 "
     "installer, 13 no game files, 14 no `War2Dat.mpq`, 15 damaged archive, 16 incomplete "
     "files, 17 no space, 18 i/o error, 19 CD image)"},
    {"reimport", "", Value::Flag,
     "Open the import screen even though game files are already imported, to import again (a "
     "second import replaces the first). Esc leaves without changing anything"},
    {"data-dir", "DIR", Value::Path,
     "Keelhaven's data directory (the imported game files in `game`, saved games in `Save`, "
     "the settings file). Without it, the per-user data directory"},
    {"record-replay", "", Value::Flag,
     "Record the game as played: a `.khrep` file in the `replays` folder of Keelhaven's user "
     "data directory (the `--save-dir` folder if one is given), written as the game goes and "
     "when it ends. Off by default. Not for a loaded game or a run with a `--demo-*` option; "
     "those can't be replayed from their start"},
    {"replay", "FILE", Value::Path,
     "Play back a recorded game (a `.khrep` file) as the recording player saw it. Input is "
     "ignored except the game menu, pause (holds the playback) and speed (plays faster or "
     "slower). Stops with a message at the first checkpoint that doesn't match the recording. "
     "The map is found as the recording named it, in the archives or by that name in the "
     "current folder; a map named by its file name alone also in the maps folder and the "
     "mods' maps"},
    {"mod",
     "NAME",
     Value::Text,
     "Development: enable the mod in this folder name of `<data>/mods` for this run, after the "
     "mods the settings enable (repeat for several; later ones override earlier ones). "
     "`docs/mods.md`",
     0,
     0,
     {},
     true},
    {"force-replay", "", Value::Flag,
     "Play a `--replay` even when it was recorded with other game files or mods than these (it "
     "will most likely go out of sync; without this the game stops and says what differs)"},
    {"host",
     "PORT",
     Value::Integer,
     "Host a network game of MAP on PORT (6112 without one) and wait for the players of "
     "`--lobby` to `--join` it (`docs/design/network.md`). Write the map before it (`keelhaven "
     "MAP --host`): a bare `--host` followed by a word would read the word as a port. The "
     "lobby's other choices are `--setup` and `--lobby`",
     0,
     65535,
     {},
     false,
     "6112"},
    {"join", "ADDR", Value::Text,
     "Join the network game hosted at ADDR (`HOST` or `HOST:PORT`). The map and the lobby come "
     "from the host"},
    {"lobby", "SPEC", Value::Lobby,
     "With `--host`, the lobby's choices, comma separated: `humans=2` (2 to 8), "
     "`races=human/orc` (one per human, or `map`), `computers=N`, `fixed` (Fixed Order), "
     "`observers=0..4` (places for watchers, none by default), `speed=0..8` (8, the fastest, "
     "by default), `row=0..15` (the network delay: 3, a turn of 8 cycles at speed 8, by "
     "default; 4 gives 12), `seed=N` and `extras=NAME=VALUE/NAME=VALUE` (the client-only "
     "options that give an edge, such as `extras=health-bars=always/widescreen=16:9`, which "
     "every player then plays with; the host's own settings stand for those not named). "
     "Classic rules, which are opt-in, and fog of war are `--setup custom:classic,fog=off`"},
    {"observe", "", Value::Flag,
     "With `--join`, watch the game instead of playing it: the host must have a place for an "
     "observer (`--lobby observers=1`). An observer runs the game, sees the whole map and "
     "gives no commands"},
    {"name", "NAME", Value::Text,
     "With `--host` or `--join`, the name this player goes by in the game"},
    {"goto", "GOTO", Value::Text,
     "Development aid: open a screen of the campaign flow: `title`, `menu`, `campaign`, "
     "`custom` (the Custom Scenario screen), `multi` (the multiplayer menus), `mission:E`, "
     "`act:E`, `briefing:E`, `score-victory:E` or `score-defeat:E` (synthetic statistics), "
     "`ending:E`, `credits:tod`, `credits:bdp` (the credits page after a finale), "
     "`show-credits` (the main menu's credits screen) or `video:N`, with E a mission entry (0 "
     "to 51)"},
    {"no-intro", "", Value::Flag,
     "Don't play the intro video at startup (the \"play the intro\" preference bit cleared)"},
    {"demo-outcome", "DEMO_OUTCOME", Value::Outcome,
     "Development aid: the game ends at once with `victory` or `defeat` (to see the dialog and "
     "the score screen)"},
    {"setup", "SETUP", Value::GameSpec,
     "Game setup options: `campaign:ENTRY`, or `custom` with choices such as "
     "`custom:race=orc,opponents=2,resources=high,terrain=swamp,units=one-worker,fixed-starts,"
     "fog=off`. By default a campaign map starts as its campaign mission and any other map as "
     "a custom game"},
    {"save-dir", "SAVE_DIR", Value::Path,
     "The folder for saved games. Without it, a `Save` folder in Keelhaven's own user data "
     "directory; the program never writes into the installation"},
    {"free-zoom", "", Value::Flag,
     "Development aid, not part of the original: the mouse wheel zooms the map view, in powers "
     "of two from 1/4 to 8 map pixels per screen pixel. Without it the map view shows one map "
     "pixel per screen pixel, as the original"},
    {"zoom", "ZOOM", Value::Float,
     "Development aid, not part of the original: the starting zoom in map pixels per screen "
     "pixel (2 shows twice as much map), taken to the nearest power of two from 1/4 to 8. "
     "Implies `--free-zoom`"},
    {"ui-scale", "UI_SCALE", Value::Integer,
     "The window size in logical points (the system's \"looks like\" size) per screen pixel: N "
     "opens a 640N × 480N window. Without it, the window is the largest whole number of "
     "physical pixels per screen pixel that fits the monitor (on a display with 2 pixels per "
     "point, 3 gives a 960 × 720-point window). Either way the 640 × 480 screen is drawn at the "
     "largest whole number of physical pixels that fits the window, with black around it",
     1, 8},
    {"demo-move", "DEMO_MOVE", Value::Tile,
     "Development aid: order all of your units to tile `X,Y` at the start"},
    {"demo-fight", "", Value::Flag,
     "Development aid: send every player's units against the nearest enemy within 16 tiles at "
     "the start"},
    {"demo-select", "DEMO_SELECT", Value::Count,
     "Development aid: select your first N units at the start and centre the view on them"},
    {"demo-type", "DEMO_TYPE", Value::Integer,
     "Development aid: with `--demo-select`, select only units of this type number (any owner)", 0,
     255},
    {"demo-place", "DEMO_PLACE", Value::Integer,
     "Development aid: with `--demo-select`, start in placement mode for this building type "
     "number",
     0, 255},
    {"demo-site", "DEMO_SITE", Value::Tile,
     "Development aid: with `--demo-place`, the pointer's tile `X,Y` while the pointer is off "
     "the map view, and one placement click there at the start"},
    {"no-mouse-lock", "", Value::Flag,
     "Don't lock the pointer to the window during a game (not part of the original, which runs "
     "full screen; see `display`, \"Mouse lock\"). Cmd (the Windows key elsewhere) frees it "
     "while held, and switching away frees it"},
    {"touch-emulation", "", Value::Flag,
     "Touch emulation for a desktop (not part of the original; `docs/design/touch.md`): the "
     "mouse is one finger, and the touch controls show beside the picture. Hold Alt as the "
     "button goes down for a second finger mirrored through the picture's centre (pinch, pan), "
     "Alt+Shift for one that moves beside the first (two-finger pan), Alt+Ctrl for a third (a "
     "three-finger tap opens the game menu)"},
    {"touch-dpi", "TOUCH_DPI", Value::Float,
     "The screen's density in physical pixels per inch, for the touch sizes (taps, slop, "
     "controls). Without it the shell's best guess: 140 points to the inch (160 on a phone or "
     "tablet)"},
    {"second-mouse-style", "", Value::Flag,
     "The Preferences dialog's second mouse style: right click centres the view instead of "
     "giving a command"},
    {"mouse-scroll-speed", "MOUSE_SCROLL_SPEED", Value::Integer,
     "The speed dialog's mouse scroll speed, 0 to 6 (fastest). Without it, the stored setting", 0,
     6},
    {"key-scroll-speed", "KEY_SCROLL_SPEED", Value::Integer,
     "The speed dialog's key scroll speed, 0 to 6 (fastest). Without it, the stored setting", 0, 6},
    {"settings", "SETTINGS", Value::Path,
     "The settings file, read at start and written when the program exits normally. Without "
     "it, `settings.txt` in the `--save-dir` folder if one is given, else in Keelhaven's own "
     "user data directory"},
    {"script", "SCRIPT", Value::Text,
     "Development aid: run a scripted scene (`script`, `docs/design/client-core.md`; an unknown "
     "name lists them): a fixed frame time and wall clock, the scene's input instead of the "
     "system's, no sound, a 640 × 480 window at one pixel per screen pixel. It writes the frame "
     "and sound fingerprints to `--script-out`, and with a window also the window's own pixels "
     "and the composed frame at each of the scene's shots, compared. A run whose output can't "
     "be written ends at once with exit status 1"},
    {"script-out", "SCRIPT_OUT", Value::Path,
     "The folder a scripted run writes to. Its saved games go to the folder's `save` folder, "
     "which alone is cleared first, and its settings to its `settings.txt`"},
    {"headless", "", Value::Flag,
     "With `--script`: no window and no GPU; the frames are only composed. The composed frames "
     "of the shots are written as PNG files only when KEELHAVEN_SCRIPT_PICTURES is set (to N: "
     "every Nth frame too)"},
    {"no-update-check", "", Value::Flag,
     "Don't check for a newer release at start-up (the `update_check=0` line of the settings "
     "file does the same for good). Development builds never check, and neither do scripted or "
     "headless runs"},
};

constexpr std::string_view kExtrasHeading = "Optional improvements (all off by default)";

constexpr std::string_view kAfterHelp =
    "Each --extra-NAME option has a matching --no-extra-NAME that puts it back to its default "
    "for this run. The settings file's [extras] section sets them for good. C: client only. "
    "C+L: client only, but in a game with other players the lobby sets it. S: changes the "
    "simulation, so in a game with other players the host's lobby sets it for everyone.";

// The value of a percent extra.
constexpr OptionSpec kPercent{"", "PERCENT", Value::Integer, "", 0, 100};

// A need runs one way, so script and script-out appear twice in kRequires, once from each side.
// CLI11 records an exclusion on both options, so one row per pair is enough in kExcludes.
struct Relation {
    std::string_view option;
    std::string_view other;
};

// Breaking one is a usage error. MAP is the positional.
constexpr Relation kRequires[] = {
    {"force-replay", "replay"}, {"host", kMapId},         {"lobby", "host"},
    {"observe", "join"},        {"script", "script-out"}, {"script-out", "script"},
    {"headless", "script"},
};

constexpr Relation kExcludes[] = {
    {"reimport", "import"}, {"reimport", "install"},
    {"replay", kMapId},     {"replay", "record-replay"},
    {"replay", "setup"},    {"host", "join"},
    {"host", "replay"},     {"host", "goto"},
    {"join", kMapId},       {"join", "setup"},
    {"join", "lobby"},      {"join", "replay"},
    {"join", "goto"},
};

// Strict decimal: an optional sign and digits only, nothing around them.
template <class T>
std::optional<T> parse_decimal(std::string_view text) {
    // std::from_chars doesn't take a leading "+", so it is removed here. Without the test for a
    // "-" behind it, "+-5" would be read as -5.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return std::nullopt;
    }
    // What is left must begin with a digit or "-". This refuses an empty text, a lone "+", "++5"
    // and a leading blank.
    if (text.empty() || (text.front() != '-' && (text.front() < '0' || text.front() > '9'))) {
        return std::nullopt;
    }
    T value{};
    // from_chars reads base 10: "010" gives 10, and "0x10" stops at the x, which the comparison of
    // end refuses. A number too large for T comes back as an error in ec and isn't wrapped; for an
    // unsigned T, "-1" is an error too.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<float> parse_float(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return std::nullopt;
    }
    float value = 0;
    // This takes exponents such as "1e3" and also "inf" and "nan", which check_value() refuses
    // afterwards. A partly read text such as "1.5x" fails the test of end.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The result is a view into s and lives no longer than the text behind it. Blanks alone give an
// empty view.
std::string_view trim(std::string_view s) {
    constexpr std::string_view kBlanks = " \t\n\r\f\v";
    const auto first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

bool is_utf8(std::string_view text) {
    return utf8::is_valid({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// The reason a value is refused, or empty when it is accepted.
std::string check_value(const OptionSpec& spec, std::string_view text) {
    // Paths are exempt because an operating-system string needn't be UTF-8. For the other kinds
    // this test comes first, so the messages below quote valid text.
    if (spec.value != Value::Path && !is_utf8(text)) return "the value is not valid UTF-8";
    switch (spec.value) {
        case Value::Flag:
        case Value::Path:
        case Value::Text:
            return {};
        case Value::Integer: {
            const auto n = parse_decimal<std::int64_t>(text);
            if (!n) return fmt::format("{} is not a decimal integer", text);
            // Both bounds are allowed: with 1 to 8 for ui-scale, 8 passes and 9 gives "9 is not in
            // 1..=8".
            if (*n < spec.low || *n > spec.high) {
                return fmt::format("{} is not in {}..={}", text, spec.low, spec.high);
            }
            return {};
        }
        case Value::Count:
            // low and high don't apply to a count. Its limit is that of the 64-bit type, and a
            // larger number fails in parse_decimal().
            if (text.starts_with('-') || !parse_decimal<std::uint64_t>(text)) {
                return fmt::format("{} is not a count from 0 to {}", text,
                                   std::numeric_limits<std::uint64_t>::max());
            }
            return {};
        case Value::Float: {
            const auto number = parse_float(text);
            if (!number) return fmt::format("{} is not a number", text);
            // A zoom or a density is a finite amount above 0; NaN and infinities are no amount.
            if (!std::isfinite(*number) || *number <= 0) {
                return fmt::format("{} is not a positive number", text);
            }
            return {};
        }
        case Value::Tile: {
            // Tiles, game setups and lobbies are parsed in full just to learn whether they parse.
            // The result is dropped and read_args() parses the text again, so both places must use
            // the same parser.
            auto point = parse_tile_point(text);
            return point ? std::string() : std::move(point).error();
        }
        case Value::Outcome:
            return text == "victory" || text == "defeat"
                       ? std::string()
                       : fmt::format("{} is not one of victory, defeat", text);
        case Value::GameSpec: {
            const auto spec_value = setup::parse_game_spec(text);
            return spec_value ? std::string() : setup::message(spec_value.error());
        }
        case Value::Lobby: {
            auto lobby_value = lobby::parse_spec(text);
            return lobby_value ? std::string() : std::move(lobby_value).error();
        }
    }
    // The switch returns for each of its kinds; this line serves a value outside the enumeration.
    return {};
}

using Command = std::unique_ptr<CLI::App>;

// Help rows show the value name only (not the relations, which the usage errors name) and
// wrap the help texts, which are long, into a column.
class HelpFormatter final : public CLI::Formatter {
  public:
    // The column of 32 and the kHelpWidth of 68 add up to 100, the width of the footer.
    HelpFormatter() { column_width(32); }

    std::string make_option_opts(const CLI::Option* option) const override {
        // Nothing follows the name of a positional or of an option that takes no value. Otherwise
        // the text set with option_text() is shown, which is where add_option() puts the value
        // name.
        if (option->get_positional() || option->get_items_expected_max() == 0) return {};
        return " " + option->get_option_text();
    }

    std::string make_option_desc(const CLI::Option* option) const override {
        return wrap(option->get_description(), kHelpWidth);
    }

    std::string make_footer(const CLI::App* app) const override {
        return wrap(app->get_footer(), kFooterWidth) + "\n";
    }

  private:
    static constexpr std::size_t kHelpWidth = 68;
    static constexpr std::size_t kFooterWidth = 100;

    // Fills lines word by word and breaks at spaces alone, so a word longer than width stays whole
    // on its line. With width 10, "aaaa bbbbb cc" gives "aaaa bbbbb", which is just 10, and then
    // "cc", since 10 + 1 + 2 is 13.
    static std::string wrap(std::string_view text, std::size_t width) {
        std::string out;
        std::size_t line = 0;
        while (!text.empty()) {
            const auto space = text.find(' ');
            const auto word = text.substr(0, space);
            // The test of line prevents an empty line before a first word that is itself too long.
            // The 1 is for the space that would join the word.
            if (line > 0 && line + 1 + word.size() > width) {
                out += '\n';
                line = 0;
            } else if (line > 0) {
                out += ' ';
                ++line;
            }
            out += word;
            // Sizes are in bytes, so a character such as × counts as two and its line can break a
            // little early.
            line += word.size();
            // npos needs its own case: npos + 1 is 0, so nothing would be removed and the loop
            // wouldn't end.
            text.remove_prefix(space == std::string_view::npos ? text.size() : space + 1);
        }
        return out;
    }
};

std::string long_name(std::string_view id) { return fmt::format("--{}", id); }

// The steps after the creation refine one option. option_text() replaces the text set before it,
// so the forms for a bare value and for an environment variable have to come after the plain value
// name.
void add_option(CLI::App& app, const OptionSpec& spec) {
    const std::string name = long_name(spec.id);
    CLI::Option* option = nullptr;
    if (spec.value == Value::Flag) {
        option = app.add_flag(name)->disable_flag_override();
    } else {
        option = app.add_option(name);
        option->option_text(std::string(spec.value_name));
        // The check returns an empty string to accept and the reason to refuse. It refers to spec
        // at each later parse, so spec must outlive the app, as the rows of kOptions do.
        option->check(
            CLI::Validator([&spec](std::string& text) { return check_value(spec, text); }, "", ""));
    }
    option->description(std::string(spec.help));
    if (spec.repeatable) {
        // One value per use, with all uses kept: "--mod a --mod b" gives a and b.
        option->expected(1)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    } else {
        option->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    }
    if (!spec.bare_value.empty()) {
        // With zero or one values, a bare "--host" counts as given and has the default string
        // "6112" as its result, so the readers below need no case of their own for it. The
        // brackets tell the user that the value may be left out.
        option->expected(0, 1)->default_str(std::string(spec.bare_value));
        option->option_text(fmt::format("[{}]", spec.value_name));
    }
    if (!spec.env.empty()) {
        // A value from the environment becomes a result of the option like one from the command
        // line, so value_of() and check_values() cover it too.
        option->envname(std::string(spec.env));
        option->option_text(fmt::format("{} (env: {})", spec.value_name, spec.env));
    }
}

// CLI11's get_option() throws for an unknown name and doesn't return null, so callers use the
// result directly. A misspelled id in a relation shows as soon as the command is built.
CLI::Option* find(CLI::App& app, std::string_view id) {
    return app.get_option(id == kMapId ? std::string(kMapId) : long_name(id));
}

// Both options of a row must exist by now, so this runs after the loop over kOptions, which also
// adds MAP.
void add_relations(CLI::App& app) {
    for (const auto& r : kRequires) find(app, r.option)->needs(find(app, r.other));
    for (const auto& r : kExcludes) find(app, r.option)->excludes(find(app, r.other));
}

// kAfterHelp explains these letters to the user, so a new scope needs a change in both places.
std::string_view scope_letters(extras::Scope scope) {
    switch (scope) {
        case extras::Scope::Client:
            return "C";
        case extras::Scope::Shared:
            return "C+L";
        case extras::Scope::Rules:
            return "S";
    }
    return "?";
}

// Adding and reading the options both build their names with these two functions, so the two sides
// can't drift apart.
std::string set_name(const extras::Row& row) { return fmt::format("--extra-{}", row.key); }
std::string reset_name(const extras::Row& row) { return fmt::format("--no-extra-{}", row.key); }

CLI::Option* add_set_option(CLI::App& app, const extras::Row& row) {
    const std::string name = set_name(row);
    switch (row.kind) {
        case extras::Kind::Switch:
            return app.add_flag(name)->disable_flag_override();
        case extras::Kind::Choice:
            // IsMember gets its own strings, copied from the row's views by extra_choices(). The
            // doubled braces of the format string give literal ones: choices a and b show as
            // "MODE:{a,b}".
            return app.add_option(name)
                ->check(CLI::IsMember(extra_choices(row.choices())))
                ->option_text(fmt::format("MODE:{{{}}}", fmt::join(row.choices(), ",")));
        case extras::Kind::Percent:
            // The percent extras share kPercent, so they take whole numbers from 0 to 100 by the
            // same rules as the integer options.
            return app.add_option(name)
                ->check(CLI::Validator(
                    [](std::string& text) { return check_value(kPercent, text); }, "", ""))
                ->option_text(std::string(kPercent.value_name));
    }
    return nullptr;
}

// The pair of options of each catalogue row, and the after-help text.
void add_extra_options(CLI::App& app) {
    for (const extras::Row& row : extras::catalogue()) {
        // The settings common to all kinds are chained onto whatever add_set_option() made. An
        // extra of scope Rules, for instance, gets "[S]" after its help text.
        add_set_option(app, row)
            ->description(fmt::format("{} [{}]", row.help, scope_letters(row.scope)))
            ->group(std::string(kExtrasHeading))
            ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
        // The counterpart is a plain flag for each kind of extra, since going back to the default
        // needs no value. Giving both options of a pair is no error; given_later() settles which
        // one counts.
        app.add_flag(reset_name(row))
            ->disable_flag_override()
            ->group("")  // hidden from the help
            ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    }
    app.footer(std::string(kAfterHelp));
}

// Takes the app over and hands it back filled. The relations come after the options they name;
// they name no extras, so those can follow.
Command add_options(Command app) {
    for (std::size_t i = 0; i < std::size(kOptions); ++i) {
        add_option(*app, kOptions[i]);
        // MAP sits between --data-dir and --record-replay in Args; the parser lists it with
        // the arguments.
        if (kOptions[i].id == "data-dir") {
            app->add_option(std::string(kMapId))
                ->description(std::string(kMapHelp))
                ->check(CLI::Validator(
                    [](std::string& text) {
                        return is_utf8(text) ? std::string() : "the value is not valid UTF-8";
                    },
                    "", ""));
        }
    }
    add_relations(*app);
    add_extra_options(*app);
    // CLI11 answers this flag by throwing CallForVersion with the text, which try_parse() turns
    // into an exit with status 0.
    app->set_version_flag("-V,--version", fmt::format("{} {}", kName, client::version()));
    return app;
}

// The command description: name, about, options, version. Built once per process and
// cleared before each parse; the lock keeps two parses apart.
CLI::App& command(std::unique_lock<std::mutex>& lock) {
    // The app is shared and holds the results of the last parse. The lock goes out through the
    // parameter because the caller must keep it for as long as it reads the app, not just during
    // this call.
    static std::mutex mutex;
    // A static local is initialised once even when several threads arrive together, so building
    // the app needs no lock.
    static const Command app = [] {
        auto made = std::make_unique<CLI::App>(std::string(kAbout), std::string(kName));
        made->formatter(std::make_shared<HelpFormatter>());
        return add_options(std::move(made));
    }();
    lock = std::unique_lock(mutex);
    // Drops the counts and results of the previous parse and keeps the options. It must follow the
    // lock, since another thread could still be reading those results.
    app->clear();
    return *app;
}

// CLI11's texts for a missing value ("--ui-scale: 1 required UI_SCALE missing") and for an
// option given twice ("--name: At Most 1 required but received 2") as sentences.
std::string parse_message(const CLI::ParseError& e) {
    // The views below point into the exception, so what is returned is a new string.
    const std::string_view text = e.what();
    const auto colon = text.find(": ");
    if (!text.starts_with("--") || colon == std::string_view::npos) return std::string(text);
    const std::string_view option = text.substr(0, colon);
    const std::string_view rest = text.substr(colon + 2);
    if (rest.starts_with("At Most ") && rest.find(" but received ") != std::string_view::npos) {
        return fmt::format("{} is given more than once", option);
    }
    // Both ends are tested because the value name stands between them: "1 required UI_SCALE
    // missing" becomes "--ui-scale needs a value".
    if (rest.find(" required") != std::string_view::npos && rest.ends_with(" missing")) {
        return fmt::format("{} needs a value", option);
    }
    return std::string(text);
}

// For ids written in this code, not for user input: an unknown one fails the verification.
const OptionSpec& spec_of(std::string_view id) {
    const auto* spec = std::ranges::find(kOptions, id, &OptionSpec::id);
    KH_VERIFY(spec != std::end(kOptions));
    return *spec;
}

std::optional<std::string> value_of(CLI::App& app, std::string_view id) {
    const CLI::Option* option = find(app, id);
    // An option that wasn't given yields nullopt, while one given with an empty value yields an
    // empty string. For a repeatable option this function returns the last value alone, so
    // read_args() takes the mods from results() itself.
    if (option->count() == 0) return std::nullopt;
    return option->results().back();
}

bool flag(CLI::App& app, std::string_view id) { return find(app, id)->count() > 0; }

std::optional<std::filesystem::path> path(CLI::App& app, std::string_view id) {
    auto text = value_of(app, id);
    if (!text) return std::nullopt;
    return std::filesystem::path(std::move(*text));
}

// Reads through int64_t and narrows to T. The cast loses nothing as long as the row's bounds fit
// T: 0 to 65535 for the uint16_t of host, 0 to 255 for the uint8_t of demo-type.
template <class T>
std::optional<T> integer(CLI::App& app, std::string_view id) {
    const auto text = value_of(app, id);
    if (!text) return std::nullopt;
    const auto n = parse_decimal<std::int64_t>(*text);
    // check_values() has refused bad input by now, so a failure here is an error in the program
    // and not in the command line.
    KH_VERIFY(n && *n >= spec_of(id).low && *n <= spec_of(id).high);
    return static_cast<T>(*n);
}

std::optional<float> floating(CLI::App& app, std::string_view id) {
    const auto text = value_of(app, id);
    if (!text) return std::nullopt;
    // check_values() lets just finite numbers above 0 through, so a given option yields a usable
    // amount.
    return parse_float(*text);
}

std::optional<TilePoint> tile(CLI::App& app, std::string_view id) {
    const auto text = value_of(app, id);
    if (!text) return std::nullopt;
    // value() would throw on a text that doesn't parse, which check_values() has ruled out.
    return parse_tile_point(*text).value();
}

// CLI11 skips its checks for empty values; every value is checked again here, so the
// conversions below cannot fail.
std::expected<void, std::string> check_values(CLI::App& app) {
    for (const auto& spec : kOptions) {
        // Flags carry no text to check. MAP and the extras have no row in kOptions; the extras are
        // checked while read_extra_overrides() reads them.
        if (spec.value == Value::Flag) continue;
        // All results are checked and not just the last, because a repeatable option such as --mod
        // keeps them all. The first refusal ends the check.
        for (const auto& text : find(app, spec.id)->results()) {
            if (auto reason = check_value(spec, text); !reason.empty()) {
                return std::unexpected(
                    fmt::format("invalid value '{}' for '--{}': {}", text, spec.id, reason));
            }
        }
    }
    return {};
}

// Whether the option was given after the other one (each is given at most once).
bool given_later(const CLI::App& app, const CLI::Option* option, const CLI::Option* other) {
    const auto order = app.parse_order();
    const auto last = [&](const CLI::Option* o) {
        const auto it = std::find(order.rbegin(), order.rend(), o);
        // Positions count from 1 and an absent option gets -1, so it loses to one that was given.
        // If set came first and reset second, last() gives 1 and 2, and reset is the later.
        return it == order.rend() ? -1 : static_cast<long>(order.rend() - it);
    };
    return last(option) > last(other);
}

// One record per row given on the command line, in catalogue order; of a row's pair the
// option given later wins.
std::expected<std::vector<extras::ExtraOverride>, std::string> read_extra_overrides(CLI::App& app) {
    std::vector<extras::ExtraOverride> out;
    for (const extras::Row& row : extras::catalogue()) {
        const CLI::Option* set = app.get_option(set_name(row));
        const CLI::Option* reset = app.get_option(reset_name(row));
        // A row with neither option leaves no record, which keeps "not mentioned" apart from "put
        // back to the default".
        if (set->count() == 0 && reset->count() == 0) continue;
        // The order matters just when both were given; a reset alone wins without it. A reset is
        // recorded as 0, 0, a switch as 1, 1, and the other kinds as 1 with the parsed value.
        if (reset->count() > 0 && (set->count() == 0 || given_later(app, reset, set))) {
            out.push_back({row.index, 0, 0});
            continue;
        }
        if (row.kind == extras::Kind::Switch) {
            out.push_back({row.index, 1, 1});
            continue;
        }
        const std::string& text = set->results().back();
        // A percent text reaches extras::parse_value() only after check_value() accepts it, so the
        // strict decimal rule and the range hold even for an empty value, which CLI11 doesn't
        // check.
        const auto value = row.kind == extras::Kind::Percent && !check_value(kPercent, text).empty()
                               ? std::nullopt
                               : extras::parse_value(row, text);
        // For a choice the text must equal the name of the parsed choice exactly, whatever other
        // spellings parse_value() might take. The test of value comes first because it is the
        // index into the choices.
        if (!value || (row.kind == extras::Kind::Choice && text != row.choices()[*value])) {
            return std::unexpected(fmt::format("invalid value '{}' for '{}'", text, set_name(row)));
        }
        out.push_back({row.index, 1, *value});
    }
    return out;
}

std::expected<Args, std::string> read_args(CLI::App& app) {
    // This has to come first: integer() verifies and tile() calls value() on texts that they take
    // to be good.
    KH_TRY(check_values(app));
    Args a;
    a.install = path(app, "install");
    a.import = path(app, "import");
    a.reimport = flag(app, "reimport");
    a.data_dir = path(app, "data-dir");
    a.map = value_of(app, kMapId);
    a.record_replay = flag(app, "record-replay");
    a.replay = path(app, "replay");
    // All uses in the order given; the list is empty when there are none.
    a.mods = find(app, "mod")->results();
    a.force_replay = flag(app, "force-replay");
    // A bare "--host" arrives here as 6112, while without the option the field stays empty.
    a.host = integer<std::uint16_t>(app, "host");
    a.join = value_of(app, "join");
    // check_values() has parsed this text once and dropped the result; this second parse keeps it.
    if (const auto text = value_of(app, "lobby")) {
        auto lobby_value = lobby::parse_spec(*text);
        if (!lobby_value) return std::unexpected(std::move(lobby_value).error());
        a.lobby = std::move(*lobby_value);
    }
    a.observe = flag(app, "observe");
    a.name = value_of(app, "name");
    // Only the UTF-8 check has been made on this text, as on those of join, name and script.
    // Whether it names a screen isn't decided here.
    a.go_to = value_of(app, "goto");
    a.no_intro = flag(app, "no-intro");
    a.demo_outcome = value_of(app, "demo-outcome");
    if (const auto text = value_of(app, "setup")) {
        auto game = setup::parse_game_spec(*text);
        if (!game) return std::unexpected(setup::message(game.error()));
        a.setup = std::move(*game);
    }
    a.save_dir = path(app, "save-dir");
    a.free_zoom = flag(app, "free-zoom");
    a.zoom = floating(app, "zoom");
    a.ui_scale = integer<std::uint32_t>(app, "ui-scale");
    a.demo_move = tile(app, "demo-move");
    a.demo_fight = flag(app, "demo-fight");
    // integer() isn't used because it goes through int64_t, and a count may be as large as 2^64 -
    // 1.
    if (const auto text = value_of(app, "demo-select")) {
        a.demo_select = parse_decimal<std::uint64_t>(*text);
    }
    a.demo_type = integer<std::uint8_t>(app, "demo-type");
    a.demo_place = integer<std::uint8_t>(app, "demo-place");
    a.demo_site = tile(app, "demo-site");
    a.no_mouse_lock = flag(app, "no-mouse-lock");
    a.touch_emulation = flag(app, "touch-emulation");
    a.touch_dpi = floating(app, "touch-dpi");
    a.second_mouse_style = flag(app, "second-mouse-style");
    a.mouse_scroll_speed = integer<std::uint8_t>(app, "mouse-scroll-speed");
    a.key_scroll_speed = integer<std::uint8_t>(app, "key-scroll-speed");
    a.settings = path(app, "settings");
    a.script = value_of(app, "script");
    a.script_out = path(app, "script-out");
    a.headless = flag(app, "headless");
    a.no_update_check = flag(app, "no-update-check");
    // This can still fail, because the values of the extras aren't among those checked at the top.
    a.extras = KH_TRY(read_extra_overrides(app));
    return a;
}

// The message may quote words that aren't valid UTF-8, such as a refused value, so it goes through
// utf8::lossy() before it is shown.
std::string usage_error(CLI::App& app, std::string_view message) {
    return fmt::format(
        "error: {}\n\nUsage: {} [OPTIONS] [MAP]\n\nFor more information, try '--help'.\n",
        utf8::lossy(message), app.get_name());
}

// Asks the app and not kOptions, so the switches among the extras and the --no-extra options count
// as flags too. An unknown name gives false and is left for CLI11 to report.
bool is_flag(const CLI::App& app, std::string_view id) {
    const CLI::Option* option = app.get_option_no_throw(long_name(id));
    return option && option->get_items_expected_max() == 0;
}

// CLI11 lets "--flag=true" through and reads "--name=" as "--name" followed by the next
// word. A value joined to a flag is refused here; an empty joined value becomes a word of
// its own, so it is the (empty) value.
std::expected<std::vector<std::string>, std::string> split_joined_values(
    const CLI::App& app, std::span<const std::string> words) {
    std::vector<std::string> out;
    // Set once a bare "--" is met. From there on words are positional, so a map name such as
    // "--a=b" isn't taken apart.
    bool positional_only = false;
    for (const auto& word : words) {
        const auto equals = word.find('=');
        if (positional_only || !word.starts_with("--") || equals == std::string::npos) {
            positional_only = positional_only || word == "--";
            out.push_back(word);
            continue;
        }
        // The id lies between the dashes and the first "=": in "--host=6112" that is at 6, and 4
        // characters from 2 on give "host". A later "=" belongs to the value, as in
        // "--setup=custom:race=orc".
        const std::string_view id = std::string_view(word).substr(2, equals - 2);
        if (is_flag(app, id)) {
            return std::unexpected(
                fmt::format("unexpected value '{}' for '--{}' found; no more "
                            "were expected",
                            word.substr(equals + 1), id));
        }
        // The empty value is judged later by check_values(), so "--ui-scale=" is refused as no
        // decimal integer.
        if (equals + 1 == word.size()) {
            out.push_back(word.substr(0, equals));
            out.emplace_back();
        } else {
            out.push_back(word);
        }
    }
    return out;
}

}  // namespace

std::expected<Args, Exit> try_parse(std::span<const std::string> argv) {
    // Held to the end of the function, because help(), usage_error() and read_args() all read the
    // shared app.
    std::unique_lock<std::mutex> lock;
    CLI::App& app = command(lock);
    // The first word is the program's name and is dropped. An empty argv is passed on as it is,
    // since subspan(1) needs at least one element.
    const auto words = split_joined_values(app, argv.empty() ? argv : argv.subspan(1));
    if (!words) return std::unexpected(Exit{kUsageError, usage_error(app, words.error())});
    // CLI11 takes the words last first.
    std::vector<std::string> reversed(words->rbegin(), words->rend());
    // CLI11 reports by throwing. CallForHelp and CallForVersion derive from ParseError, so their
    // handlers must stand before its own; otherwise a request for help would end as a usage error.
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        return std::unexpected(Exit{0, app.help()});
    } catch (const CLI::CallForVersion& e) {
        return std::unexpected(Exit{0, fmt::format("{}\n", e.what())});
    } catch (const CLI::ParseError& e) {
        return std::unexpected(Exit{kUsageError, usage_error(app, parse_message(e))});
    }
    auto args = read_args(app);
    // A command line that CLI11 accepts can still fail here, and ends with the same status and
    // form of message as a parse error.
    if (!args) return std::unexpected(Exit{kUsageError, usage_error(app, args.error())});
    return std::move(*args);
}

// Returns just when there are arguments to run with. Help, version and errors are printed and end
// the process here, while try_parse() leaves that decision to its caller.
Args parse(int argc, const char* const* argv) {
    std::vector<std::string> words(argv, argv + argc);
    auto args = try_parse(words);
    if (args) return std::move(*args);
    // Text the user asked for goes to standard output, so "--help" can be piped; errors go to
    // standard error.
    std::fputs(args.error().text.c_str(), args.error().status == 0 ? stdout : stderr);
    std::exit(args.error().status);
}

// Blanks around each number are allowed, so "3, 4" gives (3, 4). The split is at the first comma,
// which leaves "4,5" as the Y of "3,4,5" and refuses it. Negative numbers pass, because no map
// size is known here.
std::expected<TilePoint, std::string> parse_tile_point(std::string_view text) {
    const auto comma = text.find(',');
    if (comma == std::string_view::npos) return std::unexpected("expected X,Y");
    const auto x = parse_decimal<std::int32_t>(trim(text.substr(0, comma)));
    if (!x) return std::unexpected("bad X");
    const auto y = parse_decimal<std::int32_t>(trim(text.substr(comma + 1)));
    if (!y) return std::unexpected("bad Y");
    return TilePoint{*x, *y};
}

// Copies the views into strings that own their text, for the check that keeps the list.
std::vector<std::string> extra_choices(std::span<const std::string_view> names) {
    return {names.begin(), names.end()};
}

}  // namespace kh::cli
