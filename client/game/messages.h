// The game screen's messages, notices and status line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kh::core {
class Core;
}

namespace kh::game {

// The keys that answer a network game's waiting notice: Ctrl+F1 leaves the game, Alt+F2
// drops the players waited for; both in one frame, in that order. Other games ignore them.
void waiting_keys(core::Core& core);

}  // namespace kh::game

namespace kh::messages {

// Fills a game text template: "%s" takes the name, "%d" the number when one is given;
// any other character after a "%", or a "%" at the end, ends the text there. Trailing
// blanks, "(" and "[" go, so a cut template leaves no dangling opener.
std::string format_text(std::string_view text, std::string_view name,
                        std::optional<std::int64_t> number);

}  // namespace kh::messages
