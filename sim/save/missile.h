// The stored missile slot: none for a free slot, else the missile's fields, its motion
// kind with every field that kind flies on, the launcher's aux word and whether it is
// aimed at a unit, so that a restored missile flies on as the saved one would.
#pragma once

#include "sim/save/stored.h"
#include "sim/world/missile.h"

namespace kh::save {

// A straight line: the steps as a point, the x-major flag, then the four counters.
template <>
struct Layout<world::MissileLine> {
    static auto fields(world::MissileLine& l) {
        return std::tie(l.step_x, l.step_y, l.x_major, l.major, l.minor, l.error, l.remaining);
    }
};
template <>
struct Layout<world::Projectile> {
    static auto fields(world::Projectile& m) { return std::tie(m.line, m.distance); }
};
template <>
struct Layout<world::BurstingProjectile> {
    static auto fields(world::BurstingProjectile& m) {
        return std::tie(m.burst_counter, m.arrived, m.line);
    }
};
template <>
struct Layout<world::Effect> {
    static auto fields(world::Effect&) { return std::tuple<>(); }
};
template <>
struct Layout<world::WallBreaker> {
    static auto fields(world::WallBreaker&) { return std::tuple<>(); }
};
template <>
struct Layout<world::BurstingBolt> {
    static auto fields(world::BurstingBolt& m) {
        return std::tie(m.burst_counter, m.arrived, m.line);
    }
};
template <>
struct Layout<world::RingLauncher> {
    static auto fields(world::RingLauncher& m) { return std::tie(m.done, m.line); }
};
template <>
struct Layout<world::Orbiter> {
    static auto fields(world::Orbiter& m) {
        return std::tie(m.circle_index, m.countdown, m.orbited_unit);
    }
};
template <>
struct Layout<world::ChainShard> {
    static auto fields(world::ChainShard& m) {
        return std::tie(m.chain_count, m.landing_countdown, m.line, m.source, m.start);
    }
};
template <>
struct Layout<world::Pulse> {
    static auto fields(world::Pulse&) { return std::tuple<>(); }
};
template <>
struct Layout<world::Wanderer> {
    static auto fields(world::Wanderer& m) { return std::tie(m.line, m.countdown, m.goal); }
};

// A used slot; its state is AtPoint or AtUnit, stored as the index 0 or 1.
template <>
struct Layout<world::Missile> {
    static auto fields(world::Missile& m) {
        return std::tuple_cat(std::tie(m.graphic, m.target, m.source_key, m.shooter, m.start,
                                       m.target_point, m.position, m.flight_ticks, m.age, m.damage,
                                       m.splash, m.air_splash, m.motion, m.aux),
                              std::make_tuple(Indexed<world::MissileState, 2>{m.state}));
    }
};

void encode_missile_slot(Buffer& out, const world::Missile& slot);
// A free slot reads back as a default missile in the free state.
Result<world::Missile> decode_missile_slot(ByteCursor& in);
// The slot's tag (8 bytes), then a used slot's fields.
void feed_missile_slot(Hasher& h, const world::Missile& slot);

}  // namespace kh::save
