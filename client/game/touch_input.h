// Whether a tap on the game screen orders the selected units there or selects: with the
// player's units selected, a tap on the ground, an enemy or a resource orders them; a tap on
// one of the player's own units or buildings selects it.
#pragma once

namespace kh::core {
class Core;
}

namespace kh::touch {

// True when the tap at picture point (x, y) is an order, to be delivered as a right click.
// The radius, in picture pixels, also finds a unit beside the tap; a negative one counts as 0.
bool game_input(const core::Core& core, float x, float y, float radius);

}  // namespace kh::touch
