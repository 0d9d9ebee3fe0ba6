/*
 * Checks what a selection and a group key leave behind: the queued commands, the local selection,
 * the voices, the session's notes and the view's centre. The fixture holds a game state, a screen
 * state and a view without a core, and its session writes notes into a list that the tests read.
 * Queued commands are never run here, so the world's groups stay as a test sets them.
 */
#include "client/game/game_select.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/core/test_session.h"
#include "testkit/sim_world.h"

namespace kh::game {
namespace {

using Ids = std::vector<std::uint32_t>;

// A session that keeps the notes it is given.
class NotingSession final : public core::testing::FakeSession {
  public:
    // Has to be set before the first note, which is written through it unchecked.
    std::vector<std::string>* notes = nullptr;
    void note_inexact(std::string_view reason) override { notes->emplace_back(reason); }
};

struct Selecting {
    GameState game;
    GameScreenState screen;
    MapView view;
    std::vector<std::string> notes;

    Selecting() {
        game.world = testkit::sim_world(32, 32);
        for (auto& t : game.world.unit_types) t.box_w = t.box_h = 24;
        auto session = std::make_unique<NotingSession>();
        // The pointer is handed over before the session moves into the game, where only its base
        // interface can be reached.
        session->notes = &notes;
        game.session = std::move(session);
    }
    world::World& world() { return game.world; }
    std::uint32_t add(std::uint8_t type, std::uint8_t owner, std::int32_t x, std::int32_t y) {
        const std::uint32_t id = testkit::add_unit(world(), type, owner, x, y);
        testkit::unit_of(world(), id).hidden_from = 0;
        return id;
    }
    // The voices said since the last call, with the click memory's cool-down over.
    std::size_t take_voices() {
        // Taking the events empties the world's queue, so a voice is counted in one call only.
        // Other kinds of sound event are dropped uncounted.
        std::size_t n = 0;
        for (const world::SoundEvent& e : world().take_sound_events())
            n += e.kind == world::SoundEvent::Voice;
        world().view.alert_timers = {};
        return n;
    }
    std::uint16_t key(std::uint32_t id) { return testkit::unit_of(world(), id).key; }
};

// The rows cover when the voice plays: for one unit under either rules, for the first of two only
// under the Enhanced rules, and not for an empty list. A Select command is queued in every row,
// even with no ids, when its key list is empty too.
TEST(ApplySelection, VoiceKeysAndTheLocalSelection) {
    Selecting s;
    const std::uint32_t a = s.add(testkit::kFootman, 0, 2, 2);
    const std::uint32_t b = s.add(testkit::kWorker, 0, 4, 2);
    struct Row {
        const char* name;
        bool enhanced;
        Ids ids;
        bool voice;
        std::size_t voices;
    };
    const Row rows[] = {
        {"one unit", true, {a}, true, 1},     {"one unit, Classic", false, {b}, true, 1},
        {"two units", true, {a, b}, true, 1}, {"two units, Classic", false, {b, a}, true, 0},
        {"voice off", true, {a}, false, 0},   {"nothing", true, {}, true, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        s.world().rules.enhanced = r.enhanced;
        // The world's memory of the last click is cleared, so that one row's click does not bear
        // on the next.
        s.world().view.last_clicked.reset();
        // A key is put in place before each call, or the check that the call forgets it would pass
        // without proof.
        s.screen.last_group_key = mouse::GroupKey{1, 2};
        apply_selection(s.game, s.screen, r.ids, r.voice);
        EXPECT_EQ(s.take_voices(), r.voices);
        EXPECT_EQ(s.screen.selection, r.ids);
        EXPECT_FALSE(s.screen.last_group_key);
        ASSERT_FALSE(s.game.commands.empty());
        // Commands pile up over the rows, so the newest one is the row's own.
        const auto* select = std::get_if<world::Command::Select>(&s.game.commands.back().v);
        ASSERT_TRUE(select);
        EXPECT_EQ(select->keys.size(), r.ids.size());
    }

    // Hidden, boarding and vanished units stay in the local list but not in the keys.
    const std::uint32_t inside = s.add(testkit::kFootman, 0, 6, 2);
    const std::uint32_t boarding = s.add(testkit::kFootman, 0, 8, 2);
    testkit::unit_of(s.world(), inside).inside = true;
    // Order 19 is what makes this unit count as boarding; the other one is left out for its inside
    // flag.
    testkit::unit_of(s.world(), boarding).order.tag = 19;
    s.game.commands.clear();
    // Five ids go in, one of them (99999) without a unit. All five stay in the local selection,
    // but the command gets just the keys of a and b, in the order of the list.
    const Ids ids = {inside, a, boarding, 99999, b};
    apply_selection(s.game, s.screen, ids, false);
    EXPECT_EQ(s.screen.selection, ids);
    ASSERT_EQ(s.game.commands.size(), 1u);
    EXPECT_EQ(s.game.commands[0],
              world::Command{(world::Command::Select{0, {s.key(a), s.key(b)}})});
    EXPECT_TRUE(s.notes.empty());
}

// Of twelve clicks exactly one may leave a note. A click is noted when it moves the generator or
// when the unit starts dying with it, so the clicks before and after the fatal one must do
// neither.
TEST(ApplySelection, ACritterKilledByClicksIsNotedOnce) {
    Selecting s;
    const std::uint32_t critter = s.add(udta::kTypeCritter, world::kNeutralSlot, 5, 5);
    for (int click = 0; click < 12; ++click) {
        apply_selection(s.game, s.screen, Ids{critter}, true);
        // Ends the cool-down after each click, so that the next one is heard as a new click.
        s.take_voices();
    }
    EXPECT_TRUE(testkit::unit_of(s.world(), critter).dying);
    EXPECT_EQ(s.notes, (std::vector<std::string>{std::string(kCritterNote)}));
}

TEST(GroupAction, SetRecallShowAndTheSecondPress) {
    using world::Command;
    Selecting s;
    const std::uint32_t a = s.add(testkit::kFootman, 0, 2, 2);
    const std::uint32_t b = s.add(testkit::kFootman, 0, 6, 4);
    const std::uint32_t ally = s.add(testkit::kFootman, 1, 10, 10);
    auto& groups = s.world().groups[0].control_groups;
    // Group 3 has two live units and an id without a unit, which a recall leaves out. Group 4
    // holds a unit of another player.
    groups[3] = {a, b, 99999};
    groups[4] = {ally};

    struct Press {
        std::uint8_t mode, group;
        bool targeting;
        std::uint64_t time;
    };
    struct Row {
        const char* name;
        bool enhanced;
        std::vector<Press> presses;
        std::vector<Command> commands;
        Ids selection;                               // the local selection after the presses
        std::optional<std::array<float, 2>> centre;  // the view's after them
    };
    // The same unit as in group 4, so in the row that recalls that group only the command shows
    // that anything happened.
    const Ids before = {ally};
    // Showing group 3 centres on tile (4, 3), midway between its units at (2, 2) and (6, 4), hence
    // 4.5 * 32 and 3.5 * 32. For the second press the limit is inclusive: 1500 - 1000 = 500 ms
    // adds no command, while 501 ms recalls afresh and queues a second one.
    const Row rows[] = {
        {"Classic groups do nothing",
         false,
         {{0, 3, false, 0}, {1, 3, false, 0}, {2, 3, false, 0}},
         {},
         before,
         std::nullopt},
        {"set", true, {{0, 3, false, 0}}, {Command::AssignGroup{0, 3}}, before, std::nullopt},
        {"targeting blocks set and recall",
         true,
         {{0, 3, true, 0}, {1, 3, true, 0}},
         {},
         before,
         std::nullopt},
        {"targeting lets show through",
         true,
         {{2, 3, true, 0}},
         {Command::RecallGroup{0, 3}},
         {a, b},
         std::array{4.5f * 32, 3.5f * 32}},
        {"show twice within 500 ms",
         true,
         {{2, 3, false, 1000}, {2, 3, false, 1500}},
         {Command::RecallGroup{0, 3}},
         {a, b},
         std::array{4.5f * 32, 3.5f * 32}},
        {"recall twice, 501 ms apart",
         true,
         {{1, 3, false, 1000}, {1, 3, false, 1501}},
         {Command::RecallGroup{0, 3}, Command::RecallGroup{0, 3}},
         {a, b},
         std::nullopt},
        {"an ally's group of one",
         true,
         {{1, 4, false, 0}},
         {Command::RecallGroup{0, 4}},
         {ally},
         std::nullopt},
        {"an empty group", true, {{1, 5, false, 0}}, {}, before, std::nullopt},
        {"a group past 17",
         true,
         {{0, 18, false, 0}, {2, 200, false, 0}},
         {},
         before,
         std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        s.world().rules.enhanced = r.enhanced;
        s.game.commands.clear();
        s.screen.selection = before;
        // Without this, a press at time 0 could be measured against the key of the row before.
        s.screen.last_group_key.reset();
        s.view = MapView{};
        for (const Press& p : r.presses)
            group_action(s.game, s.screen, nullptr, s.view, p.mode, p.group, p.targeting, p.time);
        EXPECT_EQ(s.game.commands, r.commands);
        EXPECT_EQ(s.screen.selection, r.selection);
        const std::array<float, 2> centre{s.view.centre_x, s.view.centre_y};
        // A row without a centre expects the view to stay where a fresh one starts, at (0, 0).
        EXPECT_EQ(centre, r.centre.value_or(std::array<float, 2>{0, 0}));
    }
}

}  // namespace
}  // namespace kh::game
