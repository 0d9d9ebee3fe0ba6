// The step lists of the campaign, menu and settings scenes: a campaign mission from the
// title on, winning and losing, the ending, saving and loading, the custom set-up and the
// settings screen from the menu and from a game.
#pragma once

#include <vector>

#include "client/script/steps.h"

namespace kh::script {

std::vector<SceneStep> campaign_steps();
std::vector<SceneStep> outcome_steps();
std::vector<SceneStep> ending_steps();
std::vector<SceneStep> load_steps();
std::vector<SceneStep> custom_steps();
std::vector<SceneStep> settings_screen_steps();
std::vector<SceneStep> settings_ingame_steps();

}  // namespace kh::script
