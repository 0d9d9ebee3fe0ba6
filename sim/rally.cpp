/*
 * Rally points are kept in world.rally_points by building id, at most one for each building.
 * set_rally_point stores a point only after takes_rally_point agrees, and send_to_rally_point
 * later turns it into an order for a new unit through the select functions.
 */
#include "sim/rally.h"

#include "formats/udta.h"
#include "sim/select.h"
#include "sim/tech.h"
#include "sim/world/world.h"

namespace kh::rally {

namespace {

// A null pointer counts as not living, so lookup results can be passed in unchecked.
bool living(const world::Unit* unit) { return unit && !unit->dying; }

}  // namespace

bool takes_rally_point(const world::World& world, std::uint8_t player, std::uint32_t building_id) {
    if (!world.rules.extras.rally_points) return false;
    const world::Unit* b = world.find_unit(building_id);
    return living(b) && b->owner == player && b->is_building && !b->construction &&
           tech::trains_units(b->unit_type);
}

void set_rally_point(world::World& world, std::uint8_t player, std::uint32_t building_id,
                     std::optional<std::uint32_t> target, std::int32_t x, std::int32_t y) {
    if (!takes_rally_point(world, player, building_id)) return;
    // An empty target never equals the id, so a plain tile order does not clear the point.
    if (target == building_id) {
        world.rally_points.erase(building_id);
        return;
    }
    const world::Unit* t = target ? world.find_unit(*target) : nullptr;
    // The target's own tile is stored beside its id and replaces x and y. A target at (20, 20)
    // ordered with (1, 1) stores (20, 20), the fallback if it dies.
    world.rally_points[building_id] = living(t) ? world::RallyPoint{target, t->tile.x, t->tile.y}
                                                : world::RallyPoint{std::nullopt, x, y};
}

std::optional<world::RallyPoint> rally_point_of(const world::World& world,
                                                std::uint32_t building_id) {
    const auto it = world.rally_points.find(building_id);
    if (it == world.rally_points.end()) return std::nullopt;
    return it->second;
}

void send_to_rally_point(world::World& world, std::uint32_t building_id, std::uint32_t unit_id) {
    if (!world.rules.extras.rally_points) return;
    const auto point = rally_point_of(world, building_id);
    const auto index = world.unit_index(unit_id);
    if (!point || !index) return;
    world::Unit& unit = world.units[*index];
    if (unit.unit_type >= udta::kTypeFirstBuilding ||
        (world.unit_type(unit.unit_type).flags & udta::kFlagMobile) == 0)
        return;
    // A unit is never told to rally to itself, and a target that died since the point was set
    // leaves only the stored tile.
    const bool usable =
        point->target && *point->target != unit_id && living(world.find_unit(*point->target));
    const auto target = usable ? point->target : std::nullopt;
    const auto action =
        select::order_for_unit(world, *index, unit.owner, target, point->x, point->y);
    // With no fitting action the unit keeps its present order and its resume.
    if (!action) return;
    if (world.rules.enhanced) unit.resume.reset();
    select::issue_to_unit(world, *index, *action, target, point->x, point->y);
}

}  // namespace kh::rally
