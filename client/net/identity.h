// What host and joiner must share before a joiner is let into a room: the protocol, the
// simulation's build, the rule tables, the imported game files and the active mods.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/codec.h"
#include "formats/identity.h"
#include "formats/mods.h"

namespace kh::net {

inline constexpr std::uint16_t PROTOCOL_VERSION = 9;

// The fields in their wire order: they open NetMessage::Hello.
struct GameIdentity {
    std::uint16_t protocol = PROTOCOL_VERSION;
    std::string build;               // the simulation's version text
    std::uint64_t tables = 0;        // the rule tables' hash, read through the active mods
    std::string edition;             // recorded at import; empty when unknown
    std::uint64_t archives = 0;      // the imported files' fingerprint; 0 when unknown
    std::uint64_t mods_hash = 0;     // the active mod set's fingerprint; 0 without mods
    std::vector<mods::ModTag> mods;  // in activation order; only shown, never compared

    friend bool operator==(const GameIdentity&, const GameIdentity&) = default;
    KH_RECORD(protocol, build, tables, edition, archives, mods_hash, mods)
};

// This installation's identity: this protocol and simulation build over the game data's
// identity and what the import recorded.
GameIdentity game_identity(const identity::DataIdentity& data, std::string edition,
                           std::uint64_t archives);

}  // namespace kh::net

namespace kh::room {

// None when a joiner of identity `joiner` may join the host's room, else the refusal text
// naming the first difference.
std::optional<std::string> compare_identity(const net::GameIdentity& host,
                                            const net::GameIdentity& joiner);

// The refusal of a joiner of another protocol version.
std::string protocol_mismatch_text(std::uint16_t host, std::uint16_t joiner);

}  // namespace kh::room
