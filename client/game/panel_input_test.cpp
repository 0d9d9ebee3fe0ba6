/*
 * Drives the command panel one frame at a time over a small simulated world and checks what each
 * frame leaves behind: commands, notices, the card's mode and the panel's flags. The Panel helper
 * starts a game, lays the HUD out by hand and makes the window the size of the picture, so that a
 * test can give its points in picture pixels. A test prepares the world and the selection first,
 * then calls frame(), click() or key(), which overwrite the input and run command_card() once. The
 * tests near the end skip the frame step and ask the panel's geometry directly: the targets for
 * the touch layer, the group tabs and the slot under a point.
 */
#include "client/game/panel_input.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "client/core/core.h"
#include "client/game/game_draw.h"
#include "client/game/game_fixture.h"
#include "client/game/messages.h"
#include "client/game/started_game.h"
#include "client/game/view.h"
#include "testkit/sim_world.h"

namespace kh::game {
namespace {

using panel::CardMode;
using sdl::InputKey;
using sdl::KeyKind;
using testkit::add_unit;
using world::Command;

// Indices into the core's extras, where 1 turns an extra on. They are written out here, so they
// have to follow the numbering the panel itself reads.
constexpr std::uint8_t kIdleWorkerRow = 1;
constexpr std::uint8_t kGroupBarRow = 3;

// The command card of the local seat 0 over a small world of the simulation's fixture,
// inside a started game whose picture fills a window at scale 1.
class Panel {
  public:
    // The start can yield no core, and the accessors below dereference it unchecked, so each test
    // asserts ok() before it does anything else.
    Panel() : core_(testing::started_game(testkit::kSmallMapName)) {
        if (!core_) return;
        core::Core& c = *core_;
        // The fixture's world replaces the one the game started with, and the lists are emptied
        // after it, so tests can compare commands and messages as whole lists.
        c.game->world = testkit::sim_world();
        c.game->world.players[0].gold = c.game->world.players[0].lumber = 1000;
        c.game->local_seat = 0;
        c.game->commands.clear();
        c.game->messages.clear();
        // Entries are keyed by index, one less than the text number a button carries. The first
        // character is the hot key and the rest the caption, less a cost kind such as \001. Stop
        // gets \033, a control character, so that the Escape key presses it.
        c.hud->art->texts = testing::text_table(
            {{391, "mMove"}, {392, "\033Stop"}, {393, "aAttack"}, {282, "f\001Footman"}}, 420);
        Layout& l = c.hud->layout;
        l.canvas = {c.picture_width, c.picture_height};
        // The map view leaves 176 pixels for the panel on the left and 16 on the right, hence 192,
        // and 16 each at the top and the bottom, hence 32.
        l.viewport = {176, 16, c.picture_width - 192, c.picture_height - 32};
        l.minimap = {24, 2, 128, 128};
        l.info = {0, 140, 176, 170};
        l.buttons = {0, 310, 176, 150};
        l.bottom = {176, static_cast<std::int32_t>(c.picture_height) - 16, l.viewport.w, 16};
        l.valid = true;
        // Window and picture have the same size, so a pointer position needs no scaling before it
        // is compared with the layout above.
        sdl::WindowMetrics& m = c.input.metrics;
        m.window_w = c.picture_width;
        m.window_h = c.picture_height;
        m.picture_w = c.picture_width;
        m.picture_h = c.picture_height;
        m.scale_mode = sdl::kScaleWhole;
    }
    bool ok() const { return core_ != nullptr; }
    core::Core& core() { return *core_; }
    GameState& game() { return *core_->game; }
    world::World& world() { return core_->game->world; }
    PanelState& panel() { return *core_->panel; }
    // Units join the selection in the order of the calls, and the first one decides whose card is
    // shown. The default tile (4, 4) is the one the Stop order is expected to carry.
    std::uint32_t select(std::uint8_t type, std::int32_t x = 4, std::int32_t y = 4) {
        const std::uint32_t id = add_unit(world(), type, 0, x, y);
        core_->game_screen->selection.push_back(id);
        return id;
    }
    // The picture point of a slot's button.
    std::array<float, 2> slot_point(std::uint8_t slot) {
        // Ten pixels in from the corner lies well inside a button of 54 by 46, so these points
        // don't depend on the exact edges; HitSlot checks those.
        const auto [x, y] =
            panel::slot_origin(core_->hud->layout.buttons.x, core_->hud->layout.buttons.y, slot);
        return {static_cast<float>(x + 10), static_cast<float>(y + 10)};
    }

    // One frame: the pointer, its left press, the keys pressed and held.
    struct Frame {
        std::optional<std::array<float, 2>> pointer;
        bool click = false;
        std::vector<InputKey> pressed;
        std::vector<InputKey> held;
    };
    // Every input field used here is set anew, so no key, press or pointer of an earlier frame
    // leaks into this one. The panel's own state does carry over between calls, which the tests of
    // modes rely on.
    void frame(const Frame& f) {
        input::Input& in = core_->input;
        in.pointer.reset();
        if (f.pointer) in.pointer = input::PointerPos{(*f.pointer)[0], (*f.pointer)[1]};
        in.buttons_pressed.clear();
        if (f.click) in.buttons_pressed.push_back(input::kLeftButton);
        in.pressed = f.pressed;
        in.held.clear();
        for (InputKey k : f.held) in.held.insert(k);
        command_card(*core_);
    }
    void click(float x, float y) { frame({{{x, y}}, true, {}, {}}); }
    // The pointer is absent, so whatever the frame does comes from the key and not from a button
    // under the pointer.
    void key(InputKey k, std::vector<InputKey> held = {}) { frame({{}, false, {k}, held}); }

  private:
    std::unique_ptr<core::Core> core_;
};

TEST(CommandPanel, ThePauseButton) {
    const struct {
        const char* name;
        bool paused;
        bool pending;
        // This is the alternative's position in the Command variant: 27 is the pause and 33 the
        // resume. Inserting an alternative ahead of them shifts both numbers.
        std::size_t index;  // of the command sent
    } cases[] = {
        {"running: pause", false, false, 27},
        {"a pause waits: resume, the two cancel each other", false, true, 33},
        {"paused: resume", true, false, 33},
        {"paused with a pause waiting: pause", true, true, 27},
    };
    for (const auto& c : cases) {
        Panel p;
        ASSERT_TRUE(p.ok());
        p.world().paused = c.paused;
        // A Pause still in the list has not reached the world, so the button must weigh both. It
        // resumes when exactly one of "paused" and "pending" holds, and pauses when neither or
        // both do.
        if (c.pending) p.game().commands.push_back(world::commands::Pause{0});
        p.click(100, 10);
        ASSERT_FALSE(p.game().commands.empty()) << c.name;
        EXPECT_EQ(p.game().commands.back().index(), c.index) << c.name;
        // The new command is appended behind the waiting one, which stays, so a pending case ends
        // with two.
        EXPECT_EQ(p.game().commands.size(), c.pending ? 2u : 1u) << c.name;
        EXPECT_TRUE(p.panel().handled) << c.name;
    }
}

TEST(CommandPanel, TheBarsButtonsAndTheirEdges) {
    const struct {
        const char* name;
        float x, y;  // a negative y counts from the picture's bottom
        bool touch;
        // Any direction other than {0, 0} means the view is scrolling at that edge, and the press
        // then belongs to the scrolling.
        std::array<std::int8_t, 2> edge;
        bool menu;
        bool handled;
        bool chat;
    } cases[] = {
        {"the menu button", 50, 23, false, {0, 0}, true, true, false},
        {"y 24 is below the bar", 50, 24, false, {0, 0}, false, false, false},
        {"x 84 is between the buttons", 84, 10, false, {0, 0}, false, false, false},
        {"a click at a scrolling edge is ignored", 50, 10, false, {1, 0}, false, false, false},
        {"a tap on the status bar opens the chat line", 300, -10, true, {0, 0}, false, true, true},
        {"without the touch controls it does not", 300, -10, false, {0, 0}, false, false, false},
    };
    for (const auto& c : cases) {
        Panel p;
        ASSERT_TRUE(p.ok());
        p.core().touch.touch_mode = c.touch;
        // The scroll state is optional and has to be created before its edge direction can be set.
        p.core().scroll.emplace().edge_dir = c.edge;
        // With y at -10 the point lies 10 pixels above the bottom of the picture, inside the
        // status bar's strip of 16.
        p.click(c.x, c.y < 0 ? static_cast<float>(p.core().picture_height) + c.y : c.y);
        EXPECT_EQ(p.panel().menu_request, c.menu) << c.name;
        EXPECT_EQ(p.panel().handled, c.handled) << c.name;
        // An open chat line is a present string, though an empty one, so has_value() tells it from
        // a closed line.
        EXPECT_EQ(p.core().messages->status.chat.has_value(), c.chat) << c.name;
        if (c.chat) {
            EXPECT_EQ(*p.core().messages->status.chat, "");
        }
    }
}

TEST(CommandPanel, TheIdleWorkerBoxAndTheGroupTabsWithTheirExtras) {
    // The same clicks run with both extras off and on; when off, they must pass through unhandled.
    for (const bool on : {false, true}) {
        Panel p;
        ASSERT_TRUE(p.ok());
        p.core().extras[kIdleWorkerRow] = on ? 1 : 0;
        p.core().extras[kGroupBarRow] = on ? 1 : 0;
        p.click(510, 5);
        EXPECT_EQ(p.panel().handled, on) << "the idle-worker box, extra " << on;
        const std::uint32_t id = add_unit(p.world(), 0, 0, 1, 1);
        // Only groups 2 and 5 have a unit, so they take the first and second tab: a tab's place is
        // its rank among the shown groups, not its group number.
        p.world().groups[0].control_groups[2] = {id};
        p.world().groups[0].control_groups[5] = {id};
        const Rect& v = p.core().hud->layout.viewport;
        // Tabs start 4 pixels into the map view and repeat every 40, so x + 44 is the second tab's
        // first column, and y + 17 is the last row that still hits.
        p.click(static_cast<float>(v.x + 40 + 4), static_cast<float>(v.y + 17));
        EXPECT_EQ(p.panel().handled, on) << "the second tab, extra " << on;
        std::vector<Command> recalled;
        if (on) recalled.push_back(world::commands::RecallGroup{0, 5});
        // Comparing the whole list also shows that the click on the idle-worker box sent no
        // command.
        EXPECT_EQ(p.game().commands, recalled) << "the tab recalls its group";
        // The second tab covers x + 44 up to x + 79, so x + 80 is the first column past it.
        p.click(static_cast<float>(v.x + 40 + 40), static_cast<float>(v.y + 10));
        EXPECT_FALSE(p.panel().handled) << "past the second tab";
    }
}

TEST(CommandPanel, HoverClickAndAcknowledgement) {
    Panel p;
    ASSERT_TRUE(p.ok());
    const std::uint32_t id = p.select(0);
    const auto at = p.slot_point(1);
    // A frame with a pointer but no press: it must fill in the hovered button and leave "handled"
    // alone.
    p.frame({{at}, false, {}, {}});
    ASSERT_TRUE(p.panel().hovered.has_value());
    EXPECT_EQ(p.panel().hovered->caption, "Stop");
    EXPECT_FALSE(p.panel().handled) << "hovering presses nothing";
    // Counted beforehand, because the test asks for one sound more, not for a total.
    const std::size_t sounds = p.world().view.sound_events.size();
    p.click(at[0], at[1]);
    EXPECT_TRUE(p.panel().handled);
    ASSERT_EQ(p.game().commands.size(), 1u);
    // Order 2 is Stop. It goes to the selected unit's own tile, with no target unit.
    EXPECT_EQ(p.game().commands[0],
              Command(world::commands::OrderSelection{0, 2, std::nullopt, {4, 4}}));
    EXPECT_EQ(p.world().view.sound_events.size(), sounds + 1) << "one acknowledgement of " << id;
    // Height 400 falls into the second row of buttons, 357 to 402, so it is x alone that misses:
    // the first column starts at 5.
    p.click(2, 400);  // the panel's left margin, no button
    EXPECT_FALSE(p.panel().handled);
    EXPECT_EQ(p.game().commands.size(), 1u);
}

TEST(CommandPanel, Keys) {
    const InputKey m = InputKey::letter('M'), escape = InputKey::of(KeyKind::Escape);
    const InputKey ctrl = InputKey::of(KeyKind::LeftCtrl), alt = InputKey::of(KeyKind::RightAlt);
    const struct {
        const char* name;
        CardMode mode;
        InputKey key;
        std::vector<InputKey> held;
        // {} is the plain card, while {0, 0} is Move waiting for its target, so the two must not
        // be taken for each other.
        CardMode after;
        bool command;
        bool escape;
    } cases[] = {
        {"a hot key presses its button", {}, m, {}, {0, 0}, false, false},
        {"not while Ctrl is held", {}, m, {ctrl}, {}, false, false},
        {"nor Alt", {}, m, {alt}, {}, false, false},
        {"Escape presses a button whose hot key is a control character",
         {},
         escape,
         {},
         {},
         true,
         true},
        {"Escape cancels targeting", {1, 0}, escape, {}, {}, false, true},
        {"Escape cancels a placement", {11, 58}, escape, {}, {}, false, true},
        {"other keys leave targeting", {1, 0}, m, {}, {1, 0}, false, false},
    };
    for (const auto& c : cases) {
        Panel p;
        ASSERT_TRUE(p.ok());
        p.select(0);
        // The mode is set before the first frame, to which the selection looks new. Targeting and
        // placement modes outlast that, so Escape still finds something to cancel.
        p.panel().mode = c.mode;
        p.key(c.key, c.held);
        EXPECT_EQ(p.panel().mode, c.after) << c.name;
        EXPECT_EQ(!p.game().commands.empty(), c.command) << c.name;
        EXPECT_EQ(p.panel().escape, c.escape) << c.name;
    }
}

TEST(CommandPanel, TheModeFollowsTheSelection) {
    const struct {
        const char* name;
        CardMode mode;
        bool change;
        bool foreign;
        CardMode after;
    } cases[] = {
        {"a new selection leaves a build menu", {12, 0}, true, false, {}},
        {"the same selection keeps it", {12, 0}, false, false, {12, 0}},
        {"a new selection keeps targeting", {2, 0}, true, false, {2, 0}},
        {"a foreign first unit ends targeting", {2, 0}, false, true, {}},
    };
    for (const auto& c : cases) {
        Panel p;
        ASSERT_TRUE(p.ok());
        p.select(2);
        // This frame records the selection. Without it the next frame would take even an unchanged
        // selection for a new one and drop the build menu.
        p.frame({});
        p.panel().mode = c.mode;
        if (c.change) p.select(2, 8, 8);
        // The other player's unit goes to the front because the first unit decides the card;
        // behind the viewer's unit it would not end the targeting.
        if (c.foreign)
            p.core().game_screen->selection.insert(p.core().game_screen->selection.begin(),
                                                   add_unit(p.world(), 2, 1, 12, 12));
        p.frame({});
        EXPECT_EQ(p.panel().mode, c.after) << c.name;
    }
}

TEST(CommandPanel, TrainShortOfGoldGivesANoticeOnly) {
    Panel p;
    ASSERT_TRUE(p.ok());
    // The fixture's building types get the building flag here, so that the farm and the barracks
    // below count as buildings.
    for (std::uint8_t t = udta::kTypeFirstBuilding; t <= udta::kTypeLastBuilding; ++t)
        p.world().unit_types[t].flags |= udta::kFlagBuilding;
    p.world().unit_types[0].gold_cost = 600;
    // Bit 0 of the mask allows unit type 0, the one that the hot key F trains.
    p.world().players[0].alow_units = 1;
    // Without a source of food the paid press further down would end in notice 438 instead of a
    // command.
    add_unit(p.world(), 58, 0, 10, 10);  // food
    p.select(60);
    p.world().players[0].gold = 10;
    p.key(InputKey::letter('F'));
    EXPECT_TRUE(p.panel().handled);
    EXPECT_TRUE(p.game().commands.empty());
    // 10 gold against a cost of 600 gives exactly one notice, 439, yet the key still counts as
    // handled.
    EXPECT_EQ(p.game().messages, std::vector<Notice>{Notice{Notice::Stat{439}}});
    EXPECT_EQ(p.panel().mode, CardMode{});
    p.world().players[0].gold = 1000;
    p.key(InputKey::letter('F'));
    EXPECT_EQ(p.game().commands.size(), 1u) << "paid, it trains";
}

TEST(CommandPanel, NothingWithoutAWindow) {
    Panel p;
    ASSERT_TRUE(p.ok());
    p.select(0);
    // With a window the same key would put the card into Move's targeting, so the missing window
    // alone makes the difference.
    p.core().input.metrics.scale_mode = sdl::kNoWindow;
    p.key(InputKey::letter('M'));
    EXPECT_FALSE(p.panel().handled);
    EXPECT_EQ(p.panel().mode, CardMode{});
}

TEST(PanelTargets, ThePanelAsTheTouchLayerSeesIt) {
    Panel p;
    ASSERT_TRUE(p.ok());
    p.select(0);
    const auto targets = [&](std::optional<std::array<float, 2>> at, bool pressing) {
        std::optional<panel::PicturePoint> point;
        if (at) point = panel::PicturePoint{(*at)[0], (*at)[1]};
        return panel::input(p.core(), point, pressing);
    };
    const panel::PanelTargets t = targets(std::nullopt, false);
    std::vector<std::uint32_t> present;
    for (const panel::SlotTarget& s : t.slots) present.push_back(s.present);
    // A lone fighter fills the first five slots: Move, Stop, Attack, Patrol and Stand ground.
    EXPECT_EQ(present, (std::vector<std::uint32_t>{1, 1, 1, 1, 1, 0, 0, 0, 0}));
    // Slot 4 is the middle one: the columns start at 5 and repeat every 56, so x is 61; the rows
    // repeat every 47.
    EXPECT_EQ(t.slots[4].x, 61);
    EXPECT_EQ(t.slots[4].y, 310 + 47);
    EXPECT_EQ(t.slots[4].w, 54u);
    EXPECT_EQ(t.slots[4].h, 46u);
    EXPECT_EQ(t.minimap.present, 1u);
    EXPECT_EQ(t.viewport.rect.x, 176);
    EXPECT_FALSE(t.hit);
    EXPECT_FALSE(t.targeting);
    EXPECT_TRUE(targets(p.slot_point(2), true).hit) << "a touch on a button";
    EXPECT_FALSE(targets(p.slot_point(2), false).hit) << "only while pressing";
    EXPECT_FALSE(targets(p.slot_point(6), true).hit) << "an empty slot";
    EXPECT_FALSE(targets(std::array<float, 2>{400, 200}, true).hit) << "bare ground";
    // Mode 11 places a building, here type 58. It stays set to the end of the test, so the later
    // expectations hold in spite of a waiting placement.
    p.panel().mode = {11, 58};
    EXPECT_TRUE(targets(std::nullopt, false).targeting);
    p.core().game_screen->selection.clear();
    for (const panel::SlotTarget& s : targets(std::nullopt, false).slots)
        EXPECT_EQ(s.present, 0u) << "no selection, no buttons";
    // Without a valid layout there are no positions to report, so each target stays at its default
    // and even the point on a former button hits nothing.
    p.core().hud->layout.valid = false;
    const panel::PanelTargets none = targets(p.slot_point(2), true);
    EXPECT_EQ(none.minimap.present, 0u);
    EXPECT_EQ(none.viewport.present, 0u);
    EXPECT_FALSE(none.hit);
    EXPECT_FALSE(none.targeting);
}

TEST(GroupTabs, TheGroupsWithStandingUnits) {
    world::World w = testkit::sim_world();
    const std::uint32_t a = add_unit(w, 0, 0, 1, 1), b = add_unit(w, 0, 0, 2, 2);
    const std::uint32_t dead = add_unit(w, 0, 0, 3, 3);
    testkit::unit_of(w, dead).dying = true;
    auto& groups = w.groups[0].control_groups;
    // The id 9999 belongs to no unit and must not be counted, so group 1 shows 2. Group 3 holds
    // only a dying unit and gets no tab at all.
    groups[1] = {a, b, 9999};
    groups[3] = {dead};
    groups[9] = {b};
    groups[10] = {a};  // past the tabs
    EXPECT_EQ(group_tabs(w, 0), (std::vector<GroupTab>{{1, 2}, {9, 1}}));
    // A seat past the last player gives an empty list and no access out of range.
    EXPECT_TRUE(group_tabs(w, 16).empty());
    const Rect viewport{100, 10, 400, 300};
    const std::vector<GroupTab> tabs{{1, 2}, {9, 1}};
    EXPECT_EQ(panel::group_tab_at(viewport, tabs, 104, 14), 1);
    // The second tab runs from x 144 to 179 and down to y 27, so this is its last pixel; 180 and
    // 28 in the next checks already miss.
    EXPECT_EQ(panel::group_tab_at(viewport, tabs, 179, 27), 9);
    EXPECT_EQ(panel::group_tab_at(viewport, tabs, 180, 20), std::nullopt);
    EXPECT_EQ(panel::group_tab_at(viewport, tabs, 144, 28), std::nullopt);
    // A third tab would begin at 184, but the list has only two entries.
    EXPECT_EQ(panel::group_tab_at(viewport, tabs, 184, 20), std::nullopt) << "no third tab";
}

TEST(PanelTargets, HitSlot) {
    EXPECT_EQ(panel::hit_slot(0, 300, 5, 300), 0);
    // A button covers 54 by 46 pixels from (5, 300), and the right and bottom edges are exclusive:
    // 58.9 and 345.9 still hit, 59 and 346 do not.
    EXPECT_EQ(panel::hit_slot(0, 300, 58.9f, 345.9f), 0);
    EXPECT_EQ(panel::hit_slot(0, 300, 59, 300), std::nullopt) << "the gap between columns";
    EXPECT_EQ(panel::hit_slot(0, 300, 61, 346), std::nullopt) << "the gap between rows";
    // Slot 8 starts at 5 + 2 * 56 = 117 and 300 + 2 * 47 = 394, which makes (170, 439) its last
    // pixel.
    EXPECT_EQ(panel::hit_slot(0, 300, 170, 439), 8);
    EXPECT_EQ(panel::hit_slot(0, 300, 4, 310), std::nullopt);
}

}  // namespace
}  // namespace kh::game
