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

void step_construction(world::World&) {}

std::optional<world::Order> build_command(world::World&, std::size_t, std::uint8_t, std::int32_t,
                                          std::int32_t) {
    return std::nullopt;
}

}  // namespace kh::build
