// Sprite sheets: GRP files, whose frames are run-length coded line by line (unit and
// building sprites, shadows, portraits), and the frame files with the same header whose
// frames are stored uncompressed (the interface sheets, icons, charms).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace kh::grp {

// One frame: palette indices of its own rectangle inside the sheet's frame box.
struct SpriteFrame {
    // Row-major; width × height bytes for a GRP frame, row length × height for a frame
    // of an uncompressed frame file (the row length can exceed 255).
    std::vector<std::uint8_t> pixels;
    std::uint8_t x = 0;       // left offset inside the frame box
    std::uint8_t y = 0;       // top offset
    std::uint8_t width = 0;   // as stored
    std::uint8_t height = 0;  // as stored

    bool operator==(const SpriteFrame&) const = default;
};

struct SpriteError {
    enum class Kind : std::uint8_t { Truncated, BadFrame };
    Kind kind = Kind::Truncated;
    std::uint32_t frame = 0;  // BadFrame: the frame's index, from 0

    static SpriteError truncated() { return {Kind::Truncated, 0}; }
    static SpriteError bad_frame(std::uint32_t index) { return {Kind::BadFrame, index}; }
    bool operator==(const SpriteError&) const = default;
};

std::string message(const SpriteError& e);

struct SpriteSheet {
    std::vector<SpriteFrame> frames;  // in file order
    std::uint16_t width = 0;          // the frame box, as stored
    std::uint16_t height = 0;

    static std::expected<SpriteSheet, SpriteError> from_grp(std::span<const std::uint8_t> bytes);
    static std::expected<SpriteSheet, SpriteError> from_raw_frames(
        std::span<const std::uint8_t> bytes);
};

}  // namespace kh::grp
