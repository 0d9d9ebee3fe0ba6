#include "client/core/clock.h"

#include <cmath>

#include "base/result.h"
#include "client/core/core.h"
#include "client/frontend/gamemenu.h"  // upward: the in-game menu the core holds
#include "client/game/fog.h"           // upward: the clock runs the game screen's steps
#include "client/game/game_draw.h"     // upward: the clock runs the game screen's steps
#include "client/game/screen_steps.h"  // upward: the clock runs the game screen's steps
#include "client/game/terrain.h"       // upward: the clock runs the game screen's steps
#include "client/game/view.h"          // upward: the clock runs the game screen's steps

namespace kh::clock {

Duration add(Duration a, Duration b) {
    std::uint32_t nanos = a.nanos + b.nanos;
    std::uint64_t carry = nanos >= kNanosPerSecond ? 1 : 0;
    if (carry) nanos -= kNanosPerSecond;
    std::uint64_t seconds = 0;
    bool overflow = __builtin_add_overflow(a.seconds, b.seconds, &seconds) ||
                    __builtin_add_overflow(seconds, carry, &seconds);
    KH_VERIFY_THAT(!overflow, "overflow when adding durations");
    return {seconds, nanos};
}

Duration subtract(Duration a, Duration b) {
    KH_VERIFY(b <= a);
    if (a.nanos >= b.nanos) return {a.seconds - b.seconds, a.nanos - b.nanos};
    return {a.seconds - b.seconds - 1, a.nanos + kNanosPerSecond - b.nanos};
}

void Clock::create(double rate) {
    // Only here does floating point meet the clock: 1/rate seconds to the nearest
    // nanosecond, saturating for rates too small to give a step in range.
    double nanos = std::round(1e9 / rate);
    KH_VERIFY_THAT(nanos >= 1, "a step of zero");
    std::uint64_t n = nanos >= 1.8e19 ? UINT64_MAX : static_cast<std::uint64_t>(nanos);
    step = Duration::from_nanos(n);
    lag = {};
}

void Clock::add_frame(Duration dt) {
    total = add(total, dt);
    frame_time = dt;
    anim_time = dt <= kAnimationCap ? dt : kAnimationCap;
}

namespace {

// A step is live on the game screen with no flow action waiting.
bool live(const core::Core& core) {
    return core.current_screen == core::Screen::Game && !core.pending_flow_action;
}

// A single-player game stands still in the background; without a window, or in a
// multiplayer game, the game goes on.
bool may_tick(const core::Core& core) {
    if (core.input.metrics.scale_mode == sdl::kNoWindow) return true;
    if (core.game && core.game->world.rules.multiplayer) return true;
    return core.input.focus;
}

void take_steps(core::Core& core, Tick tick) {
    Clock& c = core.clock;
    c.lag = add(c.lag, c.frame_time);
    if (c.lag > kBacklogLimit) c.lag = {};  // the whole backlog, not only what is above
    c.stepped = false;
    c.steps = 0;
    while (c.steps < kMostStepsPerFrame && c.lag >= c.step) {
        c.lag = subtract(c.lag, c.step);
        ++c.steps;
        c.stepped = true;
        c.ever_stepped = true;
        if (!live(core)) continue;
        bool network = core.game && core.game->session->is_network();
        // A local game or a replay stands still under the in-game menu and the end-of-game
        // dialog; a network game goes on, since the other players wait for every seat.
        if ((core.in_game_menu || core.end_dialog) && !network) continue;
        if (!may_tick(core)) continue;
        if (tick(core)) {
            c.lag = add(c.lag, c.step);
            if (c.steps > 0) --c.steps;
            return;
        }
    }
}

}  // namespace

void run_steps(std::uint8_t slot, core::Core& core, Tick tick) {
    timed(slot, core.read_clock, [&] { take_steps(core, tick); });
}

}  // namespace kh::clock

namespace kh::core {

void timed_world_updates(std::uint8_t slot, Core& core) {
    clock::timed(slot, core.read_clock, [&] {
        terrain::animate(core);
        game::view_update(core, 0.0f);
        game::step_update(core);
    });
}

void timed_view_draw(std::uint8_t slot, Core& core) {
    clock::timed(slot, core.read_clock, [&] { view::draw(core); });
}

void timed_fog_draw(std::uint8_t slot, Core& core, view::MapCanvas& canvas,
                    std::uint32_t row_length, std::span<const std::uint8_t> list,
                    const fog::FogPieces& pieces) {
    clock::timed(slot, core.read_clock, [&] { fog::draw(canvas, row_length, list, pieces); });
}

void timed_view_scroll(std::uint8_t slot, const view::ColourPass& pass) {
    clock::timed(slot, frame_stats::Clock::now, [&] { view::convert_rects(pass); });
}

void timed_view_pass(std::uint8_t slot, const view::ColourPass& pass) {
    clock::timed(slot, frame_stats::Clock::now, [&] {
        if (pass.target.size() < pass.source.size() * 4) pass.target.resize(pass.source.size() * 4);
        view::convert_rects(pass);
    });
}

void timed_game_draw(std::uint8_t slot, Core& core) {
    clock::timed(slot, core.read_clock, [&] { game::draw(core); });
}

}  // namespace kh::core
