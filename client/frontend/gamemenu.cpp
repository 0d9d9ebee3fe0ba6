#include "client/frontend/gamemenu.h"

#include "client/core/core.h"

namespace kh::gamemenu {

std::optional<std::string> game_files_info(const cli::Args&) { return std::nullopt; }

std::optional<PageChoice> page_to_open(core::Core&, bool menu_button) {
    if (menu_button) return PageChoice{kMainPage, 0};
    return std::nullopt;
}

void open(core::Core& core, PageChoice choice, bool) {
    core.in_game_menu = frontend::InGameMenu{choice.page};
}

void step(core::Core&) {}
void hosted_steps(core::Core&) {}
void carry_out_request(core::Core&) {}

}  // namespace kh::gamemenu
