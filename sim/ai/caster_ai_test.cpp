/*
 * Checks the caster AI on a small built world: the candidate tests by letter, the target search
 * and order of a single request, and a caster's whole turn with its marks and fall-back. Every
 * test starts from a fresh Fixture, a world with one computer-owned mage, adds units to it by id
 * and calls the AI with their current index. Results are read from the next order, the marks and
 * the counters, and in several tests from the random generator, whose state shows how many draws a
 * call made.
 */
#include "sim/ai/caster_ai.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "sim/world/world.h"
#include "testkit/sim_world.h"

namespace kh::caster_ai {
namespace {

using testkit::add_unit;
using testkit::unit_of;
using world::Order;
using world::OrderKind;
using world::Rng;
using world::Unit;
using world::UnitAiMode;
using world::World;

constexpr std::uint8_t kEnemy = 0;
constexpr std::uint8_t kCpu = 1;
constexpr std::uint8_t kAlly = 2;

constexpr std::uint8_t kMage = 10;
constexpr std::uint8_t kKnight = 11;
constexpr std::uint8_t kCleric = 12;
constexpr std::uint8_t kOgreMage = 13;
constexpr std::uint8_t kFighter = 0;  // living, armed, range 1
constexpr std::uint8_t kArcher = 8;   // living, armed, range 4
constexpr std::uint8_t kLivingCaster = 24;
constexpr std::uint8_t kPeon = 2;  // worker
constexpr std::uint8_t kHurtByRings = 30;
constexpr std::uint8_t kFarm = testkit::kFarm;
constexpr std::uint8_t kCorpse = udta::kTypeCorpse;
constexpr std::uint8_t kCasterBuilding = 80;

// Overwrites the unit data of just the types these tests use, so their flags, sizes and ranges are
// known here. Each of them gets 60 hit points, which the wounded cases rely on: 30 is exactly half
// and 59 is just short of full.
World caster_world() {
    World w = testkit::sim_world(48, 48, 11);
    auto set = [&](std::uint8_t t, std::uint32_t flags, std::uint8_t range) {
        w.unit_types[t].flags = flags;
        // Types 58 to 104 cover 2 by 2 tiles and the others one tile, so a farm or a caster
        // building reaches one tile further right and down than its own tile.
        w.unit_types[t].size_w = w.unit_types[t].size_h = t >= 58 && t < 105 ? 2 : 1;
        w.unit_types[t].hit_points = 60;
        w.unit_types[t].range = range;
        w.move_steps[t] = t >= 58 ? 0 : 1;
    };
    // The caster types can attack as well, with range 2.
    const std::uint32_t caster =
        udta::kFlagLand | udta::kFlagLiving | udta::kFlagCaster | udta::kFlagCanAttack;
    for (const std::uint8_t t : {kMage, kKnight, kCleric, kOgreMage, kLivingCaster,
                                 std::uint8_t{21}, std::uint8_t{23}, std::uint8_t{44}})
        set(t, caster, 2);
    set(kFighter, udta::kFlagLand | udta::kFlagLiving | udta::kFlagCanAttack, 1);
    set(kArcher, udta::kFlagLand | udta::kFlagLiving | udta::kFlagCanAttack, 4);
    set(kPeon, udta::kFlagLand | udta::kFlagLiving | udta::kFlagWorker, 1);
    set(kHurtByRings, 0x01 | 0x8000, 1);
    set(kFarm, udta::kFlagBuilding, 0);
    set(kCasterBuilding, udta::kFlagBuilding, 0);
    set(kCorpse, 0, 0);
    // The masks hold one bit per slot: 1 << 2 puts kAlly in the computer's mask. The alliance is
    // set in both directions, and kEnemy appears in neither mask.
    w.players[kCpu].allies = 1u << kAlly;
    w.players[kAlly].allies = 1u << kCpu;
    // All research bits start as known, so a test about missing research takes bits away.
    w.players[kCpu].alow_known_spells = 0xffffffffu;
    return w;
}

// The members are initialised in the order they are declared, so the world must stay above the
// caster, whose initialiser already adds a unit to it.
struct Fixture {
    World w = caster_world();
    std::uint32_t caster = add(kMage, kCpu, 4, 4);

    Fixture() {
        // Mana starts at 255 so that cost stops no request unless a test lowers it.
        unit(caster).mana = 255;
        unit(caster).ai.ai_mode = UnitAiMode::Guard;
    }
    // Returns the id and not the index, because adding a further unit may move those already in
    // the list. The next order is cleared so that an order found there later comes from the AI.
    std::uint32_t add(std::uint8_t type, std::uint8_t owner, std::int32_t x, std::int32_t y) {
        const std::uint32_t id = add_unit(w, type, owner, x, y);
        unit_of(w, id).next_order.reset();
        return id;
    }
    Unit& unit(std::uint32_t id) { return unit_of(w, id); }
    // Looks the index up anew on each call; the id must belong to a unit in the list, since the
    // result is dereferenced unchecked.
    std::size_t index(std::uint32_t id) const { return *w.unit_index(id); }
    // Takes a snapshot in the member order of CastCandidate. Owner, type, place and marks are
    // copied, so a later change to the unit does not reach them, while a test that reads through
    // the index does see it.
    CastCandidate of(std::uint32_t id) const {
        const Unit& u = w.units[index(id)];
        return {1,        index(id),   u.tile.x, u.tile.y,  u.key,
                u.inside, u.unit_type, u.owner,  u.hit_flag};
    }
    // The letter must lie between A and T, as for another one there is no function to call.
    bool test(char letter, const CastCandidate& c) {
        return candidate_test(letter)(w, index(caster), c);
    }
};

// One candidate that the test accepts, and the change that makes it reject.
struct TestCase {
    // Both steps get the fixture, so a case can change the candidate, the unit behind it, the
    // caster or the surroundings.
    char letter;
    std::function<CastCandidate(Fixture&)> accepted;
    std::function<void(Fixture&, CastCandidate&)> rejected;
};

// The returned function captures its arguments by value, because it runs long after this call has
// ended. The setup acts on the unit before the snapshot is taken, so the candidate already shows
// its effect.
std::function<CastCandidate(Fixture&)> unit_case(std::uint8_t type, std::uint8_t owner,
                                                 std::function<void(Unit&)> setup = {}) {
    return [=](Fixture& f) {
        const std::uint32_t id = f.add(type, owner, 20, 20);
        if (setup) setup(f.unit(id));
        return f.of(id);
    };
}

void attacking(Unit& u) { u.order = Order::of_unit(OrderKind::AttackUnit, 1); }

// Each letter must accept its candidate first and reject it after a single change, so a rejection
// can be put down to that change.
TEST(CasterTests, AcceptAndRejectEachTest) {
    const auto friend_beside = [](Fixture& f, CastCandidate& c) {
        f.add(kFighter, kCpu, c.x + 1, c.y);
    };
    // Changes to c alter the snapshot, as for the marks and owners; changes through f alter the
    // live world, as for timers, orders and hit points. For N the ally stands 4 tiles off on both
    // axes, still near enough to spoil the target.
    const TestCase cases[] = {
        {'A', unit_case(kPeon, kEnemy), friend_beside},
        {'B', unit_case(kLivingCaster, kEnemy), [](Fixture&, CastCandidate& c) { c.marks = 0x02; }},
        {'C', unit_case(kFighter, kEnemy), [](Fixture&, CastCandidate& c) { c.owner = kAlly; }},
        {'D', unit_case(kFighter, kEnemy), friend_beside},
        {'E', unit_case(kArcher, kCpu),
         [](Fixture& f, CastCandidate&) { f.unit(f.caster).ai.ai_mode = UnitAiMode::Guard; }},
        {'F', unit_case(kFarm, kEnemy), [](Fixture&, CastCandidate& c) { c.type = kFighter; }},
        {'G', unit_case(kFighter, kCpu, attacking),
         [](Fixture& f, CastCandidate& c) { f.w.units[c.unit].effect_timer_4 = 5; }},
        {'H', unit_case(kFighter, kEnemy, attacking),
         [](Fixture& f, CastCandidate& c) { f.w.units[c.unit].order = Order::stand(); }},
        {'I', unit_case(kPeon, kEnemy), [](Fixture&, CastCandidate& c) { c.marks = 0x40; }},
        {'J', unit_case(kCorpse, 15, [](Unit& u) { u.corpse_stage = true; }),
         [](Fixture& f, CastCandidate& c) { f.w.units[c.unit].remains_stage = true; }},
        {'K',
         unit_case(kFighter, kAlly,
                   [](Unit& u) {
                       attacking(u);
                       // K draws its line at half: 30 of 60 hit points passes and 31 does not.
                       u.hit_points = 30;
                   }),
         [](Fixture& f, CastCandidate& c) { f.w.units[c.unit].hit_points = 31; }},
        {'L',
         [](Fixture& f) {
             // L needs a second enemy beside the candidate. The candidate is added last and its
             // snapshot taken after that, so its index is current.
             f.add(kFighter, kEnemy, 21, 21);
             return f.of(f.add(kFighter, kEnemy, 20, 20));
         },
         [](Fixture&, CastCandidate& c) { c.owner = 3; }},
        {'M', unit_case(kFighter, kEnemy), [](Fixture&, CastCandidate& c) { c.marks = 0x01; }},
        {'N', unit_case(kFarm, kEnemy),
         [](Fixture& f, CastCandidate& c) { f.add(kFighter, kAlly, c.x + 4, c.y - 4); }},
        {'O', unit_case(kFighter, kCpu, attacking),
         [](Fixture& f, CastCandidate& c) { f.w.units[c.unit].jitter = 5; }},
        {'P', unit_case(kHurtByRings, kEnemy), [](Fixture&, CastCandidate& c) { c.marks = 0x08; }},
        {'Q', unit_case(kFighter, kCpu, [](Unit& u) { u.hit_points = 59; }),
         [](Fixture& f, CastCandidate& c) { f.w.units[c.unit].hit_points = 60; }},
        {'R', [](Fixture&) { return CastCandidate{.owner = 14}; },
         [](Fixture& f, CastCandidate&) { f.unit(f.caster).invisibility_timer = 9; }},
        {'S', unit_case(kPeon, kEnemy), [](Fixture&, CastCandidate& c) { c.type = kFighter; }},
        {'T', unit_case(kFighter, kAlly, attacking),
         [](Fixture& f, CastCandidate& c) { f.w.units[c.unit].effect_timer_1 = 3; }},
    };
    for (const TestCase& tc : cases) {
        Fixture f;
        // E accepts only while the caster is in Wave mode, and the fixture starts it in Guard.
        f.unit(f.caster).ai.ai_mode = UnitAiMode::Wave;
        CastCandidate c = tc.accepted(f);
        EXPECT_TRUE(f.test(tc.letter, c)) << tc.letter;
        // The id is saved before the change, since the index in c may go stale with it. The record
        // used for R has no unit and so no id.
        const std::optional<std::uint32_t> id =
            c.is_unit ? std::optional(f.w.units[c.unit].id) : std::nullopt;
        tc.rejected(f, c);
        if (id) c.unit = f.index(*id);  // a unit added meanwhile may have moved it
        EXPECT_FALSE(f.test(tc.letter, c)) << tc.letter;
    }
}

// A friend next to the target normally makes D refuse. With 29 of 60 hit points, just under half,
// the caster casts all the same.
TEST(CasterTests, DAcceptsAWoundedCasterWithFriendsNear) {
    Fixture f;
    const std::uint32_t enemy = f.add(kFighter, kEnemy, 20, 20);
    f.add(kFighter, kCpu, 21, 20);
    EXPECT_FALSE(f.test('D', f.of(enemy)));
    f.unit(f.caster).hit_points = 29;
    EXPECT_TRUE(f.test('D', f.of(enemy)));
}

TEST(CasterTests, EWithATypeBeyondTheTableHangsOnTheCastersMode) {
    Fixture f;
    // The table is cut to 100 entries, so type 120 has no data to read; the answer must then
    // follow the caster's mode alone, without reading past the end.
    f.w.unit_types.resize(100);
    CastCandidate c{.is_unit = 0, .type = 120, .owner = kCpu};
    f.unit(f.caster).ai.ai_mode = UnitAiMode::Wave;
    EXPECT_TRUE(f.test('E', c));
    f.unit(f.caster).ai.ai_mode = UnitAiMode::Guard;
    EXPECT_FALSE(f.test('E', c));
}

TEST(FriendNear, TheNeutralSlotAndAlliesCountTheCandidateNot) {
    Fixture f;
    const std::uint32_t target = f.add(kFighter, kEnemy, 20, 20);
    EXPECT_FALSE(friend_near(f.w, f.of(target), 3, kCpu));
    EXPECT_FALSE(friend_near(f.w, f.of(target), 3, kEnemy)) << "the candidate itself";
    // The ally is 3 tiles away on both axes, (23, 17) against (20, 20), so reach 3 includes it and
    // reach 2 does not.
    const std::uint32_t ally = f.add(kFighter, kAlly, 23, 17);
    EXPECT_TRUE(friend_near(f.w, f.of(target), 3, kCpu)) << "an ally of the caster's side";
    EXPECT_FALSE(friend_near(f.w, f.of(target), 2, kCpu)) << "out of reach";
    f.unit(ally).inside = true;
    EXPECT_FALSE(friend_near(f.w, f.of(target), 3, kCpu)) << "inside";
    // Slot 5 has no units of its own here, so only the neutral unit one tile away can give the
    // answer.
    f.add(kFighter, world::kNeutralSlot, 19, 19);
    EXPECT_TRUE(friend_near(f.w, f.of(target), 1, 5)) << "the neutral slot counts for anyone";
}

// Fields not passed keep their defaults, so the request is enabled and, without a mark kind,
// leaves no mark.
CastRequest request(std::uint8_t spell, std::uint8_t mode, CastTest test,
                    std::uint8_t mark_kind = 0, std::uint8_t mark_value = 0) {
    CastRequest q;
    q.scorer = test;
    q.spell = spell;
    q.target_mode = mode;
    q.mark_kind = mark_kind;
    q.mark_value = mark_value;
    return q;
}

// With this test the outcome depends on the target search alone.
bool accept_all(const World&, std::size_t, const CastCandidate&) { return true; }

// A request that cannot be cast must be refused before the target search, or the random stream
// would shift for everything that draws later.
TEST(TryCast, FailedChecksDrawNothing) {
    // Spell 38 needs research bit 0, so ~(1u << 0) leaves every other bit known and must still
    // refuse; 69 mana is just too little for it.
    const struct {
        const char* name;
        std::function<void(Fixture&, CastRequest&)> spoil;
    } cases[] = {
        {"spell 40", [](Fixture&, CastRequest& q) { q.spell = 40; }},
        {"spell past the table", [](Fixture&, CastRequest& q) { q.spell = 57; }},
        {"research missing",
         [](Fixture& f, CastRequest&) { f.w.players[kCpu].alow_known_spells = ~(1u << 0); }},
        {"too little mana", [](Fixture& f, CastRequest&) { f.unit(f.caster).mana = 69; }},
        {"disabled", [](Fixture&, CastRequest& q) { q.enabled = 0; }},
    };
    for (const auto& c : cases) {
        Fixture f;
        // Mode 2 picks its targets by random keys, so a search begun too early would show up in
        // the generator.
        CastRequest q = request(38, 2, accept_all);
        c.spoil(f, q);
        const Rng before = f.w.rng;
        EXPECT_FALSE(try_cast(f.w, f.index(f.caster), q)) << c.name;
        EXPECT_EQ(f.w.rng, before) << c.name;
    }
}

TEST(TryCast, RandomKeysNeedTenAcceptancesAndMarkTheRecord) {
    Fixture f;
    // A copy of the generator replays the ten draws. Each key is accepted, so the tenth is the
    // target, and the world's generator must end in the same state as the copy.
    Rng r = f.w.rng;
    std::uint16_t key = 0;
    for (int k = 0; k < 10; ++k) key = static_cast<std::uint16_t>(r.next() % f.w.unit_limit);
    ASSERT_TRUE(try_cast(f.w, f.index(f.caster), request(38, 2, accept_all, 1, 0x04)));
    EXPECT_EQ(f.w.rng, r);
    EXPECT_EQ(f.unit(f.caster).next_order, Order::cast(38, std::nullopt, {0, 0}));
    // The key belongs to a record and not to a unit, so the mark lands in the record under that
    // key and the order carries no unit id.
    EXPECT_EQ(f.w.fog_marks.at(key).hit_flag, 0x04);
    EXPECT_EQ((f.w.ai_cast_counts[{kCpu, 38}]), 1u);
    EXPECT_FALSE(f.unit(f.caster).resume.has_value());
}

TEST(TryCast, ARandomKeyOfAUnitInsideEndsTheRequest) {
    Fixture f;
    const std::uint32_t inside = f.add(kFighter, kEnemy, 30, 30);
    f.unit(inside).inside = true;
    const std::uint16_t key = f.unit(inside).key;
    // Searches for a seed whose first draw modulo the unit limit gives the key of the unit inside.
    std::uint32_t seed = 0;
    while (Rng(seed).next() % f.w.unit_limit != key) ++seed;
    f.w.rng = Rng(seed);
    EXPECT_FALSE(try_cast(f.w, f.index(f.caster), request(38, 2, accept_all)));
    // Exactly one draw is allowed: the request gives up at the unit inside and does not try
    // another key.
    EXPECT_EQ(f.w.rng, [&] {
        Rng r(seed);
        r.next();
        return r;
    }());
}

TEST(TryCast, TheSquareScanSkipsTheCasterAndRemovedUnits) {
    Fixture f;
    // The removed unit is nearer to the caster at (4, 4) than the real target, so a scan that
    // failed to skip it could pick it.
    const std::uint32_t removed = f.add(kFighter, kEnemy, 3, 3);
    f.unit(removed).anim_stage = Unit::kRemoved;
    const std::uint32_t target = f.add(kFighter, kEnemy, 6, 6);
    ASSERT_TRUE(try_cast(f.w, f.index(f.caster), request(46, 0, accept_all)));
    EXPECT_EQ(f.unit(f.caster).next_order, Order::cast(46, target, {6, 6}));
    // Not a unit-target spell: the id goes without the target flag.
    ASSERT_TRUE(try_cast(f.w, f.index(f.caster), request(43, 0, accept_all)));
    Order want = Order::cast(43, std::nullopt, {6, 6});
    want.b = target;
    EXPECT_EQ(f.unit(f.caster).next_order, want);
}

TEST(TryCast, TheFullManaCheatFillsTheCaster) {
    Fixture f;
    // 210 is below the full 255, so the check can tell a refill from mana left as it was.
    f.unit(f.caster).mana = 210;
    f.w.cheat_switches[0] = true;
    f.add(kFighter, kEnemy, 6, 6);
    ASSERT_TRUE(try_cast(f.w, f.index(f.caster), request(46, 0, accept_all)));
    EXPECT_EQ(f.unit(f.caster).mana, 255);
}

// Both mages run the same request list. The first marks the unit at (12, 12) with 0x02, so the
// second passes it over and takes the one at (14, 14).
TEST(TakeTurn, MarksKeepTheNextCasterOffTheSameTarget) {
    Fixture f;
    const std::uint32_t second = f.add(kMage, kCpu, 5, 4);
    f.unit(second).mana = 255;
    const std::uint32_t a = f.add(kFighter, kEnemy, 12, 12);
    const std::uint32_t b = f.add(kFighter, kEnemy, 14, 14);
    ASSERT_TRUE(take_turn(f.w, f.index(f.caster)));
    ASSERT_TRUE(take_turn(f.w, f.index(second)));
    EXPECT_EQ(f.unit(f.caster).next_order, Order::cast(46, a, {12, 12}));
    EXPECT_EQ(f.unit(second).next_order, Order::cast(46, b, {14, 14}));
    EXPECT_EQ(f.unit(a).hit_flag, 0x02);
}

TEST(TakeTurn, FallBackAtTheLastAttackerOrToTheCasterBuilding) {
    Fixture f;
    // Without any research no spell can be cast, and 49 mana is just below the 50 at which falling
    // back stops.
    f.w.players[kCpu].alow_known_spells = 0;
    f.unit(f.caster).mana = 49;
    EXPECT_FALSE(take_turn(f.w, f.index(f.caster))) << "no attacker, no caster building";
    EXPECT_EQ(f.w.caster_fallbacks[kCpu], 0u);
    // Type 81 is the odd partner of 80, and it counts as a caster building too.
    const std::uint32_t home = f.add(kCasterBuilding + 1, kCpu, 30, 30);
    EXPECT_TRUE(take_turn(f.w, f.index(f.caster)));
    EXPECT_EQ(f.unit(f.caster).ai.ai_goal, f.unit(home).tile);
    EXPECT_EQ(f.unit(f.caster).ai.ai_mode, UnitAiMode::Guard);
    const std::uint32_t attacker = f.add(kFighter, kEnemy, 8, 8);
    // From here both an attacker and a building are available, and the attacker comes first.
    f.w.units.set_link(f.unit(f.caster), attacker);
    EXPECT_TRUE(take_turn(f.w, f.index(f.caster)));
    EXPECT_EQ(f.unit(f.caster).next_order, Order::of_unit(OrderKind::AttackUnit, attacker));
    EXPECT_EQ(f.w.caster_fallbacks[kCpu], 2u);
    f.unit(f.caster).mana = 50;
    EXPECT_FALSE(fall_back(f.w, f.index(f.caster)));
}

// The cleric has little mana and a linked attacker, which would be enough to make the mage strike
// back.
TEST(TakeTurn, ClericsHaveNoFallBack) {
    Fixture f;
    const std::uint32_t cleric = f.add(kCleric, kCpu, 30, 30);
    f.unit(cleric).mana = 10;
    f.w.units.set_link(f.unit(cleric), f.caster);
    EXPECT_FALSE(take_turn(f.w, f.index(cleric)));
}

// The summon takes its place from the ogre mage's current order and not from a search, which is
// why the generator must stay untouched.
TEST(Summon, TheTargetOfTheCurrentOrder) {
    const struct {
        const char* name;
        std::function<Order(std::uint32_t)> order;
        std::function<Order(std::uint32_t)> want;
    } cases[] = {
        {"attack a unit: its id and tile",
         [](std::uint32_t t) { return Order::of_unit(OrderKind::AttackUnit, t); },
         [](std::uint32_t t) {
             Order o = Order::cast(48, t, {20, 20});
             return o;
         }},
        {"standing: its own tile", [](std::uint32_t) { return Order::stand(); },
         [](std::uint32_t) {
             return Order::cast(48, std::nullopt, {30, 30});
         }},
        {"a move: the order's tile",
         [](std::uint32_t) {
             return Order::move({7, 9}, std::nullopt);
         },
         [](std::uint32_t) {
             return Order::cast(48, std::nullopt, {7, 9});
         }},
    };
    for (const auto& c : cases) {
        Fixture f;
        // Only bit 10 is known, so of the whole request list only spell 48 can go through.
        f.w.players[kCpu].alow_known_spells = 1u << 10;
        const std::uint32_t target = f.add(kFighter, kEnemy, 20, 20);
        const std::uint32_t ogre = f.add(kOgreMage, kCpu, 30, 30);
        f.unit(ogre).mana = 255;
        f.unit(ogre).order = c.order(target);
        const Rng before = f.w.rng;
        EXPECT_TRUE(take_turn(f.w, f.index(ogre))) << c.name;
        EXPECT_EQ(f.w.rng, before) << c.name;
        EXPECT_EQ(f.unit(ogre).next_order, c.want(target)) << c.name;
        EXPECT_EQ((f.w.ai_cast_counts[{kCpu, 48}]), 1u) << c.name;
        // One point below full mana is enough to refuse the summon, while 254 is far too much for
        // a fall-back, so the turn ends with nothing done.
        f.unit(ogre).mana = 254;
        f.unit(ogre).next_order.reset();
        EXPECT_FALSE(take_turn(f.w, f.index(ogre))) << c.name;
    }
}

}  // namespace
}  // namespace kh::caster_ai
