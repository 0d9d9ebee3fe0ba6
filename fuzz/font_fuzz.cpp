// The FONT reader over arbitrary bytes: glyphs hold width × height colours 0 – 7, and the
// width of the input as text is the sum of its advances.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "formats/font.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto font = kh::font::Font::parse(std::span<const std::uint8_t>(data, size));
    if (!font) return 0;
    for (const auto& g : font->glyphs) {
        if (!g) continue;
        if (g->pixels.size() != std::size_t{g->width} * g->height) __builtin_trap();
        for (const std::uint8_t p : g->pixels) {
            if (p > 7) __builtin_trap();
        }
    }
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < size; ++i) sum += font->glyph_advance(data[i]);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (font->text_width(text) != sum) __builtin_trap();
    return 0;
}
