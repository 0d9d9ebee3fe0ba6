// The worker AI of the computer players: what a computer player's worker or tanker does next
// (take its load home, repair, build the plan's next building, a farm or a new hall, or
// harvest). It answers with at most one order, keeps the player's job counters and marks the
// ground it plans on in the terrain (the reservation bit), so that computer players keep a gap
// between their buildings and never plan two sites on one tile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/point.h"
#include "sim/world/order.h"

namespace kh::world {
struct World;
}

namespace kh::worker_ai {

// The terrain flag bit of ground the computer players keep free of their own buildings.
inline constexpr std::uint16_t kReserved = 0x0400;

// Where a site search starts, how far apart its tries lie, and an area the site must touch.
struct Anchor {
    Point tile;
    std::int32_t step = 1;
    std::optional<std::uint16_t> area;
    friend bool operator==(const Anchor&, const Anchor&) = default;
};

// The order the worker AI chooses for a computer player's worker or tanker; updates the job
// counters but gives no order itself.
std::optional<world::Order> run(world::World& world, std::size_t unit_index);
// run, and gives its order; true when an order was given.
bool try_assign(world::World& world, std::size_t unit_index);
// try_assign for an idle unit, which installs the order at once.
void assign_idle(world::World& world, std::size_t unit_index);
// Ends the unit's job: its counter goes down (never below 0) and a build job's site is freed.
void count_job(world::World& world, std::size_t unit_index);
// Reserves the ground around a new building of a computer or rescue player.
void note_new_unit(world::World& world, std::size_t unit_index);
// The types the computer players count as workers: both races' workers (2, 3) and their
// armed variants (16, 17).
bool is_worker_type(std::uint8_t type);

// Sets the reservation bit over the size × size square at (x, y), one tile wider on each side
// with the border; never on the map's last row or column.
void mark_reserved(world::World& world, std::int32_t x, std::int32_t y, std::int32_t size,
                   bool border);
// The first top-left tile on square circuits around the anchor where the type fits in the
// worker's area, clear of blocked and reserved ground (with the border, a tile around it too).
std::optional<Point> find_site(const world::World& world, std::size_t worker, std::uint8_t type,
                               const Anchor& anchor, bool border);
// Where the site search for a type starts; none when the type cannot be placed yet.
std::optional<Anchor> site_anchor(const world::World& world, std::size_t worker, std::uint8_t type);
// The nearest mine with gold in the worker's area, else the worker's tile.
Anchor hall_anchor(const world::World& world, std::size_t worker);
// The owner's hall in the worker's area nearest to it.
std::optional<std::size_t> nearest_hall(const world::World& world, std::size_t worker);
// Gives the worker a build job at (x, y): the build order (paid there), the site reserved.
std::optional<world::Order> start_build_job(world::World& world, std::size_t worker,
                                            std::uint8_t type, std::int32_t x, std::int32_t y,
                                            bool border);
std::optional<world::Order> repair_job(world::World& world, std::size_t worker);
std::optional<world::Order> gold_or_lumber_job(world::World& world, std::size_t worker);
std::optional<world::Order> lumber_job(world::World& world, std::size_t worker);

}  // namespace kh::worker_ai
