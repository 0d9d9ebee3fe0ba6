#include "client/frontend/menus.h"

#include <algorithm>
#include <array>
#include <utility>

#include "client/core/core.h"
#include "client/frontend/frame.h"
#include "client/frontend/helpers.h"
#include "client/frontend/savedlg.h"
#include "client/frontend/sections.h"
#include "client/shell/queries.h"

namespace kh::frontend {

namespace {

constexpr std::uint32_t kSwitchMs = 200;
constexpr std::uint8_t kExpansionIntro = 10;
constexpr std::array<std::uint8_t, 4> kFirstEntries = {1, 0, 29, 28};
constexpr std::size_t kCampaignItems = 4;

bool left(const std::vector<input::Button>& buttons) {
    return std::ranges::find(buttons, input::kLeftButton) != buttons.end();
}

std::uint8_t direction(const core::Core& core) {
    std::uint8_t found = kNoDirection;
    for (const input::InputKey& key : core.input.pressed) {
        if (key == input::InputKey::of(input::KeyKind::Up)) found = kDirectionUp;
        if (key == input::InputKey::of(input::KeyKind::Down)) found = kDirectionDown;
    }
    return found;
}

// The menu's exit and its readiness: whether the section goes on with the list this frame.
bool menu_ready(core::Core& core) {
    if (!core.screens.menu_page || !core.screens.screen_clock) return false;
    const double now = *core.screens.screen_clock;
    if (timed_step(core, now, held_skip).busy) return false;
    return now >= core.screens.menu_page->ready;
}

bool escape(const core::Core& core) { return key_pressed(core, {input::KeyKind::Escape}); }

bool ctrl_held(const core::Core& core) {
    return sdl::held_either(core.input, input::InputKey::of(input::KeyKind::LeftCtrl),
                            input::InputKey::of(input::KeyKind::RightCtrl));
}

}  // namespace

MenuListInput menu_list_input(const core::Core& core, std::vector<sdl::InputKey>& held) {
    held = core.input.held_keys();
    std::optional<std::array<float, 2>> pointer;
    if (const auto point = sdl::pointer_in_picture(core.input, core.input.pointer.has_value()))
        pointer = std::array<float, 2>{point->x, point->y};
    return {
        .pointer = pointer,
        .left_pressed = left(core.input.buttons_pressed),
        .left_released = left(core.input.buttons_released),
        .pressed = core.input.pressed,
        .held = held,
        .direction = direction(core),
        .confirm = key_pressed(core, {input::KeyKind::Return}),
    };
}

std::optional<std::size_t> menu_choice(core::Core& core) {
    if (!core.screens.menu_page) return std::nullopt;
    std::vector<input::InputKey> held;
    const MenuChoice choice = menu_list_step(core.screens.menu_page->list, core.resources,
                                             core.pictures, menu_list_input(core, held));
    if (choice.chosen) return choice.index;
    return std::nullopt;
}

std::vector<FlowStep> campaign_queue(std::size_t item, bool ctrl) {
    std::vector<FlowStep> steps;
    const bool expansion = item >= 2;
    if (expansion && !ctrl) steps.emplace_back(step::Video{kExpansionIntro});
    steps.emplace_back(step::Mission{kFirstEntries.at(item)});
    return steps;
}

void single_player_section(core::Core& core) {
    if (!menu_ready(core)) return;
    const std::optional<std::size_t> item = menu_choice(core);
    if (!item) {
        if (escape(core)) replace_queue(core, step::Menu{});
        return;
    }
    switch (*item) {
        case 0:
            return replace_queue(core, step::NewCampaign{});
        case 1:
            return savedlg::open_list(core);
        case 2:
            // The menu music plays on into the set-up screen.
            return arm(core,
                       {.kind = MenuAction::Kind::CustomSetup, .steps = {step::CustomSetup{}}},
                       kSwitchMs);
        default:
            return replace_queue(core, step::Menu{});
    }
}

void new_campaign_section(core::Core& core) {
    if (!menu_ready(core)) return;
    const std::optional<std::size_t> item = menu_choice(core);
    if (item && *item < kCampaignItems) {
        core.flow.game_kind.reset();
        fade_and_switch(core, {.kind = MenuAction::Kind::Steps,
                               .steps = campaign_queue(*item, ctrl_held(core))});
        return;
    }
    if (item || escape(core)) replace_queue(core, step::SinglePlayer{});
}

}  // namespace kh::frontend
