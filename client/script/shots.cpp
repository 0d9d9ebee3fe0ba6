/*
 * Turns a pending capture and the window's read-back into a count of differing pixels and up to
 * four PNG files. capture_shot takes the capture off the run's list and checks both byte counts,
 * compare samples the window at the picture's own scale, and the pictures go through encode_png.
 * The two public writers share that encoder and differ in what a failure does: write_png prints
 * it, write_picture hands it to fail_output and writes nothing once the run's output has failed.
 */
#include "client/script/shots.h"

#include <png.h>

#include <fmt/core.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "base/utf8.h"
#include "client/script/runner.h"

namespace kh::script {

namespace fs = std::filesystem;

namespace {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Pixel (x, y) of an RGBA picture `width` wide that holds it.
Rgb pixel_at(std::span<const std::uint8_t> rgba, std::uint64_t width, std::uint64_t x,
             std::uint64_t y) {
    // In a picture 10 wide, (1, 2) starts at byte (2 × 10 + 1) × 4 = 84. The alpha byte is left
    // out, so pixels that differ in alpha alone compare as equal.
    const std::uint64_t at = (y * width + x) * 4;
    return {rgba[at], rgba[at + 1], rgba[at + 2]};
}

// Alpha becomes 255 whatever the source had, so the sampled window and the mask are opaque.
void put(std::vector<std::uint8_t>& rgba, std::size_t pixel, Rgb c) {
    rgba[pixel * 4] = c.r;
    rgba[pixel * 4 + 1] = c.g;
    rgba[pixel * 4 + 2] = c.b;
    rgba[pixel * 4 + 3] = 255;
}

// Both pictures have the capture's size, not the window's.
struct Comparison {
    std::vector<std::uint8_t> window;  // the window's pixels at the picture's place
    std::vector<std::uint8_t> mask;    // white where red, green or blue differ
    std::uint64_t differing = 0;
};

// Samples the top-left window pixel of each v × v block that shows a picture pixel, v the
// whole-number enlargement that fits, the picture centred; outside the window is black.
Comparison compare(const PendingCapture& capture, const sdl::WindowPixels& window) {
    const std::uint64_t w = capture.width, h = capture.height;
    const std::uint64_t big_w = window.width, big_h = window.height;
    // The smaller fit wins: 1280 × 960 gives 2 for a 640 × 480 picture, 700 × 500 gives 1. The
    // inner max prevents a division by zero for an empty picture, the outer one keeps v at 1 when
    // the window is smaller than the picture.
    const std::uint64_t v = std::max<std::uint64_t>(
        1, std::min(big_w / std::max<std::uint64_t>(w, 1), big_h / std::max<std::uint64_t>(h, 1)));
    // A 640 × 480 picture in a 700 × 500 window starts at (30, 10). The size test comes first
    // because the unsigned subtraction would wrap; a window too small shows the picture from its
    // left or top edge.
    const std::uint64_t x0 = big_w >= w * v ? (big_w - w * v) / 2 : 0;
    const std::uint64_t y0 = big_h >= h * v ? (big_h - h * v) / 2 : 0;

    Comparison out;
    out.window.resize(w * h * 4);
    out.mask.resize(w * h * 4);
    for (std::uint64_t y = 0; y < h; ++y) {
        for (std::uint64_t x = 0; x < w; ++x) {
            const std::uint64_t wx = x0 + x * v, wy = y0 + y * v;
            const Rgb sample =
                wx < big_w && wy < big_h ? pixel_at(window.rgba, big_w, wx, wy) : Rgb{};
            // Since a place outside the window is sampled as black, a hidden picture pixel counts
            // as differing only if it isn't black itself.
            const bool differs = sample != pixel_at(capture.picture, w, x, y);
            const std::size_t pixel = y * w + x;
            put(out.window, pixel, sample);
            put(out.mask, pixel, differs ? Rgb{255, 255, 255} : Rgb{});
            out.differing += differs;
        }
    }
    return out;
}

// True as well for a size of zero with no bytes, so capture_shot lets empty pictures and windows
// through to compare.
bool whole(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
    return rgba.size() == std::uint64_t{width} * height * 4;
}

// Closes the file on the early returns of encode_png, which releases it at the end to see the
// result of fclose itself.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// A stream can report failure with errno at 0; EIO then takes its place, so the text never reads
// as success.
std::string errno_text() {
    return std::error_code(errno ? errno : EIO, std::generic_category()).message();
}

// Bad sizes are refused before the file is opened, so a rejected picture neither creates a file
// nor truncates an existing one.
std::expected<void, std::string> encode_png(const fs::path& path, std::uint32_t width,
                                            std::uint32_t height,
                                            std::span<const std::uint8_t> rgba) {
    if (width == 0 || height == 0)
        return std::unexpected(fmt::format("a picture of {} × {} pixels has none", width, height));
    if (rgba.size() != std::uint64_t{width} * height * 4)
        return std::unexpected(
            fmt::format("the picture holds {} bytes, not {} × {} × 4", rgba.size(), width, height));
    // The row length handed to libpng is width × 4 in a signed 32-bit number, which a wider
    // picture would overflow.
    if (width > PNG_UINT_31_MAX / 4)
        return std::unexpected(fmt::format("a picture {} pixels wide is too wide", width));
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) return std::unexpected(errno_text());

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    // Cleared so that a later errno_text can't report an error left over from an earlier call.
    errno = 0;
    if (!png_image_write_to_stdio(&image, file.get(), 0, rgba.data(),
                                  static_cast<png_int_32>(width * 4), nullptr))
        return std::unexpected(std::string(image.message));
    // Buffered bytes may reach the disk only at the flush or the close, so a full disk can show up
    // after libpng has reported success.
    if (std::fflush(file.get()) != 0 || std::ferror(file.get()))
        return std::unexpected(errno_text());
    if (std::fclose(file.release()) != 0) return std::unexpected(errno_text());
    return {};
}

}  // namespace

void print_unwritten(const fs::path& path, std::string_view error) {
    std::fprintf(stderr, "%s\n",
                 fmt::format("can't write {}: {}", utf8::lossy(path.native()), error).c_str());
}

bool write_png(const fs::path& path, std::uint32_t width, std::uint32_t height,
               std::span<const std::uint8_t> rgba) {
    auto written = encode_png(path, width, height, rgba);
    if (!written) print_unwritten(path, written.error());
    return written.has_value();
}

void write_picture(SceneRun& run, const fs::path& path, std::uint32_t width, std::uint32_t height,
                   std::span<const std::uint8_t> rgba) {
    if (run.output_failed) return;
    if (auto written = encode_png(path, width, height, rgba); !written)
        fail_output(run, "write", path, written.error());
}

void capture_shot(SceneRun& run, std::string_view name,
                  const std::optional<sdl::WindowPixels>& window) {
    auto found = std::ranges::find(run.pending_captures, name, &PendingCapture::name);
    if (found == run.pending_captures.end()) return;
    // Moved out before the erase, which invalidates `found`, and removed before the checks below,
    // so a dropped capture doesn't stay pending for the next shot of that name.
    const PendingCapture capture = std::move(*found);
    run.pending_captures.erase(found);
    // A read-back that failed, or one the window's size doesn't fill, is dropped silently,
    // as a picture that doesn't fill its own size (which the core never makes) is.
    if (!window || !whole(window->rgba, window->width, window->height)) return;
    if (!whole(capture.picture, capture.width, capture.height)) return;

    const Comparison c = compare(capture, *window);
    run.comparisons.emplace_back(capture.name, c.differing);
    auto picture_path = [&](std::string_view kind) {
        return run.out_dir / fmt::format("{}-{}.png", capture.name, kind);
    };
    // At equal sizes the enlargement is 1 and the offsets are 0, so the "window" picture already
    // holds all the window's colours.
    if (window->width != capture.width || window->height != capture.height)
        write_picture(run, picture_path("full"), window->width, window->height, window->rgba);
    write_picture(run, picture_path("window"), capture.width, capture.height, c.window);
    write_picture(run, picture_path("composed"), capture.width, capture.height, capture.picture);
    write_picture(run, picture_path("diff"), capture.width, capture.height, c.mask);
    if (run.files_written) write_comparisons(run);  // a quit frame's captures come after
}

}  // namespace kh::script
