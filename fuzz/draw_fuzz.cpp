// The drawing kit over arbitrary rectangles, clips, positions, text and a FONT file from
// the input: nothing is written outside the drawing area, and a text's advance counts every
// byte.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "client/game/hud_draw.h"
#include "formats/font.h"

namespace {

// Takes little-endian values off the front of the input; zeros once it runs out.
class Input {
  public:
    explicit Input(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint8_t byte() {
        // Zeros past the end let even an empty input run the whole test, with a 1 by 1 picture.
        if (bytes_.empty()) return 0;
        const std::uint8_t b = bytes_[0];
        bytes_ = bytes_.subspan(1);
        return b;
    }
    std::uint32_t u32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= std::uint32_t{byte()} << (8 * i);
        return v;
    }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    // Braces evaluate their items left to right, so the same bytes give the same rectangle with
    // every compiler; function arguments would not promise that order.
    kh::Rect rect() { return {i32(), i32(), u32(), u32()}; }
    std::span<const std::uint8_t> take(std::size_t n) {
        n = std::min(n, bytes_.size());
        auto part = bytes_.first(n);
        bytes_ = bytes_.subspan(n);
        return part;
    }
    std::span<const std::uint8_t> rest() const { return bytes_; }

  private:
    std::span<const std::uint8_t> bytes_;
};

// The bytes of both rectangle colours and of the source picture differ from this value, so a stray
// write of one of them shows.
constexpr std::uint8_t kMarker = 0x5A;

// Every pixel outside the area still holds the marker.
bool untouched_outside(const kh::RgbaPicture& p, const kh::hud::Area& a) {
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x) {
            // The area's right and bottom edges are exclusive: a pixel at x == right counts as
            // outside and must still hold the marker.
            if (x >= a.left && x < a.right && y >= a.top && y < a.bottom) continue;
            const std::uint8_t* px = &p.pixels[(std::size_t{y} * p.width + x) * 4];
            for (int i = 0; i < 4; ++i)
                if (px[i] != kMarker) return false;
        }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in({data, size});
    // Each side is 1 to 40, never 0: a byte of 39 gives 40, a byte of 40 gives 1.
    const std::uint32_t w = 1 + in.byte() % 40, h = 1 + in.byte() % 40;
    kh::RgbaPicture picture{std::vector<std::uint8_t>(std::size_t{w} * h * 4, kMarker), w, h};
    const kh::Rect rect = in.rect();
    const std::uint8_t flags = in.byte();
    const kh::Rect clip = in.rect();
    const std::int32_t tx = in.i32(), ty = in.i32(), min_y = in.i32(), max_y = in.i32(),
                       max_x = in.i32(), space = in.i32(), cx = in.i32(), cy = in.i32();
    // The length byte is read first, then up to 255 bytes of text; take() cuts the length to what
    // is left.
    const auto text_bytes = in.take(in.byte());
    const std::string_view text(reinterpret_cast<const char*>(text_bytes.data()),
                                text_bytes.size());
    const kh::RgbaPicture source{std::vector<std::uint8_t>(3 * 2 * 4, 0x80), 3, 2};

    // The clip outlasts this call, so the former one is kept and put back below; otherwise one
    // input's clip would carry over into the next.
    const auto old = kh::hud::set_clip(flags & 1 ? std::optional(clip) : std::nullopt);
    const kh::hud::Area area = kh::hud::drawing_area(picture);
    kh::hud::fill_rect(picture, rect, 0x123456);
    kh::hud::frame_rect(picture, rect, 0x654321);
    kh::hud::draw_picture(picture, cx, cy, source);
    // The font gets whatever follows the text. When it does not parse, the rectangles and the
    // picture are still checked.
    if (auto font = kh::font::Font::parse(in.rest())) {
        const kh::hud::TextStyle style{(flags & 2) != 0, space, kh::hud::TEXT_GOLD, min_y, max_y};
        const std::int32_t advance = kh::hud::draw_text(picture, *font, tx, ty, text, style, max_x);
        // Unsigned, so that huge or negative spaces wrap instead of overflowing: two spaces of -1
        // sum to 0xFFFFFFFE, which casts back to -2. Position, clip and limits play no part in the
        // sum, so the advance must not depend on them.
        std::uint32_t sum = 0;
        for (const char c : text)
            sum += style.fixed_space && c == ' '
                       ? static_cast<std::uint32_t>(space)
                       : font->glyph_advance(static_cast<std::uint8_t>(c));
        if (advance != static_cast<std::int32_t>(sum)) __builtin_trap();
    }
    kh::hud::set_clip(old);
    if (!untouched_outside(picture, area)) __builtin_trap();
    return 0;
}
