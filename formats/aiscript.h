// rez\ai.bin: the scripts of the computer players.
//
// The file starts with 128 u16 offsets, one per entry. An entry's offset points to a u32
// word (low half: where the player's step list begins; high half: kept for the computer
// players), followed by the entry's own script bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kh::aiscript {

inline constexpr std::uint32_t kEntries = 128;
inline constexpr std::size_t kMinLength = 256;  // the offset table

struct AiScriptError {
    std::uint64_t length = 0;  // TooShort, the only variant: the file's length
    friend bool operator==(const AiScriptError&, const AiScriptError&) = default;
};

std::string message(const AiScriptError& e);

struct AiEntry {
    std::uint32_t word = 0;
    std::uint16_t position = 0;  // the byte after the word: the entry's script
    friend bool operator==(const AiEntry&, const AiEntry&) = default;
};

// The file's bytes, kept whole.
class AiScripts {
  public:
    // Refuses a file of 255 bytes or fewer.
    static std::expected<AiScripts, AiScriptError> create(std::span<const std::uint8_t> bytes);

    std::span<const std::uint8_t> bytes() const { return bytes_; }
    // None for n of 128 or more, or when the entry's word does not fit in the file or past
    // a 16-bit position.
    std::optional<AiEntry> entry(std::uint32_t n) const;

  private:
    explicit AiScripts(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    std::vector<std::uint8_t> bytes_;
};

}  // namespace kh::aiscript
