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

// What a unit's last reveal since the grids were last darkened told the grids: every tile of
// the shape of radius r around (x, y) is clear of the seers' unseen bits, and its corners lit
// when `lit`. The reveals after it only clear bits, so it stays true until the next refresh
// darkens the grids; whoever made the reveal, it is a claim about the grids alone.
struct UnitReveal {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint8_t r = 0;
    std::uint8_t seers = 0;
    bool lit = false;
    bool known = false;
};

// The last reveal of each unit key. It only spares reveals work: it stays out of comparisons,
// the state hash and the save, and a grid without it reveals the same tiles.
// What a unit reveals: around itself by its sight, or around itself to the owner of what it
// strikes. Each is remembered apart, so that neither takes the other's place.
enum class RevealKind : std::uint8_t { Sight, Strike };
inline constexpr std::size_t kRevealKinds = 2;

struct RevealMemo {
    std::array<std::vector<UnitReveal>, kRevealKinds> by_key;  // by kind, then key
    friend bool operator==(const RevealMemo&, const RevealMemo&) { return true; }
};

// Fields in their stored order, but for the memo of reveals.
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
    RevealMemo reveals;                   // not stored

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
    // The same reveal made by the unit of `key`. When that key's last reveal of the kind since the
    // grids were darkened had the same radius, seers and viewer lighting and lay at most one tile
    // away, only the tiles the step brings into the shape or lights further are written: the
    // grids and `generation` end as reveal() leaves them.
    void reveal_by(RevealKind kind, std::uint16_t key, std::int32_t x, std::int32_t y,
                   std::uint8_t r, std::uint8_t seers);
    // The step's countdown: on a refresh tick it rearms, keeps the old `visible` and, with
    // the fog of war on, darkens `visible` and `unseen_by` for the units to light again.
    void count_down_refresh(bool enhanced, bool fog_of_war);
    // The fog of war went off: every explored tile shows as visible.
    void show_explored();

    friend bool operator==(const VisionGrid&, const VisionGrid&) = default;
};

}  // namespace kh::vision
