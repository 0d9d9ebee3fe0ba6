#include "sim/apply.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "sim/select.h"
#include "testkit/sim_world.h"

namespace kh::apply {
namespace {

using testkit::add_unit;
using testkit::unit_of;
using world::Command;
using world::CommandOrigin;
using world::GameEvent;
using world::Order;
using world::OrderKind;
using world::World;

struct Commands : ::testing::Test {
    World w = testkit::sim_world();

    void apply(const Command& c) { w.apply_commands(std::span(&c, 1)); }
    void select_ids(std::uint8_t player, std::initializer_list<std::uint32_t> ids) {
        std::vector<std::uint16_t> keys;
        for (const std::uint32_t id : ids) keys.push_back(unit_of(w, id).key);
        select::set_selection(w, player, keys);
    }
    // A unit busy with a walk, so that queued orders wait.
    std::uint32_t busy_footman(std::int32_t x, std::int32_t y) {
        const std::uint32_t id = add_unit(w, testkit::kFootman, 0, x, y);
        unit_of(w, id).order = Order::move({20, 20}, std::nullopt);
        return id;
    }
};

TEST_F(Commands, UnitOrdersSkipUnfitUnits) {
    const auto mine = add_unit(w, testkit::kFootman, 0, 1, 1);
    const auto foreign = add_unit(w, testkit::kFootman, 1, 2, 1);
    const auto dying = add_unit(w, testkit::kFootman, 0, 3, 1);
    const auto still = add_unit(w, testkit::kPeasantNoWalk, 0, 4, 1);
    const auto hall = add_unit(w, testkit::kHall, 0, 10, 10);
    const auto worker = add_unit(w, testkit::kWorker, 0, 5, 1);
    unit_of(w, dying).dying = true;
    for (const auto id : {mine, foreign, dying, still, hall, worker}) unit_of(w, id).landing = true;
    const World before = w;
    apply(Command::Move{0, {mine, foreign, dying, still, hall, 4242}, {9, 9}});
    EXPECT_TRUE(unit_of(w, mine).next_order);
    EXPECT_FALSE(unit_of(w, mine).landing);
    for (const auto id : {foreign, dying, still, hall})
        EXPECT_EQ(unit_of(w, id), *before.find_unit(id)) << id;
    // The action check: a worker cannot take an attack-move.
    apply(Command::AttackMove{0, {worker}, {9, 9}});
    EXPECT_FALSE(unit_of(w, worker).next_order);
    EXPECT_TRUE(unit_of(w, worker).landing);
}

TEST_F(Commands, AUnitListedTwiceIsOrderedTwice) {
    w.rules.extras.shift_queued_orders = true;
    const auto id = busy_footman(1, 1);
    apply(Command::Queued{0, world::InnerCommand(Command::Move{0, {id, id}, {9, 9}})});
    ASSERT_TRUE(w.order_queue.contains(id));
    EXPECT_EQ(w.order_queue[id].size(), 2u);
}

TEST_F(Commands, EmptyListsStillUnflagTheSelection) {
    const auto id = add_unit(w, testkit::kFootman, 0, 1, 1);
    select_ids(0, {id});
    apply(Command::FlagSelection{0});
    EXPECT_EQ(unit_of(w, id).anim_state, world::AnimState::Holding);
    apply(Command::Stop{0, {}});
    EXPECT_EQ(unit_of(w, id).anim_state, world::AnimState::Free);
    unit_of(w, id).anim_state = world::AnimState::Held;
    const auto other = add_unit(w, testkit::kWorker, 1, 2, 2);
    apply(Command::Build{0, other, testkit::kFarm, {8, 8}});  // a foreign worker
    EXPECT_EQ(unit_of(w, id).anim_state, world::AnimState::Releasing);
    EXPECT_FALSE(unit_of(w, other).next_order);
}

TEST_F(Commands, SpeedPauseAndResume) {
    const struct {
        const char* name;
        bool enhanced;
        std::uint8_t extra_levels;
        std::uint8_t player;
        std::uint8_t speed;
        std::uint8_t want;
    } speeds[] = {
        {"7 under Classic", false, 0, 0, 7, 4},   {"6 under Classic", false, 0, 0, 6, 6},
        {"7 under Enhanced", true, 0, 0, 7, 7},   {"9 without levels", true, 0, 0, 9, 4},
        {"11 with 3 levels", true, 3, 0, 11, 11}, {"12 with 5 levels", true, 5, 0, 12, 4},
        {"a computer's speed", true, 0, 1, 2, 4}, {"an observer's speed", true, 0, 9, 2, 4},
    };
    for (const auto& c : speeds) {
        World s = testkit::sim_world();
        s.rules.enhanced = c.enhanced;
        s.rules.extras.extra_speed_levels = c.extra_levels;
        s.apply_commands(std::vector<Command>{Command::SetSpeed{c.player, c.speed}});
        EXPECT_EQ(s.game_speed, c.want) << c.name;
    }

    apply(Command::Pause{0});  // single player: no allowance, no event
    EXPECT_TRUE(w.paused);
    EXPECT_EQ(w.pause_allowance[0], 3);
    apply(Command::Resume{0});
    EXPECT_FALSE(w.paused);
    EXPECT_TRUE(w.game_events.empty());

    w.rules.multiplayer = true;
    w.players[2].owner_code = world::kPerson;
    w.pause_allowance[2] = 1;
    apply(Command::Pause{2});
    apply(Command::Pause{2});  // while paused: ignored
    apply(Command::Resume{0});
    apply(Command::Resume{0});  // while running: ignored
    apply(Command::Pause{2});   // no pauses left
    apply(Command::Pause{1});   // a computer slot
    apply(Command::Pause{200});
    EXPECT_FALSE(w.paused);
    EXPECT_EQ(w.take_game_events(), (std::vector<GameEvent>{{GameEvent::Paused, 2, 0, 0, 0},
                                                            {GameEvent::Resumed, 0, 0, 0, 0}}));
}

TEST_F(Commands, QueuedAppliesOneLevelOfItsOwnPlayer) {
    const auto id = busy_footman(1, 1);
    const Command inner = Command::Move{0, {id}, {9, 9}};
    const Command queued = Command::Queued{0, world::InnerCommand(inner)};
    const Command foreign = Command::Queued{1, world::InnerCommand(inner)};
    const Command nested = Command::Queued{0, world::InnerCommand(queued)};

    apply(queued);  // the extra is off
    EXPECT_FALSE(w.order_queue.contains(id));
    EXPECT_FALSE(unit_of(w, id).next_order);

    w.rules.extras.shift_queued_orders = true;
    apply(foreign);
    apply(nested);
    EXPECT_FALSE(w.order_queue.contains(id));
    EXPECT_FALSE(unit_of(w, id).next_order);
    apply_command(w, queued);
    EXPECT_EQ(w.order_queue[id].size(), 1u);
    EXPECT_EQ(w.command_origin, CommandOrigin::Direct);  // what a batch holds with the extra on
    w.command_origin = CommandOrigin::None;
    apply(queued);
    EXPECT_EQ(w.order_queue[id].size(), 2u);
    EXPECT_EQ(w.command_origin, CommandOrigin::None);
    // A direct order discards the queue.
    apply(inner);
    EXPECT_FALSE(w.order_queue.contains(id));
}

TEST_F(Commands, ControlGroups) {
    const auto a = add_unit(w, testkit::kFootman, 0, 1, 1);
    const auto b = add_unit(w, testkit::kFootman, 0, 2, 1);
    const auto hall = add_unit(w, testkit::kHall, 0, 10, 10);
    const auto theirs = add_unit(w, testkit::kFootman, 1, 3, 1);
    select_ids(0, {a, b});
    apply(Command::AssignGroup{0, 3});
    EXPECT_EQ(w.groups[0].control_groups[3], (std::vector<std::uint32_t>{a, b}));
    // A selection whose first key has no unit any more stores an empty group.
    select::set_selection(w, 0, std::vector<std::uint16_t>{1500, unit_of(w, a).key});
    apply(Command::AssignGroup{0, 3});
    EXPECT_TRUE(w.groups[0].control_groups[3].empty());
    // Another player's unit ends the group.
    select_ids(0, {a, theirs, b});
    apply(Command::AssignGroup{0, 4});
    EXPECT_EQ(w.groups[0].control_groups[4], std::vector<std::uint32_t>{a});

    w.groups[0].control_groups[5] = {hall};
    apply(Command::RecallGroup{0, 5});
    EXPECT_EQ(w.groups[0].control_groups[5], std::vector<std::uint32_t>{hall});
    EXPECT_EQ(select::selection_keys(w, 0), std::vector<std::uint16_t>{unit_of(w, hall).key});
    w.groups[0].control_groups[6] = {hall, b, theirs, 999999};
    apply(Command::RecallGroup{0, 6});
    EXPECT_EQ(w.groups[0].control_groups[6], std::vector<std::uint32_t>{b});
    EXPECT_EQ(select::selection_keys(w, 0), std::vector<std::uint16_t>{unit_of(w, b).key});
    // Empty groups, group numbers ≥ 18 and slots ≥ 16 change nothing.
    const World before = w;
    apply(Command::RecallGroup{0, 9});
    apply(Command::RecallGroup{0, 18});
    apply(Command::AssignGroup{0, 18});
    apply(Command::AssignGroup{16, 0});
    apply(Command::RecallGroup{255, 0});
    EXPECT_EQ(w, before);
}

TEST_F(Commands, SmartOrdersSkipBuildingsTheTargetAndOtherOwners) {
    const auto a = add_unit(w, testkit::kFootman, 0, 1, 1);
    const auto b = add_unit(w, testkit::kFootman, 0, 2, 1);
    const auto hall = add_unit(w, testkit::kHall, 0, 10, 10);
    const auto theirs = add_unit(w, testkit::kFootman, 1, 3, 1);
    select_ids(0, {a, b, hall, theirs});
    for (const auto id : {a, b, hall, theirs}) unit_of(w, id).landing = true;
    const World before = w;
    apply(Command::SmartOrder{0, b, {2, 1}});
    EXPECT_FALSE(unit_of(w, a).landing);
    EXPECT_TRUE(unit_of(w, a).next_order);
    for (const auto id : {b, hall, theirs}) EXPECT_EQ(unit_of(w, id), *before.find_unit(id)) << id;
}

TEST_F(Commands, OrderSelectionChecksActionAndTile) {
    const auto a = add_unit(w, testkit::kFootman, 0, 1, 1);
    const auto worker = add_unit(w, testkit::kWorker, 0, 2, 1);
    select_ids(0, {a, worker});
    for (const auto& c :
         {Command::OrderSelection{0, 7, {}, {5, 5}}, Command::OrderSelection{0, 2, {}, {-1, 5}},
          Command::OrderSelection{0, 2, {}, {5, 32}}}) {
        apply(c);
        EXPECT_FALSE(unit_of(w, a).next_order);
    }
    w.units.set_link(unit_of(w, a), worker);
    apply(Command::OrderSelection{0, select::kActAttackMove, {}, {20, 20}});
    EXPECT_TRUE(unit_of(w, a).next_order);
    EXPECT_FALSE(unit_of(w, a).linked_unit);      // noted as ordered
    EXPECT_FALSE(unit_of(w, worker).next_order);  // cannot attack
}

TEST_F(Commands, SurrenderDecidesOnlyThatPlayer) {
    for (std::uint8_t p = 4; p < 8; ++p) w.players[p].owner_code = world::kNobody;
    // Contenders 0, 1, 2 and 3.
    apply(Command::Surrender{3});
    EXPECT_EQ(w.players[3].outcome, world::kLost);
    EXPECT_FALSE(w.players[2].outcome);
    EXPECT_FALSE(w.game_over);
    apply(Command::Leave{2});
    apply(Command::Surrender{1});
    EXPECT_FALSE(w.game_over);
    apply(Command::Surrender{0});
    EXPECT_TRUE(w.game_over);
    apply(Command::Surrender{16});  // ignored
}

TEST_F(Commands, DiplomacyGoesToItsRule) {
    apply(Command::SetDiplomacy{2, {1, 0, 1, 0, 0, 0, 0, 0}, 0x05, true});
    EXPECT_EQ(w.players[2].allies & 0xff, 0x05);
    EXPECT_TRUE(w.players[2].diplomacy_byte);
    EXPECT_EQ(w.players[2].vision_mask, 0x05);
}

TEST_F(Commands, HugeListsTakeBoundedTime) {
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < 30; ++i) ids.push_back(add_unit(w, testkit::kFootman, 0, i, 2));
    std::vector<std::uint32_t> many(100000);
    for (std::size_t i = 0; i < many.size(); ++i) many[i] = i % 7 == 0 ? 4000000000u : ids[i % 30];
    apply(Command::Move{0, many, {20, 20}});
    w.groups[0].control_groups[1] = many;
    apply(Command::RecallGroup{0, 1});
    const auto valid = static_cast<std::size_t>(std::count_if(
        many.begin(), many.end(), [](std::uint32_t id) { return id != 4000000000u; }));
    EXPECT_EQ(w.groups[0].control_groups[1].size(), valid);
    std::vector<std::uint16_t> keys(100000, unit_of(w, ids[0]).key);
    w.rules.extras.selection_limit = 255;
    apply(Command::Select{0, keys});
    apply(Command::AssignGroup{0, 2});
    EXPECT_EQ(w.groups[0].control_groups[2].size(), 100000u);
    apply(Command::SmartOrder{0, {}, {25, 25}});
    apply(Command::Select{200, keys});
}

TEST_F(Commands, ForeignSlotsAreIgnoredEverywhere) {
    const auto a = add_unit(w, testkit::kFootman, 0, 1, 1);
    const World before = w;
    for (const std::uint8_t p : {16, 200, 255}) {
        apply(Command::Move{p, {a}, {4, 4}});
        apply(Command::Select{p, {1, 2}});
        apply(Command::SmartOrder{p, {}, {4, 4}});
        apply(Command::Pause{p});
        apply(Command::SetSpeed{p, 1});
        apply(Command::Surrender{p});
        apply(Command::SetDiplomacy{p, {1, 1, 1, 1, 1, 1, 1, 1}, 0xff, true});
        apply(Command::FlagSelection{p});
    }
    EXPECT_EQ(w, before);
}

}  // namespace
}  // namespace kh::apply
