// The computer players' state and its start: the AI tables (rez\ai.bin), the script that
// sets each slot's tuning bytes, the start of play of a new game and of a restored one, and
// the build plan's bookkeeping that the other computer-player rules share.
//
// The AI tables start with 128 u16 entry offsets. An entry holds a u16 plan offset, a u16
// training-interval table offset and then its script: set (0, index, value), jump (1, u16
// offset), wait (2, u32 ticks) and condition (3, kind). The plan is a list of at most 64
// bytes ended by 255: unit types below 128, research and upgrade codes 128-151, and the hall
// upgrades 152 and 153. Bit i of a slot's `done` marks plan entry i as met.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "formats/aiscript.h"

namespace kh::world {
struct World;
}

namespace kh::ai_start {

inline constexpr std::uint32_t kMaxInstructions = 9999;  // a call stops the script after these
inline constexpr std::size_t kPlanLimit = 64;
inline constexpr std::uint8_t kPlanEnd = 255;

// The params bytes other rules read.
inline constexpr std::size_t kLandingSearch = 12;  // set to 1 after the first script run
inline constexpr std::size_t kWorkersWanted = 19;
inline constexpr std::size_t kPlanWindow = 34;  // plan entries considered; 255 at the start

// A slot's living units by what the script's conditions count.
struct Forces {
    std::uint32_t workers = 0;
    std::uint32_t land = 0;
    std::uint32_t sea = 0;
    std::uint32_t air = 0;
    friend bool operator==(const Forces&, const Forces&) = default;
};

// Run once after a new world is built, before the first tick: stores the AI tables, gives
// every slot 0-7 a fresh state at the script entry its ai_script names and runs that script
// once (with the unit list set aside, so it sees no units), then marks the plan entries the
// buildings and the carried mission tech of computer and acting rescue slots already meet,
// and drops the carried mission tech.
void start_computer_players(world::World& world, std::shared_ptr<const aiscript::AiScripts> tables);

// Runs the slot's script until it waits, tests a condition or stops; nothing without tables,
// while waiting or once stopped.
void run_script(world::World& world, std::uint8_t slot);

// The slot's workers and its complete, armed land, sea and air forces.
Forces count_forces(const world::World& world, std::uint8_t slot);

// The slot's plan: at most 64 bytes at its plan offset, cut at 255 and at the tables' end;
// empty without tables.
std::span<const std::uint8_t> plan(const world::World& world, std::uint8_t slot);

// Marks the research and upgrade entries of `plan` that the slot already has: with
// `use_start_tech` and while the world holds the carried mission tech, by that record,
// otherwise by the slot's known spells and upgrade levels.
void check_script(world::World& world, std::uint8_t slot, std::span<const std::uint8_t> plan,
                  bool use_start_tech);

// For a computer slot, marks (set) or clears (not set) the first plan entry naming `type`
// that is not yet in that state: a site placed, a unit lost.
void mark_plan_entry(world::World& world, std::uint8_t slot, std::uint8_t type, bool set);

// Marks every plan entry equal to `code`; true when any matched.
bool mark_plan_code(world::World& world, std::uint8_t slot, std::uint8_t code);

// For each computer slot without workers: asks for the first research or upgrade of its plan
// window that is not met (the workers ask for the others).
void request_research(world::World& world);

// A restored game's start of play for the computer players: the script position and the
// parameters carry on; the workers' counts and the plan's progress are cleared, and the
// progress of each computer slot is marked again from its tech and buildings.
void remark_plans(world::World& world);

}  // namespace kh::ai_start
