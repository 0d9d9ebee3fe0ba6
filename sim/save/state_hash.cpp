/*
 * Walks a const world section by section and folds it into one running hasher. state_hash starts a
 * fresh hasher and passes it to feed_state, which fixes the section order; the local helpers write
 * sections that need a count, a presence tag or a gate. The hash depends on byte order, so
 * reordering these feeds changes the results and breaks comparison with stored hashes.
 */
#include "sim/save/state_hash.h"

#include "sim/save/ai.h"
#include "sim/save/extras.h"
#include "sim/save/groups.h"
#include "sim/save/missile.h"
#include "sim/save/order.h"
#include "sim/save/player.h"
#include "sim/save/scenario.h"
#include "sim/save/stored.h"
#include "sim/save/unit.h"

namespace kh::save {

namespace {

void feed_units(Hasher& h, const world::UnitTable& units) {
    h.u64(units.size());
    for (const world::Unit& u : units) feed_unit(h, u);
}

void feed_missiles(Hasher& h, const std::vector<world::Missile>& missiles) {
    h.u64(missiles.size());
    // Free slots are fed too, as a zero tag, so a missile's slot index counts.
    for (const world::Missile& m : missiles) feed_missile_slot(h, m);
}

// The rune table as a list of optional entries: a laid rune feeds its tile and countdown.
void feed_ground_markers(Hasher& h,
                         const std::array<world::GroundMarker, world::kGroundMarkers>& table) {
    h.u64(table.size());
    for (const world::GroundMarker& m : table) {
        const bool laid = m.active != 0;
        // A rune at (4, 5) with countdown 30 feeds 1, 4, 5, 30; an empty slot feeds just 0,
        // whatever its other fields still hold.
        h.u64(laid ? 1 : 0);
        if (!laid) continue;
        h.u32(static_cast<std::uint32_t>(m.x));
        h.u32(static_cast<std::uint32_t>(m.y));
        h.u16(m.countdown);
    }
}

// The key count, then each ring from its front.
void feed_owner_lists(Hasher& h, const world::OwnerLists& lists) {
    h.u64(lists.unit_capacity);
    h.u64(lists.rings.size());
    for (const world::KeyRing& ring : lists.rings) {
        h.u64(ring.size());
        // Both slices follow under the one count, so where the ring is split does not show in the
        // hash.
        const auto [first, second] = ring.slices();
        for (const std::uint16_t key : first) h.u16(key);
        for (const std::uint16_t key : second) h.u16(key);
    }
}

void feed_pause_allowances(Hasher& h, const world::World& w) {
    if (!w.rules.multiplayer || !w.rules.enhanced) return;
    h.u64(w.pause_allowance.size());
    for (const std::uint8_t left : w.pause_allowance) h.byte(left);
}

void feed_extras(Hasher& h, const world::World& w) {
    // One enabled extra brings in the whole section; with none, leftover queues cannot alter the
    // hash.
    if (!any_extra_on(w.rules.extras)) return;
    feed_extras_and_queues(h, w.rules.extras, w.rally_points, w.production_queues,
                           w.selection_overflow, w.order_queue);
}

}  // namespace

void feed_state(Hasher& h, const world::World& w) {
    h.u32(w.tick);
    feed_players(h, w.players);
    h.u32(w.rng.state());
    feed_units(h, w.units);
    feed(h, w.draw_order.ids());
    feed_missiles(h, w.missiles);
    feed_ground_markers(h, w.ground_markers);
    h.u32(w.vision.refresh_countdown);
    feed_owner_lists(h, w.owner_lists);
    feed(h, w.fog_marks);  // the unit-key notes, by key
    w.terrain.hash_grids(h);
    feed_ai_blocks(h, w.ai_players);
    feed_attack_map(h, w.sector_map);
    feed_scenario_state(h, scenario_state_of(w));
    // The units are needed because a slot key that no unit holds hashes as absent.
    feed_groups(h, w.groups, w.units);
    // The slot flags beside the selection slots are left out: a restore cannot bring them
    // back, and everything hashed must survive one.
    h.byte(w.game_speed);
    h.byte(w.paused ? 1 : 0);
    feed_pause_allowances(h, w);
    feed_extras(h, w);
    // From here to the order maps, default values add no bytes at all: flags of 0x40 feed four
    // bytes, zero feeds none.
    if (w.cheat_flags != 0) h.u32(w.cheat_flags);
    if (w.vision_bits != 0) h.byte(w.vision_bits);
    if (!w.order_memory.empty()) feed_order_memory(h, w.order_memory);
    if (!w.interrupted_orders.empty()) feed_interrupted_orders(h, w.interrupted_orders);
    feed(h, w.vision.unseen_by);
}

std::uint64_t state_hash(const world::World& world) {
    Hasher h;
    feed_state(h, world);
    return h.value();
}

}  // namespace kh::save
