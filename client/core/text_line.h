// The game screen's text line: opened with Enter, typed into while the game's shortcuts
// are kept away, and sent as a diplomacy command, a cheat phrase or a chat line.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "sim/world/command.h"
#include "sim/world/rules.h"

namespace kh::core {
class Core;
}

namespace kh::game {

// What tries a sent line as a cheat: cheats::send, or a test's script.
using CheatSender = std::uint32_t (*)(const world::Rules& rules, std::uint32_t flags,
                                      std::uint8_t player, std::string_view text,
                                      std::vector<world::Command>& pending);

// Once per frame on the game screen: takes the key events since the last call, opens the
// line on Enter without Ctrl or Alt, edits it, takes the plain keys away from the game
// while it is open, and hands a sent line to `chat_enter`.
void text_line_step(core::Core& core);
void text_line_step(core::Core& core, CheatSender send);

// A sent line: a diplomacy command, else a cheat phrase (its result a command, a pending
// cheat outcome or a debug switch), else chat for the other players of a network game.
void chat_enter(core::Core& core, std::string_view text, CheatSender send);

}  // namespace kh::game
