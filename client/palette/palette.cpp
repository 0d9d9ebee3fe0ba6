/*
 * Animates a 256-entry palette and recolours pixels for display. Each tileset kind has a table of
 * cycles; a PaletteCycle copies one table into its slots, counts their timers down on each tick
 * and rewrites entries in its own copy of the palette when a slot fires. The display filter
 * applies grey, then invert, then dim. Pixel buffers go through a 256-byte lookup table, or
 * through arithmetic on eight pixels at a time where that gives the table's exact bytes, while
 * single colours are computed directly with the same helpers.
 */
#include "client/palette/palette.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

namespace kh::palette {
namespace {

// The pulse of slot 7: up to full red in sixteen steps and back.
constexpr std::array<Rgb, 32> kPulse = {{
    {77, 60, 60},  {89, 65, 65},  {97, 69, 69},  {109, 69, 69}, {121, 69, 69}, {134, 69, 69},
    {146, 69, 69}, {158, 65, 65}, {170, 60, 60}, {182, 56, 56}, {195, 48, 48}, {207, 40, 40},
    {219, 28, 28}, {231, 20, 20}, {243, 8, 8},   {255, 0, 0},   {255, 0, 0},   {243, 8, 8},
    {231, 20, 20}, {219, 28, 28}, {207, 40, 40}, {195, 48, 48}, {182, 56, 56}, {170, 60, 60},
    {158, 65, 65}, {146, 69, 69}, {134, 69, 69}, {121, 69, 69}, {109, 69, 69}, {97, 69, 69},
    {89, 65, 65},  {77, 60, 60},
}};
// The phase is raised before it is used, so the first firing shows 223. Both ends are 255, so full
// red stays for two firings as the phase goes from 9 to 0.
constexpr std::array<Rgb, 10> kRedPulse = {{{255, 0, 0},
                                            {223, 0, 0},
                                            {190, 0, 0},
                                            {158, 0, 0},
                                            {125, 0, 0},
                                            {150, 0, 0},
                                            {174, 0, 0},
                                            {203, 0, 0},
                                            {227, 0, 0},
                                            {255, 0, 0}}};
constexpr std::array<Rgb, 2> kRedGreen = {{{255, 0, 0}, {0, 255, 0}}};

// Cycles per tileset kind, in slot order.
const std::array<CycleRange, 5> kForest = {{{kRedPulse, 4, 202, 202},
                                            {{}, 8, 38, 47},
                                            {{}, 12, 48, 56},
                                            {{}, 20, 240, 244},
                                            {kRedGreen, 8, 3, 3}}};
// A row's position is its slot number, and so its bit in the enabled mask and in the result of
// tick; moving a row changes what an existing mask switches.
const std::array<CycleRange, 6> kWinter = {{{kRedPulse, 4, 202, 202},
                                            {{}, 10, 40, 47},
                                            {{}, 12, 48, 54},
                                            {{}, 20, 240, 244},
                                            {{}, 20, 205, 207},
                                            {kRedGreen, 8, 3, 3}}};
const std::array<CycleRange, 5> kWasteland = {{{kRedPulse, 4, 202, 202},
                                               {{}, 12, 38, 47},
                                               {{}, 8, 64, 70},
                                               {{}, 20, 240, 244},
                                               {kRedGreen, 8, 3, 3}}};
const std::array<CycleRange, 6> kOrcSwamp = {{{kRedPulse, 4, 4, 4},
                                              {{}, 12, 38, 47},
                                              {{}, 8, 88, 95},
                                              {{}, 20, 240, 244},
                                              {{}, 8, 5, 9},
                                              {kRedGreen, 8, 3, 3}}};

// The weights add up to 256, but each product is cut down on its own before the sum, so white
// gives 76 + 150 + 27 = 253, not 255. The vector loop must cut in the same places to match.
std::uint32_t grey_value(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return (77 * r >> 8) + (151 * g >> 8) + (28 * b >> 8);
}

// The 64-bit product keeps large factors from overflowing. Capping a at b means dimming never
// brightens, and b = 0 gives 0 * c / 1, which is black.
std::uint8_t dimmed(std::uint32_t c, const DisplayFilter& f) {
    return static_cast<std::uint8_t>(std::uint64_t{std::min(f.a, f.b)} * c / std::max(f.b, 1u));
}

}  // namespace

// The result views tables that live as long as the program, so slots can keep copies of the ranges
// and their colour spans.
std::span<const CycleRange> cycle_ranges(std::uint8_t kind) {
    switch (kind) {
        case 0:
            return kForest;
        case 1:
            return kWinter;
        case 2:
            return kWasteland;
        case 3:
            return kOrcSwamp;
        default:
            return {};
    }
}

PaletteCycle::PaletteCycle(std::uint8_t kind, const Palette& palette, std::uint8_t enabled_mask)
    : palette_(palette) {
    // Slots past the end of the kind's table keep the state None. Bit 7 of the mask is not looked
    // at, since the pulse starts off whatever the mask says.
    std::span<const CycleRange> ranges = cycle_ranges(kind);
    for (std::size_t i = 0; i < ranges.size() && i < kPulseSlot; ++i) {
        bool running = (enabled_mask >> i) & 1;
        slots_[i] = {ranges[i], 0, ranges[i].period, running ? State::Running : State::Off};
    }
    slots_[kPulseSlot] = {{kPulse, 1, 10, 10}, 0, 1, State::Off};
}

void PaletteCycle::set_running(std::size_t slot, bool running) {
    // A None slot has to stay that way: its timer of 0 and period of 0 would make it due on every
    // tick and pull other slots along. Switching a real slot keeps its timer and phase, so it
    // resumes where it stopped.
    if (slot >= kSlots || slots_[slot].state == State::None) return;
    slots_[slot].state = running ? State::Running : State::Off;
}

std::uint8_t PaletteCycle::running_mask() const {
    std::uint8_t mask = 0;
    for (std::size_t i = 0; i < kPulseSlot; ++i)
        if (slots_[i].state == State::Running) mask |= static_cast<std::uint8_t>(1u << i);
    return mask;
}

std::uint8_t PaletteCycle::tick() {
    // Decided before any timer is lowered, so that the answer is the same for all slots, whatever
    // their order.
    bool due = std::any_of(slots_.begin(), slots_.end(),
                           [](const Slot& s) { return s.state == State::Running && s.timer <= 1; });
    std::uint8_t changed = 0;
    for (std::size_t i = 0; i < kSlots; ++i) {
        Slot& slot = slots_[i];
        if (slot.state != State::Running) continue;
        if (slot.timer > 0) --slot.timer;
        // Once one slot is due, those within two further steps fire with it, which gathers palette
        // changes into fewer ticks. A timer of 3 at the start of such a tick becomes 2 and fires;
        // a 4 becomes 3 and waits.
        if (!due || slot.timer > 2) continue;
        fire(slot);
        changed |= static_cast<std::uint8_t>(1u << i);
    }
    return changed;
}

void PaletteCycle::fire(Slot& slot) {
    // The constructor sets the bare period, so period 4 fires first on tick 4 and then, left to
    // itself, every 5 ticks: 9, 14 and so on.
    slot.timer = slot.range.period + 1;
    const CycleRange& r = slot.range;
    if (r.last < r.first) return;
    std::uint8_t* entries = palette_.data() + std::size_t{r.first} * 3;
    std::size_t count = std::size_t{r.last} - r.first + 1;
    if (r.colours.empty()) {
        // Moves the last triple to the front and the others up by one: 240..244 becomes 244, 240,
        // 241, 242, 243.
        std::rotate(entries, entries + (count - 1) * 3, entries + count * 3);
        return;
    }
    std::size_t n = r.colours.size();
    slot.phase = (slot.phase + 1) % n;
    for (std::size_t k = 0; k < count; ++k) {
        // Neighbouring entries show neighbouring colours of the table, wrapping at its end.
        const Rgb& c = r.colours[(k + slot.phase) % n];
        entries[k * 3] = c.r, entries[k * 3 + 1] = c.g, entries[k * 3 + 2] = c.b;
    }
}

namespace {

// The filter's table as arithmetic: entry j = ((j ^ flip) * mul) >> shift. 255 - j is
// j ^ 255 for bytes, and m * c / d is a multiply by a rounded-up reciprocal when one gives
// the same bytes for every c (checked over all 256).
struct TableMath {
    std::uint32_t flip = 0;
    std::uint32_t mul = 1;
    std::uint32_t shift = 0;
};

// Checks every candidate against the finished table, so a result is exact by construction. The
// table already includes the inversion, which is why j is flipped before it is multiplied.
std::optional<TableMath> table_math(const std::array<std::uint8_t, 256>& table,
                                    const DisplayFilter& f) {
    TableMath math{f.invert ? 255u : 0u, 1, 0};
    if (!f.dim) return math;
    std::uint64_t m = std::min(f.a, f.b), d = std::max(f.b, 1u);
    // Since m <= d, mul is at most 2^shift; stopping at 24 keeps 255 * mul within the 32-bit
    // lanes. For 3/4, shifts 0 and 1 round up to a factor of one and fail, then shift 2 gives mul
    // 3, and 255 * 3 >> 2 = 191.
    for (std::uint32_t shift = 0; shift <= 24; ++shift) {
        std::uint64_t mul = ((m << shift) + d - 1) / d;
        bool exact = true;
        for (std::uint32_t j = 0; j < 256 && exact; ++j)
            exact = (((j ^ math.flip) * mul) >> shift) == table[j];
        if (exact) return TableMath{math.flip, static_cast<std::uint32_t>(mul), shift};
    }
    return std::nullopt;
}

using Words = std::uint32_t __attribute__((vector_size(32)));
constexpr std::size_t kLanes = sizeof(Words) / 4;

// Eight pixels at a time (little-endian words: red in the low byte); transparent ones kept.
// Gives the number of pixels done.
template <bool Grey>
[[gnu::always_inline]] inline std::size_t filter_words(std::uint8_t* dst, const std::uint8_t* src,
                                                       std::size_t pixels, TableMath m) {
    std::size_t i = 0;
    for (; i + kLanes <= pixels; i += kLanes) {
        Words p;
        // The whole block is loaded before anything is stored, so destination and source may be
        // the same buffer. memcpy also allows any alignment.
        std::memcpy(&p, src + i * 4, sizeof p);
        Words r = p & 0xFF, g = (p >> 8) & 0xFF, b = (p >> 16) & 0xFF, a = p & 0xFF000000u;
        if constexpr (Grey) r = g = b = ((r * 77) >> 8) + ((g * 151) >> 8) + ((b * 28) >> 8);
        r = ((r ^ m.flip) * m.mul) >> m.shift;
        g = ((g ^ m.flip) * m.mul) >> m.shift;
        b = ((b ^ m.flip) * m.mul) >> m.shift;
        Words q = r | (g << 8) | (b << 16) | a;
        Words keep = a == 0;  // all bits set where transparent
        Words out = (p & keep) | (q & ~keep);
        std::memcpy(dst + i * 4, &out, sizeof out);
    }
    return i;
}

// Built for AVX2 and for the baseline, chosen when the program loads. ThreadSanitizer
// instruments the loader's choosing function, which then runs before its runtime exists,
// so its builds take the baseline alone.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KH_NO_CLONES 1
#endif
#endif
#if KH_NO_CLONES
#define KH_AVX2_CLONES
#else
#define KH_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#endif

// The loop is forced inline so that it is compiled inside each clone with that clone's
// instructions.
KH_AVX2_CLONES std::size_t filter_grey_words(
    std::uint8_t* dst, const std::uint8_t* src, std::size_t pixels, TableMath m) {
    return filter_words<true>(dst, src, pixels, m);
}
KH_AVX2_CLONES std::size_t filter_colour_words(
    std::uint8_t* dst, const std::uint8_t* src, std::size_t pixels, TableMath m) {
    return filter_words<false>(dst, src, pixels, m);
}

}  // namespace

void filter_bytes(std::span<std::uint8_t> destination, std::span<const std::uint8_t> source,
                  const DisplayFilter& filter) {
    std::size_t n = std::min(destination.size(), source.size());
    if (!filter.dim && !filter.grey && !filter.invert) {
        // memmove allows overlap and also copies a trailing partial pixel; the filtered path below
        // leaves such bytes unwritten.
        if (n > 0) std::memmove(destination.data(), source.data(), n);
        return;
    }
    std::array<std::uint8_t, 256> table{};
    for (std::uint32_t j = 0; j < 256; ++j) {
        // Inverting comes before dimming: 255 inverted and halved is 0, while the other order
        // would give 128.
        std::uint32_t c = filter.invert ? 255 - j : j;
        table[j] = filter.dim ? dimmed(c, filter) : static_cast<std::uint8_t>(c);
    }
    const std::uint8_t* src = source.data();
    std::uint8_t* dst = destination.data();
    std::size_t pixels = n / 4, done = 0;
    if (auto math = table_math(table, filter); math && std::endian::native == std::endian::little)
        done = filter.grey ? filter_grey_words(dst, src, pixels, *math)
                           : filter_colour_words(dst, src, pixels, *math);
    // Takes the up to seven pixels left after the last block of eight, or all of them when there
    // is no exact multiplier or the machine is not little-endian.
    for (std::size_t i = done * 4; i < pixels * 4; i += 4) {
        std::uint8_t r = src[i], g = src[i + 1], b = src[i + 2], a = src[i + 3];
        if (a != 0) {
            if (filter.grey) r = g = b = static_cast<std::uint8_t>(grey_value(r, g, b));
            r = table[r], g = table[g], b = table[b];
        }
        dst[i] = r, dst[i + 1] = g, dst[i + 2] = b, dst[i + 3] = a;
    }
}

// Unlike filter_bytes, this does not look at the fourth byte, so a colour with 0 there is filtered
// too.
std::uint32_t filter_colour(std::uint32_t colour, const DisplayFilter& filter) {
    if (!filter.dim && !filter.grey && !filter.invert) return colour;
    std::uint32_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    if (filter.grey) r = g = b = grey_value(r, g, b);
    if (filter.invert) r = 255 - r, g = 255 - g, b = 255 - b;
    if (filter.dim) r = dimmed(r, filter), g = dimmed(g, filter), b = dimmed(b, filter);
    return r | g << 8 | b << 16;
}

}  // namespace kh::palette
