/*
 * Checks how queued steps become screens and how a running game is left. The next_screen cases are
 * rows of a table: each fills a fresh FlowState, calls next_screen once per expected turn and
 * compares both the screen and the step left current. The leave_game cases use a test core instead
 * and look at the requested screen, the remaining queue and the campaign total. Data files exist
 * only where a row names them, which decides whether a video is shown or dropped.
 */
#include "client/frontend/flow.h"

#include <gtest/gtest.h>

#include <functional>

#include "client/core/test_core.h"
#include "client/frontend/acts.h"
#include "client/frontend/test_files.h"

namespace kh::frontend {
namespace {

using core::Screen;

// Covers both ends of each numbering. Entry 27 is mission 27 / 2 + 1 = 14, while 28 starts the
// expansion's count at 1 again.
TEST(FlowData, MissionMapsAndVideoFiles) {
    EXPECT_EQ(mission_map(0), "Campaign\\Human\\Human01.pud");
    EXPECT_EQ(mission_map(2), "Campaign\\Human\\Human02.pud");
    EXPECT_EQ(mission_map(27), "Campaign\\Orc\\Orc14.pud");
    EXPECT_EQ(mission_map(28), "Campaign\\XHuman\\2XHum01.pud");
    EXPECT_EQ(mission_map(51), "Campaign\\XOrc\\2XOrc12.pud");
    EXPECT_EQ(video_file(0), "Smk\\Dadavize.smk");
    EXPECT_EQ(video_file(12), "Smk\\OrcX_M.smk");
    // 13 equals kVideoCount, the first number past the table.
    EXPECT_EQ(video_file(13), std::nullopt);
}

// What one call of next_screen gives: the screen and the step left current.
struct Turn {
    Screen screen;
    FlowStep current;
};

// One row of the table below. The members with defaults come last, so a row can stop as soon as
// the rest do not matter to it.
struct Scenario {
    // Printed with the turn's index when a check fails, as that is the only way to tell which row
    // it was.
    const char* what;
    std::vector<FlowStep> queue;
    // May stop before the queue is used up; steps left after the last turn are not checked unless
    // the row's after function does so.
    std::vector<Turn> turns;
    // Runs once the queue is filled and before the first turn, to set results, marks and flags.
    std::function<void(FlowState&)> before = [](FlowState&) {};
    std::function<void(const FlowState&)> after = [](const FlowState&) {};
    // Applies to every turn of the row, as if Ctrl stayed down throughout.
    bool held = false;
    // Names of the files the data contains. With none, each video step is dropped, so the row for
    // a won 26 goes from the score straight to the finale.
    std::vector<std::string_view> files = {};
};

// In these rows kind 0 takes the campaign path of after_score, 1 leads to the menu and 2 to the
// menu after a network game.
GameResult result(std::uint8_t kind, std::uint8_t entry, bool won) {
    GameResult r;
    r.kind = kind;
    r.entry = entry;
    r.victory = won;
    // Set to agree with the entry; after_score works out the race from the entry and does not read
    // this field.
    r.race = entry % 2;
    return r;
}

// The flag makes next_screen call after_score itself instead of showing the score. It also drops
// acts and briefings, so a won or lost mission is followed directly by a Game screen.
void skip_with(FlowState& flow, GameResult record) {
    flow.skip_interludes = true;
    flow.last_result = record;
}

TEST(NextScreen, UnfoldsStepsIntoScreens) {
    // The expected Game steps are compared whole, so they need the exact map path, no
    // specification and the default command line flag.
    const step::Game human02{"Campaign\\Human\\Human02.pud", std::nullopt};
    const step::Game human01{"Campaign\\Human\\Human01.pud", std::nullopt};
    // This is the map of entry 6, which follows a won 4: 6 / 2 + 1 = 4.
    const step::Game human06{"Campaign\\Human\\Human04.pud", std::nullopt};
    // This is the map of entry 4, played again after a loss: 4 / 2 + 1 = 3.
    const step::Game human03{"Campaign\\Human\\Human03.pud", std::nullopt};
    // Entry 8 begins an act, so its record must exist for the dereference.
    const step::Act act8{*act_at(8)};
    const std::vector<Scenario> scenarios = {
        {"an empty queue", {}, {{Screen::MainMenu, step::Menu{}}}},
        {"a mission without an act",
         {step::Mission{2}},
         {{Screen::Briefing, step::Briefing{2}}, {Screen::Game, human02}},
         [](FlowState&) {},
         [](const FlowState& f) {
             // Reaching the Game step must also leave the start request with the same map for the
             // game screen to take.
             EXPECT_EQ(f.pending_game, (StartRequest{"Campaign\\Human\\Human02.pud", {}}));
         }},
        {"a mission twice: the act once",
         {step::Mission{8}, step::Mission{8}},
         {{Screen::Act, act8},
          {Screen::Briefing, step::Briefing{8}},
          {Screen::Game, step::Game{"Campaign\\Human\\Human05.pud", {}}},
          {Screen::Briefing, step::Briefing{8}},
          {Screen::Game, step::Game{"Campaign\\Human\\Human05.pud", {}}},
          {Screen::MainMenu, step::Menu{}}},
         [](FlowState&) {},
         [](const FlowState& f) { EXPECT_EQ(f.act_shown, 8); }},
        {"Ctrl held drops act and briefing",
         {step::Mission{0}},
         {{Screen::Game, human01}},
         [](FlowState& f) { f.act_shown = 14; },
         [](const FlowState& f) { EXPECT_EQ(f.act_shown, 14); },
         true},
        {"an ending with its video",
         {step::Ending{1, 1}},
         {{Screen::Video, step::Video{12}},
          {Screen::Finale, step::Finale{1, 1}},
          {Screen::Credits, step::Credits{1}},
          {Screen::MainMenu, step::Menu{}}},
         [](FlowState&) {},
         [](const FlowState& f) { EXPECT_TRUE(f.queue.steps.empty()); },
         false,
         {"Smk\\OrcX_M.smk"}},
        {"an ending without its video",
         {step::Ending{1, 1}},
         {{Screen::Finale, step::Finale{1, 1}}}},
        {"Menu discards what follows",
         {step::Menu{}, step::Title{}, step::Mission{0}},
         {{Screen::MainMenu, step::Menu{}}, {Screen::MainMenu, step::Menu{}}},
         [](FlowState& f) { f.menu_mark = true; },
         [](const FlowState& f) { EXPECT_FALSE(f.menu_mark); }},
        {"after a network game",
         {step::MenuAfterNetGame{}, step::Title{}},
         {{Screen::MainMenu, step::MenuAfterNetGame{}}},
         [](FlowState&) {},
         [](const FlowState& f) {
             EXPECT_TRUE(f.menu_mark);
             // The Title queued behind the step must be gone, as this menu step discards the rest
             // just as Menu does.
             EXPECT_TRUE(f.queue.steps.empty());
         }},
        {"a video number without a file name is dropped",
         {step::Video{13}, step::Title{}},
         {{Screen::Title, step::Title{}}},
         [](FlowState&) {},
         [](const FlowState&) {},
         false,
         {"Smk\\.smk", "Smk\\13.smk"}},
        {"passed-over score: won 26 ends the campaign",
         {step::Score{}},
         {{Screen::Finale, step::Finale{0, 0}}, {Screen::Credits, step::Credits{0}}},
         [](FlowState& f) { skip_with(f, result(0, 26, true)); }},
        {"passed-over score: won 51 ends the expansion",
         {step::Score{}},
         {{Screen::Video, step::Video{12}}, {Screen::Finale, step::Finale{1, 1}}},
         [](FlowState& f) { skip_with(f, result(0, 51, true)); },
         [](const FlowState&) {},
         false,
         {"Smk\\OrcX_M.smk"}},
        {"passed-over score: won 4 goes on to 6",
         {step::Score{}},
         {{Screen::Game, human06}},
         [](FlowState& f) { skip_with(f, result(0, 4, true)); }},
        {"passed-over score: lost 4 restores the total and retries",
         {step::Score{}},
         {{Screen::Game, human03}},
         [](FlowState& f) {
             // Losing must put the total back from 900 to the 300 the mission began with, and then
             // queue entry 4 again.
             skip_with(f, result(0, 4, false));
             f.campaign_total = 900;
             f.mission_start_total = 300;
         },
         [](const FlowState& f) { EXPECT_EQ(f.campaign_total, 300u); }},
        {"passed-over score: custom",
         {step::Score{}, step::Title{}},
         {{Screen::MainMenu, step::Menu{}}},
         [](FlowState& f) { skip_with(f, result(1, 0, true)); },
         [](const FlowState& f) { EXPECT_FALSE(f.menu_mark); }},
        {"passed-over score: network",
         {step::Score{}},
         {{Screen::MainMenu, step::MenuAfterNetGame{}}},
         [](FlowState& f) { skip_with(f, result(2, 0, false)); },
         [](const FlowState& f) { EXPECT_TRUE(f.menu_mark); }},
        {"passed-over score without a result is dropped",
         {step::Score{}, step::Title{}},
         {{Screen::Title, step::Title{}}},
         [](FlowState& f) { f.skip_interludes = true; }},
        {"a score screen shown",
         {step::Score{}},
         {{Screen::Score, step::Score{}}},
         [](FlowState& f) { f.last_result = result(0, 4, true); }},
    };
    for (const Scenario& s : scenarios) {
        auto files = std::make_shared<testing::MemoryFiles>();
        // The bytes are arbitrary, since next_screen only asks whether the file is there.
        for (const auto name : s.files) files->add(name, {1, 2, 3});
        install::GameData data = testing::game_data(files);
        // A new flow for each row, so an act shown or a mark set in one cannot affect the next.
        FlowState flow;
        flow.queue.steps = s.queue;
        s.before(flow);
        // The turns share one flow, so each call continues from the queue and act_shown the
        // previous one left.
        for (std::size_t i = 0; i < s.turns.size(); ++i) {
            EXPECT_EQ(next_screen(flow, data, s.held), s.turns[i].screen) << s.what << " " << i;
            EXPECT_EQ(flow.current, s.turns[i].current) << s.what << " " << i;
        }
        s.after(flow);
    }
}

// Both videos are dropped for lack of files within a single call, and current must end as the step
// that named the screen, not as one of the dropped ones.
TEST(NextScreen, DroppedStepsLeaveCurrentAlone) {
    install::GameData data = install::GameData::empty();
    FlowState flow;
    flow.current = step::Title{};
    flow.queue.steps = {step::Video{0}, step::Video{1}, step::Settings{}};
    EXPECT_EQ(next_screen(flow, data, false), Screen::Settings);
    EXPECT_EQ(flow.current, FlowStep{step::Settings{}});
}

// One row for leave_game: the request and kind of game going in, and the state expected after the
// call.
struct Leave {
    const char* what;
    std::uint8_t request;  // 1 restart, 0 quit
    std::optional<savefile::GameKind> kind;
    Screen screen;
    // What remains after leave_game has already taken the next screen's step. A restarted mission
    // 8 unfolds into Act, Briefing and Game, and with the Act taken two are left.
    std::vector<FlowStep> queue_after;
    bool menu_mark;
};

TEST(LeaveGame, RestartsOrQuitsByTheKindOfGame) {
    const std::vector<Leave> cases = {
        {"restart a campaign mission",
         1,
         savefile::kinds::Campaign{8},
         Screen::Act,
         {step::Briefing{8}, step::Game{"Campaign\\Human\\Human05.pud", {}}},
         false},
        {"restart a custom game", 1, savefile::kinds::Custom{}, Screen::MainMenu, {}, false},
        {"restart without a kind", 1, std::nullopt, Screen::MainMenu, {}, false},
        {"quit a campaign mission", 0, savefile::kinds::Campaign{8}, Screen::MainMenu, {}, false},
        {"quit a network game", 0, savefile::kinds::Network{}, Screen::MainMenu, {}, true},
    };
    for (const Leave& c : cases) {
        auto core = core::testing::make_core();
        // A leftover step that must never be reached, since leave_game clears the queue before
        // adding its own.
        core->flow.queue.steps = {step::Title{}};
        core->flow.game_kind = c.kind;
        core->flow.campaign_total = 700;
        core->flow.mission_start_total = 100;
        core->pending_flow_action = c.request;
        leave_game(*core);
        EXPECT_EQ(core->requested_screen, c.screen) << c.what;
        EXPECT_EQ(core->flow.queue.steps, c.queue_after) << c.what;
        EXPECT_EQ(core->flow.menu_mark, c.menu_mark) << c.what;
        // A restart puts back the 100 the mission began with, whatever the kind of game; quitting
        // leaves the 700 alone.
        EXPECT_EQ(core->flow.campaign_total, c.request == 1 ? 100u : 700u) << c.what;
        EXPECT_FALSE(core->pending_flow_action) << c.what;
    }
}

// Calls leave_game twice with the same request: during the fade it must do nothing and keep the
// request, afterwards it must carry it out.
TEST(LeaveGame, WaitsForTheMusicFade) {
    auto core = core::testing::make_core();
    jukebox::Jukebox& box = core->jukebox;
    box.set_track(true, 3);
    box.fade_out(true, false, 0);
    // Asserted because without a running fade the first call would act at once and the test would
    // prove nothing.
    ASSERT_TRUE(box.music().fading());
    core->pending_flow_action = 0;
    leave_game(*core);
    EXPECT_EQ(core->requested_screen, Screen::None);
    EXPECT_TRUE(core->pending_flow_action);
    (void)box.music().update(1000, std::nullopt);
    // The update must have ended the fade, or the second call would only wait again.
    ASSERT_FALSE(box.music().fading());
    leave_game(*core);
    EXPECT_EQ(core->requested_screen, Screen::MainMenu);
    EXPECT_FALSE(core->pending_flow_action);
}

TEST(LeaveGame, NothingWithoutARequest) {
    auto core = core::testing::make_core();
    core->flow.queue.steps = {step::Title{}};
    leave_game(*core);
    EXPECT_EQ(core->requested_screen, Screen::None);
    // The queued Title is still there, so the call returned before clearing anything.
    EXPECT_EQ(core->flow.queue.steps.size(), 1u);
}

}  // namespace
}  // namespace kh::frontend
