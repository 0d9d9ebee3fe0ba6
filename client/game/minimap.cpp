#include "client/game/minimap.h"

namespace kh::minimap {

namespace {
constexpr std::uint32_t kRebuildSteps = 40;
constexpr std::uint32_t kMovedViewSteps = 4;
}  // namespace

bool tick(game::MinimapRecord& record, const world::World&, std::int32_t x, std::int32_t y,
          std::int32_t, std::int32_t, bool) {
    const std::uint32_t c = record.countdown;
    if (c != 0) record.countdown = c - 1;
    if (c < 2) {
        record.countdown = kRebuildSteps;
        record.ever_built = true;
        record.last_x = x;
        record.last_y = y;
        return true;
    }
    if (record.ever_built && c - 1 > kMovedViewSteps && (x != record.last_x || y != record.last_y))
        record.countdown = kMovedViewSteps;
    return false;
}

}  // namespace kh::minimap
