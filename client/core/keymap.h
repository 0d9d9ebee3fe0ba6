// Key bindings: the chords a player can bind, their names in the settings file's [keys]
// section and on screen, the game screen's built-in layout and its actions, and the KeyMap
// that the [keys] lines turn into.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "client/shell/input.h"

namespace kh::keymap {

// ---- Chords ------------------------------------------------------------------------------

enum class KeyKind : std::uint8_t { Letter, Digit, Equal, Minus, F };

// A key that can be bound: a letter, a digit, the "=" key, the "-" key or F1 to F12.
struct ChordKey {
    KeyKind kind = KeyKind::Letter;
    std::uint32_t value = 'A';  // the upper-case letter, the digit, the F number; 0 otherwise

    static constexpr ChordKey letter(char upper) {
        return {KeyKind::Letter, static_cast<std::uint32_t>(upper)};
    }
    static constexpr ChordKey digit(std::uint8_t d) { return {KeyKind::Digit, d}; }
    static constexpr ChordKey equal() { return {KeyKind::Equal, 0}; }
    static constexpr ChordKey minus() { return {KeyKind::Minus, 0}; }
    static constexpr ChordKey f(std::uint8_t n) { return {KeyKind::F, n}; }

    friend bool operator==(const ChordKey&, const ChordKey&) = default;
};

struct Chord {
    ChordKey key;
    bool shift = false;
    bool ctrl = false;
    bool alt = false;

    // The settings-file text: "ctrl+", "alt+", "shift+" as set, then the key in lower case
    // ("equal", "minus", "f5").
    std::string to_text() const;
    int modifier_count() const { return int{shift} + int{ctrl} + int{alt}; }

    friend bool operator==(const Chord&, const Chord&) = default;
};

}  // namespace kh::keymap

template <>
struct std::hash<kh::keymap::Chord> {
    std::size_t operator()(const kh::keymap::Chord& c) const noexcept {
        return std::hash<std::uint64_t>{}(
            (std::uint64_t{static_cast<std::uint8_t>(c.key.kind)} << 40) |
            (std::uint64_t{c.key.value} << 8) | (std::uint64_t{c.shift} << 2) |
            (std::uint64_t{c.ctrl} << 1) | std::uint64_t{c.alt});
    }
};

namespace kh::keymap {

inline constexpr std::size_t kKeyCount = 50;

// Letters A-Z, digits 0-9, Equal, Minus, F1-F12.
const std::array<ChordKey, kKeyCount>& all_keys();

// The key with the eight modifier combinations in their order: none, Ctrl, Alt, Ctrl+Alt,
// Shift, Shift+Ctrl, Shift+Alt, Shift+Ctrl+Alt.
std::array<Chord, 8> with_every_modifier(ChordKey key);

// All 400 chords, key by key in list order.
std::vector<Chord> all_chords();

// The text shown to the player: "Ctrl+", "Alt+", "Shift+" as set, then the key ("A", "5",
// "+", "-", "F5").
std::string chord_name(const Chord& chord);

// Why the last piece of a [keys] value names no bindable key.
enum class KeyRefusal : std::uint8_t {
    GameMenuKey,    // F10
    NotAKey,        // F0, F13 to F255
    FixedKey,       // arrows, Escape, Tab, Enter, Space, Backspace
    UnknownKeyName  // anything else
};

std::expected<ChordKey, KeyRefusal> parse_key(std::string_view piece);

enum class Modifier : std::uint8_t { Shift, Ctrl, Alt };

std::optional<Modifier> parse_modifier(std::string_view piece);

// The chord of a pressed key with the held modifiers, for the keys that take part in
// bindings (letters, digits, both "+" and both "-" keys, F1-F12); a letter key whose
// character is a digit counts as the digit.
std::optional<Chord> chord_for_key(sdl::InputKey key, bool shift, bool ctrl, bool alt);

// ---- Actions -----------------------------------------------------------------------------

enum class ActionKind : std::uint8_t {
    Speed,
    Group,
    CentrePrimary,
    SoundDialog,
    HelpMenu,
    KeyboardHelp,
    LoadGame,
    ToggleMusic,
    GameMenu,
    Options,
    Pause,
    Quit,
    Restart,
    ToggleSounds,
    SaveGame,
    Tips,
    GotoView,
    RememberView,
    SpeedDialog,
    Preferences,
    QuitDialog,
};

enum class GroupOp : std::uint8_t { Make, Select, SelectAndShow };

// A game-screen key action. `number`: 1 for speed up and 0 for down, the group 0-9, the
// view 0-2; `op` only for groups.
struct KeyAction {
    ActionKind kind = ActionKind::Pause;
    GroupOp op = GroupOp::Make;
    std::uint8_t number = 0;

    static constexpr KeyAction single(ActionKind kind) { return {kind, GroupOp::Make, 0}; }
    static constexpr KeyAction speed(bool up) {
        return {ActionKind::Speed, GroupOp::Make, std::uint8_t{up}};
    }
    static constexpr KeyAction group(GroupOp op, std::uint8_t n) {
        return {ActionKind::Group, op, n};
    }
    static constexpr KeyAction goto_view(std::uint8_t view) {
        return {ActionKind::GotoView, GroupOp::Make, view};
    }
    static constexpr KeyAction remember_view(std::uint8_t view) {
        return {ActionKind::RememberView, GroupOp::Make, view};
    }

    // The [keys] name: "speed-up", "group-show-7", "goto-view-1" (views counted from 1).
    std::string name() const;

    friend bool operator==(const KeyAction&, const KeyAction&) = default;
};

// The built-in layout: the action a chord has by default, if any.
std::optional<KeyAction> default_action(const Chord& chord);

// The 248 (chord, action) pairs of the built-in layout, in key-list and modifier order.
const std::vector<std::pair<Chord, KeyAction>>& default_chords();

// The default chords of one action, in list order.
std::vector<Chord> defaults_of(const KeyAction& action);

// The 55 distinct actions of the default list in order of first appearance, with names.
const std::vector<std::pair<std::string, KeyAction>>& named_actions();

// The chord a binding's action is replayed as: of its defaults, fewest modifiers first,
// then one with Ctrl, then one with Alt, then the earliest.
Chord primary_default(const KeyAction& action);

// A set of chords as shown in the key editor: the first of the minimal chords, and all of
// them joined with " or ".
struct ShownChords {
    std::string first;
    std::string all;
};
ShownChords minimal_chords(std::span<const Chord> chords);

// ---- Binding targets ---------------------------------------------------------------------

struct IdleWorker {
    friend bool operator==(const IdleWorker&, const IdleWorker&) = default;
};
struct PanelSlot {
    std::uint8_t position = 0;  // 0-8
    friend bool operator==(const PanelSlot&, const PanelSlot&) = default;
};
struct CommandButton {
    std::uint8_t command = 0;  // index into commands()
    friend bool operator==(const CommandButton&, const CommandButton&) = default;
};
using BindingTarget = std::variant<IdleWorker, KeyAction, PanelSlot, CommandButton>;

struct Command {
    std::string_view name;
    std::string_view description;
};

// The 13 command buttons a binding can name, in their fixed order.
std::span<const Command> commands();

// What a [keys] name designates (exact, case-sensitive), or nothing.
std::optional<BindingTarget> parse_target(std::string_view name,
                                          std::span<const std::pair<std::string, KeyAction>> named);
std::optional<BindingTarget> parse_target(std::string_view name);

// The player-facing description of a binding name; an unknown text describes as itself.
std::string describe(std::string_view name);

// ---- KeyMap ------------------------------------------------------------------------------

// The bindings of a [keys] section; never changed once built.
struct KeyMap {
    std::vector<std::string> lines;  // kept lines, written back to the file
    std::vector<std::pair<std::string, Chord>> bindings;
    std::unordered_map<Chord, Chord, std::hash<Chord>> remap;  // bound chord -> primary default
    std::unordered_set<Chord, std::hash<Chord>> disabled;      // defaults of rebound actions
    std::array<std::optional<char>, 9> slots{};                // 'A'-'Z' or '0'-'9'
    std::vector<std::pair<std::string, char>> buttons;         // (command name, character)
    std::optional<Chord> idle_worker;

    friend bool operator==(const KeyMap&, const KeyMap&) = default;
};

struct Parsed {
    KeyMap map;
    std::vector<std::string> warnings;
};

// Never fails: each unusable line gives one warning and leaves its target at its defaults.
Parsed parse(std::span<const std::string> lines);

// The lines trimmed, empty ones dropped.
std::vector<std::string> kept_lines(std::span<const std::string> lines);

// A value's pieces between the "+" signs, each trimmed.
std::vector<std::string_view> split_value(std::string_view value);

// The lines without those that bind `name` (comments and stray lines stay).
std::vector<std::string> without_name(std::span<const std::string> lines, std::string_view name);

// The lines without any that binds a binding name.
std::vector<std::string> without_bindings(std::span<const std::string> lines);

// The lines with `name` bound to `chord` (its line moved to the end), or the text that
// tells the player why it can't be.
std::expected<std::vector<std::string>, std::string> rebind(std::span<const std::string> lines,
                                                            std::string_view name,
                                                            const Chord& chord);

// One row of the key editor.
struct BindingRow {
    std::string name;
    std::string description;
    std::string default_key;
    std::string default_keys;
    friend bool operator==(const BindingRow&, const BindingRow&) = default;
};

// The key editor's 78 rows.
std::vector<BindingRow> actions();

// ---- How the game screen reads a KeyMap --------------------------------------------------

// The chord the built-in layout should read for a pressed chord: a bound chord becomes
// its action's primary default, a default taken away by a binding gives nothing.
std::optional<Chord> resolve(const KeyMap& map, const Chord& pressed);

// F6 with any modifiers while idle-worker is unbound, else exactly the bound chord.
bool is_idle_worker_key(const KeyMap& map, const Chord& pressed);

// A button of the command panel as the panel shows it.
struct PanelButton {
    std::string_view command;  // one of commands(), or empty
    char letter = 0;           // the letter on the button
};

// The panel position a pressed key presses, if any.
std::optional<std::size_t> panel_key(const KeyMap& map, sdl::InputKey key,
                                     std::span<const std::optional<PanelButton>, 9> panel);

}  // namespace kh::keymap
