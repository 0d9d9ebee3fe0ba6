#include "import/disc/disc.h"

#include <array>
#include <string_view>

#include "import/detect.h"

namespace kh::disc {

bool is_disc_image(const std::filesystem::path& path) {
    constexpr std::array<std::string_view, 5> kExtensions = {"cue", "mdf", "mds", "nrg", "img"};
    const std::string name = path.filename().native();
    for (const std::string_view extension : kExtensions) {
        if (import::has_extension(name, extension)) return true;
    }
    return false;
}

std::expected<DiscPlan, import::ImportError> plan_image(const std::filesystem::path& path) {
    return std::unexpected(
        import::ImportError::CdImageUnreadable{path, "CD images can't be read yet"});
}

std::expected<import::Source, import::ImportError> extract_image(const DiscPlan&,
                                                                 const std::filesystem::path& path,
                                                                 const import::ProgressCallback&) {
    return std::unexpected(
        import::ImportError::CdImageUnreadable{path, "CD images can't be read yet"});
}

}  // namespace kh::disc
