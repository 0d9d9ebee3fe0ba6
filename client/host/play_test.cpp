// Keeping and resuming games as a player does: the program started from its command line
// on the synthetic game, its frames run with keys and text translated by the shell.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "client/frontend/gamemenu.h"
#include "client/frontend/message_box.h"
#include "client/frontend/screens.h"  // upward: the screens' states the core holds
#include "client/game/game_load.h"
#include "client/host/start_fixture.h"
#include "client/savefile/savefile.h"
#include "replay/replay.h"
#include "testkit/game_data.h"
#include "testkit/temp_dir.h"

namespace kh::host {
namespace {

namespace fs = std::filesystem;
using testing::kEscape;
using testing::kF11;
using testing::kF12;
using testing::kReturn;
using testing::Player;

// The data folder with the synthetic game imported, shared by the program's tests.
const fs::path& data_folder() {
    static const testkit::TempDir dir;
    static std::once_flag written;
    std::call_once(written, [] { testkit::write_game_folder(dir / "game"); });
    return dir.path();
}

std::vector<std::uint8_t> file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class Play : public ::testing::Test {
  protected:
    fs::path save() const { return dir.path() / "save"; }

    // The program as `keelhaven --data-dir D --save-dir S WORDS...` starts it.
    Player start(std::vector<std::string> words, fs::path save_dir = {}) {
        std::vector<std::string> argv = {"keelhaven",
                                         "--data-dir",
                                         data_folder().string(),
                                         "--save-dir",
                                         (save_dir.empty() ? save() : save_dir).string(),
                                         "--no-update-check"};
        argv.insert(argv.end(), words.begin(), words.end());
        auto args = cli::try_parse(argv);
        EXPECT_TRUE(args) << (args ? "" : args.error().text);
        ::testing::internal::CaptureStdout();
        auto launch = host::start(args ? *args : cli::Args{}, env);
        ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(launch) << (launch ? "" : launch.error().report());
        return Player(launch ? std::move(launch->core) : nullptr);
    }

    // A game of the small map, some cycles in.
    Player playing(fs::path save_dir = {}) {
        Player p = start({std::string(testkit::kSmallMapName)}, std::move(save_dir));
        ::testing::internal::CaptureStdout();
        EXPECT_TRUE(p.until([&](core::Core&) { return p.playing() && p.tick() >= 60; }));
        ::testing::internal::GetCapturedStdout();
        return p;
    }

    testkit::TempDir dir;
    StartEnv env{[](std::string_view) { return std::optional<std::string>(); },
                 std::make_shared<testing::NoUserFolders>()};
};

const savedlg::SaveDialog* save_dialog(core::Core& core) {
    if (!core.in_game_menu || !core.in_game_menu->save_dialog) return nullptr;
    return &*core.in_game_menu->save_dialog;
}

// F11, the name typed and Return, as the player saves.
void save_as(Player& p, std::string_view name) {
    p.press(kF11);
    ASSERT_TRUE(p.until([](core::Core& c) { return save_dialog(c) != nullptr; }, 10));
    p.type(name);
    EXPECT_EQ(save_dialog(p.core())->name, name);
    p.press(kReturn);
    ASSERT_TRUE(p.until([](core::Core& c) { return !c.in_game_menu; }, 10));
}

TEST_F(Play, ANameTypedInTheSaveDialogIsWrittenToTheSaveFolder) {
    Player p = playing();
    save_as(p, "harbour");
    const fs::path file = save() / "harbour.sav";
    ASSERT_TRUE(fs::exists(file));
    auto saved = savefile::load(file_bytes(file), true);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->header.name, "harbour");
    EXPECT_EQ(saved->header.map, testkit::kSmallMapName);
}

// Characters a save name may not hold are refused as they are typed: the name keeps the
// others and only its file is written.
TEST_F(Play, ASaveNameRefusesTheCharactersFileNamesMayNotHold) {
    Player p = playing();
    p.press(kF11);
    ASSERT_TRUE(p.until([](core::Core& c) { return save_dialog(c) != nullptr; }, 10));
    p.type("ab");
    p.press(testing::kSlash, "?");
    p.press(testing::kSlash, "/");
    p.type("c");
    EXPECT_EQ(save_dialog(p.core())->name, "abc");
    p.press(kReturn);
    ASSERT_TRUE(p.until([](core::Core& c) { return !c.in_game_menu; }, 10));
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(save()))
        files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"abc.sav"});
}

// A save folder that cannot be made: the dialog shows the failed save, its OK closes it, and
// the game goes on.
TEST_F(Play, ASaveThatCannotBeWrittenShowsItsFailureAndTheGameGoesOn) {
    const fs::path blocked = dir.write("blocked", std::string_view("a file, not a folder"));
    Player p = playing(blocked / "save");
    p.press(kF11);
    ASSERT_TRUE(p.until([](core::Core& c) { return save_dialog(c) != nullptr; }, 10));
    p.type("harbour");
    p.press(kReturn);
    const auto failed = [](core::Core& c) {
        const savedlg::SaveDialog* d = save_dialog(c);
        const auto* message = d ? std::get_if<savedlg::modes::Message>(&d->mode) : nullptr;
        return message && message->failure && message->failure->name == "harbour";
    };
    ASSERT_TRUE(p.until(failed, 10));
    p.press(kReturn);
    ASSERT_TRUE(p.until([&](core::Core& c) { return !failed(c); }, 10));
    p.press(kEscape);
    ASSERT_TRUE(p.until([](core::Core& c) { return !c.in_game_menu; }, 10));
    const std::uint32_t tick = p.tick();
    ASSERT_TRUE(p.until([&](core::Core&) { return p.tick() > tick + 10; }, 60));
    EXPECT_TRUE(p.playing());
    EXPECT_FALSE(fs::exists(blocked / "save"));
}

// A saved game loaded again from the load dialog (F12, Return) goes on where it was saved:
// at its tick, with the music track it was playing (one a new game would not choose).
TEST_F(Play, ALoadedGameGoesOnWhereItWasSaved) {
    Player p = playing();
    const std::uint8_t track = p.core().jukebox.music().track() == 3 ? 4 : 3;
    p.core().jukebox.set_track(true, track);  // as the game's music changes while it plays
    p.frame();
    ASSERT_EQ(p.core().jukebox.music().track(), track);
    save_as(p, "harbour");
    const std::uint32_t saved_at = p.tick();
    auto saved = savefile::load(file_bytes(save() / "harbour.sav"), true);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->session.music_track, track);

    ASSERT_TRUE(p.until([&](core::Core&) { return p.tick() > saved_at + 30; }));
    p.press(kF12);
    ASSERT_TRUE(p.until([](core::Core& c) { return save_dialog(c) != nullptr; }, 10));
    ::testing::internal::CaptureStdout();
    p.press(kReturn);
    ASSERT_TRUE(p.until([&](core::Core&) { return !p.playing(); }, 10));
    ASSERT_TRUE(p.until([&](core::Core&) { return p.playing(); }, 30));
    ::testing::internal::GetCapturedStdout();
    EXPECT_GE(p.tick(), saved_at) << "the loaded game goes on from its saved tick";
    EXPECT_LE(p.tick(), saved_at + 2) << "and does not step before it is shown";
    EXPECT_EQ(p.core().jukebox.music().track(), track);
}

// Ctrl+R and Return restart a campaign mission at its briefing, where Return plays it again
// from its start.
TEST_F(Play, RestartingAMissionGoesBackToItsBriefing) {
    const auto briefing = [](core::Core& c) { return c.current_screen == core::Screen::Briefing; };
    for (const char* mission : {"mission:0", "mission:1"}) {
        SCOPED_TRACE(mission);
        Player p = start({"--goto", mission});
        ::testing::internal::CaptureStdout();
        ASSERT_TRUE(p.until(briefing));
        p.frames(10);
        p.press(kReturn);
        ASSERT_TRUE(p.until([&](core::Core&) { return p.playing() && p.tick() >= 100; }));
        p.ctrl_press('r');
        ASSERT_TRUE(p.until([](core::Core& c) { return c.in_game_menu.has_value(); }, 10));
        p.press(kReturn);
        ASSERT_TRUE(p.until(briefing));
        p.frames(10);
        p.press(kReturn);
        ASSERT_TRUE(p.until([&](core::Core&) { return p.playing(); }));
        ::testing::internal::GetCapturedStdout();
        EXPECT_LT(p.tick(), 5u) << "the mission starts afresh";
        EXPECT_FALSE(p.core().game->world.game_over);
    }
}

// A saved game whose map is gone, loaded from the single-player menu's load dialog: the
// menu comes back with the start's line in the message box, which takes the keys until
// its OK closes it.
TEST_F(Play, AStartFromTheMenusThatFailsComesBackWithItsLine) {
    savefile::SaveHeader header;
    header.name = "lost";
    header.map = "Maps\\gone.pud";
    header.setup = setup::GameSpec::custom_default();
    const codec::Buffer bytes = savefile::encode(header, savefile::SaveSession{});
    fs::create_directories(save());
    std::ofstream(save() / "lost.sav", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));

    Player p = start({"--goto", "single"});
    const auto on_menu = [](core::Core& c) {
        return c.current_screen == core::Screen::SinglePlayer;
    };
    ASSERT_TRUE(p.until(on_menu));
    p.frames(40);
    p.press(testing::letter_key('l'), "l");
    ASSERT_TRUE(p.until([](core::Core& c) { return c.screens.save_dialog.has_value(); }, 10));
    ::testing::internal::CaptureStderr();
    p.press(kReturn);
    ASSERT_TRUE(p.until([](core::Core& c) { return c.current_screen == core::Screen::Game; }, 60));
    ASSERT_TRUE(p.until([&](core::Core& c) {
        return on_menu(c) && c.screens.message_box && c.screens.message_box->picture;
    }));
    const std::string printed = ::testing::internal::GetCapturedStderr();
    const frontend::MessageBox& box = *p.core().screens.message_box;
    EXPECT_TRUE(box.text.starts_with("can't start Maps\\gone.pud: ")) << box.text;
    EXPECT_EQ(printed, box.text + "\n");
    const std::uint64_t picture = *box.picture;
    EXPECT_EQ(std::ranges::count(p.core().placed, picture, &core::PlacedPicture::picture), 1);

    // Return closes the box and does nothing else; the menu takes the keys after it.
    p.press(kReturn);
    EXPECT_FALSE(p.core().screens.message_box);
    p.frames(5);
    EXPECT_TRUE(on_menu(p.core()));
    EXPECT_EQ(p.core().requested_screen, core::Screen::None);
    EXPECT_EQ(std::ranges::count(p.core().placed, picture, &core::PlacedPicture::picture), 0);
}

// A replay of a game started from a map file names the map by its file name alone: it plays
// from any working folder, the map found in the maps folder. One made on another map of that
// name is refused, and no game starts.
TEST_F(Play, AReplayFindsItsMapInTheMapsFolder) {
    const std::uint64_t hash = game::map_hash(testkit::game_map(64));
    struct Case {
        const char* what;
        std::uint64_t recorded;
        bool plays;
    };
    for (const Case& c : {Case{"its own map", hash, true}, Case{"another map", hash + 1, false}}) {
        SCOPED_TRACE(c.what);
        const replay::Replay recorded = replay::Replay::create("synthetic64.pud", c.recorded, 7,
                                                               setup::GameSpec::custom_default(),
                                                               std::nullopt, world::Rules{}, 0, 0);
        const fs::path file = dir.write("game.khrep", replay::Replay::to_bytes(recorded));
        ::testing::internal::CaptureStderr();
        Player p = start({"--replay", file.string()});
        ::testing::internal::CaptureStdout();
        p.until([&](core::Core& c) { return p.playing() || c.quit_requested; }, 60);
        ::testing::internal::GetCapturedStdout();
        const std::string printed = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(p.playing(), c.plays) << printed;
        if (c.plays) continue;
        EXPECT_TRUE(p.core().quit_requested);
        EXPECT_EQ(p.core().exit_status, 1);
        EXPECT_TRUE(printed.starts_with("can't start synthetic64.pud: ")) << printed;
    }
}

// A long session keeps only the last frames' input: the wheel steps and key presses of
// every frame do not pile up in the input record.
TEST_F(Play, TheInputRecordKeepsOnlyTheLastFrames) {
    Player p = start({"--goto", "menu"});
    for (int i = 0; i < 300; ++i) {
        p.key(testing::kTab, true);
        p.key(testing::kTab, false);
        p.wheel(i % 2 == 0 ? 1.0f : -1.0f);
    }
    const input::Input& in = p.core().input;
    EXPECT_LE(in.wheels.size(), 4u);
    EXPECT_LE(in.key_events.size() + in.key_events_next.size(), 8u);
}

}  // namespace
}  // namespace kh::host
