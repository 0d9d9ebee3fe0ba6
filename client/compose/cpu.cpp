/*
 * Draws RGBA images onto an RGBA canvas on the CPU, leaving the canvas alpha unchanged. compose
 * checks the request, cuts the clip to the canvas and maps canvas pixel centres back to source
 * pixels. Unscaled rows go to the Blender as one run, eight pixels at a time where AVX2 is
 * present; scaled rows go through a column map pixel by pixel. Partial alpha is blended in linear
 * light by the shared tables. blend_overlay is a separate, simpler path with an integer blend.
 */
#include "client/compose/cpu.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include <immintrin.h>

namespace kh::compose::cpu {
namespace {

bool covers(std::size_t bytes, std::uint32_t width, std::uint32_t height) {
    // Dividing instead of multiplying width by height by 4 avoids overflow for large sizes. 15
    // bytes are 3 whole pixels, so at width 4 they cover 0 rows and a height of 1 fails. The max()
    // prevents a division by zero.
    return bytes / 4 / std::max<std::uint64_t>(width, 1) >= height || width == 0;
}

// floor(v) as an index below n, or kNoColumn (NaN and infinities included).
std::uint32_t index_below(double v, std::uint32_t n) {
    double f = std::floor(v);
    // The range is tested before the cast, because converting a double that does not fit is
    // undefined. NaN fails both comparisons.
    return f >= 0 && f < n ? static_cast<std::uint32_t>(f) : kNoColumn;
}

// The alpha byte of an RGBA pixel loaded as one 32-bit word.
constexpr std::uint32_t kAlphaBits =
    std::endian::native == std::endian::little ? 0xFF000000u : 0xFFu;

// memcpy is used because the bytes need not be aligned for a 32-bit access.
std::uint32_t load_pixel(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void store_pixel(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

// Per-call drawing state. It remembers the table of the last alpha, so neighbouring pixels with
// the same alpha skip the lookup in blend_table.
struct Blender {
    const ColourTable* colours = nullptr;  // the brightness table, when not 1
    std::uint32_t table_alpha = 256;       // of `table`; none yet
    const BlendTable* table = nullptr;

    // A partly transparent pixel: each colour through the table of its alpha.
    void blend(std::uint8_t* dst, std::uint32_t r, std::uint32_t g, std::uint32_t b,
               std::uint32_t a) {
        const std::uint8_t* t = table_of(a);
        // The canvas byte picks the row of 256 and the source byte the entry in it, matching the
        // table's d * 256 + s layout; swapping them would reverse the blend.
        dst[0] = t[dst[0] * 256u + r];
        dst[1] = t[dst[1] * 256u + g];
        dst[2] = t[dst[2] * 256u + b];
    }

    void draw(std::uint8_t* dst, const std::uint8_t* src) {
        std::uint32_t a = src[3];
        if (a == 0) return;
        std::uint32_t r = src[0], g = src[1], b = src[2];
        // Brightness changes the source colour before the alpha is applied, so it dims the layer
        // and not the canvas beneath.
        if (colours) r = (*colours)[r], g = (*colours)[g], b = (*colours)[b];
        if (a == 255) {
            dst[0] = static_cast<std::uint8_t>(r);
            dst[1] = static_cast<std::uint8_t>(g);
            dst[2] = static_cast<std::uint8_t>(b);
            return;
        }
        blend(dst, r, g, b, a);
    }

    const std::uint8_t* table_of(std::uint32_t a) {
        // The initial 256 equals no alpha byte, so the first call fetches a table. Keeping the
        // pointer is sound because blend_table holds its tables in static storage.
        if (a != table_alpha) table = &blend_table(static_cast<std::uint8_t>(a)), table_alpha = a;
        return table->data();
    }

    // n pixels side by side. Without a brightness table opaque pixels are copied a word at
    // a time, the canvas alpha kept.
    void draw_run(std::uint8_t* dst, const std::uint8_t* src, std::size_t n);
};

bool has_avx2() {
    // The comma runs the CPU probe's initialisation before the query, and the static keeps the
    // answer for later calls.
    static const bool avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return avx2;
}

// Eight pixels at a time: groups that are wholly opaque, wholly clear or of one partial
// alpha (through its table, by gathers: a blend table is followed by spare bytes, so the
// 4-byte reads stay inside); other groups pixel by pixel. Gives the number of pixels done.
__attribute__((target("avx2"))) std::size_t draw_eights(Blender& b, std::uint8_t* dst,
                                                        const std::uint8_t* src, std::size_t n) {
    const __m256i alpha_bits = _mm256_set1_epi32(static_cast<int>(kAlphaBits));
    const __m256i low = _mm256_set1_epi32(0xFF), mid = _mm256_set1_epi32(0xFF00);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i * 4));
        std::uint32_t a = src[i * 4 + 3];
        // Compares the alpha of all eight pixels with that of the first. The shift by 24 finds
        // alpha in the top byte because x86 is little-endian.
        __m256i same =
            _mm256_cmpeq_epi32(_mm256_srli_epi32(s, 24), _mm256_set1_epi32(static_cast<int>(a)));
        // The mask is -1 only when all 32 bytes matched, that is, when the eight alphas are equal.
        if (_mm256_movemask_epi8(same) != -1) {
            for (std::size_t k = i; k < i + 8; ++k) b.draw(dst + k * 4, src + k * 4);
            continue;
        }
        if (a == 0) continue;
        __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i * 4));
        // The canvas alpha is set aside here and merged into both kinds of result below.
        __m256i keep = _mm256_and_si256(d, alpha_bits);
        __m256i out;
        if (a == 255) {
            out = _mm256_or_si256(_mm256_andnot_si256(alpha_bits, s), keep);
        } else {
            const int* t = reinterpret_cast<const int*>(b.table_of(a));
            // Builds eight indices d * 256 + s for red: canvas 10 and source 200 give 10 * 256 +
            // 200 = 2760.
            __m256i ir = _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(d, low), 8),
                                         _mm256_and_si256(s, low));
            // Canvas green already sits in bits 8 to 15, which is its value times 256, so only the
            // source has to be shifted.
            __m256i ig = _mm256_or_si256(_mm256_and_si256(d, mid),
                                         _mm256_and_si256(_mm256_srli_epi32(s, 8), low));
            // Canvas blue moves from bits 16 to 23 down to bits 8 to 15, and source blue down to
            // the lowest byte.
            __m256i ib = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(d, 8), mid),
                                         _mm256_and_si256(_mm256_srli_epi32(s, 16), low));
            // Scale 1 makes the indices byte offsets. Each gather loads four bytes, and the mask
            // keeps the lowest, which is the entry asked for.
            __m256i r = _mm256_and_si256(_mm256_i32gather_epi32(t, ir, 1), low);
            __m256i g = _mm256_and_si256(_mm256_i32gather_epi32(t, ig, 1), low);
            __m256i bl = _mm256_and_si256(_mm256_i32gather_epi32(t, ib, 1), low);
            out = _mm256_or_si256(_mm256_or_si256(r, _mm256_slli_epi32(g, 8)),
                                  _mm256_or_si256(_mm256_slli_epi32(bl, 16), keep));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i * 4), out);
    }
    // A multiple of 8: for n = 37 it is 32, and the caller draws the last five.
    return i;
}

void Blender::draw_run(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
    // The word copy and the vector code do not look at the brightness table, so a run that has one
    // must go pixel by pixel.
    if (colours) {
        for (std::size_t i = 0; i < n; ++i) draw(dst + i * 4, src + i * 4);
        return;
    }
    // draw_eights is built for AVX2 whatever the target of the rest of the build, so it may be
    // called only after this check.
    std::size_t i = has_avx2() ? draw_eights(*this, dst, src, n) : 0;
    for (; i < n; ++i) {
        std::uint32_t s = load_pixel(src + i * 4);
        std::uint32_t a = src[i * 4 + 3];
        if (a == 255) {
            std::uint32_t d = load_pixel(dst + i * 4);
            // Colour bits come from the source and alpha bits from the canvas.
            store_pixel(dst + i * 4, (s & ~kAlphaBits) | (d & kAlphaBits));
        } else if (a != 0) {
            blend(dst + i * 4, src[i * 4], src[i * 4 + 1], src[i * 4 + 2], a);
        }
    }
}

}  // namespace

std::vector<std::uint32_t> column_map(std::int32_t x0, std::int32_t x1, const DrawRequest& r) {
    std::vector<std::uint32_t> map;
    if (x1 <= x0) return map;
    map.reserve(static_cast<std::size_t>(std::int64_t{x1} - x0));
    // The counter is 64-bit, so it can step past an x1 of INT32_MAX without overflow. Adding 0.5
    // samples at the pixel's centre: with x 0 and scale 2, column 3 gives 1.75 and so source
    // column 1.
    for (std::int64_t c = x0; c < x1; ++c)
        map.push_back(
            index_below((static_cast<double>(c) + 0.5 - r.x) / r.scale_x, r.source.width));
    return map;
}

void compose(Canvas canvas, const DrawRequest& request) {
    const Image& source = request.source;
    if (source.width == 0 || source.height == 0) return;
    // Written as a negation so that a NaN scale is refused along with zero and negative ones.
    if (!(request.scale_x > 0) || !(request.scale_y > 0)) return;
    // The row loop below addresses pixels without further bounds checks, so both buffers must be
    // known to hold their stated size.
    if (!covers(source.pixels.size(), source.width, source.height)) return;
    if (!covers(canvas.pixels.size(), canvas.width, canvas.height)) return;
    Rect clip = clamp_rect(request.clip, canvas.width, canvas.height);
    if (clip.empty()) return;

    Blender blender;
    // Declared beside the blender because the blender keeps a pointer to it while drawing.
    ColourTable colours;
    if (request.brightness != 1.0f) {
        colours = brightness_table(request.brightness);
        blender.colours = &colours;
    }
    const std::size_t src_pitch = std::size_t{source.width} * 4;
    const std::size_t dst_pitch = std::size_t{canvas.width} * 4;

    // Unscaled columns are a plain offset; scaled ones go through the column map.
    bool unscaled = request.scale_x == 1.0 && std::isfinite(request.x);
    std::int64_t offset = 0, c0 = clip.x0, c1 = clip.x1;
    std::vector<std::uint32_t> map;
    if (unscaled) {
        // Source column = canvas column + offset: x 0.6 gives floor(-0.1) = -1 and x -1.6 gives 2.
        // Clamping to 2^40 is far outside the 32-bit column range, yet keeps the cast and the sums
        // below from overflowing.
        offset =
            static_cast<std::int64_t>(std::clamp(std::floor(0.5 - request.x), -0x1p40, 0x1p40));
        // Keeps the columns whose source column lies in 0 to width - 1. With width 4, offset 2 and
        // a clip of 0 to 6, c0 is 0 and c1 is 2, so source columns 2 and 3 are drawn.
        c0 = std::max<std::int64_t>(clip.x0, -offset);
        c1 = std::min<std::int64_t>(std::int64_t{source.width} - offset, clip.x1);
        if (c1 <= c0) return;
    } else {
        map = column_map(clip.x0, clip.x1, request);
    }

    for (std::int32_t u = clip.y0; u < clip.y1; ++u) {
        // Rows are sampled at their centres like columns, and a row outside the source is skipped.
        std::uint32_t v = index_below((u + 0.5 - request.y) / request.scale_y, source.height);
        if (v == kNoColumn) continue;
        const std::uint8_t* src = source.pixels.data() + v * src_pitch;
        std::uint8_t* dst = canvas.pixels.data() + static_cast<std::size_t>(u) * dst_pitch;
        if (unscaled) {
            blender.draw_run(dst + c0 * 4, src + (c0 + offset) * 4,
                             static_cast<std::size_t>(c1 - c0));
            continue;
        }
        for (std::size_t i = 0; i < map.size(); ++i) {
            if (map[i] == kNoColumn) continue;
            // The map starts at clip.x0, so entry i belongs to canvas column clip.x0 + i.
            blender.draw(dst + (clip.x0 + i) * 4, src + std::size_t{map[i]} * 4);
        }
    }
}

void blend_overlay(Canvas canvas, Image image, std::int32_t x, std::int32_t y) {
    if (!covers(image.pixels.size(), image.width, image.height)) return;
    if (!covers(canvas.pixels.size(), canvas.width, canvas.height)) return;
    // The limits are computed in 64 bits, since x + width or y + height can exceed the 32-bit
    // range. An overlay wholly outside leaves an empty row or column range.
    std::int64_t row0 = std::max<std::int64_t>(y, 0);
    std::int64_t row1 = std::min<std::int64_t>(canvas.height, std::int64_t{y} + image.height);
    std::int64_t col0 = std::max<std::int64_t>(x, 0);
    std::int64_t col1 = std::min<std::int64_t>(canvas.width, std::int64_t{x} + image.width);
    for (std::int64_t row = row0; row < row1; ++row) {
        const std::uint8_t* src = image.pixels.data() + ((row - y) * image.width + (col0 - x)) * 4;
        std::uint8_t* dst = canvas.pixels.data() + (row * canvas.width + col0) * 4;
        for (std::int64_t col = col0; col < col1; ++col, src += 4, dst += 4) {
            std::uint32_t a = src[3];
            if (a == 0) continue;
            // Blends the stored bytes directly, not in linear light as compose does. Adding 127
            // rounds to the nearest value, and alpha 255 returns the source byte exactly: (7 * 255
            // + 127) / 255 = 7. Stopping at k = 3 leaves the canvas alpha alone.
            for (int k = 0; k < 3; ++k)
                dst[k] = static_cast<std::uint8_t>((src[k] * a + dst[k] * (255 - a) + 127) / 255);
        }
    }
}

}  // namespace kh::compose::cpu
