// The cursor shapes the game screen draws.
#pragma once

#include <array>
#include <compare>
#include <cstdint>

namespace kh::core {

enum class CursorKind : std::uint8_t {
    Arrow = 0,
    TargetNone = 1,
    TargetOther = 2,
    TargetOwn = 3,
    Magnify = 4,
    Watch = 5,
    Edge = 6,  // edge scrolling towards (dx, dy)
};

struct Cursor {
    CursorKind kind = CursorKind::Arrow;
    std::int8_t dx = 0;  // Edge only
    std::int8_t dy = 0;

    // The 14 shapes in the order the game screen loads and draws them.
    static constexpr std::array<Cursor, 14> all();

    friend constexpr auto operator<=>(const Cursor&, const Cursor&) = default;
};
static_assert(sizeof(Cursor) == 3);

constexpr std::array<Cursor, 14> Cursor::all() {
    using enum CursorKind;
    return {{{Arrow, 0, 0},
             {TargetNone, 0, 0},
             {TargetOther, 0, 0},
             {TargetOwn, 0, 0},
             {Magnify, 0, 0},
             {Watch, 0, 0},
             {Edge, -1, -1},
             {Edge, 0, -1},
             {Edge, 1, -1},
             {Edge, -1, 0},
             {Edge, 1, 0},
             {Edge, -1, 1},
             {Edge, 0, 1},
             {Edge, 1, 1}}};
}

}  // namespace kh::core
