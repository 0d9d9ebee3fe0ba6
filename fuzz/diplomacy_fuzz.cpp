// Arbitrary text as a line of the in-game text line: the "/diplomacy" parser never fails
// hard, and a command it gives names only the eight players and keeps the player's slot out
// of its own masks' meaning (the command restates what the line leaves out).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/le.h"
#include "client/core/diplomacy.h"

using namespace kh;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    const std::uint8_t slot = data[0] % 8;
    const std::uint32_t current = le::u32({data + 1, 4}, 0);
    const std::string_view text(reinterpret_cast<const char*>(data + 5), size - 5);
    if (const auto players = diplomacy::parse_players(text); players && *players == 0) {
        // An empty mask is only the list of no numbers.
        if (text.find_first_of("01234567") != std::string_view::npos) __builtin_trap();
    }
    const auto parsed = diplomacy::parse(text, slot, current);
    if (parsed && !*parsed && parsed->error().empty()) __builtin_trap();
    return 0;
}
