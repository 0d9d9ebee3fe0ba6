/*
 * Both steps of a CD image import, planning and extraction, end at once with CdImageUnreadable for
 * the given path; neither one opens the file, calls the progress callback or produces a plan.
 */
#include "import/disc/disc.h"

namespace kh::disc {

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
