// The stored unit record: every field of the unit in declared order, its orders in the
// stored order form. The sprite frame is not stored (0 after loading); the creation
// serial, the owner-change highlight, the attacked flag and the sighting record are
// stored but left out of the state hash.
#pragma once

#include "sim/save/order.h"
#include "sim/world/unit.h"

namespace kh::save {

template <>
struct Layout<world::Unit> {
    static auto fields(world::Unit& u) {
        return std::tuple_cat(
            std::tie(u.id), std::make_tuple(Unhashed<std::uint32_t>{u.serial}),
            std::tie(u.key, u.unit_type, u.owner, u.tile, u.pixel, u.facing, u.hit_points, u.layer,
                     u.width, u.height, u.is_building, u.amount, u.load_kind, u.carrying,
                     u.task_link, u.rule_byte_1, u.inside, u.rule_byte_2, u.order, u.anim_pos,
                     u.anim_wait, u.anim_stage, u.progress_flag, u.jitter, u.anim_offset,
                     u.path_points, u.rule_word, u.next_order, u.resume, u.rule_ref,
                     u.rule_points[0], u.rule_points[1], u.landing, u.rule_byte_3, u.rule_byte_4,
                     u.passengers, u.resume_countdown, u.strike_guard, u.build_progress,
                     u.effect_timer_1, u.protection_timer, u.linked_unit, u.dying, u.corpse_stage,
                     u.remains_stage, u.corpse_start, u.construction, u.appearance, u.mana,
                     u.mana_timer, u.invisibility_timer, u.effect_timer_4, u.quiet_removal,
                     u.hit_flag, u.decays, u.decay_timer, u.seen_by, u.hidden_from, u.rescuable),
            std::make_tuple(Unhashed<std::uint8_t>{u.flash_timer}),
            std::tie(u.anim_state, u.active, u.rule_state, u.ai, u.training_count, u.first_owner),
            std::make_tuple(Unhashed<bool>{u.hit_mark},
                            Unhashed<std::optional<world::FogLook>>{u.fog_look}),
            std::tie(u.rule_byte_5, u.rule_byte_6, u.attack_delay, u.rule_opt_word, u.pending_order,
                     u.came_out, u.chasing));
    }
};

void encode_unit(Buffer& out, const world::Unit& unit);
// A fresh unit from the record; the field it does not hold is 0.
Result<world::Unit> decode_unit(ByteCursor& in);
void feed_unit(Hasher& h, const world::Unit& unit);

}  // namespace kh::save
