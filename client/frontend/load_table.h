// The front end's string tables: a .tbl file of the game data as its texts in order.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "formats/install.h"

namespace kh::frontend {

// The table's texts, or the read or parse error's text.
std::expected<std::vector<std::string>, std::string> load_table(install::GameData& data,
                                                                std::string_view name);

}  // namespace kh::frontend
