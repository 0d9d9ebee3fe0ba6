// The front end's menus: a menu frame that redraws a 640 × 480 menu of seven buttons after
// a hover change (aim: 1 ms or less), a main-menu frame through the core with the pointer
// moving (aim: 1.5 ms or less), entering the main menu from another menu (aim: 2 ms or
// less) and from the title, and the load dialog opening over a save folder of 100
// saves of 1 MB (aim: 100 ms or less) with its drawing (aim: 1 ms or less), and one redraw
// of the first-run screen while it imports, the whole picture (aim: 1 ms or less). The
// interludes: one frame of a 640 × 480 video, decoded and turned into RGBA on the main thread
// (aim: 3 ms or less), and a finale redraw at a new scroll offset (aim: 1 ms or less). The
// score screen's redraw of eight rows, done on every 40 ms tick while it counts (aim: 1 ms or
// less), the in-game menu's Sound page drawn, as a drag redraws it every frame (aim:
// 0.5 ms or less). The custom set-up: its scenario list of 500 generated maps of mixed sizes
// read from a game folder and parsed on the main thread (aim: 200 ms or less), and the screen
// drawn with the picker open (aim: 1 ms or less).
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <fstream>
#include <memory>

#include "client/core/screen.h"
#include "client/core/test_core.h"
#include "client/frontend/customsetup.h"
#include "client/frontend/enter.h"
#include "client/frontend/finale.h"
#include "client/frontend/firstrun.h"
#include "client/frontend/firstrun_draw.h"
#include "client/frontend/gamemenu.h"
#include "client/frontend/gamemenu_pages.h"
#include "client/frontend/menu_list.h"
#include "client/frontend/pictures.h"
#include "client/frontend/savedlg.h"
#include "client/frontend/score_fixture.h"
#include "client/frontend/score_screen.h"
#include "client/frontend/screens.h"
#include "client/frontend/video_screen.h"
#include "client/host/storage.h"
#include "testkit/folders.h"
#include "testkit/frontend_art.h"
#include "testkit/mpq_builder.h"
#include "testkit/pud_builder.h"
#include "testkit/smk_writer.h"
#include "testkit/temp_dir.h"

namespace {

using namespace kh;

font::Font menu_font() { return *font::Font::parse(testkit::frontend_font(12)); }

void MenuFrameAfterAHoverChange(benchmark::State& state) {
    core::ResourceCache resources = core::ResourceCache::create();
    resources.fonts[core::kMenuFont] = menu_font();
    // Button art of every number, so each face is a picture copy.
    for (std::uint8_t n = 0; n < 18; ++n)
        resources.orc_frames.push_back({std::vector<std::uint8_t>(224 * 28, n), 224, 28});
    frontend::MenuList list;
    for (std::int32_t i = 0; i < 7; ++i)
        list.items.push_back({fmt::format("Menu item {}", i), 208, 120 + 40 * i, 224, 28,
                              static_cast<std::uint32_t>('a' + i), true, false});
    list.background = {std::vector<std::uint8_t>(640 * 480 * 4, 90), 640, 480};
    list.picture = resources.pictures.add(list.background);
    bool first = false;
    for (auto _ : state) {
        first = !first;  // the pointer moves between the first two buttons
        const std::array<float, 2> pointer = {300, first ? 130.0f : 170.0f};
        benchmark::DoNotOptimize(
            frontend::menu_list_step(list, resources, resources.pictures, {.pointer = pointer}));
    }
}
BENCHMARK(MenuFrameAfterAHoverChange)->Unit(benchmark::kMicrosecond);

// A save folder of 100 saves, each 1 MB.
struct SaveFolder {
    testkit::TempDir dir;
    std::shared_ptr<storage::DiskStorage> storage =
        std::make_shared<storage::DiskStorage>(testkit::folders_in(dir.path()));

    SaveFolder() {
        savefile::SaveSession session;
        session.world.assign(1 << 20, 7);
        for (int i = 0; i < 100; ++i) {
            savefile::SaveHeader header;
            header.name = fmt::format("Saved game {}", i);
            header.saved_at = static_cast<std::uint64_t>(1'700'000'000 + i);
            if (!savefile::write_file(*storage, fmt::format("save{:03}", i),
                                      savefile::encode(header, session)))
                throw std::runtime_error("the save folder could not be written");
        }
    }
};

void LoadDialogOpensOverAHundredSaves(benchmark::State& state) {
    const SaveFolder folder;
    core::testing::CoreInputs inputs;
    inputs.storage = folder.storage;
    auto core = core::testing::make_core(std::move(inputs));
    core->resources.fonts[core::kMenuFont] = menu_font();
    core->resources.fonts[core::kTitleFont] = *font::Font::parse(testkit::frontend_font(32));
    for (auto _ : state) {
        savedlg::open_list(*core);
        state.PauseTiming();
        if (core->screens.save_dialog->rows.size() != 100) state.SkipWithError("not 100 rows");
        core->resources.pictures.remove(core->screens.save_dialog->picture);
        core->deferred.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(LoadDialogOpensOverAHundredSaves)->Unit(benchmark::kMillisecond);

void SaveDialogDraw(benchmark::State& state) {
    const font::Font menu = menu_font();
    const font::Font title = *font::Font::parse(testkit::frontend_font(32));
    savedlg::SaveDialog dialog;
    for (int i = 0; i < 100; ++i)
        dialog.rows.push_back({fmt::format("save{:03}", i), "", "", 0, 0});
    dialog.selected = 3;
    dialog.name = "save003";
    dialog = savedlg::open(std::move(dialog));
    const std::vector<std::string> texts(40, "A text of the interface table");
    for (auto _ : state) benchmark::DoNotOptimize(savedlg::draw(dialog, menu, title, texts));
}
BENCHMARK(SaveDialogDraw)->Unit(benchmark::kMicrosecond);

// A video like the game's: every block kind, palette changes, 64 frames of 640 × 480.
smk::SharedBytes video_640x480() {
    testkit::SmkVideoRecipe r;
    r.width = 640;
    r.height = 480;
    r.frames = 64;
    r.kind_weights = {3, 4, 3, 2};
    r.full_values = 4096;
    r.mclr_values = 1024;
    r.mmap_values = 4096;
    return std::make_shared<const std::vector<std::uint8_t>>(
        testkit::build_smk(testkit::smk_made_up_video(r)));
}

void VideoFrameDecodedAndConverted(benchmark::State& state) {
    const smk::SharedBytes bytes = video_640x480();
    auto video = smk::Smk::open(bytes);
    if (!video) {
        state.SkipWithError("the video does not open");
        return;
    }
    for (auto _ : state) {
        auto frame = video->decode_frame();
        if (!frame || !*frame) {
            state.PauseTiming();
            video = smk::Smk::open(bytes);  // from the start again
            state.ResumeTiming();
            continue;
        }
        benchmark::DoNotOptimize(
            frontend::video_picture(**frame, 640, 480, frontend::LineMode::Normal));
    }
}
BENCHMARK(VideoFrameDecodedAndConverted)->Unit(benchmark::kMillisecond);

void FinaleRedrawAtANewOffset(benchmark::State& state) {
    auto core = core::testing::make_core();
    core->resources.fonts[core::kMenuFont] = menu_font();
    std::vector<std::string> text;
    for (int i = 0; i < 20; ++i)
        text.push_back(fmt::format("The tide turned at last over the harbour, paragraph {}.", i));
    frontend::start_scroll(*core, {frontend::blank_picture(),
                                   text,
                                   {120, 60, 400, 380},
                                   {},
                                   {},
                                   false,
                                   core::Screen::Finale});
    core::drain_deferred(*core);
    core->current_screen = core::Screen::Finale;
    double now = 0;
    for (auto _ : state) {
        // One pixel further every call, starting over before the text has scrolled out.
        const frontend::ScrollScreen& scroll = *core->screens.scroll;
        now = scroll.offset + 1 >= scroll.max_offset ? 0 : now + scroll.pace;
        core->screens.screen_clock = now;
        frontend::scroll_frame(*core);
    }
}
BENCHMARK(FinaleRedrawAtANewOffset)->Unit(benchmark::kMicrosecond);

void ScoreScreenRedrawOfEightRows(benchmark::State& state) {
    auto core = core::testing::make_core();
    core->resources.fonts[core::kMenuFont] = menu_font();
    core->resources.fonts[core::kTitleFont] = *font::Font::parse(testkit::frontend_font(32));
    core->resources.fonts[core::kSmallFont] = *font::Font::parse(testkit::frontend_font(10));
    frontend::GameResult result;
    for (std::uint32_t i = 0; i < 8; ++i)
        result.rows.push_back({i == 0 ? "You" : "Enemy",
                               fmt::format("Player {}", i),
                               {24 + i, 9 + i, 12400 * i, 4100, 300 * i, 31, 6}});
    result.title_text = "Victory!";
    result.rank_text = "Admiral";
    result.total = 5400;
    frontend::ScoreScreen screen;
    screen.background = {std::vector<std::uint8_t>(640 * 480 * 4, 90), 640, 480};
    screen.picture = core->pictures.add(screen.background);
    for (auto _ : state) {
        screen.tick = screen.tick % 60 + 1;  // the ticks of the counting
        core->pictures.put(screen.picture, frontend::draw_score(*core, screen, result));
    }
}
BENCHMARK(ScoreScreenRedrawOfEightRows)->Unit(benchmark::kMicrosecond);
// A game folder of 500 maps: sizes 32 to 128 in turn, 1 to 8 players.
struct MapFolder {
    testkit::TempDir dir;
    std::vector<std::string> paths;

    MapFolder() {
        testkit::write_mpq(dir.path() / "War2Dat.mpq", {});
        std::filesystem::create_directories(dir.path() / "Maps");
        for (int i = 0; i < 500; ++i) {
            testkit::PudBuilder map;
            map.size(static_cast<std::uint16_t>(32 * (1 + i % 4)));
            for (std::size_t slot = 0; slot < 8; ++slot)
                map.owner(slot, slot <= static_cast<std::size_t>(i % 8) ? 5 : 3);
            const std::string name = fmt::format("Maps/Map {:03}.pud", 499 - i);
            const auto bytes = map.bytes();
            std::ofstream(dir.path() / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
            paths.push_back(name);
        }
    }
};

void ScenarioListOfFiveHundredMaps(benchmark::State& state) {
    const MapFolder folder;
    auto data = install::GameData::open(std::make_unique<install::FolderSource>(folder.dir.path()));
    if (!data) throw std::runtime_error("the game folder could not be opened");
    for (auto _ : state) {
        auto list = customsetup::list_scenarios(folder.paths, *data);
        if (list.size() != 500) throw std::runtime_error("a map was not listed");
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(ScenarioListOfFiveHundredMaps)->Unit(benchmark::kMillisecond);

void SetupScreenWithThePickerOpen(benchmark::State& state) {
    const font::Font font = menu_font();
    std::array<std::uint8_t, 768> palette{};
    for (std::size_t i = 0; i < 256; ++i) palette[3 * i] = static_cast<std::uint8_t>(i);
    const menuscreen::MenuSkin skin{font, palette};
    std::vector<customsetup::ScenarioEntry> list;
    for (int i = 0; i < 500; ++i)
        list.push_back({fmt::format("Maps/Map {:03}.pud", i), fmt::format("Map {:03}", i),
                        fmt::format("Map {:03}.pud", i), "A generated map of many players",
                        static_cast<std::uint16_t>(32 * (1 + i % 4)), true, 0,
                        static_cast<std::uint8_t>(2 + i % 7), 1,
                        static_cast<std::uint8_t>(1 + i % 7)});
    customsetup::SetupState setup = customsetup::first_state(std::move(list), 40);
    customsetup::act(setup, customsetup::element_id(customsetup::Element::SelectScenario));
    RgbaPicture picture{std::vector<std::uint8_t>(640 * 480 * 4), 640, 480};
    for (auto _ : state) {
        customsetup::draw_screen(setup, picture, skin);
        benchmark::DoNotOptimize(picture.pixels.data());
    }
}
BENCHMARK(SetupScreenWithThePickerOpen)->Unit(benchmark::kMicrosecond);

}  // namespace

// Every second importing frame redraws the whole picture: bar, texts and all.
void FirstRunImportingRedraw(benchmark::State& state) {
    firstrun::FirstRunState screen = firstrun::preset_state(nullptr, {});
    screen.phase = firstrun::phase::Importing{"setup_warcraft_ii_2.02_v4_(28522).exe",
                                              "Maps/Expansion/Garden of War.pud",
                                              6u << 20,
                                              58u << 20,
                                              true,
                                              3};
    RgbaPicture picture{std::vector<std::uint8_t>(640 * 480 * 4), 640, 480};
    for (auto _ : state) {
        ++screen.import_frames;
        firstrun::draw(picture, screen);
        benchmark::DoNotOptimize(picture.pixels.data());
    }
}
BENCHMARK(FirstRunImportingRedraw)->Unit(benchmark::kMicrosecond);

void GameMenuSoundPageRender(benchmark::State& state) {
    const font::Font body = menu_font();
    const font::Font title = *font::Font::parse(testkit::frontend_font(32));
    const font::Font link = *font::Font::parse(testkit::frontend_font(10));
    const gamemenu::MenuFonts fonts{body, title, link};
    gamemenu::GameMenu menu;
    menu.pages = {{gamemenu::MenuPage::Sound}};
    menu.focus = 0;
    std::uint8_t volume = 0;
    for (auto _ : state) {
        menu.working.digital_volume = volume = static_cast<std::uint8_t>((volume + 7) % 101);
        const gamemenu::PageLayout layout = gamemenu::centre_page(
            gamemenu::build_page(menu, gamemenu::GameKind::Custom, body.height + 4),
            gamemenu::page_title(menu.pages.back()), title.height);
        benchmark::DoNotOptimize(gamemenu::render(menu, layout, fonts));
    }
}
BENCHMARK(GameMenuSoundPageRender)->Unit(benchmark::kMicrosecond);

// A main-menu frame through the core with the pointer moving between the first two buttons
// (aim: 1.5 ms or less).
void MainMenuFrameWithThePointerMoving(benchmark::State& state) {
    auto core = core::testing::make_core();
    frontend::testing::give_front_end(*core);
    core->previous_screen = core::Screen::Title;
    core->current_screen = core::Screen::MainMenu;
    frontend::enter_main_menu(*core);
    core::drain_deferred(*core);
    core::testing::WindowHost host;
    bool first = false;
    for (auto _ : state) {
        first = !first;
        host.at = std::array<float, 2>{300, first ? 250.0f : 290.0f};
        core->frame(sdl::Nanos{16'000'000}, host);
    }
}
BENCHMARK(MainMenuFrameWithThePointerMoving)->Unit(benchmark::kMicrosecond);

// Entering the main menu: from the single-player menu with the background cached (aim:
// 2 ms or less), and from the title, which decodes the background afresh.
void EnterMainMenu(benchmark::State& state, core::Screen from) {
    auto core = core::testing::make_core();
    frontend::testing::give_front_end(*core);
    frontend::title_menu_art(*core);
    core->current_screen = core::Screen::MainMenu;
    for (auto _ : state) {
        core->previous_screen = from;
        frontend::enter_main_menu(*core);
        core::drain_deferred(*core);
        core::PlacedPictures::remove_owned_by(core->placed, core::Screen::MainMenu, core->pictures);
    }
}
BENCHMARK_CAPTURE(EnterMainMenu, FromTheSinglePlayerMenu, core::Screen::SinglePlayer)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(EnterMainMenu, FromTheTitleDecoding, core::Screen::Title)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
