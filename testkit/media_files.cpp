#include "testkit/media_files.h"

#include <array>
#include <cstdint>

#include "testkit/smk_writer.h"
#include "testkit/wav_writer.h"

namespace kh::testkit {

namespace {

using Files = std::vector<std::pair<std::string, std::vector<std::uint8_t>>>;

// A video of `seconds` at ten frames a second with a mono soundtrack: long enough that the
// scenes' waits on a video end before it does.
std::vector<std::uint8_t> video(std::uint32_t seconds, std::uint32_t seed) {
    SmkVideoRecipe recipe;
    recipe.frames = 10 * seconds;
    recipe.seed = seed;
    recipe.tracks = {{.rate = 11025, .samples_per_frame = 1103}};
    SmkFileSpec movie = smk_made_up_video(recipe);
    movie.frame_rate = 100;  // milliseconds a frame
    return build_smk(movie);
}

// A tone of its own for each sound: `frames` samples of 16-bit mono at `rate`.
std::vector<std::uint8_t> tone(std::size_t frames, std::uint32_t rate, std::size_t pitch) {
    std::vector<std::int16_t> samples(frames);
    for (std::size_t s = 0; s < samples.size(); ++s)
        samples[s] = static_cast<std::int16_t>((s * pitch % 64) * 128 - 4096);
    return WavWriter().fmt({.rate = rate}).samples16(samples).bytes();
}

}  // namespace

Files media_files() {
    Files files;
    files.emplace_back(kLogoVideoName, video(2, 1));
    files.emplace_back(kIntroVideoName, video(3, 2));
    files.emplace_back(kExpansionIntroVideoName, video(2, 3));
    files.emplace_back(kOrcEndingVideoName, video(1, 4));
    constexpr std::array<std::string_view, 19> kTracks = {
        "HUMAN1.WAV",   "HUMAN2.WAV",   "HUMAN3.WAV",   "HUMAN4.WAV",  "HUMAN5.WAV",
        "HUMAN6.WAV",   "ORC1.WAV",     "ORC2.WAV",     "ORC3.WAV",    "ORC4.WAV",
        "ORC5.WAV",     "ORC6.WAV",     "HDEFEAT.WAV",  "ODEFEAT.WAV", "HVICTORY.WAV",
        "OVICTORY.WAV", "HWARROOM.WAV", "OWARROOM.WAV", "DISCOWC.WAV"};
    for (std::size_t i = 0; i < kTracks.size(); ++i)
        files.emplace_back("Music\\" + std::string(kTracks[i]), tone(11025, 11025, i + 5));
    return files;
}

}  // namespace kh::testkit
