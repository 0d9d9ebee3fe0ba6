// What the core starts with besides the settings: the game data and what start-up loads
// from it once.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/core/picture_cache.h"
#include "client/game/hud_cursor.h"  // upward: the start-up cursor picture
#include "formats/font.h"
#include "formats/install.h"

namespace kh::core {

// One sprite frame's pixel bytes (palette indices) with its size.
struct SpriteFrame {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The fonts' slots, as start-up loads them: "Art\font12x.fnt" the menu font, "Art\font32.fnt"
// the title font, "Art\font50.fnt" the large font, "Art\font10x.fnt" the small font.
inline constexpr std::size_t kMenuFont = 0;
inline constexpr std::size_t kTitleFont = 1;
inline constexpr std::size_t kLargeFont = 2;
inline constexpr std::size_t kSmallFont = 3;

struct ResourceCache {
    install::GameData data;
    std::array<std::optional<font::Font>, 4> fonts;  // by the slots above
    std::vector<std::string> network_strings;        // "rez\network.tbl"
    std::optional<hud::CursorPicture> startup_cursor;
    std::vector<SpriteFrame> orc_frames;  // "Art\orc.grp"
    PictureTable pictures;

    // Empty game data, no fonts, strings, cursor or frames: what a first run starts with.
    static ResourceCache create() {
        return ResourceCache{install::GameData::empty(), {}, {}, {}, {}, {}};
    }
};

}  // namespace kh::core
