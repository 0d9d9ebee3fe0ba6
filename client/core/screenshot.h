// Screenshots of the game screen: the frame picture in the game's palette as an 8-bit PCX
// file in the user folder.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/picture.h"
#include "formats/pcx.h"

namespace kh::core {
class Core;
}
namespace kh::storage {
class Storage;
}

namespace kh::screenshot {

// A screenshot waiting for the end of the frame.
struct ScreenshotRequest {
    std::string name;  // screen000.pcx to screen999.pcx
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    pcx::Palette palette{};
};

// "screen" + three digits + ".pcx".
std::string name_of(std::uint32_t number);

// The first name from `first` up to screen999.pcx whose file does not exist yet.
std::optional<std::string> free_name(const storage::Storage& storage, std::uint32_t first = 0);

// The picture sampled at the centres of a width × height grid (0 reads as 1), each pixel's
// colour turned into the palette's nearest entry; pixels past the picture's bytes are black.
std::vector<std::uint8_t> palette_indices(const RgbaPicture& picture, std::uint32_t width,
                                          std::uint32_t height, const pcx::Palette& palette);

// The PCX file of width × height index bytes (each at least 1) with the palette.
std::vector<std::uint8_t> encode_pcx(std::span<const std::uint8_t> indices, std::uint32_t width,
                                     std::uint32_t height, const pcx::Palette& palette);

// Takes the pending request and writes its file; a name taken meanwhile moves on to the
// next free one. A failure prints its line and nothing else happens; a success starts the
// game display's indication.
void write_pending(core::Core& core);

}  // namespace kh::screenshot
