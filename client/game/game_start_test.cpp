/*
 * Checks how a game start is prepared, installed and dropped again on a core built by the test
 * fixture. A start fills the core's prepared slot, its session and the first values for the view;
 * enter_install then moves the prepared game into the running state through a list of deferred
 * actions, and leave_game empties the core. Replays, saved games and network starts reach the
 * start through the core's flow record, which must no longer hold them afterwards. Tables of cases
 * that need a core build a new fixture for each case, so no case sees what another left behind.
 */
#include "client/game/game_start.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "client/core/game_step.h"
#include "client/core/screen.h"
#include "client/core/test_core.h"
#include "client/frontend/flow.h"  // upward: the flow state the core holds
#include "client/game/game_fixture.h"
#include "client/game/game_load.h"
#include "client/game/messages.h"
#include "client/game/start_fixture.h"
#include "client/game/view.h"
#include "client/host/net_start.h"
#include "client/jukebox/jukebox.h"
#include "client/net/messages.h"
#include "formats/path_resolution.h"
#include "sim/save/snapshot.h"
#include "sim/select.h"
#include "testkit/game_art.h"
#include "testkit/game_data.h"
#include "testkit/pud_builder.h"
#include "testkit/temp_dir.h"

namespace kh::game {
namespace {

using Bytes = std::vector<std::uint8_t>;
using core::Core;

// The path of the archive map that the tests start on. Expected texts below spell it out as
// Maps\synthetic64.pud, and a recording's file name contains synthetic64, so a renamed test map
// must be changed there too.
constexpr std::string_view kSmall = testkit::kSmallMapName;

using fixture::enter;
using fixture::Fixture;
using fixture::Lines;
using fixture::make_fixture;
using fixture::start;
using fixture::StartStorage;

// Call this only after a start that has been checked for an error. A wrong state is reported but
// doesn't end the test, since a fatal check needs a function returning void, and the slot's
// pointer is dereferenced either way. The reference points into the prepared slot, so it must not
// be used once the install has taken the game.
const PreparedGame& prepared(const Core& core) {
    EXPECT_EQ(core.prepared.state, PreparedSlot::State::Present);
    return *core.prepared.game;
}

// Builds a recording with seed 5. The map's name and its hash come from separate arguments, so a
// test can name the right map and still pass other bytes to get a recording that doesn't match it.
std::unique_ptr<replay::Replay> recording_of(const Bytes& map_file, std::string name,
                                             setup::GameSpec spec, world::Rules rules) {
    return std::make_unique<replay::Replay>(replay::Replay::create(
        std::move(name), map_hash(map_file), 5, std::move(spec), std::nullopt, rules, 0, 0));
}

// The same checks run for a derived spec, a given spec and a map read from storage. The hash shows
// which map was read, and the rules show which spec was used.
TEST(SessionStart, TheSpecificationAndTheMapsPlace) {
    setup::GameSpec classic = setup::GameSpec::custom_default();
    // This is the only difference from the default spec. The default gives enhanced rules, so
    // classic rules in the prepared world prove that the given spec was used and not one derived
    // from the path.
    classic.enhanced = false;
    const Bytes own_map = testkit::PudBuilder().description("Own map").bytes();
    struct Case {
        const char* name;
        std::string map;
        std::optional<setup::GameSpec> spec;
        bool from_file;
        bool enhanced;
    };
    const Case cases[] = {
        {"no spec: derived from the path", std::string(kSmall), std::nullopt, false, true},
        {"a given spec is used unchanged", std::string(kSmall), classic, false, false},
        {"a file before the archives", "/maps/own.pud", std::nullopt, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f = make_fixture();
        // The file is there for the archive cases too, so they also show that a file in storage is
        // left alone when the start names another map.
        f.storage->files["/maps/own.pud"] = own_map;
        const Lines lines = start(*f.core, c.map, c.spec);
        // The text after the check is built only when the check fails, so the error is
        // dereferenced only when there is one.
        ASSERT_FALSE(lines.error) << lines.error->full_text();
        const PreparedGame& game = prepared(*f.core);
        EXPECT_EQ(game.from_file, c.from_file);
        EXPECT_EQ(game.world.rules.enhanced, c.enhanced);
        ASSERT_TRUE(f.core->remembered_start);
        EXPECT_EQ(f.core->remembered_start->map, c.map);
        EXPECT_EQ(f.core->remembered_start->spec,
                  c.spec.value_or(setup::set_game_spec_default(c.map)));
        // The seed is the storage's scripted time cut to 32 bits. As that time is fixed, two
        // starts on the same map get the same seed.
        EXPECT_EQ(f.core->remembered_start->seed,
                  static_cast<std::uint32_t>(storage::kScriptedNow));
        EXPECT_EQ(game.map_hash, map_hash(c.from_file ? own_map : testkit::game_map(64)));
        // A new world goes through a warm-up, yet its tick count must read 0 when the start is
        // done.
        EXPECT_EQ(game.world.tick, 0u) << "warmed up";
        EXPECT_NE(f.core->prepared_session, nullptr);
        EXPECT_FALSE(f.core->prepared_session->recording());
        EXPECT_EQ(f.core->window_title, "Keelhaven \u2014 " + c.map);
        ASSERT_TRUE(f.core->map_pixels);
        EXPECT_EQ((*f.core->map_pixels)[0], static_cast<float>(game.terrain.width));
    }
}

// The description is kept as the map has it, line break and escape character included, and only
// the console line is filtered. There both characters become blanks, so "one\ntwo\x1b[31m" is
// printed as "one two [31m" and can neither break the line nor colour the terminal.
TEST(SessionStart, TheMapLineAndTheTerrain) {
    Fixture f = make_fixture();
    f.storage->files["m.pud"] =
        testkit::PudBuilder().description("one\ntwo\x1b[31m").unit(3, 3, 2, 0).bytes();
    const Lines lines = start(*f.core, "m.pud");
    ASSERT_FALSE(lines.error) << lines.error->full_text();
    EXPECT_EQ(lines.out, "Forest map, 1 units, you are player 0: one two [31m\n");
    const PreparedGame& game = prepared(*f.core);
    // The terrain is measured in pixels at 32 to a tile, so 1024 means a map 32 tiles wide.
    EXPECT_EQ(game.terrain.width, 1024u);
    EXPECT_EQ(game.terrain.height, 1024u);
    EXPECT_EQ(game.description, "one\ntwo\x1b[31m");
    EXPECT_EQ(game.stock, (std::array<std::int64_t, 3>{2000, 1000, 1000}));
}

// Whether a session records and whether it writes on its own are two separate things. The setting
// 1 records but leaves the writing to the menu, while the switch or the setting 2 makes the
// recorder write while the game goes on.
TEST(SessionStart, RecordingByTheSwitchAndAutoReplay) {
    struct Case {
        const char* name;
        bool switch_on;
        std::uint8_t auto_replay;
        bool records;
        bool writes_at_once;  // the menu's save writes in either case
    };
    const Case cases[] = {
        {"off", false, 0, false, false},
        {"the switch", true, 0, true, true},
        {"menu: kept until the menu saves it", false, 1, true, false},
        {"menu with the switch", true, 1, true, true},
        {"always", false, 2, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cli::Args args = core::testing::offline_args();
        args.record_replay = c.switch_on;
        Fixture f = make_fixture(args);
        // Row 15 of the extras is the auto-replay setting: 0 is off, 1 keeps the recording for the
        // menu and 2 always writes it.
        f.core->extras[15] = c.auto_replay;
        const Lines lines = start(*f.core, kSmall);
        ASSERT_FALSE(lines.error) << lines.error->full_text();
        Session& session = *f.core->prepared_session;
        ASSERT_EQ(session.recording(), c.records);
        if (!c.records) continue;
        // Hashes up to cycle 1000 make the recorder write when writing is on.
        for (std::uint32_t cycle = 0; cycle <= 1000; ++cycle) {
            // The session is asked for its commands before the hash of the same cycle is reported,
            // one cycle after the other. No world runs in this loop, so the cycle number serves as
            // the hash as well.
            session.commands_for(cycle);
            if (session.hash_due(cycle)) session.report_hash(cycle, cycle);
        }
        // This must be read before save_recording below, which writes a file in either case and
        // would hide the difference.
        EXPECT_EQ(f.storage->replays.size(), c.writes_at_once ? 1u : 0u);
        const auto name = session.save_recording();
        ASSERT_TRUE(name);
        // The file name keeps only the map's bare name, without its folder and ending. The
        // recording inside keeps the whole path, as the check on the decoded map shows.
        EXPECT_EQ(*name, "p1-synthetic64-1700000000.khrep");
        ASSERT_TRUE(f.storage->replays.contains(*name));
        // The stored bytes are decoded again, so these checks cover what a later playback would
        // read and not just what the session holds in memory.
        auto decoded = replay::Replay::from_bytes(f.storage->replays.at(*name));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->map, std::string(kSmall)) << "an archive map keeps its whole name";
        EXPECT_EQ(decoded->map_hash, map_hash(testkit::game_map(64)));
        EXPECT_TRUE(decoded->data) << "with the data identity";
    }
}

// Both kinds of start begin from a state that a replay couldn't rebuild from its spec and seed.
// Recording is asked for in both, so the message and the missing recording come from the kind of
// start alone.
TEST(SessionStart, ADemoOrASavedGameIsNotRecorded) {
    // The world of a first start, saved, and loaded by a second start with recording asked for.
    Fixture first = make_fixture();
    ASSERT_FALSE(start(*first.core, kSmall).error);
    // The world is moved out of the prepared slot, so the first fixture must not be used for a
    // game after this.
    world::World saved_world = std::move(first.core->prepared.game->world);
    // Steps the world on so that its tick differs from the 0 of a new one. Without this the tick
    // check below couldn't tell a loaded world from a fresh one.
    for (int i = 0; i < 30; ++i) saved_world.step({});
    savefile::Loaded save;
    // The seed, the view and the clock are values that a new start wouldn't give. Each is looked
    // for again below, as the prepared seed, the stored view request and the playing time carried
    // over.
    save.header.seed = 99;
    save.header.map = std::string(kSmall);
    save.session.world = save::save_world(saved_world);
    save.session.view = {320, 200};
    save.session.clock_ms = 65000;

    struct Case {
        const char* name;
        bool saved;
        bool demo_outcome;
    };
    for (const Case& c : {Case{"a saved game", true, false}, Case{"--demo-outcome", false, true}}) {
        SCOPED_TRACE(c.name);
        cli::Args args = core::testing::offline_args();
        args.record_replay = true;
        if (c.demo_outcome) args.demo_outcome = "victory";
        Fixture f = make_fixture(args);
        if (c.saved) f.core->flow.saved_game = save;
        const Lines lines = start(*f.core, kSmall);
        ASSERT_FALSE(lines.error) << lines.error->full_text();
        EXPECT_EQ(lines.err,
                  "not recording a replay: a loaded game or a run with --demo-move, --demo-fight "
                  "or --demo-outcome can't be replayed from its start\n");
        EXPECT_FALSE(f.core->prepared_session->recording());
        const PreparedGame& game = prepared(*f.core);
        // A loaded world goes on at its saved tick, without a new world's warm-up.
        EXPECT_EQ(game.world.tick, c.saved ? saved_world.tick : 0u);
        EXPECT_FALSE(f.core->flow.saved_game) << "the start takes its input";
        if (c.saved) {
            EXPECT_EQ(game.seed, 99u);
            EXPECT_EQ(f.core->view_start->stored, (std::array<float, 2>{320, 200}));
            EXPECT_EQ(f.core->playing_time->carried_ms, 65000u);
            EXPECT_EQ(game.world.units.size(), saved_world.units.size());
        } else {
            // The demo outcome is already set in the prepared world, before a first step has run.
            EXPECT_EQ(game.world.players[0].outcome, world::kWon);
            EXPECT_FALSE(f.core->view_start->stored);
        }
    }
}

// A playback takes its seed from the recording, and its rules must equal those of the game being
// started. The second half changes only the rules, so the refusal can't come from the map or the
// spec.
TEST(SessionStart, AReplayIsPlayedBackOnItsMapWithItsRules) {
    const Bytes map_file = testkit::game_map(64);
    // The two rule sets differ only in the second value, the enhanced flag.
    const world::Rules enhanced{{}, true, false, false};
    const world::Rules classic{{}, false, false, false};
    Fixture f = make_fixture();
    auto good =
        recording_of(map_file, std::string(kSmall), setup::GameSpec::custom_default(), enhanced);
    good->cycles = 1234;
    f.core->flow.replay = std::move(good);
    const Lines played = start(*f.core, kSmall);
    ASSERT_FALSE(played.error) << played.error->full_text();
    // Compares the first line alone, as more output may follow. If there were no line break, find
    // would return npos, adding 1 would wrap it to 0, and the empty text would fail the
    // comparison.
    EXPECT_EQ(played.out.substr(0, played.out.find('\n') + 1),
              "replaying Maps\\synthetic64.pud (1234 cycles) as player 0\n");
    EXPECT_TRUE(f.core->prepared_session->is_replay());
    EXPECT_EQ(prepared(*f.core).seed, 5u) << "the recorded seed";

    Fixture other = make_fixture();
    // The recorded spec is the enhanced default but the recorded rules are classic, so the
    // recording disagrees with the game its own spec leads to. The start must refuse it without
    // leaving a session or a prepared game.
    other.core->flow.replay =
        recording_of(map_file, std::string(kSmall), setup::GameSpec::custom_default(), classic);
    const Lines refused = start(*other.core, kSmall);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->full_text(),
              "the recording's rules (Classic) don't match the game it starts (Enhanced)");
    EXPECT_EQ(other.core->prepared_session, nullptr);
    EXPECT_NE(other.core->prepared.state, PreparedSlot::State::Present);
    EXPECT_FALSE(other.core->flow.replay) << "the start takes its input";
}

// A replay carries its map's name with it, so that name may only pick a file when it has no folder
// part. Names with a slash or a backslash, relative or absolute, count as not found.
TEST(SessionStart, AReplaysMapNameIsAFileOnlyWhenItIsOneName) {
    const Bytes map_file = testkit::game_map(64);
    for (const std::string name : {"../maps/x.pud", "/tmp/x.pud", "maps/x.pud", "maps\\x.pud"}) {
        SCOPED_TRACE(name);
        Fixture f = make_fixture();
        // The file exists under exactly this name, so "file not found" can't be due to a missing
        // file. The empty list of reads shows that the storage wasn't even asked.
        f.storage->files[name] = map_file;
        f.core->flow.replay = recording_of(map_file, name, setup::GameSpec::custom_default(),
                                           {{}, true, false, false});
        const Lines lines = start(*f.core, name);
        ASSERT_TRUE(lines.error);
        EXPECT_TRUE(f.storage->reads.empty());
        EXPECT_EQ(lines.error->full_text(), "file not found: " + name);
    }
    Fixture f = make_fixture();
    f.storage->files["x.pud"] = map_file;
    f.core->flow.replay = recording_of(map_file, "x.pud", setup::GameSpec::custom_default(),
                                       {{}, true, false, false});
    const Lines lines = start(*f.core, "x.pud");
    EXPECT_FALSE(lines.error) << lines.error->full_text();
    // The bare name is read once, and nothing else is read from storage.
    EXPECT_EQ(f.storage->reads, (std::vector<std::string>{"x.pud"}));
}

// Whatever makes a start fail, the result must be the same: one line on the error output, the main
// menu as the next step, and no session, game, replay or saved game left in the core.
TEST(EnterStart, AFailedStartGoesBackToTheMainMenu) {
    const Bytes map_file = testkit::game_map(64);
    const std::string art_file = "Art\\icons.grp";
    struct Case {
        const char* name;
        std::string map;
        std::map<std::string, Bytes> mod;
        std::function<void(Fixture&)> arrange;
        // An empty text leaves only the head to be checked, for cases where the exact reason
        // doesn't matter here.
        std::string error;  // the start of the text after "can't start {map}: "
    };
    const Case cases[] = {
        {"neither a file nor in the archives",
         "Maps\\none.pud",
         {},
         nullptr,
         "file not found: Maps\\none.pud"},
        {"an unparsable map",
         "bad.pud",
         {},
         [](Fixture& f) {
             f.storage->files["bad.pud"] = {1, 2, 3};
         },
         ""},
        {"a short AI table",
         std::string(kSmall),
         {{"rez\\ai.bin", Bytes(255, 0)}},
         nullptr,
         "rez\\ai.bin: "},
        {"a replay of another map",
         std::string(kSmall),
         {},
         [&](Fixture& f) {
             // The name is that of the started map, but the hash is taken from a single byte, so
             // only the hash can give the mismatch away.
             f.core->flow.replay =
                 recording_of({1}, std::string(kSmall), setup::GameSpec::custom_default(), {});
         },
         "this replay was recorded on map Maps\\synthetic64.pud"},
        {"a save that does not fit",
         std::string(kSmall),
         {},
         [](Fixture& f) {
             savefile::Loaded save;
             save.session.world = {9, 9, 9};
             f.core->flow.saved_game = save;
         },
         "the saved game doesn't fit its map: "},
        {"no slot to play",
         "nobody.pud",
         {},
         [](Fixture& f) {
             // Both slots get owner code 4, so no slot from 0 to 7 has the code 5 that the start
             // looks for.
             f.storage->files["nobody.pud"] = testkit::PudBuilder().owner(0, 4).owner(1, 4).bytes();
         },
         "no player slot 0 to 7 can be played here (owner code 5)"},
        {"broken HUD art", std::string(kSmall), {{art_file, Bytes(2, 0)}}, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f = make_fixture(core::testing::offline_args(), c.mod);
        // Cases without a preparation hold an empty function, and calling that would throw.
        if (c.arrange) c.arrange(f);
        // A step is queued beforehand so that the check on the queue can tell replacing from
        // appending: the title must be gone and the menu must stand alone.
        f.core->flow.queue.steps.push_back(frontend::step::Title{});
        const Lines lines = enter(*f.core, c.map);
        const std::string head = "can't start " + c.map + ": ";
        EXPECT_TRUE(lines.err.starts_with(head + c.error)) << lines.err;
        EXPECT_EQ(std::ranges::count(lines.err, '\n'), 1) << "one line";
        EXPECT_EQ(f.core->flow.queue.steps,
                  (std::vector<frontend::FlowStep>{frontend::step::Menu{}}));
        EXPECT_EQ(f.core->prepared_session, nullptr);
        // The slot ends as Taken with no game in it. In that state enter_install queues nothing,
        // so a failed start isn't installed later.
        EXPECT_EQ(f.core->prepared.state, PreparedSlot::State::Taken);
        EXPECT_FALSE(f.core->prepared.game);
        EXPECT_FALSE(f.core->game);
        EXPECT_FALSE(f.core->flow.replay);
        EXPECT_FALSE(f.core->flow.saved_game);
    }
}

// The demo arguments must reach the screen state, the view start and the panel, as if a player had
// done the same by hand.
TEST(SessionStart, DemoSelectionZoomAndPlacement) {
    cli::Args args = core::testing::offline_args();
    args.demo_select = 3;
    args.zoom = 3.0f;
    args.demo_place = 74;
    args.demo_site = cli::TilePoint{12, 7};
    Fixture f = make_fixture(args);
    const Lines lines = enter(*f.core, kSmall);
    ASSERT_TRUE(f.core->game) << lines.err;
    const GameState& game = *f.core->game;
    std::vector<std::uint32_t> own;
    // Collects the first three units of seat 0 in the world's order, which is the selection that
    // demo_select = 3 must produce.
    for (const world::Unit& u : game.world.units)
        if (u.owner == 0 && own.size() < 3) own.push_back(u.id);
    ASSERT_EQ(own.size(), 3u) << "the map gives the person three units or more";
    EXPECT_EQ(f.core->game_screen->selection, own);
    ASSERT_FALSE(game.commands.empty());
    // The selection lives in two places: the screen holds unit ids, while the simulation gets a
    // command with recall keys. Both must name the same units, so the expected keys are made from
    // the same ids.
    const auto* select = std::get_if<world::Command::Select>(&game.commands.front().v);
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(select->keys, select::recall_keys(game.world, own));
    EXPECT_EQ(select->keys.size(), 3u);
    EXPECT_EQ(f.core->view_start->zoom, 4.0f);
    // This test asks for a zoom and sets no free_zoom itself, yet free zoom must be on.
    EXPECT_EQ(f.core->view_start->zoom_mode, 1);
    EXPECT_EQ(f.core->panel->mode, (panel::CardMode{11, 74}));
    const PanelState::StartPlacement& site = f.core->panel->start_placement;
    EXPECT_TRUE(site.shown && site.confirmed) << "the site is placed at once";
    EXPECT_EQ(site.x, 12);
    EXPECT_EQ(site.y, 7);
    EXPECT_EQ(f.core->minimap->countdown, 1u) << "the first game step builds it";
}

// The game kind and the score totals come from the spec's choice or from the save, not from the
// map, which is the same in all cases. The total at the start of the mission is kept beside the
// running total.
TEST(SessionStart, TheFlowRecordOfTheGame) {
    struct Case {
        const char* name;
        std::optional<std::uint8_t> entry;  // none: a custom game
        bool saved;
        savefile::GameKind kind;
        std::uint32_t total;
        std::uint32_t at_start;
    };
    const Case cases[] = {
        {"a custom game", std::nullopt, false, savefile::kinds::Custom{}, 0, 0},
        {"a later mission keeps the total", 8, false, savefile::kinds::Campaign{8}, 500, 500},
        {"a campaign's first mission", 1, false, savefile::kinds::Campaign{1}, 0, 0},
        {"the expansion's first", 28, false, savefile::kinds::Campaign{28}, 0, 0},
        {"a saved game's own", std::nullopt, true, savefile::kinds::Campaign{9}, 40, 30},
    };
    Fixture first = make_fixture();
    ASSERT_FALSE(start(*first.core, kSmall).error);
    savefile::Loaded save;
    save.session.world = save::save_world(first.core->prepared.game->world);
    save.session.game_kind = savefile::kinds::Campaign{9};
    // The two totals differ from each other and from the 500 in the flow record, so a swapped or a
    // left-over value would show.
    save.session.campaign_total = 40;
    save.session.mission_start_total = 30;
    save.session.start_owners = {5, 4, 4, 3, 3, 3, 3, 3};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f = make_fixture();
        // A total left from earlier play. A later mission such as 8 must keep it, while a custom
        // game and the first missions, 1 and 28, must begin at 0.
        f.core->flow.campaign_total = 500;
        if (c.saved) f.core->flow.saved_game = save;
        setup::GameSpec spec = setup::GameSpec::custom_default();
        if (c.entry) spec.choice = setup::Campaign{*c.entry};
        ASSERT_FALSE(start(*f.core, kSmall, spec).error);
        const frontend::FlowState& flow = f.core->flow;
        EXPECT_EQ(flow.game_kind, c.kind);
        EXPECT_EQ(flow.campaign_total, c.total);
        EXPECT_EQ(flow.mission_start_total, c.at_start);
        const auto& world = prepared(*f.core).world;
        std::array<std::uint8_t, 8> owners{};
        for (std::size_t i = 0; i < 8; ++i) owners[i] = world.players[i].owner_code;
        EXPECT_EQ(flow.start_owners, c.saved ? save.session.start_owners : owners);
    }
}

// The cases agree with rounding to the nearest power of two on a logarithmic scale, then limiting
// the result. For 3 the base-2 logarithm is about 1.58, which rounds to 2 and gives 4; for 1.4 it
// is about 0.49, which gives 1. Zero and negative values have no logarithm and end at 0.25. NaN
// gives 1, and needs a case of its own because comparisons with it are false.
TEST(RequestedZoom, PowersOfTwoWithinAQuarterAndEight) {
    struct Case {
        float asked;
        float zoom;
    };
    const Case cases[] = {{3, 4},   {0.1f, 0.25f}, {1, 1},      {1.4f, 1},    {1.5f, 2},
                          {100, 8}, {0, 0.25f},    {-2, 0.25f}, {0.7f, 0.5f}, {std::nanf(""), 1}};
    for (const Case& c : cases) EXPECT_EQ(requested_zoom(c.asked), c.zoom) << c.asked;
    for (const bool free_zoom : {false, true}) {
        cli::Args args = core::testing::offline_args();
        args.free_zoom = free_zoom;
        Fixture f = make_fixture(args);
        ASSERT_FALSE(start(*f.core, kSmall).error);
        EXPECT_EQ(f.core->view_start->zoom, 1.0f);
        EXPECT_EQ(f.core->view_start->zoom_mode, free_zoom ? 1 : 0);
    }
}

// With seed 1 the draw is 2, and the orc side adds 6 to get 8. The campaign cases expect tracks
// that the draw wouldn't give: entry 8 has track 4 where seed 1 draws 2, and entry 27 has 7 where
// seed 0 would draw 6. In the last case 12345 is below 65536, so the shift leaves 0.
TEST(GameTrack, CampaignEntryOrTheSeedsOwnDraw) {
    struct Case {
        std::optional<std::uint8_t> entry;
        std::uint32_t seed;
        bool orc;
        std::uint8_t track;
    };
    // seed 1: 1 × 1103515245 + 12345 = 1103527590; >> 16 is 16838; mod 6 is 2.
    const Case cases[] = {
        {std::nullopt, 1, false, 2},
        {std::nullopt, 1, true, 8},
        {8, 1, false, 4},
        {27, 0, true, 7},
        {std::nullopt, 0, false, 12345u >> 16 & 0x7fff},
    };
    for (const Case& c : cases) {
        std::uint32_t seed = c.seed;
        EXPECT_EQ(jukebox::game_track(false, c.orc ? 1 : 0, c.entry, seed), c.track);
    }
}

TEST(EnterInstall, EightDeferredTasksInOrder) {
    Fixture f = make_fixture();
    ASSERT_FALSE(start(*f.core, kSmall).error);
    // The tile and the gold are copied now, because enter_install takes the prepared game out of
    // its slot.
    const Point tile = f.core->prepared.game->view_tile;
    const std::int64_t gold = f.core->prepared.game->stock[0];
    f.core->prepared_session.reset();  // an empty slot: a fresh local session
    enter_install(*f.core);
    ASSERT_EQ(f.core->deferred.size(), 8u);
    EXPECT_EQ(f.core->prepared.state, PreparedSlot::State::Taken);

    std::vector<std::string> seen;
    // Writes down what the core holds after a task: the kinds of the placed pictures as digits in
    // their order, then the view, the terrain and the game if they exist.
    auto note = [&](const Core& c) {
        std::string s;
        for (const core::PlacedPicture& p : c.placed) s += std::to_string(p.kind);
        s += c.view ? " view" : "";
        s += c.terrain ? " terrain" : "";
        s += c.game ? " game" : "";
        seen.push_back(s);
    };
    // Takes the list out of the core before running it. The loop then walks a list that no task
    // can change by deferring something new, and the state can be noted after each task.
    std::vector<core::DeferredAction> tasks = std::exchange(f.core->deferred, {});
    for (core::DeferredAction& task : tasks) {
        task(*f.core);
        note(*f.core);
    }
    // One entry for each task. The first changes nothing that is noted here; then come picture 2,
    // the view, picture 3, the terrain, picture 4, the game and picture 5. A changed order of
    // tasks shows up as a changed entry.
    EXPECT_EQ(seen, (std::vector<std::string>{"", "2", "2 view", "23 view", "23 view terrain",
                                              "234 view terrain", "234 view terrain game",
                                              "2345 view terrain game"}));
    EXPECT_TRUE(f.core->game_installed);
    const GameState& game = *f.core->game;
    EXPECT_FALSE(game.session->recording());
    EXPECT_FALSE(game.session->is_replay());
    EXPECT_TRUE(game.commands.empty()) << "nothing selected";
    EXPECT_EQ(game.shown_gold, gold - 1);
    // The view's centre lies 7 tiles right of and below the start tile, at 32 pixels a tile. A
    // start tile with x = 3 would give (3 + 7) × 32 = 320.
    EXPECT_EQ(f.core->view->centre_x, static_cast<float>((tile.x + 7) * 32));
    EXPECT_EQ(f.core->view->centre_y, static_cast<float>((tile.y + 7) * 32));
    EXPECT_EQ(f.core->view->zoom, 1.0f);
    EXPECT_FALSE(f.core->view->drawn);
    ASSERT_TRUE(f.core->terrain);
    // One dirty byte for each tile of the 64 × 64 map.
    EXPECT_EQ(f.core->terrain->dirty.size(), 64u * 64u);
    const RgbaPicture* terrain = f.core->pictures.peek(f.core->terrain->picture);
    ASSERT_NE(terrain, nullptr);
    EXPECT_EQ(terrain->width, 64u * 32u) << "the terrain picture, moved into the table";
    EXPECT_EQ(f.core->placed[1].x, 1024.0f);
    EXPECT_EQ(f.core->hud->map_tiles, (std::array<std::uint32_t, 2>{64, 64}));
    // The notices' texts: the game's network and unit text tables.
    EXPECT_EQ(f.core->hud->network_texts().get(61), "Net 62");
    EXPECT_EQ(f.core->hud->network_texts().get(62), "%s left the game");
    EXPECT_EQ(f.core->hud->texts().get(0), "Text 1");
}

// The status bar starts one below the real gold and rolls toward it with each step, so a single
// step is enough to show the true amount.
TEST(EnterInstall, TheShownAmountsReachTheStartAtTheFirstStep) {
    Fixture f = make_fixture();
    enter(*f.core, kSmall);
    ASSERT_TRUE(f.core->game);
    const world::Player& player = f.core->game->world.players[f.core->game->local_seat];
    const std::int64_t gold = player.gold;
    EXPECT_EQ(f.core->game->shown_gold, gold - 1);
    EXPECT_FALSE(game::tick(*f.core));
    EXPECT_EQ(f.core->game->world.tick, 1u);
    // The gold is read again after the step, since the shown amount must match what the player has
    // now and not what was there before.
    EXPECT_EQ(f.core->game->shown_gold, std::int64_t{f.core->game->world.players[0].gold});
}

// The first centre is chosen in a fixed order: a stored request wins over the selection, and the
// selection over the start tile. The last case sets both a selection and a request to show which
// one counts.
TEST(EnterInstall, TheViewsFirstCentre) {
    // This fixture only supplies the expected ids and positions. The cases run on fixtures of
    // their own, which works because the map and the scripted time, and with them the seed, are
    // the same.
    Fixture f = make_fixture();
    ASSERT_FALSE(start(*f.core, kSmall).error);
    const world::Unit& first = f.core->prepared.game->world.units[0];
    const Point p = first.pixel;
    struct Case {
        const char* name;
        std::vector<std::uint32_t> selection;
        std::optional<std::array<float, 2>> stored;
        std::array<float, 2> centre;
    };
    const Point tile = f.core->prepared.game->view_tile;
    // Also the expected centre for a selected id that no unit has, since a missing unit must be
    // passed over and not end the start.
    const std::array<float, 2> from_tile{static_cast<float>((tile.x + 7) * 32),
                                         static_cast<float>((tile.y + 7) * 32)};
    const Case cases[] = {
        {"the start tile", {}, std::nullopt, from_tile},
        {"a unit that is gone", {999999}, std::nullopt, from_tile},
        {"the first selected unit's centre",
         {first.id},
         std::nullopt,
         {static_cast<float>(p.x + 16 * first.width), static_cast<float>(p.y + 16 * first.height)}},
        {"the stored request", {first.id}, std::array<float, 2>{100, 50}, {100, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture g = make_fixture();
        ASSERT_FALSE(start(*g.core, kSmall).error);
        // The selection and the request are set after the start and before the install, because
        // the start writes them and the install's tasks read them.
        g.core->game_screen->selection = c.selection;
        g.core->view_start->stored = c.stored;
        enter_install(*g.core);
        core::drain_deferred(*g.core);
        ASSERT_TRUE(g.core->view);
        EXPECT_EQ((std::array<float, 2>{g.core->view->centre_x, g.core->view->centre_y}), c.centre);
        EXPECT_FALSE(g.core->view_start->stored) << "cleared by the first task";
    }
}

// An Empty slot means that no start has been prepared yet, and Taken means that there is nothing
// left to install. Neither may queue a task or change the slot into a running game.
TEST(EnterInstall, WaitsForAPreparedStart) {
    Fixture f = make_fixture();
    enter_install(*f.core);  // no game start prepared
    EXPECT_TRUE(f.core->deferred.empty());
    EXPECT_EQ(f.core->prepared.state, PreparedSlot::State::Empty);
    f.core->prepared.state = PreparedSlot::State::Taken;
    // The map's size and a HUD are supplied so that the missing game is the only reason left for
    // queuing nothing.
    f.core->map_pixels = std::array<float, 2>{1, 1};
    f.core->hud.emplace();
    enter_install(*f.core);  // absent: nothing to install
    EXPECT_TRUE(f.core->deferred.empty());
    EXPECT_FALSE(f.core->game);
}

// First makes sure that the per-game records exist, as their absence after leaving would prove
// nothing otherwise.
TEST(LeaveGame, DropsTheGameAndThePreparedStart) {
    Fixture f = make_fixture();
    enter(*f.core, kSmall);
    ASSERT_TRUE(f.core->game);
    ASSERT_TRUE(f.core->playing_time);
    ASSERT_TRUE(f.core->player_bytes);
    ASSERT_TRUE(f.core->game_sounds);
    EXPECT_TRUE(f.core->messages && f.core->alerts);
    EXPECT_TRUE(f.core->game_installed) << "the start cheats wait for the first frame";
    SeatBytes threes;
    threes.fill(3);
    EXPECT_EQ(*f.core->player_bytes, threes);
    leave_game(*f.core);
    // Runs what leaving has deferred before the checks, so they describe the core as it is once
    // the leaving is complete.
    core::drain_deferred(*f.core);
    EXPECT_FALSE(f.core->game);
    EXPECT_FALSE(f.core->view) << "no view";
    // The slot goes back to Empty, as before a first start, and not to the Taken that an installed
    // game leaves behind.
    EXPECT_EQ(f.core->prepared.state, PreparedSlot::State::Empty);
    EXPECT_FALSE(f.core->playing_time);
    EXPECT_FALSE(f.core->player_bytes);
    EXPECT_FALSE(f.core->game_sounds || f.core->messages || f.core->alerts);
    EXPECT_TRUE(f.core->placed.empty());
}

// A connection that keeps what the session sends to everyone.
class SentLink final : public net::NetLink {
  public:
    explicit SentLink(std::shared_ptr<std::vector<net::NetMessage>> sent)
        : sent_(std::move(sent)) {}
    // Only messages to everyone are kept. Those to a single seat or to all but one are dropped, so
    // drops_of counts nothing but what was sent to all.
    void send_all(net::NetMessage message) override { sent_->push_back(std::move(message)); }
    // Nothing ever arrives, so the session sees no other player act or answer.
    std::vector<net::LinkEvent> receive() override { return {}; }
    void send_except(std::uint8_t, const net::NetMessage&) override {}
    void send_to(std::uint8_t, const net::NetMessage&) override {}
    bool hand_over(std::vector<std::uint8_t>, net::NetMessage) override { return false; }

  private:
    // Shared with the test because the session owns the link and destroys it with itself. The
    // messages must still be readable after a failed start has removed the session.
    std::shared_ptr<std::vector<net::NetMessage>> sent_;
};

// A start as a lobby hands it over, for the seats of Ann and Bob. The seed 77 differs from the
// scripted time, so a test can see that it came from the lobby.
std::shared_ptr<net::LobbyStart> network_start(std::shared_ptr<std::vector<net::NetMessage>> sent) {
    auto net = std::make_shared<net::LobbyStart>();
    net->setup.map_name = std::string(kSmall);
    net->setup.rules = setup::GameSpec::custom_default();
    net->setup.seed = 77;
    net->setup.seats = setup::StartSetup{{{0, 0}, {1, 1}}, 0, {}, false};
    net->names = {"Ann", "Bob"};
    net->setup.names = net->names;
    // Rally-points appears twice on purpose: as a named row here and as a rule extra on the next
    // line. Only the rule extra may take effect, while health-bars is taken from the named rows.
    net->setup.named_extras = {{"health-bars", 2}, {"rally-points", 1}};
    net->setup.extras.rally_points = true;
    net->link = std::make_unique<SentLink>(std::move(sent));
    return net;
}

// The turns with a drop of the seat among the messages.
std::size_t drops_of(const std::vector<net::NetMessage>& sent, std::uint8_t seat) {
    // A message counts only if it is a turn, carries a command, and that command drops the given
    // seat. Turns may come without a command, so this is tested before looking inside.
    return std::ranges::count_if(sent, [&](const net::NetMessage& m) {
        const auto* turn = std::get_if<net::NetMessage::Turn>(&m.v);
        if (!turn || !turn->command) return false;
        const auto* drop = std::get_if<world::Command::DropPlayer>(&turn->command->v);
        return drop && drop->player == seat;
    });
}

// The lobby's seed, names and rules must reach the session and the world, and a start that
// succeeds must not tell the others that this seat is gone.
TEST(SessionStart, ANetworkGameFromItsStart) {
    auto sent = std::make_shared<std::vector<net::NetMessage>>();
    Fixture f = make_fixture();
    f.core->flow.network = network_start(sent);
    const Lines lines = start(*f.core, kSmall);
    ASSERT_FALSE(lines.error) << lines.error->full_text();
    Session& session = *f.core->prepared_session;
    EXPECT_TRUE(session.is_network());
    EXPECT_EQ(session.player_name(1), "Bob");
    EXPECT_EQ(session.host_seat(), (HostSeat{true, 0}));
    const auto shared = session.shared_extras();
    ASSERT_TRUE(shared);
    EXPECT_EQ((*shared)[0], 2) << "health-bars, a row shared by all";
    EXPECT_EQ((*shared)[9], 0) << "rally-points is a rule row, not set by the lobby";
    EXPECT_EQ(f.core->flow.player_names[0], "Ann");
    const PreparedGame& game = prepared(*f.core);
    EXPECT_EQ(game.seed, 77u);
    EXPECT_TRUE(game.world.rules.extras.rally_points) << "the game's rule extras";
    EXPECT_TRUE(game.world.rules.multiplayer);
    EXPECT_EQ(drops_of(*sent, 0), 0u);
    EXPECT_FALSE(f.core->flow.network) << "the start takes its input";
}

TEST(SessionStart, AJoinerReadsTheHostsMapOnlyWhereAHostMayPoint) {
    auto sent = std::make_shared<std::vector<net::NetMessage>>();
    Fixture f = make_fixture();
    f.core->flow.network = network_start(sent);
    // Seat 1 makes this machine the joiner, as the host sits on seat 0. An archive map is allowed,
    // since the joiner finds it in its own data.
    f.core->flow.network->seat = 1;
    const Lines archived = start(*f.core, kSmall);
    ASSERT_FALSE(archived.error) << archived.error->full_text();
    EXPECT_EQ(prepared(*f.core).local_seat, 1);

    // The same map as a path of this machine: the host may name it, the joiner never reads it.
    testkit::TempDir dir;
    // The file really exists with the right contents, so the refusal comes from the kind of path
    // and not from a missing or different map.
    const auto map = dir.write("duel.pud", testkit::game_map(64));
    // The first start has taken its network input, so the second one needs a new one.
    f.core->flow.network = network_start(sent);
    f.core->flow.network->seat = 1;
    const Lines path = start(*f.core, map.string());
    ASSERT_TRUE(path.error);
    EXPECT_EQ(path.error->short_text(), "the map " + map.string());
}

TEST(SessionStart, AFailedNetworkStartLeavesTheGameAtOnce) {
    auto sent = std::make_shared<std::vector<net::NetMessage>>();
    Fixture f = make_fixture(core::testing::offline_args(), {{"Art\\icons.grp", Bytes(2, 0)}});
    f.core->flow.network = network_start(sent);
    f.core->flow.pending_game = frontend::StartRequest{std::string(kSmall), std::nullopt};
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Only enter_start runs here, with no install and no deferred actions after it. A drop found
    // below was therefore sent by the start itself and doesn't wait for a later frame.
    enter_start(*f.core);
    ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.starts_with("can't start Maps\\synthetic64.pud: ")) << err;
    EXPECT_EQ(f.core->prepared_session, nullptr);
    EXPECT_EQ(drops_of(*sent, 0), 1u) << "the others are told at once that this seat is gone";
}

TEST(ConsoleText, ControlCharactersAsBlanks) {
    // The literal is split because a hex escape takes in all the hex digits that follow: without
    // the break, \x7f and the d would be read as one number. U+0085 is a control character too,
    // and its two bytes in UTF-8 become a single blank.
    EXPECT_EQ(console_text("a\nb\tc\x1b[0m\x7f"
                           "d\u0085e"),
              "a b c [0m d e");
    // Letters outside ASCII stay as they are. The byte ff can't occur in valid UTF-8, so it
    // becomes the replacement character U+FFFD.
    EXPECT_EQ(console_text("caf\u00e9 \xff"), "caf\u00e9 \ufffd");
}

}  // namespace
}  // namespace kh::game
