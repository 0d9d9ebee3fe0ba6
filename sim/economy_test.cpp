/*
 * Tests the economy of a building: what jobs cost, how food is counted, and how a job is started,
 * advanced, finished, stopped, queued or aborted, along with placing sites and converting unit
 * types. A fixture supplies a 32-tile world with small price and upgrade tables, and its helpers
 * turn unit ids into the indexes the economy functions take. A job is paid for when it starts or
 * is queued, then advances one production tick at a time, and its end shows as a changed unit,
 * player record or event. Several tests snapshot the whole player or world and compare it later,
 * so a stray change in an unrelated field also fails them.
 */
#include "sim/economy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "formats/script.h"
#include "sim/ai/worker_ai.h"
#include "sim/cheats.h"
#include "sim/queue.h"
#include "testkit/rules_world.h"
#include "testkit/script_bytes.h"

namespace kh::economy {
namespace {

using world::GameEvent;
using world::ProductionKind;
using world::QueuedJob;
using world::Unit;
using world::World;

// Unit types index the unit table, while research items index the separate upgrade table. The same
// number can occur in both, as 0 does for kFootman and kLevelItem, and the job kind decides which
// table is read.
constexpr std::uint8_t kFootman = 0;
constexpr std::uint8_t kArcher = 8;
constexpr std::uint8_t kAxeThrower = 9;
constexpr std::uint8_t kRanger = 18;
constexpr std::uint8_t kBerserker = 19;
constexpr std::uint8_t kMage = 6;
constexpr std::uint8_t kDeathKnight = 7;
constexpr std::uint8_t kFarm = 58;
constexpr std::uint8_t kBarracks = 60;
constexpr std::uint8_t kOrcBarracks = 61;
constexpr std::uint8_t kHall = 74;
constexpr std::uint8_t kKeep = 88;
constexpr std::uint8_t kTower = 64;
constexpr std::uint8_t kGuardTower = 96;
constexpr std::uint8_t kMill = 76;      // offers research items 24-27
constexpr std::uint8_t kChurch = 62;    // offers spell items 33-36
constexpr std::uint8_t kLevelItem = 0;  // leveled research at building 82
constexpr std::uint8_t kSmithy = 82;
constexpr std::uint8_t kConversion = 24;  // bit 0x10000, level slot 8
constexpr std::uint8_t kSightItem = 25;   // bit 0x20000, level slot 9
constexpr std::uint8_t kRegenItem = 26;   // bit 0x40000, level slot 10
constexpr std::uint8_t kSpellConversion = 33;
constexpr std::uint8_t kPlainSpell = 34;

// Starts from the shared rule types and overwrites only the rows these tests price. Expected
// costs, step counts and hit points further down are worked out from these numbers, so a change
// here moves many of them.
std::vector<world::UnitType> economy_types() {
    std::vector<world::UnitType> t = testkit::rules_types();
    const auto price = [&](std::uint8_t type, std::uint16_t g, std::uint16_t l, std::uint16_t o,
                           std::uint8_t time, std::uint16_t hp) {
        t[type].gold_cost = g;
        t[type].lumber_cost = l;
        t[type].oil_cost = o;
        t[type].build_time = time;
        t[type].hit_points = hp;
    };
    price(kFootman, 600, 10, 0, 30, 60);
    price(kFarm, 500, 250, 0, 50, 400);
    price(kBarracks, 700, 450, 0, 100, 800);
    price(kHall, 1200, 800, 0, 255, 1200);
    price(kKeep, 2000, 1000, 200, 100, 1400);
    price(kTower, 550, 200, 0, 60, 100);
    price(kGuardTower, 500, 150, 0, 70, 130);
    price(kArcher, 500, 50, 0, 35, 40);
    price(kRanger, 500, 50, 0, 35, 50);
    price(kMage, 1200, 0, 0, 60, 60);
    price(kDeathKnight, 1200, 0, 0, 60, 60);
    // Type 12 is what a mage turns into after the spell conversion. Its 80 hit points against the
    // mage's 60 make the gain visible, and the caster flag below makes its mana start over.
    price(12, 1200, 0, 0, 60, 80);
    t[kMage].flags |= udta::kFlagCaster;
    t[12].flags |= udta::kFlagCaster;
    t[kGuardTower].flags |= udta::kFlagTower;
    t[kFootman].has_mana = false;
    return t;
}

// Builds 52 rows, so item 52 is the first index past the end. Rows not filled here stay zeroed.
std::vector<world::Upgrade> upgrade_table() {
    std::vector<world::Upgrade> u(52);
    const auto row = [&](std::uint8_t item, std::uint32_t mask, std::uint16_t g, std::uint16_t l,
                         std::uint16_t slot, std::uint8_t time) {
        u[item].mask = mask;
        u[item].gold = g;
        u[item].lumber = l;
        // The same small oil price in each filled row makes an oil charge or refund show up in the
        // research tests, where lumber is often 0.
        u[item].oil = 7;
        u[item].group = slot;
        u[item].time = time;
    };
    row(kLevelItem, 0x1, 300, 0, 1, 10);
    row(kConversion, 0x10000, 100, 50, 8, 20);
    row(kSightItem, 0x20000, 150, 0, 9, 20);
    row(kRegenItem, 0x40000, 150, 0, 10, 20);
    row(kSpellConversion, 0x100000, 1000, 0, 11, 40);
    row(kPlainSpell, 0x200, 500, 0, 11, 30);
    return u;
}

// The scripts are shared and const, so copying a world, as some tests do to compare it later, can
// share them.
std::shared_ptr<const script::UnitScripts> plain_scripts() {
    const testkit::ScriptBytes bytes = testkit::ScriptBytes::cycling_each_tick();
    return std::make_shared<const script::UnitScripts>(*script::UnitScripts::parse(bytes.bytes()));
}

struct Fixture : testkit::RulesWorld {
    Fixture() : RulesWorld(32, economy_types()) {
        world.upgrades = upgrade_table();
        // With requirements off, a start depends on the building, the item, the stocks and food,
        // and not on what else the player owns.
        world.tech_requirements = false;
        world.scripts = plain_scripts();
        // Players 0 and 1 both get full stocks, 300000 in total each, a sum that
        // PaysAndRecordsTheJob relies on.
        rich(0);
        rich(1);
    }
    void rich(std::uint8_t p) {
        world.players[p].gold = 100000;
        world.players[p].lumber = 100000;
        world.players[p].oil = 100000;
    }
    // A finished building with food for a few units.
    std::uint32_t building(std::uint8_t type, std::int32_t x = 10, std::int32_t y = 10,
                           std::uint8_t owner = 0) {
        // The first building of an owner also brings one farm, in column 0 at row 30 for owner 0
        // and row 28 for owner 1. Tests that count units must take their count after this call,
        // and those that need a lack of food must use spawn instead.
        if (!farm_placed_[owner]) {
            spawn(kFarm, owner, 0, 30 - 2 * owner);
            farm_placed_[owner] = true;
        }
        return spawn(type, owner, x, y);
    }
    // Looks the index up anew on each call, because start_job takes a position in the unit list
    // and the tests hold ids.
    bool start(std::uint32_t id, std::uint8_t kind, std::uint8_t item, bool alert = true) {
        return start_job(world, index(id), kind, item, alert);
    }
    // Advancing production ticks until the running job ends (the building is idle or has
    // started its next job); the count, or -1 past `limit`.
    int run_job(std::uint32_t id, int limit = 1000) {
        // The first tick of a fresh job only sets animating and the tick after the last step ends
        // it, so a job of 60 steps takes 62 ticks from its start. A job that is present but not
        // animating after a tick must therefore be the next one from the queue, just started.
        for (int n = 1; n <= limit; ++n) {
            production_step(world, index(id), true);
            if (!unit(id).appearance || !unit(id).appearance->animating) return n;
        }
        return -1;
    }
    // Indexed by owner, so an owner passed to building must be below 16.
    std::array<bool, 16> farm_placed_{};
};

// One sum for the three stocks, enough to check a total charge. It can't tell a charge taken from
// the wrong stock.
std::uint32_t stocks(const world::Player& p) { return p.gold + p.lumber + p.oil; }

// ---- Prices and food

TEST(JobCost, FromTheTablesAndNothingPastThem) {
    Fixture f;
    struct Case {
        std::uint8_t kind, item;
        Cost cost;
        std::uint16_t steps;
    };
    // A job takes two steps for each unit of build time: 30 gives the footman 60 steps, and 100
    // gives the keep 200. Items past a table cost nothing and take 0 steps.
    const Case cases[] = {
        {kTrain, kFootman, {600, 10, 0}, 60},
        {kUpgradeBuilding, kKeep, {2000, 1000, 200}, 200},
        {kResearch, kConversion, {100, 50, 7}, 40},
        {kResearchSpell, kSpellConversion, {1000, 0, 7}, 80},
        {kResearch, 52, {}, 0},  // past the upgrade table
        {kTrain, 255, {}, 0},
    };
    f.world.unit_types.resize(200);  // type 255 lies past the table
    for (const Case& c : cases) {
        EXPECT_EQ(job_cost(f.world, c.kind, c.item), c.cost) << int(c.kind) << "/" << int(c.item);
        EXPECT_EQ(job_steps(f.world, c.kind, c.item), c.steps) << int(c.kind) << "/" << int(c.item);
    }
}

TEST(CheckCost, LackCodesFoodFirst) {
    struct Case {
        std::uint32_t gold, lumber, oil;
        bool fed, feed;
        std::uint8_t code;
    };
    // With a price of 10 each, the first shortage is the one reported, in the order food, gold,
    // lumber, oil. A stock of {9, 0, 0} lacks all three and still answers gold. The row with feed
    // false shows that food is then not looked at.
    const Case cases[] = {
        {10, 10, 10, true, true, kAffordable},
        {10, 10, 10, false, true, kLackFood},
        {0, 0, 0, false, true, kLackFood},  // food is told before gold
        {0, 0, 0, false, false, kLackGold},
        {9, 0, 0, true, true, kLackGold},
        {10, 9, 0, true, true, kLackLumber},
        {10, 10, 9, true, true, kLackOil},
        {kStockLimit, kStockLimit, kStockLimit, true, true, kAffordable},
    };
    for (const Case& c : cases) {
        Fixture f;
        if (c.fed) f.spawn(kFarm, 0, 0, 0);
        // This footman eats, so without the farm one unit is fed by a supply of 0.
        f.spawn(kFootman, 0, 5, 5);
        // Replacing the whole player after the spawns clears the fixture's stocks. The fed and
        // unfed rows still differ, so the food answer has to come from the units in the world.
        f.world.players[0] = world::Player{};
        f.world.players[0].gold = c.gold;
        f.world.players[0].lumber = c.lumber;
        f.world.players[0].oil = c.oil;
        const Cost cost{10, 10, 10};
        EXPECT_EQ(check_cost(f.world, 0, cost, c.feed), c.code) << c.gold << c.fed;
        EXPECT_EQ(check_cost_alert(f.world, 0, cost, c.feed), c.code == kAffordable);
        // Both functions have run by now, yet a single event is expected: check_cost only answers,
        // and check_cost_alert is the one that raises it.
        const std::vector<GameEvent> want =
            c.code == kAffordable
                ? std::vector<GameEvent>{}
                : std::vector<GameEvent>{{GameEvent::ResourceLacking, 0, c.code, 0, 0}};
        EXPECT_EQ(f.world.take_game_events(), want);
    }
}

TEST(Food, FarmsHallsAndWhatEats) {
    Fixture f;
    f.world.rules.enhanced = false;
    f.spawn(kFarm, 0, 0, 0);
    f.spawn(59, 0, 2, 0);
    f.spawn(kHall, 0, 4, 0);
    f.spawn(90, 0, 6, 0);                                    // a castle: a hall too
    f.unit(f.spawn(kFarm, 0, 8, 0)).construction.emplace();  // a site gives nothing
    f.unit(f.spawn(kFarm, 0, 10, 0)).dying = true;
    f.spawn(kFarm, 1, 12, 0);  // another player's
    // The two farms give 4 each and the two halls 1 each, 4 + 4 + 1 + 1 = 10. The site, the dying
    // farm and the other player's farm add nothing.
    EXPECT_EQ(food_supply(f.world, 0), 10u);

    f.spawn(kFootman, 0, 0, 5);
    f.spawn(kMage, 0, 1, 5);
    // Types 55, 56 and 57 don't eat, nor does the type flagged as a critter below.
    for (const std::uint8_t t : {55, 56, 57}) f.spawn(t, 0, t - 50, 5);
    f.world.unit_types[30].flags |= udta::kFlagCritter;
    f.spawn(30, 0, 9, 5);
    f.unit(f.spawn(kFootman, 0, 10, 5)).dying = true;
    const std::uint32_t past = f.spawn(kFootman, 0, 11, 5);
    // The unit gets type 200 while the table still holds that row, and only then is the table cut
    // to 150 rows. That leaves a live unit whose type has no row.
    f.world.units.set_type(f.unit(past), 200);
    f.world.unit_types.resize(150);  // a type past the table eats
    // The footman, the mage and the unit with no table row make 3. The dying footman no longer
    // counts.
    EXPECT_EQ(food_used(f.world, 0), 3u);
}

TEST(Food, EnhancedCapsAtTwoHundred) {
    for (const bool enhanced : {false, true}) {
        Fixture f;
        f.world.rules.enhanced = enhanced;
        // Sixty farms in four rows of fifteen, two tiles apart so they don't overlap, give 60 * 4
        // = 240 food, which is above the cap.
        for (int i = 0; i < 60; ++i) f.spawn(kFarm, 0, (i % 15) * 2, (i / 15) * 2);
        EXPECT_EQ(food_supply(f.world, 0), enhanced ? 200u : 240u);
    }
}

TEST(Stocks, PaymentsAndRefundsStayInRange) {
    world::Player p;
    p.gold = kStockLimit - 5;
    p.lumber = 3;
    p.oil = 0xffffffff;
    // Gold would pass the limit by 95 and stops at it, while lumber simply adds up to 7. Oil
    // already at the largest 32-bit value neither wraps round to 0 nor is lowered.
    refund(p, {100, 4, 1});
    EXPECT_EQ(p.gold, kStockLimit);
    EXPECT_EQ(p.lumber, 7u);
    EXPECT_EQ(p.oil, 0xffffffffu);
    p.oil = 0;
    // Paying exactly what is there is allowed and leaves 0 in each stock.
    pay(p, {kStockLimit, 7, 0});
    EXPECT_EQ(stocks(p), 0u);
    // Paying more than the stock holds is a broken precondition, so callers must check the cost
    // first. The statement runs in a child process, which must die with "affordable" in its error
    // output.
    EXPECT_DEATH(pay(p, {1, 0, 0}), "affordable");
}

// ---- Starting a job

TEST(StartJob, RefusesWhatTheBuildingCannotDo) {
    struct Case {
        const char* name;
        std::uint8_t building, kind, item;
        // Runs after the building is placed and puts it or its player in the state that should
        // block the job. A null pointer means the building is refused as it stands.
        void (*prepare)(Fixture&, std::uint32_t);
    };
    // Each row breaks one condition while stocks and food suffice. For the level item, slot 1
    // already at level 1 means item 0 is no longer the next level. The two researching masks stand
    // for the same item being under way in another building.
    const Case cases[] = {
        {"a unit", kFootman, kTrain, kFootman, nullptr},
        {"a site", kBarracks, kTrain, kFootman,
         [](Fixture& f, std::uint32_t b) { f.unit(b).construction.emplace(); }},
        {"dying", kBarracks, kTrain, kFootman,
         [](Fixture& f, std::uint32_t b) { f.unit(b).dying = true; }},
        {"busy", kBarracks, kTrain, kFootman,
         [](Fixture& f, std::uint32_t b) { f.unit(b).appearance.emplace(); }},
        {"not trained there", kHall, kTrain, kFootman, nullptr},
        {"no such upgrade", kBarracks, kUpgradeBuilding, kKeep, nullptr},
        {"not offered", kHall, kResearch, kConversion, nullptr},
        {"not the next level", kSmithy, kResearch, kLevelItem,
         [](Fixture& f, std::uint32_t) { f.world.players[0].upgrade_levels[1] = 1; }},
        {"already researched elsewhere", kMill, kResearch, kConversion,
         [](Fixture& f, std::uint32_t) { f.world.players[0].alow_upgrades_researching = 0x10000; }},
        {"spell already researched elsewhere", kChurch, kResearchSpell, kPlainSpell,
         [](Fixture& f, std::uint32_t) { f.world.players[0].alow_spells_researching = 0x200; }},
        {"kind past 3", kBarracks, 4, kFootman, nullptr},
        {"item past the tables", kMill, kResearch, 200, nullptr},
    };
    for (const Case& c : cases) {
        Fixture f;
        const std::uint32_t b = f.building(c.building);
        if (c.prepare) c.prepare(f, b);
        // Taken after prepare, so that the changes prepare makes to the player don't count as a
        // difference.
        const world::Player before = f.world.players[0];
        EXPECT_FALSE(f.start(b, c.kind, c.item)) << c.name;
        EXPECT_EQ(f.world.players[0], before) << c.name;
        // Alerts are on here, so a refusal of this sort is silent by rule. Only a lack of stocks
        // or food raises an event.
        EXPECT_TRUE(f.world.game_events.empty()) << c.name;
    }
}

TEST(StartJob, ALackRaisesTheEventOnlyWithAlerts) {
    for (const bool alert : {false, true}) {
        Fixture f;
        const std::uint32_t b = f.building(kBarracks);
        // A footman costs 10 lumber, so 9 is one short. The stock must still be 9 afterwards: gold
        // and lumber are checked before anything is paid.
        f.world.players[0].lumber = 9;
        EXPECT_FALSE(f.start(b, kTrain, kFootman, alert));
        EXPECT_EQ(f.world.game_events.size(), alert ? 1u : 0u);
        EXPECT_EQ(f.world.players[0].lumber, 9u);
    }
    Fixture f;  // no food
    // Uses spawn because building would add a farm and with it the food that must be missing here.
    const std::uint32_t b = f.spawn(kBarracks, 0, 10, 10);
    EXPECT_FALSE(f.start(b, kTrain, kFootman));
    EXPECT_EQ(f.world.take_game_events(),
              (std::vector<GameEvent>{{GameEvent::ResourceLacking, 0, kLackFood, 0, 0}}));
}

TEST(StartJob, PaysAndRecordsTheJob) {
    struct Case {
        std::uint8_t building, kind, item;
        std::uint16_t training;
        std::uint32_t upgrades, spells;
    };
    // The last three columns are what the player record must show afterwards: only training raises
    // job_counter, and only research sets a bit, in the upgrade mask or the spell mask by its
    // kind. An upgrade of the building leaves all three at 0.
    const Case cases[] = {
        {kBarracks, kTrain, kFootman, 1, 0, 0},
        {kHall, kUpgradeBuilding, kKeep, 0, 0, 0},
        {kMill, kResearch, kConversion, 0, 0x10000, 0},
        {kChurch, kResearchSpell, kPlainSpell, 0, 0, 0x200},
    };
    for (const Case& c : cases) {
        Fixture f;
        const std::uint32_t b = f.building(c.building);
        ASSERT_TRUE(f.start(b, c.kind, c.item));
        const world::Player& p = f.world.players[0];
        EXPECT_EQ(3 * 100000 - stocks(p), [&] {
            const Cost cost = job_cost(f.world, c.kind, c.item);
            return cost.gold + cost.lumber + cost.oil;
        }());
        EXPECT_EQ(p.job_counter, c.training);
        EXPECT_EQ(p.alow_upgrades_researching, c.upgrades);
        EXPECT_EQ(p.alow_spells_researching, c.spells);
        const Unit& u = f.unit(b);
        // A new job has its full step count, nothing done and both flags clear. The kind numbers
        // passed to start are the values of ProductionKind, hence the plain cast.
        EXPECT_EQ(u.appearance,
                  (world::ProductionJob{static_cast<ProductionKind>(c.kind), c.item,
                                        job_steps(f.world, c.kind, c.item), 0, false, false}));
        // While a job runs the building's mana byte holds its progress, and it starts at 1 even
        // though no step is done.
        EXPECT_EQ(u.mana, 1);
        EXPECT_FALSE(f.start(b, c.kind, c.item));  // busy now
    }
}

// ---- Running a job

TEST(Production, FastProductionPacing) {
    Fixture f;
    f.world.cheat_flags = cheats::kFastBuild;
    const std::uint32_t b = f.building(kBarracks);
    ASSERT_TRUE(f.start(b, kTrain, kFootman));
    // A total that isn't a multiple of 10 shows that the last fast step is cut to fit.
    f.unit(b).appearance->total = 25;
    std::vector<std::uint16_t> done;
    for (int n = 0; n < 4; ++n) {
        production_step(f.world, f.index(b), true);
        done.push_back(f.unit(b).appearance->done);
    }
    // The first tick only starts the work animation. Later ticks add 10 steps each, and the last
    // adds 5 to stop at the total of 25. The job still exists when full, and one more advancing
    // tick is needed to finish it.
    EXPECT_EQ(done, (std::vector<std::uint16_t>{0, 10, 20, 25}));
    EXPECT_EQ(f.unit(b).anim_stage, 5);           // the work animation since the first tick
    production_step(f.world, f.index(b), false);  // no end of cycle: nothing
    EXPECT_TRUE(f.unit(b).appearance);
    production_step(f.world, f.index(b), true);
    EXPECT_FALSE(f.unit(b).appearance);
}

TEST(Production, ProgressByteFollowsTheSteps) {
    Fixture f;
    const std::uint32_t b = f.building(kBarracks);
    ASSERT_TRUE(f.start(b, kTrain, kFootman));  // 60 steps
    production_step(f.world, f.index(b), true);
    for (int n = 0; n < 20; ++n) production_step(f.world, f.index(b), true);
    EXPECT_EQ(f.unit(b).appearance->done, 20);
    // The byte is done * 255 / total in whole numbers: 20 * 255 / 60 = 85.
    EXPECT_EQ(f.unit(b).mana, 20 * 255 / 60);
    // Forty steps remain after the first 20, and one more tick ends the job.
    EXPECT_EQ(f.run_job(b), 41);
    EXPECT_EQ(f.unit(b).mana, 0);
}

TEST(Production, TrainsThroughTheStep) {
    Fixture f;
    const std::uint32_t b = f.building(kBarracks);
    f.unit(b).next_order.reset();
    const std::size_t units = f.world.units.size();
    const world::Command train = world::Command::Train{0, b, kFootman};
    // Takes the whole path, from a player's command through the world step, where the other tests
    // call the production functions directly. The price is taken within this same step.
    f.world.step(std::span(&train, 1));
    ASSERT_TRUE(f.unit(b).appearance);
    EXPECT_EQ(f.world.players[0].gold, 100000u - 600);
    int ticks = 0;
    // The bound keeps a job that never ends from hanging the test, and the assertion after the
    // loop reports it.
    while (f.unit(b).appearance && ticks < 2000) {
        f.world.step({});
        ++ticks;
    }
    ASSERT_LT(ticks, 2000);
    EXPECT_GT(ticks, 60);  // at least one tick a step
    ASSERT_EQ(f.world.units.size(), units + 1);
    // Only a farm and a barracks were placed before, so the first footman found is the trained
    // one.
    const auto trained_at = std::find_if(f.world.units.begin(), f.world.units.end(),
                                         [](const Unit& u) { return u.unit_type == kFootman; });
    ASSERT_NE(trained_at, f.world.units.end());
    const Unit& trained = *trained_at;
    EXPECT_EQ(trained.owner, 0);
    EXPECT_EQ(f.world.players[0].job_counter, 0);
    // The new unit stands next to the building, at most one tile away.
    EXPECT_LE(f.unit(b).distance_to(trained.tile.x, trained.tile.y), 1u);
}

// ---- Finishing a job

TEST(FinishJob, TrainingFindsNoRoomWithinTwelveTiles) {
    Fixture f;
    const std::uint32_t b = f.building(kBarracks);
    ASSERT_TRUE(f.start(b, kTrain, kFootman));
    // Taken after the start, so the refund should appear as exactly the price on top of it.
    const world::Player paid = f.world.players[0];
    // Blocks all 32 by 32 tiles, so the search for a free tile fails however far it reaches.
    for (std::int32_t y = 0; y < 32; ++y)
        for (std::int32_t x = 0; x < 32; ++x)
            f.world.terrain.flags[f.world.terrain.index(x, y)] |= terrain::kObstacle;
    const std::size_t units = f.world.units.size();
    // Jumps to a full job so that the next tick is the finishing one. The animating flag must be
    // set too, since a tick on a job without it would only start the animation.
    f.unit(b).appearance->done = f.unit(b).appearance->total;
    f.unit(b).appearance->animating = true;
    production_step(f.world, f.index(b), true);
    EXPECT_EQ(f.world.units.size(), units);
    EXPECT_EQ(f.world.players[0].gold, paid.gold + 600);
    EXPECT_EQ(f.world.players[0].lumber, paid.lumber + 10);
    EXPECT_EQ(f.world.players[0].job_counter, 0);
    // The player hears of the lost unit through a Production event that carries the unit type.
    EXPECT_EQ(f.world.take_game_events(),
              (std::vector<GameEvent>{{GameEvent::Production, 0, kFootman, 0, 0}}));
}

TEST(FinishJob, RefundedWhenStopped) {
    struct Case {
        std::uint8_t building, kind, item;
    };
    const Case cases[] = {
        {kBarracks, kTrain, kFootman},
        {kHall, kUpgradeBuilding, kKeep},
        {kMill, kResearch, kConversion},
        {kChurch, kResearchSpell, kPlainSpell},
    };
    for (const Case& c : cases) {
        Fixture f;
        const std::uint32_t b = f.building(c.building);
        // Taken before the start, so equality at the end means that the stocks, the training
        // counter and the research bits have all gone back.
        const world::Player before = f.world.players[0];
        ASSERT_TRUE(f.start(b, c.kind, c.item));
        // Two ticks put the job in its running state with one step done, and the refund is still
        // the full price.
        production_step(f.world, f.index(b), true);
        production_step(f.world, f.index(b), true);
        queue::cancel_command(f.world, 0, b, true);
        EXPECT_TRUE(f.unit(b).appearance);  // refunded at the next advancing tick
        production_step(f.world, f.index(b), true);
        EXPECT_FALSE(f.unit(b).appearance);
        EXPECT_EQ(f.world.players[0], before) << int(c.kind);
        // For the hall this shows that a stopped upgrade leaves the old type in place.
        EXPECT_EQ(f.unit(b).unit_type, c.building);
        EXPECT_EQ(f.unit(b).anim_stage, 2);
        EXPECT_EQ(f.unit(b).anim_wait, 3);
    }
}

TEST(FinishJob, ResearchRaisesTheLevelAndTheDerivedBytes) {
    Fixture f;
    f.world.rules.enhanced = false;
    const std::uint32_t smithy = f.building(kSmithy, 4, 4);
    const std::uint32_t mill = f.building(kMill, 12, 4);
    // A second mill is needed because a building runs one job at a time.
    const std::uint32_t mill2 = f.building(kMill, 16, 4);
    ASSERT_TRUE(f.start(smithy, kResearch, kLevelItem));
    ASSERT_TRUE(f.start(mill, kResearch, kSightItem));
    ASSERT_TRUE(f.start(mill2, kResearch, kRegenItem));
    // Each call advances only the building it is given, so the three jobs finish one after
    // another.
    for (const std::uint32_t b : {smithy, mill, mill2}) f.run_job(b);
    const world::Player& p = f.world.players[0];
    EXPECT_EQ(p.upgrade_levels[1], 1);
    EXPECT_EQ(p.upgrade_levels[9], 1);
    // Level slot 1 feeds the first combat byte. The sight item sets both sight flags and the other
    // mill item sets regeneration, while range_flag_18 waits for the conversion research tested
    // next.
    EXPECT_EQ(p.derived.combat_level, (std::array<std::uint8_t, 6>{1, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(p.derived.regeneration);
    EXPECT_FALSE(p.derived.range_flag_18);
    EXPECT_TRUE(p.derived.sight_flag_18);
    EXPECT_TRUE(p.derived.sight_flag_19);
    EXPECT_EQ(p.alow_upgrades_researching, 0u);
    EXPECT_TRUE(f.world.game_events.empty());  // Classic: no event
}

TEST(FinishJob, ConversionResearchTurnsArchersIntoRangers) {
    Fixture f;
    const std::uint32_t mill = f.building(kMill);
    const std::uint32_t archer = f.spawn(kArcher, 0, 2, 2);
    const std::uint32_t axe = f.spawn(kAxeThrower, 0, 3, 2);
    const std::uint32_t foreign = f.spawn(kArcher, 1, 4, 2);
    const std::uint32_t barracks = f.building(kBarracks, 20, 20);
    ASSERT_TRUE(f.start(barracks, kTrain, kFootman));
    // Writing the item into the running job avoids depending on whether this barracks offers
    // archers, and gives the conversion a job in progress to change.
    f.unit(barracks).appearance->item = kArcher;  // an archer in training
    f.unit(archer).hit_points = 30;
    // The second point of a patrol is where it turns back. It starts as {1, 1}, a tile the archer
    // is not on, so the change to its own tile {2, 2} can be seen.
    f.unit(archer).order = world::Order::patrol({9, 9}, {1, 1});
    ASSERT_TRUE(f.start(mill, kResearch, kConversion));
    // Only the mill is advanced, so the barracks still has its job when the research ends.
    f.run_job(mill);
    EXPECT_EQ(f.unit(archer).unit_type, kRanger);
    EXPECT_EQ(f.unit(archer).hit_points, 40);  // + 50 − 40
    EXPECT_EQ(f.unit(archer).order, world::Order::patrol({9, 9}, {2, 2}));
    EXPECT_EQ(f.unit(axe).unit_type, kBerserker);
    EXPECT_EQ(f.unit(foreign).unit_type, kArcher);
    EXPECT_EQ(f.unit(barracks).appearance->item, kRanger);
    EXPECT_EQ(f.world.players[0].upgrade_levels[8], 1);
    EXPECT_TRUE(f.world.players[0].derived.range_flag_18);
    const Point at = f.unit(mill).tile;
    EXPECT_EQ(f.world.take_game_events(),
              (std::vector<GameEvent>{{GameEvent::ProductionAt, 0, 0, at.x, at.y}}));
    // The viewer's own research: the work-complete voice at the building.
    ASSERT_FALSE(f.world.view.sound_events.empty());
    EXPECT_EQ(f.world.view.sound_events.back().sound, 3u);
    EXPECT_EQ(f.world.view.latest_alert, at);
}

TEST(FinishJob, SpellConversionCopiesTheAllowedBits) {
    struct Case {
        std::uint32_t allowed, known;
    };
    // The known spells end as the allowed bits plus the research's own bit 0x100000, so 0x401
    // becomes 0x100401.
    const Case cases[] = {
        {0, 0x100000},
        {0x1, 0x100001},
        {0x401, 0x100401},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.world.players[0].alow_spells = c.allowed;
        const std::uint32_t church = f.building(kChurch);
        const std::uint32_t mage = f.spawn(kMage, 0, 2, 2);
        const std::uint32_t knight = f.spawn(kDeathKnight, 0, 3, 2);
        // Any mana far from 85 would do: it shows that the conversion sets the value instead of
        // keeping it.
        f.unit(mage).mana = 200;
        ASSERT_TRUE(f.start(church, kResearchSpell, kSpellConversion));
        f.run_job(church);
        EXPECT_EQ(f.world.players[0].alow_known_spells, c.known);
        EXPECT_EQ(f.unit(mage).unit_type, 12);
        EXPECT_EQ(f.unit(mage).hit_points, 80);
        EXPECT_EQ(f.unit(mage).mana, 85);  // a caster starts over
        EXPECT_EQ(f.unit(mage).mana_timer, 40);
        // One research converts both kinds of caster the player owns, 6 to 12 and 7 to 13.
        EXPECT_EQ(f.unit(knight).unit_type, 13);
        EXPECT_EQ(f.unit(knight).mana, 0);  // type 13 casts nothing here
    }
}

TEST(FinishJob, UpgradeKeepsHitPointsWithinTheNewMaximum) {
    struct Case {
        std::uint16_t hp, old_max, new_max, want;
    };
    // The result is hp + new_max - old_max, held between 1 and the new maximum: 1000 + 1400 - 1200
    // = 1200, while 50 + 100 - 1200 falls to 1. In the row of 65000 the sum of hp and new_max
    // passes 65535, so the arithmetic must be wider than 16 bits.
    const Case cases[] = {
        {1000, 1200, 1400, 1200},     {1200, 1200, 1400, 1400},
        {50, 1200, 100, 1},                                // would fall below 1
        {65000, 65535, 65535, 65000}, {1200, 1200, 0, 1},  // a maximum of 0 counts as 1
    };
    for (const Case& c : cases) {
        Fixture f;
        // Both maximums must be in the table before the hall is placed and the job started, and
        // the current hit points are set afterwards.
        f.world.unit_types[kHall].hit_points = c.old_max;
        f.world.unit_types[kKeep].hit_points = c.new_max;
        const std::uint32_t hall = f.building(kHall);
        f.unit(hall).hit_points = c.hp;
        ASSERT_TRUE(f.start(hall, kUpgradeBuilding, kKeep));
        f.run_job(hall);
        EXPECT_EQ(f.unit(hall).unit_type, kKeep);
        EXPECT_EQ(f.unit(hall).hit_points, c.want) << c.hp << " " << c.new_max;
        EXPECT_EQ(f.world.players[0].buildings_passed, 1u);
    }
}

TEST(FinishJob, AnUpgradedHallSaysSoUnderEnhancedRules) {
    for (const bool enhanced : {false, true}) {
        Fixture f;
        f.world.rules.enhanced = enhanced;
        const std::uint32_t hall = f.building(kHall);
        ASSERT_TRUE(f.start(hall, kUpgradeBuilding, kKeep));
        f.run_job(hall);
        // The voice is sound 3 at the hall's tile {10, 10}. Under Classic rules the upgrade ends
        // without a sound.
        const std::vector<world::SoundEvent> want =
            enhanced ? std::vector<world::SoundEvent>{{world::SoundEvent::Voice, false, false, 10,
                                                       10, 3}}
                     : std::vector<world::SoundEvent>{};
        EXPECT_EQ(f.world.take_sound_events(), want);
    }
}

TEST(FinishJob, AnUpgradedTowerGuards) {
    Fixture f;
    const std::uint32_t tower = f.building(kTower);
    ASSERT_TRUE(f.start(tower, kUpgradeBuilding, kGuardTower));
    f.run_job(tower);
    EXPECT_EQ(f.unit(tower).unit_type, kGuardTower);
    // The upgrade changes the order as well as the type.
    EXPECT_TRUE(f.unit(tower).order.is(world::OrderKind::Guard));
}

// ---- The production queue

struct QueueFixture : Fixture {
    QueueFixture() { world.rules.extras.production_queue = true; }
    void command(std::uint32_t b, std::uint8_t kind, std::uint8_t item, std::uint8_t player = 0) {
        production_command(world, player, b, kind, item);
    }
    // Counts only the jobs behind the running one, which lives in the unit itself.
    std::size_t waiting(std::uint32_t b) const {
        return queue::production_queue_of(world, b).size();
    }
};

TEST(Queue, HoldsFourAndNothingBehindAnUpgrade) {
    QueueFixture f;
    // Eight more farms, so that the queue's length and not food is what stops the sixth footman.
    for (int i = 0; i < 8; ++i) f.spawn(kFarm, 0, 2 * i, 28);
    const std::uint32_t b = f.building(kBarracks);
    for (int i = 0; i < 6; ++i) f.command(b, kTrain, kFootman);
    EXPECT_TRUE(f.unit(b).appearance);
    EXPECT_EQ(f.waiting(b), 4u);
    // Queued jobs are paid when they are queued: one running and four waiting cost 5 * 600 = 3000
    // gold.
    EXPECT_EQ(f.world.players[0].gold, 100000u - 5 * 600);  // the sixth is not charged

    const std::uint32_t hall = f.building(kHall, 20, 10);
    f.command(hall, kUpgradeBuilding, kKeep);
    f.command(hall, kTrain, udta::kTypeHumanWorker);
    // The hall is being upgraded, so the worker is refused and not queued.
    EXPECT_EQ(f.waiting(hall), 0u);

    const std::uint32_t other = f.building(kHall, 20, 20);
    f.world.unit_types[udta::kTypeHumanWorker].build_time = 5;
    f.command(other, kTrain, udta::kTypeHumanWorker);
    f.command(other, kUpgradeBuilding, kKeep);
    f.command(other, kTrain, udta::kTypeHumanWorker);
    // Of the two commands given while the first worker trains, just one is held.
    EXPECT_EQ(f.waiting(other), 1u);
}

TEST(Queue, CommandsOfOthersAndBadInputChangeNothing) {
    QueueFixture f;
    const std::uint32_t b = f.building(kBarracks);
    // A copy of the whole world, so the comparison also covers stocks, events and queues.
    const World before = f.world;
    f.command(b, kTrain, kFootman, 1);     // not the player's
    f.command(b + 100, kTrain, kFootman);  // no such unit
    f.command(b, 7, kFootman);             // no such kind
    f.command(b, kResearch, 255);          // past the tables
    queue::cancel_command(f.world, 1, b, true);
    EXPECT_EQ(f.world, before);
}

TEST(Queue, ResearchIsQueuedOnce) {
    QueueFixture f;
    const std::uint32_t mill = f.building(kMill);
    const std::uint32_t mill2 = f.building(kMill, 20, 10);
    f.command(mill, kResearch, kSightItem);
    f.command(mill, kResearch, kConversion);
    f.command(mill, kResearch, kConversion);   // already queued
    f.command(mill2, kResearch, kConversion);  // already queued in the other mill
    EXPECT_EQ(f.waiting(mill), 1u);
    EXPECT_FALSE(f.unit(mill2).appearance);
    // The bit is set when research is queued, not when it starts, which is how the second mill
    // knows to refuse. The running 0x20000 and the queued 0x10000 make 0x30000.
    EXPECT_EQ(f.world.players[0].alow_upgrades_researching, 0x30000u);
}

TEST(Queue, CancelTakesTheNewestFirstThenStopsTheRunningJob) {
    QueueFixture f;
    const std::uint32_t mill = f.building(kMill);
    f.command(mill, kResearch, kConversion);
    f.command(mill, kResearch, kSightItem);
    // The player as expected once the queued sight item is taken back: its 150 gold and 7 oil
    // returned and its bit cleared, with the running conversion still paid and marked.
    const world::Player with_one = [&] {
        world::Player p = f.world.players[0];
        p.gold += 150;
        p.oil += 7;
        p.alow_upgrades_researching &= ~0x20000u;
        return p;
    }();
    queue::cancel_command(f.world, 0, mill, false);  // CancelBuilding stops no job
    EXPECT_EQ(f.waiting(mill), 1u);
    queue::cancel_command(f.world, 0, mill, true);
    EXPECT_EQ(f.world.players[0], with_one);
    EXPECT_EQ(f.waiting(mill), 0u);
    // An emptied queue is removed from the map, so that a world with nothing queued compares equal
    // to one that never had a queue.
    EXPECT_FALSE(f.world.production_queues.contains(mill));
    EXPECT_FALSE(f.unit(mill).appearance->stop_requested);
    // With nothing left in the queue, the same command now reaches the running job. It only sets
    // the flag, and the refund waits for the next advancing tick.
    queue::cancel_command(f.world, 0, mill, true);
    EXPECT_TRUE(f.unit(mill).appearance->stop_requested);
}

TEST(Queue, TheNextJobStartsAndOneThatCannotIsDropped) {
    QueueFixture f;
    const std::uint32_t b = f.building(kBarracks);
    f.command(b, kTrain, kFootman);
    f.command(b, kTrain, kFootman);
    f.command(b, kTrain, kFootman);
    EXPECT_EQ(f.waiting(b), 2u);
    // The player spends everything while the first trains: the queued jobs paid already, so
    // the first of them starts; a job that cannot start then is dropped with its refund.
    f.world.unit_types[kFootman].lumber_cost = 0;
    // Zero stocks mean that the second footman can start only on what was paid when it was queued.
    f.world.players[0].gold = 0;
    f.world.players[0].lumber = 0;
    f.world.players[0].oil = 0;
    // Stops as soon as the second job has started, since that job is not animating yet.
    f.run_job(b);
    EXPECT_TRUE(f.unit(b).appearance);
    EXPECT_EQ(f.waiting(b), 1u);
    EXPECT_EQ(f.world.players[0].gold, 0u);
    // A queued job remembers the price it paid. Starting it settles the difference with the
    // present price, here 10 - 0 lumber, and the gold cancels out at 600 - 600.
    EXPECT_EQ(f.world.players[0].lumber, 10u);  // queued at 10 lumber, started at 0
    // One gold more than the third job paid, with no gold in stock, makes it impossible to start.
    f.world.unit_types[kFootman].gold_cost = 601;
    f.run_job(b);
    EXPECT_FALSE(f.unit(b).appearance);
    EXPECT_EQ(f.waiting(b), 0u);
    EXPECT_EQ(f.world.players[0].gold, 600u);
    // The dropped job returns its 600 gold and its 10 lumber, which join the 10 left from the
    // second job.
    EXPECT_EQ(f.world.players[0].lumber, 20u);
}

TEST(Queue, AbortRefundsTheRunningAndEveryQueuedJob) {
    QueueFixture f;
    const std::uint32_t mill = f.building(kMill);
    const world::Player before = f.world.players[0];
    f.command(mill, kResearch, kConversion);
    f.command(mill, kResearch, kSightItem);
    // Unlike a cancel, this clears the running job and the queue and refunds both at once, without
    // waiting for a tick. The result tells whether there was a job to abort, so the second call
    // gives false.
    EXPECT_TRUE(abort_production(f.world, f.index(mill)));
    EXPECT_EQ(f.world.players[0], before);
    EXPECT_TRUE(f.world.production_queues.empty());
    EXPECT_FALSE(abort_production(f.world, f.index(mill)));
}

// ---- Sites and conversions

TEST(BeginSite, HitPointsAndBuildTime) {
    struct Case {
        bool enhanced, multiplayer;
        std::uint8_t owner_code, race, type;
        std::uint8_t build_time;
        std::uint32_t total;
    };
    // Enhanced rules raise a time of 0 to 1. In multiplayer they also cap a person's hall at the
    // build time of that race's farm: 200 becomes 50 for race 0 and 20 for race 1.
    const Case cases[] = {
        {false, false, world::kPerson, 0, kHall, 0, 0},  // Classic keeps a time of 0
        {true, false, world::kPerson, 0, kHall, 0, 1},
        {true, false, world::kPerson, 0, kHall, 200, 200},
        {true, true, world::kPerson, 0, kHall, 200, 50},       // no slower than a farm
        {true, true, world::kPerson, 1, kHall, 200, 20},       // the orc farm
        {true, true, world::kComputer, 0, kHall, 200, 200},    // computers wait
        {true, true, world::kPerson, 0, kBarracks, 200, 200},  // not a hall
    };
    for (const Case& c : cases) {
        Fixture f;
        f.world.rules.enhanced = c.enhanced;
        f.world.rules.multiplayer = c.multiplayer;
        f.world.players[0].owner_code = c.owner_code;
        f.world.players[0].race = c.race;
        f.world.unit_types[59].build_time = 20;
        f.world.unit_types[c.type].build_time = c.build_time;
        // Only the hall row gets the flag, so the barracks case checks that other buildings keep
        // their full time.
        f.world.unit_types[c.type].flags |= c.type == kHall ? udta::kFlagHall : 0;
        const auto site = begin_site(f.world, c.type, 0, 4, 4);
        ASSERT_TRUE(site.has_value());
        const Unit& u = f.unit(*site);
        const std::uint16_t most = c.type == kHall ? 1200 : 800;
        // A site begins with a tenth of its maximum, but at most 40: both 1200 / 10 = 120 and 800
        // / 10 = 80 are cut to 40.
        EXPECT_EQ(u.hit_points, std::min<std::uint16_t>(most / 10, 40));
        // The second number is the hit points still to be added while building, 1200 - 40 = 1160
        // for the hall.
        EXPECT_EQ(u.construction,
                  (world::ConstructionJob{c.total, std::uint32_t{most} - u.hit_points, 0, 0}))
            << int(c.build_time) << c.multiplayer;
        EXPECT_EQ(f.world.players[0].unfinished, 1);
        // Progress is read from the same mana byte that a running job uses.
        EXPECT_EQ(production_progress(f.world, *site), u.mana);
    }
    Fixture f;
    f.world.unit_types[kFarm].hit_points = 90;
    // Below the cap the tenth stands as it is: 90 / 10 = 9.
    EXPECT_EQ(f.unit(*begin_site(f.world, kFarm, 0, 0, 0)).hit_points, 9);
    EXPECT_EQ(begin_site(f.world, kFarm, 0, 31, 0).error(), SiteError::NoRoom);
    EXPECT_EQ(begin_site(f.world, kFarm, 0, -1, 0).error(), SiteError::NoRoom);
    // A finished building with no job has no progress to report, and neither does an id that names
    // no unit.
    EXPECT_EQ(production_progress(f.world, f.building(kBarracks)), std::nullopt);
    EXPECT_EQ(production_progress(f.world, 9999), std::nullopt);
    // Comes last because it replaces the lists with ones that have no capacity, after which the
    // same free spot fails for want of a unit key and not for want of room.
    f.world.owner_lists = world::OwnerLists::with_capacity(0);
    EXPECT_EQ(begin_site(f.world, kFarm, 0, 4, 4).error(), SiteError::NoUnitKey);
}

TEST(BeginSite, TheComputersWorkerAiReservesAroundTheSite) {
    Fixture f;
    ASSERT_TRUE(begin_site(f.world, kHall, 1, 10, 10).has_value());
    ASSERT_TRUE(begin_site(f.world, kHall, 0, 20, 20).has_value());
    const auto reserved = [&f](std::int32_t x, std::int32_t y) {
        return (f.world.terrain.flags_at(x, y) & worker_ai::kReserved) != 0;
    };
    // The tile diagonally outside the site's corner is checked, so the reservation must reach
    // beyond the building itself.
    EXPECT_TRUE(reserved(9, 9));
    EXPECT_FALSE(reserved(19, 19)) << "a person's site";
}

TEST(ConvertUnits, QueuesHiddenUnitsAndPosts) {
    QueueFixture f;
    const std::uint32_t barracks = f.building(kOrcBarracks);
    // Gives the axe thrower the archer's row, so it has the prices and hit points set in
    // economy_types.
    f.world.unit_types[kAxeThrower] = f.world.unit_types[kArcher];
    ASSERT_TRUE(f.start(barracks, kTrain, 1));  // a grunt
    // Written straight into the map to set up two entries with the same item number. Number 9 is a
    // unit type in the first and a research item in the second, so only the first may change.
    f.world.production_queues[barracks] = {{ProductionKind::Train, kAxeThrower, 1, 2, 3},
                                           {ProductionKind::Research, kAxeThrower, 0, 0, 0}};
    // Two units are inside something and differ only in their order. The one with the Aboard order
    // is converted, and the hidden one without it keeps its type.
    const std::uint32_t aboard = f.spawn(kAxeThrower, 0, 2, 2);
    f.unit(aboard).inside = true;
    f.unit(aboard).order = world::Order::of_unit(world::OrderKind::Aboard, 77);
    const std::uint32_t hidden = f.spawn(kAxeThrower, 0, 3, 2);
    f.unit(hidden).inside = true;
    const std::uint32_t patrol = f.spawn(kAxeThrower, 0, 4, 2);
    // A patrol kept to be resumed is treated like a current one: its second point moves from {0,
    // 0} to the unit's own tile {4, 2}.
    f.unit(patrol).resume = world::Resume(std::pair(Point{9, 9}, Point{0, 0}));
    convert_units(f.world, 0, kAxeThrower, kBerserker);
    const auto& q = f.world.production_queues[barracks];
    EXPECT_EQ(q[0].item, kBerserker);
    EXPECT_EQ(q[1].item, kAxeThrower);  // research keeps its item
    EXPECT_EQ(f.unit(aboard).unit_type, kBerserker);
    EXPECT_EQ(f.unit(hidden).unit_type, kAxeThrower);
    EXPECT_EQ(f.unit(patrol).resume, world::Resume(std::pair(Point{9, 9}, Point{4, 2})));
}

}  // namespace
}  // namespace kh::economy
