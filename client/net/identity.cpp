/*
 * Builds this installation's identity and compares a host's with a joiner's. The comparison stops
 * at the first difference and returns its text, so the order of the checks decides which reason a
 * player reads; no text means the joiner may enter.
 */
#include "client/net/identity.h"

#include <fmt/format.h>

#include "sim/setup.h"

namespace kh::net {

GameIdentity game_identity(const identity::DataIdentity& data, std::string edition,
                           std::uint64_t archives) {
    // Filled by position, so this list must follow the field order of GameIdentity: the mods'
    // fingerprint comes after the archives and lands in mods_hash.
    return {PROTOCOL_VERSION, std::string(sim::version()), data.tables_hash, std::move(edition),
            archives,         data.mods_fingerprint,       data.mods};
}

}  // namespace kh::net

namespace kh::room {

std::string protocol_mismatch_text(std::uint16_t host, std::uint16_t joiner) {
    return fmt::format(
        "different network protocol versions (host {}, joiner {}): both players need the same "
        "version of Keelhaven",
        host, joiner);
}

std::optional<std::string> compare_identity(const net::GameIdentity& host,
                                            const net::GameIdentity& joiner) {
    // Goes first: with protocols 9 and 8, the player hears about the protocol even if the build
    // and tables differ too.
    if (host.protocol != joiner.protocol) {
        return protocol_mismatch_text(host.protocol, joiner.protocol);
    }
    if (host.build != joiner.build) {
        return fmt::format("different game builds (host {}, joiner {})", host.build, joiner.build);
    }
    // The table hash is read through the active mods, so different mods can change both values.
    // Checking the mods first gives a text that lists them.
    if (host.mods_hash != joiner.mods_hash) {
        return fmt::format("different game data or mods (host mods: {}; joiner mods: {})",
                           mods::format_tags(host.mods), mods::format_tags(joiner.mods));
    }
    // Reached only when the mod fingerprints are equal, so the text doesn't mention any mods.
    if (host.tables != joiner.tables) {
        return "different game data or mods (the unit, upgrade, script or AI tables differ)";
    }
    // An edition or archive fingerprint that one side does not know refuses nobody.
    if (!host.edition.empty() && !joiner.edition.empty() && host.edition != joiner.edition) {
        return fmt::format("different game editions (host {}, joiner {})", host.edition,
                           joiner.edition);
    }
    if (host.archives != 0 && joiner.archives != 0 && host.archives != joiner.archives) {
        return "different game files (the two installations' archives differ)";
    }
    // The mod tags themselves were never compared: equal fingerprints pass even when the tags
    // differ.
    return std::nullopt;
}

}  // namespace kh::room
