/*
 * Writes, reads and hashes a unit through its shared field layout; decoding sets the frame to 0.
 */
#include "sim/save/unit.h"

namespace kh::save {

void encode_unit(Buffer& out, const world::Unit& unit) { put(out, unit); }

Result<world::Unit> decode_unit(ByteCursor& in) {
    auto unit = KH_TRY(get<world::Unit>(in));
    unit.frame = 0;
    return unit;
}

void feed_unit(Hasher& h, const world::Unit& unit) { feed(h, unit); }

}  // namespace kh::save
