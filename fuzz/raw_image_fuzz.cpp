// Raw pictures and cursors over arbitrary bytes: a picture holds width × height pixels, and
// a refusal names a need beyond the bytes there are.
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/raw_image.h"

namespace {

void check(const kh::raw_image::RawImage& image) {
    if (image.pixels.size() != std::size_t{image.width} * image.height) __builtin_trap();
}

void check(const kh::raw_image::RawError& e, std::size_t size) {
    if (e.got != size || e.need <= e.got) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kh::raw_image::RawImage;
    const std::span<const std::uint8_t> bytes(data, size);
    if (const auto image = RawImage::parse(bytes)) {
        check(*image);
    } else {
        check(image.error(), size);
    }
    if (const auto cursor = RawImage::parse_tagged(bytes)) {
        check(cursor->image);
    } else {
        check(cursor.error(), size);
    }
    return 0;
}
