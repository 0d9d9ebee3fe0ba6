// What the viewing player has explored and sees, and for every player which tiles it does
// not see.
#pragma once

#include <cstdint>
#include <vector>

namespace kh::vision {

// Fields in their stored order. The corner grids, `generation` and `viewer` describe the
// viewing player only and stay out of the state hash.
struct VisionGrid {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint8_t viewer = 0;  // the slot whose view this machine shows; never read by the rules
    std::vector<std::uint8_t> explored;  // corner bits never seen; 15 = tile never seen
    std::vector<std::uint8_t> visible;   // corner bits not seen now
    std::vector<std::uint8_t> previous_visible;
    std::vector<std::uint8_t> unseen_by;  // bit p: player p does not see the tile
    std::uint32_t generation = 0;
    std::uint32_t refresh_countdown = 1;
    bool refresh_now = false;  // not stored

    // The grids of a map, nothing seen yet.
    static VisionGrid for_map(std::uint64_t width, std::uint64_t height) {
        VisionGrid v;
        v.width = width;
        v.height = height;
        const std::size_t n = static_cast<std::size_t>(width * height);
        v.explored.assign(n, 15);
        v.visible.assign(n, 15);
        v.previous_visible.assign(n, 15);
        v.unseen_by.assign(n, 0xff);
        return v;
    }

    friend bool operator==(const VisionGrid&, const VisionGrid&) = default;
};

}  // namespace kh::vision
