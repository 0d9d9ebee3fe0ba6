/*
 * Turns the text lines of the key settings into a KeyMap and answers what a pressed chord means
 * under it. The built-in layout is a function from chord to action; running it over every chord
 * gives a table from which the action names, the default keys and the reserved chords are derived.
 * `parse` checks each line alone, then removes conflicts in repeated passes, and only then fills
 * the map. `rebind` tries a change by parsing the lines with and without it and reading the
 * warnings, so the wording of those warnings is relied on within the file. The game screen uses
 * `resolve`, which translates a rebound chord back into the built-in one.
 */
#include "client/core/keymap.h"

#include <algorithm>
#include <ranges>
#include <set>
#include <string>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/ascii.h"
#include "base/decimal.h"
#include "base/result.h"
#include "base/utf8.h"

namespace kh::keymap {
namespace {

// ---- Names ---------------------------------------------------------------------------------

struct SingleName {
    ActionKind kind;
    // The name is what a settings line carries before the "=", so changing one makes existing
    // lines unreadable. The description is the player's text.
    std::string_view name;
    std::string_view description;
};

// The actions without a payload.
constexpr std::array<SingleName, 17> kSingles = {{
    {ActionKind::CentrePrimary, "centre-primary", "Centre on the selected unit"},
    {ActionKind::SoundDialog, "sound-dialog", "Sound dialog"},
    {ActionKind::HelpMenu, "help-menu", "Help menu"},
    {ActionKind::KeyboardHelp, "keyboard-help", "Keystroke help"},
    {ActionKind::LoadGame, "load-game", "Load game"},
    {ActionKind::ToggleMusic, "toggle-music", "Music on or off"},
    {ActionKind::GameMenu, "game-menu", "Game menu"},
    {ActionKind::Options, "options", "Options"},
    {ActionKind::Pause, "pause", "Pause or resume"},
    {ActionKind::Quit, "quit", "Quit to the main menu"},
    {ActionKind::Restart, "restart", "Restart the scenario"},
    {ActionKind::ToggleSounds, "toggle-sounds", "Sound effects on or off"},
    {ActionKind::SaveGame, "save-game", "Save game"},
    {ActionKind::Tips, "tips", "Tips"},
    {ActionKind::SpeedDialog, "speed-dialog", "Speeds dialog"},
    {ActionKind::Preferences, "preferences", "Preferences dialog"},
    {ActionKind::QuitDialog, "quit-dialog", "Exit the program"},
}};

// An action name of a family is the prefix followed by a number, such as "group-set-3", which
// `describe` shows as "Make group 3".
struct Family {
    std::string_view prefix;
    std::string_view description;
};

// Group names by operation, then the two view families.
constexpr std::array<Family, 3> kGroupFamilies = {{
    {"group-set-", "Make group"},
    {"group-recall-", "Select group"},
    {"group-show-", "Select and show group"},
}};
// View names count from 1 while the action stores 0 to 2, so view 0 is "goto-view-1".
constexpr Family kGotoView = {"goto-view-", "Go to view"};
constexpr Family kRememberView = {"remember-view-", "Remember view"};

// This name also marks the owner of the F6 chords in the reserved table, and `conflict_pass` looks
// it up there when the idle worker key is moved.
constexpr std::string_view kIdleWorker = "idle-worker";
// `parse_target` does not accept this name, so no line can move its owner away and its chord stays
// reserved.
constexpr std::string_view kSettingsKey = "settings";
constexpr std::string_view kSlotPrefix = "slot-";
constexpr std::string_view kButtonPrefix = "button-";

// A CommandButton stores an index into this table, and the name is what `panel_key` compares with
// the command of a panel button.
constexpr std::array<Command, 13> kCommands = {{
    {"move", "Move"},
    {"attack", "Attack"},
    {"patrol", "Patrol"},
    {"stop", "Stop"},
    {"stand-ground", "Stand ground"},
    {"harvest", "Harvest"},
    {"repair", "Repair"},
    {"return-goods", "Return goods"},
    {"unload", "Unload"},
    {"attack-ground", "Attack ground"},
    {"demolish", "Demolish"},
    {"build-basic", "Build basic structure"},
    {"build-advanced", "Build advanced structure"},
}};

// Null for kinds that carry a number, such as Speed or Group, since they have no entry in the
// table.
const SingleName* single_of(ActionKind kind) {
    const auto found = std::ranges::find(kSingles, kind, &SingleName::kind);
    return found == kSingles.end() ? nullptr : &*found;
}

// ---- The built-in layout -------------------------------------------------------------------

struct LetterKeys {
    char letter;
    std::optional<ActionKind> with_ctrl;  // Alt and Shift do not matter
    std::optional<ActionKind> with_alt;   // without Ctrl; Shift does not matter
};

// The letters of the built-in layout; the others, and bare letters, are the panel's.
constexpr std::array<LetterKeys, 13> kLetterKeys = {{
    {'C', ActionKind::CentrePrimary, ActionKind::CentrePrimary},
    {'D', ActionKind::SoundDialog, std::nullopt},
    {'H', ActionKind::HelpMenu, ActionKind::HelpMenu},
    {'K', ActionKind::KeyboardHelp, ActionKind::KeyboardHelp},
    {'L', std::nullopt, ActionKind::LoadGame},
    {'M', ActionKind::ToggleMusic, ActionKind::GameMenu},
    {'O', ActionKind::Options, ActionKind::Options},
    {'P', ActionKind::Pause, ActionKind::Pause},
    {'Q', ActionKind::Quit, ActionKind::Quit},
    {'R', ActionKind::Restart, ActionKind::Restart},
    {'S', ActionKind::ToggleSounds, ActionKind::SaveGame},
    {'T', ActionKind::Tips, ActionKind::Tips},
    {'X', ActionKind::QuitDialog, ActionKind::QuitDialog},
}};

// Ctrl is looked at first and decides alone when it is down: Ctrl+Alt+S toggles the sounds, and
// Ctrl+Alt+L does nothing although Alt+L loads a game.
std::optional<ActionKind> letter_action(char c, bool ctrl, bool alt) {
    const auto found = std::ranges::find(kLetterKeys, c, &LetterKeys::letter);
    if (found == kLetterKeys.end()) return std::nullopt;
    if (ctrl) return found->with_ctrl;
    if (alt) return found->with_alt;
    return std::nullopt;
}

// F2 to F4 do not get here, because `default_action` handles them as views. F6 gives nothing since
// the idle worker is no KeyAction; its chords are reserved separately.
std::optional<ActionKind> function_key(std::uint32_t n) {
    switch (n) {
        case 1:
            return ActionKind::HelpMenu;
        case 5:
            return ActionKind::Options;
        case 7:
            return ActionKind::SoundDialog;
        case 8:
            return ActionKind::SpeedDialog;
        case 9:
            return ActionKind::Preferences;
        case 11:
            return ActionKind::SaveGame;
        case 12:
            return ActionKind::LoadGame;
        default:
            return std::nullopt;
    }
}

std::optional<KeyAction> as_single(std::optional<ActionKind> kind) {
    if (!kind) return std::nullopt;
    return KeyAction::single(*kind);
}

// Opens the settings screen from the game; never free for a binding.
constexpr Chord kSettingsChord = {ChordKey::letter('G'), false, true, false};

// ---- Reading values ------------------------------------------------------------------------

bool is_letter(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Only for letters and digits: a letter's value is its character code, a digit's is 0 to 9.
// `unsuitable` makes sure that panel targets have no other kind of key.
char character_of(const ChordKey& key) {
    return key.kind == KeyKind::Letter ? static_cast<char>(key.value)
                                       : static_cast<char>('0' + key.value);
}

std::string refusal_message(KeyRefusal refusal, std::string_view key) {
    switch (refusal) {
        case KeyRefusal::GameMenuKey:
            return "F10 stays the game menu's key";
        case KeyRefusal::NotAKey:
            return fmt::format("\"{}\" is not a key name", key);
        case KeyRefusal::FixedKey:
            return fmt::format("{} stays as it is and can't be rebound", key);
        case KeyRefusal::UnknownKeyName:
            return fmt::format(
                "\"{}\" is not a key name (a letter, a digit, f1 to f12, minus or equal)", key);
    }
    return {};
}

// The chord of a value, or the message of why it is none.
std::expected<Chord, std::string> parse_chord(std::string_view value) {
    // There is at least one piece even for an empty value, so `back` is valid. The value "ctrl+"
    // splits into "ctrl" and an empty piece and is refused just below.
    const auto pieces = split_value(value);
    const std::string_view key_piece = pieces.back();
    if (key_piece.empty()) return std::unexpected("no key name (write the plus key as \"equal\")");
    Chord chord;
    // Everything before the last piece must be a modifier. The order does not matter and a
    // repeated one has no further effect, so "shift+ctrl+a" and "ctrl+shift+ctrl+a" are the same
    // chord.
    for (const std::string_view piece : pieces | std::views::take(pieces.size() - 1)) {
        const auto modifier = parse_modifier(piece);
        if (!modifier)
            return std::unexpected(
                fmt::format("\"{}\" is not ctrl, alt or shift", ascii::to_lower(piece)));
        switch (*modifier) {
            case Modifier::Shift:
                chord.shift = true;
                break;
            case Modifier::Ctrl:
                chord.ctrl = true;
                break;
            case Modifier::Alt:
                chord.alt = true;
                break;
        }
    }
    const auto key = parse_key(key_piece);
    if (!key) return std::unexpected(refusal_message(key.error(), key_piece));
    chord.key = *key;
    return chord;
}

bool takes_panel_keys(const BindingTarget& target) {
    return std::holds_alternative<PanelSlot>(target) ||
           std::holds_alternative<CommandButton>(target);
}

// Why the chord does not suit the target, or nothing when it does.
std::optional<std::string_view> unsuitable(const BindingTarget& target, const Chord& chord) {
    const bool letter = chord.key.kind == KeyKind::Letter;
    // Panel keys are stored as a single character, so a modifier or a function key could not be
    // represented.
    if (takes_panel_keys(target)) {
        if (chord.modifier_count() != 0 || !(letter || chord.key.kind == KeyKind::Digit))
            return "a command button takes a bare letter or digit";
    } else if (letter && !chord.ctrl && !chord.alt) {
        return "a letter on its own belongs to the command buttons; add ctrl or alt";
    }
    return std::nullopt;
}

// ---- Parsing the section -------------------------------------------------------------------

struct Accepted {
    std::string name;
    BindingTarget target;
    Chord chord;
};

// The name and value of a binding line (already trimmed), when it has an "=".
std::optional<std::pair<std::string_view, std::string_view>> binding_parts(std::string_view line) {
    // Splits at the first "=", so "pause = ctrl+a" gives "pause" and "ctrl+a". Either part may be
    // empty; the later checks refuse that.
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return std::pair{utf8::trim(line.substr(0, eq)), utf8::trim(line.substr(eq + 1))};
}

// Looks at the first character only, so the line has to be trimmed beforehand.
bool is_comment(std::string_view line) { return line.starts_with('#'); }

// The checks of each line by itself: accepted, or one warning.
std::vector<Accepted> read_lines(std::span<const std::string> lines,
                                 std::vector<std::string>& warnings) {
    std::vector<Accepted> accepted;
    for (const std::string& line : lines) {
        if (is_comment(line)) continue;
        const auto parts = binding_parts(line);
        if (!parts) {
            warnings.push_back(fmt::format("\"{}\" is not name=key", line));
            continue;
        }
        const auto [name, value] = *parts;
        const auto target = parse_target(name);
        if (!target) {
            warnings.push_back(
                fmt::format("\"{}\" is not an action name (see docs/design/extras.md)", name));
            continue;
        }
        // Only accepted lines count. If the first line for a name was refused, for instance for a
        // bad chord, a later line with the same name can still be used.
        if (std::ranges::any_of(accepted, [&](const Accepted& a) { return a.name == name; })) {
            warnings.push_back(fmt::format("{} is set twice; the first line is used", name));
            continue;
        }
        auto chord = parse_chord(value);
        if (chord) {
            // The reason takes the place of the chord, so an unsuitable chord and an unreadable
            // one share the warning below.
            if (const auto why = unsuitable(*target, *chord)) chord = std::unexpected(*why);
        }
        if (!chord) {
            // `rebind` finds the warnings about its own line by the "name=" at the start, and
            // `refusal_text` cuts at the first ": ". Both depend on this form.
            warnings.push_back(fmt::format("{}={}: {}", name, value, chord.error()));
            continue;
        }
        // The name is copied because it is a view into the line.
        accepted.push_back({std::string(name), *target, *chord});
    }
    return accepted;
}

using TakenTable = std::unordered_map<Chord, std::string>;

// Maps each chord that has a built-in use to the name of its owner. Built on first use and shared
// afterwards.
const TakenTable& reserved_chords() {
    static const TakenTable table = [] {
        TakenTable taken;
        for (const auto& [chord, action] : default_chords()) taken.emplace(chord, action.name());
        // F6 selects the next idle worker under every combination of modifiers, so all eight
        // chords are reserved.
        for (const Chord& chord : with_every_modifier(ChordKey::f(6)))
            taken.emplace(chord, std::string(kIdleWorker));
        // G has no entry among the built-in letters, so this chord is still free in the table and
        // the insertion takes effect.
        taken.emplace(kSettingsChord, std::string(kSettingsKey));
        return taken;
    }();
    return table;
}

// One conflict pass; gives the indices of the bindings it refuses. A chord is taken by an
// earlier binding of the pass, or by a reserved chord whose owner no binding moves away.
std::vector<std::size_t> conflict_pass(const std::vector<Accepted>& accepted,
                                       std::vector<std::string>& warnings) {
    // The owners that have a binding in this pass. Their built-in chords count as free, which lets
    // two actions swap keys, with pause=ctrl+q and quit=ctrl+p, and lets an action be bound to its
    // own built-in chord.
    std::set<std::string, std::less<>> moved;
    for (const Accepted& a : accepted) {
        if (const auto* action = std::get_if<KeyAction>(&a.target)) moved.insert(action->name());
        if (std::holds_alternative<IdleWorker>(a.target)) moved.emplace(kIdleWorker);
    }
    const TakenTable& reserved = reserved_chords();
    TakenTable bound;
    std::vector<std::size_t> refused;
    for (std::size_t i = 0; i < accepted.size(); ++i) {
        const Accepted& a = accepted[i];
        const std::string* owner = nullptr;
        // Bindings of this pass are looked at before the reserved chords, so of two lines with the
        // same chord the earlier one keeps it.
        if (const auto found = bound.find(a.chord); found != bound.end()) {
            owner = &found->second;
        } else if (const auto kept = reserved.find(a.chord);
                   kept != reserved.end() && !moved.contains(kept->second)) {
            owner = &kept->second;
        }
        if (owner == nullptr) {
            // Only bindings that passed take up a chord, so a refused line does not block a later
            // one.
            bound.emplace(a.chord, a.name);
            continue;
        }
        const std::string shown = chord_name(a.chord);
        // `refusal_text` searches for " is already used by " and strips "; the line is ignored",
        // so these phrases have to change in both places together.
        warnings.push_back(fmt::format("{}={}: {} is already used by {}; the line is ignored",
                                       a.name, shown, shown, *owner));
        refused.push_back(i);
    }
    return refused;
}

// One pass is not enough, because a refused binding no longer frees its action's built-in chords.
// Take pause=ctrl+g and tips=ctrl+p: the first pass refuses pause, since Ctrl+G is reserved, and
// accepts tips. In the second pass Ctrl+P belongs to pause again, so tips is refused as well. Each
// repeat follows a removal, so the loop ends.
void settle_conflicts(std::vector<Accepted>& accepted, std::vector<std::string>& warnings) {
    for (;;) {
        const auto refused = conflict_pass(accepted, warnings);
        if (refused.empty()) return;
        // Erasing from the highest index down keeps the remaining indices valid.
        for (const std::size_t i : refused | std::views::reverse)
            accepted.erase(accepted.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void add_binding(KeyMap& map, const Accepted& a) {
    map.bindings.emplace_back(a.name, a.chord);
    if (const auto* action = std::get_if<KeyAction>(&a.target)) {
        // The new chord leads to one built-in chord of the action, so the code behind `resolve`
        // needs to know the built-in layout only.
        map.remap.emplace(a.chord, primary_default(*action));
        // All built-in chords of a rebound action stop working, not just the primary one. One that
        // is bound again is still found, because `resolve` looks in `remap` first.
        for (const Chord& c : defaults_of(*action)) map.disabled.insert(c);
    } else if (std::holds_alternative<IdleWorker>(a.target)) {
        map.idle_worker = a.chord;
    } else if (const auto* slot = std::get_if<PanelSlot>(&a.target)) {
        map.slots[slot->position] = character_of(a.chord.key);
    } else if (const auto* button = std::get_if<CommandButton>(&a.target)) {
        // The command's name is stored without the "button-" prefix, which is the form `panel_key`
        // compares with.
        map.buttons.emplace_back(std::string(kCommands[button->command].name),
                                 character_of(a.chord.key));
    }
}

// The player-facing refusal for a warning about the rebound line.
std::string refusal_text(std::string_view warning) {
    // "pause=Ctrl+T: Ctrl+T is already used by tips; the line is ignored" loses its start and its
    // end. The remainder splits into the key "Ctrl+T" and the owner "tips", which `describe` turns
    // into "Tips". Other warnings lose only the start, and are given a capital letter and a full
    // stop.
    std::string_view rest = warning;
    if (const auto colon = rest.find(": "); colon != std::string_view::npos)
        rest.remove_prefix(colon + 2);
    constexpr std::string_view kIgnored = "; the line is ignored";
    if (rest.ends_with(kIgnored)) rest.remove_suffix(kIgnored.size());
    constexpr std::string_view kUsedBy = " is already used by ";
    if (const auto at = rest.find(kUsedBy); at != std::string_view::npos) {
        const std::string_view key = rest.substr(0, at);
        const std::string other = describe(rest.substr(at + kUsedBy.size()));
        return fmt::format(
            "{} is already used by {}, so it was not changed. Give {} another key first, or "
            "choose another key.",
            key, other, other);
    }
    std::string out(rest);
    if (!out.empty() && out[0] >= 'a' && out[0] <= 'z')
        out[0] = static_cast<char>(out[0] - 'a' + 'A');
    return out + ".";
}

// Characters are compared in upper case with the panel's letters. A letter key with a code outside
// A to Z gives nothing.
std::optional<char> panel_character(sdl::InputKey key) {
    if (key.kind == sdl::KeyKind::Letter && key.code >= 'A' && key.code <= 'Z')
        return static_cast<char>(key.code);
    if (key.kind == sdl::KeyKind::Digit && key.payload <= 9)
        return static_cast<char>('0' + key.payload);
    return std::nullopt;
}

}  // namespace

// ---- Chords ----------------------------------------------------------------------------------

std::string Chord::to_text() const {
    // Writes the form that `parse_chord` reads, with the modifiers in a fixed order: Ctrl, Alt and
    // the letter P become "ctrl+alt+p".
    std::string out;
    if (ctrl) out += "ctrl+";
    if (alt) out += "alt+";
    if (shift) out += "shift+";
    switch (key.kind) {
        case KeyKind::Letter:
            out += ascii::to_lower(static_cast<char>(key.value));
            break;
        case KeyKind::Digit:
            out += static_cast<char>('0' + key.value);
            break;
        case KeyKind::Equal:
            // The key is spelled out because `split_value` cuts at each "+", so the sign itself
            // could not be read back.
            out += "equal";
            break;
        case KeyKind::Minus:
            out += "minus";
            break;
        case KeyKind::F:
            out += fmt::format("f{}", key.value);
            break;
    }
    return out;
}

// The form for the player, not for the settings lines: Ctrl with the equal key shows as "Ctrl++",
// which `parse_chord` would not accept.
std::string chord_name(const Chord& chord) {
    std::string out;
    if (chord.ctrl) out += "Ctrl+";
    if (chord.alt) out += "Alt+";
    if (chord.shift) out += "Shift+";
    switch (chord.key.kind) {
        case KeyKind::Letter:
            out += static_cast<char>(chord.key.value);
            break;
        case KeyKind::Digit:
            out += static_cast<char>('0' + chord.key.value);
            break;
        case KeyKind::Equal:
            out += '+';
            break;
        case KeyKind::Minus:
            out += '-';
            break;
        case KeyKind::F:
            out += fmt::format("F{}", chord.key.value);
            break;
    }
    return out;
}

// 26 letters, 10 digits, equal, minus and 12 function keys make 50 entries, and `kKeyCount` has to
// agree with that. The order here carries through to `all_chords`, `default_chords` and
// `named_actions`.
const std::array<ChordKey, kKeyCount>& all_keys() {
    static const std::array<ChordKey, kKeyCount> keys = [] {
        std::array<ChordKey, kKeyCount> out{};
        std::size_t n = 0;
        for (char c = 'A'; c <= 'Z'; ++c) out[n++] = ChordKey::letter(c);
        for (std::uint8_t d = 0; d <= 9; ++d) out[n++] = ChordKey::digit(d);
        out[n++] = ChordKey::equal();
        out[n++] = ChordKey::minus();
        for (std::uint8_t f = 1; f <= 12; ++f) out[n++] = ChordKey::f(f);
        return out;
    }();
    return keys;
}

std::array<Chord, 8> with_every_modifier(ChordKey key) {
    // (shift, ctrl, alt) in the enumeration order.
    return {{{key, false, false, false},
             {key, false, true, false},
             {key, false, false, true},
             {key, false, true, true},
             {key, true, false, false},
             {key, true, true, false},
             {key, true, false, true},
             {key, true, true, true}}};
}

std::vector<Chord> all_chords() {
    std::vector<Chord> out;
    out.reserve(kKeyCount * 8);
    for (const ChordKey& key : all_keys())
        for (const Chord& chord : with_every_modifier(key)) out.push_back(chord);
    return out;
}

std::expected<ChordKey, KeyRefusal> parse_key(std::string_view piece) {
    const std::string key = ascii::to_lower(piece);
    // Tested before the function keys, so a lone "f" is the letter F. Letters are stored in upper
    // case whatever the case of the text.
    if (key.size() == 1 && is_letter(key[0]))
        return ChordKey::letter(static_cast<char>(key[0] - 'a' + 'A'));
    if (key.size() == 1 && is_digit(key[0]))
        return ChordKey::digit(static_cast<std::uint8_t>(key[0] - '0'));
    // "f5" is a function key, "f10" is refused as the game menu's, and "f13" is refused as no key.
    // When what follows the "f" is no number, as in "foo", the names below are tried and the key
    // ends up unknown.
    if (key.size() >= 2 && key[0] == 'f') {
        if (const auto n = decimal::parse_unsigned<std::uint8_t>(std::string_view(key).substr(1))) {
            if (*n == 10) return std::unexpected(KeyRefusal::GameMenuKey);
            if (*n >= 1 && *n <= 12) return ChordKey::f(*n);
            return std::unexpected(KeyRefusal::NotAKey);
        }
    }
    for (const std::string_view name : {"equal", "plus", "numpad-add"})
        if (key == name) return ChordKey::equal();
    for (const std::string_view name : {"minus", "numpad-subtract"})
        if (key == name) return ChordKey::minus();
    // These are real keys with fixed meanings, so they get a refusal of their own and are not
    // called unknown.
    for (const std::string_view name : {"up", "down", "left", "right", "esc", "escape", "tab",
                                        "enter", "return", "space", "backspace"})
        if (key == name) return std::unexpected(KeyRefusal::FixedKey);
    return std::unexpected(KeyRefusal::UnknownKeyName);
}

std::optional<Modifier> parse_modifier(std::string_view piece) {
    const std::string name = ascii::to_lower(piece);
    if (name == "ctrl" || name == "control") return Modifier::Ctrl;
    if (name == "alt") return Modifier::Alt;
    if (name == "shift") return Modifier::Shift;
    return std::nullopt;
}

std::optional<Chord> chord_for_key(sdl::InputKey key, bool shift, bool ctrl, bool alt) {
    std::optional<ChordKey> chord_key;
    switch (key.kind) {
        case sdl::KeyKind::Letter:
            if (key.code >= 'A' && key.code <= 'Z')
                chord_key = ChordKey::letter(static_cast<char>(key.code));
            // A layout whose letter key types a digit counts as that digit.
            if (key.code >= '0' && key.code <= '9')
                chord_key = ChordKey::digit(static_cast<std::uint8_t>(key.code - '0'));
            break;
        case sdl::KeyKind::Digit:
            if (key.payload <= 9) chord_key = ChordKey::digit(key.payload);
            break;
        // The keypad's plus and the equals key give the same chord key, as do the keypad's minus
        // and the minus key, so a binding for one answers to both.
        case sdl::KeyKind::KeypadPlus:
        case sdl::KeyKind::Equals:
            chord_key = ChordKey::equal();
            break;
        case sdl::KeyKind::KeypadMinus:
        case sdl::KeyKind::Minus:
            chord_key = ChordKey::minus();
            break;
        case sdl::KeyKind::Function:
            // F10 passes here and is refused later: `rebind` writes it as "f10", `parse_key`
            // rejects that, and the player reads that F10 stays the game menu's key.
            if (key.payload >= 1 && key.payload <= 12) chord_key = ChordKey::f(key.payload);
            break;
        default:
            break;
    }
    if (!chord_key) return std::nullopt;
    return Chord{*chord_key, shift, ctrl, alt};
}

// ---- Actions ---------------------------------------------------------------------------------

std::string KeyAction::name() const {
    switch (kind) {
        case ActionKind::Speed:
            return number != 0 ? "speed-up" : "speed-down";
        case ActionKind::Group:
            // The operation's enum value is the index into the table of families, so the two must
            // keep the same order.
            return fmt::format("{}{}", kGroupFamilies[static_cast<std::size_t>(op)].prefix, number);
        case ActionKind::GotoView:
            return fmt::format("{}{}", kGotoView.prefix, number + 1);
        case ActionKind::RememberView:
            return fmt::format("{}{}", kRememberView.prefix, number + 1);
        default: {
            const SingleName* single = single_of(kind);
            // A kind that is neither numbered above nor listed in `kSingles` is a programming
            // error. A new kind needs an entry there.
            KH_VERIFY(single);
            return std::string(single->name);
        }
    }
}

// Defines the whole built-in layout; the tables of chords, names and reserved keys are computed
// from it. Modifiers that an action does not look at are ignored, so equal speeds the game up with
// or without Ctrl, Alt or Shift.
std::optional<KeyAction> default_action(const Chord& chord) {
    const ChordKey& key = chord.key;
    switch (key.kind) {
        case KeyKind::Letter:
            return as_single(letter_action(static_cast<char>(key.value), chord.ctrl, chord.alt));
        case KeyKind::Digit: {
            // Ctrl wins over Alt: Ctrl+Alt+3 makes group 3, Alt+3 selects and shows it, and a bare
            // 3 or Shift+3 selects it.
            const GroupOp op = chord.ctrl  ? GroupOp::Make
                               : chord.alt ? GroupOp::SelectAndShow
                                           : GroupOp::Select;
            return KeyAction::group(op, static_cast<std::uint8_t>(key.value));
        }
        case KeyKind::Equal:
            return KeyAction::speed(true);
        case KeyKind::Minus:
            return KeyAction::speed(false);
        case KeyKind::F:
            // F2 to F4 become views 0 to 2. Only Shift matters: Shift+F3 remembers view 1, and F3
            // goes to it.
            if (key.value >= 2 && key.value <= 4) {
                const auto view = static_cast<std::uint8_t>(key.value - 2);
                return chord.shift ? KeyAction::remember_view(view) : KeyAction::goto_view(view);
            }
            return as_single(function_key(key.value));
    }
    return std::nullopt;
}

const std::vector<std::pair<Chord, KeyAction>>& default_chords() {
    static const std::vector<std::pair<Chord, KeyAction>> list = [] {
        std::vector<std::pair<Chord, KeyAction>> out;
        for (const Chord& chord : all_chords())
            if (const auto action = default_action(chord)) out.emplace_back(chord, *action);
        return out;
    }();
    return list;
}

// Often several chords, because ignored modifiers multiply them. Pause has six: four with Ctrl and
// P, and two with Alt and P without Ctrl.
std::vector<Chord> defaults_of(const KeyAction& action) {
    std::vector<Chord> out;
    for (const auto& [chord, its_action] : default_chords())
        if (its_action == action) out.push_back(chord);
    return out;
}

const std::vector<std::pair<std::string, KeyAction>>& named_actions() {
    static const std::vector<std::pair<std::string, KeyAction>> named = [] {
        std::vector<std::pair<std::string, KeyAction>> out;
        for (const auto& [chord, action] : default_chords()) {
            // Many chords share an action, so only the first one adds an entry; the list follows
            // the order of the keys.
            const bool seen =
                std::ranges::any_of(out, [&](const auto& n) { return n.second == action; });
            if (!seen) out.emplace_back(action.name(), action);
        }
        return out;
    }();
    return named;
}

// Ranks by the fewest modifiers, then Ctrl, then Alt; false sorts before true, hence the
// negations. Pause gets Ctrl+P ahead of Alt+P, and the help menu gets F1 ahead of Ctrl+H. On equal
// ranks the earlier chord stays.
Chord primary_default(const KeyAction& action) {
    const auto rank = [](const Chord& c) {
        return std::tuple{c.modifier_count(), !c.ctrl, !c.alt};
    };
    const auto chords = defaults_of(action);
    // The action must have a built-in chord. Actions from `named_actions` do, because that list is
    // collected from the chords themselves.
    KH_VERIFY(!chords.empty());
    Chord best = chords.front();
    for (const Chord& c : chords)
        if (rank(c) < rank(best)) best = c;
    return best;
}

// Reduces the many chords of an action to those worth showing, by dropping each chord that only
// adds modifiers to another in the list. The six chords of pause shrink to Ctrl+P and Alt+P, shown
// as "Ctrl+P or Alt+P".
ShownChords minimal_chords(std::span<const Chord> chords) {
    const auto below = [](const Chord& a, const Chord& b) {  // a's modifiers a proper subset of b's
        return a.key == b.key && a.modifier_count() < b.modifier_count() && (!a.shift || b.shift) &&
               (!a.ctrl || b.ctrl) && (!a.alt || b.alt);
    };
    std::vector<Chord> kept;
    for (const Chord& c : chords)
        if (std::ranges::none_of(chords, [&](const Chord& other) { return below(other, c); }))
            kept.push_back(c);
    // Fewer modifiers come first, then Ctrl; the stable sort keeps equals in layout order. For the
    // help menu this moves F1 ahead of the H chords, so `first` is "F1".
    std::ranges::stable_sort(kept, {}, [](const Chord& c) {
        return std::pair{c.modifier_count(), !c.ctrl};
    });
    // Without chords both texts stay empty; `front` below needs at least one name.
    if (kept.empty()) return {};
    std::vector<std::string> names;
    for (const Chord& c : kept) names.push_back(chord_name(c));
    return {names.front(), fmt::format("{}", fmt::join(names, " or "))};
}

// ---- Binding targets -------------------------------------------------------------------------

std::span<const Command> commands() { return kCommands; }

// Names have to match exactly, in lower case. The list of named actions is passed in, and the
// overload below supplies the built-in one.
std::optional<BindingTarget> parse_target(
    std::string_view name, std::span<const std::pair<std::string, KeyAction>> named) {
    if (name == kIdleWorker) return IdleWorker{};
    for (const auto& [action_name, action] : named)
        if (name == action_name) return action;
    if (name.starts_with(kSlotPrefix)) {
        const auto n = decimal::parse_unsigned<std::uint32_t>(name.substr(kSlotPrefix.size()));
        // Slots are written from 1 and stored from 0: "slot-3" is position 2, while "slot-0" and
        // "slot-10" name nothing.
        if (n && *n >= 1 && *n <= 9) return PanelSlot{static_cast<std::uint8_t>(*n - 1)};
        return std::nullopt;
    }
    if (name.starts_with(kButtonPrefix)) {
        const auto found =
            std::ranges::find(kCommands, name.substr(kButtonPrefix.size()), &Command::name);
        if (found != kCommands.end())
            return CommandButton{static_cast<std::uint8_t>(found - kCommands.begin())};
    }
    return std::nullopt;
}

std::optional<BindingTarget> parse_target(std::string_view name) {
    return parse_target(name, named_actions());
}

// Accepts the names that `parse_target` reads and also owners such as "settings" in a conflict
// warning. A name it does not know comes back unchanged, so the player still sees something.
std::string describe(std::string_view name) {
    for (const SingleName& single : kSingles)
        if (name == single.name) return std::string(single.description);
    if (name == "speed-up") return "Game speed up";
    if (name == "speed-down") return "Game speed down";
    if (name == kIdleWorker) return "Select the next idle worker";
    for (const Family& family :
         {kGroupFamilies[0], kGroupFamilies[1], kGroupFamilies[2], kGotoView, kRememberView})
        if (name.starts_with(family.prefix))
            return fmt::format("{} {}", family.description, name.substr(family.prefix.size()));
    if (name.starts_with(kSlotPrefix))
        return fmt::format("Panel button {}", name.substr(kSlotPrefix.size()));
    if (name.starts_with(kButtonPrefix)) {
        const auto found =
            std::ranges::find(kCommands, name.substr(kButtonPrefix.size()), &Command::name);
        return fmt::format("Command: {}", found != kCommands.end() ? found->description : "");
    }
    return std::string(name);
}

// ---- KeyMap ----------------------------------------------------------------------------------

std::vector<std::string> kept_lines(std::span<const std::string> lines) {
    // Trimming here is what lets `read_lines` test for comments and split names without trimming
    // the line again. Comment lines are kept; blank ones are dropped.
    std::vector<std::string> out;
    for (const std::string& line : lines)
        if (const auto trimmed = utf8::trim(line); !trimmed.empty()) out.emplace_back(trimmed);
    return out;
}

// "ctrl+shift+a" gives three trimmed pieces and an empty value gives one empty piece. The pieces
// are views into `value`, so its text must outlive them.
std::vector<std::string_view> split_value(std::string_view value) {
    std::vector<std::string_view> out;
    for (;;) {
        const auto plus = value.find('+');
        out.push_back(utf8::trim(value.substr(0, plus)));
        if (plus == std::string_view::npos) return out;
        value.remove_prefix(plus + 1);
    }
}

Parsed parse(std::span<const std::string> lines) {
    Parsed out;
    out.map.lines = kept_lines(lines);
    // Conflicts are settled before anything enters the map, because `add_binding` has no way to
    // take a binding back.
    auto accepted = read_lines(out.map.lines, out.warnings);
    settle_conflicts(accepted, out.warnings);
    for (const Accepted& a : accepted) add_binding(out.map, a);
    return out;
}

std::vector<std::string> without_name(std::span<const std::string> lines, std::string_view name) {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        // The trimmed text is used only for the comparison; a line that stays is copied as it was
        // written. Every line with the name goes, duplicates included, and a commented-out binding
        // stays.
        const std::string_view trimmed = utf8::trim(line);
        const auto parts = is_comment(trimmed) ? std::nullopt : binding_parts(trimmed);
        if (!parts || parts->first != name) out.push_back(line);
    }
    return out;
}

std::vector<std::string> without_bindings(std::span<const std::string> lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        const std::string_view trimmed = utf8::trim(line);
        const auto parts = is_comment(trimmed) ? std::nullopt : binding_parts(trimmed);
        // Only the name decides, so a line for a known action is removed even if its key could not
        // be read.
        if (!parts || !parse_target(parts->first)) out.push_back(line);
    }
    return out;
}

std::expected<std::vector<std::string>, std::string> rebind(std::span<const std::string> lines,
                                                            std::string_view name,
                                                            const Chord& chord) {
    // Drops the old line first, so the action is not seen as set twice. The new line goes last,
    // and since earlier lines win a conflict, the new binding is the one refused and not an
    // existing one.
    const auto base = without_name(lines, name);
    auto next = base;
    next.push_back(fmt::format("{}={}", name, chord.to_text()));
    // Both versions are parsed so that a warning already given without the new line is not blamed
    // on it.
    const auto before = parse(base).warnings;
    const auto after = parse(next).warnings;
    // Matches the "name=" that begins the warnings about a binding. Warnings about other lines do
    // not stop the change.
    const std::string own = fmt::format("{}=", name);
    for (const std::string& warning : after)
        if (warning.starts_with(own) && std::ranges::find(before, warning) == before.end())
            return std::unexpected(refusal_text(warning));
    return next;
}

// Builds the rows in the order they are shown: 20 general ones, 6 for views, 30 for groups, 13 for
// commands and 9 for slots, 78 together. The keys are the built-in ones and do not depend on any
// KeyMap.
std::vector<BindingRow> actions() {
    std::vector<BindingRow> rows;
    const auto action_row = [&](const KeyAction& action) {
        const std::string name = action.name();
        const auto shown = minimal_chords(defaults_of(action));
        rows.push_back({name, describe(name), shown.first, shown.all});
    };
    // For targets that are no KeyAction and so have no chords in the default table; their key
    // texts are given by hand.
    const auto fixed_row = [&](std::string name, std::string_view key, std::string_view keys) {
        rows.push_back({name, describe(name), std::string(key), std::string(keys)});
    };
    action_row(KeyAction::speed(true));
    action_row(KeyAction::speed(false));
    action_row(KeyAction::single(ActionKind::Pause));
    action_row(KeyAction::single(ActionKind::CentrePrimary));
    fixed_row(std::string(kIdleWorker), "F6", "F6 (with or without Ctrl, Alt or Shift)");
    for (const ActionKind kind :
         {ActionKind::GameMenu, ActionKind::Options, ActionKind::HelpMenu, ActionKind::KeyboardHelp,
          ActionKind::SoundDialog, ActionKind::SpeedDialog, ActionKind::Preferences,
          ActionKind::Tips, ActionKind::SaveGame, ActionKind::LoadGame, ActionKind::Restart,
          ActionKind::Quit, ActionKind::QuitDialog, ActionKind::ToggleMusic,
          ActionKind::ToggleSounds})
        action_row(KeyAction::single(kind));
    for (std::uint8_t v = 0; v < 3; ++v) action_row(KeyAction::goto_view(v));
    for (std::uint8_t v = 0; v < 3; ++v) action_row(KeyAction::remember_view(v));
    // The rows show selecting before making a group, which differs from the order of the table
    // behind the names.
    for (const GroupOp op : {GroupOp::Select, GroupOp::Make, GroupOp::SelectAndShow})
        for (std::uint8_t g = 0; g <= 9; ++g) action_row(KeyAction::group(op, g));
    for (const Command& command : kCommands)
        fixed_row(fmt::format("{}{}", kButtonPrefix, command.name), "own letter",
                  "the letter on the button");
    for (int slot = 1; slot <= 9; ++slot)
        fixed_row(fmt::format("{}{}", kSlotPrefix, slot), "-", "none");
    return rows;
}

// ---- How the game screen reads a KeyMap ------------------------------------------------------

std::optional<Chord> resolve(const KeyMap& map, const Chord& pressed) {
    // The remap comes first because a disabled chord may be bound anew. With pause=ctrl+a, Ctrl+A
    // gives Ctrl+P, while a pressed Ctrl+P gives nothing. The result must not be resolved a second
    // time, since it is itself a disabled chord.
    if (const auto found = map.remap.find(pressed); found != map.remap.end()) return found->second;
    if (map.disabled.contains(pressed)) return std::nullopt;
    return pressed;
}

bool is_idle_worker_key(const KeyMap& map, const Chord& pressed) {
    // A binding replaces F6 entirely and has to match with its exact modifiers. Without one, F6
    // answers whatever modifiers are held.
    if (map.idle_worker) return pressed == *map.idle_worker;
    return pressed.key == ChordKey::f(6);
}

std::optional<std::size_t> panel_key(const KeyMap& map, sdl::InputKey key,
                                     std::span<const std::optional<PanelButton>, 9> panel) {
    const auto c = panel_character(key);
    if (!c) return std::nullopt;
    for (std::size_t i = 0; i < map.slots.size(); ++i) {
        if (map.slots[i] != *c) continue;
        // A slot's key belongs to its position even when no button is there, so the press is not
        // passed on to a button with the same letter.
        if (!panel[i]) return std::nullopt;
        return i;
    }
    // A command bound to another key no longer answers to its own letter. If several buttons
    // answer to the character, the first position wins.
    for (std::size_t i = 0; i < panel.size(); ++i) {
        if (!panel[i]) continue;
        const auto bound =
            std::ranges::find(map.buttons, panel[i]->command, &std::pair<std::string, char>::first);
        const char answers = bound != map.buttons.end() ? bound->second : panel[i]->letter;
        if (answers == *c) return i;
    }
    return std::nullopt;
}

}  // namespace kh::keymap
