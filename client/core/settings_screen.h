// The settings screen.
#pragma once

namespace kh::core {
class Core;
}

namespace kh::settings {

// Stand-in until the settings screen: builds it from the core's settings and live extras.
void enter(core::Core& core);

}  // namespace kh::settings
