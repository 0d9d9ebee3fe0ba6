// One game step: the session carries the cycle's commands and the world takes a tick; the
// step then hands its results to the game screen.
#pragma once

#include <optional>

#include "sim/world/command.h"
#include "sim/world/events.h"

namespace kh::core {
class Core;
}

namespace kh::game {

struct Notice;  // client/game/game_state.h, which needs the clock that includes this

// Runs one step of the running game. True when the cycle's commands have not arrived and
// the session wants the time back (a network game waiting for a turn); false otherwise,
// also when there is no game or the game screen's records are missing.
bool tick(core::Core& core);

// A command of the game menu that takes effect at once, outside the game step (a surrender,
// leaving the game): the session records it under the current cycle and hands it back, and
// the world applies it; a replay keeps it from the world.
void submit_now(core::Core& core, world::Command command);

// The notice a game event gives the viewer (255: nobody, an onlooker), if any.
std::optional<Notice> event_notice(const world::GameEvent& event, std::uint8_t viewer);

}  // namespace kh::game
