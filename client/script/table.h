// The built-in scenes: each a name, the run's start set-up and its steps.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "client/frontend/flow.h"
#include "client/script/steps.h"

namespace kh::script {

// One built-in scene.
struct Scene {
    std::vector<frontend::FlowStep> flow;  // the front-end flow the run starts with
    std::vector<SceneStep> steps;
    std::string_view name;                                              // unique, lower-case
    std::vector<std::pair<std::string_view, std::string_view>> extras;  // (extra, value text)
    std::string_view keys;  // [keys] lines separated by line feeds; empty for the defaults
};

// Every built-in scene in table order; each call builds a fresh table.
std::vector<Scene> scene_table();

// The step groups the scenes are written with.
std::vector<SceneStep> press(input::InputKey key);
std::vector<SceneStep> click(float x, float y);
std::vector<SceneStep> right_click(float x, float y);
std::vector<SceneStep> send_chat(std::string_view text);
std::vector<SceneStep> press_ctrl(input::InputKey key);
std::vector<SceneStep> press_ctrl_slow(input::InputKey key);
std::vector<SceneStep> press_ctrl_digit(std::uint8_t digit);
std::vector<SceneStep> menu_to_new_campaign();
std::vector<SceneStep> menu_to_mission(float y);

}  // namespace kh::script
