// Each player's selection and control groups, kept inside the world so that selection
// commands mean the same on every machine.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace kh::world {

inline constexpr std::size_t kSelectionSlots = 9;
inline constexpr std::size_t kControlGroups = 18;

struct GroupBlock {
    // The first nine entries of the selection, by unit key.
    std::array<std::optional<std::uint16_t>, kSelectionSlots> slots{};
    std::array<std::vector<std::uint32_t>, kControlGroups> control_groups{};  // unit ids
    std::array<bool, kSelectionSlots> hidden{};  // beside the slots; not stored

    friend bool operator==(const GroupBlock&, const GroupBlock&) = default;
};

}  // namespace kh::world
