#include "client/game/terrain.h"

namespace kh::terrain {

void animate(core::Core&) {}

}  // namespace kh::terrain
