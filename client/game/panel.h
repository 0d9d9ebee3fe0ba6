// The command panel as other input layers see it: where its buttons, the minimap and the
// map view lie on the picture, and whether a point lands on something to press.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "base/picture.h"

namespace kh::core {
class Core;
}

namespace kh::panel {

inline constexpr std::uint32_t kButtonWidth = 54;  // picture pixels
inline constexpr std::uint32_t kButtonHeight = 46;

// A command-card button: present while the slot shows a button.
struct SlotTarget {
    std::uint32_t present = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
};

struct AreaTarget {
    std::uint32_t present = 0;
    Rect rect;
};

struct PanelTargets {
    std::array<SlotTarget, 9> slots;  // row by row
    AreaTarget minimap;
    AreaTarget viewport;     // the map view
    bool hit = false;        // the point lands on a shown button or a unit in the map view
    bool targeting = false;  // the card waits for a target or a building site
};

// What a command button costs: gold, lumber and oil for cost kinds 1 and 2, mana for kind
// 3; kind 0 costs nothing. This stands in with its fields until the command card is built.
struct ButtonCost {
    std::uint32_t gold = 0;
    std::uint32_t lumber = 0;
    std::uint32_t oil = 0;
    std::uint8_t kind = 0;
    std::uint32_t mana = 0;
};

// A point on the picture, in picture pixels.
struct PicturePoint {
    float x = 0;
    float y = 0;
};

// The panel's targets, and with `pressing` whether `point` lands on one. This stands in
// until the command panel: there is no panel, so nothing is present and nothing is hit.
PanelTargets input(const core::Core& core, std::optional<PicturePoint> point, bool pressing);

}  // namespace kh::panel
