/*
 * Runs the sound step against a real archive written to a temporary folder and reads the results
 * from the audio log, the mixer's voices and the game's messages. The fixture builds the archive,
 * opens it as the game's data and sets up a world and a view; a test then gives it the cues and
 * events of a frame. Log entries hold a hash of the sound file, so each test file has its own
 * sample level to be told apart.
 */
#include "client/game/game_sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/fnv.h"
#include "client/core/core.h"
#include "client/core/test_core.h"
#include "client/game/game_fixture.h"
#include "client/game/messages.h"
#include "client/game/view.h"
#include "formats/install.h"
#include "testkit/mpq_builder.h"
#include "testkit/sim_world.h"
#include "testkit/temp_dir.h"
#include "testkit/wav_writer.h"

namespace kh::game {
namespace {

using audio::SoundCategory;
using audio::SoundLogEntry;
using world::SoundEvent;

// Fifty samples of one level: short, valid, and different in bytes for each level.
std::vector<std::uint8_t> wav(std::int16_t level) {
    return testkit::WavWriter().fmt({}).samples16(std::vector<std::int16_t>(50, level)).bytes();
}

const std::vector<std::uint8_t> kError = wav(10), kThunk = wav(20), kDeath = wav(30),
                                kButton = wav(40);

// A death in view (an effect), a click on a unit (the "Button" voice), a help call, and
// a sound whose file the archive lacks, and one whose file does not decode.
const SoundEvent kDeathEvent{.kind = SoundEvent::Unit, .x = 3, .y = 3, .sound = 11 | 4 << 8};
const SoundEvent kClick{.kind = SoundEvent::Voice, .sound = 0 | 45 << 8 | 3 << 16};
const SoundEvent kHelp{.kind = SoundEvent::Voice, .sound = 4 | 1 << 8};
const SoundEvent kMissing{.kind = SoundEvent::Unit, .x = 3, .y = 3, .sound = 16};  // misc\dock
const SoundEvent kBroken{.kind = SoundEvent::Voice, .sound = 2 | 2 << 8};          // psready

// A running game in view, with its sound player over an archive StormLib wrote.
struct Game {
    // Declared first and so destroyed last, which keeps the archive on disk as long as the source
    // and the core exist.
    testkit::TempDir dir;
    std::shared_ptr<kh::testing::RecordingSource> source;
    std::unique_ptr<core::Core> core = core::testing::make_core();

    Game() {
        // The archive holds no misc\dock, and its psready is a single byte that is no sound file;
        // the tests of failing reads rely on both.
        testkit::MpqArchiveSpec spec;
        spec.files.push_back({.name = "Gamesfx\\misc\\error.wav", .data = kError});
        spec.files.push_back({.name = "Gamesfx\\misc\\thunk.wav", .data = kThunk});
        spec.files.push_back({.name = "Gamesfx\\human\\hdead.wav", .data = kDeath});
        spec.files.push_back({.name = "Sfx\\Button.wav", .data = kButton});
        spec.files.push_back({.name = "Gamesfx\\peasant\\psready.wav", .data = {'x'}});
        testkit::write_mpq(dir / "War2Dat.mpq", spec);
        // Records the names it is asked to open, which lets a test count the reads of one file.
        source = std::make_shared<kh::testing::RecordingSource>(dir.path());
        auto data = install::GameData::open_shared(source);
        EXPECT_TRUE(data);
        core->game_sounds.emplace(std::move(*data));
        // With 7 a help call may sound; tests set 6 to switch that category off.
        sounds().state.options = 7;
        sounds().state.effects_volume = 255;
        core->game.emplace();
        core->game->world = testkit::sim_world();
        // Centred on pixel (320, 240) with an area of 640 by 480, the view begins at the map's
        // corner, so the events at tile (3, 3) lie inside it.
        core->view.emplace(MapView{.centre_x = 320,
                                   .centre_y = 240,
                                   .drawn = true,
                                   .state = kMapAreaKnown,
                                   .area_w = 640,
                                   .area_h = 480});
    }
    audio::GameSounds& sounds() { return *core->game_sounds; }
    // Replaces whatever is left in both queues, then runs one step.
    void frame(std::vector<std::uint8_t> cues, std::vector<SoundEvent> events) {
        core->game->sound_cues = std::move(cues);
        core->game->world.view.sound_events = std::move(events);
        sound_step(*core);
    }
    std::vector<SoundLogEntry> log() { return core->audio.take_log(); }
    // The log does not tell categories, so they are read from the voices in the mixer, under its
    // lock and in the mixer's order.
    std::vector<SoundCategory> categories() {
        std::vector<SoundCategory> out;
        for (const audio::Voice& v :
             core->audio.mixer().locked([](audio::Mixer& m) { return m.voices(); }))
            out.push_back(v.category);
        return out;
    }
};

// The volume byte becomes a fraction of 255, so a full effects volume of 255 is logged as 252 /
// 255.
SoundLogEntry played(const std::vector<std::uint8_t>& file, std::uint8_t volume) {
    return {fnv::fnv1a64(file), volume / 255.0f, audio::kGameKind, audio::PlayMode::Other};
}

// Cue 7 stands for any cue other than 0 and gives the thunk. The cues must be gone after the frame
// even when the volume is 0 and nothing plays.
TEST(GameSound, CuesPlayAtTheEffectsVolume) {
    // The effects byte as the screen dispatch makes it from the volume setting.
    const struct {
        const char* name;
        std::uint8_t effects;
        std::vector<SoundLogEntry> want;
    } cases[] = {
        {"setting 0: silent", 0, {}},
        {"setting 100: byte 255", 255, {played(kError, 252), played(kThunk, 252)}},
        {"setting 50: byte 128", 128, {played(kError, 126), played(kThunk, 126)}},
    };
    for (const auto& c : cases) {
        Game g;
        g.sounds().state.effects_volume = c.effects;
        g.frame({0, 7}, {});
        EXPECT_EQ(g.log(), c.want) << c.name;
        EXPECT_TRUE(g.core->game->sound_cues.empty()) << c.name;
    }
}

TEST(GameSound, CueItemsNameARefusalOrAnAcknowledgement) {
    Game g;
    g.sounds().state.effects_volume = 100;
    const std::vector<audio::SoundChoice> want = {{.name = "misc\\error", .volume = 99},
                                                  {.name = "misc\\thunk", .volume = 99}};
    EXPECT_EQ(cue_items(std::vector<std::uint8_t>{0, 255}, g.sounds()), want);
    g.sounds().state.effects_volume = 0;
    // One default item is expected, not an empty list: the cue keeps its place but has no name and
    // volume 0.
    EXPECT_EQ(cue_items(std::vector<std::uint8_t>{1}, g.sounds()),
              std::vector<audio::SoundChoice>{{}});
}

// Cue 1 comes before cue 0 and the voice before the effect, so the log shows that each queue keeps
// its own order and that the cues go first.
TEST(GameSound, CuesBeforeEventsVoicesAndEffectsInTheirCategories) {
    Game g;
    g.frame({1, 0}, {kClick, kDeathEvent});
    EXPECT_EQ(g.log(), (std::vector<SoundLogEntry>{played(kThunk, 252), played(kError, 252),
                                                   played(kButton, 252), played(kDeath, 252)}));
    EXPECT_EQ(g.categories(),
              (std::vector<SoundCategory>{SoundCategory::Effects, SoundCategory::Effects,
                                          SoundCategory::Voices, SoundCategory::Effects}));
    EXPECT_TRUE(g.core->game->world.view.sound_events.empty());
    EXPECT_TRUE(g.core->game->messages.empty());
}

// The second frame asks for both bad files again, yet each name is opened once in all. The death
// event after them still plays, so a failed sound does not hold up the rest.
TEST(GameSound, AFileMissingOrUndecodableIsReadOncePerGame) {
    Game g;
    g.frame({}, {kMissing, kBroken});
    g.frame({}, {kMissing, kBroken, kDeathEvent});
    EXPECT_EQ(g.log(), std::vector<SoundLogEntry>{played(kDeath, 252)});
    EXPECT_EQ(std::ranges::count(*g.source->opened, "Gamesfx\\misc\\dock.wav"), 1);
    EXPECT_EQ(std::ranges::count(*g.source->opened, "Gamesfx\\peasant\\psready.wav"), 1);
}

// The help call makes no sound here, but its code 78 reaches the messages as a notice.
TEST(GameSound, ANoticeWithoutANamePostsOnly) {
    Game g;
    g.sounds().state.options = 6;  // the help calls' category is off: a notice instead
    g.frame({}, {kHelp});
    EXPECT_TRUE(g.log().empty());
    EXPECT_EQ(g.core->game->messages, std::vector<Notice>{Notice{Notice::Net{78}}});
}

TEST(GameSound, SilencedSoundsDropCuesAndEventsUnplayed) {
    Game g;
    // With this option the help call would post a notice, as in the test before, so the empty
    // messages show that silencing stops notices as well.
    g.sounds().state.options = 6;
    g.sounds().silenced = true;
    g.frame({0}, {kHelp, kDeathEvent});
    EXPECT_TRUE(g.log().empty());
    EXPECT_TRUE(g.core->game->messages.empty());
    EXPECT_TRUE(g.core->game->sound_cues.empty());
    EXPECT_TRUE(g.core->game->world.view.sound_events.empty());
}

// Each game lacks one of the two parts, so both checks are tested separately. The cue and the
// event must still be queued afterwards, unlike with silenced sounds, which drop them.
TEST(GameSound, NothingHappensWithoutAViewOrASoundPlayer) {
    Game g;
    g.core->view.reset();
    g.frame({0}, {kDeathEvent});
    Game h;
    h.core->game_sounds.reset();
    h.frame({0}, {kDeathEvent});
    for (Game* game : {&g, &h}) {
        EXPECT_TRUE(game->log().empty());
        EXPECT_EQ(game->core->game->sound_cues, std::vector<std::uint8_t>{0});
        EXPECT_EQ(game->core->game->world.view.sound_events.size(), 1u);
    }
}

}  // namespace
}  // namespace kh::game
