#include "client/game/game_draw.h"

#include "sim/world/world.h"

namespace kh::game {

namespace {
constexpr std::uint8_t kTabbedGroups = 10;
}

std::vector<GroupTab> group_tabs(const world::World& world, std::uint8_t seat) {
    std::vector<GroupTab> tabs;
    if (seat >= world::kPlayerSlots) return tabs;
    const auto& groups = world.groups[seat].control_groups;
    for (std::uint8_t g = 0; g < kTabbedGroups; ++g) {
        std::uint64_t count = 0;
        for (const std::uint32_t id : groups[g]) {
            const world::Unit* u = world.find_unit(id);
            if (u && !u->dying && !u->remains_stage) ++count;
        }
        if (count != 0) tabs.push_back({g, count});
    }
    return tabs;
}

}  // namespace kh::game
