// The step: the one ordered list of the tick's phases, and the application of commands.
#include "sim/world/world.h"

namespace kh::world {

void World::apply_commands(std::span<const Command>) {}

void World::step(std::span<const Command> commands) {
    apply_commands(commands);
    ++tick;
}

}  // namespace kh::world
