/*
 * Runs one frame on the core and settles which pointer that frame uses. The window is measured
 * once; a copy of the metrics is fitted to the picture, while the measured values are kept for
 * choosing the width again after a screen change. Pad and touch run before the mouse is sampled,
 * so the pointer they hold can then replace the mouse's. The game's ticks come before the screen's
 * frame, which therefore shows the state they leave. Much of the work goes through a table of
 * calls that a caller can swap.
 */
#include "client/core/frame.h"

#include <algorithm>
#include <cmath>

#include "client/core/pad.h"
#include "client/core/screen.h"
#include "client/core/screenshot.h"
#include "client/core/text_line.h"
#include "client/core/view_cursor.h"
#include "client/frontend/dispatch.h"  // upward: the frame step calls the screens
#include "client/game/messages.h"      // upward: the frame step calls the screens
#include "client/game/touch_input.h"   // upward: the frame step calls the screens
#include "client/game/view.h"          // upward: the map view the core holds
#include "client/mp/text_input.h"      // upward: the frame step calls the screens
#include "client/script/scene_run.h"   // upward: the scene run the core holds
#include "client/script/steps.h"       // upward: the frame step calls the screens

namespace kh::core {

std::uint8_t value_of(const extras::ExtraValues& values, std::string_view key) {
    const extras::Row* row = extras::find_row(key);
    KH_VERIFY(row != nullptr);
    return values[row->index];
}

namespace {

constexpr std::uint8_t kCyclesSlot = 1;
constexpr std::uint8_t kSystemsSlot = 2;
constexpr std::uint8_t kComposeSlot = 8;

constexpr std::uint32_t kPictureHeight = 480;
constexpr float kFixedWindowDensity = 140;
// How far the mouse may report the pad pointer's position off before the mouse takes over.
constexpr float kPadPointerSlack = 1.5f;

// Scales the safe area's width to a height of 480, rounded to nearest, and then to the nearest
// step of 32 above 640. A safe area of 1280 by 800 gives 768 and four steps, so 768; 1920 by 1080
// gives 853 and seven steps, so 864.
std::uint32_t auto_width(const sdl::WindowMetrics& m) {
    // Without a window there is nothing to measure, and a height of 0 would divide by zero below.
    if (m.scale_mode == sdl::kNoWindow || m.safe.h == 0) return 640;
    // In 64 bits: the product overflows 32 bits above a safe width of 2,236,962.
    std::int64_t w = m.safe.w, h = m.safe.h;
    std::int64_t q = (w * 960 + h) / (2 * h);
    // A shape narrower than 4:3 counts as 640, and seven steps are the limit: 2560 by 1080 asks
    // for 16 steps and still gets 864.
    std::int64_t steps = std::min<std::int64_t>(7, (std::max<std::int64_t>(0, q - 640) + 16) / 32);
    return static_cast<std::uint32_t>(640 + 32 * steps);
}

// The picture size into the metrics; a fixed picture window is the picture itself.
void fit_metrics(sdl::WindowMetrics& m, const Core& core, bool fixed_window) {
    m.picture_w = core.picture_width;
    m.picture_h = core.picture_height;
    // Without a window the scale mode has to stay as it is, because later steps test it to see
    // that no window exists.
    if (!fixed_window || m.scale_mode == sdl::kNoWindow) return;
    m.window_w = core.picture_width;
    m.window_h = core.picture_height;
    m.safe = {0, 0, core.picture_width, core.picture_height};
    m.touch_density = kFixedWindowDensity * m.density;
    m.scale_mode = 1;
}

// The touch layer's view of the core.
class CoreTouchHost final : public touchemu::TouchHost {
  public:
    // Keeps only a reference, so the object must not outlive the core; run_frame makes a new one
    // for each frame.
    explicit CoreTouchHost(Core& core) : core_(core) {}

    input::Input& input() override { return core_.input; }
    touchemu::TouchExtras extras() const override {
        extras::ExtraValues v = effective_extras(core_);
        // Filled by position, so the order here must follow the fields of TouchExtras. Switch rows
        // become booleans, while choice rows pass on their number.
        return {value_of(v, "touch-drag"),
                value_of(v, "touch-smart-tap"),
                value_of(v, "touch-two-finger"),
                value_of(v, "touch-pinch"),
                value_of(v, "touch-hold"),
                value_of(v, "touch-buttons"),
                value_of(v, "touch-swap-bars") != 0,
                value_of(v, "touch-menu-tap"),
                value_of(v, "pad-hide-touch"),
                value_of(v, "idle-worker") != 0,
                value_of(v, "controls")};
    }
    touchemu::ControlFacts control_facts() const override { return core_.control_facts(); }
    touchemu::GameFacts game() const override {
        touchemu::GameFacts facts;
        facts.in_game = core_.in_play();
        facts.game_runs = core_.game.has_value();
        facts.paused = core_.game && core_.game->world.paused;
        return facts;
    }
    bool focused() const override { return core_.input.focus; }
    bool scene_running() const override { return core_.scene.has_value(); }
    bool text_field() const override { return lobbyscreen::text_input_rect(core_).has_value(); }
    std::optional<touch::Rect> text_area() const override {
        const auto area = core_.text_field_area();
        if (!area) return std::nullopt;
        return touch::Rect{area->x, area->y, area->w, area->h};
    }
    bool game_input(float x, float y, float radius) override {
        return touch::game_input(core_, x, y, radius);
    }

  private:
    Core& core_;
};

bool emulated_fingers_down(const Core& core) {
    return core.touch.emulation != touchemu::kEmulationNone;
}

// No touch pointer means no pointer at all for the frame, not a return to the mouse.
std::optional<input::PointerPos> emulated_pointer(const Core& core) {
    if (!core.touch.touch_pointer) return std::nullopt;
    return input::PointerPos{core.touch.touch_pointer->x, core.touch.touch_pointer->y};
}

bool same_coordinate(float a, float b) { return a == b; }  // a NaN is never the same

// Step 11: the frame's pointer sample and window facts.
void take_pointer(Core& core, sdl::Shell& host, const sdl::WindowMetrics& metrics) {
    core.input.metrics = metrics;
    if (core.scene) {
        // The scene's pointer; the mouse is neither grabbed nor released.
        core.input.pointer =
            metrics.scale_mode == sdl::kNoWindow ? std::nullopt : core.scene->window_pointer;
        // A running scene counts as focused whatever the window's real state is.
        core.input.focus = true;
        return;
    }
    // The host is asked for the game's cursor only in play and once the HUD holds the complete
    // set.
    bool game_cursor =
        core.in_play() && core.hud && core.hud->cursors().size() == Cursor::all().size();
    sdl::Shell::Pointer sample = host.pointer(game_cursor, core.input);
    // An unknown position becomes no pointer, so the sample's coordinates are not used in that
    // case.
    core.input.pointer =
        sample.known ? std::optional(input::PointerPos{sample.x, sample.y}) : std::nullopt;
    core.input.focus = sample.focused;
}

}  // namespace

// The three parts run in a fixed order, each seeing the pointer the one before left. The first
// needs the raw mouse position, and the pad comes last, so an active pad wins over the touch
// emulation.
void pointer_bookkeeping(Core& core) {
    std::optional<input::PointerPos>& pointer = core.input.pointer;

    // Mouse use on a touch platform, noticed once while no finger is down.
    if (!core.scene && !core.pad.active && core.touch_platform && !core.mouse_seen) {
        // A pointer that vanishes is no mouse use, hence the false. The sample is renewed even
        // while a finger is down, so movement from that time is not counted once the finger lifts.
        bool was_moved = moved(core.mouse_sample, pointer, false);
        core.mouse_sample = pointer;
        if (was_moved && !emulated_fingers_down(core)) core.mouse_seen = true;
    }

    // The touch emulation's pointer, until the mouse moves on its own.
    if (core.touch.touch_mode) {
        // In a scene or with emulation asked for by option, mouse movement can't end touch mode.
        if (core.scene || core.options.touch_emulation) {
            pointer = emulated_pointer(core);
        } else {
            bool was_moved = moved(core.emulation_sample, pointer);
            core.emulation_sample = pointer;
            // The mouse takes over only with no finger down and no touch pointer left. The pointer
            // then stays the mouse's for this frame. Clearing the sample makes the next spell of
            // touch mode start unset, so its first frame can't count as a move.
            if (was_moved && !emulated_fingers_down(core) && !core.touch.touch_pointer) {
                core.touch.touch_mode = false;
                core.emulation_sample.reset();
            } else {
                pointer = emulated_pointer(core);
            }
        }
    }

    // The pad's pointer, until the mouse moves away from it.
    bool was_moved = moved(core.pad.remembered, pointer);
    // Stored before the pad's position replaces it, so the next frame compares like with like and
    // the replacement itself is never taken for movement.
    core.pad.remembered = pointer;
    bool replaced = false;
    if (core.pad.active) {
        // If the pad's pointer was not shown last frame there is no position to compare with, and
        // any move counts as away.
        bool away = true;
        if (pointer && core.pad.previous_pointer) {
            const input::PointerPos& shown = *core.pad.previous_pointer;
            away = std::abs(pointer->x - shown.x) > kPadPointerSlack ||
                   std::abs(pointer->y - shown.y) > kPadPointerSlack;
        }
        // With the pad shown at 100, 100, a mouse report of 101.5, 99 is within the slack and the
        // pad keeps the pointer; 102, 100 hands it to the mouse. A mouse that vanishes does not
        // end the pad's hold.
        if (pointer && was_moved && away) {
            core.pad.active = false;
            core.pad.panel_focus = false;
        } else {
            pointer = core.pad.pointer;
            replaced = true;
        }
    }
    // A frame without a pointer leaves the last known position in place.
    if (pointer) core.pad.last_pointer = pointer;
    // Set only when the pad's pointer was really used, since the distance test above trusts it as
    // the position shown.
    core.pad.previous_pointer = replaced ? core.pad.pointer : std::nullopt;
}

namespace {

// Steps 5 and 14: the picture size for the current screen, into the core and the metrics.
bool choose_picture(Core& core, const sdl::WindowMetrics& metrics) {
    // Returns whether the size changed, so the caller knows when to refit the metrics.
    std::uint32_t width = picture_width(core, metrics);
    if (width == core.picture_width && core.picture_height == kPictureHeight) return false;
    core.picture_width = width;
    core.picture_height = kPictureHeight;
    return true;
}

// Negative time is raised to 0 before the cast, because -1 would turn into an enormous unsigned
// duration.
clock::Duration duration_of(sdl::Nanos dt) {
    return clock::Duration::from_nanos(
        static_cast<std::uint64_t>(std::max<sdl::Nanos::rep>(dt.count(), 0)));
}

}  // namespace

// Matched to the fields of FrameCalls by position. Several share a signature, so swapping two of
// those would still compile.
const FrameCalls kFrameCalls = {
    script::apply_steps, pad::frame,         game::text_line_step,
    app::screen_frame,   view_cursor_update, screenshot::write_pending,
    script::log_sounds,  game::tick,
};

bool moved(const RememberedPointer& sample, const std::optional<input::PointerPos>& pointer,
           bool vanishing_counts) {
    // Two levels of optional: an unset sample means nothing was recorded yet, while a set sample
    // without a pointer means the pointer was known to be absent. Only the second lets an
    // appearing pointer count as movement.
    if (!sample) return false;
    const std::optional<input::PointerPos>& before = *sample;
    if (!before) return pointer.has_value();
    if (!pointer) return vanishing_counts;
    return !same_coordinate(before->x, pointer->x) || !same_coordinate(before->y, pointer->y);
}

extras::ExtraValues effective_extras(const Core& core) {
    // Works on a copy, so the session's values never end up in the player's own extras.
    extras::ExtraValues values = core.extras;
    if (!core.game) return values;
    auto shared = core.game->session->shared_extras();
    if (!shared) return values;
    for (const extras::Row& row : extras::catalogue())
        if (row.scope == extras::Scope::Shared) values[row.index] = (*shared)[row.index];
    return values;
}

std::uint32_t picture_width(const Core& core, const sdl::WindowMetrics& metrics) {
    if (core.current_screen != Screen::Game || !core.hud || !core.game) return 640;
    switch (value_of(effective_extras(core), "widescreen")) {
        case 1:
            return 768;  // 16:10
        case 2:
            return 864;  // 16:9
        case 3:
            return auto_width(metrics);
        default:
            return 640;
    }
}

void run_frame(Core& core, sdl::Nanos dt_in, sdl::Shell& host, const FrameCalls& calls) {
    clock::Duration dt = duration_of(dt_in);
    auto start = core.read_clock();  // always: the input slot's start

    // A frame whose clock took no step keeps gathering key events.
    if (!(core.clock.ever_stepped && !core.clock.stepped)) core.input.swap_key_events();
    // The test above reads the step flag left by the previous frame, as this frame's ticks run
    // further down.
    core.clock.add_frame(dt);

    bool fixed_window = host.fixed_surface();
    // Kept unchanged, because fit_metrics overwrites the safe area of a fixed window with the
    // picture's size, and a width worked out from that would follow the old picture instead of the
    // window.
    const sdl::WindowMetrics measured = host.window_metrics();
    choose_picture(core, measured);
    sdl::WindowMetrics metrics = measured;
    fit_metrics(metrics, core, fixed_window);

    // Runs ahead of pad and touch, so what a scene's steps put into the core counts in the same
    // frame.
    if (core.scene) calls.apply_steps(core, metrics);
    if (!core.input.fingers.empty()) core.real_touch_seen = true;
    calls.pad_frame(core, dt, metrics);
    CoreTouchHost touch_host(core);
    touchemu::frame(core.touch, touch_host, dt.seconds, dt.nanos, metrics);
    core.input.begin_frame();
    take_pointer(core, host, metrics);
    pointer_bookkeeping(core);

    // Handled before the screen request, so these keys go to the game screen even when this frame
    // leaves it.
    if (core.current_screen == Screen::Game) {
        calls.text_line_step(core);
        game::waiting_keys(core);
    }

    // The new screen's width, from the window as the host measured it.
    apply_screen_request(core);
    // The choice is made first, so the core gets its new size even without a window. Only the
    // input record's metrics are refitted, as that is the copy later steps read.
    if (choose_picture(core, measured) && core.input.metrics.scale_mode != sdl::kNoWindow)
        fit_metrics(core.input.metrics, core, fixed_window);

    if (frame_stats::on())
        frame_stats::add(frame_stats::FramePhase::Input, core.read_clock() - start);
    clock::run_steps(kCyclesSlot, core, calls.tick);
    clock::timed(kSystemsSlot, core.read_clock, [&] { calls.screen_frame(core); });

    // Notes the centre and zoom the screen's frame just used, before the view and cursor update
    // can change them.
    if (core.view) {
        game::MapView& v = *core.view;
        v.drawn = true;
        v.drawn_x = v.centre_x;
        v.drawn_y = v.centre_y;
        v.drawn_zoom = v.zoom;
    }
    core.dispatched_once = true;
    clock::timed(kComposeSlot, core.read_clock, [&] { calls.view_cursor_update(core); });
    calls.write_pending(core);
    // Tested afresh, because the scene may have ended since the start of the frame.
    if (core.scene) calls.log_sounds(core);
}

void Core::frame(sdl::Nanos step, sdl::Shell& shell) { run_frame(*this, step, shell); }

}  // namespace kh::core
