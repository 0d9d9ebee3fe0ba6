// The score screen after a game: the race's victory or defeat art with a table of each
// listed player's statistics counting up, then the campaign score, the mission's score and
// the rank; a click or key finishes the counting, the next one leads on.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "base/picture.h"
#include "client/frontend/campaign.h"
#include "client/frontend/flow.h"
#include "client/frontend/helpers.h"
#include "client/game/hud_draw.h"

namespace kh::core {
class Core;
}

namespace kh::frontend {

// Light text over game art: glyph values 1 to 4 the four light shades, the rest black.
inline constexpr hud::TextColours kLightRamp = {
    {{0, 0, 0}, {252, 252, 236}, {216, 212, 192}, {176, 172, 152}, {136, 132, 116}}};
inline constexpr hud::TextStyle TEXT_LIGHT{.colours = kLightRamp};

// The Score screen's state: its leave transition with the step that follows, the art, the
// counting ticks and what was last drawn.
struct ScoreScreen {
    ScreenExit<FlowStep> exit;
    RgbaPicture background;
    bool counted = false;
    std::uint32_t counted_at = 0;  // the tick the counting completed at
    std::optional<std::uint32_t> drawn;
    std::uint64_t picture = 0;
    double next_tick = 0;  // layer-clock ms
    std::uint32_t tick = 0;
    bool rank_shown = false;
};

// The largest value of each column over the rows; 0 without rows.
ScoreValues column_maxima(const GameResult& result);
// What a value counting towards its column's largest `most` shows at `tick`: the count
// grows by max(1, most / 40) a tick, saturating at the largest 32-bit value.
std::uint32_t count_target(std::uint32_t most, std::uint32_t tick);
// Whether every column has counted up to every row's value at `tick`.
bool counting_complete(const GameResult& result, std::uint32_t tick);

// The campaign score shown once counted: a total below 10 at once, else a tenth of it more
// each tick from the tick the counting completed.
std::uint32_t shown_score(const ScoreScreen& screen, const GameResult& result);

// Entering Score with a result: the art by race and outcome, the screen's state, the
// restarted layer clock and the race's victory or defeat music.
void enter_score(core::Core& core);

// The Score screen's section of the front-end frame. A Score step without a result is
// passed over, with or without the screen's state.
void score_section(core::Core& core);

// Draws the screen's picture at its tick from the art: the title, the headings, each row's
// band, texts and bars, and once counted the score lines.
RgbaPicture draw_score(const core::Core& core, const ScoreScreen& screen, const GameResult& result);

}  // namespace kh::frontend
