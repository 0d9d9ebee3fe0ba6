/*
 * Runs the economy of the simulation: prices, food, building jobs, construction sites and unit
 * conversion. A command enters through production_command, which starts a job on the building or
 * puts it in the building's queue; either way the price is paid at once and a research bit is set
 * in the player's in-progress mask. production_step then advances the running job, finish_job
 * clears it and delivers the unit, building type or research, and the next waiting job gets its
 * turn. Cancelled jobs give their price back and clear their research bit, so payment and mask
 * must change together on both paths.
 */
#include "sim/economy.h"

#include <algorithm>

#include "base/result.h"
#include "sim/ai/ai_start.h"
#include "sim/ai/attack_ai.h"
#include "sim/ai/worker_ai.h"
#include "sim/cheats.h"
#include "sim/movement.h"
#include "sim/orders.h"
#include "sim/placement.h"
#include "sim/queue.h"
#include "sim/rally.h"
#include "sim/tech.h"
#include "sim/units.h"
#include "sim/world/queries.h"
#include "sim/world/world.h"

namespace kh::economy {

namespace {

using world::Order;
using world::OrderKind;
using world::Player;
using world::ProductionJob;
using world::ProductionKind;
using world::Unit;
using world::World;

constexpr std::uint32_t kFarmFood = 4;
constexpr std::uint32_t kHallFood = 1;
constexpr std::uint32_t kEnhancedFoodCap = 200;
constexpr std::uint8_t kHumanFarm = 58;
constexpr std::uint8_t kOrcFarm = 59;
constexpr std::uint8_t kFirstUneatingType = 55;  // 55, 56 and the critter 57 eat nothing
constexpr std::uint8_t kHumanBarracks = 60;
constexpr std::uint8_t kOrcBarracks = 61;
constexpr std::uint8_t kJobAnimation = 5;
constexpr std::uint8_t kStandAnimation = 2;
constexpr std::uint8_t kFastProductionSteps = 10;
// The ring limit finish_training gives to its search for an exit tile; when no tile is found, the
// unit is not made and its price comes back.
constexpr std::int32_t kTrainRings = 12;
constexpr std::uint32_t kConversionBit =
    0x10000;  // archers become rangers, axe throwers berserkers
constexpr std::uint32_t kSpellConversionBit = 0x100000;  // mages and death knights convert
constexpr std::uint32_t kSpellBit0 = 0x1;
constexpr std::uint32_t kSpellBit10 = 0x400;
constexpr std::uint8_t kInitialCasterMana = 85;
constexpr std::uint8_t kInitialManaTimer = 40;

Player& owner_of(World& world, const Unit& unit) {
    KH_VERIFY(unit.owner < world::kPlayerSlots);
    return world.players[unit.owner];
}

const Player& player_at(const World& world, std::uint8_t player) {
    KH_VERIFY(player < world::kPlayerSlots);
    return world.players[player];
}

// The row of an upgrade-table item: its bit and level slot, both 0 past the table.
struct ResearchRow {
    std::uint32_t bit = 0;
    std::uint16_t slot = 0;
};
// A zero bit makes the row harmless to the masks: setting or clearing it changes nothing, and
// finish_research returns early because the bit never tests as in progress.
ResearchRow research_row(const World& world, std::uint8_t item) {
    if (item >= world.upgrades.size()) return {};
    return {world.upgrades[item].mask, world.upgrades[item].group};
}

bool fast_production(const World& world) { return (world.cheat_flags & cheats::kFastBuild) != 0; }

// A type with 0 hit points in the table counts as 1, which keeps the upper bound of the clamp in
// hp_after_change from falling below its lower bound of 1.
std::uint16_t max_hp(const World& world, std::uint8_t type) {
    return std::max<std::uint16_t>(world.unit_type(type).hit_points, 1);
}

// Hit points after a change of type, moved by the difference of the two maximums.
std::uint16_t hp_after_change(const World& world, std::uint16_t hp, std::uint8_t from,
                              std::uint8_t to, std::int32_t ceiling) {
    // The damage taken is carried over: 40 of 60 becomes 80 when the new maximum is 100. The sum
    // is signed because a smaller type can push it below zero: 10 of 100 changed to a maximum of
    // 50 gives -40, which is clamped to 1.
    const std::int32_t v = std::int32_t{hp} + max_hp(world, to) - max_hp(world, from);
    return static_cast<std::uint16_t>(std::clamp(v, 1, ceiling));
}

// The building can do the job at all (the cost aside).
bool job_allowed(const World& world, const Unit& b, std::uint8_t kind, std::uint8_t item) {
    switch (kind) {
        case kTrain:
            return tech::can_train(world, b.owner, b.unit_type, item);
        case kUpgradeBuilding:
            return tech::can_upgrade_building(world, b.owner, b.unit_type, item);
        // An upgrade must also pass the owner's level check, while a spell only has to be offered
        // by this building type. Whether the same research is already running is tested by the
        // callers.
        case kResearch:
            return tech::offers_research(b.unit_type, item) &&
                   tech::upgrade_level_ok(world, b.owner, item);
        case kResearchSpell:
            return tech::offers_research(b.unit_type, item);
        default:
            return false;
    }
}

bool idle_finished_building(const Unit& b) {
    return !b.dying && b.is_building && !b.construction && !b.appearance;
}

// The recomputed combat and vision bytes of the owner's upgrade levels.
void derive_levels(Player& p) {
    // Rebuilds the derived bytes from the levels, so it must run after each change of
    // upgrade_levels. combat_level takes slots 1, 0, 2, 3, 4 and 6 in that order; the first two
    // are swapped.
    const auto& l = p.upgrade_levels;
    world::PlayerDerived& d = p.derived;
    d.regeneration = l[10] != 0;
    d.range_flag_18 = l[8] != 0;
    d.range_bonus_19 = l[8] != 0 ? 1 : 0;  // research gives one tile
    d.sight_flag_18 = l[9] != 0;
    d.sight_flag_19 = l[9] != 0;
    d.combat_level = {l[1], l[0], l[2], l[3], l[4], l[6]};
}

void finish_upgrade(World& world, std::size_t i, std::uint8_t to) {
    Unit& b = world.units[i];
    Player& owner = owner_of(world, b);
    ++owner.buildings_passed;
    // The old type is saved before set_type overwrites it, because the hit points move by the
    // difference between the two maximums.
    const std::uint8_t from = b.unit_type;
    world.units.set_type(b, to);
    b.hit_points = hp_after_change(world, b.hit_points, from, to, max_hp(world, to));
    if (world.unit_type(to).flags & udta::kFlagTower)
        orders::continue_with(world, i, Order::of_optional_unit(OrderKind::Guard, std::nullopt));
    // The unit is read again by index, so nothing below leans on the reference taken before
    // orders::continue_with ran.
    Unit& u = world.units[i];
    if (world.rules.enhanced && udta::is_hall_type(to) && u.owner == world.viewer())
        push_work_complete(world, u.unit_type, u.tile);
}

void finish_training(World& world, std::size_t i, std::uint8_t item) {
    // A copy, not a reference, so the building's owner, tile and id stay readable after spawn_unit
    // has added a unit to the world.
    const Unit b = world.units[i];
    const placement::Rect r{b.tile.x, b.tile.y, b.width, b.height};
    const auto tile =
        placement::search_ring(world, r, b.tile, kTrainRings, world.terrain.width,
                               placement::kind_for(world.unit_type(item).flags), std::nullopt);
    const auto id =
        tile ? units::spawn_unit(world, item, b.owner, tile->x, tile->y, 0) : std::nullopt;
    // A missing exit tile and a refused spawn end the same way: the player gets the unit's table
    // price back and an event naming the type, and the job is still over.
    if (!id) {
        refund(owner_of(world, b), unit_cost(world.unit_type(item)));
        world.game_events.push_back({world::GameEvent::Production, b.owner, item, 0, 0});
        return;
    }
    world.push_unit_alert(*id, b.tile.x, b.tile.y);
    rally::send_to_rally_point(world, b.id, *id);
}

void finish_research(World& world, std::size_t i, std::uint8_t kind, std::uint8_t item,
                     bool completed) {
    // The id, owner and tile are copied out first, since the event and the voice at the end need
    // them after convert_units may have changed units.
    const Unit& b = world.units[i];
    const std::uint32_t id = b.id;
    const std::uint8_t owner_slot = b.owner;
    const Point at = b.tile;
    Player& p = owner_of(world, b);
    const ResearchRow row = research_row(world, item);
    // The dereference below relies on kind being kResearch or kResearchSpell, as research_mask
    // gives null for the others; finish_job handles kinds 0 and 1 itself.
    std::uint32_t* mask = research_mask(p, kind);
    // The in-progress bit is the proof that this research is owed a result. Without it there is
    // neither an effect nor a refund, so one set bit pays out at most once.
    if ((*mask & row.bit) == 0) return;
    *mask &= ~row.bit;
    if (!completed) return refund(p, job_cost(world, kind, item));
    if (kind == kResearch) {
        // Only slots 0 to 10 carry a level. An item with a higher slot skips this step but can
        // still trigger the conversion below through its bit.
        if (row.slot <= 10) {
            std::uint8_t& level = p.upgrade_levels[row.slot];
            // The level stops at 255; wrapping to 0 would make derive_levels switch the bonus off.
            if (level < 255) ++level;
            derive_levels(p);
        }
        if (row.bit == kConversionBit) {
            convert_units(world, owner_slot, 8, 18);
            convert_units(world, owner_slot, 9, 19);
        }
    } else {
        p.alow_known_spells |= row.bit;
        if (row.bit == kSpellConversionBit) {
            // Besides its own bit, this research grants spell bits 0 and 10, each only if the
            // player's alow_spells permits it.
            if (p.alow_spells & kSpellBit0) p.alow_known_spells |= kSpellBit0;
            convert_units(world, owner_slot, 6, 12);
            if (p.alow_spells & kSpellBit10) p.alow_known_spells |= kSpellBit10;
            convert_units(world, owner_slot, 7, 13);
        }
    }
    if (!world.rules.enhanced) return;
    world.game_events.push_back({world::GameEvent::ProductionAt, owner_slot, 0, at.x, at.y});
    // The index is looked up again by id, and the voice is left out if the building is no longer
    // found.
    const auto index = world.unit_index(id);
    if (owner_slot == world.viewer() && index)
        push_work_complete(world, world.units[*index].unit_type, at);
}

// A job queued behind the running one, if the building's queue takes it.
bool may_queue(const World& world, const Unit& b, std::uint8_t kind, std::uint8_t item) {
    const auto waiting = queue::production_queue_of(world, b.id);
    // Looks at the job the new one would follow: the last waiting one, or the running one if none
    // waits. Nothing may follow a building upgrade, since job_allowed judges by the present type,
    // which the upgrade will change. The caller must have checked that a job is running, or
    // appearance would be empty here. The queue limit does not count the running job.
    const ProductionKind last = waiting.empty() ? b.appearance->kind : waiting.back().kind;
    if (last == ProductionKind::UpgradeBuilding || waiting.size() >= queue::kQueueLimit)
        return false;
    if (!job_allowed(world, b, kind, item)) return false;
    return kind < kResearch || !queue::research_in_progress(world, b.owner, kind, item);
}

void convert_one(World& world, Unit& u, std::uint8_t from, std::uint8_t to) {
    world.units.set_type(u, to);
    // The ceiling is the field's own range, not the new type's maximum, so hit points already
    // above the old maximum keep their surplus. finish_upgrade caps at the new maximum instead.
    u.hit_points = hp_after_change(world, u.hit_points, from, to, 65535);
    const world::UnitType& t = world.unit_type(to);
    // The mana byte is reset whatever it held before: casters get the fixed starting amount and
    // timer, other types just 1 or 0 from has_mana.
    if ((t.flags & udta::kFlagCaster) == 0) {
        u.mana = t.has_mana ? 1 : 0;
    } else {
        u.mana = kInitialCasterMana;
        u.mana_timer = kInitialManaTimer;
    }
    if (u.order.is(OrderKind::Patrol)) u.order.set_point_xy(u.tile);
}

}  // namespace

void push_work_complete(World& world, std::uint8_t unit_type, Point at) {
    const std::uint64_t sound = 3 + (unit_type == udta::kTypeHumanWorker ? 256 : 0);
    world.view.sound_events.push_back({world::SoundEvent::Voice, false, false, at.x, at.y, sound});
    world::note_point(world.view, at.x, at.y);
}

// ---- Prices and food

std::uint32_t food_supply(const World& world, std::uint8_t player) {
    std::uint32_t food = 0;
    for (const Unit& u : world.units) {
        if (u.owner != player || u.construction || u.dying) continue;
        if (u.unit_type == kHumanFarm || u.unit_type == kOrcFarm) food += kFarmFood;
        if (udta::is_hall_type(u.unit_type)) food += kHallFood;
    }
    // The cap applies to the total and not to each building: 50 farms and a hall give 201, which
    // counts as 200 under Enhanced rules.
    return world.rules.enhanced ? std::min(food, kEnhancedFoodCap) : food;
}

std::uint32_t food_used(const World& world, std::uint8_t player) {
    std::uint32_t used = 0;
    for (const Unit& u : world.units) {
        // Units inside a building or transport still count, since being inside is not tested.
        // Units in training do not count until they are spawned.
        if (u.owner != player || u.is_building || u.dying) continue;
        if (u.unit_type >= kFirstUneatingType && u.unit_type <= udta::kTypeCritter) continue;
        // Catches types outside the 55 to 57 range that the unit table marks as critters.
        if ((world.unit_type(u.unit_type).flags & udta::kFlagCritter) == 0) ++used;
    }
    return used;
}

std::uint8_t check_cost(const World& world, std::uint8_t player, const Cost& cost, bool feed) {
    // The comparison includes equality because the new unit needs a food of its own: with 5 used
    // of 5 supplied, one more does not fit. Lacks are tested in a fixed order and only the first
    // is reported, so a player short of food and gold hears about food.
    if (feed && food_used(world, player) >= food_supply(world, player)) return kLackFood;
    const Player& p = player_at(world, player);
    if (p.gold < cost.gold) return kLackGold;
    if (p.lumber < cost.lumber) return kLackLumber;
    if (p.oil < cost.oil) return kLackOil;
    return kAffordable;
}

bool check_cost_alert(World& world, std::uint8_t player, const Cost& cost, bool feed) {
    const std::uint8_t code = check_cost(world, player, cost, feed);
    if (code == kAffordable) return true;
    world.game_events.push_back({world::GameEvent::ResourceLacking, player, code, 0, 0});
    return false;
}

Cost job_cost(const World& world, std::uint8_t kind, std::uint8_t item) {
    if (kind <= kUpgradeBuilding) {
        return item < world.unit_types.size() ? unit_cost(world.unit_types[item]) : Cost{};
    }
    if (item >= world.upgrades.size()) return {};
    const world::Upgrade& u = world.upgrades[item];
    return {u.gold, u.lumber, u.oil};
}

std::uint16_t job_steps(const World& world, std::uint8_t kind, std::uint8_t item) {
    std::uint8_t time = 0;
    if (kind <= kUpgradeBuilding) {
        if (item < world.unit_types.size()) time = world.unit_types[item].build_time;
    } else if (item < world.upgrades.size()) {
        time = world.upgrades[item].time;
    }
    // Doubling a time byte reaches 510, so the result needs 16 bits. A time of 0 gives a job
    // without steps, which production_step finishes without dividing by its length.
    return static_cast<std::uint16_t>(2 * time);
}

void pay(Player& player, const Cost& cost) {
    // The stocks are unsigned, so paying more than is there would wrap to a huge stock; callers
    // must run check_cost first.
    KH_VERIFY_THAT(
        player.gold >= cost.gold && player.lumber >= cost.lumber && player.oil >= cost.oil,
        "a price is paid only when it is affordable");
    player.gold -= cost.gold;
    player.lumber -= cost.lumber;
    player.oil -= cost.oil;
}

void refund(Player& player, const Cost& cost) {
    const auto add = [](std::uint32_t& stock, std::uint32_t amount) {
        if (stock >= kStockLimit) return;  // a stock past the limit (a damaged save) stays
        // The sum is taken in 64 bits so that it cannot wrap before the limit is applied:
        // 2147483640 plus 100 ends at 2147483647.
        stock = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(std::uint64_t{stock} + amount, kStockLimit));
    };
    add(player.gold, cost.gold);
    add(player.lumber, cost.lumber);
    add(player.oil, cost.oil);
}

Cost unit_cost(const world::UnitType& t) { return {t.gold_cost, t.lumber_cost, t.oil_cost}; }

// The price recorded when the job was queued, which stays right even if convert_units has since
// changed the job's item.
Cost paid_for(const world::QueuedJob& job) { return {job.gold, job.lumber, job.oil}; }

std::uint32_t research_bit(const World& world, std::uint8_t item) {
    return research_row(world, item).bit;
}

std::uint32_t* research_mask(Player& p, std::uint8_t kind) {
    if (kind == kResearch) return &p.alow_upgrades_researching;
    if (kind == kResearchSpell) return &p.alow_spells_researching;
    return nullptr;
}

void refund_job(const World& world, Player& owner, const world::QueuedJob& job) {
    refund(owner, paid_for(job));
    // Training and building upgrades have no mask, so for them only the price comes back.
    if (std::uint32_t* mask = research_mask(owner, static_cast<std::uint8_t>(job.kind)))
        *mask &= ~research_bit(world, job.item);
}

// ---- Jobs

bool start_job(World& world, std::size_t unit_index, std::uint8_t kind, std::uint8_t item,
               bool alert) {
    const Unit& b = world.units[unit_index];
    // All the tests come before the first change, so a refused job leaves stocks, masks and the
    // building as they were; at most the lacking-resource event is added.
    if (!idle_finished_building(b) || !job_allowed(world, b, kind, item)) return false;
    // One research at a time per player, as the queue already keeps it.
    if (kind >= kResearch && queue::research_in_progress(world, b.owner, kind, item)) return false;
    const Cost cost = job_cost(world, kind, item);
    const bool feed = kind == kTrain;
    const bool affordable = alert ? check_cost_alert(world, b.owner, cost, feed)
                                  : check_cost(world, b.owner, cost, feed) == kAffordable;
    if (!affordable) return false;
    Unit& u = world.units[unit_index];
    Player& p = owner_of(world, u);
    pay(p, cost);
    // Counts the player's running training jobs; finish_job takes it back whether the job
    // completes or is cancelled.
    if (kind == kTrain) ++p.job_counter;
    if (std::uint32_t* mask = research_mask(p, kind)) *mask |= research_bit(world, item);
    u.appearance = ProductionJob{
        static_cast<ProductionKind>(kind), item, job_steps(world, kind, item), 0, false, false};
    // While a building works, its mana byte shows the job's progress from 0 to 255. It starts at
    // 1, production_step rewrites it and finish_job sets it to 0.
    u.mana = 1;
    return true;
}

void production_step(World& world, std::size_t unit_index, bool advance) {
    Unit& u = world.units[unit_index];
    if (!advance || !u.is_building || u.construction || !u.appearance) return;
    ProductionJob& job = *u.appearance;
    // The first advance only starts the work animation. With the steps and the closing advance, a
    // job of 4 steps takes 6 advances at normal speed: one to animate, four to count, one to
    // finish.
    if (!job.animating) {
        job.animating = true;
        return movement::show_animation(world, u, kJobAnimation, 3);
    }
    if (!job.stop_requested && job.done < job.total) {
        const std::uint16_t step = fast_production(world) ? kFastProductionSteps : 1;
        // A fast step may overshoot, so it is capped at the total: 115 of 120 plus 10 gives 120.
        job.done = static_cast<std::uint16_t>(std::min<std::uint32_t>(job.done + step, job.total));
        // The total cannot be 0 here because done was below it. The product is taken in 32 bits;
        // 30 of 120 steps gives 63.
        u.mana = static_cast<std::uint8_t>(std::uint32_t{job.done} * 255 / job.total);
        return;
    }
    // The id is kept because finishing can change the unit list. The queue moves on only if the
    // building can still be found, and it does so after a stopped job too.
    const std::uint32_t id = u.id;
    finish_job(world, unit_index, !job.stop_requested, true);
    if (const auto index = world.unit_index(id)) queue::start_next(world, *index);
}

bool finish_job(World& world, std::size_t unit_index, bool completed, bool pause_animation) {
    Unit& u = world.units[unit_index];
    if (!u.appearance) return false;
    // The job is copied before reset destroys it, and the building is idle again by the time the
    // result is delivered. The finishing code below therefore sees no running job on it.
    const ProductionJob job = *u.appearance;
    const std::uint8_t kind = static_cast<std::uint8_t>(job.kind);
    u.appearance.reset();
    u.mana = 0;
    if (job.animating) movement::show_animation(world, u, kStandAnimation, 1);
    if (kind == kTrain) {
        std::uint16_t& training = owner_of(world, u).job_counter;
        // The test keeps the unsigned counter from wrapping to 65535 when it is already 0.
        if (training > 0) --training;
    }
    if (pause_animation) u.anim_wait = 3;
    switch (kind) {
        case kTrain:
        case kUpgradeBuilding:
            if (!completed) {
                // The running job does not record what was paid, so the refund comes from the unit
                // table, unlike refund_job for waiting jobs.
                refund(owner_of(world, u), unit_cost(world.unit_type(job.item)));
            } else if (kind == kTrain) {
                finish_training(world, unit_index, job.item);
            } else {
                finish_upgrade(world, unit_index, job.item);
            }
            return true;
        default:
            finish_research(world, unit_index, kind, job.item, completed);
            return true;
    }
}

bool abort_production(World& world, std::size_t unit_index) {
    // The running job is cancelled first, then the waiting ones. The result speaks of the running
    // job alone: false can still mean that queued jobs were refunded.
    const bool had_job = finish_job(world, unit_index, false, false);
    const Unit& b = world.units[unit_index];
    const auto entry = world.production_queues.find(b.id);
    if (entry == world.production_queues.end()) return had_job;
    // The list is moved out before its entry is erased, so the jobs outlive the queue and can
    // still be refunded.
    const std::vector<world::QueuedJob> waiting = std::move(entry->second);
    world.production_queues.erase(entry);
    Player& p = owner_of(world, b);
    for (const world::QueuedJob& job : waiting) refund_job(world, p, job);
    return had_job;
}

void production_command(World& world, std::uint8_t player, std::uint32_t building_id,
                        std::uint8_t kind, std::uint8_t item) {
    const auto index = world.unit_index(building_id);
    // A command for an unknown building, another player's building or an unknown kind is dropped
    // without an event.
    if (!index || world.units[*index].owner != player || kind > kResearchSpell) return;
    const Unit& b = world.units[*index];
    // Everything that cannot queue goes to start_job, which itself refuses a dying, unfinished or
    // busy building. Without the queue extra, a second job on a busy building is therefore turned
    // down there.
    if (!world.rules.extras.production_queue || b.dying || b.construction || !b.appearance) {
        start_job(world, *index, kind, item, true);
        return;
    }
    if (!may_queue(world, b, kind, item)) return;
    const Cost cost = job_cost(world, kind, item);
    // Food is checked against living units only, so several waiting training jobs can pass on the
    // same free food.
    if (!check_cost_alert(world, player, cost, kind == kTrain)) return;
    Player& p = world.players[player];
    pay(p, cost);
    if (std::uint32_t* mask = research_mask(p, kind)) *mask |= research_bit(world, item);
    // The price is stored with the job so that refund_job returns exactly what was paid. The entry
    // is created if the building had no queue. job_counter is left alone, as it follows running
    // jobs.
    world.production_queues[building_id].push_back(
        {static_cast<ProductionKind>(kind), item, cost.gold, cost.lumber, cost.oil});
}

// ---- Sites

std::string_view message(SiteError e) {
    switch (e) {
        case SiteError::NoRoom:
            return "the site does not fit on the map";
        case SiteError::NoUnitKey:
            return "the player has no room for another unit";
    }
    // Reached only by a value outside the enum, such as one cast from a number.
    return "unknown site error";
}

std::expected<std::uint32_t, SiteError> begin_site(World& world, std::uint8_t type,
                                                   std::uint8_t player, std::int32_t x,
                                                   std::int32_t y) {
    const world::UnitType& t = world.unit_type(type);
    const std::uint16_t hp_max = max_hp(world, type);
    std::uint32_t time = t.build_time;
    if (world.rules.enhanced) {
        const Player& p = player_at(world, player);
        // In a multiplayer game under Enhanced rules, a capped type builds no slower than the farm
        // of the player's race: a time of 200 against a farm's 100 becomes 100. Computer players
        // keep the table time.
        if (world.rules.multiplayer && p.owner_code != world::kComputer &&
            (t.flags & udta::kFlagSiteCapped) != 0) {
            const std::uint8_t farm = p.race == 1 ? kOrcFarm : kHumanFarm;
            time = std::min<std::uint32_t>(time, world.unit_type(farm).build_time);
        }
        time = std::max<std::uint32_t>(time, 1);
    }
    const auto id = units::spawn_unit(world, type, player, x, y, 0);
    if (!id) {
        // The spawn does not say why it failed, so the footprint is tested here to choose the
        // error. The sums are 64-bit to keep a large x or y from overflowing. On a map 128 wide, a
        // type 4 wide fits at x 124 but not at 125.
        const bool fits =
            x >= 0 && y >= 0 &&
            std::int64_t{x} + std::max<std::uint16_t>(t.size_w, 1) <= world.terrain.width &&
            std::int64_t{y} + std::max<std::uint16_t>(t.size_h, 1) <= world.terrain.height;
        return std::unexpected(fits ? SiteError::NoUnitKey : SiteError::NoRoom);
    }
    Unit& site = *world.find_unit(*id);
    // A site starts with a tenth of its maximum, at most 40, and the job holds the rest, so both
    // add up to the maximum: 1200 gives 40 and 1160, 100 gives 10 and 90.
    site.hit_points = std::min<std::uint16_t>(hp_max / 10, 40);
    site.construction = world::ConstructionJob{time, std::uint32_t{hp_max} - site.hit_points, 0, 0};
    site.build_progress = 0;
    std::uint16_t& unfinished = world.players[player].unfinished;
    if (unfinished < 65535) ++unfinished;
    // A computer player's plan counts the site as begun.
    if (player < world::kPlayableSlots) ai_start::mark_plan_entry(world, player, type, true);
    worker_ai::note_new_unit(world, *world.unit_index(*id));
    return *id;
}

std::optional<std::uint8_t> production_progress(const World& world, std::uint32_t unit_id) {
    const Unit* u = world.find_unit(unit_id);
    // The mana byte also tracks training and research, but a finished building gives none here;
    // only a site under construction answers.
    if (!u || !u->construction) return std::nullopt;
    return u->mana;
}

// Works in three passes: running training jobs in the two barracks types, waiting training jobs of
// the player's buildings, then the units themselves.
void convert_units(World& world, std::uint8_t player, std::uint8_t from, std::uint8_t to) {
    for (Unit& u : world.units) {
        if (u.owner != player || (u.unit_type != kHumanBarracks && u.unit_type != kOrcBarracks) ||
            !u.appearance)
            continue;
        if (u.appearance->kind == ProductionKind::Train && u.appearance->item == from)
            u.appearance->item = to;
    }
    for (auto& [id, jobs] : world.production_queues) {
        const Unit* b = world.find_unit(id);
        if (!b || b->owner != player) continue;
        for (world::QueuedJob& job : jobs) {
            if (job.kind == ProductionKind::Train && job.item == from) job.item = to;
        }
    }
    for (const std::size_t i : world::collect_unit_refs(world, world.owner_lists.slices(player))) {
        Unit& u = world.units[i];
        // A unit inside something is passed over unless its order is Aboard, so passengers are
        // converted along with those on the map.
        if (u.is_building || u.unit_type != from || u.dying || u.is_removed() ||
            (u.inside && !u.order.is(OrderKind::Aboard)))
            continue;
        convert_one(world, u, from, to);
        if (!world.rules.enhanced) continue;
        // convert_one has already set a patrolling unit's order point to its tile; here the second
        // point of a saved pair is moved there as well.
        if (auto* patrol = u.resume ? std::get_if<std::pair<Point, Point>>(&*u.resume) : nullptr)
            patrol->second = u.tile;
        if (u.ai.ai_mode == world::UnitAiMode::None) attack_ai::init_unit_ai(world, i);
    }
}

}  // namespace kh::economy
