/*
 * Writes and reads RGBA pictures as PNG files through libpng's simplified API, and saves named
 * pictures in the test picture folder. Failures come back as text naming the path and libpng's own
 * message.
 */
#include "testkit/png.h"

#include <png.h>

#include <fmt/format.h>

#include <system_error>

namespace kh::testkit {

std::expected<void, std::string> write_png(const std::filesystem::path& path,
                                           const RgbaPicture& picture) {
    // The write below receives a pointer and a stride but no buffer length, so the picture is
    // checked first.
    picture.verify();
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = picture.width;
    image.height = picture.height;
    image.format = PNG_FORMAT_RGBA;
    const auto stride = static_cast<png_int_32>(picture.width * 4);
    if (!png_image_write_to_file(&image, path.c_str(), 0, picture.pixels.data(), stride, nullptr))
        return std::unexpected(fmt::format("writing {}: {}", path.string(), image.message));
    return {};
}

std::expected<RgbaPicture, std::string> read_png(const std::filesystem::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return std::unexpected(fmt::format("reading {}: {}", path.string(), image.message));
    // Must be set between the two read calls: it makes libpng convert to four bytes a pixel, and
    // PNG_IMAGE_SIZE depends on it, so a 10 by 5 picture gets 200 bytes.
    image.format = PNG_FORMAT_RGBA;
    RgbaPicture picture{std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image)), image.width,
                        image.height};
    // A stride of 0 means rows packed without gaps.
    if (!png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr)) {
        // The message is an array inside image, so it can still be read after this.
        png_image_free(&image);
        return std::unexpected(fmt::format("reading {}: {}", path.string(), image.message));
    }
    return picture;
}

std::filesystem::path picture_folder() {
    const std::filesystem::path folder = KH_TEST_PICTURES;
    std::error_code ignored;  // a failure shows when the picture is written
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

std::expected<void, std::string> save_picture(std::string_view name, const RgbaPicture& picture) {
    return write_png(picture_folder() / fmt::format("{}.png", name), picture);
}

}  // namespace kh::testkit
