// The game screen's keys: each key pressed in a frame goes through the player's key map to
// the chord of the built-in layout it stands for, and that chord to a game key action. The
// key step carries out the actions of the game screen itself (control groups, speed, pause,
// centring, remembered views, music); the in-game menu opens the dialogs of the others.
// Space jumps to the latest alerts and the idle-worker key selects the next idle worker.
#pragma once

#include <optional>

#include "client/core/input.h"
#include "client/core/keymap.h"
#include "sim/world/command.h"

namespace kh::game {

struct GameState;

// Shift, Ctrl and Alt, each held when either of its two keys is down.
struct Modifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
};
Modifiers held_modifiers(const input::Input& input);

// The chord of the built-in layout that a pressed key stands for: a key bound to an action
// gives that action's default chord, a default chord whose action was bound away gives
// nothing, any other key with a chord stands for itself.
std::optional<keymap::Chord> key_action(const keymap::KeyMap& map, sdl::InputKey key,
                                        Modifiers modifiers);

// The game key action of a default chord. Digits (the control groups) give nothing under the
// Classic rules; bare letters, F6 (the idle-worker key) and F10 (the game menu's own key)
// give nothing either.
std::optional<keymap::KeyAction> key_command(const keymap::Chord& chord, bool enhanced);

// Whether the pressed key is the idle-worker key: F6 with any modifiers while it keeps its
// default, else exactly its bound chord.
bool is_idle_worker_key(const keymap::KeyMap& map, sdl::InputKey key, Modifiers modifiers);

// The local seat's answer to a pause request: a Resume when exactly one of "a Pause waits in
// the command list" and "the world is paused" holds, else a Pause.
world::Command pause_command(const GameState& game);

}  // namespace kh::game
