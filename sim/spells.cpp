// Spells: the cast command, the common frame of every strike of a cast, the effect of each
// spell, the effect missiles they put into the missile table, and the two small passes of
// the tick that age the runes and keep the units' timers. Every draw happens in its fixed
// place: all machines of a game draw the same numbers.
#include "sim/spells.h"

#include <algorithm>
#include <array>
#include <span>
#include <utility>
#include <vector>

#include "base/result.h"
#include "sim/battle.h"
#include "sim/cheats.h"
#include "sim/orders.h"
#include "sim/placement.h"
#include "sim/select.h"
#include "sim/sound.h"
#include "sim/units.h"
#include "sim/vision.h"
#include "sim/world/queries.h"
#include "sim/world/world.h"

namespace kh::spells {

using world::Missile;
using world::MissileState;
using world::Order;
using world::OrderKind;
using world::Unit;
using world::World;

namespace {

// Mana by spell − 38 (spells 38-55). Most are paid at the first strike; 39 and 41 are the
// rates of a hit point healed or dealt, 42 and 50 are paid by their effects.
constexpr std::array<std::uint8_t, 18> kManaCost{70, 6,  0,  4,  80,  100, 50, 200, 200,
                                                 25, 70, 50, 50, 100, 100, 50, 100, 200};
constexpr std::uint8_t kChannelCost = 25;  // 47 and 56, every strike

constexpr std::uint8_t kCastSound = 19;  // byte 1 of the payload: the spell
constexpr std::uint8_t kRuneSound = 14;

// Effect and missile kinds (their pictures).
constexpr std::uint8_t kFireFlight = 2;
constexpr std::uint8_t kShieldLauncher = 3;
constexpr std::uint8_t kFlame = 4;
constexpr std::uint8_t kShard = 5;
constexpr std::uint8_t kCloud = 6;
constexpr std::uint8_t kHitMark = 8;
constexpr std::uint8_t kHealMark = 9;
constexpr std::uint8_t kDrainBolt = 10;
constexpr std::uint8_t kRuneGlow = 11;
constexpr std::uint8_t kWhirl = 12;
constexpr std::uint8_t kSparkle = 22;
constexpr std::uint8_t kBlast = 23;

constexpr std::uint8_t kCritter = udta::kTypeCritter;
constexpr std::uint8_t kSummoned = 45;
constexpr std::uint8_t kRaised = 55;
constexpr std::uint8_t kCritterOwner = 15;

constexpr std::uint32_t kAffectedBy41 = 0x8000;

constexpr std::uint16_t kRuneLife = 2048;
constexpr std::uint8_t kRuneDamage = 50;

std::uint64_t cast_payload(std::uint8_t spell) { return kCastSound | std::uint64_t{spell} << 8; }

// Tile to pixels; wrapping, so that a stray tile from a decoded save cannot overflow.
constexpr std::int32_t pixel_of(std::int32_t tile) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(tile) * 32u);
}
constexpr Point tile_centre(Point tile) { return {pixel_of(tile.x) + 16, pixel_of(tile.y) + 16}; }

std::int32_t draw(World& world) { return static_cast<std::int32_t>(world.rng.next()); }

// The follow-up slot's tag becomes Stand: the unit stands once its animation ends.
void end_cast(Unit& caster) {
    if (caster.next_order) {
        caster.next_order->tag = Order::tag_of(OrderKind::Stand);
    } else {
        caster.next_order = Order::stand();
    }
}

Unit& unit_with(World& world, std::uint32_t id) {
    Unit* unit = world.find_unit(id);
    KH_VERIFY_THAT(unit != nullptr, "a caster stays in the unit list during its strike");
    return *unit;
}

// ---- Missiles

// The first free slot, cleared and aimed at a point; none when the table is full.
Missile* take_slot(World& world) {
    const std::optional<std::size_t> slot = battle::free_missile_slot(world);
    if (!slot) return nullptr;
    Missile& m = world.missiles[*slot];
    m = Missile{};
    m.state = MissileState::AtPoint;
    return &m;
}

// The unit credited for the missile: its id, and its key while the id has one.
void set_source(const World& world, Missile& m, std::uint32_t id) {
    if (id == 0) return;
    m.shooter = id;
    const auto& keys = world.units.unit_keys();
    if (const auto it = keys.find(id); it != keys.end()) m.source_key = it->second;
}

// A flight from `from` to `to` that starts at `from`; its line.
world::MissileLine fly(Missile& m, Point from, Point to) {
    m.start = m.position = from;
    m.target_point = to;
    return battle::straight_line(from, to);
}

// A visual effect without a source at a pixel point.
void put_effect(World& world, world::MissileMotion motion, std::uint8_t kind, Point at) {
    Missile* m = take_slot(world);
    if (!m) return;
    m->motion = motion;
    m->graphic = kind;
    m->start = m->position = at;
}

// ---- The strike's frame

// The table cost paid at the strike; 39, 41, 42 and 50 pay in their effects.
std::optional<std::uint8_t> strike_cost(std::uint8_t spell) {
    switch (spell) {
        case 39:
        case 41:
        case 42:
        case 50:
            return std::nullopt;
        case 47:
        case 56:
            return kChannelCost;
        default:
            return kManaCost[spell - kFirstSpell];
    }
}

// Spells whose effect works at the order's tile (48 works at the caster's place).
bool aims_at_tile(std::uint8_t spell) { return !targets_unit(spell) && spell != 48; }

bool channelled(std::uint8_t spell) { return spell == 47 || spell == 56; }

// Spells whose effects raise their own sounds.
bool sounds_itself(std::uint8_t spell) {
    return spell == 38 || spell == 39 || spell == 42 || spell == 43 || spell == 48;
}

// The target of a unit spell: present, alive, on the map and no building. The first strike
// of a cast comes before the order's own walk checks its target, so it is checked here too.
std::optional<std::size_t> living_target(const World& world, const Order& order) {
    const std::optional<std::uint32_t> id = order.unit_ab();
    if (!id) return std::nullopt;
    const std::optional<std::size_t> index = world.unit_index(*id);
    if (!index) return std::nullopt;
    const Unit& t = world.units[*index];
    if (t.dying || t.inside || t.is_building) return std::nullopt;
    return index;
}

// What one strike works with.
struct Strike {
    std::uint32_t caster = 0;  // id
    std::uint8_t spell = 0;
    std::optional<std::size_t> target;  // index, for unit spells
    Point tile;
};

// ---- The timer spells

void timer_spell(World& world, std::uint8_t spell, std::size_t target) {
    Unit& t = world.units[target];
    switch (spell) {
        case 44:  // slow: a hasted unit loses its haste too
            t.jitter = static_cast<std::int16_t>(std::max<std::int16_t>(t.jitter, 0) - 1000);
            break;
        case 53:  // haste: a slowed unit only recovers
            t.jitter = static_cast<std::int16_t>(std::min<std::int16_t>(t.jitter, 0) + 1000);
            break;
        case 49:
            t.effect_timer_1 = 1000;
            break;
        case 54:
            t.protection_timer = 500;
            if (t.hit_points >= 2) t.hit_points /= 2;
            break;
        case 45:
            t.invisibility_timer = 2000;
            break;
        default:
            break;
    }
    effect_at_unit(world, target);
}

// ---- The effects

// 38: seven areas around the tile are revealed to the caster's owner.
void reveal(World& world, const Strike& s) {
    constexpr std::array<Point, 7> kOffsets{
        {{0, 0}, {0, -8}, {0, 8}, {6, 4}, {6, -4}, {-6, 4}, {-6, -4}}};
    const std::uint8_t owner = unit_with(world, s.caster).owner;
    // Classic lets a point one past the map's edge through: it reveals nothing.
    const std::int32_t e = world.rules.enhanced ? 1 : 0;
    for (const Point d : kOffsets) {
        const Point p{s.tile.x + d.x, s.tile.y + d.y};
        if (p.x < 0 || p.y < 0 || p.x > world.terrain.width - e || p.y > world.terrain.height - e)
            continue;
        if (world.terrain.on_map(p.x, p.y)) vision::reveal_around(world, owner, p.x, p.y, 9);
        sound::emit_at(world, pixel_of(p.x), pixel_of(p.y), cast_payload(38));
        put_effect(world, world::Effect{}, kSparkle, {pixel_of(p.x) + 8, pixel_of(p.y) + 8});
    }
    if (world.rules.enhanced) {
        // The revealed tiles stay seen until the next refresh.
        world.vision.refresh_countdown = 150;
        world.vision.refresh_now = false;
    }
}

// 39: heals up to 40 hit points at 6 mana each.
void heal(World& world, const Strike& s) {
    Unit& caster = unit_with(world, s.caster);
    Unit& t = world.units[*s.target];
    const std::uint16_t max = world.unit_type(t.unit_type).hit_points;
    const std::uint32_t missing = max > t.hit_points ? max - t.hit_points : 0;
    const std::uint32_t amount = std::min<std::uint32_t>(missing, caster.mana / 6);
    if (amount == 0) return;
    const std::uint32_t healed = std::min<std::uint32_t>(amount, 40);
    t.hit_points = static_cast<std::uint16_t>(t.hit_points + healed);
    sound::push_unit_sound(world, t, cast_payload(39));
    caster.mana = static_cast<std::uint8_t>(caster.mana - 6 * healed);
    effect_on_unit(world, kHealMark, *s.target);
}

// The tiles of square ring r around (x, y), in the order the rings strike them.
std::vector<Point> ring_tiles(Point c, std::int32_t r) {
    if (r == 0) return {c};
    std::vector<Point> out;
    for (std::int32_t x = c.x - r; x <= c.x + r; ++x) {
        out.push_back({x, c.y + r});
        out.push_back({x, c.y - r});
    }
    for (std::int32_t y = c.y - r + 1; y <= c.y + r - 1; ++y) {
        out.push_back({c.x + r, y});
        out.push_back({c.x - r, y});
    }
    return out;
}

// 41: rings of damage against the ground units the spell affects, 4 mana a point.
void rings_of_damage(World& world, const Strike& s) {
    for (std::int32_t r = 0; r <= 3; ++r) {
        if (unit_with(world, s.caster).mana < 4) return;
        for (const Point p : ring_tiles(s.tile, r)) {
            if (!world.terrain.on_map(p.x, p.y)) continue;
            const auto& cell = world.ground_occupants[world.terrain.index(p.x, p.y)];
            const std::optional<std::size_t> n = cell ? world.unit_index(*cell) : std::nullopt;
            if (!n) continue;
            const Unit& u = world.units[*n];
            if (u.dying || u.inside) continue;
            const std::uint8_t owner = unit_with(world, s.caster).owner;
            const bool friend_ = world.rules.enhanced && u.owner < world::kPlayableSlots &&
                                 (u.owner == owner || world::allied(world, owner, u.owner));
            if (friend_ || (world.unit_type(u.unit_type).flags & kAffectedBy41) == 0) continue;
            const std::uint8_t d = static_cast<std::uint8_t>(
                std::min<std::uint32_t>(unit_with(world, s.caster).mana / 4, u.hit_points));
            effect_on_unit(world, kHitMark, *n);
            battle::react_to_attack(world, *n, d, s.caster);
            Unit& caster = unit_with(world, s.caster);
            caster.mana = static_cast<std::uint8_t>(caster.mana - 4 * d);
        }
    }
}

// 42: a launcher flies to the target and sets five flames circling it.
void flame_shield(World& world, const Strike& s) {
    Unit& t = world.units[*s.target];
    if (t.effect_timer_4 != 0 || t.layer == world::Layer::Air) return;
    Unit& caster = unit_with(world, s.caster);
    if (caster.mana < kManaCost[42 - kFirstSpell]) return end_cast(caster);
    caster.mana = static_cast<std::uint8_t>(caster.mana - kManaCost[42 - kFirstSpell]);
    sound::push_unit_sound(world, t, cast_payload(42));
    t.effect_timer_4 = 500;
    Missile* m = take_slot(world);
    if (!m) return;
    m->state = MissileState::AtUnit;
    m->target = t.id;
    set_source(world, *m, s.caster);
    m->motion =
        world::RingLauncher{false, fly(*m, battle::centre_of(caster), battle::centre_of(t))};
    m->graphic = kShieldLauncher;
}

// 43: a burning flight to the tile's centre.
void fire_flight(World& world, const Strike& s) {
    Missile* m = take_slot(world);
    if (!m) return;
    set_source(world, *m, s.caster);
    const Point from = battle::centre_of(unit_with(world, s.caster));
    m->motion = world::BurstingBolt{0, false, fly(*m, from, tile_centre(s.tile))};
    m->graphic = kFireFlight;
    m->damage = 40;
}

// 46: the target dies without a trace and a critter takes its place.
void into_critter(World& world, const Strike& s) {
    Unit& t = world.units[*s.target];
    const Point tile = t.tile;
    t.quiet_removal = true;
    battle::kill_unit(world, *s.target, true);
    units::spawn_unit(world, kCritter, kCritterOwner, tile.x, tile.y, 0);
    put_effect(world, world::Effect{}, kSparkle, tile_centre(tile));
}

// 47: five shards fall on random tiles within two tiles of the order tile.
void shards(World& world, const Strike& s) {
    const Point corner{pixel_of(s.tile.x) - 48, pixel_of(s.tile.y) - 48};
    for (int k = 0; k < 5; ++k) {
        if (!battle::free_missile_slot(world)) continue;
        const std::int32_t r1 = draw(world), r2 = draw(world), r3 = draw(world), r4 = draw(world);
        const Point impact{corner.x + 32 * (r1 % 5), corner.y + 32 * (r2 % 5)};
        const Point start{impact.x + 11 * (r3 % 3) - 121, impact.y + 11 * (r4 % 3) - 181};
        Missile* m = take_slot(world);
        set_source(world, *m, s.caster);
        m->motion = world::ChainShard{10, 0, fly(*m, start, impact), s.caster, start};
        m->graphic = kShard;
        m->damage = 10;
    }
}

// 48: a unit of type 45 beside the caster.
void summon(World& world, const Strike& s) {
    const Unit& caster = unit_with(world, s.caster);
    const std::uint8_t owner = caster.owner;
    const placement::Rect r{caster.tile.x, caster.tile.y, caster.width, caster.height};
    const std::int32_t bound = std::max<std::int32_t>(world.terrain.width, world.terrain.height);
    const auto kind = placement::kind_for(world.unit_type(kSummoned).flags);
    const auto tile = placement::search_ring(world, r, caster.tile, 12, bound, kind, std::nullopt);
    if (!tile) {
        world.game_events.push_back({world::GameEvent::Production, owner, kSummoned});
        return;
    }
    if (units::spawn_unit(world, kSummoned, owner, tile->x, tile->y, 0)) {
        world.view.sound_events.push_back(
            {.kind = world::SoundEvent::Voice, .sound = cast_payload(48)});
    }
}

// 50: corpses within six tiles rise as units of type 55, 50 mana each, paid even when the
// new unit finds no place.
void raise_dead(World& world, const Strike& s) {
    for (const std::uint32_t id : world::collect_type105_ids(world)) {
        const Unit* caster = world.find_unit(s.caster);
        if (!caster || caster->mana < 50) return;
        const Unit* corpse = world.find_unit(id);
        if (!corpse) continue;
        const std::int64_t dx = corpse->tile.x - std::int64_t{s.tile.x};
        const std::int64_t dy = corpse->tile.y - std::int64_t{s.tile.y};
        if (dx * dx + dy * dy > 36) continue;
        const Point tile = corpse->tile;
        if (const auto raised =
                units::spawn_unit(world, kRaised, caster->owner, tile.x, tile.y, 0)) {
            effect_at_unit(world, *world.unit_index(*raised));
            world.find_unit(id)->quiet_removal = true;
        }
        Unit& c = unit_with(world, s.caster);
        c.mana = static_cast<std::uint8_t>(c.mana - 50);
    }
}

// The enemies around the order tile that spell 51 drains: each once per tile it covers.
std::vector<std::uint32_t> drain_victims(const World& world, const Strike& s) {
    const std::uint8_t owner = world.find_unit(s.caster)->owner;
    std::vector<std::uint32_t> out;
    for (std::int32_t y = s.tile.y - 2; y <= s.tile.y + 2; ++y) {
        for (std::int32_t x = s.tile.x - 2; x <= s.tile.x + 2; ++x) {
            if (!world.terrain.on_map(x, y)) continue;
            const std::size_t i = world.terrain.index(x, y);
            for (const auto& cell : {world.ground_occupants[i], world.air_occupants[i]}) {
                const Unit* u = cell ? world.find_unit(*cell) : nullptr;
                if (!u || u->dying || u->inside || u->owner == owner) continue;
                if (world.rules.enhanced && u->owner < world::kPlayableSlots &&
                    world::allied(world, owner, u->owner))
                    continue;
                if ((world.unit_type(u->unit_type).flags & udta::kFlagLiving) == 0) continue;
                out.push_back(u->id);
            }
        }
    }
    return out;
}

// 51: up to 50 hit points drained from the weakest enemies first, healing the caster.
void drain(World& world, const Strike& s) {
    std::vector<std::uint32_t> victims = drain_victims(world, s);
    const auto hp = [&](std::uint32_t id) {
        const Unit* u = world.find_unit(id);
        return u ? u->hit_points : 0;
    };
    // An exchange sort, so that equal hit points come out in the order the rule gives them.
    for (std::size_t i = 0; i < victims.size(); ++i) {
        for (std::size_t j = i + 1; j < victims.size(); ++j) {
            if (hp(victims[j]) < hp(victims[i])) std::swap(victims[i], victims[j]);
        }
    }
    std::uint32_t budget = 50;
    std::uint32_t total = 0;
    for (const std::uint32_t id : victims) {
        if (budget == 0) break;
        const Unit* u = world.find_unit(id);
        if (!u) continue;
        const std::uint32_t d = std::min<std::uint32_t>(budget, u->hit_points);
        budget -= d;
        if (d == 0) continue;
        Unit& caster = unit_with(world, s.caster);
        // The strike rule's spread is drawn and dropped.
        if (battle::strike_damage(world, caster, *u) != 0) draw(world);
        const std::int32_t r1 = draw(world);
        const std::int32_t r2 = draw(world);
        const Point c = battle::centre_of(*u);
        const Point aim{c.x + (r1 & 7) - 3, c.y + (r2 & 7) - 3};
        if (caster.order.is(OrderKind::Cast)) caster.order.set_unit_ab(id);
        if (Missile* m = take_slot(world)) {
            m->state = MissileState::AtUnit;
            m->target = id;
            set_source(world, *m, s.caster);
            const world::MissileLine line = fly(*m, battle::centre_of(caster), aim);
            m->motion = world::Projectile{line.major, line};
            m->flight_ticks = static_cast<std::uint16_t>(line.major / 12 + 1);
            m->graphic = kDrainBolt;
            m->damage = static_cast<std::uint8_t>(d);
        }
        total += d;
    }
    Unit& caster = unit_with(world, s.caster);
    const std::uint32_t max = world.unit_type(caster.unit_type).hit_points;
    const std::uint32_t now = caster.hit_points;
    caster.hit_points = static_cast<std::uint16_t>(std::min(std::max(max, now), now + total));
}

// 52: a whirl that wanders from near the tile.
void whirl(World& world, const Strike& s) {
    if (!battle::free_missile_slot(world)) return;
    const std::int32_t r1 = draw(world);
    const std::int32_t r2 = draw(world);
    const Point start{pixel_of(s.tile.x) + (r1 & 127) - 48, pixel_of(s.tile.y) + (r2 & 127) - 48};
    const Point goal = tile_centre(s.tile);
    Missile* m = take_slot(world);
    set_source(world, *m, s.caster);
    m->motion = world::Wanderer{800, goal, fly(*m, start, goal)};
    m->graphic = kWhirl;
    m->damage = 4;
}

// 55: rune marks on the tile and its four neighbours; the mana of a mark not placed comes
// back.
void runes(World& world, const Strike& s) {
    const Point t = s.tile;
    const std::array<Point, 5> points{
        {t, {t.x, t.y - 1}, {t.x + 1, t.y}, {t.x, t.y + 1}, {t.x - 1, t.y}}};
    const std::uint16_t key = unit_with(world, s.caster).key;
    std::uint32_t placed = 0;
    for (const Point p : points) {
        if (!world.terrain.on_map(p.x, p.y) ||
            world.ground_occupants[world.terrain.index(p.x, p.y)])
            continue;
        auto& markers = world.ground_markers;
        const bool taken = std::ranges::any_of(markers, [&](const world::GroundMarker& g) {
            return g.active == 1 && g.x == p.x && g.y == p.y;
        });
        if (taken) continue;
        const auto free =
            std::ranges::find_if(markers, [](const auto& g) { return g.active == 0; });
        if (free == markers.end()) continue;
        *free = {1, p.x, p.y, kRuneLife, key};
        ++placed;
        put_effect(world, world::Effect{}, kRuneGlow, tile_centre(p));
    }
    Unit& caster = unit_with(world, s.caster);
    caster.mana =
        static_cast<std::uint8_t>(std::min<std::uint32_t>(255, caster.mana + 40 * (5 - placed)));
}

// 56: five clouds that linger near the tile.
void decay_clouds(World& world, const Strike& s) {
    const Point corner{pixel_of(s.tile.x) - 48, pixel_of(s.tile.y) - 48};
    for (int k = 0; k < 5; ++k) {
        if (!battle::free_missile_slot(world)) continue;
        const std::int32_t r1 = draw(world);
        const std::int32_t r2 = draw(world);
        const Point at{corner.x + 32 * (r1 % 5), corner.y + 32 * (r2 % 5)};
        Missile* m = take_slot(world);
        set_source(world, *m, s.caster);
        fly(*m, at, tile_centre(s.tile));
        m->motion = world::Pulse{};
        m->graphic = kCloud;
        m->damage = 10;
    }
}

void apply_effect(World& world, const Strike& s) {
    switch (s.spell) {
        case 38:
            return reveal(world, s);
        case 39:
            return heal(world, s);
        case 41:
            return rings_of_damage(world, s);
        case 42:
            return flame_shield(world, s);
        case 43:
            return fire_flight(world, s);
        case 44:
        case 45:
        case 49:
        case 53:
        case 54:
            return timer_spell(world, s.spell, *s.target);
        case 46:
            return into_critter(world, s);
        case 47:
            return shards(world, s);
        case 48:
            return summon(world, s);
        case 50:
            return raise_dead(world, s);
        case 51:
            return drain(world, s);
        case 52:
            return whirl(world, s);
        case 55:
            return runes(world, s);
        case 56:
            return decay_clouds(world, s);
        default:
            return;
    }
}

}  // namespace

// ---- Casting

bool targets_unit(std::uint8_t spell) {
    switch (spell) {
        case 39:
        case 42:
        case 44:
        case 45:
        case 46:
        case 49:
        case 53:
        case 54:
            return true;
        default:
            return false;
    }
}

std::optional<std::uint8_t> research_bit(std::uint8_t spell) {
    if (!is_spell(spell)) return std::nullopt;
    // Bit 12 lies between 49 and 50 and belongs to no spell.
    return static_cast<std::uint8_t>(spell < 50 ? spell - kFirstSpell : spell - kFirstSpell + 1);
}

bool may_cast(const World& world, const Unit& caster, std::uint8_t spell) {
    const std::optional<std::uint8_t> bit = research_bit(spell);
    if (!bit || caster.owner >= world::kPlayerSlots) return false;
    const std::uint32_t known = world.players[caster.owner].alow_known_spells;
    return select::can_perform(world, caster, spell) && ((known >> *bit) & 1) != 0;
}

void cast_command(World& world, std::uint8_t player, std::uint32_t caster_id, std::uint8_t spell,
                  std::optional<std::uint32_t> target, std::int32_t x, std::int32_t y) {
    if (!is_spell(spell)) return;
    const std::optional<std::size_t> index = world.unit_index(caster_id);
    if (!index) return;
    Unit& caster = world.units[*index];
    if (caster.owner != player || caster.dying || caster.is_building) return;
    // Commands come from peers: the caster must cast the spell and its owner know it.
    if (!may_cast(world, caster, spell)) return;
    if (targets_unit(spell) && !target) return;
    // Every tile the client offers lies on the map; any other could overflow the pixels.
    if (aims_at_tile(spell) && !world.terrain.on_map(x, y)) return;
    if ((world.cheat_flags & cheats::kSpells) != 0) caster.mana = 255;
    Order order = Order::cast(spell, target, {x, y});
    // A tile spell keeps the id it was given without its presence.
    if (!targets_unit(spell)) order.a = 0;
    caster.resume.reset();
    orders::give_order(world, *index, order);
    select::note_ordered(world, caster_id);
}

void cast_step(World& world, std::size_t unit_index) {
    KH_VERIFY(unit_index < world.units.size());
    Unit& caster = world.units[unit_index];
    if (!caster.order.is(OrderKind::Cast)) return;
    const Order order = caster.order;
    Strike s{caster.id, order.flag, std::nullopt, order.point_xy()};
    if (targets_unit(s.spell)) {
        s.target = living_target(world, order);
        if (!s.target) return end_cast(caster);
    } else if (aims_at_tile(s.spell) && !world.terrain.on_map(s.tile.x, s.tile.y)) {
        return end_cast(caster);
    }
    // Numbers outside the table, and 40, are never cast.
    if (!is_spell(s.spell)) return end_cast(caster);
    if (const std::optional<std::uint8_t> cost = strike_cost(s.spell)) {
        if (caster.mana < *cost) return end_cast(caster);
        caster.mana = static_cast<std::uint8_t>(caster.mana - *cost);
    }
    ++world.ai_cast_counts[{caster.owner, s.spell}];
    if (!channelled(s.spell)) end_cast(caster);
    if (!sounds_itself(s.spell)) {
        if (s.target) {
            sound::push_unit_sound(world, world.units[*s.target], cast_payload(s.spell));
        } else {
            sound::emit_at(world, pixel_of(s.tile.x), pixel_of(s.tile.y), cast_payload(s.spell));
        }
    }
    apply_effect(world, s);
}

// ---- Effect missiles

namespace {

// Where an effect on a unit shows: the middle of its type's box, raised by 4 pixels.
Point box_middle(const World& world, std::size_t unit_index) {
    const Unit& u = world.units[unit_index];
    const world::UnitType& type = world.unit_type(u.unit_type);
    return {u.pixel.x() + type.box_w / 2, u.pixel.y() + type.box_h / 2 - 4};
}

}  // namespace

void effect_on_unit(World& world, std::uint8_t kind, std::size_t unit_index) {
    put_effect(world, world::WallBreaker{}, kind, box_middle(world, unit_index));
}

void effect_at_unit(World& world, std::size_t unit_index) {
    put_effect(world, world::Effect{}, kSparkle, box_middle(world, unit_index));
}

void ring_effect(World& world, std::uint32_t unit_id, std::int32_t x, std::int32_t y) {
    // Entries of the circle, and counters that keep the flames' strikes out of step.
    constexpr std::array<std::pair<std::uint8_t, std::uint16_t>, 5> kFlames{
        {{0, 512}, {10, 524}, {20, 518}, {30, 521}, {40, 527}}};
    for (const auto& [entry, counter] : kFlames) {
        Missile* m = take_slot(world);
        if (!m) continue;
        set_source(world, *m, unit_id);
        m->motion = world::Orbiter{entry, counter, unit_id};
        const Point offset = battle::kOrbitCircle[entry];
        m->start = m->position = {x + offset.x, y + offset.y};
        m->graphic = kFlame;
        m->damage = 4;
    }
}

// ---- Runes and upkeep

void step_runes(World& world) {
    for (world::GroundMarker& rune : world.ground_markers) {
        if (rune.active == 0) continue;
        const auto left = static_cast<std::uint16_t>(rune.countdown - 1);
        const Point tile{rune.x, rune.y};
        if (left % 256 == 1) put_effect(world, world::Effect{}, kRuneGlow, tile_centre(tile));
        const bool on_map = world.terrain.on_map(tile.x, tile.y);
        const auto& cell =
            on_map ? world.ground_occupants[world.terrain.index(tile.x, tile.y)] : std::nullopt;
        const std::optional<std::size_t> n = cell ? world.unit_index(*cell) : std::nullopt;
        if (!n) {
            rune.countdown = left;
            if (left == 0) rune.active = 0;
            continue;
        }
        // Any ground unit sets it off, friend or foe.
        rune.active = 0;
        sound::emit_at(world, pixel_of(tile.x), pixel_of(tile.y), kRuneSound);
        put_effect(world, world::Effect{}, kBlast, tile_centre(tile));
        Unit& u = world.units[*n];
        if (u.protection_timer != 0 || u.dying) continue;
        if (u.hit_points <= kRuneDamage) {
            battle::kill_unit(world, *n, true);
        } else {
            u.hit_points = static_cast<std::uint16_t>(u.hit_points - kRuneDamage);
        }
    }
}

namespace {

constexpr std::uint8_t kRegenerates = udta::kTypeBerserker;
constexpr std::uint8_t kRegenerationTicks = 240;
constexpr std::uint8_t kManaTicks = 40;

std::uint16_t tick_down(std::uint16_t t) { return t == 0 ? 0 : static_cast<std::uint16_t>(t - 1); }

void regenerate(World& world, Unit& u) {
    if (u.unit_type != kRegenerates || u.owner >= world::kPlayerSlots ||
        !world.players[u.owner].derived.regeneration)
        return;
    if (++u.mana != kRegenerationTicks) return;
    u.mana = 0;
    if (u.hit_points < world.unit_type(kRegenerates).hit_points) ++u.hit_points;
}

// Kills the unit at `i` during the upkeep's pass over the first `count` units. A death may add
// a unit but takes none out before the end of the tick, so the pass stays within the table.
void kill_in_pass(World& world, std::size_t i, std::size_t count) {
    battle::kill_unit(world, i, true);
    KH_VERIFY(world.units.size() >= count);
}

// Mana comes back one point every 40 ticks; a unit with a limited life loses it instead,
// then its hit points.
void mana_or_decay(World& world, std::span<const udta::UnitType> types, std::size_t i,
                   std::size_t count) {
    Unit& u = world.units[i];
    const world::UnitType& type = udta::lookup(types, u.unit_type);
    if ((type.flags & udta::kFlagCaster) != 0) {
        if (u.mana < 255 && --u.mana_timer == 0) {
            u.mana_timer = kManaTicks;
            ++u.mana;
        }
        return;
    }
    if (!u.decays) return;
    const std::uint8_t before = u.decay_timer;
    if (before != 0) --u.decay_timer;
    if (before > 1) return;
    u.decay_timer = type.decay_rate;
    if (u.mana != 0) {
        --u.mana;
    } else if (u.hit_points <= 4) {
        kill_in_pass(world, i, count);
    } else {
        u.hit_points = static_cast<std::uint16_t>(u.hit_points - 5);
    }
}

}  // namespace

void step_upkeep(World& world) {
    const std::size_t count = world.units.size();
    // Read once: the pass's stores of one-byte fields would have it read again per unit.
    const std::span<const udta::UnitType> types = world.unit_types;
    for (std::size_t i = 0; i < count; ++i) {
        Unit& u = world.units[i];
        if (u.dying || u.remains_stage || u.corpse_stage || u.is_removed()) continue;
        u.hit_flag = 0;
        regenerate(world, u);
        if ((u.unit_type == 14 || u.unit_type == 15) &&
            (u.invisibility_timer != 0 || u.protection_timer != 0)) {
            kill_in_pass(world, i, count);
        }
        Unit& v = world.units[i];
        // Most units run under no spell: one test passes all four timers by.
        if ((v.effect_timer_1 | v.protection_timer | v.invisibility_timer | v.effect_timer_4) !=
            0) {
            v.effect_timer_1 = tick_down(v.effect_timer_1);
            v.protection_timer = tick_down(v.protection_timer);
            v.invisibility_timer = tick_down(v.invisibility_timer);
            v.effect_timer_4 = tick_down(v.effect_timer_4);
        }
        if (v.jitter != 0) v.jitter = static_cast<std::int16_t>(v.jitter + (v.jitter > 0 ? -1 : 1));
        mana_or_decay(world, types, i, count);
    }
}

}  // namespace kh::spells
