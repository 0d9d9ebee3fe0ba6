/*
 * Drives the spell code against small hand-built worlds and checks what each strike leaves behind:
 * mana, orders, missiles, sounds, cast counts and unit state. Its fixture places casters and
 * targets, hands a caster a Cast order directly and runs one strike, so the tests of single
 * effects need no animations. Where a spell draws random numbers, a second generator with the same
 * seed replays the draws, which pins their order and number as well as the results. The last tests
 * load animation scripts and go from the command through whole world steps to the strike.
 */
#include "sim/spells.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "formats/script.h"
#include "sim/battle.h"
#include "sim/cheats.h"
#include "sim/orders.h"
#include "sim/units.h"
#include "sim/world/world.h"
#include "testkit/script_bytes.h"

namespace kh::spells {
namespace {

using world::Command;
using world::GroundMarker;
using world::Missile;
using world::MissileState;
using world::Order;
using world::OrderKind;
using world::Rng;
using world::SoundEvent;
using world::Unit;
using world::World;

// Casters of the four spell groups, and the kinds of targets the spells tell apart.
constexpr std::uint8_t kMage = 6;          // 38-41
constexpr std::uint8_t kKnight = 10;       // 42-47
constexpr std::uint8_t kDeathKnight = 13;  // 48, 49, 55
constexpr std::uint8_t kOgre = 11;         // 50-54, 56
constexpr std::uint8_t kGrunt = 1;         // a living ground unit
constexpr std::uint8_t kStone = 3;         // a ground unit no spell of damage affects
constexpr std::uint8_t kFlyer = 40;
constexpr std::uint8_t kFarm = 58;
constexpr std::uint8_t kSapper = 14;
constexpr std::uint8_t kBerserker = 19;
constexpr std::uint8_t kSummoned = 45;
constexpr std::uint8_t kRaised = 55;
constexpr std::uint8_t kCritter = 57;
constexpr std::uint8_t kCorpse = 105;

// The living types carry both of these bits together. Stone, the corpse and the farm go without
// them, which lets the ring test tell a ground unit that can be hurt from one that can't.
constexpr std::uint32_t kLiving = 0x8000 | udta::kFlagLiving;

// Builds a full-length type table in which only the types used here are filled in; the rest keep
// their default values. With 100 hit points for each filled type, the health figures in the tests
// can be read as plain percentages.
std::vector<world::UnitType> spell_types() {
    std::vector<world::UnitType> t(udta::kUnitTypeCount);
    const auto set = [&](std::uint8_t type, std::uint32_t flags) {
        t[type].flags = flags;
        t[type].size_w = t[type].size_h = 1;
        t[type].box_w = t[type].box_h = 32;
        t[type].hit_points = 100;
    };
    for (std::uint8_t type : {kMage, kKnight, kDeathKnight, kOgre})
        set(type, 0x01 | udta::kFlagCaster | kLiving);
    for (std::uint8_t type : {kGrunt, kSapper, kBerserker, kSummoned, kRaised, kCritter})
        set(type, 0x01 | kLiving);
    set(kStone, 0x01);
    set(kFlyer, udta::kFlagAir | kLiving);
    set(kCorpse, 0x01);
    set(kFarm, udta::kFlagBuilding);
    // The farm covers two by two tiles, but its box stays at the 32 by 32 pixels that set() gave
    // it. This has to come after set(), which writes a size of 1.
    t[kFarm].size_w = t[kFarm].size_h = 2;
    // The decay cadence test rests on this rate: its unit loses health on every third pass once
    // its life is used up.
    t[kSapper].decay_rate = 3;
    return t;
}

// The world the tests share: a blank square map, player 0 as a person and owner of the casters,
// player 1 as a computer and usual enemy. The enhanced flag picks between the two rule sets, which
// differ for spells 38 and 41 in these tests.
struct SpellWorld {
    World w;

    explicit SpellWorld(bool enhanced = true, std::uint16_t side = 32) {
        w = World::with_tables(terrain::Terrain::blank(side, side), spell_types(), nullptr, 7);
        w.rules.enhanced = enhanced;
        // Called with the same flag as the rule above, so that the table sizes and the rule set
        // agree; a test that fills the missile table depends on its actual size.
        w.set_table_sizes(enhanced);
        w.players[0].owner_code = world::kPerson;
        w.players[1].owner_code = world::kComputer;
        // Each player knows each spell from the start, so a refused cast has to come from what the
        // test itself changed. The test of unlearnt spells clears a single bit again.
        for (auto& p : w.players) p.alow_known_spells = 0xffffffffu;
        w.vision.viewer = 0;
    }

    // Places a unit and brings it into a known state. The waiting order is dropped because ended()
    // and the command tests read that field, and a leftover order would look like a result of the
    // cast. The mana is set even when it is the default 0. The tile has to accept the unit, since
    // the id is used whether or not the expectation holds.
    std::uint32_t spawn(std::uint8_t type, std::uint8_t owner, std::int32_t x, std::int32_t y,
                        std::uint8_t mana = 0) {
        const auto id = units::spawn_unit(w, type, owner, x, y, 0);
        EXPECT_TRUE(id.has_value());
        unit(*id).next_order.reset();
        unit(*id).mana = mana;
        return *id;
    }
    // Looks the unit up afresh by its id at each call. The id must belong to a unit in the world,
    // because the result is dereferenced without a check.
    Unit& unit(std::uint32_t id) { return *w.find_unit(id); }
    std::size_t index(std::uint32_t id) const { return *w.unit_index(id); }

    // Gives the caster the Cast order as the command would and runs one strike.
    void strike(std::uint32_t caster, std::uint8_t spell, std::optional<std::uint32_t> target,
                Point tile) {
        // The order is written straight into the unit, so the checks of cast_command for owner,
        // known spells and map bounds play no part here. A waiting order is not cleared either: a
        // test that strikes twice and then asks ended() must reset next_order in between, or it
        // sees the Stand of the earlier strike.
        Order order = Order::cast(spell, target, tile);
        // Copies what the command does for a spell cast at a tile: the target id may stay in b,
        // but a, which marks it as present, is 0.
        if (!targets_unit(spell)) order.a = 0;
        unit(caster).order = order;
        cast_step(w, index(caster));
    }
    // A strike ends a cast by leaving Stand as the waiting order and not by changing the current
    // one, so this reads next_order. No waiting order at all means that the cast goes on.
    bool ended(std::uint32_t id) {
        const auto& next = unit(id).next_order;
        return next && next->is(OrderKind::Stand);
    }
    // Copies the slots in use in table order. The tests compare this order with the order in which
    // a spell placed its missiles, so sorting or grouping here would break them.
    std::vector<Missile> missiles() const {
        std::vector<Missile> out;
        for (const Missile& m : w.missiles) {
            if (!m.is_free()) out.push_back(m);
        }
        return out;
    }
    // The sound numbers in the order they were recorded. For a cast the low byte is 0x13 and the
    // next byte the spell: 38 is 0x26, which gives 0x2613, and 42 is 0x2a, which gives 0x2a13.
    std::vector<std::uint64_t> sounds() const {
        std::vector<std::uint64_t> out;
        for (const SoundEvent& e : w.view.sound_events) out.push_back(e.sound);
        return out;
    }
    // Uses find so that asking about a spell adds no entry to the map; some tests expect the map
    // to be empty after a refused cast. A missing entry counts as 0.
    std::uint32_t casts(std::uint8_t owner, std::uint8_t spell) const {
        const auto it = w.ai_cast_counts.find({owner, spell});
        return it == w.ai_cast_counts.end() ? 0 : it->second;
    }
    // Occupies the table from slot 3 up to the last leave_free slots. Slots 0 to 2 are not
    // touched, yet with leave_free at 0 the tests expect that no spell finds room, so those three
    // do not count as places for a spell's missile. The sum in the condition keeps the unsigned
    // arithmetic from wrapping, which size minus leave_free could do.
    void fill_missiles(std::size_t leave_free) {
        for (std::size_t k = 3; k + leave_free < w.missiles.size(); ++k)
            w.missiles[k].state = MissileState::AtPoint;
    }
};

std::size_t count_graphic(const std::vector<Missile>& ms, std::uint8_t graphic) {
    return static_cast<std::size_t>(
        std::ranges::count_if(ms, [&](const Missile& m) { return m.graphic == graphic; }));
}

// ---- The command

TEST(CastCommand, GivesTheCastOrder) {
    SpellWorld s;
    const auto mage = s.spawn(kMage, 0, 5, 5, 100);
    // Set to some point so that the check further down can show that a cast order drops the place
    // the unit meant to go back to.
    s.unit(mage).resume = Point{9, 9};
    // No unit has the id 1234. Spell 41 is cast at a tile, so the order is given all the same and
    // the id is carried along unchecked.
    cast_command(s.w, 0, mage, 41, 1234, 12, 13);
    const Unit& u = s.unit(mage);
    ASSERT_TRUE(u.next_order.has_value());
    EXPECT_TRUE(u.next_order->is(OrderKind::Cast));
    EXPECT_EQ(u.next_order->flag, 41);
    // A tile spell keeps the id without its presence.
    EXPECT_EQ(u.next_order->a, 0u);
    EXPECT_EQ(u.next_order->b, 1234u);
    EXPECT_EQ(u.next_order->point_xy(), (Point{12, 13}));
    EXPECT_FALSE(u.resume.has_value());
    // The command takes no mana; the price is paid by the strike in cast_step.
    EXPECT_EQ(u.mana, 100);

    // The mana cheat fills the caster first.
    s.w.cheat_flags = cheats::kSpells;
    const auto friend_ = s.spawn(kGrunt, 0, 6, 5);
    cast_command(s.w, 0, mage, 39, friend_, 6, 5);
    EXPECT_EQ(s.unit(mage).mana, 255);
    // Spell 39 is cast at a unit, so here the id counts as present and reads back through unit_ab,
    // unlike the id given with spell 41 above.
    EXPECT_EQ(s.unit(mage).next_order->unit_ab(), friend_);
}

TEST(CastCommand, RefusesWhatItMayNotCast) {
    struct Case {
        const char* what;
        std::uint8_t spell;
        std::uint8_t player = 0;
        bool with_target = true;
        Point tile{8, 8};
    };
    // Each case departs from a valid cast in one respect, so each refusal has one cause. The
    // numbers outside the table still come with a living target and a tile on the map. The map is
    // 32 tiles wide, which makes x = 32 the first column past its edge.
    const std::vector<Case> cases{
        {"spell 40", 40},
        {"below the table", 37},
        {"above the table", 57},
        {"far above", 255},
        {"zero", 0},
        {"another player's caster", 38, 1},
        {"a unit spell without a target", 39, 0, false},
        {"a tile off the map", 41, 0, true, {32, 8}},
        {"a negative tile", 41, 0, true, {-1, 8}},
        {"another group's spell", 42},
        {"an ogre spell", 51},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new world for each case, so that an order accepted by mistake in one case can't hide
        // or cause a result in the next.
        SpellWorld s;
        const auto mage = s.spawn(kMage, 0, 5, 5, 100);
        const auto friend_ = s.spawn(kGrunt, 0, 6, 5);
        cast_command(s.w, c.player, mage, c.spell,
                     c.with_target ? std::optional<std::uint32_t>(friend_) : std::nullopt, c.tile.x,
                     c.tile.y);
        EXPECT_FALSE(s.unit(mage).next_order.has_value());
    }
}

TEST(CastCommand, RefusesCastersThatCannotCastAndUnknownSpells) {
    SpellWorld s;
    const auto mage = s.spawn(kMage, 0, 5, 5, 100);
    const auto grunt = s.spawn(kGrunt, 0, 7, 7, 100);
    const auto farm = s.spawn(kFarm, 0, 10, 10, 100);
    const auto dying = s.spawn(kMage, 0, 3, 3, 100);
    s.unit(dying).dying = true;
    // The three units have mana, the right owner and a known spell. What stops them is the unit
    // itself: one is no caster, one is a building and one is dying.
    for (const auto id : {grunt, farm, dying}) {
        cast_command(s.w, 0, id, 38, std::nullopt, 8, 8);
        EXPECT_FALSE(s.unit(id).next_order.has_value());
    }
    cast_command(s.w, 0, 999, 38, std::nullopt, 8, 8);  // no such unit
    // A spell its owner has not learnt: 41 needs bit 3, 50 bit 13 (bit 12 is no spell's).
    s.w.players[0].alow_known_spells = ~(1u << 3);
    // With only bit 3 cleared, 41 is refused while 38 still goes through for the same mage, which
    // shows that the bit and not the caster was the reason.
    cast_command(s.w, 0, mage, 41, std::nullopt, 8, 8);
    EXPECT_FALSE(s.unit(mage).next_order.has_value());
    cast_command(s.w, 0, mage, 38, std::nullopt, 8, 8);
    EXPECT_TRUE(s.unit(mage).next_order.has_value());
    // The bits checked fit spell minus 38 up to 49 and spell minus 37 from 50 on: 49 gives 11, 50
    // gives 13 and 56 gives 19. The step at 50 is the skipped bit 12, so a single subtraction for
    // the whole range would be wrong.
    EXPECT_EQ(research_bit(49), 11);
    EXPECT_EQ(research_bit(50), 13);
    EXPECT_EQ(research_bit(56), 19);
    EXPECT_EQ(research_bit(40), std::nullopt);
}

// ---- The strike's frame

TEST(CastStep, TooLittleManaStandsAndKeepsIt) {
    SpellWorld s;
    // Spell 38 costs 70, so 69 is the largest amount that still fails. The refusal comes before
    // the count, the sound and the missiles.
    const auto mage = s.spawn(kMage, 0, 5, 5, 69);
    s.strike(mage, 38, std::nullopt, {10, 10});
    EXPECT_TRUE(s.ended(mage));
    EXPECT_EQ(s.unit(mage).mana, 69);
    EXPECT_TRUE(s.missiles().empty());
    EXPECT_TRUE(s.sounds().empty());
    EXPECT_EQ(s.casts(0, 38), 0u);
}

TEST(CastStep, ChannelledSpellsStrikeWhileTheManaLasts) {
    for (const std::uint8_t spell : {47, 56}) {
        SCOPED_TRACE(int{spell});
        SpellWorld s;
        const std::uint8_t type = spell == 47 ? kKnight : kOgre;
        const auto caster = s.spawn(type, 0, 5, 5, 60);
        std::vector<std::uint8_t> mana;
        std::vector<bool> ended;
        for (int k = 0; k < 3; ++k) {
            // Cleared before each strike so that ended() tells about this round alone.
            s.unit(caster).next_order.reset();
            s.strike(caster, spell, std::nullopt, {10, 10});
            mana.push_back(s.unit(caster).mana);
            ended.push_back(s.ended(caster));
        }
        // A strike costs 25: 60 leaves 35, then 10, and the third strike can't be paid, so it
        // keeps the 10 and ends the cast. Two paid strikes with five missiles each make the ten
        // missiles below.
        EXPECT_EQ(mana, (std::vector<std::uint8_t>{35, 10, 10}));
        EXPECT_EQ(ended, (std::vector<bool>{false, false, true}));
        EXPECT_EQ(s.missiles().size(), 10u);
        EXPECT_EQ(s.casts(0, spell), 2u);
        // Each strike is heard at the order's tile.
        EXPECT_EQ(s.sounds(), (std::vector<std::uint64_t>(2, 0x13 | spell << 8)));
    }
}

TEST(CastStep, NumbersOutsideTheTableEndTheCast) {
    // 37 and 57 lie right beside the table's ends and 40 is the gap inside it. The order is set
    // directly here, so this covers the strike's own check and not that of the command.
    for (const std::uint8_t spell : {0, 37, 40, 57, 255}) {
        SpellWorld s;
        const auto mage = s.spawn(kMage, 0, 5, 5, 200);
        s.strike(mage, spell, std::nullopt, {10, 10});
        EXPECT_TRUE(s.ended(mage));
        EXPECT_EQ(s.unit(mage).mana, 200);
        EXPECT_TRUE(s.sounds().empty());
        EXPECT_TRUE(s.w.ai_cast_counts.empty());
    }
}

TEST(CastStep, AUnitSpellNeedsALivingVisibleTarget) {
    SpellWorld s;
    const auto ogre = s.spawn(kOgre, 0, 5, 5, 200);
    const auto dying = s.spawn(kGrunt, 0, 6, 5);
    s.unit(dying).dying = true;
    const auto inside = s.spawn(kGrunt, 0, 7, 5);
    s.unit(inside).inside = true;
    // Four ways to have no usable target: none given, a dying unit, a unit inside something, and
    // an id that nobody has. Each must be found out before the mana is paid, which is why 200
    // stays 200.
    for (const std::optional<std::uint32_t> target :
         {std::optional<std::uint32_t>{}, std::optional<std::uint32_t>{dying},
          std::optional<std::uint32_t>{inside}, std::optional<std::uint32_t>{9999}}) {
        s.unit(ogre).next_order.reset();
        s.strike(ogre, 53, target, {6, 5});
        EXPECT_TRUE(s.ended(ogre));
        EXPECT_EQ(s.unit(ogre).mana, 200);
    }
    // Checks the map itself, since casts() answers 0 for a missing entry as well as for a stored
    // zero.
    EXPECT_TRUE(s.w.ai_cast_counts.empty());
    // Only the tag of a waiting follow-up order becomes Stand.
    Order waiting = Order::move({3, 4}, std::nullopt);
    s.unit(ogre).next_order = waiting;
    s.strike(ogre, 53, std::nullopt, {6, 5});
    waiting.tag = Order::tag_of(OrderKind::Stand);
    EXPECT_EQ(s.unit(ogre).next_order, waiting);
}

// The price of 100 and the cast count come before the search for a missile slot, so a full table
// loses the effect but refunds nothing. Spell 55 is different: it gives mana back for each mark it
// could not place.
TEST(CastStep, AFullMissileTableKeepsTheManaPaid) {
    SpellWorld s;
    const auto knight = s.spawn(kKnight, 0, 5, 5, 150);
    s.fill_missiles(0);
    s.strike(knight, 43, std::nullopt, {10, 10});
    EXPECT_EQ(s.unit(knight).mana, 50);
    EXPECT_EQ(s.casts(0, 43), 1u);
    EXPECT_TRUE(s.ended(knight));
}

// ---- The timer spells

TEST(TimerSpells, SpeedDamageProtectionAndInvisibility) {
    struct Case {
        std::uint8_t spell;
        std::int16_t jitter_before;
        std::int16_t jitter_after;
    };
    // A unit pushed the opposite way is first brought back to 0 and needs a second cast to reach
    // the full effect. The value stops at 1000 either way: 700 goes to 1000 and not to 1700, and
    // -300 goes to -1000.
    const std::vector<Case> speeds{
        {53, -1000, 0}, {53, 0, 1000},  {53, 700, 1000},
        {44, 1000, 0},  {44, 0, -1000}, {44, -300, -1000},
    };
    for (const Case& c : speeds) {
        SCOPED_TRACE(testing::Message() << int{c.spell} << " on " << c.jitter_before);
        SpellWorld s;
        // Spell 44 belongs to the knight's group, so the caster follows the spell. The price of
        // both is 50, which leaves 10 of the 60. The target belongs to player 1, so neither spell
        // is limited to friends.
        const auto ogre = s.spawn(c.spell == 53 ? kOgre : kKnight, 0, 5, 5, 60);
        const auto t = s.spawn(kGrunt, 1, 6, 5);
        s.unit(t).jitter = c.jitter_before;
        s.strike(ogre, c.spell, t, {6, 5});
        EXPECT_EQ(s.unit(t).jitter, c.jitter_after);
        EXPECT_EQ(s.unit(ogre).mana, 10);
        EXPECT_TRUE(s.ended(ogre));
        // The cast is heard at the target; a kind-22 effect shows on it.
        ASSERT_EQ(s.w.view.sound_events.size(), 1u);
        EXPECT_EQ(s.w.view.sound_events[0].kind, SoundEvent::Unit);
        EXPECT_EQ(s.w.view.sound_events[0].sound, 0x13u | c.spell << 8);
        const auto ms = s.missiles();
        ASSERT_EQ(ms.size(), 1u);
        EXPECT_EQ(ms[0].graphic, 22);
        EXPECT_TRUE(std::holds_alternative<world::Effect>(ms[0].motion));
        // That is pixel (208, 172): the tile's corner (192, 160) plus 16 and 12, so the effect
        // sits four pixels above the middle of the 32 pixel box.
        EXPECT_EQ(ms[0].position, (Point{6 * 32 + 16, 5 * 32 + 12}));
        EXPECT_FALSE(ms[0].source_key.has_value());
    }
    SpellWorld s;
    const auto dk = s.spawn(kDeathKnight, 0, 5, 5, 255);
    const auto ogre = s.spawn(kOgre, 0, 5, 6, 255);
    const auto knight = s.spawn(kKnight, 0, 5, 7, 255);
    const auto t = s.spawn(kGrunt, 0, 6, 5);
    s.strike(dk, 49, t, {6, 5});
    EXPECT_EQ(s.unit(t).effect_timer_1, 1000);
    s.strike(knight, 45, t, {6, 5});
    EXPECT_EQ(s.unit(t).invisibility_timer, 2000);
    for (const auto& [before, after] : {std::pair{1, 1}, {2, 1}, {3, 1}, {100, 50}}) {
        s.unit(t).hit_points = static_cast<std::uint16_t>(before);
        // Refilled on each round because the spell costs 100, and four casts from one filling of
        // 255 would fail at the third.
        s.unit(ogre).mana = 255;
        s.strike(ogre, 54, t, {6, 5});
        // Health is halved by whole-number division but never falls below 1: 3 becomes 1, 100
        // becomes 50, and 1 stays 1 where the division alone would give 0.
        EXPECT_EQ(s.unit(t).hit_points, after);
        EXPECT_EQ(s.unit(t).protection_timer, 500);
        EXPECT_EQ(s.unit(ogre).mana, 155);
    }
}

// ---- The effects

TEST(Reveal, SevenPointsAndTheMapEdge) {
    for (const bool enhanced : {false, true}) {
        SCOPED_TRACE(enhanced);
        SpellWorld s(enhanced);
        const auto mage = s.spawn(kMage, 0, 5, 5, 70);
        // All bits start as set, so a cleared bit 0, that of player 0, can only come from the
        // spell.
        std::fill(s.w.vision.unseen_by.begin(), s.w.vision.unseen_by.end(), 0xff);
        // An arbitrary starting value by which the two rule sets can be told apart at the end:
        // enhanced rules set the countdown to 150, the others leave the 7 alone.
        s.w.vision.refresh_countdown = 7;
        s.strike(mage, 38, std::nullopt, {26, 10});
        EXPECT_EQ(s.unit(mage).mana, 0);
        // Under Classic the two points at x = 32 (the width) get their sound and effect.
        const std::size_t points = enhanced ? 5 : 7;
        EXPECT_EQ(s.sounds(), std::vector<std::uint64_t>(points, 0x2613));
        const auto ms = s.missiles();
        EXPECT_EQ(count_graphic(ms, 22), points);
        // The centre point comes first and the point eight tiles above it second. Effects sit 8
        // pixels inside the tile, so the centre is at (840, 328) and the second at (840, 72).
        EXPECT_EQ(ms[0].position, (Point{26 * 32 + 8, 10 * 32 + 8}));
        EXPECT_EQ(ms[1].position, (Point{26 * 32 + 8, 2 * 32 + 8}));
        EXPECT_EQ(s.w.vision.unseen_by[s.w.terrain.index(26, 10)] & 1, 0);
        EXPECT_EQ(s.w.vision.unseen_by[s.w.terrain.index(26, 2)] & 1, 0);
        EXPECT_EQ(s.w.vision.refresh_countdown, enhanced ? 150u : 7u);
    }
}

TEST(Heal, UpToFortyAtSixManaAPoint) {
    struct Case {
        std::uint16_t hp;
        std::uint8_t mana;
        std::uint16_t hp_after;
        std::uint8_t mana_after;
    };
    // The points healed are the smallest of 40, the missing health and the mana divided by 6. With
    // 255 mana, 255 / 6 is 42, so 40 points cost 240 and 15 remain. With 31 mana, 5 points cost 30
    // and 1 remains. A unit above its maximum must be treated as missing nothing, or the
    // difference would turn negative.
    const std::vector<Case> cases{
        {50, 255, 90, 15},     // capped at 40
        {90, 255, 100, 195},   // only what is missing
        {50, 31, 55, 1},       // what the mana pays
        {100, 255, 100, 255},  // full health: nothing
        {150, 255, 150, 255},  // above the maximum: nothing
        {50, 5, 50, 5},        // too little mana: nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hp << " hp, " << int{c.mana} << " mana");
        SpellWorld s;
        const auto mage = s.spawn(kMage, 0, 5, 5, c.mana);
        const auto t = s.spawn(kGrunt, 0, 6, 5);
        s.unit(t).hit_points = c.hp;
        s.strike(mage, 39, t, {6, 5});
        EXPECT_EQ(s.unit(t).hit_points, c.hp_after);
        EXPECT_EQ(s.unit(mage).mana, c.mana_after);
        // A cast that heals nothing is silent, shows nothing and costs nothing, yet it still ends.
        const bool healed = c.hp_after != c.hp;
        EXPECT_EQ(s.sounds(),
                  healed ? std::vector<std::uint64_t>{0x2713} : std::vector<std::uint64_t>{});
        const auto ms = s.missiles();
        ASSERT_EQ(ms.size(), healed ? 1u : 0u);
        if (healed) {
            EXPECT_EQ(ms[0].graphic, 9);
            EXPECT_TRUE(std::holds_alternative<world::WallBreaker>(ms[0].motion));
        }
        EXPECT_TRUE(s.ended(mage));
    }
}

TEST(RingsOfDamage, EnemiesOnTheGroundAndTheFriendRule) {
    for (const bool enhanced : {false, true}) {
        SCOPED_TRACE(enhanced);
        SpellWorld s(enhanced);
        const auto mage = s.spawn(kMage, 0, 2, 2, 240);
        const auto enemy = s.spawn(kGrunt, 1, 15, 15);  // ring 0
        const auto own = s.spawn(kGrunt, 0, 16, 14);    // ring 1
        const auto ally = s.spawn(kGrunt, 2, 14, 16);   // ring 1
        const auto stone = s.spawn(kStone, 1, 16, 16);  // ring 1, not affected
        const auto flyer = s.spawn(kFlyer, 1, 15, 16);  // ring 1, in the air
        const auto far = s.spawn(kGrunt, 1, 19, 15);    // ring 4
        // Makes player 2 an ally of player 0, one bit for each player. The third grunt is thus a
        // friend without being the caster's own.
        s.w.players[0].allies = 1u << 2;
        // All six have 20 hit points, and a point of damage costs 4 mana, so one kill costs 80.
        // This is what makes the remaining mana show how many units were struck.
        for (const auto id : {enemy, own, ally, stone, flyer, far}) s.unit(id).hit_points = 20;
        s.strike(mage, 41, std::nullopt, {15, 15});
        EXPECT_TRUE(s.unit(enemy).dying);
        EXPECT_EQ(s.unit(stone).hit_points, 20);
        EXPECT_EQ(s.unit(flyer).hit_points, 20);
        EXPECT_EQ(s.unit(far).hit_points, 20);
        if (enhanced) {
            EXPECT_EQ(s.unit(own).hit_points, 20);
            EXPECT_EQ(s.unit(ally).hit_points, 20);
            EXPECT_EQ(s.unit(mage).mana, 160);
        } else {
            // 240 → 160 for the enemy, then 20 and 20 points more for the two friends.
            EXPECT_TRUE(s.unit(own).dying);
            EXPECT_TRUE(s.unit(ally).dying);
            EXPECT_EQ(s.unit(mage).mana, 0);
        }
        // One graphic 8 effect appears for each unit struck: the enemy alone under enhanced rules,
        // and the two friends as well under the others.
        EXPECT_EQ(count_graphic(s.missiles(), 8), enhanced ? 1u : 3u);
    }
}

TEST(RingsOfDamage, TheManaRunsOutBetweenRings) {
    SpellWorld s;
    const auto mage = s.spawn(kMage, 0, 2, 2, 50);
    const auto a = s.spawn(kGrunt, 1, 15, 15);
    const auto b = s.spawn(kGrunt, 1, 16, 15);
    s.strike(mage, 41, std::nullopt, {15, 15});
    // Whole points only: 50 / 4 is 12, which costs 48 and takes the grunt from 100 to 88. The
    // inner ring is served first, so the unit one tile out finds just 2 mana left, too little for
    // a single point.
    EXPECT_EQ(s.unit(a).hit_points, 88);  // 50 mana pays 12 points, 2 mana stay
    EXPECT_EQ(s.unit(b).hit_points, 100);
    EXPECT_EQ(s.unit(mage).mana, 2);
}

TEST(FlameShield, TheLauncherAndItsRingOfFlames) {
    SpellWorld s;
    const auto knight = s.spawn(kKnight, 0, 5, 5, 100);
    const auto t = s.spawn(kGrunt, 0, 8, 5);
    s.strike(knight, 42, t, {8, 5});
    EXPECT_EQ(s.unit(knight).mana, 20);
    // The timer already runs when the launcher is fired, well before the flames arrive, so a
    // second cast during the flight finds the target shielded.
    EXPECT_EQ(s.unit(t).effect_timer_4, 500);
    EXPECT_EQ(s.sounds(), std::vector<std::uint64_t>{0x2a13});
    auto ms = s.missiles();
    ASSERT_EQ(ms.size(), 1u);
    const Missile& launcher = ms[0];
    EXPECT_EQ(launcher.state, MissileState::AtUnit);
    EXPECT_EQ(launcher.target, t);
    // The launcher carries the knight's key, while the flames checked below carry the key of the
    // unit they circle.
    EXPECT_EQ(launcher.source_key, s.unit(knight).key);
    EXPECT_EQ(launcher.shooter, knight);
    EXPECT_EQ(launcher.graphic, 3);
    EXPECT_EQ(launcher.damage, 0);
    EXPECT_EQ(launcher.position, (Point{5 * 32 + 16, 5 * 32 + 16}));
    EXPECT_EQ(launcher.target_point, (Point{8 * 32 + 16, 5 * 32 + 16}));
    const auto& line = std::get<world::RingLauncher>(launcher.motion).line;
    // From the knight's middle (176, 176) to the target's (272, 176) it is 96 pixels across and
    // none down, so x is the major axis and 96 steps remain.
    EXPECT_EQ(line.major, 96);
    EXPECT_EQ(line.remaining, 96);
    EXPECT_TRUE(line.x_major);
    // The launcher arrives and leaves five flames around the target, out of step.
    for (int k = 0; k < 20 && count_graphic(s.missiles(), 4) == 0; ++k) battle::step_missiles(s.w);
    std::vector<std::pair<int, int>> flames;
    for (const Missile& m : s.missiles()) {
        if (m.graphic != 4) continue;
        const auto& o = std::get<world::Orbiter>(m.motion);
        flames.emplace_back(o.circle_index, o.countdown);
        EXPECT_EQ(o.orbited_unit, t);
        EXPECT_EQ(m.source_key, s.unit(t).key);
        EXPECT_EQ(m.damage, 4);
        EXPECT_EQ(m.state, MissileState::AtPoint);
    }
    // The flames start ten places apart on the circle. Their countdowns are 512 plus 0, 12, 6, 9
    // and 15, so they don't run out on the same tick.
    EXPECT_EQ(flames, (std::vector<std::pair<int, int>>{
                          {0, 512}, {10, 524}, {20, 518}, {30, 521}, {40, 527}}));
    // A shielded or flying target costs nothing.
    const auto flyer = s.spawn(kFlyer, 0, 9, 9);
    // The grunt is still shielded because only the missiles were stepped above; its timer is
    // counted down by step_upkeep, which has not run. Both casts are refused before the price of
    // 80 is taken.
    for (const auto id : {t, flyer}) {
        s.unit(knight).mana = 100;
        s.strike(knight, 42, id, {8, 5});
        EXPECT_EQ(s.unit(knight).mana, 100);
    }
    // With too little mana the cast ends.
    s.unit(t).effect_timer_4 = 0;
    // One below the price. With the shield timer cleared just before, the lack of mana is the only
    // thing left that can stop this cast.
    s.unit(knight).mana = 79;
    // Flames of the first cast may still be in the table, so the check compares with this number
    // and not with zero.
    const std::size_t before = s.missiles().size();
    s.strike(knight, 42, t, {8, 5});
    EXPECT_EQ(s.unit(knight).mana, 79);
    EXPECT_EQ(s.missiles().size(), before);
}

TEST(RingEffect, AFullTableSkipsFlames) {
    SpellWorld s;
    const auto t = s.spawn(kGrunt, 0, 8, 5);
    s.fill_missiles(2);
    ring_effect(s.w, t, 100, 200);
    const std::size_t n = s.w.missiles.size();
    // The two free slots are the last in the table, and the first two flames take them in order;
    // the other three are dropped without an error. The flame at circle index 10 lies 30 pixels
    // right of the given point and 20 above it.
    EXPECT_EQ(std::get<world::Orbiter>(s.w.missiles[n - 2].motion).circle_index, 0);
    EXPECT_EQ(std::get<world::Orbiter>(s.w.missiles[n - 1].motion).circle_index, 10);
    EXPECT_EQ(s.w.missiles[n - 1].position, (Point{130, 180}));
    EXPECT_EQ(s.w.missiles[n - 1].start, (Point{130, 180}));
}

TEST(FireFlight, ABurningBoltToTheTileCentre) {
    SpellWorld s;
    const auto knight = s.spawn(kKnight, 0, 5, 5, 100);
    s.strike(knight, 43, std::nullopt, {5, 15});
    EXPECT_EQ(s.unit(knight).mana, 0);
    // This strike records no sound event, although the mana is paid and, as the test with the full
    // table shows, the cast is counted.
    EXPECT_TRUE(s.sounds().empty());
    const auto ms = s.missiles();
    ASSERT_EQ(ms.size(), 1u);
    EXPECT_EQ(ms[0].graphic, 2);
    EXPECT_EQ(ms[0].damage, 40);
    EXPECT_EQ(ms[0].state, MissileState::AtPoint);
    EXPECT_EQ(ms[0].start, (Point{176, 176}));
    EXPECT_EQ(ms[0].target_point, (Point{176, 496}));
    const auto& bolt = std::get<world::BurstingBolt>(ms[0].motion);
    EXPECT_EQ(bolt.line.step_x, 0);
    EXPECT_EQ(bolt.line.step_y, 1);
    // The flight is straight down: from 5 * 32 + 16 = 176 to 15 * 32 + 16 = 496 is 320 pixels,
    // with no change in x.
    EXPECT_EQ(bolt.line.major, 320);
    EXPECT_FALSE(bolt.line.x_major);
}

TEST(Critter, TheTargetGoesAndACritterComes) {
    SpellWorld s;
    const auto knight = s.spawn(kKnight, 0, 5, 5, 200);
    const auto t = s.spawn(kGrunt, 1, 9, 7);
    s.strike(knight, 46, t, {9, 7});
    EXPECT_EQ(s.unit(knight).mana, 0);
    EXPECT_TRUE(s.unit(t).dying);
    EXPECT_TRUE(s.unit(t).quiet_removal);
    const auto critter =
        std::ranges::find_if(s.w.units, [](const Unit& u) { return u.unit_type == kCritter; });
    ASSERT_NE(critter, s.w.units.end());
    // The new unit belongs to owner 15 and not to the caster; the corpses in these tests have the
    // same owner.
    EXPECT_EQ(critter->owner, 15);
    EXPECT_EQ(critter->tile, (Point{9, 7}));
    const auto ms = s.missiles();
    ASSERT_FALSE(ms.empty());
    // Taken from the end of the list, so missiles in earlier slots do not matter. This effect sits
    // at the middle of the tile, 16 pixels in both directions, and not at the 12 used for an
    // effect on a unit.
    EXPECT_EQ(ms.back().graphic, 22);
    EXPECT_EQ(ms.back().position, (Point{9 * 32 + 16, 7 * 32 + 16}));
}

TEST(Shards, FiveShardsFromTheDrawsAndNoDrawWithoutASlot) {
    SpellWorld s;
    const auto knight = s.spawn(kKnight, 0, 5, 5, 100);
    s.w.rng = Rng(0x1234);
    // A twin of the world's generator. Drawing from it in the same order gives the expected
    // values, so a change in the number or order of the spell's draws makes the test fail.
    Rng r(0x1234);
    s.strike(knight, 47, std::nullopt, {10, 12});
    const auto ms = s.missiles();
    ASSERT_EQ(ms.size(), 5u);
    for (const Missile& m : ms) {
        // The declarators of one declaration are evaluated from left to right, so r1 to r4 get the
        // draws in this fixed order. Calls placed in the arguments of a single function call would
        // have no such guarantee.
        const std::int32_t r1 = r.next(), r2 = r.next(), r3 = r.next(), r4 = r.next();
        // The impact is the middle of one of the 25 tiles around the order's tile. For x the
        // corner is 320, so the values run from 272 to 400 in steps of 32, with the tile's own
        // middle, 336, in the centre.
        const Point impact{320 - 48 + 32 * (r1 % 5), 384 - 48 + 32 * (r2 % 5)};
        const Point start{impact.x + 11 * (r3 % 3) - 121, impact.y + 11 * (r4 % 3) - 181};
        EXPECT_EQ(m.target_point, impact);
        EXPECT_EQ(m.position, start);
        EXPECT_EQ(m.graphic, 5);
        EXPECT_EQ(m.damage, 10);
        const auto& shard = std::get<world::ChainShard>(m.motion);
        EXPECT_EQ(shard.chain_count, 10);
        EXPECT_EQ(shard.landing_countdown, 0);
        EXPECT_EQ(shard.source, knight);
        EXPECT_EQ(shard.start, start);
        // A shard starts 99 to 121 pixels to the left of its impact and 159 to 181 above it, so y
        // is always the longer way and decides the number of steps.
        EXPECT_EQ(shard.line.major, impact.y - start.y);
        EXPECT_FALSE(shard.line.x_major);
    }
    EXPECT_EQ(s.w.rng, r);
    // Two free slots: two shards and eight draws.
    s.w.missiles.assign(s.w.missiles.size(), Missile{});
    // Filling marks slots as used but frees none, so the table has to be emptied first. Otherwise
    // the last two slots would not be known to be free.
    s.fill_missiles(2);
    Rng before = s.w.rng;
    s.unit(knight).mana = 25;
    s.strike(knight, 47, std::nullopt, {10, 12});
    // Four draws for each of the two shards. The draws for a shard are made after its slot is
    // found, so the three shards without a slot leave the generator alone; this matters because
    // all later random results depend on its state.
    for (int k = 0; k < 8; ++k) before.next();
    EXPECT_EQ(s.w.rng, before);
}

TEST(DecayClouds, FiveCloudsFromTheDraws) {
    SpellWorld s;
    const auto ogre = s.spawn(kOgre, 0, 5, 5, 25);
    s.w.rng = Rng(99);
    Rng r(99);
    s.strike(ogre, 56, std::nullopt, {4, 20});
    const auto ms = s.missiles();
    ASSERT_EQ(ms.size(), 5u);
    for (const Missile& m : ms) {
        const std::int32_t r1 = r.next(), r2 = r.next();
        // Each cloud takes two draws and lands on one of 25 tiles around the order's tile: x runs
        // from 80 to 208. It uses the tile's corner plus a multiple of 32, while the target point
        // stays at the middle of the order's tile for all five.
        EXPECT_EQ(m.position, (Point{128 - 48 + 32 * (r1 % 5), 640 - 48 + 32 * (r2 % 5)}));
        EXPECT_EQ(m.start, m.position);
        EXPECT_EQ(m.target_point, (Point{144, 656}));
        EXPECT_TRUE(std::holds_alternative<world::Pulse>(m.motion));
        EXPECT_EQ(m.graphic, 6);
        EXPECT_EQ(m.source_key, s.unit(ogre).key);
    }
    EXPECT_EQ(s.w.rng, r);
    EXPECT_EQ(s.unit(ogre).mana, 0);
}

TEST(Summon, BesideTheCasterOrNoRoom) {
    {
        SpellWorld s;
        const auto dk = s.spawn(kDeathKnight, 0, 5, 5, 70);
        // The tile is far from the caster at (5, 5) on purpose: the unit must appear beside the
        // caster, so the order's tile has no influence.
        s.strike(dk, 48, std::nullopt, {0, 0});
        const auto summoned =
            std::ranges::find_if(s.w.units, [](const Unit& u) { return u.unit_type == kSummoned; });
        ASSERT_NE(summoned, s.w.units.end());
        EXPECT_EQ(summoned->owner, 0);
        EXPECT_LE(std::max(std::abs(summoned->tile.x - 5), std::abs(summoned->tile.y - 5)), 1);
        ASSERT_EQ(s.w.view.sound_events.size(), 1u);
        EXPECT_EQ(s.w.view.sound_events[0].kind, SoundEvent::Voice);
        EXPECT_EQ(s.w.view.sound_events[0].sound, 0x3013u);
        EXPECT_EQ(s.unit(dk).mana, 0);
    }
    {
        // On a map of one tile the caster takes up the only place. The spell then reports a
        // production event with the type 45 that found no room, and the 70 mana is gone all the
        // same.
        SpellWorld s(true, 1);
        const auto dk = s.spawn(kDeathKnight, 0, 0, 0, 70);
        s.strike(dk, 48, std::nullopt, {0, 0});
        EXPECT_EQ(s.w.units.size(), 1u);
        ASSERT_EQ(s.w.game_events.size(), 1u);
        EXPECT_EQ(s.w.game_events[0].kind, world::GameEvent::Production);
        EXPECT_EQ(s.w.game_events[0].value, 45);
        EXPECT_EQ(s.unit(dk).mana, 0);
    }
}

TEST(RaiseDead, CorpsesWithinSixTilesFiftyManaEach) {
    SpellWorld s;
    const auto ogre = s.spawn(kOgre, 0, 2, 2, 170);
    // Puts a unit straight into the state of a corpse, so the tests need not run a death to its
    // end. Each corpse is its own unit and gives one raised unit.
    const auto corpse_at = [&](std::int32_t x, std::int32_t y) {
        const auto id = s.spawn(kCorpse, 15, x, y);
        s.unit(id).corpse_stage = true;
        s.unit(id).dying = true;
        return id;
    };
    const auto raised = [&] {
        return std::ranges::count_if(s.w.units,
                                     [](const Unit& u) { return u.unit_type == kRaised; });
    };
    const auto far = corpse_at(15, 14);   // 25 + 16 = 41: too far
    const auto near = corpse_at(16, 10);  // 36: in reach
    const auto gone = corpse_at(10, 10);
    // Already marked for removal, so it must be passed over even though it lies right on the tile.
    // Without that check the same corpse could be raised twice.
    s.unit(gone).quiet_removal = true;
    const auto centre = corpse_at(10, 11);
    s.strike(ogre, 50, std::nullopt, {10, 10});
    EXPECT_FALSE(s.unit(far).quiet_removal);
    EXPECT_TRUE(s.unit(near).quiet_removal);
    EXPECT_TRUE(s.unit(centre).quiet_removal);
    // Two corpses at 50 each take 170 down to 70. That would pay for a third, so the far corpse
    // and the marked one were left out by the rules and not for want of mana.
    EXPECT_EQ(s.unit(ogre).mana, 70);
    EXPECT_EQ(raised(), 2);
    EXPECT_EQ(count_graphic(s.missiles(), 22), 2u);
    const Unit& first =
        *std::ranges::find_if(s.w.units, [](const Unit& u) { return u.unit_type == kRaised; });
    EXPECT_EQ(first.owner, 0);
    // The mana runs out after one of two.
    const auto a = corpse_at(20, 20);
    const auto b = corpse_at(21, 20);
    s.unit(ogre).mana = 60;
    s.strike(ogre, 50, std::nullopt, {20, 20});
    // 60 pays for one corpse and leaves 10. The two corpses left behind near (10, 10) lie too far
    // from (20, 20) to count here.
    EXPECT_EQ(s.unit(ogre).mana, 10);
    EXPECT_EQ(raised(), 3);
    // Exactly one of the two has been used. Which one is left open, so the test does not tie the
    // spell to an order of search.
    EXPECT_NE(s.unit(a).quiet_removal, s.unit(b).quiet_removal);
}

TEST(RaiseDead, AFailedRiseStillCostsItsMana) {
    SpellWorld s;
    // A raised unit two tiles wide at x = 31 would need column 32, which a map of 32 columns does
    // not have.
    s.w.unit_types[kRaised].size_w = 2;  // does not fit at the map's edge
    const auto ogre = s.spawn(kOgre, 0, 2, 2, 60);
    const auto corpse = s.spawn(kCorpse, 15, 31, 10);
    s.unit(corpse).corpse_stage = true;
    s.strike(ogre, 50, std::nullopt, {30, 10});
    EXPECT_EQ(s.unit(ogre).mana, 10);
    // The corpse stays when nothing could rise from it, although its 50 mana has been paid.
    EXPECT_FALSE(s.unit(corpse).quiet_removal);
    EXPECT_TRUE(s.missiles().empty());
}

TEST(Drain, WeakestFirstWithinABudgetOfFifty) {
    struct Case {
        std::vector<std::uint16_t> enemies;
        std::uint16_t caster_hp;
        std::vector<int> shares;
        std::uint16_t caster_after;
    };
    // The enemies are served from the lowest health up until 50 points are shared out: 40, 10 and
    // 20 give shares of 10, 20 and then the remaining 20. The caster gains the sum, 30 + 50 = 80,
    // at the strike itself. Its type's maximum of 100 limits the gain but does not lower a caster
    // that is already above it.
    const std::vector<Case> cases{
        {{40, 10, 20}, 30, {10, 20, 20}, 80},
        {{30}, 30, {30}, 60},
        {{30}, 90, {30}, 100},   // capped at the type's maximum
        {{30}, 120, {30}, 120},  // already above it
    };
    for (const Case& c : cases) {
        SpellWorld s;
        const auto ogre = s.spawn(kOgre, 0, 2, 2, 100);
        s.unit(ogre).hit_points = c.caster_hp;
        std::vector<std::uint32_t> ids;
        for (std::size_t k = 0; k < c.enemies.size(); ++k) {
            ids.push_back(s.spawn(kGrunt, 1, 9 + static_cast<std::int32_t>(k), 10));
            s.unit(ids.back()).hit_points = c.enemies[k];
        }
        s.spawn(kGrunt, 0, 11, 11);  // the caster's own: never drained
        s.w.rng = Rng(5);
        Rng r(5);
        s.strike(ogre, 51, std::nullopt, {10, 10});
        std::vector<int> shares;
        for (const Missile& m : s.missiles()) {
            shares.push_back(m.damage);
            EXPECT_EQ(m.graphic, 10);
            EXPECT_EQ(m.state, MissileState::AtUnit);
            const Unit& t = s.unit(m.target);
            const std::int32_t r1 = r.next(), r2 = r.next();
            // Each missile takes two draws and aims near the target's middle. The lowest three
            // bits minus 3 give a shift from -3 to 4 pixels in each direction.
            EXPECT_EQ(m.target_point,
                      (Point{t.pixel.x() + 16 + (r1 & 7) - 3, t.pixel.y() + 16 + (r2 & 7) - 3}));
            const auto& p = std::get<world::Projectile>(m.motion);
            // The flight time is the longer axis divided by 12, rounded down, plus 1: a distance
            // of 256 takes 21 + 1 = 22 ticks. The added 1 keeps a very short flight from taking no
            // time.
            EXPECT_EQ(m.flight_ticks, p.line.major / 12 + 1);
        }
        EXPECT_EQ(shares, c.shares);
        // The generators agree only if the spell drew two numbers for each missile and nothing
        // else. The caster's type has no basic damage here, so there is no draw for a weapon's
        // spread.
        EXPECT_EQ(s.w.rng, r);
        EXPECT_EQ(s.unit(ogre).hit_points, c.caster_after);
        EXPECT_EQ(s.unit(ogre).mana, 0);
    }
}

TEST(Drain, ACasterWithAWeaponDrawsItsSpreadFirst) {
    SpellWorld s;
    s.w.unit_types[kOgre].basic_damage = 10;
    const auto ogre = s.spawn(kOgre, 0, 2, 2, 100);
    const auto enemy = s.spawn(kGrunt, 1, 10, 10);
    s.w.rng = Rng(5);
    Rng r(5);
    s.strike(ogre, 51, std::nullopt, {10, 10});
    // With a basic damage above zero one number is drawn before the two for the aim, and leaving
    // it out would shift all that follow. The share of 50 is not changed by the weapon.
    r.next();
    const std::int32_t r1 = r.next(), r2 = r.next();
    const Missile m = s.missiles().at(0);
    EXPECT_EQ(m.target_point, (Point{336 + (r1 & 7) - 3, 336 + (r2 & 7) - 3}));
    EXPECT_EQ(m.damage, 50);
    // The spell writes the drained unit into the caster's current order, which started out as an
    // order for a tile.
    EXPECT_EQ(s.unit(ogre).order.unit_ab(), enemy);
}

TEST(Whirl, StartsNearTheTileAndWanders) {
    SpellWorld s;
    const auto ogre = s.spawn(kOgre, 0, 2, 2, 100);
    s.w.rng = Rng(77);
    Rng r(77);
    s.strike(ogre, 52, std::nullopt, {10, 10});
    const std::int32_t r1 = r.next(), r2 = r.next();
    const auto ms = s.missiles();
    ASSERT_EQ(ms.size(), 1u);
    // The lowest seven bits give 0 to 127, so each coordinate starts between 272 and 399, at most
    // 64 pixels from the goal at 336.
    const Point start{320 + (r1 & 127) - 48, 320 + (r2 & 127) - 48};
    EXPECT_EQ(ms[0].position, start);
    EXPECT_EQ(ms[0].graphic, 12);
    EXPECT_EQ(ms[0].damage, 4);
    const auto& w = std::get<world::Wanderer>(ms[0].motion);
    EXPECT_EQ(w.countdown, 800);
    EXPECT_EQ(w.goal, (Point{336, 336}));
    EXPECT_EQ(w.line.remaining, w.line.major);
    // A full table: no draws.
    s.fill_missiles(0);
    // The slot is looked for before the two numbers are drawn, so a full table leaves the
    // generator as it was. The price of 100 is still paid.
    const Rng before = s.w.rng;
    s.unit(ogre).mana = 100;
    s.strike(ogre, 52, std::nullopt, {10, 10});
    EXPECT_EQ(s.w.rng, before);
    EXPECT_EQ(s.unit(ogre).mana, 0);
}

TEST(RuneMarks, MarksNotPlacedGiveTheirManaBack) {
    SpellWorld s;
    const auto dk = s.spawn(kDeathKnight, 0, 2, 2, 230);
    s.spawn(kGrunt, 1, 10, 9);                   // blocks (x, y − 1)
    s.spawn(kGrunt, 1, 11, 10);                  // blocks (x + 1, y)
    // This rune sits in slot 7 of the table, so a spell that tested only the first slots would
    // miss that the tile is taken.
    s.w.ground_markers[7] = {1, 9, 10, 100, 0};  // (x − 1, y) holds a rune
    s.strike(dk, 55, std::nullopt, {10, 10});
    // Two placed: 30 + 3 × 40.
    EXPECT_EQ(s.unit(dk).mana, 150);
    EXPECT_EQ(s.w.ground_markers[0], (GroundMarker{1, 10, 10, 2048, s.unit(dk).key}));
    EXPECT_EQ(s.w.ground_markers[1], (GroundMarker{1, 10, 11, 2048, s.unit(dk).key}));
    EXPECT_EQ(s.w.ground_markers[2].active, 0);
    EXPECT_EQ(count_graphic(s.missiles(), 11), 2u);
    // A full table places nothing and gives all back, up to 255.
    for (auto& g : s.w.ground_markers) g = {1, 0, 0, 5, 0};
    s.unit(dk).mana = 200;
    s.strike(dk, 55, std::nullopt, {20, 20});
    EXPECT_EQ(s.unit(dk).mana, 200);
    // 220 pays 200 and gets five times 40 back, which ends at 220 again, so a cast that placed
    // nothing leaves the mana as it was.
    s.unit(dk).mana = 220;
    s.strike(dk, 55, std::nullopt, {20, 20});
    EXPECT_EQ(s.unit(dk).mana, 220);
}

// ---- The source of a missile

TEST(MissileSource, ShooterKeyHolderOrShooter) {
    // The checks below walk through the order of choice. The shooter is the source while it holds
    // the missile's key; otherwise the present holder of the key is taken. If nobody holds it, the
    // shooter's id is returned even when no such unit exists, and without a shooter the answer is
    // 0.
    SpellWorld s;
    const auto a = s.spawn(kGrunt, 0, 2, 2);
    const auto b = s.spawn(kGrunt, 0, 3, 2);
    Missile m;
    m.shooter = a;
    EXPECT_EQ(battle::missile_source(s.w, m), a);  // no source
    m.source_key = s.unit(a).key;
    EXPECT_EQ(battle::missile_source(s.w, m), a);  // the shooter still holds its key
    m.source_key = s.unit(b).key;
    EXPECT_EQ(battle::missile_source(s.w, m), b);  // the key passed to another unit
    m.shooter = 9999;
    EXPECT_EQ(battle::missile_source(s.w, m), b);
    m.source_key = 1500;  // nobody holds it
    EXPECT_EQ(battle::missile_source(s.w, m), 9999u);
    m.shooter.reset();
    m.source_key.reset();
    EXPECT_EQ(battle::missile_source(s.w, m), 0u);
}

// ---- Runes

TEST(Runes, GlowEvery256TicksAndExpireAt2048) {
    SpellWorld s;
    s.w.ground_markers[3] = {1, 6, 6, 2048, 0};
    std::vector<int> glows;
    // The effects pile up here because the missiles are not stepped, so a growing count marks the
    // ticks on which the rune glowed.
    std::size_t seen = 0;
    for (int tick = 1; tick <= 2048; ++tick) {
        if (tick == 2048) {
            EXPECT_EQ(s.w.ground_markers[3].active, 1);
        }
        step_runes(s.w);
        const std::size_t now = count_graphic(s.missiles(), 11);
        if (now != seen) glows.push_back(tick);
        seen = now;
    }
    // After tick 255 the countdown stands at 2048 - 255 = 1793, one more than a multiple of 256,
    // and after tick 2047 it stands at 1. The rune glows at such values and disappears one tick
    // after its last glow.
    EXPECT_EQ(glows, (std::vector<int>{255, 511, 767, 1023, 1279, 1535, 1791, 2047}));
    EXPECT_EQ(s.w.ground_markers[3].active, 0);
    EXPECT_EQ(s.missiles()[0].position, (Point{6 * 32 + 16, 6 * 32 + 16}));
}

TEST(Runes, AGroundUnitSetsThemOff) {
    struct Case {
        const char* what;
        std::uint8_t type;
        std::uint16_t hp;
        bool protected_;
        std::uint16_t hp_after;
        bool dies;
        bool used;
    };
    // A rune takes 50 points: 51 leaves 1, while 50 kills. For the unit that dies the health is
    // not compared, so the 50 in that row has no effect. Protection stops the damage but still
    // uses up the rune; a flyer does not set it off.
    const std::vector<Case> cases{
        {"51 hit points", kGrunt, 51, false, 1, false, true},
        {"50 hit points", kGrunt, 50, false, 50, true, true},
        {"protected", kGrunt, 20, true, 20, false, true},
        {"in the air", kFlyer, 20, false, 20, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SpellWorld s;
        // The rune carries the key 0 and the unit stands on its tile from the start, so the single
        // pass below is enough to set it off.
        s.w.ground_markers[0] = {1, 6, 6, 1000, 0};
        const auto id = s.spawn(c.type, 1, 6, 6);
        s.unit(id).hit_points = c.hp;
        s.unit(id).protection_timer = c.protected_ ? 10 : 0;
        step_runes(s.w);
        EXPECT_EQ(s.unit(id).dying, c.dies);
        if (!c.dies) {
            EXPECT_EQ(s.unit(id).hit_points, c.hp_after);
        }
        EXPECT_EQ(s.w.ground_markers[0].active, c.used ? 0 : 1);
        if (!c.used) continue;
        EXPECT_EQ(count_graphic(s.missiles(), 23), 1u);
        const auto sound = std::ranges::find_if(s.w.view.sound_events,
                                                [](const SoundEvent& e) { return e.sound == 14; });
        ASSERT_NE(sound, s.w.view.sound_events.end());
        EXPECT_EQ(sound->kind, SoundEvent::Positional);
        EXPECT_EQ(sound->x, 6);
    }
}

TEST(Runes, AFullMissileTableStillDamages) {
    SpellWorld s;
    // A countdown of 2 falls to 1 in this pass, the value for a glow. Both the glow and the
    // explosion then want a missile slot at once and find none.
    s.w.ground_markers[0] = {1, 6, 6, 2, 0};  // glows now
    const auto id = s.spawn(kGrunt, 1, 6, 6);
    s.fill_missiles(0);
    step_runes(s.w);
    EXPECT_EQ(s.unit(id).hit_points, 50);
    // A rune off the map only ages.
    s.w.ground_markers[1] = {1, -5, 400, 3, 0};
    // The marker's tile lies outside the map on both axes. The pass must notice this before it
    // looks for a unit there; it only lowers the countdown from 3 to 2.
    step_runes(s.w);
    EXPECT_EQ(s.w.ground_markers[1].countdown, 2);
}

// ---- Upkeep

TEST(Upkeep, TimersJitterAndMana) {
    SpellWorld s;
    const auto mage = s.spawn(kMage, 0, 2, 2, 255);
    const auto full = s.unit(mage).mana_timer;
    const auto grunt = s.spawn(kGrunt, 0, 3, 3);
    Unit& g = s.unit(grunt);
    // The values cover the edges: a timer at 0 must stay there and not wrap round, and one at 1
    // must reach 0. A negative jitter moves up towards 0.
    g.effect_timer_1 = 2;
    g.protection_timer = 0;
    g.invisibility_timer = 1;
    g.effect_timer_4 = 500;
    g.jitter = -3;
    g.hit_flag = 1;
    step_upkeep(s.w);
    EXPECT_EQ(g.effect_timer_1, 1);
    EXPECT_EQ(g.protection_timer, 0);
    EXPECT_EQ(g.invisibility_timer, 0);
    EXPECT_EQ(g.effect_timer_4, 499);
    EXPECT_EQ(g.jitter, -2);
    EXPECT_EQ(g.hit_flag, 0);
    // A mana user at 255 keeps its timer.
    EXPECT_EQ(s.unit(mage).mana_timer, full);
    // Below it one point comes every 40 ticks.
    s.unit(mage).mana = 10;
    // With 1 left on the timer the next pass gives a point and restarts the timer at 40. The 39
    // passes after that give nothing and the 40th gives the next point.
    s.unit(mage).mana_timer = 1;
    step_upkeep(s.w);
    EXPECT_EQ(s.unit(mage).mana, 11);
    EXPECT_EQ(s.unit(mage).mana_timer, 40);
    for (int k = 0; k < 39; ++k) step_upkeep(s.w);
    EXPECT_EQ(s.unit(mage).mana, 11);
    step_upkeep(s.w);
    EXPECT_EQ(s.unit(mage).mana, 12);
}

TEST(Upkeep, DecayCadence) {
    SpellWorld s;
    const auto id = s.spawn(kSapper, 0, 2, 2, 1);  // decay rate 3, one point of life left
    Unit& u = s.unit(id);
    u.decays = true;
    // The first pass can act at once: it takes the last point of life, which this unit keeps in
    // its mana field, and restarts the timer.
    u.decay_timer = 0;
    u.hit_points = 12;
    std::vector<int> life;
    std::vector<int> hp;
    for (int k = 0; k < 10 && !u.dying; ++k) {
        step_upkeep(s.w);
        life.push_back(u.mana);
        hp.push_back(u.hit_points);
    }
    EXPECT_EQ(life, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // After the life is gone, 5 hit points go on each third pass: 12 falls to 7 on the fourth and
    // to 2 on the seventh. On the tenth the remaining 2 can't cover another 5, so the unit dies;
    // its hit points still read 2.
    EXPECT_EQ(hp, (std::vector<int>{12, 12, 12, 7, 7, 7, 2, 2, 2, 2}));
    EXPECT_TRUE(u.dying);
}

TEST(Upkeep, RegenerationAndTheSappersSpell) {
    SpellWorld s;
    const auto b = s.spawn(kBerserker, 0, 2, 2);
    s.unit(b).hit_points = 50;
    s.w.players[0].derived.regeneration = true;
    // 240 passes are exactly the time for one point of health. The mana stays at 0, which shows
    // that a type without the caster flag gains none.
    for (int k = 0; k < 240; ++k) step_upkeep(s.w);
    EXPECT_EQ(s.unit(b).hit_points, 51);
    EXPECT_EQ(s.unit(b).mana, 0);
    const auto sapper = s.spawn(kSapper, 0, 4, 4);
    // A sapper with a running invisibility timer is killed by the next upkeep pass, although it
    // still has health.
    s.unit(sapper).invisibility_timer = 5;
    step_upkeep(s.w);
    EXPECT_TRUE(s.unit(sapper).dying);
}

// ---- Through the step

// Every caster strikes once per attack animation; the other animations only end a cycle.
void give_cast_scripts(World& w) {
    testkit::ScriptBytes script;
    const std::uint16_t idle = script.add_ops({1, 2, 0});        // wait, end
    const std::uint16_t attack = script.add_ops({11, 1, 4, 0});  // strike, wait, end
    for (const std::uint8_t type : {kMage, kKnight, kDeathKnight, kOgre}) {
        // Slot 4 is the animation in which a unit strikes. The other six only wait, so a caster
        // that never enters its attack never strikes.
        for (std::uint8_t a = 0; a < 7; ++a) script.set_animation(type, a, a == 4 ? attack : idle);
    }
    w.scripts =
        std::make_shared<const script::UnitScripts>(*script::UnitScripts::parse(script.bytes()));
    for (std::uint8_t t = 0; t < udta::kTypeFirstBuilding; ++t) w.move_steps[t] = 1;
}

void step_cast(World& w, std::uint32_t caster, std::uint8_t spell, std::uint32_t target,
               Point tile) {
    // The command is given as player 0 and processed together with one tick. The tests then step
    // on with no commands until the strike happens.
    const std::vector<Command> cast{Command{Command::Cast{0, caster, spell, target, tile}}};
    w.step(cast);
}

TEST(Casting, FromTheCommandToTheEffectThroughTheStep) {
    SpellWorld s;
    give_cast_scripts(s.w);
    const auto ogre = s.spawn(kOgre, 0, 5, 5, 60);
    const auto friend_ = s.spawn(kGrunt, 0, 6, 5);
    step_cast(s.w, ogre, 53, friend_, {6, 5});
    for (int k = 0; k < 30 && s.unit(friend_).jitter == 0; ++k) s.w.step({});
    // The strike sets 1000, but the same steps also run the upkeep, which takes one off each tick.
    // The exact value depends on the tick, so only a lower limit is checked.
    EXPECT_GT(s.unit(friend_).jitter, 900);
    EXPECT_EQ(s.unit(ogre).mana, 10);
    EXPECT_EQ(s.casts(0, 53), 1u);
    // Gives the animation time to end its cycle, after which the waiting Stand becomes the current
    // order.
    for (int k = 0; k < 10; ++k) s.w.step({});
    EXPECT_TRUE(s.unit(ogre).order.is(OrderKind::Stand));
}

TEST(Casting, EverySpellThroughTheStep) {
    const auto caster_of = [](std::uint8_t spell) {
        if (spell <= 41) return kMage;
        if (spell <= 47) return kKnight;
        if (spell == 48 || spell == 49 || spell == 55) return kDeathKnight;
        return kOgre;
    };
    for (std::uint8_t spell = kFirstSpell; spell <= kLastSpell; ++spell) {
        if (!is_spell(spell)) continue;
        SCOPED_TRACE(int{spell});
        SpellWorld s;
        give_cast_scripts(s.w);
        const auto caster = s.spawn(caster_of(spell), 0, 5, 5, 255);
        const auto target = s.spawn(kGrunt, 0, 7, 5);
        // Below its 100 so that the healing spell has something to do. In the same way the enemy
        // serves the spells of damage and the corpse spell 50; without them these could end
        // without taking mana.
        s.unit(target).hit_points = 60;
        s.spawn(kGrunt, 1, 9, 7);  // an enemy near the tile
        const auto corpse = s.spawn(kCorpse, 15, 8, 8);
        s.unit(corpse).corpse_stage = true;
        s.unit(corpse).dying = true;
        step_cast(s.w, caster, spell, target, {8, 6});
        // Stops at the first counted cast, which keeps the count at 1 even for the two channelled
        // spells. The limit of 20 steps ends the loop if the cast never happens.
        for (int k = 0; k < 20 && s.casts(0, spell) == 0; ++k) s.w.step({});
        EXPECT_EQ(s.casts(0, spell), 1u);
        EXPECT_LT(s.unit(caster).mana, 255);
    }
}

// Scripts whose walk covers a tile a cycle and whose attack strikes after a wait, looping as
// animations do.
void give_walking_scripts(World& w, std::initializer_list<std::uint8_t> types) {
    testkit::ScriptBytes script;
    const auto loop = [&script](std::initializer_list<std::uint8_t> ops) {
        return script.add_loop(std::span(ops.begin(), ops.size()));
    };
    const std::uint16_t idle = loop({1, 2, 0});
    // Two moves of 16 pixels with a wait of one tick after each make the 32 pixels of a tile.
    const std::uint16_t walk = loop({5, 16, 1, 1, 5, 16, 1, 1, 0});
    const std::uint16_t attack = loop({1, 1, 11, 1, 4, 0});
    for (const std::uint8_t type : types) {
        for (std::uint8_t a = 0; a < 7; ++a)
            script.set_animation(type, a, a == 4 ? attack : a == 3 ? walk : idle);
        w.move_steps[type] = 1;
    }
    w.scripts =
        std::make_shared<const script::UnitScripts>(*script::UnitScripts::parse(script.bytes()));
}

// An order's first attack cycle plays where the order finds the unit, before its first step
// walks it closer: a strike from far out of range lands nowhere.
TEST(Casting, AFarCastWalksIntoRangeBeforeItStrikes) {
    SpellWorld s;
    give_walking_scripts(s.w, {kOgre});
    const auto ogre = s.spawn(kOgre, 0, 16, 5, 60);  // 8 tiles away, beyond 6 + 1
    const auto friend_ = s.spawn(kGrunt, 0, 25, 5);
    step_cast(s.w, ogre, 53, friend_, {25, 5});
    // Long enough for the first attack cycle to reach its strike while the caster is still out of
    // range. That strike must neither work nor be counted.
    for (int k = 0; k < 12; ++k) s.w.step({});
    EXPECT_EQ(s.unit(friend_).jitter, 0);
    EXPECT_EQ(s.casts(0, 53), 0u);
    for (int k = 0; k < 400 && s.unit(friend_).jitter == 0; ++k) s.w.step({});
    EXPECT_GT(s.unit(friend_).jitter, 900);
    // Not an exact figure: during the long walk the caster may gain a point of mana before it pays
    // the 50.
    EXPECT_LT(s.unit(ogre).mana, 60);
    EXPECT_LE(battle::footprint_gap(s.unit(ogre), s.unit(friend_)), orders::cast_range(53) + 1);
}

TEST(Casting, ABuildingIsNoTargetOfAUnitSpell) {
    SpellWorld s;
    give_cast_scripts(s.w);
    const auto ogre = s.spawn(kOgre, 0, 5, 5, 100);
    const auto farm = s.spawn(kFarm, 0, 6, 5);
    // Player 0 owns the farm and can pay for the spell, so the refusal comes from the target being
    // a building. It costs nothing, and the ogre ends up standing.
    step_cast(s.w, ogre, 53, farm, {6, 5});
    for (int k = 0; k < 20; ++k) s.w.step({});
    EXPECT_EQ(s.unit(farm).jitter, 0);
    EXPECT_EQ(s.casts(0, 53), 0u);
    EXPECT_EQ(s.unit(ogre).mana, 100);
    EXPECT_TRUE(s.unit(ogre).order.is(OrderKind::Stand));
}

TEST(Casting, AFireFlightBurnsAtItsEnd) {
    SpellWorld s;
    const auto knight = s.spawn(kKnight, 0, 5, 5, 100);
    const auto enemy = s.spawn(kGrunt, 1, 5, 12);
    s.strike(knight, 43, std::nullopt, {5, 12});
    // Runs until the table is empty, with a limit of 100 ticks. The check after it asks for the
    // bolt's own graphic, so effects left by the burst may still be showing.
    for (int k = 0; k < 100 && !s.missiles().empty(); ++k) battle::step_missiles(s.w);
    EXPECT_TRUE(s.missiles().empty() || count_graphic(s.missiles(), 2) == 0);
    EXPECT_LT(s.unit(enemy).hit_points, 100);
}

}  // namespace
}  // namespace kh::spells
