// The step lists of the flow, multiplayer-screen, game and extras scenes: the program's main
// road, the multiplayer screen and the lobby, play in the first mission, and the extras at
// work on the game screen.
#pragma once

#include <vector>

#include "client/script/steps.h"

namespace kh::script {

std::vector<SceneStep> extras_zoom_steps();
std::vector<SceneStep> multi_steps();
std::vector<SceneStep> lobby_steps();
std::vector<SceneStep> lobby_extras_steps();
std::vector<SceneStep> build_steps();
std::vector<SceneStep> carry_steps();
std::vector<SceneStep> flow_steps();
std::vector<SceneStep> extras_steps();
std::vector<SceneStep> extras_bars_steps();
std::vector<SceneStep> extras_groups_steps();
std::vector<SceneStep> extras_attack_steps();
std::vector<SceneStep> extras_sim_steps();

}  // namespace kh::script
