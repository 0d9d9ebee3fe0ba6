/*
 * Treats a missile slot as an optional record: a presence tag, then the fields if the slot is
 * used.
 */
#include "sim/save/missile.h"

#include <optional>

namespace kh::save {

void encode_missile_slot(Buffer& out, const world::Missile& slot) {
    // Must match the tag that get<std::optional> expects when decoding.
    codec::write_u8(out, slot.is_free() ? 0 : 1);
    if (!slot.is_free()) put(out, slot);
}

Result<world::Missile> decode_missile_slot(ByteCursor& in) {
    auto slot = KH_TRY(get<std::optional<world::Missile>>(in));
    return slot.value_or(world::Missile{});
}

void feed_missile_slot(Hasher& h, const world::Missile& slot) {
    h.u64(slot.is_free() ? 0 : 1);
    if (!slot.is_free()) feed(h, slot);
}

}  // namespace kh::save
