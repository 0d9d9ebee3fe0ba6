/*
 * Runs the byte-coded scripts of the computer players and tracks how much of each player's plan is
 * met. A script sets parameters, jumps, waits and tests conditions, keeping its position and wait
 * in the slot's AiState. The plan is a byte list in the same tables: values under 128 name
 * buildings, higher ones research and upgrades, and bit i of done marks entry i.
 * start_computer_players installs the tables through which the other functions find scripts and
 * plans. remark_plans rebuilds the marks from current tech and buildings.
 */
#include "sim/ai/ai_start.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/le.h"
#include "sim/ai/training_ai.h"
#include "sim/ai/worker_ai.h"
#include "sim/world/queries.h"
#include "sim/world/world.h"

namespace kh::ai_start {

namespace {

using udta::kTypeHumanWall;
using udta::kTypeOrcWall;
using world::AiState;
using world::U128;
using world::Unit;
using world::World;

constexpr std::uint8_t kTowerStep = udta::kTypeScoutTower;
constexpr std::uint8_t kHallStep = udta::kTypeTownHall;
constexpr std::uint8_t kKeepStep = 152;    // upgrade the hall to a keep or stronghold
constexpr std::uint8_t kCastleStep = 153;  // upgrade that to a castle or fortress
constexpr std::uint8_t kLastRequest = 154;
constexpr std::uint8_t kFirstResearch = 128;
constexpr std::uint8_t kShipyard = 72;  // and 73

// Script instructions.
enum Op : std::uint8_t { kSet = 0, kJump = 1, kWait = 2, kCondition = 3 };

// The side of a type's pair (74 human, 75 orc); the walls pair up as 103/104.
std::uint8_t side_of(std::uint8_t t) { return t & 1; }

// Whether plan byte m (a unit type) names type t once matched to t's side. A wall is never
// matched, since 103 + side names the other wall.
bool names_type(std::uint8_t m, std::uint8_t t) {
    const std::uint8_t side = side_of(t);
    // For t = 103 the side is 1 and the sum 104; for t = 104 the side is 0 and the sum 103, so
    // neither wall matches.
    if (m == kTypeHumanWall || m == kTypeOrcWall) return kTypeHumanWall + side == t;
    // The side comes from t, so a plan byte of either race fits: for t = 75, both 74 and 75 give
    // 74 + 1 = 75.
    return static_cast<std::uint8_t>((m & ~1u) + side) == t;
}

// An index of 64 or more would make the shift undefined; plan() limits its lists to kPlanLimit
// entries.
bool is_set(std::uint64_t done, std::size_t i) { return (done >> i & 1) != 0; }

// Marks the first entry of `plan` that `meets` and is not marked; true when one was.
template <class Meets>
bool mark_first(std::uint64_t& done, std::span<const std::uint8_t> plan, Meets&& meets) {
    // Skipping marked entries lets repeated calls use up repeated entries: two buildings of one
    // type mark the first two entries that name it.
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (!is_set(done, i) && meets(plan[i])) {
            done |= std::uint64_t{1} << i;
            return true;
        }
    }
    return false;
}

template <class Meets>
void mark_every(std::uint64_t& done, std::span<const std::uint8_t> plan, Meets&& meets) {
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (meets(plan[i])) done |= std::uint64_t{1} << i;
    }
}

bool names_building(std::uint8_t m, std::uint8_t t) {
    return m < kFirstResearch && names_type(m, t);
}

// Marks the entries a standing building of type t meets in a restored game: a tower the
// first tower step, an upgraded hall its upgrade steps and a hall step.
void mark_restored_building(std::uint64_t& done, std::span<const std::uint8_t> plan,
                            std::uint8_t t) {
    if (t >= udta::kTypeFirstTower && t <= udta::kTypeLastTower) {
        mark_first(done, plan, [](std::uint8_t m) { return m == kTowerStep; });
    } else if (t == udta::kTypeKeep || t == udta::kTypeStronghold) {
        // One keep satisfies each copy of the upgrade step, but the hall it grew from uses up only
        // one hall entry.
        mark_every(done, plan, [](std::uint8_t m) { return m == kKeepStep; });
        mark_first(done, plan, [](std::uint8_t m) { return m == kHallStep; });
    } else if (t == udta::kTypeCastle || t == udta::kTypeFortress) {
        mark_every(done, plan, [](std::uint8_t m) { return m == kKeepStep || m == kCastleStep; });
        mark_first(done, plan, [](std::uint8_t m) { return m == kHallStep; });
    } else {
        mark_first(done, plan, [t](std::uint8_t m) { return names_building(m, t); });
    }
}

// The tech a research or upgrade code needs.
struct TechSource {
    std::uint32_t spells = 0;
    std::array<std::uint8_t, 11> levels{};
};

// Upgrade codes 128-143: the upgrade line and the level they need.
struct LevelStep {
    std::uint8_t code;
    std::uint8_t line;
    std::uint8_t level;
};
constexpr std::array<LevelStep, 16> kLevelSteps{{
    {128, 0, 1},
    {129, 0, 2},
    {134, 1, 1},
    {135, 1, 2},
    {136, 2, 1},
    {137, 2, 2},
    {140, 3, 1},
    {141, 3, 2},
    {142, 4, 1},
    {143, 4, 2},
    {138, 6, 1},
    {139, 6, 2},
    {130, 7, 1},
    {132, 8, 1},
    {133, 9, 1},
    {131, 10, 1},
}};

// Research codes 144-151: met by either of two known-spell bits.
constexpr std::uint8_t kFirstSpellStep = 144;
// Indexed by code minus 144: code 145 is met by bit 1 or bit 11, while 144 names bit 20 twice, so
// that bit alone decides.
constexpr std::array<std::pair<std::uint8_t, std::uint8_t>, 8> kSpellSteps{
    {{20, 20}, {1, 11}, {3, 18}, {4, 13}, {6, 16}, {7, 15}, {8, 17}, {9, 19}}};

// Whether the tech meets code c; codes outside 128-151 are never met here.
bool has_tech(const TechSource& tech, std::uint8_t c) {
    for (const LevelStep& s : kLevelSteps) {
        if (s.code == c) return tech.levels[s.line] >= s.level;
    }
    // Codes from 152 up end here as false, so tech alone never marks the keep and castle steps.
    if (c < kFirstSpellStep || c >= kFirstSpellStep + kSpellSteps.size()) return false;
    const auto [a, b] = kSpellSteps[c - kFirstSpellStep];
    return ((tech.spells >> a) & 1) != 0 || ((tech.spells >> b) & 1) != 0;
}

// Without a pc, run_script returns at once until the slot gets a fresh state.
void stop(AiState& ai) { ai.pc.reset(); }

// Whether a slot that the slot is not allied with has a worker.
bool enemy_has_worker(const World& w, std::uint8_t slot) {
    for (std::uint8_t c = 0; c < world::kPlayableSlots; ++c) {
        if (c == slot || (w.players[slot].allies >> c & 1) != 0) continue;
        if (count_forces(w, c).workers != 0) return true;
    }
    return false;
}

// Whether the forces of one kind (with the slot's running total) fill the groups the
// script asks for: size × count, in 32 bits.
bool fills_groups(std::uint32_t live, std::uint32_t total, std::uint8_t size, std::uint8_t count) {
    // With size 4 and count 3, 7 live units and a total of 5 reach 12 and pass. A zero size or
    // count always passes.
    return live + total >= std::uint32_t{size} * count;
}

bool condition_holds(const World& w, std::uint8_t slot, std::uint8_t kind) {
    const AiState& ai = w.ai_players[slot];
    const auto& totals = w.ai_counts[slot];
    // Kinds 4 to 6 each read a size and a count from params 13 to 18. An unknown kind is false, so
    // a script that asks for one keeps testing it and never moves on.
    switch (kind) {
        case 0:
            return training_ai::has_building(w, slot, kShipyard);
        case 1:
            return training_ai::has_building(w, slot, udta::kTypeKeep);
        case 2:
            return training_ai::has_building(w, slot, udta::kTypeCastle);
        case 3:
            return count_forces(w, slot).workers >= ai.params[kWorkersWanted];
        case 4:
            return fills_groups(count_forces(w, slot).land, totals[0], ai.params[13],
                                ai.params[14]);
        case 5:
            return fills_groups(count_forces(w, slot).sea, totals[1], ai.params[15], ai.params[16]);
        case 6:
            return fills_groups(count_forces(w, slot).air, totals[2], ai.params[17], ai.params[18]);
        case 7:
            return enemy_has_worker(w, slot);
        default:
            return false;
    }
}

// A fresh state at the script entry n of the tables (no script for an invalid entry).
AiState fresh_state(const aiscript::AiScripts* tables, std::uint8_t n) {
    AiState ai;
    // Set before the script runs, so that a set instruction in the script can still change it.
    ai.params[kPlanWindow] = 255;
    if (const auto entry = tables ? tables->entry(n) : std::nullopt) {
        ai.pc = entry->position;
        // The word packs two 16-bit offsets: 0x01200080 gives plan_at 0x0080 and
        // train_intervals_at 0x0120.
        ai.plan_at = static_cast<std::uint16_t>(entry->word);
        ai.train_intervals_at = static_cast<std::uint16_t>(entry->word >> 16);
    }
    return ai;
}

bool runs_computer_rules(std::uint8_t code) {
    return code == world::kComputer || code == world::kRescuableActive;
}

}  // namespace

// The returned span points into the table's bytes, so it must not be used after w.ai_tables is
// replaced. Without an end marker in reach, the list keeps its full capped length.
std::span<const std::uint8_t> plan(const World& w, std::uint8_t slot) {
    if (!w.ai_tables) return {};
    const auto bytes = w.ai_tables->bytes();
    const std::size_t at = w.ai_players[slot].plan_at;
    if (at >= bytes.size()) return {};
    const auto list = bytes.subspan(at, std::min(kPlanLimit, bytes.size() - at));
    return list.first(
        static_cast<std::size_t>(std::find(list.begin(), list.end(), kPlanEnd) - list.begin()));
}

void run_script(World& w, std::uint8_t slot) {
    if (!w.ai_tables) return;
    AiState& ai = w.ai_players[slot];
    if (ai.wait != 0 || !ai.pc) return;
    const std::span<const std::uint8_t> b = w.ai_tables->bytes();
    const std::size_t end = b.size();
    std::size_t pos = *ai.pc;
    // The cap ends a script that jumps in a circle without ever waiting.
    for (std::uint32_t n = 0; n < kMaxInstructions; ++n) {
        if (pos >= end) return stop(ai);
        switch (b[pos]) {
            case kSet:
                if (pos + 2 >= end) return stop(ai);
                ai.params[b[pos + 1]] = b[pos + 2];
                pos += 3;
                break;
            case kJump:
                if (pos + 3 > end) return stop(ai);
                // The target is an absolute position in the table; the check at the top of the
                // loop catches one past the end.
                pos = le::u16(b, pos + 1);
                break;
            case kWait:
                if (pos + 5 > end) return stop(ai);
                ai.wait = le::u32(b, pos + 1);
                pos += 5;
                ai.pc = static_cast<std::uint32_t>(pos);
                // A wait of zero does not yield: the next instruction runs in the same call.
                if (ai.wait != 0) return;
                break;
            case kCondition:
                if (pos + 1 >= end) return stop(ai);
                // Tested again two ticks later when it does not hold.
                ai.wait = 1;
                // The position moves on only when the condition holds, but the call ends either
                // way, so a script passes at most one condition per run.
                if (condition_holds(w, slot, b[pos + 1])) pos += 2;
                ai.pc = static_cast<std::uint32_t>(pos);
                return;
            default:
                return stop(ai);
        }
        ai.pc = static_cast<std::uint32_t>(pos);
    }
    stop(ai);  // a script that never yields is stopped for good
}

Forces count_forces(const World& w, std::uint8_t slot) {
    Forces f;
    for (const Unit& u : w.units) {
        if (u.owner != slot || u.hit_points == 0 || u.dying) continue;
        // Workers are counted before the next test, so one that is inside something still counts,
        // while a fighter inside does not.
        if (worker_ai::is_worker_type(u.unit_type)) ++f.workers;
        if (u.inside || u.construction) continue;
        const std::uint32_t flags = w.unit_type(u.unit_type).flags;
        if (!(flags & udta::kFlagCanAttack) || !(flags & udta::kFlagMobile)) continue;
        // Sea is tested before air, so a unit with both flags counts as sea. A worker with neither
        // flag joins none of the three groups.
        if (!(flags & (udta::kFlagWorker | udta::kFlagSea | udta::kFlagAir))) {
            ++f.land;
        } else if (flags & udta::kFlagSea) {
            ++f.sea;
        } else if (flags & udta::kFlagAir) {
            ++f.air;
        }
    }
    return f;
}

void check_script(World& w, std::uint8_t slot, std::span<const std::uint8_t> plan,
                  bool use_start_tech) {
    TechSource tech;
    if (use_start_tech && w.mission_carry) {
        tech = {(*w.mission_carry)[slot].spells, (*w.mission_carry)[slot].upgrade_levels};
    } else {
        tech = {w.players[slot].alow_known_spells, w.players[slot].upgrade_levels};
    }
    std::uint64_t& done = w.ai_players[slot].done;
    for (std::size_t i = 0; i < plan.size() && i < kPlanLimit; ++i) {
        if (plan[i] >= kFirstResearch && has_tech(tech, plan[i])) done |= std::uint64_t{1} << i;
    }
}

void start_computer_players(World& w, std::shared_ptr<const aiscript::AiScripts> tables) {
    w.ai_tables = std::move(tables);
    // The first script run sees a world without units.
    world::UnitTable units = std::exchange(w.units, {});
    // Each playable slot gets a state, whoever owns it. With the unit table empty, a condition on
    // worker numbers sees zero.
    for (std::uint8_t slot = 0; slot < world::kPlayableSlots; ++slot) {
        w.ai_players[slot] = fresh_state(w.ai_tables.get(), w.players[slot].ai_script);
        run_script(w, slot);
        // Written after the script run, so it replaces any value the script has set.
        w.ai_players[slot].params[kLandingSearch] = 1;
    }
    w.units = std::move(units);

    for (std::uint8_t slot = 0; slot < world::kPlayableSlots; ++slot) {
        if (!runs_computer_rules(w.players[slot].owner_code)) continue;
        const auto buildings = world::collect_start_units(w, 0, w.units.size(), slot);
        for (const std::size_t i : buildings) worker_ai::note_new_unit(w, i);
        const auto list = plan(w, slot);
        check_script(w, slot, list, true);
        std::uint64_t& done = w.ai_players[slot].done;
        // Each building marks one entry, so a plan that names a type twice keeps one entry open
        // when only one such building stands.
        for (const std::size_t i : buildings) {
            const std::uint8_t t = w.units[i].unit_type;
            mark_first(done, list, [t](std::uint8_t m) { return names_building(m, t); });
        }
    }
    // Cleared after the loop, because check_script reads it for each slot.
    w.mission_carry.reset();
}

void mark_plan_entry(World& w, std::uint8_t slot, std::uint8_t type, bool set) {
    if (w.players[slot].owner_code != world::kComputer || !w.ai_tables) return;
    const auto list = plan(w, slot);
    std::uint64_t& done = w.ai_players[slot].done;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Entries already in the wanted state are skipped, so the flip below always moves towards
        // set. With matching entries 2 and 5 both marked, set = false clears 2 and leaves 5.
        if (is_set(done, i) == set || !names_building(list[i], type)) continue;
        done ^= std::uint64_t{1} << i;
        return;
    }
}

bool mark_plan_code(World& w, std::uint8_t slot, std::uint8_t code) {
    const auto list = plan(w, slot);
    bool any = false;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Compares the raw byte without matching sides, and an entry that was already marked still
        // makes the result true.
        if (list[i] != code) continue;
        w.ai_players[slot].done |= std::uint64_t{1} << i;
        any = true;
    }
    return any;
}

void request_research(World& w) {
    if (!w.ai_tables) return;
    for (std::uint8_t slot = 0; slot < world::kPlayableSlots; ++slot) {
        if (w.players[slot].owner_code != world::kComputer) continue;
        if (count_forces(w, slot).workers != 0) continue;
        AiState& ai = w.ai_players[slot];
        const auto list = plan(w, slot);
        const std::size_t window = std::min<std::size_t>(ai.params[kPlanWindow], kPlanLimit);
        for (std::size_t i = 0; i < list.size() && i < window; ++i) {
            const std::uint8_t code = list[i];
            if (code < kFirstResearch || is_set(ai.done, i)) continue;
            // The first unmarked code of 128 or more ends the search even when it lies above 154
            // and nothing is requested, so later entries wait behind it.
            if (code <= kLastRequest)
                ai.wanted.set(static_cast<std::uint8_t>(code - kFirstResearch));
            break;
        }
    }
}

void remark_plans(World& w) {
    for (std::uint8_t slot = 0; slot < world::kPlayableSlots; ++slot) {
        AiState& ai = w.ai_players[slot];
        ai.hall_retry = 0;
        ai.repairers = 0;
        ai.gold_workers = 0;
        ai.lumber_workers = 0;
        ai.planned.fill(0);
        ai.done = 0;
        ai.wanted = U128{};
        // The resets above come before this test, so slots without computer rules are cleared as
        // well.
        if (!runs_computer_rules(w.players[slot].owner_code)) continue;
        const auto list = plan(w, slot);
        check_script(w, slot, list, false);
        for (const Unit& u : w.units) {
            // Construction is not tested here, so an unfinished building marks its entry too.
            if (u.owner == slot && u.is_building && u.hit_points != 0 && !u.dying) {
                mark_restored_building(ai.done, list, u.unit_type);
            }
        }
    }
}

}  // namespace kh::ai_start
