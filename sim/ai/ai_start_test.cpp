/*
 * Checks the computer players' script interpreter and plan bookkeeping by building small AI tables
 * byte by byte, starting a fixture world on them and comparing the slots' state with numbers
 * worked out by hand. Most tests go through `started`, which runs entry 0's script once in a world
 * that still has no units, and then add units, run ticks or call a single rule. Script positions
 * are checked as byte offsets from the value `entry` returns, so they depend on the length of each
 * instruction. Plan progress is checked as a bit mask whose lowest bit is the first plan entry.
 */
#include "sim/ai/ai_start.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "base/le.h"
#include "sim/ai/attack_ai.h"
#include "sim/ai/worker_ai.h"
#include "sim/economy.h"
#include "testkit/ai_bytes.h"
#include "testkit/sim_world.h"

namespace kh::ai_start {
namespace {

using testkit::add_unit;
using testkit::AiBytes;
using testkit::unit_of;
using world::World;
namespace op = testkit::ai_op;

constexpr std::uint8_t kComputerSlot = 1;
constexpr std::uint8_t kArmedShip = 30;
constexpr std::uint8_t kArmedFlyer = 40;
constexpr std::uint8_t kOrcWorker = 3;

// The fixture's world with armed ships and flyers, the person in slot 0.
World ai_world() {
    World w = testkit::sim_world();
    // The fixture's types are overwritten here, before any unit is added, so that one type counts
    // as a sea force and another as an air force.
    w.unit_types[kArmedShip].flags = udta::kFlagSea | udta::kFlagCanAttack;
    w.unit_types[kArmedFlyer].flags = udta::kFlagAir | udta::kFlagCanAttack;
    w.unit_types[kOrcWorker].flags = 0x01 | udta::kFlagWorker;
    return w;
}

// A world whose computer slots start at entry 0 of the tables.
World started(const AiBytes& bin) {
    // The script has already run once when the world is returned, so a test that needs a condition
    // to see units must add them and run the script again.
    World w = ai_world();
    start_computer_players(w, bin.tables());
    return w;
}

// The table with entry 0's script `code` and its plan `plan` (ended by 255).
AiBytes with_script(std::vector<std::uint8_t> code, std::vector<std::uint8_t> plan = {255}) {
    AiBytes bin;
    // The plan is appended before the entry because the entry's header holds the plan's offset. It
    // also leaves the script as the last bytes of the file, which the truncation tests rely on.
    const std::uint16_t plan_at = bin.append(plan);
    bin.entry(0, plan_at, 0, code);
    return bin;
}

// Counts calls of the attack AI's tick until the computer slot's parameter is no longer zero. The
// first call counts as 1, so a result of 0 can only mean that the limit ran out.
std::uint32_t ticks_until(World& w, std::size_t param, std::uint32_t limit) {
    for (std::uint32_t t = 1; t <= limit; ++t) {
        attack_ai::run(w);
        if (w.ai_players[kComputerSlot].params[param] != 0) return t;
    }
    return 0;
}

// ---- Entries and the interpreter

TEST(AiScript, EntriesOutsideTheFileGiveNoScript) {
    AiBytes bin;
    const std::uint32_t code = bin.entry(0, 0x1234, 0x5678, op::wait(5));
    // The file is made 65540 bytes long so that a header at 0xfffc would still fit in it. Entry 1
    // is therefore refused for its offset and not for the file's length.
    bin.resize(0x10000 + 4);
    bin.set_u16(2, 0xfffc);       // entry 1: at the limit
    bin.set_u16(4, 0xfffb);       // entry 2: the last valid offset
    bin.set_u16(0xfffb, 0x0042);  // its plan offset
    World w = ai_world();
    w.players[1].ai_script = 0;
    w.players[2].ai_script = 1;
    w.players[3].ai_script = 2;
    w.players[4].ai_script = 200;  // past the 128 entries
    start_computer_players(w, bin.tables());

    AiBytes small;
    small.entry(0, 0, 0, op::wait(5));
    // The header takes four bytes and only three are left from this offset, so the entry must be
    // refused although its offset lies inside the file.
    small.set_u16(6, static_cast<std::uint16_t>(small.size() - 3));  // entry 3: header past the end
    World s = ai_world();
    s.players[5].ai_script = 3;
    start_computer_players(s, small.tables());

    // A wait is one instruction byte and four bytes of ticks, so the position rests five bytes on,
    // at the instruction to run after the wait.
    EXPECT_EQ(w.ai_players[1].pc, code + 5);
    EXPECT_EQ(w.ai_players[1].plan_at, 0x1234);
    EXPECT_EQ(w.ai_players[1].train_intervals_at, 0x5678);
    EXPECT_EQ(w.ai_players[3].plan_at, 0x42);
    for (const auto& [name, ai] :
         {std::pair("0xfffc", w.ai_players[2]), std::pair("entry 200", w.ai_players[4]),
          std::pair("header past the end", s.ai_players[5])}) {
        EXPECT_EQ(ai.pc, std::nullopt) << name;
        EXPECT_EQ(ai.plan_at, 0) << name;
        EXPECT_EQ(ai.train_intervals_at, 0) << name;
        // The window and the landing search byte get their start values even when the slot has no
        // script, so the rules that read them need no special case.
        EXPECT_EQ(ai.params[kPlanWindow], 255) << name;
        EXPECT_EQ(ai.params[kLandingSearch], 1) << name;
    }
}

TEST(AiScript, TruncatedAndUnknownInstructionsStopIt) {
    // Each tail ends the file in the middle of an instruction, right after a whole one, or holds
    // an unknown instruction. Where params[5] is 9, a complete set came first and its effect must
    // stay; an incomplete set must write nothing.
    const struct {
        const char* name;
        std::vector<std::uint8_t> tail;  // the last bytes of the file
        std::uint8_t param_5;            // what params[5] holds afterwards
    } cases[] = {
        {"nothing left", {}, 0},
        {"set without its value", {0, 5}, 0},
        {"set without operands", {0}, 0},
        {"a whole set, then the end", {0, 5, 9}, 9},
        {"jump without its high byte", {0, 5, 9, 1, 0}, 9},
        {"wait without its last byte", {2, 1, 0, 0}, 0},
        {"condition without its kind", {3}, 0},
        {"an unknown instruction", {4, 0, 0, 0, 0, 0}, 0},
        {"an instruction byte of 200", {200, 1, 1}, 0},
    };
    for (const auto& c : cases) {
        const World w = started(with_script(c.tail));
        EXPECT_EQ(w.ai_players[kComputerSlot].pc, std::nullopt) << c.name;
        EXPECT_EQ(w.ai_players[kComputerSlot].params[5], c.param_5) << c.name;
    }

    AiBytes to_end;
    const std::uint16_t at = to_end.entry(0, 0, 0, {1, 0, 0});
    // The jump's target can be filled in only once the entry's place is known. The jump is three
    // bytes long, so `at + 3` is the first offset past the file, and the operand to patch starts
    // at `at + 1`.
    to_end.set_u16(at + 1u, static_cast<std::uint16_t>(at + 3u));  // the file's end
    EXPECT_EQ(started(to_end).ai_players[kComputerSlot].pc, std::nullopt) << "a jump to the end";
}

TEST(AiScript, ACallRunsAtMost9999Instructions) {
    const auto sets = [](std::size_t n) {
        std::vector<std::uint8_t> code;
        for (std::size_t i = 0; i < n; ++i) code.insert(code.end(), {0, 7, 1});
        const auto wait = op::wait(5);
        code.insert(code.end(), wait.begin(), wait.end());
        return code;
    };
    // The 9999 sets use up the whole allowance, so the wait behind them is not reached: the script
    // stops with `wait` still 0, while the sets already run keep their effect.
    const World stopped = started(with_script(sets(9999)));
    EXPECT_EQ(stopped.ai_players[kComputerSlot].pc, std::nullopt);
    EXPECT_EQ(stopped.ai_players[kComputerSlot].wait, 0u);
    EXPECT_EQ(stopped.ai_players[kComputerSlot].params[7], 1);

    // With one set fewer, the wait is instruction 9999 and still runs. This pins the limit
    // exactly: 9998 + 1 is allowed, 9999 + 1 is not.
    const World waiting = started(with_script(sets(9998)));
    EXPECT_TRUE(waiting.ai_players[kComputerSlot].pc.has_value());
    EXPECT_EQ(waiting.ai_players[kComputerSlot].wait, 5u);

    AiBytes loop;
    const std::uint16_t at = loop.entry(0, 0, 0, {0, 7, 1, 1, 0, 0});
    // The set takes three bytes, so the jump stands at `at + 3` and its operand at `at + 4`.
    // Without the instruction limit this loop would never return.
    loop.set_u16(at + 4u, at);  // back to the set, for ever
    EXPECT_EQ(started(loop).ai_players[kComputerSlot].pc, std::nullopt);
}

TEST(AiScript, AWaitOfNRunsAgainNPlusOneTicksLater) {
    // Each parameter from 100 to 102 shows how far the script has come. The final long wait keeps
    // it from running off the end of the file, which would stop it.
    std::vector<std::uint8_t> code = op::set(100, 1);
    for (const auto& part :
         {op::wait(0), op::set(101, 1), op::wait(3), op::set(102, 1), op::wait(1000)}) {
        code.insert(code.end(), part.begin(), part.end());
    }
    World w = started(with_script(code));
    EXPECT_EQ(w.ai_players[kComputerSlot].params[101], 1) << "a wait of 0 goes on at once";
    EXPECT_EQ(w.ai_players[kComputerSlot].params[102], 0);
    EXPECT_EQ(w.ai_players[kComputerSlot].wait, 3u);
    // Ticks 1 to 3 count the wait down from 3 to 0 and do nothing else; tick 4 finds 0 and runs
    // the script, which sets params[102].
    EXPECT_EQ(ticks_until(w, 102, 10), 4u);
    // The person's script ran once at the start and never again.
    EXPECT_EQ(w.ai_players[0].params[101], 1);
    EXPECT_EQ(w.ai_players[0].wait, 3u);
}

TEST(AiScript, Conditions) {
    using Setup = void (*)(World&);
    const struct {
        const char* name;
        std::uint8_t kind;
        Setup setup;
        bool holds;
    } cases[] = {
        {"0 without a shipyard", 0, [](World&) {}, false},
        {"0 with a shipyard", 0, [](World& w) { add_unit(w, 73, 1, 4, 4); }, true},
        {"0 with a shipyard being built", 0,
         [](World& w) { unit_of(w, add_unit(w, 72, 1, 4, 4)).construction.emplace(); }, false},
        {"0 with a dead shipyard", 0,
         [](World& w) { unit_of(w, add_unit(w, 72, 1, 4, 4)).hit_points = 0; }, false},
        {"0 with another slot's shipyard", 0, [](World& w) { add_unit(w, 72, 2, 4, 4); }, false},
        {"1 with a stronghold", 1, [](World& w) { add_unit(w, 89, 1, 4, 4); }, true},
        {"1 with a castle", 1, [](World& w) { add_unit(w, 90, 1, 4, 4); }, false},
        {"2 with a castle", 2, [](World& w) { add_unit(w, 90, 1, 4, 4); }, true},
        {"3 with fewer workers", 3,
         [](World& w) {
             // The wanted number is compared with the slot's living workers: one worker against 2
             // fails here, and the next case adds a second worker of another type to reach 2.
             w.ai_players[1].params[kWorkersWanted] = 2;
             add_unit(w, testkit::kWorker, 1, 1, 1);
         },
         false},
        {"3 with enough workers", 3,
         [](World& w) {
             w.ai_players[1].params[kWorkersWanted] = 2;
             add_unit(w, testkit::kWorker, 1, 1, 1);
             add_unit(w, kOrcWorker, 1, 2, 1);
         },
         true},
        {"4 with no groups asked for", 4, [](World&) {}, true},
        {"4 short of a group", 4,
         [](World& w) {
             // Bytes 13 and 14 are the units per group and the number of groups, so 2 × 1 = 2 land
             // units are asked for and the single footman falls short.
             w.ai_players[1].params[13] = 2;
             w.ai_players[1].params[14] = 1;
             add_unit(w, testkit::kFootman, 1, 1, 1);
         },
         false},
        {"4 with the running total", 4,
         [](World& w) {
             w.ai_players[1].params[13] = 2;
             w.ai_players[1].params[14] = 1;
             // The running total is added to the living force: 1 counted before plus 1 footman
             // makes the 2 asked for, where the same footman alone failed in the case above.
             w.ai_counts[1][0] = 1;
             add_unit(w, testkit::kFootman, 1, 1, 1);
         },
         true},
        {"4 counts no ships", 4,
         [](World& w) {
             // One land unit is asked for and the slot owns one armed unit, but it is a ship, so
             // the land count stays 0.
             w.ai_players[1].params[13] = 1;
             w.ai_players[1].params[14] = 1;
             add_unit(w, kArmedShip, 1, 1, 1);
         },
         false},
        {"5 with a ship", 5,
         [](World& w) {
             w.ai_players[1].params[15] = 1;
             w.ai_players[1].params[16] = 1;
             add_unit(w, kArmedShip, 1, 1, 1);
         },
         true},
        {"6 with 255 × 255 asked for", 6,
         [](World& w) {
             w.ai_players[1].params[17] = 255;
             w.ai_players[1].params[18] = 255;
             // The product is 65025, and 65024 plus the one flyer meets it exactly, so reaching
             // the number is enough and it need not be passed.
             w.ai_counts[1][2] = 65024;
             add_unit(w, kArmedFlyer, 1, 1, 1);
         },
         true},
        {"7 with an enemy worker", 7, [](World& w) { add_unit(w, testkit::kWorker, 0, 1, 1); },
         true},
        {"7 with an ally's worker", 7,
         [](World& w) {
             // Bit 0 of the slot's allies stands for slot 0, so that slot's worker no longer
             // counts as an enemy's.
             w.players[1].allies |= 1;
             add_unit(w, testkit::kWorker, 0, 1, 1);
         },
         false},
        {"7 with its own worker", 7, [](World& w) { add_unit(w, testkit::kWorker, 1, 1, 1); },
         false},
        {"8 never", 8, [](World& w) { add_unit(w, testkit::kWorker, 0, 1, 1); }, false},
        {"255 never", 255, [](World&) {}, false},
    };
    for (const auto& c : cases) {
        AiBytes bin;
        const std::uint32_t at = bin.entry(0, 0, 0, op::condition(c.kind));
        World w = ai_world();
        start_computer_players(w, bin.tables());
        // The start has already run this condition without units and left a wait behind, and
        // `run_script` does nothing while a wait is pending. The state is therefore replaced and
        // the position set back to the condition. This has to come before the setup, which writes
        // parameters into the same state.
        w.ai_players[kComputerSlot] = world::AiState{};
        w.ai_players[kComputerSlot].pc = at;
        c.setup(w);
        run_script(w, kComputerSlot);
        // A condition is two bytes long. When it holds the position moves past it; when it fails
        // the position stays, so the same condition is tested again on the next run.
        EXPECT_EQ(w.ai_players[kComputerSlot].pc, c.holds ? at + 2 : at) << c.name;
        // The wait is 1 in both outcomes: testing a condition ends the call even when it holds.
        EXPECT_EQ(w.ai_players[kComputerSlot].wait, 1u) << c.name;
    }
}

TEST(AiStart, TheFirstRunSeesNoUnits) {
    std::vector<std::uint8_t> code = op::set(40, 7);
    for (const auto& part : {op::condition(0), op::condition(4)}) {
        code.insert(code.end(), part.begin(), part.end());
    }
    AiBytes bin;
    const std::uint32_t at = bin.entry(0, 0, 0, code);
    World w = ai_world();
    add_unit(w, 72, 1, 4, 4);
    start_computer_players(w, bin.tables());
    // The unit list is set aside during the first run and must be back in the world afterwards.
    EXPECT_EQ(w.units.size(), 1u);
    const world::AiState& ai = w.ai_players[kComputerSlot];
    EXPECT_EQ(ai.params[40], 7);
    // The set before the condition takes three bytes, so `at + 3` is the condition itself: it
    // failed and will be tested again.
    EXPECT_EQ(ai.pc, at + 3) << "the shipyard is not seen at the start";
    EXPECT_EQ(ai.wait, 1u);

    // The failed condition left a wait of 1, which would make the next call return at once;
    // clearing it stands in for the ticks.
    w.ai_players[kComputerSlot].wait = 0;
    run_script(w, kComputerSlot);
    EXPECT_EQ(w.ai_players[kComputerSlot].pc, at + 5) << "seen once the units are back";

    // Kinds 4-6 with nothing asked for hold even without units.
    World empty = ai_world();
    AiBytes zero;
    const std::uint32_t at0 = zero.entry(0, 0, 0, op::condition(5));
    start_computer_players(empty, zero.tables());
    EXPECT_EQ(empty.ai_players[kComputerSlot].pc, at0 + 2);
}

TEST(AiStart, ReservesTheGroundAroundAComputersStartBuildings) {
    World w = ai_world();
    // The hall covers tiles 5 and 6 both ways, so with its border the reserved square runs from 4
    // to 7, and (8, 8) is the first diagonal tile outside it.
    add_unit(w, testkit::kHall, kComputerSlot, 5, 5);
    add_unit(w, testkit::kHall, 0, 15, 5);
    unit_of(w, add_unit(w, testkit::kHall, kComputerSlot, 25, 5)).rescuable = true;
    // The tables hold no entries of their own, which shows that reserving the ground does not
    // depend on a script that runs.
    start_computer_players(w, AiBytes{}.tables());
    const auto reserved = [&w](std::int32_t x, std::int32_t y) {
        return (w.terrain.flags_at(x, y) & worker_ai::kReserved) != 0;
    };
    EXPECT_TRUE(reserved(4, 4));
    EXPECT_TRUE(reserved(7, 7)) << "a border of one tile around the 2 x 2 hall";
    EXPECT_FALSE(reserved(8, 8));
    EXPECT_FALSE(reserved(14, 4)) << "a person's hall";
    EXPECT_FALSE(reserved(24, 4)) << "a hall held by the mission";
}

TEST(AiStart, CountsWorkersAndForces) {
    World w = ai_world();
    add_unit(w, testkit::kWorker, 1, 1, 1);
    unit_of(w, add_unit(w, kOrcWorker, 1, 2, 1)).inside = true;  // a worker in a mine counts
    add_unit(w, testkit::kFootman, 1, 3, 1);
    unit_of(w, add_unit(w, testkit::kFootman, 1, 4, 1)).inside = true;
    unit_of(w, add_unit(w, testkit::kFootman, 1, 5, 1)).dying = true;
    unit_of(w, add_unit(w, testkit::kFootman, 1, 6, 1)).hit_points = 0;
    add_unit(w, kArmedShip, 1, 7, 1);
    add_unit(w, kArmedFlyer, 1, 8, 1);
    add_unit(w, testkit::kSapper, 1, 9, 1);
    add_unit(w, testkit::kFootman, 2, 10, 1);
    w.unit_types[testkit::kWorker].flags |= udta::kFlagCanAttack;  // an armed worker: no force
    // The fields are workers, land, sea and air. Arming the worker type must leave land at 2,
    // because a worker is counted as a worker only. The footman of slot 2 adds nothing here.
    EXPECT_EQ(count_forces(w, 1), (Forces{2, 2, 1, 1}));
    EXPECT_EQ(count_forces(w, 3), Forces{});
}

// ---- The plan

TEST(AiPlan, StartMarksBuildingsAndCarriedTech) {
    const std::vector<std::uint8_t> steps{58, 59, 103, 130, 144, 58, 74, 255, 58};
    World w = ai_world();
    // Type 103 is made a building and each slot gets one, so its entry stays unmarked because of
    // its type and not for want of a standing building.
    w.unit_types[103].flags = udta::kFlagBuilding;
    for (const std::uint8_t slot : {0, 1}) {
        add_unit(w, testkit::kFarm, slot, 1, 1 + 3 * slot);
        add_unit(w, testkit::kFarm, slot, 4, 1 + 3 * slot);
        add_unit(w, testkit::kFarm, slot, 7, 1 + 3 * slot);
        add_unit(w, 103, slot, 10, 1 + 3 * slot);
    }
    unit_of(w, add_unit(w, testkit::kFarm, 1, 13, 1)).rescuable = true;  // held by the mission
    std::array<world::MissionCarry, world::kPlayerSlots> carry{};
    // Only the carried record gets this tech: level 1 of upgrade 7 meets code 130, and spell bit
    // 20 meets code 144.
    carry[1].upgrade_levels[7] = 1;
    carry[1].spells = 1u << 20;
    w.mission_carry = carry;
    AiBytes bin;
    bin.entry(0, bin.append(steps), 0, op::wait(9));
    start_computer_players(w, bin.tables());
    // From the lowest bit: the farms meet 58, 59 and the second 58 (bits 0, 1 and 5), the carried
    // tech meets 130 and 144 (bits 3 and 4), and 103 and 74 stay open (bits 2 and 6).
    EXPECT_EQ(w.ai_players[1].done, 0b111011u) << "three farms, tech from the carried record";
    EXPECT_EQ(w.ai_players[0].done, 0u) << "a person's plan is not marked";
    // The carried record is used up by the start, so later checks go by the slot's own tech.
    EXPECT_FALSE(w.mission_carry.has_value());
    // The 255 and the 58 behind it are not part of the plan, which leaves seven entries.
    EXPECT_EQ(plan(w, 1).size(), 7u);
}

TEST(AiPlan, ResearchCodesByTheSlotsOwnTech) {
    using Tech = void (*)(world::Player&);
    // Codes do not follow the order of the upgrade indices, so each case pins one pairing: 130
    // goes by index 7 but 131 by index 10. For two-step upgrades the first code needs level 1 and
    // the next level 2, and a higher level also meets a lower code. Neither 152 nor a unit type
    // such as 74 is marked here, whatever tech the slot has.
    const struct {
        std::uint8_t code;
        Tech tech;
        bool met;
    } cases[] = {
        {128, [](world::Player& p) { p.upgrade_levels[0] = 1; }, true},
        {129, [](world::Player& p) { p.upgrade_levels[0] = 1; }, false},
        {129, [](world::Player& p) { p.upgrade_levels[0] = 2; }, true},
        {134, [](world::Player& p) { p.upgrade_levels[1] = 1; }, true},
        {137, [](world::Player& p) { p.upgrade_levels[2] = 2; }, true},
        {140, [](world::Player& p) { p.upgrade_levels[3] = 1; }, true},
        {143, [](world::Player& p) { p.upgrade_levels[4] = 2; }, true},
        {138, [](world::Player& p) { p.upgrade_levels[6] = 1; }, true},
        {138, [](world::Player& p) { p.upgrade_levels[5] = 1; }, false},
        {130, [](world::Player& p) { p.upgrade_levels[7] = 3; }, true},
        {132, [](world::Player& p) { p.upgrade_levels[8] = 1; }, true},
        {133, [](world::Player& p) { p.upgrade_levels[9] = 1; }, true},
        {131, [](world::Player& p) { p.upgrade_levels[10] = 1; }, true},
        {131, [](world::Player& p) { p.upgrade_levels[7] = 1; }, false},
        {144, [](world::Player& p) { p.alow_known_spells = 1u << 20; }, true},
        {145, [](world::Player& p) { p.alow_known_spells = 1u << 11; }, true},
        {146, [](world::Player& p) { p.alow_known_spells = 1u << 3; }, true},
        {151, [](world::Player& p) { p.alow_known_spells = 1u << 19; }, true},
        {151, [](world::Player& p) { p.alow_known_spells = 1u << 10; }, false},
        {152, [](world::Player& p) { p.upgrade_levels.fill(9); }, false},
        {74, [](world::Player& p) { p.alow_known_spells = ~0u; }, false},
    };
    for (const auto& c : cases) {
        World w = ai_world();
        c.tech(w.players[2]);
        // The record is empty, so if it were read by mistake the cases that expect a mark would
        // fail.
        w.mission_carry.emplace();  // with use_start_tech off the carried record is not read
        const std::vector<std::uint8_t> steps{c.code};
        check_script(w, 2, steps, false);
        EXPECT_EQ(w.ai_players[2].done, c.met ? 1u : 0u) << int{c.code};
        // The check only adds marks, so the result of the first call must be cleared or the second
        // would pass on it.
        w.ai_players[2].done = 0;
        w.mission_carry.reset();
        check_script(w, 2, steps, true);  // without a carried record: the slot's own tech
        EXPECT_EQ(w.ai_players[2].done, c.met ? 1u : 0u) << int{c.code};
    }
}

TEST(AiPlan, MarkAndClearTheFirstMatchingEntry) {
    World w = started(with_script(op::wait(9), {58, 59, 58, 103, 104, 255}));
    const auto mark = [&](std::uint8_t slot, std::uint8_t type, bool set) {
        mark_plan_entry(w, slot, type, set);
        return w.ai_players[slot].done;
    };
    // Type 59 marks the 58 in entry 0, since a building and its counterpart of the other race meet
    // the same step. The first open entry wins over the exact match in entry 1.
    EXPECT_EQ(mark(1, 59, true), 0b001u) << "race matching";
    EXPECT_EQ(mark(1, 58, true), 0b011u);
    EXPECT_EQ(mark(1, 58, true), 0b111u);
    EXPECT_EQ(mark(1, 58, true), 0b111u) << "nothing left to mark";
    EXPECT_EQ(mark(1, 103, true), 0b111u) << "walls never match";
    EXPECT_EQ(mark(1, 104, true), 0b111u);
    // Clearing also takes the first match in plan order, here entry 0, and not the entry marked
    // last.
    EXPECT_EQ(mark(1, 58, false), 0b110u) << "the first set one is cleared";
    EXPECT_EQ(mark(1, 59, false), 0b100u);
    EXPECT_EQ(mark(0, 58, true), 0u) << "a person's plan is left alone";

    World sites = started(with_script(op::wait(9), {59, 58, 255}));
    // No marking function is called here: placing the site must itself mark the plan, and the
    // farm, type 58, takes entry 0, which names 59.
    ASSERT_TRUE(economy::begin_site(sites, testkit::kFarm, 1, 20, 20).has_value());
    EXPECT_EQ(sites.ai_players[1].done, 0b01u) << "a site placed counts as begun";
    ASSERT_TRUE(economy::begin_site(sites, testkit::kFarm, 0, 24, 20).has_value());
    EXPECT_EQ(sites.ai_players[0].done, 0u);

    EXPECT_TRUE(mark_plan_code(w, 1, 58));
    // Unlike `mark_plan_entry`, this marks every entry equal to the code and does not match races:
    // entries 0 and 2 are set, and the 59 in entry 1 stays clear.
    EXPECT_EQ(w.ai_players[1].done, 0b101u);
    EXPECT_FALSE(mark_plan_code(w, 1, 152));

    World bare = ai_world();
    mark_plan_entry(bare, 1, 58, true);
    EXPECT_FALSE(mark_plan_code(bare, 1, 58));
    EXPECT_EQ(bare.ai_players[1].done, 0u) << "no tables, no plan";
}

TEST(AiPlan, ResearchIsRequestedForSlotsWithoutWorkers) {
    World w = started(with_script(op::wait(9), {74, 130, 131, 160, 153, 255}));
    // Bit 1 marks code 130 as met. The unmet 74 is a unit type and is passed over, so the first
    // open research is 131.
    w.ai_players[1].done = 0b10;
    w.ai_players[2].done = 0b10;
    add_unit(w, testkit::kWorker, 2, 1, 1);
    w.ai_players[3].done = 0b110;  // the first unmet code is 160: nothing asked for
    // With 130, 131 and 160 marked, the search gets as far as 153. In slot 3 the unmet 160 ends it
    // and nothing behind that entry is tried.
    w.ai_players[4].done = 0b1110;
    w.ai_players[5].params[kPlanWindow] = 2;  // 131 lies outside the window
    w.ai_players[5].done = 0b10;
    w.ai_players[6].params[kPlanWindow] = 200;  // more than 64 reads as 64
    w.ai_players[6].done = 0b10;
    w.ai_players[0].done = 0b10;
    request_research(w);
    // Codes from 128 up are kept in the first word of `wanted`, counted from 128: 131 gives bit 3,
    // and 153 in slot 4 gives bit 25.
    EXPECT_EQ(w.ai_players[1].wanted, (world::U128{1u << 3, 0}));
    EXPECT_EQ(w.ai_players[2].wanted, world::U128{}) << "the workers ask for it";
    EXPECT_EQ(w.ai_players[3].wanted, world::U128{});
    EXPECT_EQ(w.ai_players[4].wanted, (world::U128{1u << 25, 0}));
    EXPECT_EQ(w.ai_players[5].wanted, world::U128{});
    EXPECT_EQ(w.ai_players[6].wanted, (world::U128{1u << 3, 0}));
    EXPECT_EQ(w.ai_players[0].wanted, world::U128{}) << "persons ask for nothing";
}

// ---- Bad tables

TEST(AiScript, BadTablesStopTheScriptAndCutThePlan) {
    // A file of only the offset table: every entry's header is the table's first bytes.
    AiBytes bare;
    World w = ai_world();
    start_computer_players(w, bare.tables());
    // The script starts right after the four header bytes, still inside the offset table. Its zero
    // bytes read as sets of parameter 0 to 0 until the end of the file stops it.
    EXPECT_EQ(w.ai_players[1].pc, std::nullopt);
    EXPECT_EQ(plan(w, 1).size(), kPlanLimit) << "a plan without 255 runs to 64 bytes";

    // A plan past 64 bytes and one cut by the end of the file.
    std::vector<std::uint8_t> long_plan(80, testkit::kFarm);
    World many = started(with_script(op::wait(9), long_plan));
    // Only the first 64 of the 80 entries belong to the plan, one for each bit of `done`. The last
    // six of the 70 calls find nothing open and must change nothing.
    for (std::int32_t i = 0; i < 70; ++i) mark_plan_entry(many, 1, testkit::kFarm, true);
    EXPECT_EQ(many.ai_players[1].done, ~std::uint64_t{0});
    AiBytes cut;
    // The file is the table, a four-byte header and a five-byte wait. The plan offset points three
    // bytes before its end, into the wait's own ticks, where no 255 stands, so the end of the file
    // cuts the plan at 3.
    cut.entry(0, static_cast<std::uint16_t>(aiscript::kMinLength + 4 + 5 - 3), 0, op::wait(9));
    World short_plan = ai_world();
    start_computer_players(short_plan, cut.tables());
    EXPECT_EQ(plan(short_plan, 1).size(), 3u);

    // Garbage scripts end every call: they wait, test a condition or stop.
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        world::Rng rng(seed);
        std::vector<std::uint8_t> bytes(256 + 64 * (seed % 5));
        // Odd seeds give bytes from 0 to 5, which are mostly real instructions and run deep into
        // the script; even seeds give any byte value. A seed divisible by 5 leaves only the offset
        // table.
        for (auto& b : bytes) b = static_cast<std::uint8_t>(rng.next() % (seed % 2 ? 6 : 256));
        const auto tables = aiscript::AiScripts::create(bytes);
        ASSERT_TRUE(tables.has_value());
        World g = ai_world();
        start_computer_players(g, std::make_shared<const aiscript::AiScripts>(*tables));
        for (std::int32_t t = 0; t < 200; ++t) attack_ai::run(g);
        for (const world::AiState& ai : g.ai_players) {
            if (ai.pc) {
                // The position may equal the file's length: a wait that ends the file leaves it
                // there, and the next run then stops the script.
                EXPECT_LE(*ai.pc, bytes.size());
            }
        }
    }
}

}  // namespace
}  // namespace kh::ai_start
