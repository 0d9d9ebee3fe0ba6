// PNG files of RGBA pictures, written with libpng, for the pictures tests leave under the
// build tree for a person to look at.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/picture.h"

namespace kh::testkit {

// Writes the picture as an 8-bit RGBA PNG; the error names the file and what went wrong.
std::expected<void, std::string> write_png(const std::filesystem::path& path,
                                           const RgbaPicture& picture);

// Reads an 8-bit RGBA PNG back (for the writer's own test).
std::expected<RgbaPicture, std::string> read_png(const std::filesystem::path& path);

// The folder under the build tree that holds the tests' pictures, made when missing.
std::filesystem::path picture_folder();

// Writes the picture as NAME.png into picture_folder().
std::expected<void, std::string> save_picture(std::string_view name, const RgbaPicture& picture);

}  // namespace kh::testkit
