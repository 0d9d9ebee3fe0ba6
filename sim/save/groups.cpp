/*
 * Stores control groups as they are, but hashes the selection by unit id, looking up each slot key
 * in the unit table.
 */
#include "sim/save/groups.h"

#include <optional>

namespace kh::save {

namespace {

std::optional<std::uint32_t> id_of_key(const world::UnitTable& units, std::uint16_t key) {
    // The search may stop at a larger key or at the end, so the hit needs checking.
    const std::size_t i = units.lower_bound(key);
    if (i >= units.size() || units[i].key != key) return std::nullopt;
    return units[i].id;
}

}  // namespace

void encode_groups(Buffer& out, const Groups& groups) { put(out, groups); }

Result<Groups> decode_groups(ByteCursor& in) { return get<Groups>(in); }

void feed_groups(Hasher& h, const Groups& groups, const world::UnitTable& units) {
    h.u64(groups.size());
    for (const auto& g : groups) {
        h.u64(g.slots.size());
        for (const auto& key : g.slots) {
            // An empty slot and a key without a unit feed the same.
            feed(h, key ? id_of_key(units, *key) : std::nullopt);
        }
        feed(h, g.control_groups);
    }
}

}  // namespace kh::save
