#include "sim/build.h"

#include <array>
#include <utility>

#include "base/result.h"
#include "sim/orders.h"
#include "sim/world/world.h"

namespace kh::build {

void restore_builder(world::World& world, const world::Unit& builder) {
    const std::uint32_t id = builder.id;
    world.set_occupant(builder, builder.tile.x, builder.tile.y, true, id);
    const auto index = world.unit_index(id);
    KH_VERIFY_THAT(index.has_value(), "the builder is alive");
    orders::continue_with(world, *index, world::Order::stand());
}

std::optional<world::Order> build_command(world::World&, std::size_t, std::uint8_t type,
                                          std::int32_t x, std::int32_t y) {
    return world::Order::build(type, {x, y}, std::nullopt);
}

std::optional<world::Order> make_build_order(world::World&, std::size_t, std::uint8_t type,
                                             std::int32_t x, std::int32_t y) {
    return world::Order::build(type, {x, y}, std::nullopt);
}

Point goal_tile(const world::World&, std::size_t, std::uint8_t, std::int32_t x, std::int32_t y) {
    return {x, y};
}

std::optional<Point> corner_in_area(const world::World& world, std::int32_t from_x,
                                    std::int32_t from_y, std::int32_t x, std::int32_t y,
                                    std::int32_t width, std::int32_t height) {
    const std::optional<std::uint16_t> area = world.terrain.area_at(from_x, from_y);
    if (!area) return std::nullopt;
    // The far corners in 64 bits, so that a rectangle at the end of the coordinates does
    // not wrap onto the map.
    const std::int64_t right = std::int64_t{x} + width - 1;
    const std::int64_t bottom = std::int64_t{y} + height - 1;
    const std::array<std::pair<std::int64_t, std::int64_t>, 4> corners = {
        {{x, y}, {right, bottom}, {right, y}, {x, bottom}}};
    for (const auto& [cx, cy] : corners) {
        if (cx < INT32_MIN || cx > INT32_MAX || cy < INT32_MIN || cy > INT32_MAX) continue;
        const Point corner{static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cy)};
        if (world.terrain.area_at(corner.x, corner.y) == area) return corner;
    }
    return std::nullopt;
}

void build_step(world::World&, std::size_t, std::uint8_t, std::int32_t, std::int32_t,
                std::optional<Point>) {}

void remove_building(world::World&, std::size_t, bool) {}

void place_beside(world::World&, std::size_t, const world::Unit&) {}

std::uint8_t facing_toward(std::int32_t, std::int32_t, std::int32_t, std::int32_t) { return 0; }

void step_construction(world::World&) {}

}  // namespace kh::build
