/*
 * Runs the sound player against a real archive in a temporary folder and checks what reaches the
 * audio log and the mixer. The one test plays a batch of events with sound on, where files that
 * are absent or do not decode must drop out silently, then sets the effects volume to zero and
 * expects a notice code instead.
 */
#include "client/audio/game_sounds.h"

#include <gtest/gtest.h>

#include "base/fnv.h"
#include "formats/install.h"
#include "testkit/mpq_builder.h"
#include "testkit/temp_dir.h"
#include "testkit/wav_writer.h"

namespace kh::audio {
namespace {

using world::SoundEvent;

// Fifty equal samples; different levels give different file bytes, so the hashes in the log tell
// the sounds apart.
std::vector<std::uint8_t> wav(std::int16_t level) {
    return testkit::WavWriter().fmt({}).samples16(std::vector<std::int16_t>(50, level)).bytes();
}

// Game files in an archive StormLib wrote: a death sound, the button, a broken alert.
TEST(GameSounds, PlaysTheNamedFilesAsGameSounds) {
    testkit::TempDir dir;
    const auto death = wav(100), button = wav(200);
    testkit::MpqArchiveSpec spec;
    spec.files.push_back({.name = "Gamesfx\\human\\hdead.wav", .data = death});
    spec.files.push_back({.name = "Sfx\\Button.wav", .data = button});
    spec.files.push_back({.name = "Gamesfx\\peasant\\psready.wav", .data = {'x'}});
    testkit::write_mpq(dir / "War2Dat.mpq", spec);
    auto data = install::GameData::open(std::make_unique<install::FolderSource>(dir.path()));
    ASSERT_TRUE(data);

    GameSounds sounds(std::move(*data));
    Audio audio(std::make_shared<SharedMixer>());
    sounds.state = GameSoundState{.options = 7, .effects_volume = 255};
    const SoundEvent events[] = {
        {.kind = SoundEvent::Unit, .x = 3, .y = 3, .sound = 11 | 4 << 8},  // a death in view
        {.kind = SoundEvent::Voice, .sound = 0 | 45 << 8 | 3 << 16},       // click: "Button"
        {.kind = SoundEvent::Voice, .sound = 2 | 2 << 8},                  // psready: broken
        {.kind = SoundEvent::Unit, .x = 3, .y = 3, .sound = 16},           // misc\dock: absent
        {.kind = SoundEvent::Unit, .x = 3, .y = 3, .sound = 11 | 4 << 8},  // read once, kept
    };
    // With the effects audible, no event gives a notice, not even the one whose file is broken.
    EXPECT_TRUE(sounds.play(events, {0, 0, 10, 10}, audio).empty());

    // Five events leave three entries: psready does not decode and the dock file is absent. The
    // second death comes from the cache and is logged like the first.
    const std::vector<SoundLogEntry> expected = {
        {fnv::fnv1a64(death), 252 / 255.0f, kGameKind, PlayMode::Other},
        {fnv::fnv1a64(button), 252 / 255.0f, kGameKind, PlayMode::Other},
        {fnv::fnv1a64(death), 252 / 255.0f, kGameKind, PlayMode::Other},
    };
    EXPECT_EQ(audio.log(), expected);
    // The lambda returns a copy of the voices, so the checks below read it after the lock is
    // released.
    auto voices = audio.mixer().locked([](Mixer& m) { return m.voices(); });
    ASSERT_EQ(voices.size(), 3u);
    EXPECT_EQ(voices[0].category, SoundCategory::Effects);
    EXPECT_EQ(voices[1].category, SoundCategory::Voices);  // a click is a unit voice
    EXPECT_EQ(voices[0].volume, gain_of_byte(252));

    // Without sound the alert becomes a notice.
    sounds.state.effects_volume = 0;
    // Only the psready event is replayed. Its file is still broken, yet code 75 comes back, since
    // notices do not depend on the file.
    EXPECT_EQ(sounds.play(std::span(events + 2, 1), {0, 0, 10, 10}, audio),
              std::vector<std::uint16_t>{75});
}

}  // namespace
}  // namespace kh::audio
