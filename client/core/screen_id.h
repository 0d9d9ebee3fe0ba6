// The screens the core shows, by number: the scene lists and the screen table name them
// without the core's records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kh::core {

// The screen shown; the numbers double as the voice kinds of each screen's sounds.
enum class Screen : std::uint8_t {
    Boot = 0,
    FirstRun = 1,
    Video = 2,
    Title = 3,
    MainMenu = 4,
    SinglePlayer = 5,
    NewCampaign = 6,
    CustomSetup = 7,
    Settings = 8,
    Multiplayer = 9,
    Act = 10,
    Briefing = 11,
    Game = 12,
    Score = 13,
    Finale = 14,
    Credits = 15,
    None = 255,  // no screen, where one is optional
};
inline constexpr std::size_t kScreenCount = 16;

// "Boot", "FirstRun" ... "Credits"; "None" for 255 and any other byte.
std::string_view screen_name(Screen screen);

}  // namespace kh::core
