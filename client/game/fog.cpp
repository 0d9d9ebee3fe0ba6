#include "client/game/fog.h"

namespace kh::fog {

void draw(core::Core&) {}

}  // namespace kh::fog
