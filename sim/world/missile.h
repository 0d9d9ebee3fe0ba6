// One slot of the world's fixed missile table: an arrow, bolt or shell in flight, a spell
// effect that travels, orbits, wanders or pulses, or a purely visual effect.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "base/point.h"

namespace kh::world {

// A straight flight along a Bresenham line.
struct MissileLine {
    std::int32_t step_x = 0;  // -1, 0 or 1
    std::int32_t step_y = 0;
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::int32_t error = 0;
    std::int32_t remaining = 0;
    std::uint8_t x_major = 0;  // not 0: x is the major axis (a byte as stored, not a bool)

    friend bool operator==(const MissileLine&, const MissileLine&) = default;
};

// How a missile moves, by kind 0-9.
struct Projectile {
    std::int32_t distance = 0;
    MissileLine line;
    friend bool operator==(const Projectile&, const Projectile&) = default;
};
// The flags of the kinds below are bytes as stored: any value other than 0 counts as set.
struct BurstingProjectile {
    std::uint8_t burst_counter = 0;
    std::uint8_t arrived = 0;
    MissileLine line;
    friend bool operator==(const BurstingProjectile&, const BurstingProjectile&) = default;
};
struct Effect {  // picture and age only
    friend bool operator==(const Effect&, const Effect&) = default;
};
struct WallBreaker {  // age only
    friend bool operator==(const WallBreaker&, const WallBreaker&) = default;
};
struct BurstingBolt {
    std::uint8_t burst_counter = 0;
    std::uint8_t arrived = 0;
    MissileLine line;
    friend bool operator==(const BurstingBolt&, const BurstingBolt&) = default;
};
struct RingLauncher {
    std::uint8_t done = 0;
    MissileLine line;
    friend bool operator==(const RingLauncher&, const RingLauncher&) = default;
};
struct Orbiter {
    std::uint8_t circle_index = 0;  // 0-50
    std::uint16_t countdown = 0;
    std::uint32_t orbited_unit = 0;
    friend bool operator==(const Orbiter&, const Orbiter&) = default;
};
struct ChainShard {
    std::uint8_t chain_count = 0;
    std::uint8_t landing_countdown = 0;
    MissileLine line;
    std::uint32_t source = 0;
    Point start;
    friend bool operator==(const ChainShard&, const ChainShard&) = default;
};
struct Pulse {  // age only
    friend bool operator==(const Pulse&, const Pulse&) = default;
};
struct Wanderer {
    std::uint16_t countdown = 0;
    Point goal;
    MissileLine line;  // `remaining` counts the steps left
    friend bool operator==(const Wanderer&, const Wanderer&) = default;
};
using MissileMotion =
    std::variant<Projectile, BurstingProjectile, Effect, WallBreaker, BurstingBolt, RingLauncher,
                 Orbiter, ChainShard, Pulse, Wanderer>;

enum class MissileState : std::uint32_t {
    AtPoint = 0,  // aimed at a point
    AtUnit = 1,   // aimed at a unit
    Free = 2,     // a free slot
};

struct Missile {
    std::uint8_t graphic = 0;                 // the missile's picture (0-28 are used)
    std::uint32_t target = 0;                 // the target unit's id, when aimed at a unit
    std::optional<std::uint16_t> source_key;  // the key of the source unit
    std::optional<std::uint32_t> shooter;     // the id of the unit that fired it
    Point start;                              // pixels
    Point target_point;                       // pixels
    Point position;                           // pixels (tile = pixel / 32)
    std::uint16_t flight_ticks = 0;
    std::uint16_t age = 0;  // ticks since launch, saturating
    std::uint8_t damage = 0;
    bool splash = false;
    bool air_splash = false;
    MissileMotion motion;
    MissileState state = MissileState::Free;
    std::uint16_t aux = 0;  // set by the launcher, carried unchanged

    bool is_free() const { return state == MissileState::Free; }

    friend bool operator==(const Missile&, const Missile&) = default;
};

}  // namespace kh::world
