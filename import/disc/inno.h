// GOG installers (Inno Setup), unpacked by the outside program innoextract: its listing
// chooses the game's archives and Maps, which it unpacks into an unpack folder that then
// imports like a game folder.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/process.h"
#include "import/fs.h"
#include "import/source.h"

namespace kh::inno {

// One file of innoextract's listing.
struct ListedFile {
    std::string name;        // '/'-separated, relative to the install location
    std::uint64_t size = 0;  // 0 when the line gives no usable size

    bool operator==(const ListedFile&) const = default;
};

// Unpacks the installer and gives its Source, of kind GogInstaller.
std::expected<import::Source, import::ImportError> import_installer(
    const std::filesystem::path& installer, const import::ProgressCallback& progress);

// "MZ", and "Inno Setup Setup Data (" within the first 8 MiB.
bool is_inno_installer(const std::filesystem::path& path);

// KEELHAVEN_INNOEXTRACT alone when it is set; else the absolute PATH folders, then the
// usual program folders.
std::optional<std::filesystem::path> find_innoextract();
std::filesystem::path candidate_path(const std::filesystem::path& folder);

// Asks the status of the running extraction; tests put a failing one in.
using StatusQuery =
    std::function<IoResult<std::optional<process::ExitStatus>>(process::Child& child)>;

std::expected<import::Source, import::ImportError> unpack_installer(
    const std::filesystem::path& installer, const std::filesystem::path& innoextract,
    const import::ProgressCallback& progress);
std::expected<import::Source, import::ImportError> unpack_installer(
    const std::filesystem::path& installer, const std::filesystem::path& innoextract,
    const import::ProgressCallback& progress, const StatusQuery& query);

// The name a listing line gives, or nothing (folders, other lines).
std::optional<std::string> parse_listed_name(std::string_view line);
// The name with the size of its last parenthesised group.
std::optional<ListedFile> parse_listed_file(std::string_view line);

// An error of running innoextract.
import::ImportError run_error(const std::filesystem::path& installer, std::error_code error);
// innoextract's last two lines of error output, at most 300 characters.
std::string error_summary(std::string_view bytes);
// InstallerFailed, with a hint when no data part lies beside the installer.
import::ImportError installer_failed(const std::filesystem::path& installer, std::string detail);

// The installer program that a ".bin" data part belongs to.
std::optional<std::filesystem::path> installer_for_bin(const std::filesystem::path& bin);

// The bytes below a folder, links not followed; wraps at 2^64.
std::uint64_t folder_size(const std::filesystem::path& folder);

// Reads a pipe to its end and closes it; a read error ends the reading with what was read.
std::string drain_pipe(int fd);

}  // namespace kh::inno
