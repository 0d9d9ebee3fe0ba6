// The import of the game files on a CD image: the plan of what to take (the game folder on
// the disc, or the archive of the disc's own installer) and its extraction into an unpack
// folder, which then imports like a game folder. Whether a file is an image is
// import/disc/container.h.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/stream.h"
#include "import/disc/error.h"
#include "import/disc/installer.h"
#include "import/disc/iso.h"
#include "import/fs.h"
#include "import/source.h"

namespace kh::disc {

enum class PlanKind : std::uint8_t {
    PlainFiles = 0,        // the game folder on the disc
    InstallerArchive = 1,  // the archive of the disc's installer
};

struct PlannedFile {
    std::string name;  // relative, '/'-separated, as written in the unpack folder
    std::uint64_t size = 0;

    bool operator==(const PlannedFile&) const = default;
};

struct OnDisc {
    std::size_t index = 0;  // in the image's list

    bool operator==(const OnDisc&) const = default;
};
struct InArchive {
    std::string path;  // inside the installer archive, '\'-separated

    bool operator==(const InArchive&) const = default;
};
using FileOrigin = std::variant<OnDisc, InArchive>;

// What one import takes from one image.
struct DiscPlan {
    PlanKind kind = PlanKind::PlainFiles;
    DiscImage image;
    std::vector<PlannedFile> files;               // in the order they are written
    std::map<std::string, FileOrigin> origins;    // by the ASCII-lowercased planned name
    std::unique_ptr<installer::Archive> archive;  // InstallerArchive only
    // A sentence for each game file of the disc that is not planned, naming it and why:
    // a name that can't be written, or one that only letter case tells from a planned one.
    std::vector<std::string> left_out;

    // A stream over a planned file from its start: not found for a name not planned.
    DiscResult<std::unique_ptr<Stream>> open_file(std::string_view name) const;
};

// What to take from the image at `path`, the path the player chose.
std::expected<DiscPlan, import::ImportError> plan_image(const std::filesystem::path& path);
// The same for an image already listed; errors name `chosen`.
std::expected<DiscPlan, import::ImportError> plan_listing(DiscImage image,
                                                          const std::filesystem::path& chosen);

// Writes the planned files into a fresh unpack folder and examines it: a Source of kind
// CdImage that owns the folder. On failure the folder is gone.
std::expected<import::Source, import::ImportError> extract_image(
    const DiscPlan& plan, const std::filesystem::path& path,
    const import::ProgressCallback& progress);
std::expected<import::Source, import::ImportError> extract_image(
    const DiscPlan& plan, const std::filesystem::path& path,
    const import::ProgressCallback& progress, import::FileSystem& files);

// Whether one component of a planned name may be written on any platform: not empty, "."
// or ".." (also once trailing dots and spaces are dropped), no ":" or control character,
// and no device name such as CON or com1.txt.
bool is_safe_component(std::string_view component);

}  // namespace kh::disc
