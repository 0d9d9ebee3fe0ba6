/*
 * Helpers that work on the state handed to them and keep none of their own. The two prompt
 * routines are tied together through the bar's prompt: while take_prompt has one set, set_prompt
 * leaves the bar alone, and captions get through again once take_prompt has cleared it. The
 * screenshot key only leaves a request on the core; menu_key and clamp_centre use nothing but
 * their arguments.
 */
#include "client/frontend/game_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "client/core/core.h"
#include "client/core/screenshot.h"
#include "client/game/mapview.h"
#include "client/game/view.h"

namespace kh::gamemenu {

namespace {

constexpr std::uint8_t kF13 = 13;

// Reads the keys pressed this frame, not those held, so holding the key down does not by itself
// count.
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
    // The size and the palette are copied now, so the request describes this frame even if either
    // changes before the deferred action runs.
    screenshot::ScreenshotRequest request{std::move(*name), core.picture_width, core.picture_height,
                                          core.display->palette};
    // The lambda owns the request and moves it out when run, which is why it has to be mutable.
    core.deferred.push_back([request = std::move(request)](core::Core& c) mutable {
        c.screenshot = std::move(request);
    });
}

}  // namespace kh::gamemenu

namespace kh::messages {

namespace {

// Amounts above 2,147,483,647 are held there; a plain cast would show them as negative.
std::int32_t shown(std::uint32_t amount) {
    return static_cast<std::int32_t>(std::min<std::uint32_t>(amount, INT32_MAX));
}

}  // namespace

void set_prompt(game::StatusBar& bar, std::string_view caption, std::uint8_t kind,
                const PromptCost& cost, std::uint32_t mana, std::uint8_t hold) {
    if (hold != 0 || bar.prompt) return;
    bar.text = caption;
    // The flag follows any kind but 0, while the values are replaced for kinds 1 to 3 only.
    bar.costs = kind != 0;
    if (kind == 1 || kind == 2) {
        // The fourth value is the mana's, so a cost clears it, and the mana in turn clears the
        // other three.
        bar.values = {shown(cost.gold), shown(cost.lumber), shown(cost.oil), 0};
    } else if (kind == 3) {
        bar.values = {0, 0, 0, shown(mana)};
    }
}

void take_prompt(game::StatusBar& bar, const std::optional<std::string>& prompt) {
    // Without this return, calling with no prompt while none is set would wipe a caption that
    // set_prompt had put there.
    if (prompt == bar.prompt) return;
    bar.text = prompt.value_or("");
    bar.prompt = prompt;
    bar.costs = false;
}

}  // namespace kh::messages

namespace kh::frontend {

std::uint8_t menu_key(std::span<const input::InputKey> pressed) {
    using input::InputKey;
    using input::KeyKind;
    // Each call scans all pressed keys for one group, so the order of the calls below sets the
    // priority, not the order of the key presses.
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

namespace kh::view {

namespace {

// One axis: the centre, the half extent and the map's size, in map pixels.
float clamp_axis(float centre, float half, float size) {
    // Besides centring, this keeps the bounds below in order: past this line, size - half is
    // greater than half.
    if (size <= 2 * half) return size / 2;
    // With centre 1000 and half 224 the left edge is 776, or 24.25 tiles of 32; it goes to 24, and
    // the centre becomes 768 + 224 = 992.
    const float tiles = std::round((centre - half) / mapview::kTilePixels);  // halves away from 0
    // NaN falls through both bounds to the near one.
    return std::min(size - half, std::max(half, tiles * mapview::kTilePixels + half));
}

}  // namespace

void clamp_centre(game::MapView& view, float map_width, float map_height) {
    // With a half extent of 0 the centre itself goes to a tile boundary, anywhere from 0 to the
    // map's size.
    const bool zoomed = view.state == game::kMapAreaKnown && view.drawn;
    const float half_w = zoomed ? static_cast<float>(view.area_w) * view.zoom / 2 : 0;
    const float half_h = zoomed ? static_cast<float>(view.area_h) * view.zoom / 2 : 0;
    view.centre_x = clamp_axis(view.centre_x, half_w, map_width);
    view.centre_y = clamp_axis(view.centre_y, half_h, map_height);
}

}  // namespace kh::view
