// The synthetic videos and music of the game folder, written by our code: what the front end
// plays on the roads a player walks from the start-up videos through the campaigns to their
// ending, each file small. Only the names follow the game's; every frame and sample is our
// own.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kh::testkit {

// The videos, by game-data name: the studio logo and the introduction of a start, the
// expansion's introduction before its first mission and the orc campaign's ending.
inline constexpr std::string_view kLogoVideoName = "Smk\\Dadavize.smk";
inline constexpr std::string_view kIntroVideoName = "Smk\\Intro_M.smk";
inline constexpr std::string_view kExpansionIntroVideoName = "Smk\\IntroX_M.smk";
inline constexpr std::string_view kOrcEndingVideoName = "Smk\\OVict_M.smk";

// Every file of the set by its game-data name: the four videos (64 × 48 pictures at ten
// frames a second, with a soundtrack) and the nineteen music tracks (a second of a tone of
// its own each).
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> media_files();

}  // namespace kh::testkit
