// The lobby screen's step, once a frame: the room or the link, the LAN announcement, then
// pointer and keys on the screen's controls; it stays, leaves or starts the network game.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/game/game_load.h"
#include "client/mp/lobbyscreen.h"
#include "client/mp/menu_input.h"

namespace kh::lobbyscreen {

// What the front-end frame lends the step each frame.
struct LobbyContext {
    // A map's bytes by name, and whether they came from a file; none when not found.
    std::function<std::optional<game::MapFile>(std::string_view name)> find_map;
    // Keeps a received map on this machine; its path, or none when it could not be kept.
    // May be absent: then nothing can be kept.
    std::function<std::optional<std::string>(std::string_view name, std::uint64_t map_id,
                                             std::span<const std::uint8_t> bytes)>
        keep_map;
    std::uint64_t now_unix = 0;
};

inline constexpr std::string_view kMissingScenario =
    "This machine doesn't have the creator's scenario.";
inline constexpr std::string_view kNotKept = "The map could not be kept on this machine.";

LobbyOutcome update(LobbyScreen& screen, const mp::MenuInput& input, const LobbyContext& context);

// One menu key; an outcome when it ends the lobby.
std::optional<LobbyOutcome> key_input(LobbyScreen& screen, sdl::InputKey key, bool shift,
                                      std::uint64_t seed);
// Acts on a control; sets the redraw flag.
std::optional<LobbyOutcome> activate(LobbyScreen& screen, ControlId id, std::uint64_t seed);
// Takes a row of the open list.
void choose_row(LobbyScreen& screen, std::uint64_t row);

// The Tab order, and the option buttons that take input on this screen.
std::vector<ControlId> focus_order(const LobbyScreen& screen);
std::vector<LobbyControl> option_controls(const LobbyScreen& screen);
// The controls under the pointer in hit-test order.
struct ClickArea {
    ControlId id;
    Rect rect;
};
std::vector<ClickArea> click_areas(const LobbyScreen& screen);

// The pointer rule: hovered and pressed kept across frames.
struct PointerStep {
    std::optional<ControlId> press;  // pressed this frame
    std::optional<ControlId> click;  // released over the pressed control
    bool changed = false;
};
PointerStep pointer_step(std::optional<ControlId>& hovered, std::optional<ControlId>& pressed,
                         std::span<const ClickArea> areas, const mp::MenuInput& input);
// The pad's Up and Down move the focus; true when the key was taken.
bool pad_step(LobbyScreen& screen, std::uint8_t& pending_move, sdl::InputKey key);

LobbyOutcome leave(LobbyScreen& screen);
void open_scenario_picker(LobbyScreen& screen);
// The rows of a control's list and the row shown selected when it opens.
struct OptionRows {
    std::vector<std::string> rows;
    std::uint64_t selected = 0;
};
OptionRows option_rows(const LobbyScreen& screen, ControlId id);

// The slider's speed for a pointer at x.
std::uint8_t slider_speed(std::int32_t x);

}  // namespace kh::lobbyscreen
