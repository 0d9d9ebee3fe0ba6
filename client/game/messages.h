// The game screen's messages, notices and status line.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kh::core {
class Core;
}

namespace kh::game {

// One shown line: empty text shows nothing; it is cleared once the core's total time in
// milliseconds passes `expires`.
struct Line {
    std::string text;
    std::uint8_t colour = 2;  // 2 message lines, 4 the notice
    std::uint64_t expires = 0;
    friend bool operator==(const Line&, const Line&) = default;
};

// The status bar: the selection's text or a button's caption with its costs (gold, lumber,
// oil, mana), a card mode's prompt, and the line being typed, which is the text line.
struct StatusBar {
    std::string text;
    std::array<std::int32_t, 4> values{};
    bool costs = false;
    std::optional<std::string> prompt;
    std::optional<std::string> chat;  // none: the text line is closed
};

// The game screen's message record: twelve message lines, oldest first, the notice line
// and the status bar. This stands in with what the text line uses until the message step
// fills the lines.
struct Messages {
    std::array<Line, 12> list;
    Line notice;
    StatusBar status;
};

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
