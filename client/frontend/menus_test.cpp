/*
 * Drives the menu sections frame by frame on a test core and checks the state they leave: the
 * requested screen, the pending exit, the dialog, the pictures and the settings written.
 * `MenuSections` and `SettingsSection` build the core, enter a screen and drain its deferred
 * actions before keys are fed in; `LoadDialog` extends the former with an open dialog over the
 * menu. An immediate switch shows in `requested_screen` straight away, while a fading one shows
 * there only after the screen clock has passed the fade's end.
 */
#include "client/frontend/menus.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "client/core/screen.h"
#include "client/core/test_core.h"
#include "client/frontend/enter.h"
#include "client/frontend/firstrun.h"
#include "client/frontend/flow.h"
#include "client/frontend/pictures.h"
#include "client/frontend/score_fixture.h"
#include "client/frontend/screens.h"
#include "client/frontend/sections.h"
#include "client/frontend/settings_setup.h"
#include "client/shell/services.h"
#include "testkit/temp_dir.h"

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
    // Item 2 appears with and without Ctrl to show that the key drops the video and nothing else;
    // item 1 has Ctrl held to show that it changes nothing where no video is queued.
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

    // Makes a new core each time, so a case of the table starts with no exit or request left by
    // the one before. The drain carries out what entering deferred before the first frame.
    void enter(Screen screen) {
        core = core::testing::make_core();
        core->previous_screen = Screen::MainMenu;
        core->current_screen = screen;
        if (screen == Screen::SinglePlayer) enter_single_player(*core);
        if (screen == Screen::NewCampaign) enter_new_campaign(*core);
        core::drain_deferred(*core);
    }
    // Replaces the pressed keys but leaves the held ones, and runs only the section of the current
    // screen.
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
    // A case has either a screen or an action: C on the single-player menu asks for a timed exit,
    // so the requested screen is still `None`, while N switches at once and requests no exit.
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
    // A kind is set beforehand so that its absence afterwards shows the reset. Ctrl goes among the
    // held keys, where the section looks for it; without it the queue for R would begin with video
    // 10.
    core->flow.game_kind = savefile::kinds::Custom{};
    core->input.held.insert(input::InputKey::of(input::KeyKind::LeftCtrl));
    frame({letter('R')});
    EXPECT_FALSE(core->flow.game_kind);
    EXPECT_EQ(core->screens.menu_exit.follow_up.steps, std::vector<FlowStep>{step::Mission{29}});
}

// Without game files, fonts or a storage the set-up and the settings screen still open, on
// a blank picture, and take their frames.
TEST(MenuScreensWithoutFiles, TheSetupAndTheSettingsOpenBlank) {
    for (const Screen screen : {Screen::CustomSetup, Screen::Settings}) {
        auto core = core::testing::make_core();
        core->current_screen = screen;
        if (screen == Screen::CustomSetup)
            enter_custom_setup(*core);
        else
            settings::enter(*core);
        core::drain_deferred(*core);
        ASSERT_EQ(core->placed.size(), 1u) << screen_name(screen);
        const RgbaPicture* picture = core->pictures.peek(core->placed[0].picture);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width, 640u);
        EXPECT_EQ(picture->height, 480u);
        core->screens.screen_clock = 0;
        // Both sections are called for either screen, and the one whose state was never set up
        // returns at once. At clock 0 Escape requests the exit.
        core->input.pressed = {kEscape};
        custom_setup_section(*core);
        settings_section(*core);
        core->input.pressed.clear();
        // The 200 ms fade starts at 10, is still running at 100 and is over by 250, which is past
        // 10 + 200 = 210.
        for (double now : {10.0, 100.0, 250.0}) {  // the fade, then its end
            core->screens.screen_clock = now;
            custom_setup_section(*core);
            settings_section(*core);
        }
        EXPECT_EQ(core->requested_screen, Screen::MainMenu) << screen_name(screen);
        EXPECT_TRUE(core->screens.remembered_map_path.empty());
    }
}

// ---- The load dialog over the menus --------------------------------------------------------

struct LoadDialog : MenuSections {
    // Builds the dialog by hand instead of through the menu, with one row whose file does not
    // exist. Its layer is placed at once because `save_dialog_section` ignores input until the
    // dialog's picture is among the placed ones.
    void open_on_a_missing_save() {
        enter(Screen::SinglePlayer);
        savedlg::SaveDialog dialog;
        dialog.load = true;
        dialog.rows = {{"gone", "gone.sav", "Gone", 0, 0}};
        dialog.selected = 0;
        dialog = savedlg::open(std::move(dialog));
        dialog.picture = core->pictures.add(RgbaPicture{});
        core->placed.push_back(screen_layer(dialog.picture, Screen::SinglePlayer, 1, 1));
        core->screens.save_dialog = std::move(dialog);
    }
    // Drains the deferred actions in the same call, so a close asked for by the section has taken
    // effect when the test looks.
    void dialog_frame(bool confirm, bool escape) {
        core->input.pressed.clear();
        if (confirm) core->input.pressed.push_back(input::InputKey::of(input::KeyKind::Return));
        if (escape) core->input.pressed.push_back(kEscape);
        save_dialog_section(*core);
        core::drain_deferred(*core);
    }
};

TEST_F(LoadDialog, AFailedLoadShowsItsMessageAndTheSecondCancelCloses) {
    open_on_a_missing_save();
    // Noted now because the dialog that holds the number is gone by the last check, where the
    // picture must be gone as well.
    const std::uint64_t picture = core->screens.save_dialog->picture;
    dialog_frame(true, false);  // Load on the selected row: the storage has no such file
    ASSERT_TRUE(core->screens.save_dialog);
    EXPECT_TRUE(std::holds_alternative<savedlg::modes::Message>(core->screens.save_dialog->mode));
    EXPECT_EQ(core->screens.menu_exit.state, ExitState::Idle) << "the menu stays";
    EXPECT_TRUE(core->pictures.peek(picture)) << "redrawn with the message";

    dialog_frame(false, true);  // the message goes
    ASSERT_TRUE(core->screens.save_dialog);
    EXPECT_TRUE(std::holds_alternative<savedlg::modes::Normal>(core->screens.save_dialog->mode));
    dialog_frame(false, true);  // and the dialog with its picture
    EXPECT_FALSE(core->screens.save_dialog);
    EXPECT_FALSE(core->pictures.peek(picture));
}

// ---- The settings screen -------------------------------------------------------------------

struct SettingsSection : ::testing::Test {
    std::shared_ptr<core::testing::FakeStorage> storage =
        std::make_shared<core::testing::FakeStorage>();
    std::unique_ptr<core::Core> core;
    testkit::TempDir data;

    // `give_front_end` comes before the screen is entered, so that fonts and art can be loaded and
    // the re-import test can watch them disappear.
    SettingsSection() {
        core::testing::CoreInputs in;
        in.storage = storage;
        in.args.data_dir = data.path();
        core = core::testing::make_core(std::move(in));
        testing::give_front_end(*core);
        core->current_screen = Screen::Settings;
        settings::enter(*core);
        core::drain_deferred(*core);
    }
    // A frame of the section at the layer clock's time.
    void frame(double now) {
        core->screens.screen_clock = now;
        settings_section(*core);
        core::drain_deferred(*core);
    }
};

// The attempt to make the folder is recorded once, and its file URL is still queued for opening.
TEST_F(SettingsSection, TheFolderIsOfferedEvenWhenItCannotBeMade) {
    settings::open_settings_folder(*core);
    ASSERT_EQ(storage->settings_folders_made.size(), 1u);
    EXPECT_EQ(core->open_folders, std::vector<std::string>{sdl::file_url("/no/such/settings")});
}

TEST_F(SettingsSection, ConfirmWritesBeforeTheFadeAndCancelNever) {
    for (const bool confirm : {true, false}) {
        // Both rounds share one core, so these are reset by hand; otherwise the first round's
        // write and switch would still be there to satisfy or spoil the second.
        storage->settings_written.clear();
        core->requested_screen = Screen::None;
        core->screens.settings_host.exit = {};
        core->input.pressed = {confirm ? input::InputKey::letter('O') : kEscape};
        frame(0);
        // Checked in the frame of the key, before the fade, and again after the switch: one write
        // for O, none for Escape, and no second write on the way out.
        EXPECT_EQ(storage->settings_written.size(), confirm ? 1u : 0u);
        EXPECT_EQ(core->screens.settings_host.exit.state, ExitState::Requested);
        core->input.pressed.clear();
        frame(10);  // the fade starts
        frame(220);
        EXPECT_EQ(core->requested_screen, Screen::MainMenu) << confirm;
        EXPECT_EQ(storage->settings_written.size(), confirm ? 1u : 0u);
    }
}

TEST_F(SettingsSection, ReimportUnloadsTheFilesOnlyAfterTheFades) {
    // Requests the exit directly, with the follow-up true that sends `settings_section` into
    // `reimport`. The fade starts at 0, so 150 falls inside it and 201 just past its 200 ms.
    core->screens.settings_host.exit.request(200, true);
    frame(0);
    EXPECT_EQ(core->screens.settings_host.exit.state, ExitState::Fading);
    frame(150);
    EXPECT_TRUE(core->resources.fonts[core::kMenuFont]) << "still loaded while fading";
    EXPECT_FALSE(core->first_run);
    frame(201);
    EXPECT_EQ(core->requested_screen, Screen::FirstRun);
    ASSERT_TRUE(core->first_run);
    EXPECT_TRUE(core->first_run->reimport);
    EXPECT_TRUE(core->first_run->scanning);
    EXPECT_TRUE(core->first_run_dialogs);
    EXPECT_FALSE(core->resources.fonts[core::kMenuFont]);
    EXPECT_FALSE(core->resources.data.contains(kTitleMenuPicture));
}

}  // namespace
}  // namespace kh::frontend
