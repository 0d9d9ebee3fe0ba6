// The identity of the game data a simulation runs on: the hash of the four rule tables as
// the game data delivers them, and the active mods' fingerprint and tags. Replays store it;
// replays and network games compare it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/codec.h"
#include "formats/install.h"
#include "formats/mods.h"

namespace kh::identity {

// Hashed in this order, each name's bytes exactly as written here.
inline constexpr std::array<std::string_view, 4> kTableFiles = {
    "rez\\unitdata.dat", "rez\\upgrades.dat", "rez\\script.bin", "rez\\ai.bin"};

// Where the recorded and the current identity part ways.
struct DataMismatch {
    enum class Kind : std::uint8_t { Mods, Tables };
    Kind kind = Kind::Tables;
    std::vector<mods::ModTag> recorded;  // Mods
    std::vector<mods::ModTag> current;   // Mods
    friend bool operator==(const DataMismatch&, const DataMismatch&) = default;
};

std::string message(const DataMismatch& m);

// FNV-1a 64 over each table's name, length (8 bytes, lowest first) and bytes, read through
// the game data (mods first); the first table that can't be read is the error.
install::Result<std::uint64_t> tables_hash(install::GameData& data);

struct DataIdentity {
    std::uint64_t tables_hash = 0;
    std::uint64_t mods_fingerprint = 0;  // 0 without mods
    std::vector<mods::ModTag> mods;      // in activation order

    // May compute the mod set's fingerprint, reading every mod file the first time.
    static install::Result<DataIdentity> compute(install::GameData& data);
    // Nothing when they agree; a mod difference hides a table difference.
    static std::optional<DataMismatch> compare(const DataIdentity& recorded,
                                               const DataIdentity& current);

    KH_RECORD(tables_hash, mods_fingerprint, mods)
    friend bool operator==(const DataIdentity&, const DataIdentity&) = default;
};

}  // namespace kh::identity
