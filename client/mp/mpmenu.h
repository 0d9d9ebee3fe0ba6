// The multiplayer menu.
#pragma once

#include <cstdint>

namespace kh::core {
class Core;
}

namespace kh::mpmenu {

// Stand-in: the multiplayer menu's state; its screen gives it its fields.
struct MultiplayerMenu {
    std::uint8_t method = 0;
};

// Stand-in until the multiplayer menu: builds it.
void enter(core::Core& core);

}  // namespace kh::mpmenu
