// Where each unit type's sprite sheet lies in the game data, and how many annoyed voice
// lines a unit type has.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kh::unitart {

// The archive paths that may hold the sprite sheet of a unit type on a terrain kind
// (0 Forest, 1 Iceland, 2 Swamp, 3 XSwamp), best first. Another terrain value gives the
// Forest paths.
std::vector<std::string> sprite_paths(std::uint8_t unit_type, std::uint8_t terrain);

// The extra voice lines a unit type plays when clicked again and again (types 0–56; 0 for
// every other type).
std::uint8_t annoyed_voice_count(std::uint8_t unit_type);

}  // namespace kh::unitart
