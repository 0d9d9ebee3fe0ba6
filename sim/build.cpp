#include "sim/build.h"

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

std::optional<Point> corner_in_area(const world::World&, std::int32_t, std::int32_t, std::int32_t,
                                    std::int32_t, std::int32_t, std::int32_t) {
    return std::nullopt;
}

void build_step(world::World&, std::size_t, std::uint8_t, std::int32_t, std::int32_t,
                std::optional<Point>) {}

void remove_building(world::World&, std::size_t, bool) {}

void place_beside(world::World&, std::size_t, const world::Unit&) {}

std::uint8_t facing_toward(std::int32_t, std::int32_t, std::int32_t, std::int32_t) { return 0; }

void step_construction(world::World&) {}

}  // namespace kh::build
