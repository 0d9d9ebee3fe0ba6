// The scene's mixed-sound report: the text of "{}-audio.txt".
#pragma once

#include <string>
#include <string_view>

#include "client/shell/scene.h"

namespace kh::script {

// The header naming the scene as given, one "blocks" line per run of equal seconds with
// its hash, and the "tail" line: the stereo pairs of the second being filled and the hash
// of its bytes. Hashes are 16 hexadecimal digits, leading zeros kept.
std::string mixed_sound_prints(const sdl::SoundFingerprint& sound, std::string_view scene);

}  // namespace kh::script
