// The info panel's unit name, broken into at most two lines that fit its text area.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace kh::info {

// A name on the panel's two lines; a name that fits one line sits on the lower line,
// `second`, and leaves `first` empty.
struct NameLines {
    std::string first;
    std::string second;
    friend bool operator==(const NameLines&, const NameLines&) = default;
};

// The panel font's width of a UTF-8 text, in pixels.
using TextWidth = std::function<int(std::string_view)>;

// Breaks a name of the game's text tables (decoded as UTF-8, broken bytes replaced) into the
// panel's lines: at a space among its first 20 characters, else hyphenated.
NameLines name_lines(std::span<const std::uint8_t> text, const TextWidth& width);
// The longest start of at most 19 characters that fits the line; empty when none does.
std::string fit_line(std::span<const std::uint8_t> text, const TextWidth& width);

}  // namespace kh::info
