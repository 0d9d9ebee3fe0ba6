#include "client/game/game_upkeep.h"

#include <algorithm>
#include <array>

#include "formats/udta.h"

namespace kh::game {

namespace {

using world::Unit;

constexpr std::uint8_t kNoSet = 2;  // drawn with the ordinary pictures
constexpr std::uint8_t kWorkerHuman = 2;
constexpr std::uint8_t kTankerHuman = 26;
constexpr std::uint8_t kTankerVariant = 2;
constexpr std::uint64_t kBuildVariant = 29;  // the build order's tags 0 and 1
// Animations the carrying rules look at.
constexpr std::uint8_t kCarryAnimation = 3;
constexpr std::uint8_t kWorkAnimation = 4;

// An order's class: 4 for the variants in which a worker works at a place (harvesting and
// building among them), 3 and 6 for two pairs of variants, 2 for the rest.
constexpr std::uint8_t kWorkClass = 4;
constexpr std::array<std::uint64_t, 12> kWorkVariants{6, 8, 10, 11, 12, 13, 14, 18, 19, 21, 22, 31};

struct Pair {
    std::uint8_t set = kNoSet;
    std::uint8_t variant = 0;
};

std::uint64_t variant_of(const world::Order& order) {
    return order.tag < 2 ? kBuildVariant : order.tag - 2;
}

std::uint8_t class_of(std::uint64_t v) {
    if (std::ranges::find(kWorkVariants, v) != kWorkVariants.end()) return kWorkClass;
    if (v == 16 || v == 20) return 3;
    if (v == 24 || v == 25) return 6;
    return 2;
}

// What the step saw of one unit.
struct Seen {
    std::uint64_t v = 0;
    std::uint8_t k = 0;     // the order's class
    std::uint8_t a = 0;     // the animation
    bool carrying = false;  // and not dying
    bool tanker = false;    // else a worker
    Pair carried;           // the pictures of its load
};

Seen seen_of(const Unit& unit, bool tanker) {
    Seen s;
    s.v = variant_of(unit.order);
    s.k = class_of(s.v);
    s.a = unit.anim_stage;
    s.carrying = unit.carrying && !unit.dying;
    s.tanker = tanker;
    const std::uint8_t type = unit.unit_type;
    if (tanker) {
        s.carried = {type == kTankerHuman ? std::uint8_t{0} : std::uint8_t{1}, kTankerVariant};
    } else {
        s.carried = {type == kWorkerHuman ? std::uint8_t{0} : std::uint8_t{1},
                     unit.load_kind == world::LoadKind::Goods ? std::uint8_t{0} : std::uint8_t{1}};
    }
    return s;
}

Pair first_pair(const Seen& s) {
    if (s.carrying && (s.tanker || s.k != kWorkClass)) return s.carried;
    return {};
}

Pair next_pair(const Seen& s, const UnitState& e) {
    // What carrying or not asks for.
    Pair p{e.appearance_set, e.appearance_variant};
    if (s.carrying && !e.carrying) {
        p = !s.tanker && s.a == kWorkAnimation ? Pair{kNoSet, e.appearance_variant} : s.carried;
    } else if (!s.carrying && e.carrying) {
        p = {kNoSet, e.appearance_variant};
    }
    // A new order: a worker at work shows its load once it turns to carry it away.
    if (s.v != e.order) {
        if (!s.carrying) {
            p.set = kNoSet;
        } else if (s.tanker || s.k != kWorkClass) {
            p = s.carried;
        } else if (s.a != e.animation && s.a == kCarryAnimation) {
            p = s.carried;
        } else {
            p.set = kNoSet;
        }
        return p;
    }
    // The same order: a worker's new animation may put the load down or take it up.
    if (s.tanker || s.a == e.animation) return p;
    if (s.a == kCarryAnimation || s.a == s.k) {
        p.set = kNoSet;
        if (s.carrying && s.a != kWorkAnimation) p = s.carried;
    }
    return p;
}

}  // namespace

void unit_states_update(std::unordered_map<std::uint32_t, UnitState>& states,
                        const world::World& world) {
    // Updated in place, which gives the same map as a rebuild: a unit's entry depends only on
    // its own entry of the previous step. What no longer takes part is dropped after.
    std::size_t taking_part = 0;
    const auto takes_part = [&](const Unit& unit) {
        return (world.unit_type(unit.unit_type).flags & (udta::kFlagWorker | udta::kFlagTanker)) !=
               0;
    };
    for (const Unit& unit : world.units) {
        if (!takes_part(unit)) continue;
        ++taking_part;
        const bool tanker = (world.unit_type(unit.unit_type).flags & udta::kFlagWorker) == 0;
        const Seen s = seen_of(unit, tanker);
        const auto [it, fresh] = states.try_emplace(unit.id);
        const Pair p = fresh ? first_pair(s) : next_pair(s, it->second);
        it->second = {s.v, p.set, p.variant, s.a, static_cast<std::uint8_t>(s.carrying ? 1 : 0)};
    }
    if (states.size() == taking_part) return;
    std::erase_if(states, [&](const auto& entry) {
        const Unit* unit = world.find_unit(entry.first);
        return !unit || !takes_part(*unit);
    });
}

}  // namespace kh::game
