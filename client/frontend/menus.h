// The single-player menu and the campaign choice, the load dialog over the menus, the custom
// set-up and the settings screen: what their choices do to the flow, and how each leaves.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "base/picture.h"
#include "client/frontend/customsetup.h"
#include "client/frontend/flow.h"
#include "client/frontend/menu_list.h"

namespace kh::core {
class Core;
}

namespace kh::frontend {

// The frame's input as the menu list reads it: the pointer in picture pixels, the primary
// button, the keys. `held` keeps the held keys the input points into.
MenuListInput menu_list_input(const core::Core& core, std::vector<sdl::InputKey>& held);

// One frame of the menu screens' list, drawn into the core's pictures: the item chosen.
std::optional<std::size_t> menu_choice(core::Core& core);

// The queue a campaign item starts: the expansion's introduction first unless Ctrl is held,
// then the campaign's first mission. Items 0 to 3 only.
std::vector<FlowStep> campaign_queue(std::size_t item, bool ctrl_held);

// The custom set-up screen drawn over the title-menu art.
RgbaPicture setup_picture(core::Core& core, const customsetup::SetupState& state);

}  // namespace kh::frontend
