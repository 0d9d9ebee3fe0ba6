/*
 * Keeps a copy of the whole file and looks entries up on demand. Creation checks just the length
 * of the offset table; each lookup then checks its own offset.
 */
#include "formats/aiscript.h"

#include <fmt/format.h>

#include "base/le.h"

namespace kh::aiscript {

std::string message(const AiScriptError& e) {
    return fmt::format("AI script file is {} bytes, too short for its header", e.length);
}

std::expected<AiScripts, AiScriptError> AiScripts::create(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kMinLength) return std::unexpected(AiScriptError{bytes.size()});
    return AiScripts(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

std::optional<AiEntry> AiScripts::entry(std::uint32_t n) const {
    if (n >= kEntries || bytes_.size() < 2 * std::size_t{n} + 2) return std::nullopt;
    const std::size_t c = le::u16(bytes_, 2 * std::size_t{n});
    // Offset 65531 gives position 65535; 65532 would wrap to 0.
    if (c + 4 > bytes_.size() || c >= 65532) return std::nullopt;
    return AiEntry{le::u32(bytes_, c), static_cast<std::uint16_t>(c + 4)};
}

}  // namespace kh::aiscript
