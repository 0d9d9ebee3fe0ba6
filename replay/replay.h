// The record of one game from its start: what builds the same world again, every player
// command by cycle and state hashes at checkpoints, and the .khrep file around it.
//
// The file: "KHREPLAY", the format version (u16), the payload length L (u64), the payload
// (the Replay record in the record encoding), then the FNV-1a 64 check sum of everything
// before it; all integers little-endian. Versions 6 and 7 are read, 7 is written; version 6
// lacks the data identity.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/codec.h"
#include "formats/identity.h"
#include "sim/setup.h"
#include "sim/world/command.h"
#include "sim/world/rules.h"

namespace kh::replay {

using world::Command;

inline constexpr std::array<std::uint8_t, 8> kMagic = {'K', 'H', 'R', 'E', 'P', 'L', 'A', 'Y'};
inline constexpr std::uint16_t kOldestVersion = 6;
inline constexpr std::uint16_t kVersion = 7;  // the version written
// Magic, version and length before the payload; the check sum after it.
inline constexpr std::size_t kHeaderSize = 18;
inline constexpr std::size_t kFrameSize = kHeaderSize + 8;

// The commands applied at one world tick, in the order they were given.
struct CommandGroup {
    std::uint32_t cycle = 0;
    std::vector<Command> commands;
    friend bool operator==(const CommandGroup&, const CommandGroup&) = default;
};

// The world's state hash taken at one cycle.
struct HashEntry {
    std::uint32_t cycle = 0;
    std::uint64_t hash = 0;
    friend bool operator==(const HashEntry&, const HashEntry&) = default;
};

// ---- Errors of reading and checking a replay

namespace errors {
struct NotAReplay {
    friend bool operator==(const NotAReplay&, const NotAReplay&) = default;
};
struct Version {
    std::uint16_t found = 0;
    friend bool operator==(const Version&, const Version&) = default;
};
struct Truncated {
    std::uint64_t found = 0;
    std::uint64_t wanted = 0;
    friend bool operator==(const Truncated&, const Truncated&) = default;
};
struct Checksum {
    friend bool operator==(const Checksum&, const Checksum&) = default;
};
struct Decode {
    std::string text;
    friend bool operator==(const Decode&, const Decode&) = default;
};
struct WrongMap {
    std::string name;
    std::uint64_t wanted = 0;
    std::uint64_t found = 0;
    friend bool operator==(const WrongMap&, const WrongMap&) = default;
};
struct Data {
    identity::DataMismatch mismatch;
    friend bool operator==(const Data&, const Data&) = default;
};
struct Rules {
    std::string recorded;
    std::string built;
    friend bool operator==(const Rules&, const Rules&) = default;
};
}  // namespace errors

using ReplayError =
    std::variant<errors::NotAReplay, errors::Version, errors::Truncated, errors::Checksum,
                 errors::Decode, errors::WrongMap, errors::Data, errors::Rules>;

std::string message(const ReplayError& e);

// The encoded command groups of a record that grows only through record_commands, where
// every group but the last is final: a rewrite of the file encodes only the new groups.
struct PayloadCache {
    codec::Buffer groups;  // the encoding of the first `count` groups
    std::size_t count = 0;
};

// ---- The record. Fields in their stored order.

struct Replay {
    std::string version;         // the simulation's version text when recording
    std::string map;             // the map's name as the recording named it; playback looks it up
    std::uint64_t map_hash = 0;  // FNV-1a 64 of the map file
    std::uint32_t seed = 0;
    setup::GameSpec spec;
    std::optional<setup::StartSetup> setup;  // the seats of a network game
    bool enhanced = true;
    bool multiplayer = false;
    bool cheats_disabled = false;
    world::Extras extras;
    std::uint32_t cheat_flags = 0;               // in force when the game started
    std::uint8_t local_player = 0;               // the recording player's slot
    std::optional<identity::DataIdentity> data;  // version 7 only
    std::vector<CommandGroup> groups;            // increasing cycles, one group per cycle
    std::vector<HashEntry> hashes;               // increasing cycles, one entry per cycle
    std::uint32_t cycles = 0;        // one more than the highest cycle handed to the recorder
    std::vector<std::string> notes;  // why the recording may not replay exactly, each once

    // A fresh recording (Replay::new): the simulation's version, the rule fields copied
    // from the world's rules, nothing recorded yet.
    static Replay create(std::string map, std::uint64_t map_hash, std::uint32_t seed,
                         setup::GameSpec spec, std::optional<setup::StartSetup> setup,
                         const world::Rules& rules, std::uint32_t cheat_flags,
                         std::uint8_t local_player);
    static Replay with_data_identity(Replay replay, std::optional<identity::DataIdentity> data);

    // Stores copies of a cycle's commands; same-cycle calls add to the last group, and no
    // empty group is stored. `cycles` grows past `cycle` even without commands.
    void record_commands(std::uint32_t cycle, std::span<const Command> commands);
    // Stores the hash of a cycle, replacing the last entry when it is of the same cycle.
    void record_hash(std::uint32_t cycle, std::uint64_t hash);
    void add_note(std::string_view text);

    // Binary searches; they rely on the increasing cycle order.
    std::span<const Command> commands_at(std::uint32_t cycle) const;
    std::optional<std::uint64_t> hash_at(std::uint32_t cycle) const;

    // Success when the map file's bytes are the recorded ones, else WrongMap.
    std::expected<void, ReplayError> check_map(std::span<const std::uint8_t> map_file) const;

    // The whole file, in version 7.
    static codec::Buffer to_bytes(const Replay& replay);
    // The same bytes, encoding only the groups the cache does not hold yet. The cache must
    // have been used with this record alone.
    static codec::Buffer to_bytes(const Replay& replay, PayloadCache& cache);
    static std::expected<Replay, ReplayError> from_bytes(std::span<const std::uint8_t> file);

    // The payload alone (version 7), appended to `out`.
    static void encode_payload(const Replay& replay, codec::Buffer& out);
    // Readers of the two payload versions. Lists out of cycle order or with a cycle twice
    // are refused (BadValue): lookups depend on that order.
    static codec::Result<Replay> decode_payload_v7(codec::ByteCursor& in);
    static codec::Result<Replay> decode_payload_v6(codec::ByteCursor& in);

    friend bool operator==(const Replay&, const Replay&) = default;
};

}  // namespace kh::replay
