// What start-up loads once the game files are open: the resource cache the core starts
// with, and this installation's game identity for network play.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "client/core/resources.h"
#include "client/host/error.h"
#include "client/host/storage.h"
#include "client/net/identity.h"  // upward: the game identity
#include "formats/font.h"
#include "formats/install.h"
#include "import/manifest.h"

namespace kh::host {

// The first of `names` that reads and parses as a font; else the error "no font among"
// and the names.
std::expected<font::Font, error::Error> load_font(install::GameData& data,
                                                  std::span<const std::string_view> names);

// The four fonts, the network strings, the start-up cursor and the orc frames; only a
// font list of which nothing loads fails.
std::expected<core::ResourceCache, error::Error> preload(install::GameData data);

// This installation's identity: the rule tables' hash, the imported edition and archives
// as the game folder's manifest records them (none when it is missing or invalid), and the
// active mods. Fails only when a rule table cannot be read.
std::expected<net::GameIdentity, error::Error> game_manifest(install::GameData& data,
                                                             const storage::Storage& storage);

// FNV-1a 64 over the manifest's archives (paths ending ".mpq" in any case), lower-cased
// and sorted, with their checksums; its lowest bit set. 0 when it lists no archive.
std::uint64_t archives_fingerprint(std::span<const import::FileEntry> files);

}  // namespace kh::host
