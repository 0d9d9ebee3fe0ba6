// GOG installers (Inno Setup), unpacked by the innoextract program.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>

#include "import/source.h"

namespace kh::inno {

// Whether the file is an Inno Setup installer. Stands in: none is recognised yet.
bool is_inno_installer(const std::filesystem::path& path);

// Unpacks the installer's archives and maps and gives their Source. Stands in: every
// installer is unreadable yet.
std::expected<import::Source, import::ImportError> import_installer(
    const std::filesystem::path& installer, const import::ProgressCallback& progress);

// The installer program that a ".bin" data part belongs to. Stands in: none is found yet.
std::optional<std::filesystem::path> installer_for_bin(const std::filesystem::path& bin);

}  // namespace kh::inno
