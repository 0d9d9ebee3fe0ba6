// Costs, food and production jobs: what things cost and whether a player can pay, the food
// that limits how many units a player may have, the jobs buildings run (training,
// upgrading the building, research, spell research), the start of a construction site and
// the conversion of a player's units when certain research completes.
//
// Stocks are u32 in the record but signed 32-bit in the game: every rule here keeps them
// within 0 .. 2^31 − 1 (pay only what is there, refunds saturate).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "base/point.h"

namespace kh::udta {
struct UnitType;
}

namespace kh::world {
struct World;
struct Player;
struct QueuedJob;
using udta::UnitType;
}  // namespace kh::world

namespace kh::economy {

// The kinds of a production job, as commands and the computer players name them.
inline constexpr std::uint8_t kTrain = 0;
inline constexpr std::uint8_t kUpgradeBuilding = 1;
inline constexpr std::uint8_t kResearch = 2;
inline constexpr std::uint8_t kResearchSpell = 3;

// The lack codes of check_cost.
inline constexpr std::uint8_t kLackFood = 0;
inline constexpr std::uint8_t kLackGold = 1;
inline constexpr std::uint8_t kLackLumber = 2;
inline constexpr std::uint8_t kLackOil = 3;
inline constexpr std::uint8_t kAffordable = 255;

// The largest stock a player holds.
inline constexpr std::uint32_t kStockLimit = 0x7fffffff;

// Starts a job on an idle, finished building: kind 0 trains a unit, 1 upgrades the
// building, 2 researches an upgrade, 3 a spell. Refuses (false) what the building cannot
// do, a research already in progress for the owner, and what the owner cannot pay; with
// `alert` a lack raises the resource event.
bool start_job(world::World& world, std::size_t unit_index, std::uint8_t kind, std::uint8_t item,
               bool alert);

// A price in gold, lumber and oil.
struct Cost {
    std::uint32_t gold = 0;
    std::uint32_t lumber = 0;
    std::uint32_t oil = 0;
    friend bool operator==(const Cost&, const Cost&) = default;
};

// The food the player's finished farms (4) and halls (1) give, at most 200 under the
// Enhanced rules, and what its living units eat (buildings, critters and the summoned
// types 55 and 56 eat nothing).
std::uint32_t food_supply(const world::World& world, std::uint8_t player);
std::uint32_t food_used(const world::World& world, std::uint8_t player);
// The lack code of a price: 0 food (with `feed`), 1 gold, 2 lumber, 3 oil, 255 none.
std::uint8_t check_cost(const world::World& world, std::uint8_t player, const Cost& cost,
                        bool feed);
// check_cost, with a lacking-resource event for the player; true when nothing lacks.
bool check_cost_alert(world::World& world, std::uint8_t player, const Cost& cost, bool feed);
// The price of a job: kinds 0 and 1 from the unit table, the others from the upgrade table;
// an item past its table is free.
Cost job_cost(const world::World& world, std::uint8_t kind, std::uint8_t item);
// The length of a job in steps: twice its table's time byte; 0 past the table.
std::uint16_t job_steps(const world::World& world, std::uint8_t kind, std::uint8_t item);
// The price of a unit type.
Cost unit_cost(const world::UnitType& type);
// Takes a price the player can pay (check_cost said so) from its stocks.
void pay(world::Player& player, const Cost& cost);
// Gives a price back; each stock saturates at kStockLimit.
void refund(world::Player& player, const Cost& cost);
// The price a queued job paid.
Cost paid_for(const world::QueuedJob& job);
// A queued job leaves the queue: its price comes back and its research bit is cleared.
void refund_job(const world::World& world, world::Player& owner, const world::QueuedJob& job);
// The research bit of an upgrade-table item; 0 past the table.
std::uint32_t research_bit(const world::World& world, std::uint8_t item);
// The player's in-progress mask of a research kind (2 upgrades, 3 spells); none for the
// other kinds.
std::uint32_t* research_mask(world::Player& player, std::uint8_t kind);
// One tick of the building's job; `advance` is the end of the building's animation cycle.
void production_step(world::World& world, std::size_t unit_index, bool advance);
// Ends the unit's job, completed or refunded; false when it had none.
bool finish_job(world::World& world, std::size_t unit_index, bool completed, bool pause_animation);
// Refunds the running and every queued job of a building and drops its queue.
bool abort_production(world::World& world, std::size_t unit_index);
// Command::Train, UpgradeBuilding, Research and ResearchSpell: starts the job, or with the
// production-queue extra queues it (paid now) behind the running one.
void production_command(world::World& world, std::uint8_t player, std::uint32_t building_id,
                        std::uint8_t kind, std::uint8_t item);
// Why begin_site placed no site.
enum class SiteError : std::uint8_t {
    NoRoom = 0,     // the footprint does not fit on the map
    NoUnitKey = 1,  // the player has no free unit key
};
std::string_view message(SiteError e);
// Places a construction site of `type` for the player at (x, y): its id. A computer
// player's worker AI and plan learn of the site.
std::expected<std::uint32_t, SiteError> begin_site(world::World& world, std::uint8_t type,
                                                   std::uint8_t player, std::int32_t x,
                                                   std::int32_t y);
// The progress byte of a building site; none for any other unit.
std::optional<std::uint8_t> production_progress(const world::World& world, std::uint32_t unit_id);
// The "work complete" voice of a unit of `unit_type` at a tile (the human worker's own
// words), noted as the latest alert point. For the viewing player's units only.
void push_work_complete(world::World& world, std::uint8_t unit_type, Point at);
// Turns the player's units and jobs of one type into another.
void convert_units(world::World& world, std::uint8_t player, std::uint8_t from, std::uint8_t to);

}  // namespace kh::economy
