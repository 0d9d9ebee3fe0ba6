#include "sim/movement.h"

namespace kh::movement {

Point edge_before_open(const world::World&, Point, Point to, const OpenFilter&, bool) { return to; }

}  // namespace kh::movement
