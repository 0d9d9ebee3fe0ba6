/*
 * Writes a sound fingerprint as text, closed seconds first and the unfinished one last.
 */
#include "client/script/sound_prints.h"

#include <fmt/core.h>

#include "base/fnv.h"
#include "client/shell/audio.h"

namespace kh::script {

std::string mixed_sound_prints(const sdl::SoundFingerprint& sound, std::string_view scene) {
    std::string text = fmt::format(
        "# mixed sound fingerprints of the scripted scene `{}` (hashes only): {} Hz stereo "
        "16-bit, one-second blocks\n",
        scene, sdl::kSampleRate);
    for (const sdl::SoundFingerprint::Run& run : sound.runs())
        text += fmt::format("blocks\t{}-{}\t{:016x}\n", run.first, run.last, run.hash);
    // Four bytes make one 16-bit stereo pair; a trailing half pair is not counted, though its
    // bytes are hashed.
    text += fmt::format("tail\t{}\t{:016x}\n", sound.pending().size() / 4,
                        fnv::fnv1a64(sound.pending()));
    return text;
}

}  // namespace kh::script
