// The game screen's text line: chat, the diplomacy command and cheat phrases.
#pragma once

namespace kh::core {
class Core;
}

namespace kh::game {

// Stand-in until the text line: opens, edits and sends the line from the frame's keys.
void text_line_step(core::Core& core);

}  // namespace kh::game
