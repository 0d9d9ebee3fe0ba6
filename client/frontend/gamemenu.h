// The in-game menu's helpers that other screens share.
#pragma once

#include <optional>
#include <string>

#include "client/host/cli.h"

namespace kh::gamemenu {

// Stands in until the game-files line is built: the one line on the imported game files,
// none while they are read in place.
std::optional<std::string> game_files_info(const cli::Args& args);

}  // namespace kh::gamemenu
