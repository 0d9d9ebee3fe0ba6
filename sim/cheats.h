// Cheats: what a typed phrase means, and the cheat word every machine applies through
// Command::Cheat at the same cycle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

namespace kh::world {
struct World;
}

namespace kh::cheats {

// Bits of the cheat word.
enum Bit : std::uint32_t {
    kMissionJumps = 1u << 0,
    kResources = 1u << 1,  // one-shot
    kOil = 1u << 2,        // one-shot
    kSpells = 1u << 3,
    kUpgrades = 1u << 4,
    kRevealMap = 1u << 5,
    kFastBuild = 1u << 6,
    kDamage = 1u << 7,
    kHarvest = 1u << 8,
    kNotice2 = 1u << 9,   // one-shot
    kNotice3 = 1u << 10,  // one-shot
    kNotice4 = 1u << 11,  // one-shot
    kForceWin = 1u << 12,
    kForceLoss = 1u << 13,
    kEndMission = 1u << 14,  // one-shot
    kVictoryOff = 1u << 15,
    kBit16 = 1u << 16,
    kShowPath = 1u << 17,
    kKeyword1 = 1u << 18,
    kKeyword2 = 1u << 19,
};
inline constexpr std::uint32_t kOneShotBits =
    kResources | kOil | kNotice2 | kNotice3 | kNotice4 | kEndMission;
// The bits the restricted table, the option keywords and their toggles can produce: all a
// multiplayer game keeps.
inline constexpr std::uint32_t kRestrictedBits =
    (0x1ffffu & ~(kForceWin | kForceLoss | kEndMission | kVictoryOff)) | kShowPath | kKeyword1 |
    kKeyword2;

// What the matcher is told by its caller.
struct MatchState {
    std::uint32_t word = 0;  // the current cheat word
    bool restricted = false;
    bool disabled = false;
    bool jump_blocked = false;
};

struct NoCheat {
    friend bool operator==(const NoCheat&, const NoCheat&) = default;
};
// Send a Command::Cheat with this word; the option keywords 0, 4 and 5 name themselves.
struct Word {
    std::uint32_t flags = 0;
    std::optional<std::uint8_t> keyword;
    friend bool operator==(const Word&, const Word&) = default;
};
// Option keywords 6, 7 and 8, handled by the client alone.
struct ClientOption {
    std::uint8_t keyword = 0;
    friend bool operator==(const ClientOption&, const ClientOption&) = default;
};
struct MissionJump {
    bool expansion = false;
    std::uint8_t entry = 0;  // 0-51
    friend bool operator==(const MissionJump&, const MissionJump&) = default;
};
struct BadMissionJump {
    friend bool operator==(const BadMissionJump&, const BadMissionJump&) = default;
};
using CheatMatch = std::variant<NoCheat, Word, ClientOption, MissionJump, BadMissionJump>;

// The phrase hash: a 20-bit fold of the normalised bytes with the length in the top byte.
std::uint32_t phrase_hash(std::span<const std::uint8_t> text);
CheatMatch match_phrase(std::string_view text, const MatchState& state);
// The n-th phrase of the table, counting from 1 (1 to 17); the scripted scenes type them.
std::string_view nth_phrase(std::size_t n);

// A mission-jump text: none when it is not one, an invalid jump, or a campaign entry.
struct InvalidJump {
    friend bool operator==(const InvalidJump&, const InvalidJump&) = default;
};
using JumpParse = std::variant<std::monostate, InvalidJump, MissionJump>;
JumpParse parse_mission_jump(std::string_view text);

// Stores the word and brings the switches in line with it (also called
// World::set_cheat_flags).
void set_cheat_flags(world::World& world, std::uint32_t word);
// Command::Cheat: applies a cheat word with its grants and events.
void apply_cheat_flags(world::World& world, std::uint8_t player, std::uint32_t word);

}  // namespace kh::cheats
