// The scenario list's reader of map files, then the picker's steps over what it read: the
// bytes are a map; its entry, copied under three names, is sorted, filtered and stepped
// with keys and clicks made from the same bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "client/frontend/customsetup.h"

using namespace kh;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    auto entry = customsetup::scenario_from_pud("Maps/fuzz.pud", bytes);
    if (!entry) return 0;
    std::vector<customsetup::ScenarioEntry> list(3, *entry);
    list[1].stem = "Fuzz";
    list[2].custom = false;
    customsetup::sort_scenarios(list);
    customsetup::SetupState state = customsetup::first_state(list, 0);
    customsetup::act(state, customsetup::element_id(customsetup::Element::SelectScenario));
    for (std::size_t i = 0; i + 1 < bytes.size() && i < 64; i += 2) {
        sdl::GameInput input;
        input.pointer_known = true;
        input.x = bytes[i] * 640 / 256;
        input.y = bytes[i + 1] * 480 / 256;
        input.left_pressed = input.left_released = (bytes[i] & 1) != 0;
        input.wheel_steps = static_cast<std::int8_t>(bytes[i + 1]) / 32;
        input.pressed.push_back(sdl::InputKey::of(static_cast<sdl::KeyKind>(bytes[i] % 20)));
        input.pad_up = bytes[i + 1] % 3;
        customsetup::options_step(state, input);
        (void)customsetup::focus_order(state);
        (void)customsetup::hit_areas(state);
    }
    (void)customsetup::start_spec(state);
    return 0;
}
