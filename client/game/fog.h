// The fog of war drawn over the map tiles.
#pragma once

namespace kh::core {
class Core;
}

namespace kh::fog {

// Stand-in until the fog drawing.
void draw(core::Core& core);

}  // namespace kh::fog
