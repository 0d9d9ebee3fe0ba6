// The vision grids: what the viewing player has explored and sees now, and for every
// player which tiles it does not see. Units reveal the tiles around them through a sight
// shape of their range; the grids are rebuilt every 100 or 101 ticks while the fog of war
// is on.
//
// Corner grids (`explored`, `visible`, `previous_visible`) hold one bit per tile corner
// (bit 0 top left, 1 top right, 2 bottom left, 3 bottom right), set while the corner is
// dark: 15 is a tile never seen, 0 a tile wholly seen. They, `generation` and `viewer` are
// the viewing player's view state: they differ between the machines of one game, stay out
// of the state hash, and no rule that changes the world reads them. `unseen_by` and the
// refresh countdown are the same on every machine and are hashed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kh::vision {

inline constexpr std::uint8_t kDark = 15;               // a tile never seen (or not seen now)
inline constexpr std::uint8_t kMaxRadius = 9;           // sight ranges above reveal as 9
inline constexpr std::uint8_t kNoPicture = 16;          // the fog picture of a tile never seen
inline constexpr std::uint32_t kEnhancedRefresh = 100;  // ticks between refreshes
inline constexpr std::uint32_t kClassicRefresh = 101;

// Fog picture by the corner bits of a tile.
inline constexpr std::array<std::uint8_t, 16> kFogPictures = {0,  10, 11, 2, 12, 4, 15, 1,
                                                              13, 14, 6,  3, 8,  7, 9,  16};

// One tile of a sight shape: its offset from the centre and the corners it lights.
struct SightEntry {
    std::int8_t dx = 0;
    std::int8_t dy = 0;
    std::uint8_t corners = 0;
    friend bool operator==(const SightEntry&, const SightEntry&) = default;
};

// The shape of radius r, rows top to bottom, each left to right.
std::vector<SightEntry> sight_shape(std::uint8_t r);
// The shapes of radii 0 to 9, built once on first use and shared read-only.
const std::array<std::vector<SightEntry>, kMaxRadius + 1>& collect_sight_shapes();

// Fields in their stored order.
struct VisionGrid {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint8_t viewer = 0;             // the slot this machine shows; 8 or more: an observer
    std::vector<std::uint8_t> explored;  // corners the viewer has never seen
    std::vector<std::uint8_t> visible;   // corners the viewer does not see now
    std::vector<std::uint8_t> previous_visible;  // `visible` before the last refresh
    std::vector<std::uint8_t> unseen_by;         // bit p: player p does not see the tile
    // Grows whenever the corner grids change, so the client knows to redraw its fog.
    std::uint32_t generation = 0;
    std::uint32_t refresh_countdown = 1;  // ticks to the next refresh
    bool refresh_now = false;             // this tick refreshes; not stored

    // The grids of a map, nothing seen yet.
    static VisionGrid create(std::uint64_t width, std::uint64_t height);

    bool on_grid(std::int64_t x, std::int64_t y) const {
        return x >= 0 && y >= 0 && static_cast<std::uint64_t>(x) < width &&
               static_cast<std::uint64_t>(y) < height;
    }
    std::size_t index(std::int64_t x, std::int64_t y) const {
        return static_cast<std::size_t>(static_cast<std::uint64_t>(y) * width +
                                        static_cast<std::uint64_t>(x));
    }

    // Off the map, or never seen by the viewer.
    bool is_unexplored(std::int32_t x, std::int32_t y) const;
    // The fog picture 0-16 of a tile from `visible` (layer 1) or `explored` (any other
    // layer); 16 off the map. In the header: the fog of every frame reads two a tile.
    std::uint8_t state_at(std::uint8_t layer, std::int32_t x, std::int32_t y) const {
        if (!on_grid(x, y)) return kNoPicture;
        const std::uint8_t corners = (layer == 1 ? visible : explored)[index(x, y)];
        return kFogPictures[corners & 15];
    }
    // Every tile of the w × h rectangle at (x, y) is on the map and explored.
    bool all_explored(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) const;

    // The players of `seers` see the shape of radius min(r, 9) around (x, y); the corner
    // grids light up too when the viewer is one of them.
    void reveal(std::int32_t x, std::int32_t y, std::uint8_t r, std::uint8_t seers);
    // The step's countdown: on a refresh tick it rearms, keeps the old `visible` and, with
    // the fog of war on, darkens `visible` and `unseen_by` for the units to light again.
    void count_down_refresh(bool enhanced, bool fog_of_war);
    // The fog of war went off: every explored tile shows as visible.
    void show_explored();

    friend bool operator==(const VisionGrid&, const VisionGrid&) = default;
};

}  // namespace kh::vision
