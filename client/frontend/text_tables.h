// The game's screen texts: numbered entries of its .tbl tables, the Latin-1 form the game
// fonts draw, and lines broken to a pixel width.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "client/frontend/load_table.h"
#include "formats/font.h"
#include "formats/install.h"

namespace kh::frontend {

// Entry `number` of the table, counted from 1 (0 reads as 1), as UTF-8 text; empty when the
// table is missing or malformed or has no such entry. The table is read anew each call.
std::string table_text(install::GameData& data, std::string_view table, std::uint16_t number);
// Entry `number` of a loaded table, counted from 1 in the same way; empty past its end.
std::string table_entry(const std::vector<std::string>& texts, std::uint16_t number);

// The text's one-byte form for the game fonts: each character up to U+00FF its own code,
// "?" for one above and for a broken UTF-8 sequence.
std::string latin1(std::string_view text);

// The pixel width of a text.
using Measure = std::function<std::uint32_t(std::string_view)>;

// The width of the text's Latin-1 form in the font, which the measure refers to.
Measure font_measure(const font::Font& font);

// The text in lines no wider than `width` where the words allow: control characters go
// (a tab becomes a space), each newline ends a paragraph, words join with one space, and
// a word too wide for a line stands alone. Each candidate line is measured once.
std::vector<std::string> wrap_text(std::string_view text, std::uint32_t width,
                                   const Measure& measure);

// A credits line wrapped to the credits' 360 pixels in the font.
inline constexpr std::uint32_t kCreditsWidth = 360;
std::vector<std::string> wrap_credits_line(std::string_view text, const font::Font& font);

}  // namespace kh::frontend
