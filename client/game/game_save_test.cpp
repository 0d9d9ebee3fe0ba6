/*
 * Checks saving from end to end by running games on an in-memory fixture, saving them, reading the
 * files back and starting new games from the result. Running wraps one started game and supplies
 * the stepping, saving and loading that the save tests share. Comparisons are made both on the
 * decoded file and on the game restored from it, so a value lost on either side shows up. The last
 * two tests need no game and call the time calculation and the file writer directly.
 */
#include "client/game/game_save.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "client/core/game_step.h"
#include "client/game/start_fixture.h"
#include "testkit/game_data.h"

namespace kh::game {
namespace {

using savefile::SaveError;
using savefile::SaveKind;

constexpr std::string_view kSmall = testkit::kSmallMapName;

struct Running {
    fixture::Fixture f = fixture::make_fixture();

    // Starts a new game on the small map with the default spec, changing only the rule set.
    explicit Running(bool enhanced = true) {
        setup::GameSpec spec = setup::set_game_spec_default(kSmall);
        spec.enhanced = enhanced;
        start(kSmall, spec);
    }
    // A start from the save, as the load dialog makes it.
    explicit Running(savefile::Loaded save) {
        // The map name and spec are copied out first because the save is moved into the flow
        // afterwards. It has to be in the flow before start enters the game, or there would be no
        // save there to restore from.
        const std::string map = save.header.map;
        const setup::GameSpec spec = save.header.setup;
        f.core->flow.saved_game = std::move(save);
        start(map, spec);
    }
    void start(std::string_view map, const setup::GameSpec& spec) {
        const fixture::Lines lines = fixture::enter(*f.core, map, spec);
        EXPECT_TRUE(f.core->game) << lines.err;
    }

    core::Core& core() { return *f.core; }
    world::World& world() { return f.core->game->world; }
    void steps(int n) {
        for (int i = 0; i < n; ++i) tick(*f.core);
    }
    std::expected<void, SaveError> save(std::string_view file_name = "game",
                                        std::string_view name = "My game") {
        return game::save(*f.core, file_name, name);
    }
    // Reads with the rule set of the running game, so a game must exist. A failed read is reported
    // as a test failure and yields an empty Loaded, which lets the caller go on without
    // dereferencing a missing value.
    savefile::Loaded load(std::string_view file_name = "game.sav") const {
        auto loaded =
            savefile::read_file(*f.storage, file_name, f.core->game->world.rules.enhanced);
        EXPECT_TRUE(loaded.has_value());
        return loaded ? *loaded : savefile::Loaded{};
    }
};

// Which units a world holds, in list order. (Game start runs a loaded world two steps on,
// so the units may have moved.)
struct UnitOf {
    std::uint32_t id = 0;
    std::uint8_t type = 0;
    std::uint8_t owner = 0;
    friend bool operator==(const UnitOf&, const UnitOf&) = default;
};

std::vector<UnitOf> units_of(const world::World& world) {
    std::vector<UnitOf> out;
    for (const world::Unit& u : world.units) out.push_back({u.id, u.unit_type, u.owner});
    return out;
}

TEST(GameSave, TheFileIsTheNameWithSavAndASecondSaveReplacesIt) {
    Running g;
    ASSERT_TRUE(g.save().has_value());
    // Moves the game on between the two saves, so the second is taken from a later world as well
    // as under another display name.
    g.steps(5);
    ASSERT_TRUE(g.save("game", "Later").has_value());
    std::vector<std::string> names;
    for (const auto& entry : g.f.storage->saves) names.push_back(entry.first);
    // Comparing the full list of names shows that the second save added no file beside the first.
    EXPECT_EQ(names, std::vector<std::string>{"game.sav"});
    const savefile::Loaded loaded = g.load();
    EXPECT_EQ(loaded.header.name, "Later");
    EXPECT_EQ(loaded.header.kind, SaveKind::Single);
    EXPECT_EQ(loaded.header.map, kSmall);
    EXPECT_EQ(loaded.header.seed, g.core().remembered_start->seed);
    EXPECT_EQ(loaded.header.saved_at, storage::kScriptedNow);
    EXPECT_EQ(loaded.header.world_flag, g.world().view.view_flag);
}

TEST(GameSave, ASaveLoadsBackThroughGameStartAsItWasSaved) {
    Running g;
    g.steps(20);
    world::Player& player = g.world().players[g.core().game->local_seat];
    player.gold = 1234;
    player.lumber = 567;
    player.oil = 89;
    // Both centres have a fraction so that truncation is visible: 333.75 is saved as 333 and 210.5
    // as 210. Rounding to nearest would give 334 for the first.
    g.core().view->centre_x = 333.75f;
    g.core().view->centre_y = 210.5f;
    palette::PaletteCycle& cycle = *g.core().display->cycle;
    cycle.set_running(1, false);
    cycle.set_running(0, true);
    // The expected mask is read from the cycle after the switches are set, so the test doesn't
    // depend on which bit belongs to which switch.
    const std::uint8_t mask = cycle.running_mask();
    g.core().jukebox.set_track(true, 9);
    ASSERT_TRUE(g.save().has_value());

    const savefile::Loaded saved = g.load();
    EXPECT_EQ(saved.session.view, (Point{333, 210})) << "whole pixels";
    EXPECT_EQ(saved.session.colour_cycles, mask);
    EXPECT_EQ(saved.session.music_track, std::optional<std::uint8_t>(9));

    Running loaded(saved);
    // Stops the test here if the start failed, since the lines below dereference the game.
    ASSERT_TRUE(loaded.f.core->game);
    EXPECT_EQ(units_of(loaded.world()), units_of(g.world()));
    const world::Player& back = loaded.world().players[loaded.core().game->local_seat];
    EXPECT_EQ(std::tuple(back.gold, back.lumber, back.oil), std::tuple(1234u, 567u, 89u));
    // The restored view sits on the whole pixel; the fraction isn't in the file.
    EXPECT_EQ(loaded.core().view->centre_x, 333.0f);
    EXPECT_EQ(loaded.core().view->centre_y, 210.0f);
    EXPECT_EQ(loaded.core().display->cycle->running_mask(), mask);
    EXPECT_EQ(loaded.core().jukebox.music().track(), 9);
    EXPECT_NE(loaded.core().jukebox.music().state(), music::PlayState::Stopped);

    // Saved again at once, the loaded switches and music go into the new save.
    ASSERT_TRUE(loaded.save("again").has_value());
    const savefile::Loaded again = loaded.load("again.sav");
    EXPECT_EQ(again.session.colour_cycles, mask);
    EXPECT_EQ(again.session.music_track, std::optional<std::uint8_t>(9));
    EXPECT_EQ(again.session.view, (Point{333, 210}));
}

TEST(GameSave, ThePlayingTimeAndTheSeatBytesUnderEachRuleSet) {
    for (const bool enhanced : {true, false}) {
        SCOPED_TRACE(enhanced ? "Enhanced" : "Classic");
        Running g(enhanced);
        // Advances the clock without stepping the game: 65 s and 250,000,000 ns since the timer
        // started make 65,000 + 250 = 65,250 ms.
        g.core().clock.total = clock::add(g.core().clock.total, clock::Duration{65, 250'000'000});
        // Uses 1 in every seat because a load without saved bytes gives 3, so a restored value
        // can't be mistaken for the default.
        g.core().player_bytes->fill(1);
        ASSERT_TRUE(g.save().has_value());
        const savefile::Loaded saved = g.load();
        if (enhanced) {
            EXPECT_EQ(saved.session.clock_ms, std::optional<std::uint32_t>(65'250));
            EXPECT_EQ(saved.session.pauses_left, g.core().player_bytes);
        } else {
            EXPECT_FALSE(saved.session.clock_ms) << "unknown";
            EXPECT_FALSE(saved.session.pauses_left);
        }
        Running loaded(saved);
        ASSERT_TRUE(loaded.f.core->game);
        // The saved time comes back as carried time, to which the new timer adds its own; a
        // Classic save has none, so the count begins again at 0.
        EXPECT_EQ(loaded.core().playing_time->carried_ms, enhanced ? 65'250u : 0u);
        SeatBytes expected;
        expected.fill(enhanced ? 1 : 3);
        EXPECT_EQ(loaded.core().player_bytes, expected);
    }
}

TEST(GameSave, WithoutWhatASaveNeedsNothingIsWrittenAndTheGameRunsOn) {
    struct Case {
        const char* name;
        // Removes or breaks one thing the save relies on. It does nothing in the cases where the
        // file name itself is the cause of the failure.
        std::function<void(Running&)> spoil;
        std::string file_name;
        SaveError error;
    };
    const Case cases[] = {
        {"no running game", [](Running& g) { g.core().game.reset(); }, "game",
         SaveError::WriteFailed},
        {"no remembered start", [](Running& g) { g.core().remembered_start.reset(); }, "game",
         SaveError::WriteFailed},
        {"no colour-cycling record", [](Running& g) { g.core().display->cycle.reset(); }, "game",
         SaveError::WriteFailed},
        {"no view", [](Running& g) { g.core().view.reset(); }, "game", SaveError::WriteFailed},
        {"a name with a folder", [](Running&) {}, "saves/game", SaveError::CantCreate},
        {"a name that climbs out", [](Running&) {}, "../game", SaveError::CantCreate},
        {"a write that fails half-way",
         [](Running& g) { g.f.storage->save_outcome = storage::WriteOutcome::Failed; }, "game",
         SaveError::WriteFailed},
        {"a folder that can't be made",
         [](Running& g) { g.f.storage->save_outcome = storage::WriteOutcome::NotCreated; }, "game",
         SaveError::CantCreate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Running g;
        // An older save is written while the game is still intact, so each case can show that the
        // failed attempt left it unchanged.
        ASSERT_TRUE(g.save("game", "Older").has_value());
        const auto older = g.f.storage->saves;
        g.steps(3);
        c.spoil(g);
        // The world is copied after the spoiling, so the comparison below covers only what the
        // failed save did. The case that removes the game has no world to copy and ends after the
        // storage check.
        const std::optional<world::World> before =
            g.core().game ? std::optional(g.world()) : std::nullopt;

        EXPECT_EQ(g.save(c.file_name, "Newer").error(), c.error);

        EXPECT_EQ(g.f.storage->saves, older) << "the older save stays whole";
        if (!before) continue;
        EXPECT_EQ(g.world(), *before);
        g.steps(1);
        EXPECT_EQ(g.world().tick, before->tick + 1) << "the game runs on";
    }
}

TEST(PlayingMs, TheTimeSinceTheStartAndTheCarriedTimeSaturate) {
    constexpr std::uint32_t kMost = std::numeric_limits<std::uint32_t>::max();
    struct Case {
        const char* name;
        clock::Duration started;
        clock::Duration now;
        std::uint32_t carried;
        std::uint32_t ms;
        std::optional<std::uint32_t> stopped;
    };
    // In the second case 999,999 ns is one short of a millisecond and is dropped, leaving 2000. In
    // the fifth, 4,294,967,000 + 1000 is above the 32-bit limit and is held there. The last would
    // wrap in 64 bits if its seconds weren't capped before the multiplication.
    const Case cases[] = {
        {"a stopped timer's fixed value", {0, 0}, {50, 0}, 40, 1234, 1234},
        {"whole milliseconds", {1, 0}, {3, 999'999}, 0, 2000, std::nullopt},
        {"with the carried time", {0, 0}, {10, 500'000'000}, 40, 10'540, std::nullopt},
        {"a clock before the start", {5, 0}, {1, 0}, 40, 40, std::nullopt},
        {"past 4,294,967,295", {0, 0}, {4'294'967, 0}, 1000, kMost, std::nullopt},
        {"far past it",
         {0, 0},
         {std::numeric_limits<std::uint64_t>::max(), 0},
         kMost,
         kMost,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(playing_ms(PlayingTime{c.started, c.carried, c.stopped}, c.now), c.ms);
    }
}

TEST(WriteSaveFile, EachKindHasItsExtension) {
    fixture::StartStorage storage;
    // The writer doesn't look inside the bytes, so three arbitrary ones are enough and must be
    // stored unchanged.
    const std::vector<std::uint8_t> bytes{1, 2, 3};
    for (const auto& [kind, file] :
         {std::pair{SaveKind::Single, "x.sav"}, std::pair{SaveKind::Multi, "x.mlt"},
          std::pair{SaveKind::Net, "x.net"}}) {
        ASSERT_TRUE(write_save_file(storage, "x", kind, bytes).has_value());
        EXPECT_EQ(storage.saves.at(file), bytes);
    }
    // A backslash counts as a folder separator too, so this name is refused just like one with a
    // forward slash.
    EXPECT_EQ(write_save_file(storage, "a\\b", SaveKind::Multi, bytes).error(),
              SaveError::CantCreate);
}

}  // namespace
}  // namespace kh::game
