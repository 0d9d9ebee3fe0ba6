// Source detection: from the path a player chose to the folder of game files in it. A folder
// is searched downwards for the shallowest folder of archives; a file is taken by its name.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "import/fs.h"
#include "import/source.h"

namespace kh::import {

// What the path holds. Installers and CD images are unpacked first, reporting progress.
std::expected<Source, ImportError> detect_source(const std::filesystem::path& path,
                                                 const ProgressCallback& progress);
std::expected<Source, ImportError> detect_source(const std::filesystem::path& path,
                                                 const ProgressCallback& progress,
                                                 FileSystem& files);
// The same without progress reports.
std::expected<Source, ImportError> detect_source_quiet(const std::filesystem::path& path);

// The Source of a found folder: its archives, its Maps folder and its kind.
Source source_from_folder(const std::filesystem::path& chosen, const std::filesystem::path& folder);
Source source_from_folder(const std::filesystem::path& chosen, const std::filesystem::path& folder,
                          FileSystem& files);

// Whether the name's extension (after its last dot, when a dot other than its first
// character is there) equals `extension`, ASCII case ignored. Names that are not UTF-8 are
// tested in their lossy UTF-8 form.
bool has_extension(std::string_view name, std::string_view extension);

// Whether the name, lower-cased, is "setup…" ending ".exe" or ".bin".
bool is_gog_installer_name(std::string_view name);

// Paths in order component by component, a component's bytes compared as unsigned.
bool path_less(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace kh::import
