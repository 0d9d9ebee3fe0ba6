// The first-run screen's picture: its own 8 × 8 font, its colours, its text helpers and the
// drawing of each phase into the 640 × 480 picture. None of the game's art is used.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/picture.h"
#include "client/frontend/firstrun.h"

namespace kh::firstrun {

inline constexpr std::uint32_t kPictureWidth = 640;
inline constexpr std::uint32_t kPictureHeight = 480;

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

namespace colour {
inline constexpr Rgb kBackground{16, 20, 36};
inline constexpr Rgb kTitle{240, 200, 90};
inline constexpr Rgb kBright{232, 232, 240};
inline constexpr Rgb kDim{146, 152, 176};
inline constexpr Rgb kDone{120, 220, 140};
inline constexpr Rgb kFailed{240, 120, 110};
inline constexpr Rgb kBlue{90, 170, 240};  // the dialog notice and the progress bar
inline constexpr Rgb kBox{28, 34, 58};     // and the progress trough
inline constexpr Rgb kSelectedBox{48, 66, 120};
inline constexpr Rgb kOutline{84, 96, 140};  // and the progress frame
}  // namespace colour

// The glyph rows of a character: bit 0 the leftmost column; "?" for a character outside
// 32 to 126.
const std::array<std::uint8_t, 8>& glyph(char32_t c);

// The UTF-8 text's characters left to right, each font pixel a scale × scale block, clipped
// to the picture. A broken sequence draws one "?".
void draw_text(RgbaPicture& picture, std::int64_t x, std::int64_t y, std::uint32_t scale,
               Rgb colour, std::string_view text);
// Centred across the 640 pixels, by characters.
void draw_centred(RgbaPicture& picture, std::int64_t y, std::uint32_t scale, Rgb colour,
                  std::string_view text);
void draw_outline(RgbaPicture& picture, Rect rect, Rgb colour);
void fill(RgbaPicture& picture, Rect rect, Rgb colour);

// The text with its middle replaced by "..." when it has more than n characters (n ≥ 8).
std::string shorten_middle(std::string_view text, std::size_t n);
// Words joined by blanks into lines of at most `width` characters; longer words are cut.
std::vector<std::string> wrap_words(std::string_view text, std::size_t width);

void draw_items(RgbaPicture& picture, const FirstRunState& state);
// The whole picture for the state's phase.
void draw(RgbaPicture& picture, const FirstRunState& state);

}  // namespace kh::firstrun
