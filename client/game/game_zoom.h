// The camera's zoom by the mouse wheel and the player's fingers: `game::zoom_step` turns the
// frame's wheel movement into zoom steps (a power of two each) and keeps the view inside the
// map; `game::gesture_step` turns the touch layer's pinch and pan and the pause requests of
// the touch controls and the game pad into a magnification, whole-tile moves and a pause.
//
// The zoom state lives with the view start values (`ViewStart`): the requested zoom, the
// zoom mode (0 normal: the wheel magnifies only with the `map-zoom` extra; 1 free zoom;
// 2 no game), the wheel movement and the pan not yet used; the map's size in pixels is the
// core's `map_pixels`. The zoom is map pixels per frame pixel: 1 the map at its own size,
// 0.5 magnified twice.
#pragma once

#include <cstdint>

namespace kh::game {

inline constexpr float kSmallestZoom = 0.25f;
inline constexpr float kLargestZoom = 8;
inline constexpr float kFineWheelStep = 50;  // fine-grained wheel units in one zoom step
inline constexpr float kPinchSnap = 0.94f;   // a pinch ending above this zoom snaps to 1

// Whole zoom steps of a wheel movement with the remainder kept from earlier ones; the part
// not used stays in `remainder` with its sign. A movement that is not finite gives none and
// starts the remainder afresh.
std::int32_t wheel_steps(float wheel, bool fine, float& remainder);

// The power of two nearest to the zoom, `steps` halvings further, held to the range.
float stepped_zoom(float zoom, std::int32_t steps, float smallest, float largest);

}  // namespace kh::game
