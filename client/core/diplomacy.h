// The "/diplomacy" line of the game screen's text line: name=value words that change the
// local player's alliances, shared vision and allied victory.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "sim/world/command.h"

namespace kh::diplomacy {

// The players of a comma-separated list as a mask (bit n for player n, 0-7); empty pieces
// are skipped. Nothing when a piece is no number from 0 to 7.
std::optional<std::uint8_t> parse_players(std::string_view list);

// `current`: the player's alliance mask in bits 0-15, shared-vision mask in bits 16-23,
// allied victory in bit 24. Nothing when the line is no diplomacy command (it may be a
// cheat or chat); otherwise the command, which restates what the line leaves out, or the
// text to show the player.
std::optional<std::expected<world::Command::SetDiplomacy, std::string>> parse(
    std::string_view text, std::uint8_t slot, std::uint32_t current);

}  // namespace kh::diplomacy
