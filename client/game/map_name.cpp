/*
 * Builds the name and 64-bit hash that identify a map; a path ending in a slash, such as "maps/",
 * has an empty file name, so all of it is used.
 */
#include "client/game/map_name.h"

#include <filesystem>

#include "base/fnv.h"
#include "base/utf8.h"

namespace kh::game {

std::string map_name(std::string_view path, bool from_file) {
    if (!from_file) return utf8::lossy(path);
    const std::filesystem::path file_name = std::filesystem::path(path).filename();
    return utf8::lossy(file_name.empty() ? path : std::string_view(file_name.native()));
}

std::uint64_t map_hash(std::span<const std::uint8_t> bytes) {
    fnv::Hasher h;
    h.bytes(bytes);
    return h.value();
}

}  // namespace kh::game
