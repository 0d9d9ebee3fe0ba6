/*
 * Drives start-up from a command line to a Launch or an error, using real folders under a
 * temporary root. A test lays out game files, mods, settings or a replay first, then run parses
 * the words and hands them to start with a fixed environment. The Launch is inspected through its
 * core: settings, flow queue, scene and first-run state. Warnings and notes go to the standard
 * streams, so tests capture those around the call. The replay tests build on the same fixture and
 * add a recording written to disk.
 */
#include "client/host/start.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "client/core/core.h"
#include "client/frontend/firstrun.h"  // upward: the first-run state the core holds
#include "client/frontend/flow.h"      // upward: the flow state the core holds
#include "client/host/headless.h"
#include "client/host/session_start.h"
#include "client/host/start_fixture.h"
#include "client/script/scene_run.h"  // upward: the scene run the core holds
#include "formats/identity.h"
#include "replay/replay.h"
#include "sim/world/rules.h"
#include "testkit/art_files.h"
#include "testkit/game_data.h"
#include "testkit/temp_dir.h"

namespace kh::host {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

void write_game(const fs::path& game) { testkit::write_game_folder(game); }

// Makes the smallest mod the tests need: a folder named after the mod, holding a mod.toml with the
// name and version. An empty version is written as an empty string, not left out.
void write_mod(const fs::path& data, const std::string& name, const std::string& version) {
    const fs::path folder = data / "mods" / name;
    fs::create_directories(folder);
    std::ofstream(folder / "mod.toml")
        << "name = \"" << name << "\"\nversion = \"" << version << "\"\n";
}

// Holds the folders and the environment for one test. The three folder methods compute their paths
// from root on each call, so a test that reassigns root moves all three at once; none of them
// creates its folder.
class Start : public ::testing::Test {
  protected:
    fs::path data() const { return root / "data"; }
    fs::path save() const { return root / "save"; }
    fs::path out() const { return root / "out"; }

    // The fixed folder options come before the test's own words, so that each run stays inside the
    // temporary root.
    cli::Args args(std::vector<std::string> words) const {
        std::vector<std::string> argv = {"keelhaven", "--data-dir", data().string(), "--save-dir",
                                         save().string()};
        argv.insert(argv.end(), words.begin(), words.end());
        auto parsed = cli::try_parse(argv);
        EXPECT_TRUE(parsed) << (parsed ? "" : parsed.error().text);
        // A failed parse has already been recorded as a test failure; default arguments let the
        // caller carry on without reading a value that is not there.
        return parsed ? *parsed : cli::Args{};
    }

    std::expected<Launch, error::Error> run(std::vector<std::string> words) const {
        return start(args(std::move(words)), env);
    }

    // Has to be called before run, since start-up reads the stored settings from the save folder
    // while it builds the core.
    void write_settings(const settings::Settings& settings) const {
        fs::create_directories(save());
        std::ofstream(save() / "settings.txt") << settings.to_text();
    }

    testkit::TempDir dir;
    // Initialised from dir, so it must stay declared after it.
    fs::path root = dir.path();
    // No environment variable is ever set and no user folders are offered, so the machine running
    // the tests has no say in the result. The scene table is the real one with one more scene,
    // "fight", appended; it only waits two steps, and its place at the end is what the scene
    // listing test relies on.
    StartEnv env{[](std::string_view) { return std::optional<std::string>(); },
                 std::make_shared<testing::NoUserFolders>(),
                 [] {
                     auto table = script::scene_table();
                     table.push_back(script::Scene{{}, {script::step::Wait{2}}, "fight", {}, {}});
                     return table;
                 }};
};

TEST_F(Start, TheRoadsThroughStartUp) {
    // One way through start-up. The defaults describe a plain start with the game files in place,
    // so a row spells out only what differs.
    struct Case {
        const char* what;
        bool imported;
        std::vector<std::string> words;
        std::string error;  // empty: it starts
        std::string title = "Keelhaven";
        bool first_run = false;
        bool headless = false;
    };
    const std::string first_run_message(kFirstRunMessage);
    const Case cases[] = {
        {"nothing imported", false, {}, "", "Keelhaven", true},
        {"--reimport", true, {"--reimport"}, "", "Keelhaven", true},
        {"imported", true, {}, ""},
        {"a map", true, {"maps/foo.pud"}, "", "Keelhaven \u2014 maps/foo.pud"},
        {"scripted first run",
         false,
         {"--script", "firstrun", "--script-out", "OUT", "--headless"},
         "",
         "Keelhaven",
         true,
         true},
        {"another scene",
         false,
         {"--script", "fight", "--script-out", "OUT", "--headless"},
         first_run_message},
        {"another scene with game files",
         true,
         {"--script", "fight", "--script-out", "OUT", "--headless"},
         "",
         "Keelhaven",
         false,
         true},
        {"--install without archives",
         false,
         {"--install", "EMPTY"},
         "no data archives found in EMPTY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own root. Without it, game files written for one row would make a
        // later row with nothing imported look imported.
        testkit::TempDir fresh;
        root = fresh.path();
        if (c.imported) write_game(data() / "game");
        std::vector<std::string> words;
        // OUT and EMPTY stand for paths that are known only once the case's root exists.
        for (const std::string& w : c.words) {
            words.push_back(w == "OUT"     ? out().string()
                            : w == "EMPTY" ? (root / "empty").string()
                                           : w);
        }
        // The folder exists but holds nothing, so --install fails for lack of archives and not for
        // lack of a folder.
        fs::create_directories(root / "empty");
        auto launch = run(words);
        if (!c.error.empty()) {
            ASSERT_FALSE(launch);
            std::string error = c.error;
            // The expected message needs the same substitution as the words; 5 is the length of
            // "EMPTY".
            if (const std::size_t at = error.find("EMPTY"); at != std::string::npos)
                error.replace(at, 5, (root / "empty").string());
            EXPECT_EQ(launch.error().report(), "Error: " + error);
            continue;
        }
        ASSERT_TRUE(launch) << launch.error().report();
        EXPECT_EQ(launch->title, c.title);
        EXPECT_EQ(launch->headless, c.headless);
        EXPECT_EQ(launch->core->first_run.has_value(), c.first_run);
        // Fonts come from the imported game files, so the first of them is loaded exactly when the
        // first-run screen is not asked for.
        EXPECT_EQ(launch->core->resources.fonts[0].has_value(), !c.first_run);
        if (c.first_run) {
            EXPECT_EQ(launch->core->requested_screen, core::Screen::FirstRun);
        }
    }
}

// An unknown name has to be refused before the output's save folder is emptied. The test puts a
// file there, tries several wrong names and expects the file to survive; a scripted run that does
// start removes such files.
TEST_F(Start, AnUnknownSceneLeavesTheSaveFolderAlone) {
    const fs::path kept = out() / "save" / "kept.sav";
    fs::create_directories(kept.parent_path());
    std::ofstream(kept) << "x";
    // Names are compared byte for byte and reported as given, even when not UTF-8.
    // (The command line refuses a name that is not UTF-8 before start-up sees it.)
    for (std::string name : {"nope", "Campaign", " campaign", "campaign ", "", "\xff\xfe"}) {
        // Parsed with the placeholder "x", then given the real name directly, which lets the bytes
        // that are not UTF-8 reach start.
        cli::Args given = args({"--script", "x", "--script-out", out().string(), "--headless"});
        given.script = name;
        auto launch = start(given, env);
        ASSERT_FALSE(launch) << name;
        // The scenes are listed in their table's order, the test's own last.
        const std::string report = launch.error().report();
        EXPECT_TRUE(report.starts_with("Error: no scripted scene " + name +
                                       "; the scenes are campaign, outcome, "))
            << report;
        EXPECT_NE(report.find(", music-back, mp-lan-host, "), std::string::npos) << report;
        EXPECT_TRUE(report.ends_with(", fight")) << report;
    }
    EXPECT_TRUE(fs::exists(kept));
}

// The run's flow queue starts as the scene's flow: a game on a map, the menu, or nothing
// for the first-run screen. A game of the flow is the command line's: it ends the run when
// it cannot start.
TEST_F(Start, AScenesFlowStartsItsRun) {
    write_game(data() / "game");
    for (std::string name : {"outcome", "custom", "flow", "firstrun"}) {
        auto launch = run({"--script", name, "--script-out", out().string(), "--headless"});
        ASSERT_TRUE(launch) << name << ": " << launch.error().report();
        // The expectation is read from the scene table itself, so a change to a scene's flow needs
        // no change here. Only the command-line mark on game steps is added, because start-up sets
        // it and the table does not carry it.
        std::vector<frontend::FlowStep> flow = find_scene(script::scene_table(), name)->flow;
        for (frontend::FlowStep& step : flow)
            if (auto* game = std::get_if<frontend::step::Game>(&step))
                game->from_command_line = true;
        EXPECT_EQ(launch->core->flow.queue.steps, flow) << name;
        EXPECT_EQ(launch->core->scene->name, name);
    }
}

TEST_F(Start, AScriptedRunStartsFromAnEmptySaveFolderWithItsOwnOptions) {
    write_game(data() / "game");
    // A scripted run saves under the output folder, not under --save-dir, so the old file goes
    // there.
    const fs::path old = out() / "save" / "old.sav";
    fs::create_directories(old.parent_path());
    std::ofstream(old) << "x";
    auto launch =
        run({"--script", "fight", "--script-out", out().string(), "--headless", "--ui-scale", "3"});
    ASSERT_TRUE(launch) << launch.error().report();
    EXPECT_FALSE(fs::exists(old));
    // The scale of 3 from the command line gives way to 1, as a scripted run uses its own options.
    EXPECT_EQ(launch->ui_scale, 1u);
    EXPECT_TRUE(launch->core->args.no_mouse_lock);
    EXPECT_EQ(launch->core->args.settings, out() / "settings.txt");
    // The clock is pinned as well, so times do not change from one run to the next.
    EXPECT_EQ(launch->core->storage->now_unix(), storage::kScriptedNow);
    ASSERT_TRUE(launch->core->scene);
    EXPECT_EQ(launch->core->scene->pointer, (input::PointerPos{320, 240}));
}

TEST_F(Start, AnOutputFolderThatCannotBeMadeIsReported) {
    // A regular file in the place of the parent folder makes creating "out" fail whatever rights
    // the user has, which a permission bit would not do for root.
    const fs::path blocker = dir.write("blocker", "a file, not a folder");
    const fs::path out = blocker / "out";
    ::testing::internal::CaptureStderr();
    auto launch = run({"--script", "firstrun", "--script-out", out.string(), "--headless"});
    const std::string warned = ::testing::internal::GetCapturedStderr();
    // The start itself still succeeds. The failure is printed as a warning and remembered in the
    // scene.
    ASSERT_TRUE(launch) << launch.error().report();
    EXPECT_TRUE(warned.starts_with("can't make " + out.string() + ": ")) << warned;
    ASSERT_TRUE(launch->core->scene);
    EXPECT_TRUE(launch->core->scene->output_failed) << "the run ends at its first frame";
}

// A missing mod is treated by where it was named: from the stored settings it is skipped with a
// warning, on the command line it refuses the start.
TEST_F(Start, ModsFromTheSettingsAndTheCommandLine) {
    write_game(data() / "game");
    write_mod(data(), "alpha", "1.2");
    // The empty version checks the printed line, which must be "mod: beta" with no blank after the
    // name.
    write_mod(data(), "beta", "");
    settings::Settings stored;
    stored.mods = {"ghost", "alpha"};
    write_settings(stored);

    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    auto launch = run({"--mod", "beta"});
    const std::string printed = ::testing::internal::GetCapturedStdout();
    const std::string warned = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(launch) << launch.error().report();
    // Stored mods come first and command-line mods after them.
    EXPECT_EQ(printed, "mod: alpha 1.2\nmod: beta\n");
    const std::string missing = mods::message({mods::ModError::Kind::NotFound, "ghost"});
    EXPECT_EQ(warned, "settings: [mods] " + missing + "; skipped\n");

    // The same message as in the warning now appears as the cause beneath the option that named
    // the mod.
    auto refused = run({"--mod", "ghost"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().report(), "Error: --mod ghost\n\nCaused by:\n    " + missing);
}

TEST_F(Start, SettingOptionsOverTheStoredSettings) {
    write_game(data() / "game");
    settings::Settings stored;
    stored.mouse_scroll = 1;
    stored.key_scroll = 2;
    write_settings(stored);
    // Runs both roads, the normal start and the first-run start through --reimport, since options
    // have to win over the stored values on each.
    for (const bool first_run : {false, true}) {
        SCOPED_TRACE(first_run);
        std::vector<std::string> words = {"--mouse-scroll-speed", "6", "--second-mouse-style"};
        if (first_run) words.push_back("--reimport");
        auto launch = run(words);
        ASSERT_TRUE(launch) << launch.error().report();
        const settings::Settings& s = launch->core->settings;
        EXPECT_EQ(s.mouse_scroll, 6);
        EXPECT_EQ(s.key_scroll, 2);  // no option: the stored value
        // The --second-mouse-style option leaves bit 0x800 clear.
        EXPECT_EQ(s.bits & 0x800u, 0u);
    }
}

// The flag tells whether the variable is set at all, and the number is 0 for text that cannot be
// read. So "-1" and "1 " give 0 with true, while an unset variable gives 0 with false. The largest
// value that fits is 4294967295; one more falls back to 0.
TEST(ScriptPictures, TheVariableAsANumber) {
    struct Case {
        std::optional<std::string> value;
        std::pair<std::uint32_t, bool> want;
    };
    const Case cases[] = {
        {"+12", {12, true}},
        {"12", {12, true}},
        {"-1", {0, true}},
        {"", {0, true}},
        {"+", {0, true}},
        {"4294967296", {0, true}},
        {"4294967295", {UINT32_MAX, true}},
        {"1 ", {0, true}},
        {std::nullopt, {0, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.value_or("unset"));
        EXPECT_EQ(script_pictures([&](std::string_view) { return c.value; }), c.want);
    }
}

class Replays : public Start {
  protected:
    // Writes a recording with the given version and data identity. The file name is fixed, so a
    // second call in the same test reuses the first one's path. Passing nullopt for the identity
    // leaves the data check with nothing to compare.
    fs::path write_replay(const std::string& version, std::optional<identity::DataIdentity> data) {
        replay::Replay r =
            replay::Replay::create("Maps\\synthetic64.pud", 1, 2, setup::GameSpec::custom_default(),
                                   std::nullopt, world::Rules{}, 0, 0);
        // Replaces the version that create filled in, so a test can pretend the recording came
        // from another simulation.
        r.version = version;
        r = replay::Replay::with_data_identity(std::move(r), std::move(data));
        return dir.write("game.khrep", replay::Replay::to_bytes(r));
    }
};

TEST_F(Replays, TheVersionNoteAndTheDataCheck) {
    write_game(data() / "game");
    const std::string ours(sim::version());

    ::testing::internal::CaptureStderr();
    // Another version alone is no reason to refuse: the start prints a note and goes on.
    auto other_sim = run({"--replay", write_replay("keelhaven-sim 0.0.9", std::nullopt).string()});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "note: the recording is from keelhaven-sim 0.0.9, this is " + ours +
                  "; the checkpoints will say whether it still replays\n");
    ASSERT_TRUE(other_sim) << other_sim.error().report();
    EXPECT_EQ(other_sim->title, "Keelhaven \u2014 replay of Maps\\synthetic64.pud");
    ASSERT_EQ(other_sim->core->flow.queue.steps.size(), 1u);
    EXPECT_EQ(other_sim->core->flow.queue.steps[0],
              frontend::FlowStep(frontend::step::Game{"Maps\\synthetic64.pud",
                                                      setup::GameSpec::custom_default(), true}));
    EXPECT_TRUE(other_sim->core->flow.replay);

    // Our own version keeps the version note away, so only the differing data identity is left to
    // act on.
    const fs::path other_tables = write_replay(ours, identity::DataIdentity{1, 0, {}});
    auto refused = run({"--replay", other_tables.string()});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().report(),
              "Error: this replay was recorded with different game files: the data hash differs "
              "(the unit, upgrade, script or AI tables are not the same) (--force-replay plays it "
              "anyway, but expect it to go "
              "out of sync)");

    ::testing::internal::CaptureStderr();
    // With --force-replay the same explanation becomes a warning and the replay starts.
    auto forced = run({"--replay", other_tables.string(), "--force-replay"});
    EXPECT_EQ(
        ::testing::internal::GetCapturedStderr(),
        "warning: this replay was recorded with different game files: the data hash "
        "differs (the unit, upgrade, script or AI tables are not the same); playing it anyway\n");
    EXPECT_TRUE(forced);
}

TEST_F(Replays, UnreadableAndDamagedFiles) {
    write_game(data() / "game");
    const fs::path missing = dir / "missing.khrep";
    auto unread = run({"--replay", missing.string()});
    ASSERT_FALSE(unread);
    // A file that cannot be read has "reading" before its path; one that was read but does not
    // parse has the path alone.
    EXPECT_EQ(unread.error().short_text(), "reading " + missing.string());
    const fs::path damaged = dir.write("damaged.khrep", "not a replay at all");
    auto broken = run({"--replay", damaged.string()});
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().short_text(), damaged.string());
    EXPECT_EQ(broken.error().contexts().size(), 1u);
}

// Only a regular file within the saved games' limit is read: a FIFO would hold the start
// for ever, and a file of gigabytes would be read whole.
TEST_F(Replays, OnlyARegularFileWithinTheLimitIsRead) {
    write_game(data() / "game");
    const fs::path fifo = dir / "fifo.khrep";
    // Nobody opens the FIFO for writing, so a plain blocking open would hang here and the test
    // would never finish.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path folder = dir / "folder.khrep";
    fs::create_directories(folder);
    const fs::path huge = dir / "huge.khrep";
    std::ofstream(huge).close();
    // Growing an empty file sets its length without writing data, so the case costs little disk.
    // One byte past the limit is the smallest size that must be refused.
    fs::resize_file(huge, storage::kMaxSaveBytes + 1);
    struct Case {
        fs::path file;
        std::string cause;
    };
    const Case cases[] = {
        {fifo, "not a regular file"},
        {folder, "not a regular file"},
        {huge, "larger than 64 MiB, the most a saved game or a replay may hold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        auto refused = run({"--replay", c.file.string()});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().full_text(), "reading " + c.file.string() + ": " + c.cause);
    }
}

// The version and the mod tags a replay carries are printed without their control
// characters.
TEST_F(Replays, TextsFromTheFileReachTheConsoleClean) {
    write_game(data() / "game");
    // Each control character turns into one blank: the escape in "Foo" and the line break between
    // 1 and 0. In the version below, the carriage return and line feed together leave two blanks.
    const identity::DataIdentity modded{1, 3, {{"Foo\x1b[2J", "1\n0"}}};
    const fs::path file = write_replay("keelhaven-sim\r\n0.0.9\x07", modded);
    ::testing::internal::CaptureStderr();
    auto forced = run({"--replay", file.string(), "--force-replay"});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "note: the recording is from keelhaven-sim  0.0.9 , this is " +
                  std::string(sim::version()) +
                  "; the checkpoints will say whether it still replays\n"
                  "warning: this replay was recorded with different game files: the mod set "
                  "differs (recorded with: Foo [2J 1 0; now: none); playing it anyway\n");
    EXPECT_TRUE(forced);
    ::testing::internal::CaptureStderr();
    // The refusal carries the mod tags too, so its text needs the same replacement as the warning.
    auto refused = run({"--replay", file.string()});
    (void)::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().full_text().starts_with(
        "this replay was recorded with different game files: the mod set differs (recorded "
        "with: Foo [2J 1 0; now: none)"))
        << refused.error().full_text();
}

TEST_F(Start, TheFirstRunSessions) {
    write_game(data() / "game");
    // A real first run looks for game files on its own thread, with a receiver for what it finds
    // and with dialogs ready.
    auto real = run({"--reimport"});
    ASSERT_TRUE(real);
    ASSERT_TRUE(real->core->first_run);
    EXPECT_TRUE(real->core->first_run->scanning);  // the scan thread runs
    EXPECT_TRUE(real->core->first_run->receiver);
    EXPECT_TRUE(real->core->first_run_dialogs);

    settings::Settings stored;
    // Written to the save folder, which a scripted run must not read its settings from.
    stored.key_scroll = 1;
    write_settings(stored);
    auto scripted = run({"--script", "firstrun", "--script-out", out().string(), "--headless"});
    ASSERT_TRUE(scripted);
    core::Core& core = *scripted->core;
    ASSERT_TRUE(core.first_run);
    // A scripted first run has no thread and no receiver. Its sources are already filled in when
    // start returns, so the first frame does not depend on timing.
    EXPECT_FALSE(core.first_run->receiver);
    EXPECT_FALSE(core.first_run->threaded);
    EXPECT_EQ(core.first_run->sources, firstrun::found_sources(game_folder_candidates()));
    EXPECT_EQ(core.settings.key_scroll, settings::Settings::defaults().key_scroll);

    HeadlessShell shell;
    // The requested screen becomes the current one only when a frame runs.
    core.frame(sdl::Nanos{0}, shell);
    EXPECT_EQ(core.current_screen, core::Screen::FirstRun);
}

}  // namespace
}  // namespace kh::host
