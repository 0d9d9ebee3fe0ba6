// The game screen's side of cheats: a typed line is tried against the world's cheat
// matcher, and a cheat that changes the cheat word is queued as a command.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "sim/world/command.h"
#include "sim/world/rules.h"

namespace kh::cheats {

// The reply kinds of `send`, in the reply's low byte.
inline constexpr std::uint8_t kReplyNoCheat = 2;

// Byte 0 of the reply: its kind; bytes 1 and 2: its arguments.
inline constexpr std::uint8_t reply_kind(std::uint32_t reply) { return reply & 0xff; }
inline constexpr std::uint8_t reply_code(std::uint32_t reply) { return (reply >> 8) & 0xff; }
inline constexpr std::uint8_t reply_value(std::uint32_t reply) { return (reply >> 16) & 0xff; }

// Tests `text` against the matcher with the world's rules and cheat word, queues the
// resulting Command::Cheat for `player` in `pending` where one is due, and answers what
// the text line does next. This stands in until the cheats reach the game screen: every
// text is no cheat (kind 2, the flag word's low byte in byte 2).
std::uint32_t send(const world::Rules& rules, std::uint32_t flags, std::uint8_t player,
                   std::string_view text, std::vector<world::Command>& pending);

}  // namespace kh::cheats
