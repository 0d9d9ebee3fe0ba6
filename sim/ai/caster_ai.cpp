/*
 * Chooses at most one spell for a caster each turn and turns it into an order. The unit's type
 * selects a list of requests in priority order, and each request passes a research, mana and
 * enabled check before a target is sought by square scan, nearest enemy or random key. A candidate
 * must pass the request's test; the cast is then ordered, counted and, for many requests, marked
 * on the target so that later searches can skip it. If no request succeeds, some types go on to a
 * fallback attack or a queued summon. Everything is kept in the shared World, including the random
 * generator, so the order of requests also affects later random draws.
 */
#include "sim/ai/caster_ai.h"

#include <array>
#include <optional>
#include <span>

#include "sim/ai/attack_ai.h"
#include "sim/orders.h"
#include "sim/spells.h"
#include "sim/world/world.h"

namespace kh::caster_ai {

namespace {

using world::Order;
using world::OrderKind;
using world::Unit;
using world::World;

constexpr std::int32_t kScanRadius = 15;
constexpr int kRandomAccepts = 10;  // accepted random candidates in a row before a cast
constexpr std::uint8_t kRecordOwner = 14;
constexpr std::uint8_t kFirstSpell = 38;
constexpr std::uint8_t kSummonSpell = 48;
constexpr std::size_t kSpellsSwitch = 0;  // the cheat switch of bit 3: casters keep full mana
constexpr std::uint8_t kFullMana = 255;
constexpr std::uint8_t kFallBackMana = 50;
constexpr std::uint8_t kCasterBuilding = 80;  // and 81

// Per spell − 38 (40 is not cast here): the research bit it needs and the caster's mana.
constexpr std::array<std::int8_t, 19> kSpellResearchBit = {0,  1,  -1, 3,  4,  5,  6,  7,  8, 9,
                                                           10, 11, 13, 14, 15, 16, 17, 18, 19};
// Both tables are indexed by spell − 38: spell 50 is row 12, which needs research bit 13 and 50
// mana. Row 2, for spell 40, holds bit −1, which is no valid shift count, so try_cast has to
// refuse that spell before it reads the row.
constexpr std::array<std::uint8_t, 19> kSpellMana = {70, 6,  0,  4,   80,  100, 50,  200, 200, 25,
                                                     70, 50, 50, 100, 100, 50,  100, 200, 25};

// Type flag bits the tests read.
constexpr std::uint32_t kCastTarget = 0x8000;  // the units spell 41 hurts
constexpr std::uint32_t kCorpseType = udta::kTypeCorpse;

std::uint32_t flags_of(const World& w, std::uint8_t type) { return w.unit_type(type).flags; }
bool has_all(std::uint32_t flags, std::uint32_t bits) { return (flags & bits) == bits; }
bool in_table(const World& w, std::uint8_t type) { return type < w.unit_types.size(); }

// The neutral slot is friendly to everyone. The alliance bit is read only from the first owner's
// set, so the result can differ when the two owners are swapped. Both owners must be at most 15
// before the player array and the shift are used.
bool friendly(const World& w, std::uint8_t caster_owner, std::uint8_t o) {
    if (o == world::kNeutralSlot || o == caster_owner) return true;
    return caster_owner <= 15 && o <= 15 && (w.players[caster_owner].allies >> o & 1);
}

const Unit& caster_of(const World& w, std::size_t i) { return w.units[i]; }
bool enemy(const World& w, std::size_t i, const CastCandidate& c) {
    return !friendly(w, caster_of(w, i).owner, c.owner);
}
bool visible(const World& w, std::size_t i) { return caster_of(w, i).invisibility_timer == 0; }
// Looks from the side of the caster's owner, so allied and neutral units also block the cast, and
// so does the caster itself if it stands within r tiles of the target. With r = 3 this covers a
// 7×7 square around the candidate.
bool clear_of_side(const World& w, std::size_t i, const CastCandidate& c, std::int32_t r) {
    return !friend_near(w, c, r, caster_of(w, i).owner);
}
// Looks from the side of the candidate's own owner and skips the candidate, so a lone unit has no
// company.
bool with_company(const World& w, const CastCandidate& c, std::int32_t r) {
    return friend_near(w, c, r, c.owner);
}
const Unit& unit_of(const World& w, const CastCandidate& c) { return w.units[c.unit]; }
std::uint32_t max_hp(const World& w, std::uint8_t type) { return w.unit_type(type).hit_points; }
bool order_is(const Unit& u, OrderKind k) { return u.order.tag == Order::tag_of(k); }
bool not_building(const World& w, std::uint8_t type) {
    return !(flags_of(w, type) & udta::kFlagBuilding);
}

// ---- The candidate tests

bool test_a(const World& w, std::size_t i, const CastCandidate& c) {
    // Either flag is enough here, while has_all in the tests below demands every listed bit at
    // once.
    return enemy(w, i, c) && (flags_of(w, c.type) & (udta::kFlagWorker | udta::kFlagHall)) &&
           clear_of_side(w, i, c, 3);
}
// Bit 0x02 in marks is the one the later spell 46 request sets on its target, so a unit already
// chosen for that spell is passed over.
bool test_b(const World& w, std::size_t i, const CastCandidate& c) {
    return enemy(w, i, c) &&
           has_all(flags_of(w, c.type),
                   udta::kFlagLiving | udta::kFlagCanAttack | udta::kFlagCaster) &&
           !(c.marks & 0x02);
}
bool test_c(const World& w, std::size_t i, const CastCandidate& c) {
    return enemy(w, i, c) &&
           has_all(flags_of(w, c.type), udta::kFlagLiving | udta::kFlagCanAttack) &&
           !(c.marks & 0x02);
}
bool test_d(const World& w, std::size_t i, const CastCandidate& c) {
    if (!enemy(w, i, c)) return false;
    // A target with none of the caster's side within 3 tiles is accepted at once. Otherwise the
    // caster must be below half its hit points, with integer division: for a maximum of 45 the
    // half is 22, so 21 passes and 22 does not.
    if (clear_of_side(w, i, c, 3)) return true;
    const Unit& caster = caster_of(w, i);
    return in_table(w, caster.unit_type) && caster.hit_points < max_hp(w, caster.unit_type) / 2;
}
bool test_e(const World& w, std::size_t i, const CastCandidate& c) {
    if (!visible(w, i) || enemy(w, i, c) || caster_of(w, i).ai.ai_mode != world::UnitAiMode::Wave) {
        return false;
    }
    // The range lookup below needs a type inside the table, so a type beyond it is accepted before
    // any flags are read.
    if (!in_table(w, c.type)) return true;
    const std::uint32_t f = flags_of(w, c.type);
    return !(f & udta::kFlagBuilding) &&
           ((f & udta::kFlagCaster) || w.unit_type(c.type).range != 1);
}
bool test_f(const World& w, std::size_t i, const CastCandidate& c) {
    return enemy(w, i, c) && (flags_of(w, c.type) & udta::kFlagBuilding) &&
           clear_of_side(w, i, c, 3);
}
// Accepts two kinds of target: an enemy with company next to it, or a friendly unit of range 1
// that is attacking a unit. Either way no other unit friendly to the caster may be within 2 tiles.
// The mark sets effect_timer_4 to 1, which makes this test fail for as long as the timer is
// nonzero.
bool test_g(const World& w, std::size_t i, const CastCandidate& c) {
    if (!visible(w, i) || !c.is_unit || unit_of(w, c).effect_timer_4 != 0) return false;
    if (!clear_of_side(w, i, c, 2) || !not_building(w, c.type)) return false;
    if (enemy(w, i, c)) return with_company(w, c, 1);
    return in_table(w, c.type) && order_is(unit_of(w, c), OrderKind::AttackUnit) &&
           w.unit_type(c.type).range == 1;
}
bool test_h(const World& w, std::size_t i, const CastCandidate& c) {
    if (!visible(w, i) || !enemy(w, i, c) || !not_building(w, c.type) || !c.is_unit) return false;
    const Unit& u = unit_of(w, c);
    // The spell 44 request marks its target with word 0xFFFF, stored as −1, so a unit just chosen
    // fails this check until jitter is no longer negative. Units with a plain stand order are left
    // alone.
    return u.jitter >= 0 && !(u.order == Order::stand());
}
bool test_i(const World& w, std::size_t i, const CastCandidate& c) {
    return enemy(w, i, c) && clear_of_side(w, i, c, 4) && !(c.marks & 0x40) &&
           (flags_of(w, c.type) & (udta::kFlagWorker | udta::kFlagHall));
}
// Ownership plays no part: any corpse unit in the right stage will do, provided bit 0x20 has not
// been set by an earlier spell 50 request.
bool test_j(const World& w, std::size_t, const CastCandidate& c) {
    if (c.type != kCorpseType || !c.is_unit) return false;
    const Unit& u = unit_of(w, c);
    return u.corpse_stage && !u.is_removed() && !u.remains_stage && !(c.marks & 0x20);
}
bool test_k(const World& w, std::size_t i, const CastCandidate& c) {
    if (!visible(w, i) || enemy(w, i, c) || !c.is_unit) return false;
    const Unit& u = unit_of(w, c);
    // Exactly half passes here: with a maximum of 60, a unit at 30 hit points qualifies. The mark
    // sets protection_timer to 1, so the same unit is not picked twice while that timer runs.
    return u.protection_timer == 0 && u.hit_points <= max_hp(w, c.type) / 2 &&
           order_is(u, OrderKind::AttackUnit);
}
// Differs from test_m in wanting company beside the target but not a visible caster. The spell 51
// requests try this one first, so grouped targets take precedence over single ones.
bool test_l(const World& w, std::size_t i, const CastCandidate& c) {
    return enemy(w, i, c) && !(c.marks & 0x01) && (flags_of(w, c.type) & udta::kFlagLiving) &&
           with_company(w, c, 1);
}
bool test_m(const World& w, std::size_t i, const CastCandidate& c) {
    return visible(w, i) && enemy(w, i, c) && !(c.marks & 0x01) &&
           (flags_of(w, c.type) & udta::kFlagLiving);
}
bool test_n(const World& w, std::size_t i, const CastCandidate& c) {
    return enemy(w, i, c) && clear_of_side(w, i, c, 4) && !(c.marks & 0x40);
}
bool test_o(const World& w, std::size_t i, const CastCandidate& c) {
    if (!visible(w, i) || enemy(w, i, c) || !c.is_unit) return false;
    const Unit& u = unit_of(w, c);
    return u.jitter == 0 && order_is(u, OrderKind::AttackUnit);
}
bool test_p(const World& w, std::size_t i, const CastCandidate& c) {
    return enemy(w, i, c) && (flags_of(w, c.type) & kCastTarget) && !(c.marks & 0x08);
}
bool test_q(const World& w, std::size_t i, const CastCandidate& c) {
    if (!visible(w, i) || enemy(w, i, c) || !(flags_of(w, c.type) & udta::kFlagLiving) ||
        !c.is_unit)
        return false;
    return unit_of(w, c).hit_points < max_hp(w, c.type) && !(c.marks & 0x10);
}
bool test_r(const World& w, std::size_t i, const CastCandidate& c) {
    return visible(w, i) && enemy(w, i, c) && !(c.marks & 0x04);
}
bool test_s(const World& w, std::size_t i, const CastCandidate& c) {
    return enemy(w, i, c) && (flags_of(w, c.type) & udta::kFlagWorker);
}
bool test_t(const World& w, std::size_t i, const CastCandidate& c) {
    if (!visible(w, i) || enemy(w, i, c) || !(flags_of(w, c.type) & udta::kFlagLiving) ||
        !c.is_unit)
        return false;
    const Unit& u = unit_of(w, c);
    return u.effect_timer_1 == 0 && order_is(u, OrderKind::AttackUnit);
}

// ---- Candidates

CastCandidate candidate_of(const World& w, std::size_t n) {
    // A removed unit is reported as inside, which lets random_keys reject both cases with one
    // check. The marks are a copy of hit_flag taken now; mark() writes to the unit itself, not to
    // this copy.
    const Unit& u = w.units[n];
    return {1,           n,       u.tile.x,
            u.tile.y,    u.key,   static_cast<std::uint8_t>(u.is_removed() ? 1 : u.inside),
            u.unit_type, u.owner, u.hit_flag};
}

// Stands in for a key that no unit holds. The position, type and marks come from the fog mark if
// there is one, otherwise they keep the struct's defaults. With is_unit at 0, tests that need live
// unit data must check it before calling unit_of.
CastCandidate candidate_of_record(const World& w, std::uint16_t key) {
    CastCandidate c{.is_unit = 0, .key = key, .owner = kRecordOwner};
    if (const auto it = w.fog_marks.find(key); it != w.fog_marks.end()) {
        c.x = it->second.tile.x;
        c.y = it->second.tile.y;
        c.type = it->second.unit_type;
        c.marks = it->second.hit_flag;
    }
    return c;
}

// The cell index is only meaningful on the map, so callers check on_map first. Null means an empty
// cell or an id that find_unit cannot resolve.
const Unit* ground_unit_at(const World& w, std::int32_t x, std::int32_t y) {
    const auto& cell = w.ground_occupants[w.terrain.index(x, y)];
    return cell ? w.find_unit(*cell) : nullptr;
}

// Walks the 31×31 square row by row from the lowest y and x and returns the first accepted unit,
// not the closest one. Only units in the ground occupancy table can be found, and the caster
// itself is skipped.
std::optional<CastCandidate> scan_square(const World& w, std::size_t i, CastTest test) {
    const Unit& caster = w.units[i];
    for (std::int32_t y = caster.tile.y - kScanRadius; y <= caster.tile.y + kScanRadius; ++y) {
        for (std::int32_t x = caster.tile.x - kScanRadius; x <= caster.tile.x + kScanRadius; ++x) {
            if (!w.terrain.on_map(x, y)) continue;
            const Unit* u = ground_unit_at(w, x, y);
            if (!u || u->id == caster.id || u->is_removed() || u->inside) continue;
            const CastCandidate c = candidate_of(w, *w.unit_index(u->id));
            if (test(w, i, c)) return c;
        }
    }
    return std::nullopt;
}

// Only the single nearest enemy is tried. If it fails the test, the search ends without looking at
// the next one.
std::optional<CastCandidate> nearest_enemy_candidate(World& w, std::size_t i, CastTest test) {
    const auto id = attack_ai::nearest_enemy(w, i);
    const auto n = id ? w.unit_index(*id) : std::nullopt;
    if (!n) return std::nullopt;
    const CastCandidate c = candidate_of(w, *n);
    if (!test(w, i, c)) return std::nullopt;
    return c;
}

std::optional<std::size_t> unit_with_key(const World& w, std::uint16_t key) {
    return w.units.first_of(key);
}

// Ten accepted random keys in a row; the tenth is the target.
std::optional<CastCandidate> random_keys(World& w, std::size_t i, CastTest test) {
    // The lower bound of 1 keeps the modulus below from dividing by zero when the unit limit is 0.
    const std::uint64_t range = std::max<std::uint64_t>(w.unit_limit, 1);
    for (int accepted = 0;;) {
        const auto key = static_cast<std::uint16_t>(w.rng.next() % range);
        CastCandidate c;
        if (const auto n = unit_with_key(w, key)) {
            c = candidate_of(w, *n);
            if (c.inside != 0) return std::nullopt;
        } else {
            c = candidate_of_record(w, key);
        }
        // One rejection ends the whole attempt, so scarce targets are rarely hit: if half the keys
        // pass, a cast comes about once in 1024 tries. The same key may be drawn more than once,
        // and each draw advances the shared generator even when the attempt fails.
        if (!test(w, i, c)) return std::nullopt;
        if (++accepted == kRandomAccepts) return c;
    }
}

void count_cast(World& w, std::uint8_t owner, std::uint8_t spell) {
    ++w.ai_cast_counts[{owner, spell}];
}

// Records the choice when the order is given, not when the spell takes effect, so other casters
// searching in the meantime already see it.
void mark(World& w, const CastRequest& q, const CastCandidate& c) {
    if (!c.is_unit) {
        // A fog record has only a hit_flag to mark, so the other kinds do nothing for it. In the
        // lists below, only the spell 38 request combines random keys with kind 1 and can reach
        // this line.
        if (q.mark_kind == 1) w.fog_marks[c.key].hit_flag |= q.mark_value;
        return;
    }
    Unit& u = w.units[c.unit];
    switch (q.mark_kind) {
        case 1:
            u.hit_flag |= q.mark_value;
            break;
        case 2:
            u.effect_timer_1 = 1;
            break;
        case 3:
            u.protection_timer = 1;
            break;
        case 4:
            u.effect_timer_4 = 1;
            break;
        case 5:
            u.jitter = static_cast<std::int16_t>(q.mark_word);
            break;
        default:
            break;
    }
}

void cast_at(World& w, std::size_t i, const CastRequest& q, const CastCandidate& c) {
    // The refill comes after try_cast has compared mana with the cost, so the switch does not let
    // a caster with too little mana pass that check.
    if (w.cheat_switches[kSpellsSwitch]) w.units[i].mana = kFullMana;
    // Only modes 0 and 1 guarantee a real unit behind the candidate. Random keys may yield a fog
    // record, whose unit index must not be used, so those casts carry only a tile.
    const bool takes_id = q.target_mode < 2 && q.no_target == 0;
    Order order = Order::cast(q.spell, std::nullopt, {c.x, c.y});
    if (takes_id) {
        order.a = spells::targets_unit(q.spell) ? 1 : 0;
        order.b = w.units[c.unit].id;
    }
    w.units[i].resume.reset();
    orders::give_order(w, i, order);
    count_cast(w, w.units[i].owner, q.spell);
    mark(w, q, c);
}

// ---- The spell-48 summon of types 13 and 23

// The Cast order's target taken from the caster's current order.
Order summon_order(const World& w, const Unit& u) {
    const Order& o = u.order;
    // If the unit can no longer be found, the caster's own tile is used, though the id still goes
    // into the order.
    const auto tile_of = [&](std::uint32_t id) {
        const Unit* t = w.find_unit(id);
        return t ? t->tile : u.tile;
    };
    Order cast = Order::cast(kSummonSpell, std::nullopt, u.tile);
    const auto set = [&](std::uint32_t flag, std::uint32_t id, Point tile) {
        cast.a = flag;
        cast.b = id;
        cast.set_point_xy(tile);
    };
    switch (o.tag) {
        case 6:
        case 7:
        case 8:
        case 10:
        case 13:
        case 14:
        case 15:
        case 18:
        case 29:
        case 30:
            set(1, o.a, tile_of(o.a));
            break;
        case 12:
        case 17:
        case 19:
        case 32:
            // These tags carry a flag in a and the id in b. Without the flag there is no unit to
            // look up, so the cast falls on the caster's own tile.
            if (o.a != 0) {
                set(1, o.b, tile_of(o.b));
            } else {
                set(0, o.b, u.tile);
            }
            break;
        case 16:
            // Same layout as the group above, except that without the flag the order's own point
            // is used instead of the caster's tile.
            if (o.a != 0) {
                set(1, o.b, tile_of(o.b));
            } else {
                set(0, o.b, o.point_xy());
            }
            break;
        case 23:
        case 33:
            set(o.a, o.b, o.point_xy());
            break;
        case 5:
        case 9:
        case 20:
        case 21:
        case 22:
        case 24:
        case 26:
            set(0, 0, o.point_ab());
            break;
        case 0:
        case 1:
        case 3:
        case 4:
        case 31:
            set(0, 0, o.point_xy());
            break;
        default:
            set(0, 0, u.tile);
            break;
    }
    return cast;
}

// Asks for a completely full 255 mana, although the cost table lists 70 for spell 48. It bypasses
// try_cast and cast_at: the cast goes into next_order, so the current order is not replaced here,
// and its target is derived from that order.
bool summon(World& w, std::size_t i) {
    Unit& u = w.units[i];
    const std::uint8_t owner = u.owner;
    if (owner >= world::kPlayerSlots || !(w.players[owner].alow_known_spells >> 10 & 1) ||
        u.mana != kFullMana) {
        return false;
    }
    u.next_order = summon_order(w, u);
    count_cast(w, owner, kSummonSpell);
    return true;
}

// ---- The request lists

constexpr CastRequest request(std::uint8_t spell, std::uint8_t mode, bool enabled,
                              std::uint8_t no_target, CastTest test, std::uint8_t mark_kind = 0,
                              std::uint8_t mark_value = 0, std::uint16_t mark_word = 0) {
    return {test,
            mark_kind,
            mark_value,
            mark_word,
            spell,
            mode,
            static_cast<std::uint8_t>(enabled ? 1 : 0),
            no_target};
}

// Stops at the first request that leads to an order, so list position is priority. Reordering
// entries changes not only the choice but also how many random numbers are drawn.
bool first_cast(World& w, std::size_t i, std::span<const CastRequest> requests) {
    for (const CastRequest& q : requests) {
        if (try_cast(w, i, q)) return true;
    }
    return false;
}

}  // namespace

// Letters map by position, 'A' to index 0 and 'T' to index 19, so the table must stay in
// alphabetical order. Anything else, lowercase included, gives null, which try_cast refuses as a
// scorer.
CastTest candidate_test(char letter) {
    constexpr std::array<CastTest, 20> kTests = {
        test_a, test_b, test_c, test_d, test_e, test_f, test_g, test_h, test_i, test_j,
        test_k, test_l, test_m, test_n, test_o, test_p, test_q, test_r, test_s, test_t};
    if (letter < 'A' || letter > 'T') return nullptr;
    return kTests[static_cast<std::size_t>(letter - 'A')];
}

// Searches the square of side 2r + 1 around the candidate for a ground unit friendly to owner b.
// The candidate itself is left out, so its own presence never counts; removed units and those
// inside something are ignored too.
bool friend_near(const World& world, const CastCandidate& c, std::int32_t r, std::uint8_t b) {
    // The caster itself, when it is a unit, is no friend of its own.
    const auto is_caster = [&](const Unit& u) {
        return c.is_unit && u.id == world.units[c.unit].id;
    };
    for (std::int32_t y = c.y - r; y <= c.y + r; ++y) {
        for (std::int32_t x = c.x - r; x <= c.x + r; ++x) {
            if (!world.terrain.on_map(x, y)) continue;
            const Unit* u = ground_unit_at(world, x, y);
            if (!u || is_caster(*u) || u->is_removed() || u->inside) continue;
            if (friendly(world, b, u->owner)) return true;
        }
    }
    return false;
}

bool try_cast(World& world, std::size_t unit_index, const CastRequest& q) {
    const std::uint8_t s = q.spell;
    // This range check must come before the row is computed and used, because both tables have
    // exactly 19 entries, for spells 38 to 56.
    if (s < kFirstSpell || s - kFirstSpell >= 19 || s == 40) return false;
    const Unit& u = world.units[unit_index];
    const std::size_t row = s - kFirstSpell;
    if (u.owner >= world::kPlayerSlots ||
        !(world.players[u.owner].alow_known_spells >> kSpellResearchBit[row] & 1)) {
        return false;
    }
    // Disabled or unaffordable requests stop here, before any search, and so draw no random
    // numbers.
    if (u.mana < kSpellMana[row] || q.enabled == 0 || !q.scorer) return false;
    std::optional<CastCandidate> c;
    switch (q.target_mode) {
        case 0:
            c = scan_square(world, unit_index, q.scorer);
            break;
        case 1:
            c = nearest_enemy_candidate(world, unit_index, q.scorer);
            break;
        default:
            c = random_keys(world, unit_index, q.scorer);
            break;
    }
    if (!c) return false;
    cast_at(world, unit_index, q, *c);
    return true;
}

// Applies only below 50 mana; a caster with more simply reports that it did nothing. True means
// the fallback was taken, not that an order was given: a linked unit that is not orderable, or a
// failed target search, still counts.
bool fall_back(World& world, std::size_t unit_index) {
    const Unit& u = world.units[unit_index];
    if (u.mana >= kFallBackMana) return false;
    const std::uint8_t owner = u.owner;
    if (u.linked_unit) {
        if (attack_ai::orderable(world, u)) {
            orders::give_order(world, unit_index,
                               Order::of_unit(OrderKind::AttackUnit, *u.linked_unit));
        }
    } else {
        std::optional<Point> home;
        for (const Unit& b : world.units) {
            // Clearing the lowest bit matches 80 and 81 in one comparison. The first such building
            // in unit order becomes the home point, not the nearest; without one the fallback is
            // abandoned and not counted.
            if (b.owner == owner && (b.unit_type & ~1) == kCasterBuilding) {
                home = b.tile;
                break;
            }
        }
        if (!home) return false;
        if (attack_ai::acquire_target(world, unit_index, world::UnitAiMode::Guard, home))
            attack_ai::order_by_command(world, unit_index, std::nullopt, home->x, home->y);
    }
    ++world.caster_fallbacks[owner & 7];
    return true;
}

// Mana and the hidden state are read once, before any list is built, and each request's enabled
// flag is fixed from them. While the caster is hidden, tests that call visible() reject
// everything, so only the remaining requests can succeed.
bool take_turn(World& world, std::size_t unit_index) {
    const Unit& u = world.units[unit_index];
    const std::uint8_t m = u.mana;
    const bool hidden = u.invisibility_timer != 0;
    switch (u.unit_type) {
        case 10:
        case 24: {
            // Spell 47 costs 25 but is enabled only from 75 mana, so a caster at 60 skips it and
            // keeps looking down the list. The same threshold holds for spell 56 in the next list.
            const std::array<CastRequest, 8> list = {
                request(47, 1, hidden && m >= 75, 0, test_a),
                request(46, 2, hidden, 1, test_b),
                request(46, 0, true, 0, test_c, 1, 0x02),
                request(43, 0, true, 0, test_d),
                request(45, 0, true, 0, test_e, 3),
                request(47, 1, m >= 75, 0, test_f),
                request(42, 0, true, 0, test_g, 4),
                request(44, 0, true, 0, test_h, 5, 0, 0xFFFF),
            };
            return first_cast(world, unit_index, list) || fall_back(world, unit_index);
        }
        case 11:
        case 21: {
            const std::array<CastRequest, 9> list = {
                request(56, 1, hidden && m >= 75, 0, test_a),
                request(52, 2, hidden, 1, test_i),
                request(50, 0, true, 1, test_j, 1, 0x20),
                request(54, 0, true, 0, test_k, 3),
                request(56, 1, m >= 75, 0, test_f),
                request(51, 0, true, 0, test_l, 1, 0x01),
                request(51, 0, true, 0, test_m, 1, 0x01),
                request(52, 1, true, 0, test_n, 1, 0x40),
                request(53, 0, true, 0, test_o, 5, 0, 1),
            };
            return first_cast(world, unit_index, list) || fall_back(world, unit_index);
        }
        case 12:
        case 44: {
            // Spell 38 is held back until mana is at 255, well above its cost of 70. This group
            // has no fallback, so the turn ends with false if nothing can be cast.
            const std::array<CastRequest, 4> list = {
                request(41, 2, hidden, 1, test_p),
                request(39, 0, true, 0, test_q, 1, 0x10),
                request(41, 0, true, 0, test_p, 1, 0x08),
                request(38, 2, m == kFullMana, 1, test_r, 1, 0x04),
            };
            return first_cast(world, unit_index, list);
        }
        case 13:
        case 23: {
            // Spell 55 appears twice with the same test, so a hidden caster gets a second run of
            // random keys if the first fails. The summon is tried only after all three requests
            // have failed.
            const std::array<CastRequest, 3> list = {
                request(55, 2, hidden, 1, test_s),
                request(49, 0, true, 0, test_t, 2),
                request(55, 2, true, 1, test_s),
            };
            return first_cast(world, unit_index, list) || summon(world, unit_index);
        }
        default:
            return false;
    }
}

}  // namespace kh::caster_ai
