// The settings screen's line on the game files: what they were imported from, how many files
// and maps, and when, read from the manifest the import left beside them.
#pragma once

#include <optional>
#include <string>

#include "client/host/cli.h"
#include "import/manifest.h"

namespace kh::gamemenu {

// Given when the manifest is missing or does not parse.
inline constexpr std::string_view kNoManifestText =
    "Game files: imported (no record of where from)";

// The line on the imported game files; none while they are read in place (--install).
std::optional<std::string> game_files_info(const cli::Args& args);

// "Game files: <kind>, <n> files, <m> maps, imported <date>", with " (<version>)" when the
// manifest knows the game's version.
std::string game_files_text(const import::Manifest& manifest);

}  // namespace kh::gamemenu
