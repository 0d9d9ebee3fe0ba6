// What the HUD's frame shows over the map view besides the messages: the tabs of the
// control groups.
#pragma once

#include <cstdint>

namespace kh::game {

// A control group with units: its number and how many of them stand.
struct GroupTab {
    std::uint8_t group = 0;
    std::uint64_t count = 0;
    friend bool operator==(const GroupTab&, const GroupTab&) = default;
};

}  // namespace kh::game
