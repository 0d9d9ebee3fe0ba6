#include "client/frontend/gamemenu.h"

namespace kh::gamemenu {

std::optional<std::string> game_files_info(const cli::Args&) { return std::nullopt; }

}  // namespace kh::gamemenu
