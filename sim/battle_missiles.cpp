// Missiles: the launch of a ranged strike, the per-tick pass over the missile table, the
// impact and area damage. Every draw happens in its fixed place: all machines of a game
// draw the same numbers.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <span>

#include "sim/battle.h"
#include "sim/battle_internal.h"
#include "sim/orders.h"
#include "sim/sound.h"
#include "sim/spells.h"
#include "sim/world/world.h"

namespace kh::battle {

using world::Layer;
using world::Missile;
using world::MissileLine;
using world::MissileState;
using world::Unit;
using world::World;

namespace {

constexpr std::size_t kFirstSlot = 3;  // slots 0-2 are never used
// A graphic number of its own; effect_lifetime gives it 24 steps.
constexpr std::uint8_t kMuzzleFlash = 25;
constexpr std::uint8_t kImpactSound = 13;
constexpr std::uint8_t kBurstSound = 14;
constexpr std::uint8_t kExplosion = 23;

// Floor division by 32: pixels to tiles, rounding negative pixels down.
constexpr std::int32_t tile_of(std::int32_t pixel) { return pixel >> 5; }

// Subtracts two comparisons, so 0 stays 0: sign(-7) is 0 − 1 = −1.
std::int32_t sign(std::int32_t v) { return (v > 0) - (v < 0); }

// Moves s pixels along the longer axis and at most s along the shorter, by one error update per
// call. With major 128, minor 32 and error 64, the second call brings the error to 0, steps
// sideways and refills it to 128; after that, one call in four steps sideways. The callers lower
// line.remaining themselves.
void step_line(MissileLine& line, Point& at, std::int32_t s) {
    std::int32_t& major_axis = line.x_major ? at.x : at.y;
    std::int32_t& minor_axis = line.x_major ? at.y : at.x;
    major_axis += (line.x_major ? line.step_x : line.step_y) * s;
    line.error -= line.minor;
    if (line.error <= 0) {
        minor_axis += (line.x_major ? line.step_y : line.step_x) * s;
        line.error += line.major;
    }
}

// The launch rules of a missile kind.
struct KindRule {
    // Splash missiles carry unspread damage with no armour taken off, because area_damage does
    // both for each victim.
    bool splash = false;
    // The shortest flight in pixels. A shot at a nearer target flies on past its aim point along
    // the same line.
    std::int32_t min_length = 0;
    // Pixels per flight tick, used to work out flight_ticks. It must equal the speed flight_of
    // gives the same graphic, or the number of steps no longer fits the distance.
    std::int32_t divisor = 12;
    // The effect graphic that missile_impact places where the missile ends.
    std::optional<std::uint8_t> follow_up;
};

// Asked twice in a missile's life: launch passes the shooter's missile kind, and missile_impact
// passes the graphic, which launch set to that same kind.
KindRule rule_of(std::uint8_t kind) {
    switch (kind) {
        case 0:
            return {false, 0, 16, std::nullopt};
        case 7:
            return {true, 64, 12, 26};
        case 13:
        case 14:
            return {true, 96, 8, 21};
        case 17:
        case 18:
            return {false, 0, 16, 23};
        case 24:
            return {true, 64, 16, 26};
        default:
            return {};
    }
}

// These kinds become a BurstingProjectile, which gets no flight_ticks and ends by its burst
// counter instead.
bool is_straight_flight(std::uint8_t kind) { return kind == 1 || kind == 2; }

}  // namespace

// ---- Launch and impact

std::optional<std::size_t> free_missile_slot(const World& world) {
    const std::span<const Missile> slots = world.missiles;
    std::size_t k = kFirstSlot;
    // In a battle hundreds of slots ahead of the first free one are taken: four are tested
    // per round, each with one compare.
    for (; k + 4 <= slots.size(); k += 4) {
        if (slots[k].is_free()) return k;
        if (slots[k + 1].is_free()) return k + 1;
        if (slots[k + 2].is_free()) return k + 2;
        if (slots[k + 3].is_free()) return k + 3;
    }
    // The rounds of four stop while up to three slots may be left; these are tested one by one.
    for (; k < slots.size(); ++k) {
        if (slots[k].is_free()) return k;
    }
    return std::nullopt;
}

MissileLine straight_line(Point from, Point to) {
    const std::int32_t dx = to.x - from.x;
    const std::int32_t dy = to.y - from.y;
    MissileLine line;
    line.step_x = sign(dx);
    line.step_y = sign(dy);
    // A zero-length line still gets a direction, to the right, so a shot at the shooter's own
    // centre has a step to take.
    if (dx == 0 && dy == 0) line.step_x = 1;
    line.major = std::max(std::abs(dx), std::abs(dy));
    line.minor = std::min(std::abs(dx), std::abs(dy));
    // Starting at half the major length puts the first sideways step near the middle of its
    // interval. The floor of 1 keeps a zero-length line from stepping sideways: its error stays at
    // 1 and never reaches 0.
    line.error = std::max(line.major / 2, 1);
    line.remaining = line.major;
    // A tie counts as x-major; with minor equal to major, both axes then move on each call.
    line.x_major = std::abs(dx) >= std::abs(dy);
    return line;
}

void place_effect(World& world, std::uint8_t graphic, std::int32_t x, std::int32_t y) {
    const std::optional<std::size_t> slot = free_missile_slot(world);
    if (!slot) return;
    Missile& m = world.missiles[*slot];
    // A freed slot keeps the old missile's fields, since step_missiles changes just its state;
    // without this reset they would leak into the new effect.
    m = Missile{};
    m.state = MissileState::AtPoint;
    m.graphic = graphic;
    m.start = m.target_point = m.position = {x, y};
    m.motion = world::Effect{};
}

void spawn_effect(World& world, std::int32_t x, std::int32_t y) {
    place_effect(world, kExplosion, x, y);
}

// Fills the first free slot with a missile from the shooter's centre to the aim point. The draws
// come in a fixed order: the spread for a non-splash missile with damage above 0, then the scatter
// in x, then in y.
void launch(World& world, std::size_t shooter_index, const FireTarget& target, const Weapon& weapon,
            std::uint32_t armour, bool no_scatter) {
    const std::optional<std::size_t> slot = free_missile_slot(world);
    // Tested before the first draw, so a shot that finds the table full leaves the random sequence
    // untouched.
    if (!slot) return;
    const Unit& shooter = world.units[shooter_index];
    const std::uint8_t kind = world.unit_type(shooter.unit_type).missile;
    // A copy, since the minimum length may be lowered below for this one shot.
    KindRule rule = rule_of(kind);
    std::uint32_t damage = 0;
    if (rule.splash) {
        damage = std::min<std::uint32_t>(weapon.basic + weapon.piercing, 255);
    } else {
        damage = damage_through(weapon, armour);
        if (damage > 0) damage = spread(world, damage);
    }
    const Point from = centre_of(shooter);
    Point aim = target.aim;
    if (!no_scatter) {
        // The low three bits less 3 give −3 to 4 pixels. Two separate statements fix which draw
        // goes to x and which to y.
        aim.x += static_cast<std::int32_t>(world.rng.next() & 7) - 3;
        aim.y += static_cast<std::int32_t>(world.rng.next() & 7) - 3;
        // Read at the unscattered aim point, so the scatter can't decide whether the shot counts
        // as aimed at a wall.
        const std::uint16_t flags =
            world.terrain.flags_at(tile_of(target.aim.x), tile_of(target.aim.y));
        // A minimum length of 96 picks out kinds 13 and 14. A computer's shell at a wall then
        // flies at least 64 pixels, 64 / 8 + 1 = 9 ticks instead of 96 / 8 + 1 = 13.
        if (rule.min_length == 96 &&
            orders::computer_like(world, shooter.owner % world::kPlayerSlots) &&
            (flags & terrain::kWallBits)) {
            rule.min_length = 64;
        }
    }
    Missile& m = world.missiles[*slot];
    m = Missile{};
    MissileLine line = straight_line(from, aim);
    if (is_straight_flight(kind)) {
        m.motion = world::BurstingProjectile{0, false, line};
    } else {
        const std::int32_t length = std::max(rule.min_length, line.major);
        line.remaining = length;
        m.motion = world::Projectile{length, line};
        // The added tick makes up for the rounding: 128 pixels at 16 give 9 ticks, and nine steps
        // cover 144 pixels, up to one step more than the distance.
        m.flight_ticks = static_cast<std::uint16_t>(length / rule.divisor + 1);
    }
    m.state = target.unit ? MissileState::AtUnit : MissileState::AtPoint;
    if (target.unit) m.target = world.units[*target.unit].id;
    // Stored beside the shooter's id so that missile_source can tell whether that id still names
    // the same unit when the missile strikes.
    m.source_key = shooter.key;
    m.shooter = shooter.id;
    m.start = from;
    m.target_point = aim;
    m.position = from;
    m.splash = rule.splash;
    // Lets the burst reach air units, but just for kind 24 fired at a unit in the air; aimed at
    // the ground, it passes them by.
    m.air_splash = kind == 24 && target.unit && world.units[*target.unit].layer == Layer::Air;
    m.graphic = kind;
    m.damage = static_cast<std::uint8_t>(std::min<std::uint32_t>(damage, 255));
    // Comes after the missile's state is set: its slot is then taken, and the flash goes to
    // another one.
    if (!no_scatter && (kind == 7 || kind == 24)) place_effect(world, kMuzzleFlash, from.x, from.y);
}

// Trusts the stored id while it still carries the stored key, else looks the key up in the unit
// table. If neither matches, the stored id is returned, or 0 when there was no shooter.
std::uint32_t missile_source(const World& world, const Missile& missile) {
    const std::uint32_t shooter = missile.shooter.value_or(0);
    if (!missile.source_key) return shooter;
    const std::uint16_t key = *missile.source_key;
    if (world.units.key_of(shooter) == key) return shooter;
    const std::size_t end = world.units.upper_bound(key);
    if (end > 0 && world.units[end - 1].key == key) return world.units[end - 1].id;
    return shooter;
}

void missile_impact(World& world, Missile& missile) {
    const Point at = missile.position;
    // The payload holds the sound number in the low byte, the graphic from bit 8 and a flag for
    // non-zero damage at bit 16.
    sound::emit_at(world, at.x, at.y,
                   kImpactSound | std::uint64_t{missile.graphic} << 8 |
                       std::uint64_t{missile.damage != 0} << 16);
    const std::uint32_t source = missile_source(world, missile);
    if (missile.splash) {
        area_damage(world, at.x, at.y, missile.damage, source, missile.air_splash ? 1 : 0);
    } else {
        // The damage was spread and cut by armour at launch, so this path makes no further draw
        // for it here.
        strike(world, missile.state == MissileState::AtUnit, missile.target, tile_of(at.x),
               tile_of(at.y), missile.damage, source);
    }
    // The missile's own slot is still taken at this point, because step_missiles frees it after
    // the handler returns; the follow-up lands in another slot.
    if (const std::optional<std::uint8_t> effect = rule_of(missile.graphic).follow_up) {
        place_effect(world, *effect, at.x, at.y);
    }
}

// Wears the wall at the centre and its four neighbours, then collects unit ids and strikes them in
// the order found. Mode 0 hits ground units, 1 adds air units, and 2 hits both and ignores armour.
// The order of collection is the order of the draws, so changing it changes the game's random
// sequence.
void area_damage(World& world, std::int32_t x, std::int32_t y, std::uint8_t damage,
                 std::uint32_t source_id, std::uint8_t air) {
    const std::int32_t tx = tile_of(x);
    const std::int32_t ty = tile_of(y);
    terrain::Terrain& t = world.terrain;
    t.damage_wall(tx, ty, damage);
    const auto quarter = static_cast<std::uint8_t>(damage >> 2);
    t.damage_wall(tx, ty - 1, quarter);
    t.damage_wall(tx + 1, ty, quarter);
    t.damage_wall(tx, ty + 1, quarter);
    t.damage_wall(tx - 1, ty, quarter);

    // At most the centre and two occupants of each of the 49 tiles.
    std::array<std::uint32_t, 99> candidates{};
    std::size_t count = 0;
    // Skips the source and ids already listed. A building fills several tiles and would otherwise
    // be struck, and draw, once per tile.
    auto add = [&](const std::optional<std::uint32_t>& id) {
        if (!id || *id == source_id) return;
        if (std::find(candidates.begin(), candidates.begin() + count, *id) !=
            candidates.begin() + count) {
            return;
        }
        candidates[count++] = *id;
    };
    // The centre tile's occupant goes first and so takes the first draw; the scan below meets it
    // again and drops it as a duplicate.
    if (t.on_map(tx, ty)) add(world.ground_occupants[t.index(tx, ty)]);
    // The 7 × 7 tiles round the centre, cut to the map's edges.
    const std::int32_t x0 = std::max(tx - 3, 0);
    const std::int32_t x1 = std::min<std::int32_t>(tx + 3, t.width - 1);
    for (std::int32_t cy = std::max(ty - 3, 0); cy <= std::min<std::int32_t>(ty + 3, t.height - 1);
         ++cy) {
        for (std::int32_t cx = x0; cx <= x1; ++cx) {
            const std::size_t i = t.index(cx, cy);
            add(world.ground_occupants[i]);
            if (air != 0) add(world.air_occupants[i]);
        }
    }
    for (std::size_t k = 0; k < count; ++k) {
        // Looked up by id at its turn, since the strikes on earlier candidates can change the
        // units.
        const std::optional<std::size_t> n = world.unit_index(candidates[k]);
        if (!n) continue;
        const Unit& unit = world.units[*n];
        const Point c = centre_of(unit);
        // The larger of the two axis distances to the unit's centre: up to 22 pixels takes full
        // damage, 23 to 42 a quarter, and beyond that nothing. A damage of 40 becomes 10 at 23
        // pixels.
        const std::int32_t d = std::max(std::abs(c.x - x), std::abs(c.y - y));
        if (d > 42) continue;
        const std::uint32_t raw = d < 23 ? damage : damage >> 2;
        if (air == 2) {
            react_to_attack(world, *n, spread(world, raw), source_id);
            continue;
        }
        const std::uint32_t armour = armour_of(world, unit);
        // Armour equal to the damage already stops it, without a draw and without a reaction from
        // the unit.
        if (armour >= raw) continue;
        react_to_attack(world, *n, spread(world, raw - armour), source_id);
    }
}

// ---- The missile pass

namespace {

// The speed and impact delay of a projectile's graphic, and whether it draws twice.
struct Flight {
    std::int32_t speed = 12;
    // Ticks from the last flight tick to the impact: graphic 0 with 9 flight ticks strikes at age
    // 9 + 11 = 20.
    std::uint16_t delay = 1;
    bool extra_draw = false;
};

Flight flight_of(std::uint8_t graphic) {
    switch (graphic) {
        case 0:
            return {16, 11, false};
        case 10:
            return {12, 16, false};
        case 13:
            return {8, 5, true};
        case 14:
            return {8, 1, false};
        case 17:
        case 18:
            return {16, 1, false};
        case 24:
            return {16, 1, true};
        case 27:
            return {12, 5, false};
        default:
            return {};
    }
}

// The step that raises an effect's age to this number frees it, so graphic 23 is gone on its 50th
// step.
std::uint16_t effect_lifetime(std::uint8_t graphic) {
    switch (graphic) {
        case 4:
        case 19:
        case 20:
            return 6;
        case 5:
            return 12;
        case 6:
            return 19;
        case 11:
            return 18;
        case 21:
        case 26:
            return 14;
        case 22:
            return 20;
        case 23:
            return 50;
        case 25:
            return 24;
        case 28:
            return 2;
        default:
            return 1;
    }
}

// What the pass does with a slot after handling it.
enum class WriteBack { Keep, KeepAge, Free };

// The burst limit of a lingering missile: 40 steps at damage 40, else 25.
std::uint8_t burst_limit(std::uint8_t damage) { return damage == 40 ? 40 : 25; }

// The handlers below call this for its side effect and drop the number; leaving out one call would
// shift the draws that follow.
std::uint32_t draw(World& world) { return world.rng.next(); }

// Does nothing at age 0, moves at ages 1 to flight_ticks, waits out the delay and then strikes.
// The waiting ticks change nothing but the age, so KeepAge is enough for them.
WriteBack projectile(World& world, Missile& m, std::uint16_t age) {
    auto& p = std::get<world::Projectile>(m.motion);
    const Flight f = flight_of(m.graphic);
    if (age == 0) return WriteBack::KeepAge;
    if (age <= m.flight_ticks) {
        step_line(p.line, m.position, f.speed);
        p.line.remaining -= f.speed;
        draw(world);
        // Draws again while the distance covered is below the flight length rounded up to a
        // multiple of 5. For 64 pixels at speed 16 the bound is 65: ages 1 to 4 draw twice, age 5
        // once.
        if (f.extra_draw && age * f.speed < ((p.distance + 4) / 5) * 5) draw(world);
        return WriteBack::Keep;
    }
    if (age == m.flight_ticks + f.delay) {
        missile_impact(world, m);
        return WriteBack::Free;
    }
    return WriteBack::KeepAge;
}

// Flies at 12 pixels a tick, then 6 for the last stretch, and keeps going past its aim point until
// the burst counter is over the limit. The impact follows one tick after arrived is set.
WriteBack bursting_projectile(World& world, Missile& m, std::uint16_t age) {
    auto& b = std::get<world::BurstingProjectile>(m.motion);
    if (age == 0) return WriteBack::KeepAge;
    if (b.arrived) {
        missile_impact(world, m);
        return WriteBack::Free;
    }
    draw(world);
    const std::int32_t s = b.line.remaining >= 50 ? 12 : 6;
    step_line(b.line, m.position, s);
    b.line.remaining -= s;
    bool burst = false;
    if (b.line.remaining <= 49) {
        if (b.burst_counter > burst_limit(m.damage)) {
            b.arrived = true;
        } else {
            ++b.burst_counter;
            // Every eighth count bursts. Limit 25 lets the counter reach 26, for bursts at 8, 16
            // and 24; limit 40 lets it reach 41, for five.
            burst = b.burst_counter % 8 == 0;
        }
    }
    // With no free slot the whole burst is skipped, its sound and damage included.
    if (burst && free_missile_slot(world)) {
        const std::uint32_t source = missile_source(world, m);
        sound::emit_at(world, m.position.x, m.position.y, kBurstSound);
        place_effect(world, kExplosion, m.position.x, m.position.y);
        area_damage(world, m.position.x, m.position.y, m.damage, source, 2);
    }
    return WriteBack::Keep;
}

WriteBack effect(World& world, Missile& m, std::uint16_t age) {
    if ((m.graphic == 21 || m.graphic == 26) && age == 1) {
        sound::emit_at(world, m.position.x, m.position.y, kBurstSound);
    }
    // Reads m.age, which step_missiles has already raised, not the age passed in; a lifetime of 1
    // therefore ends on the first step.
    return m.age >= effect_lifetime(m.graphic) ? WriteBack::Free : WriteBack::Keep;
}

WriteBack wall_breaker(World& world, Missile& m, std::uint16_t age) {
    if (age < 19) return WriteBack::Keep;
    if (age == 19) {
        draw(world);
        m.position.x -= 12;
        m.position.y -= 12;
        return WriteBack::Keep;
    }
    world.terrain.damage_wall(tile_of(m.position.x), tile_of(m.position.y), 0);
    return WriteBack::Free;
}

// Moves like bursting_projectile, but its end touches just the wall tile under it, and a burst
// deals its damage before placing the explosion. Swapping those two could change which slots new
// effects take.
WriteBack bursting_bolt(World& world, Missile& m, std::uint16_t age, std::uint32_t source) {
    auto& b = std::get<world::BurstingBolt>(m.motion);
    if (age == 0) return WriteBack::Keep;
    if (b.arrived) {
        world.terrain.damage_wall(tile_of(m.position.x), tile_of(m.position.y), m.damage);
        return WriteBack::Free;
    }
    draw(world);
    const std::int32_t s = b.line.remaining >= 50 ? 12 : 6;
    step_line(b.line, m.position, s);
    b.line.remaining -= s;
    if (b.burst_counter > burst_limit(m.damage)) {
        b.arrived = true;
    } else if (b.line.remaining < 50) {
        const std::uint8_t before = b.burst_counter++;
        // Tests the count before the increase, so bursts fall on the 8th, 16th and later eighths
        // up to the 40th.
        if (before % 8 == 7 && before <= 39 && free_missile_slot(world)) {
            area_damage(world, m.position.x, m.position.y, m.damage, source, 2);
            spawn_effect(world, m.position.x, m.position.y);
        }
    }
    return WriteBack::Keep;
}

WriteBack ring_launcher(World& world, Missile& m, std::uint16_t age) {
    auto& r = std::get<world::RingLauncher>(m.motion);
    if (age == 0) return WriteBack::Keep;
    if (r.done) return WriteBack::Free;
    draw(world);
    if (r.line.remaining > 0) {
        step_line(r.line, m.position, 12);
        r.line.remaining -= 12;
        return WriteBack::Keep;
    }
    if (m.state == MissileState::AtUnit) {
        sound::emit_at(world, m.position.x, m.position.y, kBurstSound);
        const Unit* target = world.find_unit(m.target);
        // If the target is gone by arrival, the ring is centred on the stored target point.
        const Point c = target ? centre_of(*target) : m.target_point;
        spells::ring_effect(world, m.target, c.x, c.y);
    }
    r.done = true;
    return WriteBack::Keep;
}

WriteBack orbiter(World& world, Missile& m, std::uint16_t age, std::uint32_t source) {
    auto& o = std::get<world::Orbiter>(m.motion);
    if (age < 6) return WriteBack::Keep;
    if (o.countdown == 0) return WriteBack::Free;
    // Reaching 0 keeps the slot for one more tick; the check above frees it on the next one.
    if (--o.countdown == 0) return WriteBack::Keep;
    const Unit* unit = world.find_unit(o.orbited_unit);
    if (!unit || unit->dying) {
        o.countdown = 0;
        return WriteBack::Keep;
    }
    // Advanced before use, so the first position shown is the one after the stored index.
    o.circle_index = static_cast<std::uint8_t>((o.circle_index + 1) % kOrbitCircle.size());
    const Point c = centre_of(*unit);
    m.position = {c.x + kOrbitCircle[o.circle_index].x, c.y + kOrbitCircle[o.circle_index].y};
    // Tested after the decrease: a countdown that starts at 20 does damage at 17 and at 1.
    if (o.countdown % 16 == 1) area_damage(world, m.position.x, m.position.y, m.damage, source, 2);
    return WriteBack::Keep;
}

WriteBack chain_shard(World& world, Missile& m, std::uint16_t age, std::uint32_t source) {
    auto& c = std::get<world::ChainShard>(m.motion);
    // Tested first, so a landed shard no longer moves. From 5, four ticks just count down and the
    // fifth wears the wall and frees the slot.
    if (c.landing_countdown != 0) {
        if (--c.landing_countdown != 0) return WriteBack::Keep;
        world.terrain.damage_wall(tile_of(m.position.x), tile_of(m.position.y), m.damage);
        return WriteBack::Free;
    }
    if (age < 12) return WriteBack::Keep;
    step_line(c.line, m.position, 12);
    c.line.remaining -= 12;
    if (c.line.remaining > 0) {
        draw(world);
        return WriteBack::Keep;
    }
    c.landing_countdown = 5;
    area_damage(world, m.position.x, m.position.y, m.damage, source, 2);
    // The new shard stores one less than the count passed on, so a chain spawned with 3 makes
    // three shards, holding 2, 1 and 0, if slots are free. A success costs one more draw besides
    // the spawn's two.
    if (c.chain_count != 0 && spawn_chain_shard(world, source, m.target_point, c.chain_count)) {
        draw(world);
    }
    return WriteBack::Keep;
}

WriteBack pulse(World& world, Missile& m, std::uint16_t age, std::uint32_t source) {
    // Ten pulses, 24 ticks apart, at ages 34, 58 and so on to 250.
    if (age >= 34 && age <= 250 && (age - 34) % 24 == 0) {
        area_damage(world, m.position.x, m.position.y, m.damage, source, 2);
        return WriteBack::Keep;
    }
    if (age == 275) {
        world.terrain.damage_wall(tile_of(m.position.x), tile_of(m.position.y), m.damage);
        return WriteBack::Free;
    }
    return WriteBack::Keep;
}

// Acts on ages divisible by 3: area damage when the countdown is odd, then one pixel of movement.
// On reaching the goal it draws a new one, x before y, for non-negative draws −64 to 63 pixels
// away on each axis.
WriteBack wanderer(World& world, Missile& m, std::uint16_t age, std::uint32_t source) {
    auto& w = std::get<world::Wanderer>(m.motion);
    if (w.countdown == 0) {
        world.terrain.damage_wall(tile_of(m.position.x), tile_of(m.position.y), m.damage);
        return WriteBack::Free;
    }
    if (age == 0 || age % 3 != 0) return WriteBack::Keep;
    if (w.countdown % 2 == 1) area_damage(world, m.position.x, m.position.y, m.damage, source, 2);
    if (--w.countdown == 0) return WriteBack::Keep;
    step_line(w.line, m.position, 1);
    w.line.remaining -= 1;
    if (m.position == w.goal) {
        const std::int32_t r1 = static_cast<std::int32_t>(world.rng.next());
        const std::int32_t r2 = static_cast<std::int32_t>(world.rng.next());
        w.goal = {m.position.x + r1 % 128 - 64, m.position.y + r2 % 128 - 64};
        w.line = straight_line(m.position, w.goal);
        m.target_point = w.goal;
    }
    return WriteBack::Keep;
}

WriteBack handle(World& world, Missile& m, std::uint16_t age) {
    // The numbers are the positions of the motion types in the variant; reordering them there
    // sends missiles to the wrong handler, where std::get throws.
    switch (m.motion.index()) {
        case 0:
            return projectile(world, m, age);
        case 1:
            return bursting_projectile(world, m, age);
        case 2:
            return effect(world, m, age);
        case 3:
            return wall_breaker(world, m, age);
        case 5:
            return ring_launcher(world, m, age);
        default:
            break;
    }
    // Only the motions that strike on their way ask for their source.
    const std::uint32_t source = missile_source(world, m);
    switch (m.motion.index()) {
        case 4:
            return bursting_bolt(world, m, age, source);
        case 6:
            return orbiter(world, m, age, source);
        case 7:
            return chain_shard(world, m, age, source);
        case 8:
            return pulse(world, m, age, source);
        default:
            return wanderer(world, m, age, source);
    }
}

}  // namespace

// Goes through the table from low to high. A missile placed in a later slot during the pass is
// stepped in the same pass; one placed in an earlier slot waits for the next.
void step_missiles(World& world) {
    const std::size_t n = world.missiles.size();
    for (std::size_t k = 0; k < n; ++k) {
        if (world.missiles[k].is_free()) continue;
        // The handler works on a copy while the table's slot stays taken, so missiles it places
        // can't land in this slot and be overwritten.
        Missile copy = world.missiles[k];
        const std::uint16_t age = copy.age;
        // Stops at the largest value instead of wrapping to 0, which the handlers take for a fresh
        // missile.
        if (copy.age != 0xffff) ++copy.age;
        const WriteBack result = handle(world, copy, age);
        Missile& slot = world.missiles[k];
        switch (result) {
            case WriteBack::Keep:
                slot = copy;
                break;
            case WriteBack::KeepAge:
                // Drops whatever else the handler changed in its copy.
                slot.age = copy.age;
                slot.aux = copy.aux;
                break;
            case WriteBack::Free:
                slot.state = MissileState::Free;
                break;
        }
    }
}

// Starts a shard up and to the left of the point and aims it down at it. Returns false before
// drawing when the table is full.
bool spawn_chain_shard(World& world, std::uint32_t source_id, Point point,
                       std::uint8_t chain_count) {
    const std::optional<std::size_t> slot = free_missile_slot(world);
    if (!slot) return false;
    const auto r1 = static_cast<std::int32_t>(world.rng.next());
    const auto r2 = static_cast<std::int32_t>(world.rng.next());
    const Point start{point.x + (r1 % 3) * 11 - 121, point.y + (r2 % 3) * 11 - 181};
    const std::int32_t dx = std::abs(point.x - start.x);
    const std::int32_t dy = std::abs(point.y - start.y);
    Missile& m = world.missiles[*slot];
    m = Missile{};
    m.state = MissileState::AtPoint;
    const auto& keys = world.units.unit_keys();
    if (const auto it = keys.find(source_id); source_id != 0 && it != keys.end()) {
        // No shooter id is stored here, so the key is what lets missile_source find the source
        // again for the strikes and for the next shard.
        m.source_key = it->second;
    }
    // Built by hand as y-major with both steps positive. For draws whose remainders are 0 to 2, dy
    // is 159 to 181 and dx 99 to 121, so y is the longer axis.
    MissileLine line{1, 1, dy, dx, std::max(dy / 2, 1), dy, false};
    m.motion =
        world::ChainShard{static_cast<std::uint8_t>(chain_count - 1), 0, line, source_id, start};
    m.target_point = point;
    m.position = start;
    m.start = start;
    m.graphic = 5;
    m.damage = 10;
    return true;
}

}  // namespace kh::battle
