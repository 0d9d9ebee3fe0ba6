// The synthetic art of the game folder, written by our code: the HUD pieces of both races
// sized for the screen layout (panel width 176, bar height 16, panel top 24: the minimap at
// (24, 26)), the info-box, button, icon and portrait sheets, both fonts, the text tables,
// the cursors, a sprite sheet per unit type on every terrain drawn partly in the player
// colour indexes 208-211, the missile, carrying, shadow and charm sheets, and the button
// sound. Only the sizes follow the game's layout; every pixel and text is our own.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "formats/pcx.h"

namespace kh::testkit {

// Sizes of the pieces, per race alike.
inline constexpr std::uint16_t kArtPanelWidth = 176;    // L
inline constexpr std::uint16_t kArtBarHeight = 16;      // T
inline constexpr std::uint16_t kArtPanelTop = 24;       // A
inline constexpr std::uint16_t kArtMinimapPiece = 136;  // B
inline constexpr std::uint16_t kArtInfoHeight = 176;    // C
inline constexpr std::uint16_t kArtButtons = 144;       // D
inline constexpr std::uint16_t kArtTopWidth = 100;      // the top and bottom bars' piece
inline constexpr std::uint16_t kArtRightWidth = 16;
inline constexpr std::uint16_t kArtRightHeight = 120;
inline constexpr std::size_t kArtIcons = 196;  // portrait frames: icon numbers 0-195

// Index i is (i, 255 - i, i * 7): every entry different.
pcx::Palette game_palette();

// The piece "Art\" + prefix + "_" + name + ".bmp": its palette index at (x, y).
std::uint8_t piece_index(char race, std::string_view name, std::uint32_t x, std::uint32_t y);

// Every file of the art set by its game-data name.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> game_art_files();

}  // namespace kh::testkit
