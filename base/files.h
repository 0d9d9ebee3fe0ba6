// Files that are replaced whole or not at all, and the check that a storage name is one
// plain name inside its folder.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace kh::files {

// One path component: not empty, no separator ('/' or '\'), no ':' or NUL, not "." or "..".
// Names handed to a storage from outside stay inside their folder.
bool is_single_name(std::string_view name);

struct WriteError {
    enum class Stage : std::uint8_t {
        NotCreated,  // the folder or the file could not be made
        Failed,      // writing, flushing or putting the file in place failed
    };
    Stage stage = Stage::Failed;
    std::error_code code;
    friend bool operator==(const WriteError&, const WriteError&) = default;
};

std::string message(const WriteError& e);

// A written and flushed temporary file beside its target, not yet in place.
struct StagedFile {
    std::filesystem::path temporary;
    std::filesystem::path target;
};

// Writes `bytes` to "<name>.part" in `folder` (made with its parents when missing) and
// flushes it to the disk. A failed write removes the temporary file.
std::expected<StagedFile, WriteError> stage(const std::filesystem::path& folder,
                                            std::string_view name,
                                            std::span<const std::uint8_t> bytes);
// Renames the staged file over its target and flushes the folder.
std::expected<void, WriteError> commit(const StagedFile& staged);

// stage, then commit: a reader sees the old file or the new one whole, and a write
// stopped half-way never destroys the old file. `name` must be a single name.
std::expected<void, WriteError> write_atomically(const std::filesystem::path& folder,
                                                 std::string_view name,
                                                 std::span<const std::uint8_t> bytes);

}  // namespace kh::files
