// The step lists of the key-binding, wide-screen, touch, pad, first-run and music scenes.
#pragma once

#include <vector>

#include "client/frontend/firstrun.h"
#include "client/script/steps.h"

namespace kh::script {

std::vector<SceneStep> extras_keys_steps();
std::vector<SceneStep> widescreen_steps();
std::vector<SceneStep> widescreen_16x10_steps();
std::vector<SceneStep> touch_select_steps();
std::vector<SceneStep> touch_order_steps();
std::vector<SceneStep> touch_drag_steps();
std::vector<SceneStep> touch_pinch_steps();
std::vector<SceneStep> touch_pan_steps();
std::vector<SceneStep> touch_swipe_steps();
std::vector<SceneStep> touch_help_steps();
std::vector<SceneStep> touch_help_menu_steps();
std::vector<SceneStep> touch_menu_steps();
std::vector<SceneStep> pad_only_steps();
std::vector<SceneStep> pad_mixed_steps();
std::vector<SceneStep> pad_menu_steps();
std::vector<SceneStep> pad_focus_steps();
std::vector<SceneStep> firstrun_steps();
std::vector<SceneStep> music_quit_steps();
std::vector<SceneStep> music_back_steps();

// Where the first-run scene points: the centres of the installer button and of the first
// listed location on the screen that lists the demonstration locations, scrolled to its top.
struct FirstRunTargets {
    input::PointerPos installer;
    input::PointerPos first_location;
};
// Stops the program with "the demo screen lists it" when the areas lack either.
FirstRunTargets firstrun_targets(const std::vector<firstrun::HitArea>& areas);

}  // namespace kh::script
