// Arbitrary bytes as a line typed in a game, read as a mission-jump text and through the
// cheat matcher under every state of the matcher: no crash, a jump only to one of the 52
// campaign entries of its campaign, a jump only while jumps are on and allowed, and a
// restricted game's word never given a bit its table lacks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "sim/cheats.h"

using namespace kh::cheats;

namespace {

void check(bool holds) {
    if (!holds) std::abort();
}

constexpr std::uint8_t kFirstExpansionEntry = 28;
constexpr std::uint8_t kEntries = 52;

void check_jump(const MissionJump& jump) {
    check(jump.entry < kEntries);
    check(jump.expansion == (jump.entry >= kFirstExpansionEntry));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the matcher's state and word; the rest is the line.
    const std::uint8_t state_byte = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const JumpParse parsed = parse_mission_jump(text);
    if (const auto* jump = std::get_if<MissionJump>(&parsed)) check_jump(*jump);

    MatchState state;
    state.restricted = state_byte & 1;
    state.disabled = state_byte & 2;
    state.jump_blocked = state_byte & 4;
    const std::uint32_t words[] = {0, kMissionJumps, kMissionJumps | kRevealMap | kKeyword2,
                                   0xFFFFFFFFu};
    state.word = words[(state_byte >> 3) & 3];
    const CheatMatch match = match_phrase(text, state);
    if (state.disabled) check(std::holds_alternative<NoCheat>(match));
    const bool jumps = (state.word & kMissionJumps) && !(state.restricted && state.jump_blocked);
    if (const auto* jump = std::get_if<MissionJump>(&match)) {
        check(jumps && parsed == JumpParse{*jump});
    }
    if (std::holds_alternative<BadMissionJump>(match)) {
        check(jumps && std::holds_alternative<InvalidJump>(parsed));
    }
    if (const auto* word = std::get_if<Word>(&match); word && state.restricted) {
        if ((state.word & ~kRestrictedBits) == 0) check((word->flags & ~kRestrictedBits) == 0);
    }
    return 0;
}
