#include "client/frontend/game_helpers.h"

#include <algorithm>
#include <utility>

#include "client/core/core.h"
#include "client/core/screenshot.h"

namespace kh::gamemenu {

namespace {

constexpr std::uint8_t kF13 = 13;

bool screenshot_pressed(const core::Core& core) {
    using input::InputKey;
    return std::ranges::any_of(core.input.pressed, [](const InputKey& key) {
        return key == InputKey::of(input::KeyKind::PrintScreen) || key == InputKey::function(kF13);
    });
}

}  // namespace

void screenshot_key(core::Core& core) {
    if (!screenshot_pressed(core) || !core.hud || !core.display || !core.storage) return;
    std::optional<std::string> name = screenshot::free_name(*core.storage);
    if (!name) return;
    screenshot::ScreenshotRequest request{std::move(*name), core.picture_width, core.picture_height,
                                          core.display->palette};
    core.deferred.push_back([request = std::move(request)](core::Core& c) mutable {
        c.screenshot = std::move(request);
    });
}

}  // namespace kh::gamemenu

namespace kh::frontend {

std::uint8_t menu_key(std::span<const input::InputKey> pressed) {
    using input::InputKey;
    using input::KeyKind;
    const auto any = [&](std::initializer_list<KeyKind> kinds) {
        return std::ranges::any_of(pressed, [&](const InputKey& key) {
            return std::ranges::find(kinds, key.kind) != kinds.end();
        });
    };
    if (any({KeyKind::Escape})) return kMenuKeyEscape;
    if (any({KeyKind::Return, KeyKind::KeypadEnter})) return kMenuKeyReturn;
    if (any({KeyKind::Right})) return kMenuKeyRight;
    if (any({KeyKind::Left})) return kMenuKeyLeft;
    return kNoMenuKey;
}

}  // namespace kh::frontend
