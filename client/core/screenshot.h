// Screenshots of the game screen.
#pragma once

#include <cstdint>
#include <string>

namespace kh::core {
class Core;
}

namespace kh::screenshot {

// Stand-in: a screenshot waiting to be written; the screenshot step gives it the palette.
struct ScreenshotRequest {
    std::string name;  // screen000.pcx to screen999.pcx
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Stand-in until screenshots: writes the pending screenshot, if any.
void write_pending(core::Core& core);

}  // namespace kh::screenshot
