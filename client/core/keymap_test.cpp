/*
 * Tests how chords of a key and modifiers are listed, read, written and named, and how lines of
 * name=key text change what they do. The early tests pin down the chord list, the text forms and
 * the built-in layout; the later ones pass lines to parse, which returns warnings and a KeyMap.
 * That map then goes to resolve, panel_key and is_idle_worker_key, which decide what a pressed key
 * means, while an empty KeyMap stands for the built-in layout. The last tests cover edits to the
 * lines themselves, ending with rebind, which returns either new lines or a refusal to show the
 * player. Many tests are tables, so a new case is usually one more row.
 */
#include "client/core/keymap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace kh::keymap {
namespace {

// The flags run shift, ctrl, alt, the same order in which chord_for_key takes them, but the
// written form puts ctrl first. Two neighbouring bools are easy to swap, so the single-modifier
// cases use the ctrl and alt helpers below.
constexpr Chord chord(ChordKey key, bool shift = false, bool ctrl = false, bool alt = false) {
    return {key, shift, ctrl, alt};
}
constexpr Chord ctrl(ChordKey key) { return chord(key, false, true, false); }
constexpr Chord alt(ChordKey key) { return chord(key, false, false, true); }
constexpr ChordKey L(char c) { return ChordKey::letter(c); }

// Turns "no default action" into an empty string, so the layout table can list unused chords
// beside used ones.
std::string action_name(const Chord& c) {
    const auto action = default_action(c);
    return action ? action->name() : "";
}

// Parses lines given as one text per line.
Parsed parse_lines(std::vector<std::string> lines) { return parse(lines); }

// The 50 keys are 26 letters, 10 digits, F1 to F12, minus and equal. Each has eight modifier
// combinations, which gives 400 chords.
TEST(Chords, ThereAreFiftyKeysAndFourHundredDistinctChords) {
    EXPECT_EQ(all_keys().size(), 50u);
    const auto chords = all_chords();
    ASSERT_EQ(chords.size(), 400u);
    // Compares each pair once using nothing but ==, so Chord needs no ordering or hash here. The
    // size was asserted first, which also keeps the fixed indices below in range.
    for (std::size_t i = 0; i < chords.size(); ++i)
        for (std::size_t j = i + 1; j < chords.size(); ++j) ASSERT_FALSE(chords[i] == chords[j]);
    // Within a key's block of eight, ctrl adds 1 to the index, alt adds 2 and shift adds 4.
    // Ctrl+Alt is therefore at 3 and all three modifiers at 7. Blocks follow key order, so digit 0
    // starts at 26 * 8 = 208, right after the letters.
    EXPECT_EQ(chords[0], chord(L('A')));
    EXPECT_EQ(chords[1], ctrl(L('A')));
    EXPECT_EQ(chords[3], chord(L('A'), false, true, true));
    EXPECT_EQ(chords[4], chord(L('A'), true));
    EXPECT_EQ(chords[7], chord(L('A'), true, true, true));
    EXPECT_EQ(chords[26 * 8], chord(ChordKey::digit(0)));
    EXPECT_EQ(chords.back(), chord(ChordKey::f(12), true, true, true));
}

TEST(Chords, TextsForTheFileAndForThePlayer) {
    struct Case {
        Chord chord;
        std::string text;
        std::string name;
    };
    // The file text is lower case and spells the plus key "equal", because + separates the pieces
    // of a value. The player's name shows the sign itself, so Shift with that key reads "Shift++".
    // Both forms put the modifiers in the order ctrl, alt, shift.
    const Case cases[] = {
        {chord(L('Q'), true, true, true), "ctrl+alt+shift+q", "Ctrl+Alt+Shift+Q"},
        {chord(ChordKey::f(5), false, true, true), "ctrl+alt+f5", "Ctrl+Alt+F5"},
        {chord(ChordKey::equal(), true), "shift+equal", "Shift++"},
        {ctrl(ChordKey::equal()), "ctrl+equal", "Ctrl++"},
        {chord(ChordKey::minus()), "minus", "-"},
        {chord(ChordKey::minus(), true), "shift+minus", "Shift+-"},
        {alt(ChordKey::digit(7)), "alt+7", "Alt+7"},
        {chord(ChordKey::f(12)), "f12", "F12"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.chord.to_text(), c.text);
        EXPECT_EQ(chord_name(c.chord), c.name);
    }
}

// Letter case doesn't matter, and a refusal carries its reason because the warning text depends on
// it. F0 and F13 to F255 are numbers without a key (NotAKey), while F256 or FX doesn't count as a
// numbered F-key at all (UnknownKeyName).
TEST(Chords, KeyNamesAsRead) {
    using R = KeyRefusal;
    struct Case {
        std::string piece;
        std::expected<ChordKey, KeyRefusal> key;
    };
    // The number after f may have a leading zero or plus sign, so "F05" and "f+5" are both F5 and
    // "F010" is refused just like "f10". A lone "f" is the letter. "f+5" can only arrive here as a
    // whole piece: split_value would cut it at the plus.
    const Case cases[] = {
        {"a", L('A')},
        {"Z", L('Z')},
        {"f", L('F')},
        {"7", ChordKey::digit(7)},
        {"F5", ChordKey::f(5)},
        {"f5", ChordKey::f(5)},
        {"F05", ChordKey::f(5)},
        {"f+5", ChordKey::f(5)},
        {"f12", ChordKey::f(12)},
        {"f10", std::unexpected(R::GameMenuKey)},
        {"F010", std::unexpected(R::GameMenuKey)},
        {"F0", std::unexpected(R::NotAKey)},
        {"F13", std::unexpected(R::NotAKey)},
        {"F255", std::unexpected(R::NotAKey)},
        {"F256", std::unexpected(R::UnknownKeyName)},
        {"F-1", std::unexpected(R::UnknownKeyName)},
        {"FX", std::unexpected(R::UnknownKeyName)},
        {"f+", std::unexpected(R::UnknownKeyName)},
        {"PLUS", ChordKey::equal()},
        {"Equal", ChordKey::equal()},
        {"numpad-add", ChordKey::equal()},
        {"Numpad-Subtract", ChordKey::minus()},
        {"minus", ChordKey::minus()},
        {"Escape", std::unexpected(R::FixedKey)},
        {"ESC", std::unexpected(R::FixedKey)},
        {"Return", std::unexpected(R::FixedKey)},
        {"tab", std::unexpected(R::FixedKey)},
        {"space", std::unexpected(R::FixedKey)},
        {"home", std::unexpected(R::UnknownKeyName)},
        {"delete", std::unexpected(R::UnknownKeyName)},
        {"-", std::unexpected(R::UnknownKeyName)},
        {"=", std::unexpected(R::UnknownKeyName)},
        {"#", std::unexpected(R::UnknownKeyName)},
        {"\xc3\xa9", std::unexpected(R::UnknownKeyName)},
        {"\xc3\x89", std::unexpected(R::UnknownKeyName)},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_key(c.piece), c.key) << c.piece;
}

TEST(Chords, ModifierNamesAsRead) {
    struct Case {
        std::string piece;
        std::optional<Modifier> modifier;
    };
    // An empty piece is not a modifier. That is what makes "ctrl++x" a warning instead of being
    // read as Ctrl+X.
    const Case cases[] = {
        {"ctrl", Modifier::Ctrl}, {"CONTROL", Modifier::Ctrl}, {"Ctrl", Modifier::Ctrl},
        {"alt", Modifier::Alt},   {"SHIFT", Modifier::Shift},  {"meta", std::nullopt},
        {"cmd", std::nullopt},    {"", std::nullopt},          {"ctl", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_modifier(c.piece), c.modifier) << c.piece;
}

TEST(Chords, PressedKeysThatFormChords) {
    using sdl::InputKey;
    using sdl::KeyKind;
    EXPECT_EQ(chord_for_key(InputKey::letter('Q'), false, true, false), ctrl(L('Q')));
    EXPECT_EQ(chord_for_key(InputKey::digit(4), true, false, false),
              chord(ChordKey::digit(4), true));
    // The keypad signs and the main ones give the same chord, so one binding serves both.
    EXPECT_EQ(chord_for_key(InputKey::of(KeyKind::KeypadPlus), false, false, false),
              chord(ChordKey::equal()));
    EXPECT_EQ(chord_for_key(InputKey::of(KeyKind::Equals), false, false, false),
              chord(ChordKey::equal()));
    EXPECT_EQ(chord_for_key(InputKey::of(KeyKind::KeypadMinus), false, false, true),
              alt(ChordKey::minus()));
    // F10 does form a chord when pressed, although parse_key refuses it by name. This lets rebind
    // receive the key and answer with its own message about the game menu.
    EXPECT_EQ(chord_for_key(InputKey::function(10), false, false, false), chord(ChordKey::f(10)));
    // These keys form no chord, so no line can bind them. Keypad digits are among them, unlike the
    // keypad plus and minus.
    for (const InputKey key :
         {InputKey::function(13), InputKey{KeyKind::KeypadDigit, 0, 0},
          InputKey::of(KeyKind::KeypadEnter), InputKey::of(KeyKind::Up),
          InputKey::of(KeyKind::Home), InputKey::of(KeyKind::Return), InputKey::of(KeyKind::Escape),
          InputKey::of(KeyKind::Tab), InputKey::of(KeyKind::Space),
          InputKey::of(KeyKind::Backspace), InputKey{KeyKind::Other, 0, 77}, InputKey{}})
        EXPECT_FALSE(chord_for_key(key, false, false, false)) << int(key.kind);
}

// Pins the size of the built-in layout: 248 of the 400 chords have a default action, shared among
// 55 named ones. Adding a default or an action changes these counts, and usually the row count in
// TheKeyEditorRows too.
TEST(Actions, TheBuiltInLayout) {
    const auto defaults = default_chords();
    EXPECT_EQ(defaults.size(), 248u);
    EXPECT_EQ(named_actions().size(), 55u);
    // Collecting the names in a set drops duplicates, so a size of 55 proves that no two actions
    // share a name.
    const std::set<std::string> names = [] {
        std::set<std::string> out;
        for (const auto& [name, action] : named_actions()) out.insert(name);
        return out;
    }();
    EXPECT_EQ(names.size(), 55u);
    EXPECT_EQ(named_actions().front().first, "centre-primary");

    struct Case {
        Chord chord;
        std::string action;
    };
    // Ctrl wins over alt where both are held: Ctrl+Alt+5 sets the group and Ctrl+Alt+M is the
    // music key. On the view keys shift decides, so Shift+Ctrl+F3 still remembers a view. View
    // numbers are one below the F-key: F2 is view 1 and F3 is view 2. F6 has no action here
    // because the idle worker is a separate target, checked by is_idle_worker_key.
    const Case cases[] = {
        {chord(L('L'), false, true, true), ""},
        {chord(L('M'), false, true, true), "toggle-music"},
        {chord(L('M'), true, false, true), "game-menu"},
        {chord(L('M')), ""},
        {chord(L('P'), true), ""},
        {chord(ChordKey::digit(5), true), "group-recall-5"},
        {chord(ChordKey::digit(5), false, true, true), "group-set-5"},
        {alt(ChordKey::digit(0)), "group-show-0"},
        {chord(ChordKey::f(3), true), "remember-view-2"},
        {chord(ChordKey::f(3), true, true), "remember-view-2"},
        {chord(ChordKey::f(2), false, true, true), "goto-view-1"},
        {chord(ChordKey::f(6)), ""},
        {chord(ChordKey::f(10)), ""},
        {chord(ChordKey::equal(), true, true, true), "speed-up"},
        {ctrl(ChordKey::minus()), "speed-down"},
        {chord(ChordKey::f(11), true), "save-game"},
        {ctrl(L('G')), ""},
        {alt(L('S')), "save-game"},
        {ctrl(L('S')), "toggle-sounds"},
    };
    for (const Case& c : cases) EXPECT_EQ(action_name(c.chord), c.action) << chord_name(c.chord);
}

// The primary default is the one chord that stands for an action when several lead to it. Help
// also has Ctrl+H and Alt+H, for instance, but F1 represents it. The resolve function hands back
// this chord for a rebound action, so changing a primary changes its result.
TEST(Actions, PrimaryDefaults) {
    EXPECT_EQ(primary_default(KeyAction::single(ActionKind::HelpMenu)), chord(ChordKey::f(1)));
    EXPECT_EQ(primary_default(KeyAction::single(ActionKind::Quit)), ctrl(L('Q')));
    EXPECT_EQ(primary_default(KeyAction::single(ActionKind::GameMenu)), alt(L('M')));
    EXPECT_EQ(primary_default(KeyAction::group(GroupOp::Select, 4)), chord(ChordKey::digit(4)));
    EXPECT_EQ(primary_default(KeyAction::single(ActionKind::Options)), chord(ChordKey::f(5)));
}

TEST(Actions, MinimalChordsAsShown) {
    // A chord is left out when the same key with fewer modifiers already does the job. Speed up
    // works with plus under various modifiers, yet is shown as just "+". Ctrl+C and Alt+C both
    // stay, since neither contains the other.
    const auto shown = [](const KeyAction& a) { return minimal_chords(defaults_of(a)); };
    const auto help = shown(KeyAction::single(ActionKind::HelpMenu));
    EXPECT_EQ(help.first, "F1");
    EXPECT_EQ(help.all, "F1 or Ctrl+H or Alt+H");
    EXPECT_EQ(shown(KeyAction::speed(true)).all, "+");
    EXPECT_EQ(shown(KeyAction::single(ActionKind::CentrePrimary)).all, "Ctrl+C or Alt+C");
    const std::vector<Chord> one_and_shift = {chord(ChordKey::digit(1)),
                                              chord(ChordKey::digit(1), true)};
    EXPECT_EQ(minimal_chords(one_and_shift).all, "1");
    // An action without chords gives empty strings, not an error. The key editor shows a different
    // text, "-" and "none", for a slot without a key.
    EXPECT_EQ(minimal_chords({}).first, "");
    EXPECT_EQ(minimal_chords({}).all, "");
}

TEST(Actions, TargetsAndDescriptions) {
    // Slots are written from 1 to 9 but stored from 0 to 8, so "slot-3" is PanelSlot{2}. The
    // number may have a plus sign or leading zero, but 0 and 10 are out of range. Names, unlike
    // keys, are case-sensitive: "Pause" and "button-Move" match nothing.
    EXPECT_EQ(parse_target("slot-+3"), BindingTarget(PanelSlot{2}));
    EXPECT_EQ(parse_target("slot-03"), BindingTarget(PanelSlot{2}));
    EXPECT_EQ(parse_target("slot-9"), BindingTarget(PanelSlot{8}));
    for (const char* none : {"slot-0", "slot-10", "slot-", "slot-+", "slot-x", "Pause",
                             "button-Move", "button-", "jump", ""})
        EXPECT_FALSE(parse_target(none)) << none;
    EXPECT_EQ(parse_target("idle-worker"), BindingTarget(IdleWorker{}));
    EXPECT_EQ(parse_target("button-stand-ground"), BindingTarget(CommandButton{4}));
    EXPECT_EQ(parse_target("remember-view-3"), BindingTarget(KeyAction::remember_view(2)));

    struct Case {
        std::string name;
        std::string description;
    };
    // The description is built from the text of the name without checking that it is a valid
    // target. "group-set-x" therefore keeps its x, "slot-04" keeps its zero, and an unknown button
    // gets an empty label after "Command: ". A name with no known form comes back unchanged.
    const Case cases[] = {
        {"group-show-7", "Select and show group 7"},
        {"group-set-x", "Make group x"},
        {"goto-view-2", "Go to view 2"},
        {"button-fly", "Command: "},
        {"button-build-basic", "Command: Build basic structure"},
        {"slot-04", "Panel button 04"},
        {"settings", "settings"},
        {"idle-worker", "Select the next idle worker"},
        {"speed-down", "Game speed down"},
        {"quit-dialog", "Exit the program"},
    };
    for (const Case& c : cases) EXPECT_EQ(describe(c.name), c.description) << c.name;
}

TEST(Actions, TheKeyEditorRows) {
    const auto rows = actions();
    // The total is 55 named actions, one idle worker row, 13 command buttons (rows 57 to 69) and
    // nine panel slots (rows 70 to 78). The assertion also guards the indexing below.
    ASSERT_EQ(rows.size(), 78u);
    struct Case {
        std::size_t row;  // counted from 1
        BindingRow expected;
    };
    // Each expected row holds the name, the description, the first chord and the list of minimal
    // chords. Buttons and slots have no fixed default chord, so they get words in the last two
    // columns.
    const Case cases[] = {
        {1, {"speed-up", "Game speed up", "+", "+"}},
        {3, {"pause", "Pause or resume", "Ctrl+P", "Ctrl+P or Alt+P"}},
        {5,
         {"idle-worker", "Select the next idle worker", "F6",
          "F6 (with or without Ctrl, Alt or Shift)"}},
        {7, {"options", "Options", "F5", "F5 or Ctrl+O or Alt+O"}},
        {10, {"sound-dialog", "Sound dialog", "F7", "F7 or Ctrl+D"}},
        {14, {"save-game", "Save game", "F11", "F11 or Alt+S"}},
        {19, {"toggle-music", "Music on or off", "Ctrl+M", "Ctrl+M"}},
        {20, {"toggle-sounds", "Sound effects on or off", "Ctrl+S", "Ctrl+S"}},
        {24, {"remember-view-1", "Remember view 1", "Shift+F2", "Shift+F2"}},
        {27, {"group-recall-0", "Select group 0", "0", "0"}},
        {46, {"group-set-9", "Make group 9", "Ctrl+9", "Ctrl+9"}},
        {47, {"group-show-0", "Select and show group 0", "Alt+0", "Alt+0"}},
        {57, {"button-move", "Command: Move", "own letter", "the letter on the button"}},
        {69,
         {"button-build-advanced", "Command: Build advanced structure", "own letter",
          "the letter on the button"}},
        {70, {"slot-1", "Panel button 1", "-", "none"}},
        {78, {"slot-9", "Panel button 9", "-", "none"}},
    };
    for (const Case& c : cases) EXPECT_EQ(rows[c.row - 1], c.expected) << c.row;
}

// Compares the complete list of warnings for each set of lines, so an extra warning or a different
// order fails too. An empty list means every line was accepted or ignored as a comment.
TEST(Keys, WarningsOfTheSection) {
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::vector<std::string> warnings;
    };
    // Line-check warnings quote the line as written, while conflict warnings print the chord in
    // its display form. An empty key is reported before a bad modifier, as "ctrl+foo+" shows. For
    // a repeated name the first accepted line counts, so a refused "pause=p" does not make
    // "pause=alt+p" a duplicate.
    const Case cases[] = {
        {"a good line", {"pause = ctrl + alt + j"}, {}},
        {"a comment holding =", {"# pause=p"}, {}},
        {"no =", {"pause"}, {"\"pause\" is not name=key"}},
        {"unknown name",
         {"jump=ctrl+j"},
         {"\"jump\" is not an action name (see docs/design/extras.md)"}},
        {"wrong case",
         {"Pause=ctrl+j"},
         {"\"Pause\" is not an action name (see docs/design/extras.md)"}},
        {"set twice",
         {"pause=ctrl+p", "pause=alt+p"},
         {"pause is set twice; the first line is used"}},
        {"a refused first line does not count",
         {"pause=p", "pause=alt+p"},
         {"pause=p: a letter on its own belongs to the command buttons; add ctrl or alt"}},
        {"empty value", {"pause="}, {"pause=: no key name (write the plus key as \"equal\")"}},
        {"value ending in +",
         {"speed-up=ctrl+"},
         {"speed-up=ctrl+: no key name (write the plus key as \"equal\")"}},
        {"a lone +", {"speed-up=+"}, {"speed-up=+: no key name (write the plus key as \"equal\")"}},
        {"empty key before a bad modifier",
         {"pause=ctrl+foo+"},
         {"pause=ctrl+foo+: no key name (write the plus key as \"equal\")"}},
        {"meta", {"pause=meta+x"}, {"pause=meta+x: \"meta\" is not ctrl, alt or shift"}},
        {"a modifier shown lower-cased",
         {"pause=ctrl+META+x"},
         {"pause=ctrl+META+x: \"meta\" is not ctrl, alt or shift"}},
        {"an empty modifier", {"pause=ctrl++x"}, {"pause=ctrl++x: \"\" is not ctrl, alt or shift"}},
        {"F10", {"pause=f10"}, {"pause=f10: F10 stays the game menu's key"}},
        {"F13", {"pause=f13"}, {"pause=f13: \"f13\" is not a key name"}},
        {"F0", {"pause=F0"}, {"pause=F0: \"F0\" is not a key name"}},
        {"a long refusal keeps the key as written",
         {"pause=CTRL+Home"},
         {"pause=CTRL+Home: \"Home\" is not a key name (a letter, a digit, f1 to f12, minus or "
          "equal)"}},
        {"F256",
         {"pause=F256"},
         {"pause=F256: \"F256\" is not a key name (a letter, a digit, f1 to f12, minus or equal)"}},
        {"a fixed key",
         {"pause=ctrl+Tab"},
         {"pause=ctrl+Tab: Tab stays as it is and can't be rebound"}},
        {"a non-ASCII key",
         {"pause=ctrl+\xc3\xa9"},
         {"pause=ctrl+\xc3\xa9: \"\xc3\xa9\" is not a key name (a letter, a digit, f1 to f12, "
          "minus or equal)"}},
        {"a bare letter",
         {"pause=p"},
         {"pause=p: a letter on its own belongs to the command buttons; add ctrl or alt"}},
        {"shift and a letter",
         {"pause=shift+p"},
         {"pause=shift+p: a letter on its own belongs to the command buttons; add ctrl or alt"}},
        {"a button with ctrl",
         {"button-move=ctrl+m"},
         {"button-move=ctrl+m: a command button takes a bare letter or digit"}},
        {"a button on an F-key",
         {"button-move=f2"},
         {"button-move=f2: a command button takes a bare letter or digit"}},
        {"a slot on equal",
         {"slot-2=equal"},
         {"slot-2=equal: a command button takes a bare letter or digit"}},
        {"taken by a default",
         {"save-game=ctrl+s"},
         {"save-game=Ctrl+S: Ctrl+S is already used by toggle-sounds; the line is ignored"}},
        {"two actions swap", {"help-menu=f5", "options=f1"}, {}},
        {"the other order", {"options=f1", "help-menu=f5"}, {}},
        {"a second pass",
         {"pause=ctrl+g", "tips=alt+p"},
         {"pause=Ctrl+G: Ctrl+G is already used by settings; the line is ignored",
          "tips=Alt+P: Alt+P is already used by pause; the line is ignored"}},
        {"two buttons on one letter",
         {"button-move=m", "button-stop=M"},
         {"button-stop=M: M is already used by button-move; the line is ignored"}},
        {"a slot on a default digit",
         {"slot-1=1"},
         {"slot-1=1: 1 is already used by group-recall-1; the line is ignored"}},
        {"F6 is the idle worker's",
         {"pause=shift+f6"},
         {"pause=Shift+F6: Shift+F6 is already used by idle-worker; the line is ignored"}},
        {"F6 is free once idle-worker is bound", {"idle-worker=ctrl+i", "pause=f6"}, {}},
        {"idle-worker on shift+f6", {"idle-worker=shift+f6"}, {}},
        {"own default", {"pause=ctrl+p"}, {}},
        {"line-check warnings come before conflicts",
         {"save-game=ctrl+s", "jump=1"},
         {"\"jump\" is not an action name (see docs/design/extras.md)",
          "save-game=Ctrl+S: Ctrl+S is already used by toggle-sounds; the line is ignored"}},
    };
    // Conflicts are settled after all lines are read, since a bound action gives up its defaults;
    // that is why help and options can swap in either order. A refused line gives them back, which
    // can cause another conflict. With "pause=ctrl+g" and "tips=alt+p", the first line loses to
    // settings, pause regains Alt+P, and so the tips line is refused as well.
    for (const Case& c : cases) EXPECT_EQ(parse_lines(c.lines).warnings, c.warnings) << c.what;
}

TEST(Keys, TheMapOfTheBindings) {
    const auto parsed = parse_lines({"  # my keys", "", "pause = Ctrl + P", "pause=alt+p",
                                     "help-menu=f5", "options=f1", "idle-worker=shift+f6",
                                     "slot-3=q", "button-move=m", "button-stop=s", "pause"});
    const KeyMap& map = parsed.map;
    // Lines are kept trimmed but otherwise as written, including comments, repeats and malformed
    // ones; just the blank line goes. Of these ten, the comment, the second pause line and the
    // bare "pause" bind nothing, which leaves seven bindings.
    EXPECT_EQ(map.lines,
              (std::vector<std::string>{"# my keys", "pause = Ctrl + P", "pause=alt+p",
                                        "help-menu=f5", "options=f1", "idle-worker=shift+f6",
                                        "slot-3=q", "button-move=m", "button-stop=s", "pause"}));
    ASSERT_EQ(map.bindings.size(), 7u);
    EXPECT_EQ(map.bindings[0], (std::pair<std::string, Chord>{"pause", ctrl(L('P'))}));
    EXPECT_EQ(map.idle_worker, chord(ChordKey::f(6), true));
    // Slot and button keys are stored as upper-case characters. Slots are indexed from 0, and
    // buttons are listed by name without the "button-" prefix.
    EXPECT_EQ(map.slots[2], 'Q');
    EXPECT_EQ(map.buttons,
              (std::vector<std::pair<std::string, char>>{{"move", 'M'}, {"stop", 'S'}}));

    // Pause keeps Ctrl+P and loses its other defaults; help and options swap.
    EXPECT_EQ(resolve(map, ctrl(L('P'))), ctrl(L('P')));
    EXPECT_EQ(resolve(map, alt(L('P'))), std::nullopt);
    EXPECT_EQ(resolve(map, chord(L('P'), true, true)), std::nullopt);
    // The result is a chord of the built-in layout, not an action. F5 now means help, so it
    // resolves to F1, help's primary default. An action without a binding keeps its own chords, as
    // Ctrl+Q shows, and a chord that has lost its action gives nullopt.
    EXPECT_EQ(resolve(map, chord(ChordKey::f(5))), chord(ChordKey::f(1)));
    EXPECT_EQ(resolve(map, chord(ChordKey::f(1))), chord(ChordKey::f(5)));
    EXPECT_EQ(resolve(map, ctrl(L('H'))), std::nullopt);
    EXPECT_EQ(resolve(map, ctrl(L('Q'))), ctrl(L('Q')));

    // A bound idle worker key must match exactly, modifiers included, so plain F6 stops working
    // here. Without a binding, F6 counts whatever modifiers are held.
    EXPECT_TRUE(is_idle_worker_key(map, chord(ChordKey::f(6), true)));
    EXPECT_FALSE(is_idle_worker_key(map, chord(ChordKey::f(6))));
    EXPECT_TRUE(is_idle_worker_key(KeyMap{}, chord(ChordKey::f(6), true, true, true)));
    EXPECT_FALSE(is_idle_worker_key(KeyMap{}, chord(ChordKey::f(7))));
}

TEST(Keys, PanelKeys) {
    using sdl::InputKey;
    // The nine entries are the panel's buttons in slot order, each with a command name and its own
    // letter. Entry 2 stays empty on purpose, and entry 3 has a letter but no name.
    std::array<std::optional<PanelButton>, 9> panel{};
    panel[0] = PanelButton{"move", 'M'};
    panel[1] = PanelButton{"stop", 'S'};
    panel[3] = PanelButton{"", 'B'};

    EXPECT_EQ(panel_key(KeyMap{}, InputKey::letter('S'), panel), 1u);
    EXPECT_EQ(panel_key(KeyMap{}, InputKey::letter('X'), panel), std::nullopt);
    EXPECT_EQ(panel_key(KeyMap{}, InputKey::function(1), panel), std::nullopt);

    // Moving group 1 to Ctrl+J comes with the slot line because "slot-1=1" would otherwise be
    // refused: the digit 1 belongs to group-recall-1 by default.
    const auto map =
        parse_lines({"group-recall-1=ctrl+j", "slot-1=1", "slot-3=b", "button-stop=q"}).map;
    EXPECT_EQ(panel_key(map, InputKey::digit(1), panel), 0u);
    EXPECT_EQ(resolve(map, chord(ChordKey::digit(1))), std::nullopt);
    // B is also the own letter of the button at index 3, but the slot binding claims the key first
    // and the search does not go on to that button.
    EXPECT_EQ(panel_key(map, InputKey::letter('B'), panel), std::nullopt);  // slot 3 is empty
    EXPECT_EQ(panel_key(map, InputKey::letter('Q'), panel), 1u);
    // Binding a button by name replaces its own letter, so S no longer presses stop. Binding a
    // slot doesn't: the button in slot 1 answers to both 1 and M.
    EXPECT_EQ(panel_key(map, InputKey::letter('S'), panel), std::nullopt);
    EXPECT_EQ(panel_key(map, InputKey::letter('M'), panel), 0u);
}

TEST(Keys, RewritingLines) {
    const std::vector<std::string> lines = {"# mine", "pause=ctrl+p", "  tips = alt+t ",
                                            "stray",  "jump=x",       "slot-1=q",
                                            "",       "pause=alt+p"};
    // Removes every line that sets the name, not just the first, and leaves the others untouched
    // down to their spaces and blank lines. The name is compared without the spaces around it, as
    // the tips case below shows.
    EXPECT_EQ(
        without_name(lines, "pause"),
        (std::vector<std::string>{"# mine", "  tips = alt+t ", "stray", "jump=x", "slot-1=q", ""}));
    EXPECT_EQ(without_name(lines, "tips"),
              (std::vector<std::string>{"# mine", "pause=ctrl+p", "stray", "jump=x", "slot-1=q", "",
                                        "pause=alt+p"}));
    // Drops lines whose name is a valid target. Comments, stray text and unknown names such as
    // "jump" survive, so clearing the bindings does not lose what else the player wrote.
    EXPECT_EQ(without_bindings(lines), (std::vector<std::string>{"# mine", "stray", "jump=x", ""}));
    EXPECT_EQ(split_value(" ctrl + alt + f5 "),
              (std::vector<std::string_view>{"ctrl", "alt", "f5"}));
    // An empty piece is kept, even for an empty value. The last piece is the key, so "ctrl+" is
    // seen as having a modifier and no key name.
    EXPECT_EQ(split_value("ctrl+"), (std::vector<std::string_view>{"ctrl", ""}));
    EXPECT_EQ(split_value(""), (std::vector<std::string_view>{""}));
}

TEST(Keys, Rebinding) {
    const std::vector<std::string> lines = {"pause=alt+p", "# note"};
    // Refusals follow the same rules as the warnings but are worded for the player: a conflict
    // names the other action by its description, toggle-sounds being "Sound effects on or off".
    EXPECT_EQ(rebind(lines, "pause", ctrl(L('S'))),
              std::unexpected(std::string(
                  "Ctrl+S is already used by Sound effects on or off, so it was not changed. Give "
                  "Sound effects on or off another key first, or choose another key.")));
    EXPECT_EQ(rebind(lines, "pause", chord(ChordKey::f(10))),
              std::unexpected(std::string("F10 stays the game menu's key.")));
    EXPECT_EQ(rebind(lines, "pause", chord(L('J'))),
              std::unexpected(std::string(
                  "A letter on its own belongs to the command buttons; add ctrl or alt.")));
    // On success the old line for the action is removed and the new one goes at the end, after the
    // note. Without the removal, "pause=alt+p" would come first and win over the new key.
    EXPECT_EQ(rebind(lines, "pause", ctrl(L('J'))),
              (std::vector<std::string>{"# note", "pause=ctrl+j"}));
    EXPECT_EQ(rebind(lines, "slot-2", chord(ChordKey::digit(3), true)),
              std::unexpected(std::string("A command button takes a bare letter or digit.")));
    // A warning the lines already had is not the new line's fault.
    const std::vector<std::string> broken = {"tips=ctrl+s"};
    // The tips line conflicts with the default Ctrl+S of toggle-sounds and stays in the text as it
    // was. It must not block an unrelated change, or one bad line would stop the player from
    // rebinding anything.
    EXPECT_EQ(rebind(broken, "pause", ctrl(L('J'))),
              (std::vector<std::string>{"tips=ctrl+s", "pause=ctrl+j"}));
}

}  // namespace
}  // namespace kh::keymap
