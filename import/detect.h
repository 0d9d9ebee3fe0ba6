// Source detection: from the path a player chose to the folder of game files in it.
#pragma once

#include <string_view>

namespace kh::import {

// Whether the name's extension (after its last dot, when a dot other than its first
// character is there) equals `extension`, ASCII case ignored. Names that are not UTF-8 are
// tested in their lossy UTF-8 form.
bool has_extension(std::string_view name, std::string_view extension);

}  // namespace kh::import
