/*
 * Checks which job the training AI starts, or that it starts none, against small worlds built from
 * scratch. The fixture tests place buildings and units, set the player's tuning bytes, plan and
 * wanted bits, then run the AI on one building and read the job back from that building. Other
 * tests call the unit counting and the troop and ship choosers directly, passing the choosers
 * counts by hand. Because the simulation's random stream is shared state, several of these also
 * check whether, or how often, a choice draws from it. Plan tests look at the wanted and done bits
 * too, since starting a job changes them.
 */
#include "sim/ai/training_ai.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "formats/aiscript.h"
#include "sim/tech.h"
#include "sim/world/world.h"
#include "testkit/sim_world.h"

namespace kh::training_ai {
namespace {

using testkit::add_unit;
using testkit::unit_of;
using world::ProductionKind;
using world::Rng;
using world::World;

constexpr std::uint8_t kCpu = 1;
constexpr std::size_t kPlanAt = 256;

// Types below 58 keep whatever the testkit gave them and only have zero fields filled in, while
// types 58 to 91 are overwritten, flags included, so each is a plain 2x2 building.
World training_world() {
    World w = testkit::sim_world(32, 32, 3);
    for (std::uint8_t t = 0; t < 58; ++t) {
        if (w.unit_types[t].hit_points == 0) w.unit_types[t].hit_points = 60;
        if (w.unit_types[t].size_w == 0) w.unit_types[t].size_w = w.unit_types[t].size_h = 1;
    }
    for (std::uint8_t t = 58; t <= 91; ++t) {
        w.unit_types[t].flags = udta::kFlagBuilding;
        w.unit_types[t].size_w = w.unit_types[t].size_h = 2;
        w.unit_types[t].hit_points = 400;
    }
    w.upgrades.resize(52);
    // Masks repeat after 32 entries: items 5 and 37 both get bit 5, so a test that sets a mask
    // must mind which item of the pair it means.
    for (std::size_t i = 0; i < w.upgrades.size(); ++i) w.upgrades[i].mask = 1u << (i % 32);
    // With requirements off and ample resources, an empty result points to the AI's own rules
    // rather than to a missing prerequisite or an empty purse.
    w.tech_requirements = false;
    w.players[kCpu].gold = w.players[kCpu].lumber = w.players[kCpu].oil = 100000;
    return w;
}

// A plan of computer slot 1 in the world's AI tables.
void set_plan(World& w, std::vector<std::uint8_t> plan) {
    // The plan starts after 256 zero bytes, so plan_at must equal that padding, and the 255
    // appended below ends it.
    std::vector<std::uint8_t> bytes(kPlanAt, 0);
    bytes.insert(bytes.end(), plan.begin(), plan.end());
    bytes.push_back(255);
    w.ai_tables = std::make_shared<const aiscript::AiScripts>(*aiscript::AiScripts::create(bytes));
    w.ai_players[kCpu].plan_at = kPlanAt;
}

void want(World& w, std::uint8_t code) {
    // Only codes 128 to 191 fit: code 152 becomes bit 24, and a code below 128 would give a
    // negative shift.
    w.ai_players[kCpu].wanted.lo |= std::uint64_t{1} << (code - 128);
}
bool wanted(const World& w, std::uint8_t code) {
    return (w.ai_players[kCpu].wanted.lo >> (code - 128) & 1) != 0;
}

// The kind and item of a started job.
struct Job {
    ProductionKind kind;
    std::uint8_t item;
    friend bool operator==(const Job&, const Job&) = default;
};
Job job(ProductionKind kind, std::uint8_t item) { return {kind, item}; }

struct Fixture {
    World w = training_world();

    std::uint32_t add(std::uint8_t type, std::int32_t x, std::int32_t y) {
        return add_unit(w, type, kCpu, x, y);
    }
    // Runs the training AI for a building and gives the job it started.
    std::optional<Job> run_for(std::uint32_t building) {
        // Dropping the previous job makes the building idle again, so one building can be asked
        // several times; the dropped job never yields its unit.
        unit_of(w, building).appearance.reset();
        // Adding a unit gives its id, but the AI takes an index into the unit list, hence the
        // lookup.
        run(w, *w.unit_index(building));
        const auto& a = unit_of(w, building).appearance;
        if (!a) return std::nullopt;
        return Job{a->kind, a->item};
    }
    // Food for the units it trains.
    void farms() {
        for (std::int32_t k = 0; k < 3; ++k) add(testkit::kFarm, 2 + 3 * k, 28);
    }
    std::uint8_t& param(std::size_t n) { return w.ai_players[kCpu].params[n]; }
};

TEST(TrainingAi, TowersUpgradeOnTheirFirstRun) {
    Fixture f;
    EXPECT_EQ(f.run_for(f.add(64, 2, 2)), job(ProductionKind::UpgradeBuilding, 96));
    EXPECT_EQ(f.run_for(f.add(65, 6, 2)), job(ProductionKind::UpgradeBuilding, 97));
}

TEST(TrainingAi, HallsTrainWorkersThenUpgradeOnlyWhenThePlanAsks) {
    Fixture f;
    set_plan(f.w, {58, 152});
    f.param(19) = 2;
    f.farms();
    const std::uint32_t hall = f.add(74, 10, 10);
    EXPECT_EQ(f.run_for(hall), job(ProductionKind::Train, 2));
    // Two workers reach the target of 2 in parameter 19, so the hall stops training and the later
    // runs test only the upgrade.
    f.add(testkit::kWorker, 1, 1);
    f.add(testkit::kWorker, 1, 3);
    EXPECT_EQ(f.run_for(hall), std::nullopt) << "not wanted";
    want(f.w, 152);
    EXPECT_EQ(f.run_for(hall), std::nullopt) << "no complete building 60/61";
    const std::uint32_t barracks = f.add(61, 20, 20);
    unit_of(f.w, barracks).construction = world::ConstructionJob{};
    EXPECT_EQ(f.run_for(hall), std::nullopt) << "60/61 still under construction";
    unit_of(f.w, barracks).construction.reset();
    EXPECT_EQ(f.run_for(hall), job(ProductionKind::UpgradeBuilding, 88));
    EXPECT_FALSE(wanted(f.w, 152));
    // Done bits go by position in the plan, not by code: 152 is at index 1 of {58, 152}, which
    // gives 0b10.
    EXPECT_EQ(f.w.ai_players[kCpu].done, 0b10u);
}

TEST(TrainingAi, TheWantedBitStaysWhenThePlanLacksTheCode) {
    Fixture f;
    set_plan(f.w, {58});
    want(f.w, 152);
    f.add(60, 20, 20);
    // The upgrade needs only the wanted bit; the plan entry matters for the bookkeeping, so with
    // no entry to mark done the bit survives the start.
    EXPECT_EQ(f.run_for(f.add(74, 10, 10)), job(ProductionKind::UpgradeBuilding, 88));
    EXPECT_TRUE(wanted(f.w, 152));
}

TEST(TrainingAi, BuildingsWaitForInfantryAndClass3First) {
    Fixture f;
    f.param(20) = 1;
    f.param(23) = 1;
    f.param(30) = f.param(32) = f.param(29) = 2;
    // The wait applies only while a 60/61 could train the missing army, so without this building
    // the three runs below would not test it.
    f.add(60, 20, 20);
    f.add(76, 24, 20);
    f.farms();
    const std::uint32_t b68 = f.add(68, 2, 2);
    const std::uint32_t b70 = f.add(70, 6, 2);
    const std::uint32_t b80 = f.add(80, 10, 2);
    for (const std::uint32_t b : {b68, b70, b80}) EXPECT_EQ(f.run_for(b), std::nullopt) << b;
    f.add(0, 1, 1);  // an infantry unit
    // One infantry unit ends the wait although class 3 is still at zero, because the wait needs
    // both counts to be empty.
    EXPECT_EQ(f.run_for(b68), job(ProductionKind::Train, 40));
    EXPECT_EQ(f.run_for(b70), job(ProductionKind::Train, 42));
    EXPECT_EQ(f.run_for(b80), job(ProductionKind::Train, 10)) << "no caster yet";
}

TEST(TrainingAi, CountsByClass) {
    Fixture f;
    f.add(0, 1, 1);
    const std::uint32_t stowed = f.add(1, 2, 1);
    unit_of(f.w, stowed).inside = true;
    const std::uint32_t dying = f.add(8, 3, 1);
    unit_of(f.w, dying).dying = true;
    f.add(26, 4, 1);
    const std::uint32_t stowed_tanker = f.add(27, 5, 1);
    unit_of(f.w, stowed_tanker).inside = true;
    const std::uint32_t stowed_worker = f.add(2, 6, 1);
    unit_of(f.w, stowed_worker).inside = true;
    add_unit(f.w, 0, 2, 7, 1);  // another player's
    TrainCounts want{};
    want[kInfantry] = 1;
    // Being stowed excludes a unit from fields 0 to 10 only, so the stowed type 27 counts beside
    // the type 26, and the stowed worker counts as well.
    want[kTankers] = 2;
    want[kWorkers] = 1;
    EXPECT_EQ(count_units(f.w, kCpu), want);
}

TEST(ChooseTroop, RulesAndTheirDraws) {
    const struct {
        const char* name;
        std::uint8_t p20, p21, p22, p23;
        TrainCounts counts;
        bool b66, b76, b82;
        std::optional<std::uint8_t> want;
        int draws;
    } cases[] = {
        {"infantry first", 1, 0, 0, 0, {}, false, false, false, 0, 0},
        {"class 3 first with 66 and 82", 0, 0, 0, 1, {}, true, false, true, 6, 0},
        {"class 1 first with 76", 0, 1, 0, 0, {}, false, true, false, 8, 0},
        {"rule 4 draws without 76", 0, 2, 0, 0, {0, 1}, false, false, false, std::nullopt, 1},
        {"rule 5 draws without 76 and 82",
         0,
         0,
         1,
         0,
         {0, 0, 0},
         false,
         false,
         false,
         std::nullopt,
         1},
        {"more infantry", 3, 0, 0, 0, {1}, false, false, false, 0, 0},
        {"siege needs 76 and 82", 0, 0, 1, 0, {}, false, false, true, std::nullopt, 1},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.param(20) = c.p20;
        f.param(21) = c.p21;
        f.param(22) = c.p22;
        f.param(23) = c.p23;
        if (c.b66) f.add(66, 20, 2);
        if (c.b76) f.add(76, 24, 2);
        if (c.b82) f.add(82, 28, 2);
        const Rng before = f.w.rng;
        EXPECT_EQ(choose_troop(f.w, kCpu, c.counts, 0), c.want) << c.name;
        // A copy of the earlier generator is advanced by the expected number of draws; equality
        // then catches an extra or a missing draw even when the chosen unit is right.
        Rng r = before;
        for (int k = 0; k < c.draws; ++k) r.next();
        EXPECT_EQ(f.w.rng, r) << c.name;
    }
}

TEST(ChooseTroop, UpgradedTypesAndTheSide) {
    Fixture f;
    f.param(21) = 1;
    f.add(76, 24, 2);
    f.w.players[kCpu].upgrade_levels[7] = 1;
    EXPECT_EQ(choose_troop(f.w, kCpu, {}, 1), 19);
    // Clearing parameter 21 leaves class 3 as the only class asked for; with spell bit 20 known
    // the answer is 12 instead of the table's 6.
    f.param(21) = 0;
    f.param(23) = 1;
    f.add(66, 20, 2);
    f.add(82, 28, 2);
    f.w.players[kCpu].alow_known_spells = 1u << 20;
    EXPECT_EQ(choose_troop(f.w, kCpu, {}, 0), 12);
}

TEST(ChooseShip, TankersFirstAndATransportAfterAMissedDraw) {
    Fixture f;
    f.param(24) = 1;
    EXPECT_EQ(choose_ship(f.w, kCpu, {}), 26);

    f.param(24) = 0;
    f.param(26) = 2;
    TrainCounts counts{};
    counts[kTransports] = 1;
    const Rng before = f.w.rng;
    EXPECT_EQ(choose_ship(f.w, kCpu, counts), std::nullopt) << "no 78/79";
    EXPECT_NE(f.w.rng, before) << "the draw is made anyway";
    f.add(78, 20, 2);
    // Sixteen seeds vary the draw while the answer must stay 28, so the transport may not depend
    // on how the draw falls.
    for (std::uint32_t seed = 0; seed < 16; ++seed) {
        f.w.rng = Rng(seed);
        EXPECT_EQ(choose_ship(f.w, kCpu, counts), 28) << seed;
    }
}

TEST(ListedResearch, TheFirstWantedOpenCodeStartsAndIsMarkedDone) {
    Fixture f;
    set_plan(f.w, {128, 58, 129});
    const std::uint32_t mill = f.add(76, 10, 10);
    EXPECT_EQ(f.run_for(mill), std::nullopt) << "nothing wanted";
    want(f.w, 128);
    want(f.w, 129);
    f.w.players[kCpu].upgrade_levels[0] = 1;  // item 4 done: its line is at level 1
    // Code 128 stands for item 4, which is done, so the search moves on to 129 and item 5. The
    // skipped code keeps its wanted bit, and 129 at plan index 2 sets done bit 0b100.
    EXPECT_EQ(f.run_for(mill), job(ProductionKind::Research, 5));
    EXPECT_TRUE(wanted(f.w, 128));
    EXPECT_FALSE(wanted(f.w, 129));
    EXPECT_EQ(f.w.ai_players[kCpu].done, 0b100u);

    f.w.players[kCpu].upgrade_levels[0] = 0;
    // Level 0 would open item 4 again, but the running bit closes it, and 129 is no longer wanted,
    // so nothing is left to start.
    f.w.players[kCpu].alow_upgrades_researching = 1u << 0;  // that line's level is in progress
    EXPECT_EQ(f.run_for(mill), std::nullopt);
}

TEST(ListedResearch, SpellsAreSkippedWhenDoneOrRunning) {
    Fixture f;
    set_plan(f.w, {147, 148});
    want(f.w, 147);
    want(f.w, 148);
    const std::uint32_t tower = f.add(80, 10, 10);
    // Item 37 has bit 5 and item 39 has bit 7, so knowing the first leaves the second open, and
    // code 148 is taken instead of 147.
    f.w.players[kCpu].alow_known_spells = f.w.upgrades[37].mask;
    EXPECT_EQ(f.run_for(tower), job(ProductionKind::ResearchSpell, 39));
    EXPECT_FALSE(wanted(f.w, 148));
    EXPECT_TRUE(wanted(f.w, 147));
}

}  // namespace
}  // namespace kh::training_ai
