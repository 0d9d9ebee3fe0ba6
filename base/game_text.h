// Numbers in the texts that set up a game (the --lobby option's choices).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace kh::game_text {

// An optional "+" and then decimal digits only, at most `limit`. The errors name the
// choice: "{name} needs a number, not {text}" and "{name} is at most {limit}".
std::expected<std::uint64_t, std::string> parse_number(std::string_view name, std::string_view text,
                                                       std::uint64_t limit);

}  // namespace kh::game_text
