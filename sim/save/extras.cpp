/*
 * Stores and hashes the extras settings together with the rally points and queues. Encoding and
 * hashing each accept either an assembled section or the separate parts, and the first form
 * forwards to the second, so both give the same result.
 */
#include "sim/save/extras.h"

namespace kh::save {

void encode_extras_and_queues(Buffer& out, const ExtrasAndQueues& section) {
    encode_extras_and_queues(out, section.extras, section.rally_points, section.production_queues,
                             section.order_queues);
}

void encode_extras_and_queues(
    Buffer& out, const world::Extras& extras,
    const std::map<std::uint32_t, world::RallyPoint>& rally_points,
    const std::map<std::uint32_t, std::vector<world::QueuedJob>>& production_queues,
    const std::map<std::uint32_t, std::vector<world::Order>>& order_queues) {
    // Decoding takes its order from Layout<ExtrasAndQueues>, so these four calls must follow the
    // same sequence as that tuple.
    put(out, extras);
    put(out, rally_points);
    put(out, production_queues);
    put(out, order_queues);
}

Result<ExtrasAndQueues> decode_extras_and_queues(ByteCursor& in) {
    return get<ExtrasAndQueues>(in);
}

// The feed functions below do not ask this themselves; a caller that wants the section left out
// while all extras are off has to test it first.
bool any_extra_on(const world::Extras& e) {
    return e.rally_points || e.production_queue || e.selection_limit != 0 ||
           e.extra_speed_levels != 0 || e.shift_queued_orders;
}

void feed_extras_and_queues(Hasher& h, const ExtrasAndQueues& section) {
    feed_extras_and_queues(h, section.extras, section.rally_points, section.production_queues,
                           section.selections, section.order_queues);
}

void feed_extras_and_queues(
    Hasher& h, const world::Extras& extras,
    const std::map<std::uint32_t, world::RallyPoint>& rally_points,
    const std::map<std::uint32_t, std::vector<world::QueuedJob>>& production_queues,
    const std::array<std::vector<std::uint32_t>, world::kPlayerSlots>& selections,
    const std::map<std::uint32_t, std::vector<world::Order>>& order_queues) {
    feed(h, extras);
    feed(h, rally_points);
    feed(h, production_queues);
    // Hashed although never stored, so a freshly decoded section feeds empty lists here.
    feed(h, selections);
    feed(h, order_queues);
}

}  // namespace kh::save
