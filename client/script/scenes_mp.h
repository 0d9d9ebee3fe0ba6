// The network scenes: one builder makes the hosting side of a game variant, the other a
// joining side; the runs of one match meet only through the client's own network play.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "client/script/steps.h"

namespace kh::script {

enum class Variant : std::uint8_t {
    Lan = 0,      // two players on the local network
    Ip = 1,       // two players by direct address
    Classic = 2,  // the classic-rules path; the joiner clicks Ready
    Watched = 3,  // two players and a watcher
    Three = 4,    // three players; the host leaves and the joiner takes over
    Solo = 5,     // the host alone with a computer player
    Mixed = 6,    // the host, a computer player and one joiner
};

// The guests' player names by guest number; 2 is the watcher.
inline constexpr std::array<std::string_view, 3> kGuestNames = {"Joiner", "Second", "Watcher"};
inline constexpr std::string_view kHostName = "Hosty";

// The host's steps.
std::vector<SceneStep> lobby_scenes(Variant variant);
// A guest's steps.
std::vector<SceneStep> net_test_scene(Variant variant, std::uint8_t guest);

// Clears a focused text field of up to twelve characters, types the text and confirms it.
std::vector<SceneStep> replace_text(std::string_view text);
// From the start to the multiplayer screen's games page.
std::vector<SceneStep> mp_opening(Variant variant, std::string_view name);
// A box selection over the map view, two move orders, the selection stored as group 1.
std::vector<SceneStep> mp_game_orders();
// Quits the game with Ctrl+Q, confirms, and waits for the main menu.
std::vector<SceneStep> quit_to_menu();

}  // namespace kh::script
