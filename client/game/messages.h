// The game screen's messages, notices and status line.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/point.h"
#include "formats/font.h"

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

// The widest message line, in pixels of the message font.
inline constexpr std::uint32_t kMessageWidth = 428;

// The game screen's message record: twelve message lines, oldest first, the notice line
// and the status bar.
struct Messages {
    std::array<Line, 12> list;
    Line notice;
    StatusBar status;

    // Breaks the text at its line feeds and fills each part greedily into lines at most
    // kMessageWidth pixels wide in `font`; spaces stay with the line before the word that
    // follows them, and a word wider than a line is cut, one character a line at least.
    // Each line is pushed, expiring `duration_ms` after `now_ms`.
    void push_wrapped(std::string_view text, std::uint8_t colour, std::uint64_t duration_ms,
                      std::uint64_t now_ms, const font::Font& font);
    // The newest line: the others move up one, the oldest goes.
    void push(Line line);
};

// The tiles of the last eight alerts, newest first, each 7 tiles up and left of the alert
// so that a jump centres it; the key step cycles through them from `index`.
struct AlertHistory {
    std::array<Point, 8> tiles{};
    std::uint8_t index = 0;
    std::uint64_t newest_ms = 0;  // when the newest came or the key step last jumped
};

// The keys that answer a network game's waiting notice: Ctrl+F1 leaves the game, Alt+F2
// drops the players waited for; both in one frame, in that order. Other games ignore them.
void waiting_keys(core::Core& core);

}  // namespace kh::game

namespace kh::messages {

// How long a notice or a chat line shows.
inline constexpr std::uint64_t kShownMs = 7000;
// A notice's most characters.
inline constexpr std::size_t kNoticeLength = 99;

// Once a frame on the game screen: the game's new notices and chat lines become the notice
// and message lines, a long wait in a network game shows its notice, expired lines clear,
// the world's new alerts join the alert history, and the status bar follows the card mode,
// the hovered button and the hovered box.
void step(core::Core& core);

// The text's width in the font, through its one-byte form.
std::uint32_t text_width(const font::Font& font, std::string_view text);

// Fills a game text template: "%s" takes the name, "%d" the number when one is given;
// any other character after a "%", or a "%" at the end, ends the text there. Trailing
// blanks, "(" and "[" go, so a cut template leaves no dangling opener.
std::string format_text(std::string_view text, std::string_view name,
                        std::optional<std::int64_t> number);

}  // namespace kh::messages
