// Palette cycling (water, lava and lights rotating through palette entries or stepping
// through a colour table) and the display filter (grey, invert, dim).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace kh::palette {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Without colours the entries first..last rotate; with colours they step through them.
struct CycleRange {
    std::span<const Rgb> colours;
    std::uint32_t period = 0;  // steps
    std::uint8_t first = 0;
    std::uint8_t last = 0;
};

// The cycles of tileset kind 0 Forest, 1 Winter, 2 Wasteland, 3 Orc Swamp; none for others.
std::span<const CycleRange> cycle_ranges(std::uint8_t kind);

using Palette = std::array<std::uint8_t, 768>;  // 256 RGB triples

class PaletteCycle {
  public:
    static constexpr std::size_t kSlots = 8;
    static constexpr std::size_t kPulseSlot = 7;  // index 10 through a red pulse, off at first

    // Bit i of the mask runs slot i (0 to 6).
    PaletteCycle(std::uint8_t kind, const Palette& palette, std::uint8_t enabled_mask);

    // One game step; bit i of the result: slot i changed its palette entries.
    std::uint8_t tick();

    void set_running(std::size_t slot, bool running);
    // Bit i: slot i (0 to 6) runs; the mask the cycle was made with, as switched since.
    std::uint8_t running_mask() const;
    const Palette& palette() const { return palette_; }

  private:
    enum class State : std::uint8_t { Off = 0, Running = 1, None = 2 };
    struct Slot {
        CycleRange range;
        std::uint64_t phase = 0;
        std::uint32_t timer = 0;
        State state = State::None;
    };
    void fire(Slot& slot);

    std::array<Slot, kSlots> slots_{};
    Palette palette_{};
};

struct DisplayFilter {
    bool dim = false;
    std::uint32_t a = 1;  // dim factor min(a, b) / max(b, 1)
    std::uint32_t b = 1;
    bool grey = false;
    bool invert = false;
};

// Filters the RGBA pixels of the shorter of the two; transparent pixels and alpha are kept.
void filter_bytes(std::span<std::uint8_t> destination, std::span<const std::uint8_t> source,
                  const DisplayFilter& filter);

// Colour with red in the low byte; the fourth byte becomes 0 when anything applies.
std::uint32_t filter_colour(std::uint32_t colour, const DisplayFilter& filter);

}  // namespace kh::palette
