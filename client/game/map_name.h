// How a game names and identifies its map: the name replays and network games carry, and
// the hash of the map file's bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kh::game {

// A map read from a file is named by the path's file name (the whole path when it has
// none); a map of the game data by the name as given. Bytes that are not UTF-8 are replaced.
std::string map_name(std::string_view path, bool from_file);

// FNV-1a 64 of the map file's bytes.
std::uint64_t map_hash(std::span<const std::uint8_t> bytes);

}  // namespace kh::game
