// The record an import leaves in the game folder, manifest.json: where the files came from,
// which edition they are, when the import ran, and every copied file with its SHA-256.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "import/fs.h"
#include "import/source.h"

namespace kh::import {

struct FileEntry {
    std::string path;  // inside the game folder, "/" between folders
    std::uint64_t size = 0;
    std::string sha256;  // 64 lower-case hex digits

    // The entry as a JSON object, its members indented by `indent` spaces plus two.
    std::string serialize(std::size_t indent = 0) const;

    bool operator==(const FileEntry&) const = default;
};

struct Manifest {
    std::uint32_t version = 1;
    std::string source_kind;
    std::string edition;
    std::optional<std::string> known_version;
    std::string imported;  // "2000-02-29T00:00:00Z"
    std::vector<FileEntry> files;

    // Version 1, no known version, imported now.
    static Manifest create(std::string source_kind, std::string edition,
                           std::vector<FileEntry> files);

    // Writes manifest.json into `folder`, flushed to the disk before it returns.
    std::expected<void, ImportError> write(const std::filesystem::path& folder) const;
    std::expected<void, ImportError> write(const std::filesystem::path& folder,
                                           FileSystem& files) const;

    // The manifest of a game folder; nothing when it is missing, unreadable or invalid.
    static std::optional<Manifest> load(const std::filesystem::path& game_folder);
    static std::optional<Manifest> load(const std::filesystem::path& game_folder,
                                        FileSystem& files);

    // The manifest in the bytes of manifest.json; nothing when they hold no valid one.
    static std::optional<Manifest> from_json(std::span<const std::uint8_t> bytes);

    // The text written to manifest.json.
    std::string to_json() const;

    bool operator==(const Manifest&) const = default;
};

// The moment `unix_seconds` in the form of `imported`; a time before 1970 counts as 1970.
std::string utc_time_text(std::int64_t unix_seconds);

}  // namespace kh::import
