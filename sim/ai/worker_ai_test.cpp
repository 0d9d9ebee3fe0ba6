/*
 * Checks the worker AI's decisions on small hand-made maps by comparing the returned order with
 * the state that run and its helper functions leave behind. The tests build a world with
 * worker_world, place units by id, then ask through decide or call one helper directly. Because
 * run only returns an order and nothing here advances the world, a later ask in the same test sees
 * just the job states, counters and reservation bits that earlier asks wrote, plus what the test
 * sets by hand. Several tests depend on that sequence, so their asks cannot be reordered.
 */
#include "sim/ai/worker_ai.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "formats/aiscript.h"
#include "sim/tech.h"
#include "sim/terrain.h"
#include "sim/world/world.h"
#include "testkit/harvest_world.h"

namespace kh::worker_ai {
namespace {

using testkit::index_of;
using testkit::place;
using testkit::unit_of;
using world::Order;
using world::OrderKind;
using world::Rng;
using world::Unit;
using world::World;

constexpr std::uint8_t kPerson = 0;
constexpr std::uint8_t kCpu = 1;
constexpr std::uint8_t kPeasant = testkit::kWorker;
constexpr std::uint8_t kHall = testkit::kHall;
constexpr std::uint8_t kMine = testkit::kMine;
constexpr std::uint8_t kOilPatch = udta::kTypeOilPatch;
// worker_world gives this type and the one after it a 3 × 3 footprint, so the plan and anchor
// tests can use them as ordinary buildings.
constexpr std::uint8_t kBarracks = 60;
// The plan starts here in the script bytes; set_plan fills everything before it with zeros and
// points the computer player's plan_at to it.
constexpr std::size_t kPlanAt = 256;

std::vector<std::string> open_rows(std::size_t n) {
    return std::vector<std::string>(n, std::string(n, '.'));
}

// Builds the shared world: everything is allowed and affordable for the computer player, so a
// missing order in a test comes from the rule under test and not from its purse. When rows are
// given they decide the map and size is ignored.
World worker_world(std::size_t size = 32, std::vector<std::string> rows = {}) {
    if (rows.empty()) rows = open_rows(size);
    // The views point into the strings of rows, so rows must stay unchanged until harvest_world
    // has read them.
    const std::vector<std::string_view> views(rows.begin(), rows.end());
    World w = testkit::harvest_world(views);
    auto building = [&](std::uint8_t t, std::uint16_t side) {
        w.unit_types[t].flags = udta::kFlagBuilding;
        w.unit_types[t].size_w = w.unit_types[t].size_h = side;
        w.unit_types[t].hit_points = 400;
        w.unit_types[t].priority = 10;
    };
    building(kBarracks, 3);
    building(kBarracks + 1, 3);
    w.unit_types[kOilPatch].flags = udta::kFlagOilPatch;
    w.unit_types[kOilPatch].size_w = w.unit_types[kOilPatch].size_h = 2;
    w.unit_types[kPeasant].hit_points = 30;
    // With all bits set no type is forbidden; a test that wants no new hall clears this mask.
    w.players[kCpu].alow_units = 0xffffffffu;
    w.players[kCpu].gold = w.players[kCpu].lumber = w.players[kCpu].oil = 100000;
    w.ai_players[kCpu].params[34] = 64;
    return w;
}

// Lays out the script as 256 zero bytes, the plan and a closing 255. A plan of {60} gives 258
// bytes, with 60 at offset 256 and 255 at 257.
void set_plan(World& w, std::vector<std::uint8_t> plan) {
    std::vector<std::uint8_t> bytes(kPlanAt, 0);
    bytes.insert(bytes.end(), plan.begin(), plan.end());
    bytes.push_back(255);
    w.ai_tables = std::make_shared<const aiscript::AiScripts>(*aiscript::AiScripts::create(bytes));
    w.ai_players[kCpu].plan_at = kPlanAt;
}

// Places a neutral mine whose amount is the gold left in it, and returns the unit's id, not its
// index.
std::uint32_t mine_at(World& w, std::int32_t x, std::int32_t y, std::uint32_t gold = 1000) {
    const std::uint32_t id = place(w, kMine, world::kNeutralSlot, x, y);
    unit_of(w, id).amount = gold;
    return id;
}

bool reserved(const World& w, std::int32_t x, std::int32_t y) {
    return (w.terrain.flags_at(x, y) & kReserved) != 0;
}

// Looks the index up anew from the id on each ask. It uses run rather than try_assign, so the
// unit's order is not changed, though its job and the player's counters are.
std::optional<Order> decide(World& w, std::uint32_t id) { return run(w, index_of(w, id)); }

// A person's worker, a computer player's fighter and its building must be turned away before any
// random number is drawn. A stray draw would shift the results of later draws from the world's
// generator.
TEST(WorkerAi, OnlyComputerWorkersAndTankersAsk) {
    World w = worker_world();
    const std::uint32_t person = place(w, kPeasant, kPerson, 2, 2);
    const std::uint32_t fighter = place(w, testkit::kFootman, kCpu, 4, 2);
    const std::uint32_t hall = place(w, kHall, kCpu, 10, 10);
    for (const std::uint32_t id : {person, fighter, hall}) {
        const Rng before = w.rng;
        EXPECT_EQ(decide(w, id), std::nullopt) << id;
        EXPECT_EQ(w.rng, before) << id;
    }
}

TEST(WorkerAi, CarryingWithoutDepotWaitsFortyFourToFiftyNineTicks) {
    World w = worker_world();
    w.players[kCpu].alow_units = 0;  // no new hall either
    const std::uint32_t id = place(w, kPeasant, kCpu, 5, 5);
    unit_of(w, id).carrying = true;
    unit_of(w, id).load_kind = world::LoadKind::Goods;
    // The copy predicts the wait: one draw modulo 16 gives 0 to 15, so a remainder of 5 means 49
    // ticks. Comparing the generators afterwards shows that the wait used just that one draw.
    Rng r = w.rng;
    EXPECT_EQ(decide(w, id), std::nullopt);
    EXPECT_EQ(unit_of(w, id).anim_wait, 44 + r.next() % 16);
    EXPECT_EQ(w.rng, r);
}

TEST(WorkerAi, CarryingWithADepotGoesHome) {
    World w = worker_world();
    const std::uint32_t hall = place(w, kHall, kCpu, 10, 10);
    const std::uint32_t id = place(w, kPeasant, kCpu, 5, 5);
    unit_of(w, id).carrying = true;
    unit_of(w, id).load_kind = world::LoadKind::Goods;
    EXPECT_EQ(decide(w, id), Order::of_optional_unit(OrderKind::ReturnGoods, hall));
}

// The hall_retry counter keeps a second worker from planning another hall straight after the
// first: planning sets it to 10, and the next ask only takes it to 9.
TEST(WorkerAi, NoDepotPlansAHallByTheMineThenWaitsTenAsks) {
    World w = worker_world();
    mine_at(w, 20, 20);
    const std::uint32_t first = place(w, kPeasant, kCpu, 5, 5);
    const std::uint32_t second = place(w, kPeasant, kCpu, 6, 5);
    const auto order = decide(w, first);
    ASSERT_TRUE(order.has_value());
    EXPECT_TRUE(order->is(OrderKind::Build));
    EXPECT_EQ(w.ai_players[kCpu].hall_retry, 10);
    EXPECT_EQ(w.ai_players[kCpu].planned[kHall], 1);
    const auto* job = std::get_if<world::BuildJob>(&unit_of(w, first).rule_state);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->building_type, kHall);
    // The goal must name the same tile as the job, because count_job clears no reservation for a
    // job whose ai_goal is empty.
    EXPECT_EQ(unit_of(w, first).ai.ai_goal, job->site);
    // The site and a border around it are reserved.
    EXPECT_TRUE(reserved(w, job->site.x - 1, job->site.y - 1));
    // The hall is 3 tiles wide, so the far corner of its border lies at site + 3 and the near one
    // at site − 1.
    EXPECT_TRUE(reserved(w, job->site.x + 3, job->site.y + 3));
    // The next worker only counts the retry down; with no depot there is nothing to mine.
    EXPECT_EQ(decide(w, second), std::nullopt);
    EXPECT_EQ(w.ai_players[kCpu].hall_retry, 9);
}

// Farms that are only planned already count as supply. Without that, every worker asking before
// the first farm stands would start another one.
TEST(WorkerAi, TheFarmRuleBuildsWhenFoodRunsShort) {
    World w = worker_world();
    w.players[kCpu].has_hall = true;
    place(w, kHall, kCpu, 2, 2);  // supply 1
    std::vector<std::uint32_t> workers;
    for (std::int32_t k = 0; k < 5; ++k) workers.push_back(place(w, kPeasant, kCpu, 20 + k, 20));
    // 5 used: 1 + 4 × planned farms must stay within used + 3.
    const auto order = decide(w, workers[0]);
    ASSERT_TRUE(order.has_value());
    EXPECT_EQ(order->kind(), OrderKind::Build);
    EXPECT_EQ(w.ai_players[kCpu].planned[testkit::kFarm], 1);
    EXPECT_TRUE(std::holds_alternative<world::BuildJob>(unit_of(w, workers[0]).rule_state));
    // 1 + 4 = 5 ≤ 8: a second farm; then 9 > 8: none.
    EXPECT_EQ(decide(w, workers[1])->kind(), OrderKind::Build);
    const auto third = decide(w, workers[2]);
    // The third worker may still be sent to harvest, so only a build order is ruled out.
    EXPECT_TRUE(!third || third->kind() != OrderKind::Build);
}

TEST(WorkerAi, ThePlanWalk) {
    // One row per way the walk can end: builds is the type expected in the order's flag, and an
    // empty wanted_code means that the wanted mask must stay zero.
    const struct {
        const char* name;
        std::vector<std::uint8_t> plan;
        bool running_barracks;
        std::optional<std::uint8_t> builds;
        std::optional<std::uint8_t> wanted_code;
    } cases[] = {
        {"the first entry", {kBarracks}, false, kBarracks, std::nullopt},
        {"a running type is skipped",
         {kBarracks, testkit::kFarm},
         true,
         testkit::kFarm,
         std::nullopt},
        {"a research code is wanted and stops", {130, kBarracks}, false, std::nullopt, 130},
        {"codes above 154 stop unflagged", {200, kBarracks}, false, std::nullopt, std::nullopt},
        {"a type outside the table stops", {20, kBarracks}, false, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        World w = worker_world();
        w.players[kCpu].has_hall = true;
        set_plan(w, c.plan);
        place(w, kHall, kCpu, 2, 2);
        // These farms supply enough food that the farm rule does not answer first, so a build
        // order can only come from the plan.
        for (std::int32_t k = 0; k < 3; ++k) place(w, testkit::kFarm, kCpu, 2 + 3 * k, 28);
        const std::uint32_t id = place(w, kPeasant, kCpu, 12, 12);
        // No barracks is placed: the planned counter alone makes the walk pass over the entry and
        // go on to the farm.
        if (c.running_barracks) w.ai_players[kCpu].planned[kBarracks] = 1;
        const auto order = decide(w, id);
        const bool built = order && order->is(OrderKind::Build);
        EXPECT_EQ(built, c.builds.has_value()) << c.name;
        if (built) {
            EXPECT_EQ(order->flag, *c.builds) << c.name;
            // The job type tells a planned building from one the food rule asked for, which is
            // held as a BuildJob. This matters in the second case, where both would be a farm.
            EXPECT_TRUE(std::holds_alternative<world::PlannedBuildJob>(unit_of(w, id).rule_state))
                << c.name;
        }
        // A research code maps to bit code − 128, so 130 sets bit 2, the value 4, in the first
        // word. Code 200 must leave the mask empty.
        const world::U128 want = c.wanted_code
                                     ? world::U128{std::uint64_t{1} << (*c.wanted_code - 128), 0}
                                     : world::U128{};
        EXPECT_EQ(w.ai_players[kCpu].wanted, want) << c.name;
    }
}

TEST(FindSite, StepsKeepOffTheLastRowAndColumnAndReservedGround) {
    World w = worker_world(24);
    const std::uint32_t id = place(w, kPeasant, kCpu, 12, 12);
    const std::size_t i = index_of(w, id);
    // Step 1 around (21, 21): the first try (20, 20) would need column and row 21 and 22.
    const auto site = find_site(w, i, testkit::kFarm, {{21, 21}, 1, std::nullopt}, false);
    ASSERT_TRUE(site.has_value());
    // A 2 × 2 farm at x covers x and x + 1. With x + 2 at most 23 its last column is at most 22,
    // so column 23, the map's last, stays free.
    EXPECT_LE(site->x + 2, 23);
    EXPECT_LE(site->y + 2, 23);
    EXPECT_LT(site->x + 2, 23 + 1);
    // A farm (2 × 2) at step 2 around (10, 10) first tries (8, 8).
    EXPECT_EQ(find_site(w, i, testkit::kFarm, {{10, 10}, 2, std::nullopt}, false), (Point{8, 8}));
    // The farm at (8, 8) covers 8 to 9 both ways and so hits this one tile. The search then moves
    // one step of 2 along the circuit to (10, 8), which covers columns 10 and 11 and is clear.
    w.terrain.set_flags(9, 9, kReserved);
    EXPECT_EQ(find_site(w, i, testkit::kFarm, {{10, 10}, 2, std::nullopt}, false), (Point{10, 8}));
    // Too near the edge for three steps: no site.
    EXPECT_EQ(find_site(w, i, testkit::kFarm, {{10, 10}, 7, std::nullopt}, false), std::nullopt);
}

// Both checks look at the same tile for the same worker, so they differ only in how they treat
// unexplored ground. A computer player's choice of site must not depend on what the current viewer
// has seen.
TEST(FindSite, GroundTheViewerNeverExploredDoesNotStopTheComputer) {
    World w = worker_world(24);
    const std::uint32_t id = place(w, kPeasant, kCpu, 12, 12);
    w.vision.viewer = kCpu;
    std::fill(w.vision.explored.begin(), w.vision.explored.end(), std::uint8_t{0x0f});
    EXPECT_EQ(tech::site_status_for_cursor(w, testkit::kFarm, 8, 8, id), tech::kSiteUnexplored);
    EXPECT_EQ(find_site(w, index_of(w, id), testkit::kFarm, {{10, 10}, 2, std::nullopt}, false),
              (Point{8, 8}));
}

TEST(FindSite, NoSiteOffTheWorkersArea) {
    World w = worker_world(24);
    for (auto& a : w.terrain.areas) a = terrain::kLandArea + 1;
    const std::uint32_t id = place(w, kPeasant, kCpu, 12, 12);
    // Only the worker's own tile keeps its area, and one tile cannot hold a 2 × 2 farm. The anchor
    // names no area, so the refusal comes from the worker's area alone.
    w.terrain.areas[w.terrain.index(12, 12)] = terrain::kLandArea;
    EXPECT_EQ(find_site(w, index_of(w, id), testkit::kFarm, {{10, 10}, 2, std::nullopt}, false),
              std::nullopt);
}

// The step sets how widely a type is spread: halls try every tile, farms every second one, and
// barracks leave 6 tiles between tries. A type that still lacks what it is placed by gets no
// anchor at all.
TEST(SiteAnchor, StepsByType) {
    World w = worker_world();
    const std::uint32_t id = place(w, kPeasant, kCpu, 12, 12);
    const std::size_t i = index_of(w, id);
    EXPECT_EQ(site_anchor(w, i, testkit::kFarm)->step, 2);
    EXPECT_EQ(site_anchor(w, i, kBarracks)->step, 6);
    EXPECT_EQ(site_anchor(w, i, kHall)->step, 1);
    EXPECT_EQ(site_anchor(w, i, 78), std::nullopt) << "needs a shipyard";
    EXPECT_EQ(site_anchor(w, i, 72), std::nullopt) << "needs a hall and an oil patch";
    place(w, kHall, kCpu, 2, 2);
    place(w, kOilPatch, world::kNeutralSlot, 20, 2);
    // The index is looked up again because i was taken before the hall and the oil patch were
    // placed.
    const auto yard = site_anchor(w, index_of(w, id), 72);
    ASSERT_TRUE(yard.has_value());
    EXPECT_EQ(yard->step, 1);
    EXPECT_EQ(yard->tile, (Point{2, 2}));
    // The search starts at the hall but must touch the area of the oil patch, so the two halves of
    // the anchor come from different units.
    EXPECT_EQ(yard->area, w.terrain.area_at(20, 2));
}

TEST(RepairJob, HalfTheWorkersAtMostAndTheHighestPriority) {
    World w = worker_world();
    w.unit_types[kHall].priority = 5;
    const std::uint32_t hall = place(w, kHall, kCpu, 2, 2);
    unit_of(w, hall).hit_points = 10;
    const std::uint32_t a = place(w, kPeasant, kCpu, 12, 12);
    const std::size_t ai = index_of(w, a);
    // With no repairer yet, 0 is within the limit of 0 and the worker is accepted; its own start
    // then raises the count to 1, which shuts out the next ask.
    const auto order = repair_job(w, ai);
    EXPECT_EQ(order, Order::of_unit(OrderKind::Repair, hall));
    EXPECT_EQ(w.ai_players[kCpu].repairers, 1);
    EXPECT_TRUE(std::holds_alternative<world::RepairJob>(unit_of(w, a).rule_state));
    // One worker: (1 − 1) / 2 = 0 repairers allowed beside the running one.
    EXPECT_EQ(repair_job(w, ai), std::nullopt);
}

// Same set-up as the test before, plus an armed footman of the other player three tiles off the
// hall's corner, so the missing order is due to him.
TEST(RepairJob, AnArmedEnemyNearbyKeepsWorkersAway) {
    World w = worker_world();
    w.unit_types[kHall].priority = 5;
    const std::uint32_t hall = place(w, kHall, kCpu, 2, 2);
    unit_of(w, hall).hit_points = 10;
    // The attack flag is added to the type's other flags; it is what makes the footman count as
    // armed.
    w.unit_types[testkit::kFootman].flags |= udta::kFlagCanAttack;
    place(w, testkit::kFootman, kPerson, 7, 7);
    const std::uint32_t a = place(w, kPeasant, kCpu, 12, 12);
    EXPECT_EQ(repair_job(w, index_of(w, a)), std::nullopt);
}

TEST(CountJob, CountersSaturateAndAGoallessSiteKeepsItsMark) {
    World w = worker_world();
    const std::uint32_t id = place(w, kPeasant, kCpu, 12, 12);
    // No unit is placed after this, so the reference can be held through the whole test.
    Unit& u = unit_of(w, id);
    u.rule_state = world::GoldJob{};
    count_job(w, index_of(w, id));  // counters 0 after a restore
    EXPECT_EQ(w.ai_players[kCpu].gold_workers, 0);
    EXPECT_TRUE(std::holds_alternative<world::NoWorkerJob>(u.rule_state));

    mark_reserved(w, 0, 0, 2, false);
    u.rule_state = world::BuildJob{testkit::kFarm, {0, 0}};
    u.ai.ai_goal.reset();
    count_job(w, index_of(w, id));
    EXPECT_TRUE(reserved(w, 0, 0)) << "no goal: nothing cleared";

    // The border mark covers 4 to 7 both ways. Ending the job frees only the building's own tiles,
    // 5 and 6, and lowers the type's planned count from 2 to 1.
    mark_reserved(w, 5, 5, 2, true);
    w.ai_players[kCpu].planned[testkit::kFarm + 1] = 2;
    u.rule_state = world::PlannedBuildJob{testkit::kFarm + 1, {5, 5}};
    u.ai.ai_goal = Point{5, 5};
    count_job(w, index_of(w, id));
    EXPECT_EQ(w.ai_players[kCpu].planned[testkit::kFarm + 1], 1);
    EXPECT_FALSE(reserved(w, 5, 5));
    EXPECT_FALSE(reserved(w, 6, 6));
    EXPECT_TRUE(reserved(w, 4, 4)) << "the border stays";
    EXPECT_TRUE(reserved(w, 7, 7));
}

TEST(MarkReserved, NeverTheLastRowOrColumn) {
    World w = worker_world(16);
    // Size 3 with a border would span 12 to 16 on a map whose last index is 15, so the mark is cut
    // off after 14.
    mark_reserved(w, 13, 13, 3, true);
    EXPECT_TRUE(reserved(w, 12, 12));
    EXPECT_TRUE(reserved(w, 14, 14));
    EXPECT_FALSE(reserved(w, 15, 14));
    EXPECT_FALSE(reserved(w, 14, 15));
}

TEST(NoteNewUnit, BordersAroundBuildingsAndTheCoastAroundShipyards) {
    World w = worker_world();
    // Two coast tiles are made by hand, one touching the later shipyard's corner and one well away
    // from it.
    w.terrain.flags[w.terrain.index(20, 20)] |= terrain::kShore;
    w.terrain.flags[w.terrain.index(28, 20)] |= terrain::kShore;
    const std::uint32_t hall = place(w, kHall, kCpu, 2, 2);
    note_new_unit(w, index_of(w, hall));
    EXPECT_TRUE(reserved(w, 1, 1));
    // The hall covers 2 to 4, so its border ends at 5 and tile 6 stays free for other buildings.
    EXPECT_TRUE(reserved(w, 5, 5));
    EXPECT_FALSE(reserved(w, 6, 6));
    // worker_world sets no data for type 72, so the test makes it a 3 × 3 building before placing
    // it.
    w.unit_types[72].flags = udta::kFlagBuilding;
    w.unit_types[72].size_w = w.unit_types[72].size_h = 3;
    w.unit_types[72].hit_points = 100;
    const std::uint32_t yard = place(w, 72, kCpu, 21, 21);
    note_new_unit(w, index_of(w, yard));
    EXPECT_TRUE(reserved(w, 20, 20));
    EXPECT_FALSE(reserved(w, 28, 20)) << "seven columns away";
    EXPECT_FALSE(reserved(w, 22, 22)) << "only the coast";
    // A person's buildings leave no mark, since the reservation only steers where computer players
    // build.
    const std::uint32_t person_hall = place(w, kHall, kPerson, 10, 10);
    note_new_unit(w, index_of(w, person_hall));
    EXPECT_FALSE(reserved(w, 9, 9));
}

TEST(GoldJob, TheMineOfTheWorkersAreaAndAReservedHaulRoute) {
    World w = worker_world();
    place(w, kHall, kCpu, 2, 2);
    const std::uint32_t mine = mine_at(w, 20, 14);
    const std::uint32_t id = place(w, kPeasant, kCpu, 12, 12);
    const auto order = gold_or_lumber_job(w, index_of(w, id));
    ASSERT_TRUE(order.has_value());
    EXPECT_EQ(order->kind(), OrderKind::Harvest);
    EXPECT_EQ(order->unit_ab(), mine);
    EXPECT_EQ(w.ai_players[kCpu].gold_workers, 1);
    // Tile (3, 3) is the middle of the 3 × 3 hall at (2, 2). Reserving the line towards the mine
    // makes find_site keep later buildings off the haulers' way.
    EXPECT_TRUE(reserved(w, 3, 3)) << "the first tile of the line from the hall";
}

// The only tree stands in the worker's own row, so its distance is purely horizontal: column 111
// is 47 tiles away and found, column 112 is 48 away and not. A failed search must leave the lumber
// counter at 0.
TEST(LumberJob, RadiusFortySevenOnA128Map) {
    for (const auto& [x, found] : {std::pair{64 + 47, true}, {64 + 48, false}}) {
        std::vector<std::string> rows = open_rows(128);
        rows[64][static_cast<std::size_t>(x)] = 'T';
        World w = worker_world(128, rows);
        const std::uint32_t id = place(w, kPeasant, kCpu, 64, 64);
        const auto order = lumber_job(w, index_of(w, id));
        EXPECT_EQ(order.has_value(), found) << x;
        EXPECT_EQ(w.ai_players[kCpu].lumber_workers, found ? 1 : 0) << x;
    }
}

// Walks one tanker through its choices in turn. The patch is added only after the first ask, which
// needs a map without oil, and the platform only after the build order has been seen.
TEST(TankerBranch, ReturnHarvestOrBuildAPlatform) {
    std::vector<std::string> rows = open_rows(32);
    for (std::size_t y = 0; y < 32; ++y)
        for (std::size_t x = 16; x < 32; ++x) rows[y][x] = '~';
    World w = worker_world(32, rows);
    w.unit_types[testkit::kRefinery].flags |= udta::kFlagShoreBuilding;
    const std::uint32_t refinery = place(w, testkit::kRefinery, kCpu, 13, 10);
    const std::uint32_t tanker = place(w, testkit::kTanker, kCpu, 18, 10);
    EXPECT_EQ(decide(w, tanker), std::nullopt) << "no oil anywhere";
    place(w, kOilPatch, world::kNeutralSlot, 24, 20);
    unit_of(w, tanker).carrying = true;
    EXPECT_EQ(decide(w, tanker), Order::of_optional_unit(OrderKind::ReturnGoods, refinery));
    // Nothing carried out the return order, so the load is taken away by hand to reach the next
    // branch.
    unit_of(w, tanker).carrying = false;
    const auto build = decide(w, tanker);
    ASSERT_TRUE(build.has_value());
    EXPECT_EQ(build->kind(), OrderKind::Build);
    EXPECT_EQ(build->flag, testkit::kPlatform);
    const std::uint32_t platform = place(w, testkit::kPlatform, kCpu, 20, 2);
    // The platform needs oil left in it to be worth a trip. The patch still lies free, so this
    // also shows that harvesting comes before building another platform.
    unit_of(w, platform).amount = 500;
    const auto harvest = decide(w, tanker);
    ASSERT_TRUE(harvest.has_value());
    EXPECT_EQ(harvest->kind(), OrderKind::Harvest);
    EXPECT_EQ(harvest->unit_ab(), platform);
}

}  // namespace
}  // namespace kh::worker_ai
