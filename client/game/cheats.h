// The game screen's side of cheats: a typed line is tried against the world's cheat
// matcher, and a cheat that changes the cheat word is queued as a command.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "sim/world/command.h"
#include "sim/world/rules.h"

namespace kh::core {
class Core;
}

namespace kh::cheats {

// What `send` answers the text line: byte 0 its kind, bytes 1 and 2 its arguments.
using CheatReply = std::uint32_t;

// The reply kinds that the game screen acts on later: a jump to a campaign entry (byte 1),
// of the base campaigns or the expansion's.
inline constexpr std::uint8_t kReplyJump = 0;
inline constexpr std::uint8_t kReplyExpansionJump = 1;
// No cheat: a network game sends the line as chat. Byte 2 is the word's low byte.
inline constexpr std::uint8_t kReplyNoCheat = 2;

inline constexpr std::uint8_t reply_kind(CheatReply reply) { return reply & 0xff; }
inline constexpr std::uint8_t reply_code(CheatReply reply) { return (reply >> 8) & 0xff; }
inline constexpr std::uint8_t reply_value(CheatReply reply) { return (reply >> 16) & 0xff; }

// Tests `text` against the matcher with the world's rules and cheat word, queues the
// resulting Command::Cheat for `player` in `pending` where one is due, and answers what
// the text line does next: a changed word answers kind 3, or kind 5 with its option keyword
// in byte 1; a client option kind 6 with its keyword in bytes 1 and 2; a jump kind 0 or 1.
// A jump queues the unchanged word.
CheatReply send(const world::Rules& rules, std::uint32_t flags, std::uint8_t player,
                std::string_view text, std::vector<world::Command>& pending);

// Each frame of the game screen while a world runs: applies a new single-player game's start
// cheats once, keeps the front end's cheat word in line with the world's, and turns a
// pending jump, else a pending game end, into the next screen. A game end waiting behind a
// jump is taken a frame later.
void step(core::Core& core);

}  // namespace kh::cheats
