// Screenshots of the game screen.
#pragma once

namespace kh::core {
class Core;
}

namespace kh::screenshot {

// Stand-in until screenshots: writes the pending screenshot, if any.
void write_pending(core::Core& core);

}  // namespace kh::screenshot
