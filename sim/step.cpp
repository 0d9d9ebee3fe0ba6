// The step: the one ordered list of the tick's phases, and the application of commands.
#include "sim/step.h"

#include <algorithm>

#include "base/le.h"
#include "base/result.h"
#include "formats/udta.h"
#include "sim/ai/attack_ai.h"
#include "sim/ai/training_ai.h"
#include "sim/animation.h"
#include "sim/apply.h"
#include "sim/battle.h"
#include "sim/build.h"
#include "sim/corpses.h"
#include "sim/economy.h"
#include "sim/movement.h"
#include "sim/orders.h"
#include "sim/rescue.h"
#include "sim/select.h"
#include "sim/sound.h"
#include "sim/spells.h"
#include "sim/victory.h"
#include "sim/vision.h"
#include "sim/world/queries.h"
#include "sim/world/upkeep.h"
#include "sim/world/world.h"

namespace kh::world {

// Advances the simulation by one tick: commands are applied first, then, unless the world is
// paused, the phases follow in a fixed order with a walk over the units in the middle. The walk
// goes by ascending key; for each unit it counts delays down and runs the animation, whose result
// (cycle ended, strikes, stop marker) decides which dying, building or mobile rules act. World is
// the state the phases share, so each phase sees what the earlier ones changed. A rule called for
// one unit may insert others, so an index is found again by unit id after such a call.
void World::apply_commands(std::span<const Command> commands) {
    for (const Command& command : commands) {
        if (!rules.extras.shift_queued_orders) {
            apply::apply_command(*this, command);
            continue;
        }
        // The origin is Direct only while the command is being applied and None again afterwards,
        // so code running later in the tick does not take its own orders for direct ones. With the
        // extra switched off, this loop leaves the field alone.
        command_origin = CommandOrigin::Direct;
        apply::apply_command(*this, command);
        command_origin = CommandOrigin::None;
    }
}

void World::step(std::span<const Command> commands) { step::run(*this, commands, nullptr); }

}  // namespace kh::world

namespace kh::step {

using world::Order;
using world::OrderKind;
using world::Unit;
using world::World;

namespace {

// The anim_stage a mobile unit must be in for its animation's strikes to count.
constexpr std::uint8_t kAttackStage = 4;
constexpr std::uint32_t kCircleSound = 17;
constexpr std::uint8_t kCircleWait = 50;
// A training interval with this value switches training off for that building type.
constexpr std::uint16_t kNeverTrain = 65535;

// The order tags the unit pass reads.
constexpr std::uint32_t tag(OrderKind kind) { return Order::tag_of(kind); }
// These are compile-time constants because the switches on an order's tag need them as case
// labels.
constexpr std::uint32_t kTagAttack = tag(OrderKind::Attack);
constexpr std::uint32_t kTagAttackUnit = tag(OrderKind::AttackUnit);
constexpr std::uint32_t kTagGuard = tag(OrderKind::Guard);
constexpr std::uint32_t kTagStandGroundAttack = tag(OrderKind::StandGroundAttack);
constexpr std::uint32_t kTagHoldAttack = tag(OrderKind::HoldAttack);
constexpr std::uint32_t kTagAttackWall = tag(OrderKind::AttackWall);
constexpr std::uint32_t kTagAttackGround = tag(OrderKind::AttackGround);
constexpr std::uint32_t kTagDemolish = tag(OrderKind::Demolish);
constexpr std::uint32_t kTagCast = tag(OrderKind::Cast);
// Pins four of the tag values, so that a change to the enum or to tag_of stops the build instead
// of silently shifting them.
static_assert(kTagAttack == 8 && kTagGuard == 12 && kTagAttackWall == 20 && kTagCast == 33);
// Spells whose casting reveals the caster to its target's owner.
constexpr std::uint8_t kRevealingSpellA = 44;
constexpr std::uint8_t kRevealingSpellB = 53;
constexpr std::uint8_t kSpellInPlace = 38;     // cast where the caster stands
constexpr std::uint8_t kSpellFacingKept = 48;  // likewise, keeping its facing

// What one animation step gave the rules of this tick.
struct Animated {
    animation::AnimationStep step;
    // The animation reached the end of its cycle this tick. Most rules, such as following orders,
    // rescue and tower fire, wait for this.
    bool done = false;
    // The unit is held at the end of its animation; unit_steps then leaves before moving it or
    // running any rule.
    bool frozen = false;
};

class Tick {
  public:
    Tick(World& world, Trace* trace) : w_(world), trace_(trace) {}

    void phase(Phase p) const {
        if (trace_) trace_->phase(p);
    }
    void mark(std::uint16_t key, UnitStep s) const {
        if (trace_) trace_->unit_step(key, s);
    }

    void unit_pass();

  private:
    // The unit at index i, checked against the current count.
    Unit& at(std::size_t i) {
        KH_VERIFY(i < w_.units.size());
        return w_.units[i];
    }
    // The unit's index again after a callee that may have inserted units before it.
    std::size_t relocate(std::size_t i, std::uint32_t id) {
        // The index is usually still right, so the search is skipped when the id matches. If a
        // unit was inserted before index 5, the id is no longer found there and the lookup gives
        // 6.
        if (i < w_.units.size() && w_.units[i].id == id) return i;
        const auto index = w_.unit_index(id);
        KH_VERIFY_THAT(index.has_value(), "a unit leaves the list only at the end of the tick");
        return *index;
    }
    std::uint32_t flags_of(const Unit& u) const { return w_.unit_type(u.unit_type).flags; }

    void unit_steps(std::size_t i, Unit& u);
    bool waits_only(const Unit& u) const;
    Animated animate(Unit& u);
    void dying(std::size_t i, const Animated& a);
    void rescue_scan(std::size_t i);
    void building(std::size_t i, bool done);
    void tower(std::size_t i);
    void circle_of_power(std::size_t i);
    void training_pacing(std::size_t i);
    void mobile(std::size_t i, const Unit& u, const Animated& a);
    void strike(std::size_t i);
    bool strike_reaches(const Unit& u, const Order& order) const;
    std::optional<std::uint32_t> strike_target(const Order& order) const;
    battle::FireTarget at_unit(std::uint32_t id) const;

    World& w_;
    Trace* trace_;
    // Held for the tick: the unit scripts stay alive whatever a rule does to the world.
    std::shared_ptr<const script::UnitScripts> scripts_ = w_.scripts;
};

// An attack-move's or patrol's delay before the unit takes up its post again.
void count_down_post(Unit& u) {
    if (u.resume_countdown != 0) --u.resume_countdown;
}

// The index of the unit to step after the one at `i` of key `key`, none at the end: usually
// the next one, found without a search.
std::optional<std::size_t> next_after(const world::UnitTable& units, std::size_t i,
                                      std::uint16_t key) {
    const std::size_t n = units.size();
    // The shortcut holds only if the stepped unit is still at its index and its neighbour has a
    // greater key; otherwise the table is searched.
    if (i < n && units[i].key == key) {
        if (i + 1 == n) return std::nullopt;
        if (units[i + 1].key > key) return i + 1;
    }
    // With keys 10, 20, 30 and the unit of key 20 just stepped, inserting key 15 puts 15 at index
    // 1. The test above fails, and the search for the first key above 20 gives 30 at index 3.
    const std::size_t next = units.upper_bound(key);
    if (next < units.size()) return next;
    return std::nullopt;
}

void Tick::unit_pass() {
    std::optional<std::size_t> i;
    if (!w_.units.empty()) i = 0;
    while (i) {
        Unit& u = w_.units[*i];  // next_after gives only indices in the table
        const std::uint16_t key = u.key;
        unit_steps(*i, u);
        // Resume after the key: units inserted or removed before it do not disturb the
        // walk, and one inserted after it is visited this tick.
        i = next_after(w_.units, *i, key);
    }
}

// `u` is the unit at `i`, read through one reference for every step: a unit's record stays
// where it is whatever units are added (each has its own allocation), and no step before the
// mobile ones adds any, so the index holds as well.
void Tick::unit_steps(std::size_t i, Unit& u) {
    const std::uint16_t k = u.key;
    // Comes before the countdown shortcut, so that units merely waiting in their animation also
    // refresh their vision.
    if (w_.vision.refresh_now && (!u.quiet_removal || u.inside)) {
        mark(k, UnitStep::Vision);
        vision::update_vision(w_, i);
    }
    // Set for the unit being stepped, even if it only waits; run clears it once the pass is over.
    w_.current_unit = k;
    // The shortcut must have the same effect as the full path for such a unit: one tick off the
    // wait and, for a unit with a post, one off its delay.
    if (waits_only(u)) {
        --u.anim_wait;
        if (u.resume) count_down_post(u);
        return;
    }
    mark(k, UnitStep::AttackDelay);
    // Transports keep their strike delay.
    if (u.attack_delay != 0 && (flags_of(u) & udta::kFlagTransport) == 0) --u.attack_delay;
    if (u.corpse_start) {
        mark(k, UnitStep::CorpseStart);
        // The flag is cleared first so the corpse starts once. The wait is set after begin_corpse,
        // so it is 2 whatever that call leaves, and animate below already reads it this tick.
        u.corpse_start = false;
        corpses::begin_corpse(w_, i);
        u.anim_wait = 2;
    }
    mark(k, UnitStep::Animation);
    const Animated a = animate(u);
    // A held unit has had its strike delay lowered by now, but its post delay, orders and
    // production stand still.
    if (a.frozen) return;
    mark(k, UnitStep::Pixel);
    w_.units.set_pixel(u, {u.pixel.x() + a.step.dx, u.pixel.y() + a.step.dy});
    if (a.step.sound) {
        mark(k, UnitStep::Sound);
        sound::emit_unit(w_, i);
    }
    if (a.step.to_neutral && u.owner != world::kNeutralSlot) {
        mark(k, UnitStep::LeaveOwner);
        // The transfer reads the old owner from the unit, so it has to come before set_owner; the
        // other way round it would move the key from neutral to neutral.
        w_.owner_lists.transfer(k, u.owner, world::kNeutralSlot);
        w_.units.set_owner(u, world::kNeutralSlot);
    }
    if (u.dying) {
        mark(k, UnitStep::Dying);
        return dying(i, a);
    }
    const std::uint8_t owner = u.owner;
    // Scanned at the end of a cycle only, and only while no person owns the unit. The slot test
    // comes first because an owner beyond the player slots has no entry in players.
    if (a.done && u.rescuable &&
        (owner >= world::kPlayerSlots || w_.players[owner].owner_code != world::kPerson)) {
        mark(k, UnitStep::Rescue);
        rescue_scan(i);
    }
    if (u.resume) {
        mark(k, UnitStep::ResumeCountdown);
        count_down_post(u);
    }
    if (u.is_building) {
        mark(k, UnitStep::Building);
        return building(i, a.done);
    }
    mark(k, UnitStep::Mobile);
    mobile(i, u, a);
}

// Whether the unit's whole step this tick is its animation's countdown to the next op: no
// strike delay or corpse to start, an animation running free (or to be held at its end)
// with more than one tick left to wait, and none of the dying or building steps (a post's
// delay counts down beside the countdown). Most units stand or walk between ops on most
// ticks, and most units of a battle keep a post; a traced tick takes every step.
bool Tick::waits_only(const Unit& u) const {
    // A wait of 5 drops to 4 here; at 1 the full path runs, since the next op is due. Held units
    // are left out because their wait must not move, Releasing ones because animate has to free
    // them.
    return !trace_ && scripts_ && u.anim_wait > 1 && u.attack_delay == 0 && !u.corpse_start &&
           (u.anim_state == world::AnimState::Free || u.anim_state == world::AnimState::Holding) &&
           !u.dying && !u.is_building;
}

// Flattened: the interpreter's op loop runs in place on the unit's fields, once for nearly
// every unit on every tick of a battle.
[[gnu::flatten]] Animated Tick::animate(Unit& u) {
    Animated a;
    // Releasing lasts one tick: the unit becomes Free and reports a finished cycle without running
    // its script, so its next order can be taken up at once.
    if (u.anim_state == world::AnimState::Releasing) {
        u.anim_state = world::AnimState::Free;
        a.done = true;
        return a;
    }
    // Dying units are exempt, or a unit killed while held would never play its death.
    if (u.anim_state == world::AnimState::Held && !u.dying) {
        a.frozen = true;
        return a;
    }
    if (scripts_) {
        // The interpreter works on a copy of these three fields, which are written back after it
        // returns.
        animation::AnimationState s{u.anim_pos, u.anim_wait, u.frame};
        a.step =
            animation::run_animation(s, scripts_->bytes(), u.facing, u.jitter, u.carrying ? 1 : 0);
        u.anim_pos = s.anim_pos;
        u.anim_wait = s.anim_wait;
        u.frame = s.frame;
    }
    a.done = a.step.end_of_cycle;
    // The end of the cycle is swallowed here: the unit turns Held and reports not done, so no
    // order is processed, and from the next tick it is frozen.
    if (u.anim_state == world::AnimState::Holding && a.done) {
        u.anim_state = world::AnimState::Held;
        a.done = false;
    }
    return a;
}

void Tick::dying(std::size_t i, const Animated& a) {
    Unit& u = at(i);
    // Death runs in three steps: the death animation ends or hits its stop marker and a corpse
    // begins, the corpse's cycle ends and it becomes remains, and the remains' cycle ends and the
    // unit is removed.
    if (!u.remains_stage) {
        if (u.corpse_stage) {
            if (a.done) corpses::to_remains(w_, i);
        } else if (a.done || a.step.stop_marker) {
            corpses::begin_corpse(w_, i);
        }
        return;
    }
    if (!a.done) return;
    // The unit leaves its owner's list and gets a fog mark now, but its record is only flagged. It
    // stays in the table until the compaction phase, which keeps the walk's indices valid.
    w_.owner_lists.remove(u.key, u.owner);
    w_.fog_marks[u.key] = world::FogMark{u.unit_type, u.tile, u.hit_flag};
    u.anim_stage = Unit::kRemoved;
}

void Tick::rescue_scan(std::size_t i) {
    const Unit& u = at(i);
    // Id, owner and type are copied first, because the owner changes below while the old values
    // are still needed.
    const std::uint32_t id = u.id;
    const std::uint8_t old_owner = u.owner;
    const std::uint8_t t = u.unit_type;
    const std::int32_t r = (t < w_.move_steps.size() && w_.move_steps[t] == 2) ? 2 : 1;
    // The area reaches r tiles up and left but one tile past the footprint down and right, clipped
    // to the map. A 2 by 2 unit at (10,10) with r 1 scans 9 to 12 on both axes; with r 2, 8 to 12.
    const std::int32_t y0 = std::max(0, u.tile.y - r);
    const std::int32_t y1 = std::min<std::int32_t>(w_.terrain.height - 1, u.tile.y + u.height);
    const std::int32_t x0 = std::max(0, u.tile.x - r);
    const std::int32_t x1 = std::min<std::int32_t>(w_.terrain.width - 1, u.tile.x + u.width);
    // Gives the owner of a standing mobile unit on this ground tile if a person plays it. The
    // scanned unit finds itself on its own tiles and is skipped.
    const auto rescuer_at = [&](std::int32_t x, std::int32_t y) -> std::optional<std::uint8_t> {
        const auto& cell = w_.ground_occupants[w_.terrain.index(x, y)];
        const Unit* o = cell && *cell != id ? w_.find_unit(*cell) : nullptr;
        if (!o || (flags_of(*o) & udta::kFlagMobile) == 0 || !world::is_standing(*o))
            return std::nullopt;
        if (o->owner >= world::kPlayerSlots || w_.players[o->owner].owner_code != world::kPerson)
            return std::nullopt;
        return o->owner;
    };
    for (std::int32_t y = y0; y <= y1; ++y) {
        for (std::int32_t x = x0; x <= x1; ++x) {
            // Tiles are read row by row from the top left, so if units of two players stand near,
            // the first one met decides the new owner.
            const auto new_owner = rescuer_at(x, y);
            if (!new_owner) continue;
            rescue::change_owner(w_, relocate(i, id), *new_owner, true);
            if ((w_.unit_type(t).flags & udta::kFlagHall) == 0) return;
            // A rescued hall brings every other living unit of its old owner along.
            for (std::size_t j = 0; j < w_.units.size(); ++j) {
                const Unit& o = w_.units[j];
                // The hall was already handed over above, and a unit changed in this loop no
                // longer matches the old owner.
                if (o.id == id || o.owner != old_owner || !world::is_standing(o)) continue;
                rescue::change_owner(w_, j, *new_owner, false);
            }
            return;
        }
    }
}

void Tick::building(std::size_t i, bool done) {
    Unit& u = at(i);
    if (done && u.next_order) {
        // The pending order is emptied before it is carried out, so that it runs once and
        // continue_with can store a new one.
        const Order next = *std::exchange(u.next_order, std::nullopt);
        return orders::continue_with(w_, i, next);
    }
    // A tower still under construction falls through to production_step like other buildings;
    // without a construction it only looks for targets, once per cycle.
    if (!u.construction && (flags_of(u) & udta::kFlagTower) != 0) {
        if (done) tower(i);
        return;
    }
    if (u.unit_type == udta::kTypeCircleOfPower) {
        if (done) circle_of_power(i);
        return;
    }
    if (done && !u.appearance) {
        const std::uint32_t id = u.id;
        economy::production_step(w_, i, true);
        // production_step may have inserted units before this one, so the index is found again
        // before the link is cleared.
        i = relocate(i, id);
        at(i).linked_unit.reset();
        return training_pacing(i);
    }
    // Production is stepped on each tick that gets here, not only at the end of a cycle; it is
    // told which of the two it is.
    economy::production_step(w_, i, done);
}

void Tick::tower(std::size_t i) {
    Unit& u = at(i);
    u.linked_unit.reset();
    // The tower falls back to a guard order without a target each cycle. Low bit 0 in a means that
    // b names no unit, as strike reads it.
    u.order.tag = kTagGuard;
    u.order.a = 0;
    if ((flags_of(u) & udta::kFlagCanAttack) == 0) return;
    const auto target = orders::find_target_in_range(w_, i, std::nullopt, true);
    // The target must exist before at_unit is called, because that function dereferences the index
    // unchecked.
    if (target && w_.find_unit(*target)) battle::fire(w_, i, at_unit(*target), true);
}

void Tick::circle_of_power(std::size_t i) {
    Unit& circle = at(i);
    // The long wait spaces out the checks of the circle, which run only when its animation cycle
    // ends.
    circle.anim_wait = kCircleWait;
    const auto kind = w_.objective.kind;
    // For other kinds of objective the value is taken as 0, so no unit is counted as marked below.
    const std::uint32_t g =
        (kind == victory::Objective::CountingDefeat || kind == victory::Objective::Mission)
            ? w_.objective.a
            : 0;
    const std::uint8_t viewer = w_.viewer();
    // hidden_from holds one bit per player: for viewer 2, a value of 4 means unseen. A viewer
    // outside the playable slots is never treated as unseeing.
    const bool unseen = viewer < world::kPlayableSlots && ((circle.hidden_from >> viewer) & 1) != 0;
    for (std::int32_t y = circle.tile.y; y < circle.tile.y + circle.height; ++y) {
        for (std::int32_t x = circle.tile.x; x < circle.tile.x + circle.width; ++x) {
            if (!w_.terrain.on_map(x, y)) continue;
            const auto& cell = w_.ground_occupants[w_.terrain.index(x, y)];
            Unit* u = cell ? w_.find_unit(*cell) : nullptr;
            // On a person's unit, rescuable means not yet counted. Clearing it at the end of the
            // loop lets each unit count once, however long it stays on the circle.
            if (!u || !u->rescuable || u->owner >= world::kPlayerSlots ||
                w_.players[u->owner].owner_code != world::kPerson) {
                continue;
            }
            const bool marked = (flags_of(*u) & udta::kFlagObjectiveUnit) != 0 && (g & 0x1000) != 0;
            w_.view.sound_events.push_back({world::SoundEvent::Unit, circle.inside, unseen,
                                            circle.tile.x, circle.tile.y, kCircleSound});
            std::uint16_t& count = w_.players[u->owner].objective_count;
            // The low bits count units, and a marked one adds 4096 on top: a count of 2 becomes 3
            // for a plain unit and 4099 for a marked one.
            count = static_cast<std::uint16_t>(count + (marked ? 4097 : 1));
            u->rescuable = false;
        }
    }
}

void Tick::training_pacing(std::size_t i) {
    Unit& u = at(i);
    // The type test also protects the subtraction below, which would wrap for a type lower than
    // the first building.
    if (u.owner >= world::kPlayableSlots || w_.players[u.owner].owner_code != world::kComputer ||
        u.dying || u.construction || u.unit_type < udta::kTypeFirstBuilding || !w_.ai_tables) {
        return;
    }
    const auto bytes = w_.ai_tables->bytes();
    // The table has two bytes per building type, so the fourth building type is read 6 bytes after
    // the player's start.
    const std::size_t at_byte = std::size_t{w_.ai_players[u.owner].train_intervals_at} +
                                2 * (std::size_t{u.unit_type} - udta::kTypeFirstBuilding);
    if (at_byte + 2 > bytes.size()) return;
    const std::uint16_t period = le::u16(bytes, at_byte);
    if (period == kNeverTrain) return;
    const std::uint16_t before = u.training_count++;
    // The count before the increment is compared, and it has to exceed the period. With a period
    // of 3, calls seeing 0, 1, 2 and 3 return, and the fifth, seeing 4, resets the count and
    // trains.
    if (period >= before) return;
    u.training_count = 0;
    training_ai::run(w_, i);
}

void Tick::mobile(std::size_t i, const Unit& u, const Animated& a) {
    const std::uint32_t id = u.id;
    // Strikes count only in the attack stage, and are dropped if the unit is guarded against
    // striking while another order waits.
    if (a.step.strikes > 0 && u.anim_stage == kAttackStage && (!u.strike_guard || !u.next_order)) {
        for (std::uint8_t s = 0; s < a.step.strikes; ++s) {
            // One animation step can hold several strikes, and each may insert units, so the index
            // is found again before each one.
            i = relocate(i, id);
            strike(i);
        }
    }
    if (!a.done) return;
    i = relocate(i, id);
    Unit& v = at(i);
    // At the end of a cycle the pixel position snaps to the tile, 32 pixels each: tile (3,5) gives
    // (96,160). Any drift from the animation's offsets ends here.
    w_.units.set_pixel(v, {v.tile.x * 32, v.tile.y * 32});
    if (auto next = std::exchange(v.next_order, std::nullopt))
        return orders::continue_with(w_, i, *next);
    if (!v.chasing) return orders::unit_tick(w_, i);
    const Point tile = v.tile;
    // Remembered before the order runs, to tell afterwards whether the attack was restarted in
    // between.
    const std::uint32_t restarts = w_.attack_restarts;
    const bool ok = orders::check_attack_target(w_, i);
    orders::unit_tick(w_, i);
    Unit& after = at(relocate(i, id));
    // The chase goes on if the target check passed, the order is still to attack a unit and no
    // restart was counted. Otherwise it ends, but only if the unit is still on the tile it started
    // from; one that moved keeps the flag.
    if (ok && after.order.tag == kTagAttackUnit && w_.attack_restarts == restarts) return;
    if (after.tile == tile) after.chasing = false;
}

std::optional<std::uint32_t> Tick::strike_target(const Order& o) const {
    // Gives the unit whose owner gets to see the striker. Shots at walls or ground, guard shots
    // and other spells give none, so they reveal nobody through this path.
    switch (o.tag) {
        case kTagAttack:
        case kTagAttackUnit:
        case kTagStandGroundAttack:
        case kTagHoldAttack:
            return o.a;
        case kTagDemolish:
            return o.unit_ab();
        case kTagCast:
            if (o.flag == kRevealingSpellA || o.flag == kRevealingSpellB) return o.unit_ab();
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

battle::FireTarget Tick::at_unit(std::uint32_t id) const {
    const auto index = w_.unit_index(id);
    const Unit& t = w_.units[*index];
    // Aims at the middle of the target, 16 pixels per tile of its size: a unit 2 tiles wide at x
    // 64 is aimed at x 96.
    return {index, {t.pixel.x() + 16 * t.width, t.pixel.y() + 16 * t.height}};
}

void Tick::strike(std::size_t i) {
    Unit& u = at(i);
    // Striking ends invisibility and may reveal the striker even if the blow then proves out of
    // reach, since both come before the reach test.
    u.invisibility_timer = 0;
    // Copied, so the rest of the strike works from the order as it stood, whatever the calls below
    // do to the unit.
    const Order order = u.order;
    if (const auto target = strike_target(order)) {
        const Unit* t = w_.find_unit(*target);
        if (t && t->owner < world::kPlayableSlots && t->owner != u.owner)
            vision::reveal_strike(w_, u.key, t->owner, u.tile.x, u.tile.y, 2);
    }
    const auto fire_at = [&](std::uint32_t id) {
        if (w_.find_unit(id)) battle::fire(w_, i, at_unit(id), false);
    };
    if (!strike_reaches(u, order)) return;
    switch (order.tag) {
        case kTagCast:
            return spells::cast_step(w_, i);
        case kTagAttack:
        case kTagAttackUnit:
        case kTagStandGroundAttack:
        case kTagHoldAttack:
            return fire_at(order.a);
        case kTagAttackWall:
        case kTagAttackGround: {
            // The order holds tile coordinates; the aim is the tile's centre, so tile 5 gives 5 *
            // 32 + 16 = 176.
            const Point aim{static_cast<std::int32_t>(order.a * 32 + 16),
                            static_cast<std::int32_t>(order.b * 32 + 16)};
            return battle::fire(w_, i, {std::nullopt, aim}, false);
        }
        case kTagGuard:
            // The low bit of a says whether b names a target; a guard without one strikes at
            // nothing.
            if ((order.a & 1) != 0) fire_at(order.b);
            return;
        default:
            return;
    }
}

// Whether the blow of this strike reaches what the order aims at. A target that is gone is
// left to the strike itself, which ends or ignores it as before.
bool Tick::strike_reaches(const Unit& u, const Order& order) const {
    const std::int32_t weapon = battle::attack_range(w_, u);
    const auto weapon_reaches = [&](std::uint32_t id) {
        const Unit* t = w_.find_unit(id);
        // Either measure is enough: the normal attack range test, or the gap between the two
        // footprints held against the weapon's range.
        return !t || battle::in_attack_range(w_, u, *t) ||
               battle::strike_reaches(battle::footprint_gap(u, *t), weapon);
    };
    switch (order.tag) {
        case kTagCast: {
            const std::uint8_t spell = order.flag;
            if (spell == kSpellInPlace || spell == kSpellFacingKept) return true;
            // A caster that is not on the ground layer gets one tile more reach.
            const std::int32_t reach =
                orders::cast_range(spell) + (u.layer == world::Layer::Ground ? 0 : 1);
            if (!spells::targets_unit(spell))
                return battle::strike_reaches(world::chebyshev(order.point_xy(), u.tile), reach);
            // Measured as the caster's approach measures its arrival.
            const Unit* t = order.unit_ab() ? w_.find_unit(*order.unit_ab()) : nullptr;
            // The smaller of two distances counts: the gap between footprints and the distance to
            // the approach point. A caster that has arrived by either measure is not refused.
            return !t ||
                   battle::strike_reaches(
                       std::min(battle::footprint_gap(u, *t),
                                world::chebyshev(movement::approach_point(w_, u, *t), u.tile)),
                       reach);
        }
        case kTagAttack:
        case kTagAttackUnit:
        case kTagStandGroundAttack:
        case kTagHoldAttack:
            return weapon_reaches(order.a);
        case kTagGuard:
            return (order.a & 1) == 0 || weapon_reaches(order.b);
        case kTagAttackWall:
        case kTagAttackGround:
            return battle::strike_reaches(world::chebyshev({static_cast<std::int32_t>(order.a),
                                                            static_cast<std::int32_t>(order.b)},
                                                           u.tile),
                                          weapon);
        default:
            return true;
    }
}

// ---- The phases after the unit pass

bool gone_building(const World& world, std::uint32_t id) {
    const Unit* u = world.find_unit(id);
    // An id whose unit is dying or is no longer a building counts as gone too, so its entries go
    // before the record itself does.
    return !u || u->dying || !u->is_building;
}

void selection_upkeep(World& world) {
    for (std::uint8_t p = 0; p < world::kPlayerSlots; ++p) select::upkeep(world, p);
}

void lower_alert_timers(World& world) {
    for (std::uint16_t& t : world.view.alert_timers) {
        if (t != 0) --t;
    }
}

}  // namespace

void run(World& world, std::span<const world::Command> commands, Trace* trace) {
    Tick tick(world, trace);
    // Commands are applied before the pause test, so they take effect even in a paused world.
    tick.phase(Phase::Commands);
    world.apply_commands(commands);
    tick.phase(Phase::Pause);
    if (world.paused) {
        // The tick number advances during a pause as well, so it counts calls of run, not ticks in
        // which units moved.
        ++world.tick;
        return;
    }
    if (!world.order_queue.empty()) {
        tick.phase(Phase::ShiftQueues);
        orders::run_shift_queues(world);
    }
    tick.phase(Phase::SeenBy);
    vision::update_seen_by(world);
    tick.phase(Phase::AttackAi);
    // Stays set well beyond the walk, until the tick is counted, so missiles, construction and the
    // later phases run with it set too.
    world.in_unit_pass = true;
    attack_ai::run(world);
    tick.phase(Phase::VisionRefresh);
    // Must come before the unit pass, where each unit reads refresh_now to decide whether to
    // update its vision.
    world.vision.count_down_refresh(world.rules.enhanced, world.fog_of_war);
    tick.phase(Phase::UnitPass);
    tick.unit_pass();
    tick.phase(Phase::EndUnitPass);
    // Cleared so that later phases do not take the last unit walked for one being stepped.
    world.current_unit.reset();
    tick.phase(Phase::Missiles);
    battle::step_missiles(world);
    tick.phase(Phase::Construction);
    build::step_construction(world);
    tick.phase(Phase::RunesAndUpkeep);
    spells::step_runes(world);
    spells::step_upkeep(world);
    tick.phase(Phase::DrawOrder);
    world.sort_draw_order();
    tick.phase(Phase::HiddenFrom);
    vision::update_hidden_from(world);
    tick.phase(Phase::Victory);
    victory::check_victory(world);
    tick.phase(Phase::SelectionUpkeep);
    selection_upkeep(world);
    tick.phase(Phase::RallyPoints);
    std::erase_if(world.rally_points, [&](const auto& e) { return gone_building(world, e.first); });
    tick.phase(Phase::ProductionQueues);
    std::erase_if(world.production_queues,
                  [&](const auto& e) { return gone_building(world, e.first); });
    // The removed units leave the draw order and the unit list in one pass.
    tick.phase(Phase::DrawList);
    tick.phase(Phase::Compaction);
    // Runs after the phases that still look up dying units. Removing records earlier would shift
    // the indices that the unit rules hold during the walk.
    world.remove_marked_units();
    tick.phase(Phase::AlertTimers);
    lower_alert_timers(world);
    // These counters go down on even ticks only, so a count of 10 takes about 20 ticks to run out.
    if (world.tick % 2 == 0) {
        tick.phase(Phase::TimedEntries);
        world::tick_down_counters(world.view.timed_entries);
    }
    if (!world.view.live_refs.empty()) {
        tick.phase(Phase::LiveRefs);
        // Comes after the compaction, so references to units removed in this very tick are dropped
        // as well.
        world::retain_existing_units(world.view.live_refs, world);
    }
    tick.phase(Phase::CountTick);
    world.in_unit_pass = false;
    ++world.tick;
}

}  // namespace kh::step
