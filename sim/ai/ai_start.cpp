#include "sim/ai/ai_start.h"

#include <algorithm>

#include "sim/world/world.h"

namespace kh::ai_start {

namespace {

using udta::kTypeHumanWall;
using udta::kTypeOrcWall;
using world::AiState;
using world::U128;
using world::Unit;
using world::World;

constexpr std::size_t kPlanWindow = 34;     // how many plan steps the workers consider
constexpr std::size_t kLandingSearch = 12;  // switched on after the first script run

// The plan bytes of a computer slot: at most 64, not past the table's end.
std::span<const std::uint8_t> plan_of(const World& w, const AiState& ai) {
    if (!w.ai_tables) return {};
    const auto bytes = w.ai_tables->bytes();
    if (ai.plan_at >= bytes.size()) return {};
    return bytes.subspan(ai.plan_at, std::min<std::size_t>(64, bytes.size() - ai.plan_at));
}

constexpr std::uint8_t kPlanEnd = 255;
constexpr std::uint8_t kTowerStep = udta::kTypeScoutTower;
constexpr std::uint8_t kHallStep = udta::kTypeTownHall;
constexpr std::uint8_t kKeepStep = 152;    // upgrade the hall to a keep or stronghold
constexpr std::uint8_t kCastleStep = 153;  // upgrade that to a castle or fortress

// Whether plan step m (a unit type) names type b once matched to b's side.
bool names_type(std::uint8_t m, std::uint8_t b) {
    const std::uint8_t side = b % 2;
    if (m == kTypeHumanWall || m == kTypeOrcWall) return kTypeHumanWall + side == b;
    return static_cast<std::uint8_t>((m & ~1u) + side) == b;
}

// Marks the steps a building of type b meets.
void mark_building(std::uint64_t& done, std::span<const std::uint8_t> plan, std::uint8_t b) {
    const auto mark_first = [&](auto meets) {
        for (std::size_t j = 0; j < plan.size() && plan[j] != kPlanEnd; ++j) {
            if (!(done >> j & 1) && meets(plan[j])) {
                done |= std::uint64_t{1} << j;
                return;
            }
        }
    };
    const auto mark_every = [&](auto meets) {
        for (std::size_t j = 0; j < plan.size() && plan[j] != kPlanEnd; ++j) {
            if (meets(plan[j])) done |= std::uint64_t{1} << j;
        }
    };
    if (b >= udta::kTypeFirstTower && b <= udta::kTypeLastTower) {
        mark_first([](std::uint8_t m) { return m == kTowerStep; });
    } else if (b == udta::kTypeKeep || b == udta::kTypeStronghold) {
        mark_every([](std::uint8_t m) { return m == kKeepStep; });
        mark_first([](std::uint8_t m) { return m == kHallStep; });
    } else if (b == udta::kTypeCastle || b == udta::kTypeFortress) {
        mark_every([](std::uint8_t m) { return m == kKeepStep || m == kCastleStep; });
        mark_first([](std::uint8_t m) { return m == kHallStep; });
    } else {
        mark_first([b](std::uint8_t m) { return m < 128 && names_type(m, b); });
    }
}

}  // namespace

void start_computer_players(world::World& world,
                            std::shared_ptr<const aiscript::AiScripts> tables) {
    world.ai_tables = std::move(tables);
    for (std::uint8_t slot = 0; slot < world::kPlayableSlots; ++slot) {
        world::AiState ai;
        ai.params[kPlanWindow] = 255;
        if (const auto entry = world.ai_tables
                                   ? world.ai_tables->entry(world.players[slot].ai_script)
                                   : std::nullopt) {
            ai.pc = entry->position;
            ai.plan_at = static_cast<std::uint16_t>(entry->word);
            ai.train_intervals_at = static_cast<std::uint16_t>(entry->word >> 16);
        }
        ai.params[kLandingSearch] = 1;
        world.ai_players[slot] = ai;
    }
    world.mission_carry.reset();
}

void check_script(world::World&, std::uint8_t, std::span<const std::uint8_t>, bool) {}

void remark_plans(World& w) {
    for (std::uint8_t i = 0; i < world::kPlayableSlots; ++i) {
        AiState& ai = w.ai_players[i];
        ai.hall_retry = 0;
        ai.repairers = 0;
        ai.gold_workers = 0;
        ai.lumber_workers = 0;
        ai.planned.fill(0);
        ai.done = 0;
        ai.wanted = U128{};
        const std::uint8_t code = w.players[i].owner_code;
        if (code != world::kComputer && code != world::kRescuableActive) continue;
        const auto plan = plan_of(w, ai);
        check_script(w, i, plan, false);
        for (const Unit& u : w.units) {
            if (u.owner == i && u.is_building && u.hit_points != 0 && !u.dying) {
                mark_building(ai.done, plan, u.unit_type);
            }
        }
    }
}

}  // namespace kh::ai_start
