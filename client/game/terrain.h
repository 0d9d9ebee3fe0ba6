// The map's terrain picture and its colour cycling.
#pragma once

namespace kh::core {
class Core;
}

namespace kh::terrain {

// Stand-in until the terrain drawing: the per-frame terrain and palette step.
void animate(core::Core& core);

}  // namespace kh::terrain
