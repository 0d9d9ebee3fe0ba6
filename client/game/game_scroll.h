// Scrolling the map view by the screen edge and by the direction keys: two tiles a step, at
// the pace of the two scroll-speed settings, never past the map's edges. The step runs in
// every game-screen frame (`game::scroll_step`) and leaves the edge direction of the frame in
// the scroll state for the cursor and the selection boxes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "client/core/input.h"
#include "client/game/mapview.h"

namespace kh::game {

// A scroll direction, each of dx and dy -1, 0 or 1.
struct Direction {
    std::int8_t dx = 0;
    std::int8_t dy = 0;
    friend bool operator==(const Direction&, const Direction&) = default;
};

struct DirectionKey {
    sdl::InputKey key;
    Direction direction;
};

// The keys that scroll while held; keypad 5 and 0 move nothing.
inline constexpr std::array<DirectionKey, 16> kDirectionKeys = {{
    {sdl::InputKey::of(sdl::KeyKind::Up), {0, -1}},
    {sdl::InputKey::of(sdl::KeyKind::Down), {0, 1}},
    {sdl::InputKey::of(sdl::KeyKind::Left), {-1, 0}},
    {sdl::InputKey::of(sdl::KeyKind::Right), {1, 0}},
    {sdl::InputKey::of(sdl::KeyKind::Home), {-1, -1}},
    {sdl::InputKey::of(sdl::KeyKind::PageUp), {1, -1}},
    {sdl::InputKey::of(sdl::KeyKind::End), {-1, 1}},
    {sdl::InputKey::of(sdl::KeyKind::PageDown), {1, 1}},
    {{sdl::KeyKind::KeypadDigit, 1, 0}, {-1, 1}},
    {{sdl::KeyKind::KeypadDigit, 2, 0}, {0, 1}},
    {{sdl::KeyKind::KeypadDigit, 3, 0}, {1, 1}},
    {{sdl::KeyKind::KeypadDigit, 4, 0}, {-1, 0}},
    {{sdl::KeyKind::KeypadDigit, 6, 0}, {1, 0}},
    {{sdl::KeyKind::KeypadDigit, 7, 0}, {-1, -1}},
    {{sdl::KeyKind::KeypadDigit, 8, 0}, {0, -1}},
    {{sdl::KeyKind::KeypadDigit, 9, 0}, {1, -1}},
}};

// The table's entries whose keys are held, in the table's order.
std::vector<DirectionKey> held_directions(std::span<const DirectionKey> table,
                                          const input::OrderedSet<sdl::InputKey>& held);

}  // namespace kh::game

namespace kh::mouse {

// The screen-edge direction of a pointer at picture pixel (x, y) on a canvas of the given
// size: toward an edge within 6 pixels on the left and top and 10 on the right and bottom,
// but only while the view can still move that way. `view` is the view's tile rectangle with
// the map's width and height in tiles as its two passed values.
game::Direction edge_dir(std::int32_t x, std::int32_t y, std::uint32_t canvas_width,
                         std::uint32_t canvas_height, const mapview::TileRect& view);

}  // namespace kh::mouse
