// The front end headless from Boot on, through the core's whole frame: the start-up video,
// the title, the main menu and from there each menu, the set-up and the settings screen, by
// synthetic keys and clicks, with pixels of the composed frame sampled. The pictures of the
// title, the main menu, the campaign choice and the settings are left as PNGs.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <variant>

#include "client/core/screen.h"
#include "client/core/test_core.h"
#include "client/frontend/flow.h"
#include "client/frontend/pictures.h"
#include "client/frontend/score_fixture.h"
#include "client/frontend/screens.h"
#include "client/savefile/savefile.h"
#include "testkit/png.h"
#include "testkit/pud_builder.h"
#include "testkit/smk_writer.h"

namespace kh::frontend {
namespace {

using core::Screen;
using sdl::InputKey;
using sdl::KeyKind;

constexpr std::string_view kMap = "Maps\\duel.pud";

// One person and one computer on a 32 × 32 map.
std::vector<std::uint8_t> duel_map() {
    testkit::PudBuilder map;
    map.size(32);
    for (std::size_t slot = 0; slot < 8; ++slot) map.owner(slot, slot == 0 ? 5 : slot == 1 ? 4 : 3);
    return map.bytes();
}

// The player's maps: the one duel, read through the game data.
class MapStorage final : public core::testing::FakeStorage {
  public:
    std::vector<std::string> list_maps() const override { return {std::string(kMap)}; }
};

install::GameData data_with_video_and_map() {
    auto files = std::make_shared<testing::MemoryFiles>();
    for (auto& [name, bytes] : testkit::frontend_art_files()) files->add(name, std::move(bytes));
    files->add("rez\\network.tbl", testkit::tbl_file(testing::network_texts()));
    testkit::SmkVideoRecipe video;
    video.frames = 4;
    files->add("Smk\\Dadavize.smk", testkit::build_smk(testkit::smk_made_up_video(video)));
    files->add(kMap, duel_map());
    return testing::game_data(files);
}

std::array<std::uint8_t, 4> at(const RgbaPicture& p, std::uint32_t x, std::uint32_t y) {
    return testing::pixel(p, x, y);
}

// Whether anything is drawn over the art inside the rectangle.
bool drawn_over(const RgbaPicture& p, const RgbaPicture& art, Rect r) {
    for (std::int32_t y = r.y; y < r.y + static_cast<std::int32_t>(r.h); ++y)
        for (std::int32_t x = r.x; x < r.x + static_cast<std::int32_t>(r.w); ++x)
            if (at(p, x, y) != at(art, x, y)) return true;
    return false;
}

struct HeadlessMenus : ::testing::Test {
    std::shared_ptr<MapStorage> storage = std::make_shared<MapStorage>();
    std::unique_ptr<core::Core> core;
    core::testing::WindowHost host;

    void SetUp() override {
        core::testing::CoreInputs in;
        in.storage = storage;
        in.flow.queue.steps = {step::Video{0}, step::Title{}, step::Menu{}};
        core = core::testing::make_core(std::move(in));
        testing::give_front_end(*core);
        core->resources.data = data_with_video_and_map();
    }

    void frame() { core->frame(sdl::Nanos{16'000'000}, host); }
    // Frames until the screen is current; false when it does not come within the limit.
    bool run_until(Screen screen, int limit = 200) {
        for (int i = 0; i < limit && core->current_screen != screen; ++i) frame();
        return core->current_screen == screen;
    }
    // Frames for the fades to end (more than 200 ms).
    void settle() {
        for (int i = 0; i < 16; ++i) frame();
    }
    void key(InputKey k) {
        testing::press_key(*core, k);
        frame();
        testing::release_all(*core);
        frame();
    }
    void letter(char c) { key(InputKey::letter(static_cast<std::uint32_t>(c))); }
    void click(float x, float y) {
        host.at = std::array<float, 2>{x, y};
        frame();
        core->input.push_button(0, 0, true);
        frame();
        core->input.push_button(0, 0, false);
        frame();
    }
    void shot(std::string_view name) {
        ASSERT_TRUE(testkit::save_picture(name, core->picture).has_value()) << name;
    }

    // Boot, the video played to its end, the title skipped by Return.
    void boot_to_main_menu() {
        frame();
        ASSERT_TRUE(run_until(Screen::Video, 3));
        ASSERT_TRUE(run_until(Screen::Title));
        settle();
        shot("boot_title");
        const RgbaPicture title = load_picture(core->resources.data, "Art\\Title_Rel_BNE.pcx");
        EXPECT_EQ(at(core->picture, 320, 100), at(title, 320, 100)) << "the title shows whole";
        key(InputKey::of(KeyKind::Return));
        ASSERT_TRUE(run_until(Screen::MainMenu));
        settle();
    }
};

TEST_F(HeadlessMenus, BootThroughTheVideoAndTitleToTheMainMenu) {
    boot_to_main_menu();
    EXPECT_EQ(core->flow.video_shown, 0);
    shot("boot_main_menu");
    const RgbaPicture art = load_picture(core->resources.data, kTitleMenuPicture);
    EXPECT_EQ(at(core->picture, 40, 40), at(art, 40, 40)) << "the background away from buttons";
    EXPECT_NE(at(core->picture, 320, 254), at(art, 320, 254)) << "the first button drawn over it";
}

TEST_F(HeadlessMenus, TheCampaignChoiceAndBackByEscape) {
    boot_to_main_menu();
    click(320, 254);  // "Single Player Game"
    ASSERT_TRUE(run_until(Screen::SinglePlayer, 5));
    letter('N');
    ASSERT_TRUE(run_until(Screen::NewCampaign, 5));
    settle();
    shot("boot_campaign_choice");
    const RgbaPicture art = load_picture(core->resources.data, kTitleMenuPicture);
    EXPECT_TRUE(drawn_over(core->picture, art, {260, 212, 120, 20})) << "the campaign's caption";
    EXPECT_FALSE(drawn_over(core->picture, art, {0, 0, 640, 200}));
    key(InputKey::of(KeyKind::Escape));
    ASSERT_TRUE(run_until(Screen::SinglePlayer, 5));
    key(InputKey::of(KeyKind::Escape));
    ASSERT_TRUE(run_until(Screen::MainMenu, 5));

    // Into the human campaign: its first act's title follows the fade.
    letter('S');
    letter('N');
    ASSERT_TRUE(run_until(Screen::NewCampaign, 5));
    letter('H');
    ASSERT_TRUE(run_until(Screen::Act, 600));  // the music fades out first
    EXPECT_EQ(core->flow.act_shown, 0);
}

TEST_F(HeadlessMenus, TheCustomSetupStartsAGameOnTheMapItSelected) {
    boot_to_main_menu();
    letter('S');
    ASSERT_TRUE(run_until(Screen::SinglePlayer, 5));
    letter('C');
    ASSERT_TRUE(run_until(Screen::CustomSetup, 40));
    settle();
    shot("boot_custom_setup");
    ASSERT_TRUE(core->screens.setup);
    const customsetup::SetupState& setup = core->screens.setup->state;
    ASSERT_EQ(setup.selected, 0u);
    EXPECT_EQ(setup.scenarios[0].path, kMap);

    key(InputKey::of(KeyKind::Escape));  // leaves for the main menu, remembering the map
    ASSERT_TRUE(run_until(Screen::MainMenu, 40));
    EXPECT_EQ(core->screens.remembered_map_path, kMap);

    letter('S');
    letter('C');
    ASSERT_TRUE(run_until(Screen::CustomSetup, 40));
    settle();
    testing::press_key(*core, InputKey::letter('S'));
    bool started = false;
    for (int i = 0; i < 600 && !started; ++i) {  // the music fades out first
        frame();
        testing::release_all(*core);
        started = core->requested_screen == Screen::Game;
    }
    ASSERT_TRUE(started);
    ASSERT_TRUE(core->flow.pending_game);
    EXPECT_EQ(core->flow.pending_game->map, kMap);
}

TEST_F(HeadlessMenus, TheKeyThatOpensTheLoadDialogDoesNotChooseInIt) {
    savefile::SaveHeader header;
    header.name = "one";
    header.saved_at = 1;
    header.enhanced = true;
    storage->data_files["one.sav"] = savefile::encode(header, {});
    boot_to_main_menu();
    letter('S');
    ASSERT_TRUE(run_until(Screen::SinglePlayer, 5));
    key(InputKey::of(KeyKind::Down));
    key(InputKey::of(KeyKind::Return));  // "Load Game", and not the load of its first row
    ASSERT_TRUE(core->screens.save_dialog);
    ASSERT_EQ(core->screens.save_dialog->rows.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<savedlg::modes::Normal>(core->screens.save_dialog->mode));
    EXPECT_EQ(core->screens.menu_exit.state, ExitState::Idle);
    const std::uint64_t picture = core->screens.save_dialog->picture;
    EXPECT_TRUE(core->pictures.contains(picture));
    key(InputKey::of(KeyKind::Escape));
    EXPECT_FALSE(core->screens.save_dialog);
    EXPECT_FALSE(core->pictures.contains(picture));
    EXPECT_EQ(core->current_screen, Screen::SinglePlayer) << "the Escape was the dialog's";
}

TEST_F(HeadlessMenus, TheSettingsWriteOnConfirmOnly) {
    boot_to_main_menu();
    key(InputKey::function(2));
    ASSERT_TRUE(run_until(Screen::Settings, 40));
    settle();
    shot("boot_settings");
    const RgbaPicture art = load_picture(core->resources.data, kTitleMenuPicture);
    EXPECT_TRUE(drawn_over(core->picture, art, {470, 410, 100, 28})) << "the OK button";
    EXPECT_FALSE(drawn_over(core->picture, art, {0, 0, 30, 480})) << "the art beside the panel";
    key(InputKey::of(KeyKind::Escape));
    ASSERT_TRUE(run_until(Screen::MainMenu, 40));
    EXPECT_TRUE(storage->settings_written.empty());

    key(InputKey::function(2));
    ASSERT_TRUE(run_until(Screen::Settings, 40));
    settle();
    testing::press_key(*core, InputKey::letter('O'));
    frame();
    EXPECT_EQ(storage->settings_written.size(), 1u) << "written in the frame of the confirm";
    EXPECT_EQ(core->screens.settings_host.exit.state, ExitState::Requested);
    testing::release_all(*core);
    ASSERT_TRUE(run_until(Screen::MainMenu, 40));
    EXPECT_EQ(storage->settings_written.size(), 1u);
}

}  // namespace
}  // namespace kh::frontend
