/*
 * Drives the game screen one simulated frame at a time and checks what the pointer leaves behind:
 * commands, panel mode, cursor, view centre, selection, sounds and notices. The PointerInput tests
 * set up a Screen first (units, selection, extras, card mode, tick), then feed it clicks or single
 * frames, and read the state afterwards. Commands, sound cues and the card mode last from one
 * frame to the next within a Screen, so longer tests clear or reset them between steps, while the
 * table tests build a new Screen for each row. The last tests call the helpers for double clicks,
 * cursor choice, screen regions and tile conversion directly, with the edge values a whole frame
 * would hardly reach.
 */
#include "client/game/game_pointer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "client/core/core.h"
#include "client/game/game_layout.h"
#include "client/game/messages.h"
#include "client/game/mouse.h"
#include "client/game/pointer_fixture.h"
#include "client/game/view.h"
#include "client/script/scene_run.h"  // upward: the scene run the core holds
#include "testkit/sim_world.h"

namespace kh::game {
namespace {

using core::Cursor;
using core::CursorKind;
using input::Button;
using panel::CardMode;
using sdl::InputKey;
using sdl::KeyKind;
using testing::kLeft;
using testing::kRight;
using testing::on_minimap;
using testing::on_tile;
using testing::Screen;
using testkit::kFarm;
using testkit::kFootman;
using testkit::kHall;
using testkit::kWorker;
using world::Command;

// Both rows are indexes into the core's extras, which the tests set to 1 or 0. Shift queueing and
// rally points are switched elsewhere, in the world's rules, so a test must pick the right one of
// the two places.
constexpr std::uint8_t kSmartAttackMoveRow = 4;
constexpr std::uint8_t kMinimapPingRow = 13;
const InputKey kShift = InputKey::of(KeyKind::LeftShift);
const InputKey kAlt = InputKey::of(KeyKind::RightAlt);

// A network game's session that records its pings.
class PingingSession final : public LocalSession {
  public:
    bool is_network() const override { return true; }
    void send_ping(std::uint32_t x, std::uint32_t y) override { pings.push_back({x, y}); }
    // Pings in the order they were sent, as minimap tiles: a click at on_minimap(30, 40) is
    // recorded as {30, 40}.
    std::vector<std::array<std::uint32_t, 2>> pings;
};

// Unit ids exist only once a case has set up its world, so set_up returns the ones its expected
// commands must name. Cases that name no unit leave them at 0.
struct Ids {
    std::uint32_t a = 0;
    std::uint32_t b = 0;
};

// Every case makes the same right click on tile (8, 8); only the units, the extras and the held
// keys differ. The whole command list is compared, so a surplus command fails a case just as a
// lacking one does.
TEST(PointerInput, RightClickOrders) {
    const struct {
        const char* name;
        std::function<Ids(Screen&)> set_up;  // then a right click on tile (8, 8)
        std::vector<InputKey> keys;
        std::function<std::vector<Command>(const Ids&)> sent;
    } cases[] = {
        {"on the only selected unit itself: nothing",
         [](Screen& s) { return Ids{s.select(kFootman, 8, 8)}; },
         {},
         [](const Ids&) { return std::vector<Command>{}; }},
        {"on one of two selected units: a smart order at it",
         [](Screen& s) {
             // The order of the two calls does not matter to the click, but the id returned must
             // be that of the unit standing on (8, 8), because the order names it as its target.
             const std::uint32_t a = s.select(kFootman, 8, 8);
             s.select(kFootman, 3, 3);
             return Ids{a};
         },
         {},
         [](const Ids& i) {
             return std::vector<Command>{Command::SmartOrder{0, i.a, {8, 8}}};
         }},
        {"bare ground, attackers only, smart attack-move: an attack-move",
         [](Screen& s) {
             s.core().extras[kSmartAttackMoveRow] = 1;
             s.select(kFootman, 3, 3);
             s.select(kFootman, 4, 3);
             return Ids{};
         },
         {},
         [](const Ids&) {
             // The 8 is the same action code that the card's Attack mode sends in TargetedActions;
             // there is no target unit, only the tile.
             return std::vector<Command>{Command::OrderSelection{0, 8, std::nullopt, {8, 8}}};
         }},
        {"a worker among them: a smart order",
         [](Screen& s) {
             s.core().extras[kSmartAttackMoveRow] = 1;
             s.select(kFootman, 3, 3);
             // One worker in the selection is enough to turn the attack-move into a smart order,
             // although the extra is on and the other unit is a footman.
             s.select(kWorker, 4, 3);
             return Ids{};
         },
         {},
         [](const Ids&) {
             return std::vector<Command>{Command::SmartOrder{0, std::nullopt, {8, 8}}};
         }},
        {"a unit target is always a smart order",
         [](Screen& s) {
             s.core().extras[kSmartAttackMoveRow] = 1;
             s.select(kFootman, 3, 3);
             // The extra is on and only an attacker is selected, so the enemy on the tile is the
             // one thing that keeps this from being an attack-move.
             return Ids{s.add(kFootman, 1, 8, 8)};
         },
         {},
         [](const Ids& i) {
             return std::vector<Command>{Command::SmartOrder{0, i.a, {8, 8}}};
         }},
        {"Shift without the shift-queue extra: not queued",
         [](Screen& s) { return Ids{s.select(kFootman, 3, 3)}; },
         {kShift},
         [](const Ids&) {
             return std::vector<Command>{Command::SmartOrder{0, std::nullopt, {8, 8}}};
         }},
        {"Shift with it: queued",
         [](Screen& s) {
             s.world().rules.extras.shift_queued_orders = true;
             return Ids{s.select(kFootman, 3, 3)};
         },
         {kShift},
         [](const Ids&) {
             // Queueing wraps the same smart order in an outer command; the inner order is the one
             // sent without Shift.
             return std::vector<Command>{Command::Queued{
                 0, world::InnerCommand(Command::SmartOrder{0, std::nullopt, {8, 8}})}};
         }},
        {"an enemy's unit selected: nothing",
         [](Screen& s) {
             const std::uint32_t id = s.add(kFootman, 1, 3, 3);
             // The id goes straight into the selection because the unit belongs to player 1, and
             // orders are given only for the local player's units, here player 0.
             s.screen().selection = {id};
             return Ids{};
         },
         {},
         [](const Ids&) { return std::vector<Command>{}; }},
        {"nothing selected: nothing",
         [](Screen&) { return Ids{}; },
         {},
         [](const Ids&) { return std::vector<Command>{}; }},
        {"a rally point for each selected building that takes one",
         [](Screen& s) {
             s.world().rules.extras.rally_points = true;
             const std::uint32_t a = s.select(kHall, 2, 2);
             // The farm stands between the two halls in the selection and takes no rally point. It
             // must be skipped without ending the walk, so that the second hall still gets its
             // command, in selection order.
             s.select(kFarm, 5, 2);
             const std::uint32_t b = s.select(kHall, 2, 5);
             return Ids{a, b};
         },
         {},
         [](const Ids& i) {
             return std::vector<Command>{Command::SetRallyPoint{0, i.a, std::nullopt, {8, 8}},
                                         Command::SetRallyPoint{0, i.b, std::nullopt, {8, 8}}};
         }},
    };
    for (const auto& c : cases) {
        // A new Screen for each case keeps extras, selection and commands of one row from reaching
        // the next.
        Screen s;
        ASSERT_TRUE(s.ok());
        const Ids ids = c.set_up(s);
        s.click(kRight, on_tile(8, 8), c.keys);
        EXPECT_EQ(s.commands(), c.sent(ids)) << c.name;
    }
}

// A right click answers in one of two ways: a marker on the ground when there is no target, or a
// flash of the target unit. The steps share one Screen, so each looks at the latest command or at
// a marker reset beforehand.
TEST(PointerInput, FeedbackMarksTheTargetOrTheGround) {
    Screen s;
    ASSERT_TRUE(s.ok());
    const std::uint32_t own = s.select(kFootman, 3, 3);
    // The count is taken before the click, so the check rests only on what the click adds.
    const std::size_t voices = s.world().view.sound_events.size();
    // The map view begins at (176, 16) on the screen, so this is map point (100.7, 200.2). The
    // marker keeps it as (100, 200), with the fractions dropped.
    s.click(kRight, {176 + 100.7f, 16 + 200.2f});
    EXPECT_EQ(s.screen().order_marker, (OrderMarker{1, 100, 200, 0})) << "at the map point";
    EXPECT_EQ(s.world().view.sound_events.size(), voices + 1) << "the acknowledgement of " << own;

    const std::uint32_t enemy = s.add(kFootman, 1, 9, 9);
    // Cleared so that an inactive marker below proves the click on the enemy set none; the one
    // from the first click would otherwise still be there.
    s.screen().order_marker = {};
    s.click(kRight, on_tile(9, 9));
    EXPECT_EQ(testkit::unit_of(s.world(), enemy).flash_timer, 31);
    EXPECT_EQ(s.screen().order_marker.active, 0u) << "a target flashes instead";

    s.click(kRight, on_minimap(10, 20));
    EXPECT_EQ(s.commands().back(), Command(Command::SmartOrder{0, std::nullopt, {10, 20}}));
    // The marker of a minimap order lies 8 map pixels in from the corner on both axes: tile (10,
    // 20) gives (328, 648). The targeted action further down gives (320, 640) for the same tile.
    EXPECT_EQ(s.screen().order_marker, (OrderMarker{1, 10 * 32 + 8, 20 * 32 + 8, 0}))
        << "a minimap order marks near the tile's corner";

    s.panel().mode = {0, 0};  // Move
    s.click(kLeft, on_minimap(10, 20));
    EXPECT_EQ(s.commands().back(), Command(Command::OrderSelection{0, 3, std::nullopt, {10, 20}}));
    EXPECT_EQ(s.screen().order_marker, (OrderMarker{1, 10 * 32, 20 * 32, 0}))
        << "a minimap action marks the tile's corner";
    EXPECT_EQ(s.panel().mode.kind, panel::kNormalMode);
}

// A left click completes the card's pending action. The mode holds a kind and a second value:
// kinds 0 to 7 each send a fixed code, while kind 8 sends the second value itself, so {8, 44}
// sends 44.
TEST(PointerInput, TargetedActions) {
    const struct {
        const char* name;
        CardMode mode;
        bool on_unit;
        // Repair needs a unit: on bare ground the click sends nothing, yet the mode still ends.
        std::optional<std::uint8_t> action;  // none: nothing sent
        // Whether the command names the farm. Attack ground is clicked on the farm but sends only
        // the tile.
        bool targeted;
    } cases[] = {
        {"Move at a unit", {0, 0}, true, 3, true},
        {"Attack on the ground", {1, 0}, false, 8, false},
        {"Patrol", {2, 0}, false, 5, false},
        {"Harvest", {3, 0}, false, 23, false},
        {"Repair on bare ground ends without a command", {4, 0}, false, std::nullopt, false},
        {"Repair at a unit", {4, 0}, true, 27, true},
        {"Attack ground never names the unit", {5, 0}, true, 17, false},
        {"Demolish", {6, 0}, true, 19, true},
        {"Unload at", {7, 0}, false, 29, false},
        {"a cast sends its spell", {8, 44}, true, 44, true},
    };
    for (const auto& c : cases) {
        Screen s;
        ASSERT_TRUE(s.ok());
        s.select(kWorker, 3, 3);
        const std::uint32_t farm = s.add(kFarm, 1, 8, 8);
        s.panel().mode = c.mode;
        // Tile (12, 3) is bare ground, away from both the farm and the worker.
        s.click(kLeft, c.on_unit ? on_tile(8, 8) : on_tile(12, 3));
        EXPECT_EQ(s.panel().mode.kind, panel::kNormalMode) << c.name;
        std::vector<Command> sent;
        const Point tile = c.on_unit ? Point{8, 8} : Point{12, 3};
        if (c.action)
            sent.push_back(Command::OrderSelection{
                0, *c.action, c.targeted ? world::OptionalUnit{farm} : std::nullopt, tile});
        EXPECT_EQ(s.commands(), sent) << c.name;
        if (c.on_unit) {
            // The flash follows from a command having been sent over a unit and not from the
            // command naming it: Attack ground leaves its target empty, and the farm still
            // flashes.
            EXPECT_EQ(testkit::unit_of(s.world(), farm).flash_timer, c.action ? 31 : 0) << c.name;
        }
        // The press is used up by the action. If it also began a drag, the release could change
        // the selection that was just given its order.
        EXPECT_FALSE(s.screen().map_press.down) << c.name << ": no drag starts";
    }
}

// Covers the clicks that complete nothing. A right click drops the pending mode wherever these
// cases make it, on the map, the side panel or the top bar, while a left click off the map leaves
// a placement alone.
TEST(PointerInput, TheWaitingModeAndCancelling) {
    const struct {
        const char* name;
        CardMode mode;
        Button button;
        std::array<float, 2> at;
        // The whole mode is compared, second value included, so cancelling {11, kFarm} must also
        // drop the building type.
        CardMode after;
    } cases[] = {
        {"kind 10: a left click completes nothing", {10, 0}, kLeft, on_tile(8, 8), {10, 0}},
        {"kind 10: a right click cancels it", {10, 0}, kRight, on_tile(8, 8), {}},
        {"targeting: a right click on the map cancels", {1, 0}, kRight, on_tile(8, 8), {}},
        {"placement: a right click on the side panel cancels", {11, kFarm}, kRight, {20, 300}, {}},
        {"placement: a left click on the side panel does not",
         {11, kFarm},
         kLeft,
         {20, 300},
         {11, kFarm}},
        {"placement: a right click on the top bar cancels", {11, kFarm}, kRight, {300, 5}, {}},
    };
    for (const auto& c : cases) {
        Screen s;
        ASSERT_TRUE(s.ok());
        s.select(kWorker, 3, 3);
        s.panel().mode = c.mode;
        s.click(c.button, c.at);
        EXPECT_EQ(s.panel().mode, c.after) << c.name;
        // A cancelling right click is spent on the cancel; the selected worker must not be sent to
        // the tile as well.
        EXPECT_TRUE(s.commands().empty()) << c.name;
    }
}

// Kind 11 is a placement, with the building type as its second value. Each frame updates the site
// under the pointer, and a left click sends the build order if the site fits. The placement ends
// after a plain order, but goes on after a queued or a refused one.
TEST(PointerInput, PlacingABuilding) {
    Screen s;
    ASSERT_TRUE(s.ok());
    const std::uint32_t worker = s.select(kWorker, 3, 3);
    s.panel().mode = {11, kFarm};
    s.frame({on_tile(6, 5)});
    EXPECT_EQ(s.panel().placement_cursor.valid, true);
    EXPECT_EQ(s.panel().placement_cursor.x, 6);
    EXPECT_EQ(s.panel().placement_cursor.y, 5);
    // A point on the side panel has no map tile, so the last site, (6, 5), is kept.
    s.frame({std::array<float, 2>{20, 300}});
    EXPECT_EQ(s.panel().placement_cursor.x, 6) << "off the map view the site stays";

    s.click(kLeft, on_tile(6, 5));
    EXPECT_EQ(s.commands(), (std::vector<Command>{Command::Build{0, worker, kFarm, {6, 5}}}));
    EXPECT_EQ(s.game().sound_cues, std::vector<std::uint8_t>{mouse::kSiteFitsCue});
    EXPECT_EQ(s.panel().mode.kind, panel::kNormalMode);
    // The site is marked invalid by the frame after the placement ends, so this extra frame has to
    // run before the check.
    s.frame({on_tile(6, 5)});
    EXPECT_FALSE(s.panel().placement_cursor.valid) << "no site without a placement";

    // Queued, the placement goes on; a refused site gives its notice and keeps it too.
    s.commands().clear();
    s.game().sound_cues.clear();
    s.world().rules.extras.shift_queued_orders = true;
    // The first build order ended the placement, so it must be started again.
    s.panel().mode = {11, kFarm};
    s.click(kLeft, on_tile(9, 5), {kShift});
    EXPECT_EQ(s.commands(),
              (std::vector<Command>{Command::Queued{
                  0, world::InnerCommand(Command::Build{0, worker, kFarm, {9, 5}})}}));
    EXPECT_EQ(s.panel().mode, (CardMode{11, kFarm}));
    s.world().vision.explored.assign(s.world().vision.explored.size(), 0xf);  // all dark
    s.click(kLeft, on_tile(12, 5), {kShift});
    // The one command is the queued build from the step before; the list was not cleared in
    // between.
    EXPECT_EQ(s.commands().size(), 1u) << "an unexplored site sends nothing";
    EXPECT_EQ(s.game().sound_cues.back(), mouse::kSiteRefusedCue);
    EXPECT_FALSE(s.game().messages.empty());
    EXPECT_EQ(s.panel().mode, (CardMode{11, kFarm}));
}

// A start placement builds at its own tile, without a click, once the world reaches tick 2. The
// pointer rests on (1, 1) throughout, so a command for (6, 6) can come only from the stored site.
TEST(PointerInput, TheStartPlacement) {
    const struct {
        const char* name;
        std::int32_t x, y;
        std::vector<std::uint8_t> cues;
        std::vector<Notice> notices;
        CardMode after;
    } cases[] = {
        {"a free site: built once", 6, 6, {mouse::kSiteFitsCue}, {}, {9, kFarm}},
        {"off the map: refused, the placement stays",
         63,
         63,
         {mouse::kSiteRefusedCue},
         {Notice{Notice::Stat{442}}},
         {11, kFarm}},
    };
    for (const auto& c : cases) {
        Screen s;
        ASSERT_TRUE(s.ok());
        const std::uint32_t worker = s.select(kWorker, 3, 3);
        s.panel().mode = {11, kFarm};
        s.panel().start_placement = {true, c.x, c.y, true};
        s.world().tick = 1;
        // Runs a frame at tick 1, when the placement must still wait: no cue for a fit or for a
        // refusal.
        s.frame({on_tile(1, 1)});
        EXPECT_TRUE(s.game().sound_cues.empty()) << c.name << ": not before tick 2";
        s.world().tick = 2;
        s.frame({on_tile(1, 1)});
        // The second frame at the same tick shows that the attempt is made once. A repeat would
        // double the cue, and with it the command or the notice.
        s.frame({on_tile(1, 1)});
        std::vector<Command> sent;
        // The expected command is derived from the expected cue; each row lists one cue, so
        // front() has an element to read.
        if (c.cues.front() == mouse::kSiteFitsCue)
            sent.push_back(Command::Build{0, worker, kFarm, {c.x, c.y}});
        EXPECT_EQ(s.commands(), sent) << c.name;
        EXPECT_EQ(s.game().sound_cues, c.cues) << c.name;
        EXPECT_EQ(s.game().messages, c.notices) << c.name;
        EXPECT_EQ(s.panel().mode, c.after) << c.name;
    }
}

// Alt and a click on the minimap send a ping when the extra is on. Such a click is used up as a
// ping: it neither moves the view nor orders the selected footman.
TEST(PointerInput, MinimapPings) {
    Screen s;
    ASSERT_TRUE(s.ok());
    auto session = std::make_unique<PingingSession>();
    // The game takes ownership of the session below; this reference stays usable because the
    // object itself does not move, only the pointer to it.
    PingingSession& pinging = *session;
    s.game().session = std::move(session);
    s.core().extras[kMinimapPingRow] = 1;
    s.select(kFootman, 3, 3);
    const float centre = s.view().centre_x;
    const struct {
        std::uint32_t tick;
        std::size_t pings;
    } steps[] = {{100, 1}, {111, 1}, {112, 2}, {113, 2}};
    for (const auto& step : steps) {
        s.world().tick = step.tick;
        s.click(kLeft, on_minimap(30, 40), {kAlt});
        EXPECT_EQ(pinging.pings.size(), step.pings) << "tick " << step.tick;
    }
    EXPECT_EQ(pinging.pings.front(), (std::array<std::uint32_t, 2>{30, 40}));
    EXPECT_EQ(s.view().centre_x, centre) << "a ping never centres the view";
    EXPECT_FALSE(s.screen().minimap_drag);
    // Still tick 113, so the wait is running and no ping goes out, which keeps the count at 2 for
    // the last check. The click is used up all the same and gives no order.
    s.click(kRight, on_minimap(30, 40), {kAlt});
    EXPECT_TRUE(s.commands().empty()) << "a right ping is a ping too";

    // Far more than 12 ticks after the last ping, so only the extra being off can hold this one
    // back.
    s.world().tick = 200;
    s.core().extras[kMinimapPingRow] = 0;
    s.click(kLeft, on_minimap(30, 40), {kAlt});
    EXPECT_EQ(pinging.pings.size(), 2u) << "the extra is off";
    EXPECT_NE(s.view().centre_x, centre) << "so the press centres the view";
}

// A left press on the minimap starts a drag that centres the view on the pointer's tile until the
// button is released. The frame's lists are the buttons pressed, released and held, in that order.
TEST(PointerInput, TheMinimapMovesTheView) {
    Screen s;
    ASSERT_TRUE(s.ok());
    // A 14 × 14 tile view centred on minimap tile (30, 30): its top-left tile is (23, 23).
    s.frame({on_minimap(30, 30), {kLeft}, {}, {kLeft}});
    EXPECT_TRUE(s.screen().minimap_drag);
    // The centre is the top-left tile in map pixels plus half the view: 14 tiles of 32 are 448,
    // half is 224, and 23 * 32 + 224 = 960.
    EXPECT_EQ(s.view().centre_x, 23 * 32 + 224);
    EXPECT_EQ(s.view().centre_y, 23 * 32 + 224);
    s.frame({on_minimap(40, 30), {}, {}, {kLeft}});
    EXPECT_EQ(s.view().centre_x, 33 * 32 + 224) << "the drag follows the pointer";
    // The release comes with the pointer at another tile, (60, 60), and that tile must not be
    // taken as a last step of the drag.
    s.frame({on_minimap(60, 60), {}, {kLeft}, {}});
    EXPECT_FALSE(s.screen().minimap_drag);
    EXPECT_EQ(s.view().centre_x, 33 * 32 + 224) << "released, the view stays";
    // Centred on tile 63 the view would start at 56. It is held at 50, so that its 14 tiles end at
    // 64, the edge of the map.
    s.frame({on_minimap(63, 63), {kLeft}, {}, {kLeft}});
    EXPECT_EQ(s.view().centre_x, 50 * 32 + 224) << "held inside the map";

    s.panel().second_mouse_style = true;
    s.frame({on_tile(3, 4), {kRight}, {}, {}});
    // The view centres on the middle of the clicked tile: tile 3 spans 96 to 128, so the centre is
    // 112.
    EXPECT_EQ(s.view().centre_x, 3.5f * 32);
    EXPECT_EQ(s.view().centre_y, 4.5f * 32);
    EXPECT_TRUE(s.commands().empty()) << "the second style centres instead of ordering";
}

TEST(PointerInput, PressesAreIgnoredWhilePausedOrScrolling) {
    for (const bool paused : {false, true}) {
        Screen s;
        ASSERT_TRUE(s.ok());
        s.select(kFootman, 3, 3);
        s.world().paused = paused;
        // Each pass tests one cause alone: the first scrolls with edge direction 1 while the game
        // runs, the second is paused with no scrolling.
        s.core().scroll.emplace().edge_dir = {static_cast<std::int8_t>(paused ? 0 : 1), 0};
        s.click(kRight, on_tile(8, 8));
        s.frame({on_tile(8, 8), {kLeft}, {}, {kLeft}});
        EXPECT_TRUE(s.commands().empty()) << paused;
        EXPECT_FALSE(s.screen().map_press.down) << paused << ": no drag starts";
    }
}

// A press alone only starts a drag; the selection is made on release. The loop runs under both
// rule sets because double clicks count only under the enhanced ones.
TEST(PointerInput, ClicksAndDoubleClicksSelect) {
    for (const bool enhanced : {true, false}) {
        Screen s;
        ASSERT_TRUE(s.ok());
        s.world().rules.enhanced = enhanced;
        const std::uint32_t id = s.add(kFootman, 0, 8, 8);
        s.frame({on_tile(8, 8), {kLeft}, {}, {kLeft}});
        EXPECT_TRUE(s.screen().map_press.down);
        s.frame({on_tile(8, 8), {}, {kLeft}, {}});
        EXPECT_FALSE(s.screen().map_press.down);
        EXPECT_EQ(s.screen().selection, std::vector<std::uint32_t>{id}) << enhanced;
        // Stops the test here if no command came, since back() on an empty list is undefined.
        ASSERT_FALSE(s.commands().empty());
        EXPECT_EQ(s.commands().back().index(), 21u) << "the world hears of it";

        // A second press 0.5 s later and 4 map pixels away.
        s.core().clock.total.nanos += 500'000'000;
        const std::array<float, 2> near = on_tile(8, 8);
        s.frame({std::array<float, 2>{near[0] + 4, near[1] - 4}, {kLeft}, {}, {kLeft}});
        EXPECT_EQ(s.screen().map_press.double_click, enhanced);
        // The left button is released in this frame, but without a pointer position the frame is
        // skipped, so the press stays down.
        s.frame({{}, {}, {kLeft}, {}});
        EXPECT_TRUE(s.screen().map_press.down) << "without a pointer the frame does nothing";
    }
}

// The drag box runs from the press to the pointer in whole map pixels, and reaches the scene only
// when the view is drawn. Pressing in the middle of tile 2 gives 2 * 32 + 16 = 80, and the pointer
// at (170.5, 140.9) gives (170, 140).
TEST(PointerInput, TheMapViewDrawsTheDragBox) {
    Screen s;
    ASSERT_TRUE(s.ok());
    const view::DragBox none;
    s.frame({on_tile(2, 2), {kLeft}, {}, {kLeft}});
    s.frame({std::array<float, 2>{176 + 170.5f, 16 + 140.9f}, {}, {}, {kLeft}});
    view::draw(s.core());
    EXPECT_EQ(s.core().view_frames.scene.drag_box, (view::DragBox{true, 80, 80, 170, 140}));
    s.frame({on_tile(5, 4), {}, {kLeft}, {}});
    view::draw(s.core());
    EXPECT_EQ(s.core().view_frames.scene.drag_box, none) << "released";
}

TEST(MapPress, DoubleClicksByTimeAndDistance) {
    const struct {
        const char* name;
        double second;
        float dx, dy;
        bool enhanced;
        bool twice;
    } cases[] = {
        {"0.5 s and 4 pixels", 10.5, 4, -4, true, true},
        {"later", 10.5001, 0, 0, true, false},
        {"farther", 10.1, 4.01f, 0, true, false},
        {"under the Classic rules never", 10.1, 0, 0, false, false},
    };
    for (const auto& c : cases) {
        mouse::MapPress press;
        mouse::remember_press(press, 100, 100, 10, false, false, c.enhanced);
        EXPECT_FALSE(press.double_click) << c.name;
        mouse::remember_press(press, 100 + c.dx, 100 + c.dy, c.second, true, false, c.enhanced);
        EXPECT_EQ(press.double_click, c.twice) << c.name;
        EXPECT_TRUE(press.down && press.shift && !press.ctrl) << c.name;
        // Each press is remembered as the previous one, whether or not it made a double click, so
        // the next is measured from it.
        EXPECT_EQ(press.previous->time, c.second) << c.name;
    }
}

// The frame puts its cursor into the HUD, and clears it when there is no pointer, window, layout
// or map view. A frame that shows no cursor for want of a layout or view gives no orders either.
TEST(PointerInput, TheCursorOfTheFrame) {
    Screen s;
    ASSERT_TRUE(s.ok());
    s.add(kFootman, 1, 8, 8);
    s.frame({on_tile(8, 8)});
    ASSERT_TRUE(s.core().hud->cursor.has_value());
    EXPECT_EQ(s.core().hud->cursor->shape, (Cursor{CursorKind::Magnify}));
    EXPECT_EQ(s.core().hud->cursor->x, 176 + 8 * 32 + 16);
    s.panel().mode = {1, 0};
    s.frame({on_tile(8, 8)});
    EXPECT_EQ(s.core().hud->cursor->shape, (Cursor{CursorKind::TargetOther}));
    s.frame({on_minimap(1, 1)});
    EXPECT_EQ(s.core().hud->cursor->shape, (Cursor{CursorKind::TargetNone}));
    // Each axis is held in the 640 by 480 picture on its own: 1000 becomes 639 and -50 becomes 0.
    s.frame({std::array<float, 2>{1000, -50}});
    EXPECT_EQ(s.core().hud->cursor->x, 639) << "held inside the picture";
    EXPECT_EQ(s.core().hud->cursor->y, 0);

    s.frame({});
    EXPECT_FALSE(s.core().hud->cursor.has_value()) << "no pointer, no cursor";
    s.core().input.metrics.scale_mode = sdl::kNoWindow;
    s.frame({on_tile(8, 8)});
    EXPECT_FALSE(s.core().hud->cursor.has_value()) << "no window";
    s.core().input.metrics.scale_mode = sdl::kScaleWhole;
    s.core().hud->layout.valid = false;
    s.frame({on_tile(8, 8), {kRight}, {kRight}, {}});
    EXPECT_FALSE(s.core().hud->cursor.has_value()) << "no layout";
    s.core().hud->layout.valid = true;
    s.view().state = kNoMapView;
    // With an own unit selected, the right click below would normally send an order, which gives
    // the check for no commands its meaning.
    s.select(kFootman, 3, 3);
    s.frame({on_tile(8, 8), {kRight}, {kRight}, {}});
    EXPECT_FALSE(s.core().hud->cursor.has_value()) << "no view";
    EXPECT_TRUE(s.commands().empty());
}

// The rules are tried in order and the first that fits wins. The early rows keep the conditions of
// later rules set as well: the waiting row is also paused, at an edge and over a unit.
TEST(ChooseCursor, TheSevenRules) {
    using mouse::CursorClass;
    using mouse::Targeting;
    // Owners of the units under the pointer, where the last entry decides. All three lists begin
    // with player 3, yet with player 0 as the local one they give the own, neutral and enemy
    // cursor, 15 being the neutral owner.
    const std::vector<std::uint8_t> none, own{3, 0}, neutral{3, 15}, enemy{3};
    const struct {
        const char* name;
        // A reference to one of the lists above, which must therefore stay alive as long as the
        // table.
        const std::vector<std::uint8_t>& owners;
        std::array<std::int8_t, 2> edge;
        CursorClass where;
        Targeting mode;
        bool waiting, paused;
        Cursor cursor;
    } cases[] = {
        {"waiting first",
         enemy,
         {1, 0},
         CursorClass::Map,
         Targeting::None,
         true,
         true,
         {CursorKind::Watch}},
        {"then paused",
         enemy,
         {1, 0},
         CursorClass::Map,
         Targeting::None,
         false,
         true,
         {CursorKind::Arrow}},
        {"then the edge",
         enemy,
         {-1, 1},
         CursorClass::Map,
         Targeting::None,
         false,
         false,
         {CursorKind::Edge, -1, 1}},
        {"a unit on the map",
         enemy,
         {},
         CursorClass::Map,
         Targeting::None,
         false,
         false,
         {CursorKind::Magnify}},
        {"bare map",
         none,
         {},
         CursorClass::Map,
         Targeting::None,
         false,
         false,
         {CursorKind::Arrow}},
        {"targeting bare map",
         none,
         {},
         CursorClass::Map,
         Targeting::Target,
         false,
         false,
         {CursorKind::TargetNone}},
        {"targeting an own unit",
         own,
         {},
         CursorClass::Map,
         Targeting::Target,
         false,
         false,
         {CursorKind::TargetOwn}},
        {"targeting a neutral one",
         neutral,
         {},
         CursorClass::Map,
         Targeting::Target,
         false,
         false,
         {CursorKind::TargetNone}},
        {"targeting an enemy",
         enemy,
         {},
         CursorClass::Map,
         Targeting::Target,
         false,
         false,
         {CursorKind::TargetOther}},
        {"targeting on the minimap",
         none,
         {},
         CursorClass::Minimap,
         Targeting::Target,
         false,
         false,
         {CursorKind::TargetNone}},
        {"placing",
         enemy,
         {},
         CursorClass::Map,
         Targeting::Place,
         false,
         false,
         {CursorKind::Arrow}},
        {"the panel",
         enemy,
         {},
         CursorClass::Other,
         Targeting::Target,
         false,
         false,
         {CursorKind::Arrow}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mouse::choose_cursor(c.owners, c.edge, 0, c.where, c.mode, c.waiting, c.paused),
                  c.cursor)
            << c.name;
}

// Regions include their first pixel and exclude their end. The map is 448 pixels square from (176,
// 16), so 623 and 463 are its last pixels and 624 is outside; the minimap runs from 24 to 151
// across.
TEST(PointerRegion, TheFourRegionsInOrder) {
    Layout l = compute_layout({176, 16, 24, 136, 170, 150}, {640, 480});
    EXPECT_EQ(mouse::pointer_region(l, 24, 26), mouse::Region::Minimap);
    EXPECT_EQ(mouse::pointer_region(l, 151, 153), mouse::Region::Minimap);
    EXPECT_EQ(mouse::pointer_region(l, 152, 100), mouse::Region::Elsewhere) << "above the info box";
    EXPECT_EQ(mouse::pointer_region(l, 176, 16), mouse::Region::Map);
    EXPECT_EQ(mouse::pointer_region(l, 623, 463), mouse::Region::Map);
    EXPECT_EQ(mouse::pointer_region(l, 624, 100), mouse::Region::Elsewhere);
    EXPECT_EQ(mouse::pointer_region(l, 0, 160), mouse::Region::SidePanel);
    EXPECT_EQ(mouse::pointer_region(l, 175, 479), mouse::Region::SidePanel);
    EXPECT_EQ(mouse::pointer_region(l, 175, 480), mouse::Region::Elsewhere);
    // The side panel reaches from the info box's top to the bottom at 480. A top of 600 would make
    // its height -120, which counts as 0, so no point can fall in it.
    l.info.y = 600;
    EXPECT_EQ(mouse::pointer_region(l, 10, 600), mouse::Region::Elsewhere)
        << "height never below 0";
}

// Saturation matters because converting a float outside the integer's range is undefined in C++.
// 1e30 becomes 2147483647, which shifted right by 5 is 67108863, and NaN becomes 0.
TEST(TileOf, TruncatedSaturatedAndShifted) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(mouse::tile_of({63.9f, 64}), (std::array<std::int32_t, 2>{1, 2}));
    // -0.5 is cut to 0 and so lands in tile 0, while -1 stays negative and the shift rounds it
    // down to tile -1.
    EXPECT_EQ(mouse::tile_of({-0.5f, -1}), (std::array<std::int32_t, 2>{0, -1}));
    EXPECT_EQ(mouse::tile_of({1e30f, -1e30f}), (std::array<std::int32_t, 2>{67108863, -67108864}));
    EXPECT_EQ(mouse::tile_of({nan, nan}), (std::array<std::int32_t, 2>{0, 0}));
}

}  // namespace
}  // namespace kh::game
