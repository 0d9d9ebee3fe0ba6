// The world step: the one ordered list of the tick's phases. World::step runs it; tests and
// tools may watch it through a Trace, which sees the phases and the unit pass's steps in
// the order they run and changes nothing.
#pragma once

#include <cstdint>
#include <span>

#include "sim/world/command.h"

namespace kh::world {
struct World;
}

namespace kh::step {

// The tick's phases in their order.
enum class Phase : std::uint8_t {
    Commands,
    Pause,
    ShiftQueues,
    SeenBy,
    AttackAi,
    VisionRefresh,
    UnitPass,
    EndUnitPass,
    Missiles,
    Construction,
    RunesAndUpkeep,
    DrawOrder,
    HiddenFrom,
    Victory,
    SelectionUpkeep,
    RallyPoints,
    ProductionQueues,
    DrawList,
    Compaction,
    AlertTimers,
    TimedEntries,
    LiveRefs,
    CountTick,
};
inline constexpr std::size_t kPhaseCount = 23;

// The steps of one unit in the unit pass, in their order.
enum class UnitStep : std::uint8_t {
    Vision,
    AttackDelay,
    CorpseStart,
    Animation,
    Pixel,
    Sound,
    LeaveOwner,
    Dying,
    Rescue,
    ResumeCountdown,
    Building,
    Mobile,
};

class Trace {
  public:
    virtual ~Trace() = default;
    virtual void phase(Phase) {}
    virtual void unit_step(std::uint16_t /*key*/, UnitStep) {}
};

// One tick (World::step), watched by `trace` when one is given.
void run(world::World& world, std::span<const world::Command> commands, Trace* trace);

}  // namespace kh::step
