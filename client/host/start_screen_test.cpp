/*
 * Turns command-line words into the list of screens a run opens with, and checks that list against
 * a table. The words go through cli::try_parse, then start_screen gets the parsed arguments along
 * with settings, a flow state and empty game data. The steps or an error text come back as the
 * return value, while a prepared game result is left in the flow state, so both are compared. The
 * flow's own queue has to stay empty throughout the table.
 */
#include "client/host/start_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/frontend/acts.h"

namespace kh::host {
namespace {

using namespace frontend::step;
using frontend::GameResult;

// The development start's record for the entry without game files: every text empty.
GameResult previewed(std::uint8_t entry, bool victory) {
    GameResult r;
    r.kind = frontend::kCampaignGame;
    r.entry = entry;
    r.victory = victory;
    // The entry's parity is the race: entry 12 gives 0, entries 7 and 51 give 1.
    r.race = entry % 2;
    r.mission_score = victory ? 1400 : 900;
    // Needs the mission score set above: a victory totals 5400, a defeat 4900.
    r.total = 4000 + r.mission_score;
    r.rows = {{{}, {}, {24, 9, 12400, 4100, 0, 31, 6}}, {{}, {}, {40, 12, 9000, 2500, 300, 11, 1}}};
    return r;
}

TEST(StartScreen, FromTheCommandLine) {
    struct Case {
        std::vector<std::string> words;
        std::expected<FlowSteps, std::string> steps;
        // Left out where flow.last_result has to stay unset, as for score-victory with no entry
        // number.
        std::optional<GameResult> prepared = std::nullopt;
    };
    const auto fail = [](std::string text) { return std::unexpected(std::move(text)); };
    // The number rules differ by screen. Mission, briefing and video numbers may carry a plus sign
    // but no minus or blank, and their errors quote the whole word. The score screens report the
    // kind of parse failure instead: 256 does not fit the type, while 255 fits and is then refused
    // for being above 51. For an ending, 28 gives the pair 1, 0 and 27 gives 0, 1.
    const Case cases[] = {
        {{}, FlowSteps{Video{0}, Video{1}, Title{}, Menu{}}},
        {{"--no-intro"}, FlowSteps{Video{0}, Title{}, Menu{}}},
        {{"maps/a.pud", "--goto", "menu"}, FlowSteps{Game{"maps/a.pud", std::nullopt, true}}},
        {{"--goto", "menu"}, FlowSteps{Menu{}}},
        {{"--goto", "title"}, FlowSteps{Title{}, Menu{}}},
        {{"--goto", "title:anything"}, FlowSteps{Title{}, Menu{}}},
        {{"--goto", "multi"}, FlowSteps{Multiplayer{}, Menu{}}},
        {{"--goto", "campaign"}, FlowSteps{NewCampaign{}}},
        {{"--goto", "show-credits"}, FlowSteps{EditionCredits{}, Menu{}}},
        {{"--goto", "mission:51"}, FlowSteps{Mission{51}}},
        {{"--goto", "mission:52"}, fail("entries are 0 to 51")},
        {{"--goto", "mission:x"}, fail("bad number in mission:x")},
        {{"--goto", "mission"}, fail("bad number in mission")},
        {{"--goto", "mission:-1"}, fail("bad number in mission:-1")},
        {{"--goto", "mission: 3"}, fail("bad number in mission: 3")},
        {{"--goto", "mission:99999999999"}, fail("bad number in mission:99999999999")},
        {{"--goto", "briefing:+3"}, FlowSteps{Briefing{3}, Menu{}}},
        {{"--goto", "ending:28"}, FlowSteps{Ending{1, 0}}},
        {{"--goto", "ending:27"}, FlowSteps{Ending{0, 1}}},
        {{"--goto", "credits:bdp"}, FlowSteps{Credits{1}, Menu{}}},
        {{"--goto", "credits:tod"}, FlowSteps{Credits{0}, Menu{}}},
        {{"--goto", "credits"}, FlowSteps{Credits{0}, Menu{}}},
        {{"--goto", "video:300"}, fail("bad number in video:300")},
        {{"--goto", "video:+7"}, FlowSteps{Video{7}, Menu{}}},
        {{"--goto", "video:+"}, fail("bad number in video:+")},
        {{"--goto", "act:8"}, FlowSteps{Act{*frontend::act_at(8)}, Menu{}}},
        {{"--goto", "act:9"}, FlowSteps{Act{{"orcact2", 11, 12, 9, 3}}, Menu{}}},
        {{"--goto", "act:2"}, fail("not the first mission of an act")},
        {{"--goto", "score-victory:12"}, FlowSteps{Score{}}, previewed(12, true)},
        {{"--goto", "score-victory"}, FlowSteps{Score{}}},
        {{"--goto", "score-defeat:7"}, FlowSteps{Score{}}, previewed(7, false)},
        {{"--goto", "score-defeat:"}, fail("cannot parse integer from empty string")},
        {{"--goto", "score-defeat:-1"}, fail("invalid digit found in string")},
        {{"--goto", "score-defeat:+"}, fail("invalid digit found in string")},
        {{"--goto", "score-defeat:256"}, fail("number too large to fit in target type")},
        {{"--goto", "score-victory:51"}, FlowSteps{Score{}}, previewed(51, true)},
        {{"--goto", "score-victory:52"}, fail("entries are 0 to 51")},
        {{"--goto", "score-defeat:255"}, fail("entries are 0 to 51")},
        {{"--goto", "Menu"}, fail("unknown screen Menu")},
        {{"--goto", "nope:menu"}, fail("unknown screen nope")},
        {{"--goto", ""}, fail("unknown screen ")},
    };
    settings::Settings settings;
    settings.bits |= 1u << 9;  // the intro plays
    auto data = install::GameData::empty();
    for (const Case& c : cases) {
        std::vector<std::string> argv = {"keelhaven"};
        argv.insert(argv.end(), c.words.begin(), c.words.end());
        SCOPED_TRACE(argv.back());
        auto args = cli::try_parse(argv);
        ASSERT_TRUE(args);
        // A new flow for each case, because a result prepared by a score case would otherwise
        // still be there when the next case expects none.
        frontend::FlowState flow;
        EXPECT_EQ(start_screen(*args, settings, flow, data), c.steps);
        EXPECT_EQ(flow.last_result, c.prepared);
        EXPECT_TRUE(flow.queue.steps.empty());
    }
}

TEST(StartScreen, TheIntroBitOffLeavesTheSecondVideoOut) {
    settings::Settings settings;
    // With bit 9 clear only Video 1 drops out; the first video and the title stay.
    settings.bits &= ~(1u << 9);
    frontend::FlowState flow;
    auto data = install::GameData::empty();
    EXPECT_EQ(start_screen(cli::Args{}, settings, flow, data),
              (FlowSteps{Video{0}, Title{}, Menu{}}));
    flow.skip_intro = true;  // the flow's skip flag leaves the menu alone
    EXPECT_EQ(start_screen(cli::Args{}, settings, flow, data), FlowSteps{Menu{}});
}

}  // namespace
}  // namespace kh::host
