#include "sim/save/extras.h"

namespace kh::save {

void encode_extras_and_queues(Buffer& out, const ExtrasAndQueues& section) { put(out, section); }

Result<ExtrasAndQueues> decode_extras_and_queues(ByteCursor& in) {
    return get<ExtrasAndQueues>(in);
}

bool any_extra_on(const world::Extras& e) {
    return e.rally_points || e.production_queue || e.selection_limit != 0 ||
           e.extra_speed_levels != 0 || e.shift_queued_orders;
}

void feed_extras_and_queues(Hasher& h, const ExtrasAndQueues& section) {
    feed(h, section.extras);
    feed(h, section.rally_points);
    feed(h, section.production_queues);
    feed(h, section.selections);
    feed(h, section.order_queues);
}

}  // namespace kh::save
