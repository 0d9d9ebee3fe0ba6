/*
 * Boils the game data down to a DataIdentity and explains how two of them differ: compute hashes
 * the rule tables and adds the mods' fingerprint and tags, compare picks one difference, and
 * message words it.
 */
#include "formats/identity.h"

#include "base/fnv.h"
#include "base/result.h"

namespace kh::identity {

std::string message(const DataMismatch& m) {
    switch (m.kind) {
        case DataMismatch::Kind::Mods:
            return "the mod set differs (recorded with: " + mods::format_tags(m.recorded) +
                   "; now: " + mods::format_tags(m.current) + ")";
        case DataMismatch::Kind::Tables:
            return "the data hash differs (the unit, upgrade, script or AI tables are not the "
                   "same)";
    }
    return "identity: ?";
}

install::Result<std::uint64_t> tables_hash(install::GameData& data) {
    fnv::Hasher hash;
    for (const std::string_view name : kTableFiles) {
        const auto bytes = KH_TRY(data.read(name));
        hash.text(name);
        // The length marks where a table's content ends, so bytes moved across a boundary change
        // the hash.
        hash.u64(bytes.size());
        hash.bytes(bytes);
    }
    return hash.value();
}

install::Result<DataIdentity> DataIdentity::compute(install::GameData& data) {
    const std::uint64_t tables = KH_TRY(identity::tables_hash(data));
    return DataIdentity{tables, data.mods_fingerprint(), data.mod_tags()};
}

std::optional<DataMismatch> DataIdentity::compare(const DataIdentity& recorded,
                                                  const DataIdentity& current) {
    // Tags are compared too, since folders foo and FOO give one fingerprint but two tags.
    if (recorded.mods_fingerprint != current.mods_fingerprint || recorded.mods != current.mods)
        return DataMismatch{DataMismatch::Kind::Mods, recorded.mods, current.mods};
    // A default DataMismatch already has kind Tables and no tags.
    if (recorded.tables_hash != current.tables_hash) return DataMismatch{};
    return std::nullopt;
}

}  // namespace kh::identity
