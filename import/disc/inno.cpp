#include "import/disc/inno.h"

namespace kh::inno {

bool is_inno_installer(const std::filesystem::path&) { return false; }

std::expected<import::Source, import::ImportError> import_installer(
    const std::filesystem::path& installer, const import::ProgressCallback&) {
    return std::unexpected(import::ImportError::UnreadableInstaller{installer});
}

std::optional<std::filesystem::path> installer_for_bin(const std::filesystem::path&) {
    return std::nullopt;
}

}  // namespace kh::inno
