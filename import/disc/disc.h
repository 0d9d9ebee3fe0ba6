// CD images: the import of the game files on one (whether a file is one is
// import/disc/container.h).
#pragma once

#include <expected>
#include <filesystem>

#include "import/source.h"

namespace kh::disc {

// What one import takes from one image. Stands in until the CD image reader is built.
struct DiscPlan {};

// What to take from the image. Stands in: every image is unreadable yet.
std::expected<DiscPlan, import::ImportError> plan_image(const std::filesystem::path& path);

// Unpacks the planned files into an unpack folder. Stands in: every image is unreadable yet.
std::expected<import::Source, import::ImportError> extract_image(
    const DiscPlan& plan, const std::filesystem::path& path,
    const import::ProgressCallback& progress);

}  // namespace kh::disc
