// Costs, food and production jobs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kh::world {
struct World;
}

namespace kh::economy {

// Starts a job on an idle, finished building: kind 0 trains a unit, 1 upgrades the
// building, 2 researches an upgrade, 3 a spell. Stand-in: starts the job without paying or
// checking; refuses an item past its table.
bool start_job(world::World& world, std::size_t unit_index, std::uint8_t kind, std::uint8_t item,
               bool alert);

// A price in gold, lumber and oil.
struct Cost {
    std::uint32_t gold = 0;
    std::uint32_t lumber = 0;
    std::uint32_t oil = 0;
    friend bool operator==(const Cost&, const Cost&) = default;
};

// The food the player's farms and halls give, and what its units eat. Stand-in: 0.
std::uint32_t food_supply(const world::World& world, std::uint8_t player);
std::uint32_t food_used(const world::World& world, std::uint8_t player);
// The lack code of a price: 0 food (with `feed`), 1 gold, 2 lumber, 3 oil, 255 none.
// Stand-in: 255.
std::uint8_t check_cost(const world::World& world, std::uint8_t player, const Cost& cost,
                        bool feed);
// check_cost, with a lacking-resource event for the player; true when nothing lacks.
// Stand-in: true.
bool check_cost_alert(world::World& world, std::uint8_t player, const Cost& cost, bool feed);
// The price of a job: kinds 0 and 1 from the unit table, the others from the upgrade table.
// Stand-in: free.
Cost job_cost(const world::World& world, std::uint8_t kind, std::uint8_t item);
// One tick of the building's job. Stand-in: nothing.
void production_step(world::World& world, std::size_t unit_index, bool advance);
// Ends the unit's job, completed or refunded; false when it had none. Stand-in: drops the
// job.
bool finish_job(world::World& world, std::size_t unit_index, bool completed, bool pause_animation);
// Refunds the running and every queued job of a building. Stand-in: drops them.
bool abort_production(world::World& world, std::size_t unit_index);
// Command::Train, UpgradeBuilding, Research and ResearchSpell. Stand-in: nothing.
void production_command(world::World& world, std::uint8_t player, std::uint32_t building_id,
                        std::uint8_t kind, std::uint8_t item);
// Places a construction site: its id, or none when it cannot be placed. Stand-in: none.
std::optional<std::uint32_t> begin_site(world::World& world, std::uint8_t type, std::uint8_t player,
                                        std::int32_t x, std::int32_t y);
// The progress byte of a building site; none for any other unit. Stand-in: none.
std::optional<std::uint8_t> production_progress(const world::World& world, std::uint32_t unit_id);
// Turns the player's units and jobs of one type into another. Stand-in: nothing.
void convert_units(world::World& world, std::uint8_t player, std::uint8_t from, std::uint8_t to);

}  // namespace kh::economy
