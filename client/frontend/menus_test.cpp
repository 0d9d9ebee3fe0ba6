#include "client/frontend/menus.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "client/core/screen.h"
#include "client/core/test_core.h"
#include "client/frontend/enter.h"
#include "client/frontend/sections.h"

namespace kh::frontend {
namespace {

using core::Screen;
using Kind = MenuAction::Kind;

TEST(CampaignQueue, TheExpansionsIntroductionUnlessCtrlThenTheFirstMission) {
    struct Case {
        std::size_t item;
        bool ctrl;
        std::vector<FlowStep> steps;
    };
    const std::vector<Case> cases = {
        {0, false, {step::Mission{1}}},
        {1, true, {step::Mission{0}}},
        {2, false, {step::Video{10}, step::Mission{29}}},
        {2, true, {step::Mission{29}}},
        {3, false, {step::Video{10}, step::Mission{28}}},
    };
    for (const Case& c : cases) EXPECT_EQ(campaign_queue(c.item, c.ctrl), c.steps) << c.item;
}

struct MenuSections : ::testing::Test {
    std::unique_ptr<core::Core> core;

    void enter(Screen screen) {
        core = core::testing::make_core();
        core->previous_screen = Screen::MainMenu;
        core->current_screen = screen;
        if (screen == Screen::SinglePlayer) enter_single_player(*core);
        if (screen == Screen::NewCampaign) enter_new_campaign(*core);
        core::drain_deferred(*core);
    }
    void frame(std::vector<input::InputKey> keys) {
        core->input.pressed = std::move(keys);
        if (core->current_screen == Screen::SinglePlayer) single_player_section(*core);
        if (core->current_screen == Screen::NewCampaign) new_campaign_section(*core);
    }
};

input::InputKey letter(char c) {
    return {input::KeyKind::Letter, 0, static_cast<std::uint32_t>(c)};
}
const input::InputKey kEscape = input::InputKey::of(input::KeyKind::Escape);

TEST_F(MenuSections, EachChoiceAndEscape) {
    struct Case {
        Screen screen;
        std::vector<input::InputKey> keys;
        Screen requested;
        std::optional<Kind> action;
    };
    const std::vector<Case> cases = {
        {Screen::SinglePlayer, {letter('N')}, Screen::NewCampaign, std::nullopt},
        {Screen::SinglePlayer, {letter('C')}, Screen::None, Kind::CustomSetup},
        {Screen::SinglePlayer, {letter('P')}, Screen::MainMenu, std::nullopt},
        {Screen::SinglePlayer, {kEscape}, Screen::MainMenu, std::nullopt},
        {Screen::NewCampaign, {letter('O')}, Screen::None, Kind::Steps},
        {Screen::NewCampaign, {letter('P')}, Screen::SinglePlayer, std::nullopt},
        {Screen::NewCampaign, {kEscape}, Screen::SinglePlayer, std::nullopt},
    };
    for (const Case& c : cases) {
        enter(c.screen);
        frame(c.keys);
        const std::string what = fmt::format("{} {}", screen_name(c.screen), c.keys[0].code);
        EXPECT_EQ(core->requested_screen, c.requested) << what;
        const auto& exit = core->screens.menu_exit;
        EXPECT_EQ(exit.state == ExitState::Requested, c.action.has_value()) << what;
        if (c.action) {
            EXPECT_EQ(exit.follow_up.kind, *c.action) << what;
            EXPECT_EQ(exit.fade_length, 200u) << what;
        }
    }
}

TEST_F(MenuSections, TheCampaignClearsTheGameKindAndQueuesItsSteps) {
    enter(Screen::NewCampaign);
    core->flow.game_kind = savefile::kinds::Custom{};
    core->input.held.insert(input::InputKey::of(input::KeyKind::LeftCtrl));
    frame({letter('R')});
    EXPECT_FALSE(core->flow.game_kind);
    EXPECT_EQ(core->screens.menu_exit.follow_up.steps, std::vector<FlowStep>{step::Mission{29}});
}

}  // namespace
}  // namespace kh::frontend
