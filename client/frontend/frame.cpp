/*
 * Runs the front end's part of each frame and holds the helpers its screens share. screen_frame
 * steps the message box and then calls the section that belongs to the current screen, taken from
 * a table of functions. Sections read input through the key and click helpers, pace themselves
 * with throttle_tick and leave through exit_progress. The next screen is chosen by held_skip,
 * which only records a request in the core and leaves the current screen as it is.
 */
#include "client/frontend/frame.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "client/core/core.h"
#include "client/frontend/act_screen.h"
#include "client/frontend/briefing.h"
#include "client/frontend/finale.h"
#include "client/frontend/flow.h"
#include "client/frontend/message_box.h"
#include "client/frontend/pictures.h"
#include "client/frontend/score_screen.h"
#include "client/frontend/screens.h"
#include "client/frontend/sections.h"
#include "client/frontend/video_screen.h"
#include "client/shell/queries.h"

namespace kh::frontend {

namespace {

constexpr double kTickMs = 100;
constexpr double kMostAheadMs = 200;  // a throttle further ahead counts from now
// Up to this lag the missed ticks are made up one call at a time; beyond it they are given up.
constexpr double kMostBehindMs = 300;

constexpr std::int32_t kFullGain = 65536;  // 16.16

bool ctrl_held(const core::Core& core) {
    using sdl::InputKey;
    using sdl::KeyKind;
    return sdl::held_either(core.input, InputKey::of(KeyKind::LeftCtrl),
                            InputKey::of(KeyKind::RightCtrl));
}

bool is(const core::Core& core, core::Screen screen) { return core.current_screen == screen; }

// Credits and EditionCredits both name Screen::Credits, so only the current step tells them apart.
bool edition_credits_current(const core::Core& core) {
    return core.flow.current && std::holds_alternative<step::EditionCredits>(*core.flow.current);
}

}  // namespace

double total_clock_ms(const core::Core& core) {
    // Whole seconds and nanoseconds are joined as milliseconds: 2 s and 500000000 ns give 2500.
    const clock::Duration& total = core.clock.total;
    return (static_cast<double>(total.seconds) + total.nanos / 1e9) * 1000.0;
}

bool left_clicked(const core::Core& core) {
    return std::ranges::find(core.input.buttons_pressed, input::kLeftButton) !=
           core.input.buttons_pressed.end();
}

bool key_pressed(const core::Core& core, std::initializer_list<input::KeyKind> kinds) {
    return std::ranges::any_of(core.input.pressed, [&](const input::InputKey& key) {
        return std::ranges::find(kinds, key.kind) != kinds.end();
    });
}

bool skip_pressed(const core::Core& core) {
    using input::KeyKind;
    return left_clicked(core) || key_pressed(core, {KeyKind::Escape, KeyKind::Return,
                                                    KeyKind::KeypadEnter, KeyKind::Space});
}

// Returns true when a tick is due and stores when the next one is. With 1000 stored, a call at
// 1016 ticks and stores 1100, so one at 1050 gets false. A call at 1250 also stores 1100, letting
// the next call catch up, while one at 1400 lags by 400 and starts afresh from 1400.
bool throttle_tick(TickThrottle& throttle, double now) {
    // Minus infinity makes an unset throttle tick on its first call, with the time then set to
    // now.
    double from = -std::numeric_limits<double>::infinity();
    if (throttle.set == 1) from = throttle.time > now + kMostAheadMs ? now : throttle.time;
    throttle.set = 1;
    if (from > now) {
        throttle.time = from;
        return false;
    }
    throttle.time = now - from > kMostBehindMs ? now : from + kTickMs;
    return true;
}

void held_skip(core::Core& core) {
    // Ctrl is sampled here, once per change of screen, and passed on as the wish to drop act
    // titles and briefings.
    core.requested_screen = next_screen(core.flow, core.resources.data, ctrl_held(core));
}

// The step comes by value, so clearing the queue cannot destroy it even if the caller took it from
// there.
void replace_queue(core::Core& core, FlowStep step) {
    core.flow.queue.steps.clear();
    core.flow.queue.steps.push_back(std::move(step));
    held_skip(core);
}

void fade_screen_out(core::Core& core, std::uint32_t ms) {
    queue_fade(core.deferred, fadeable_layer_ids(core.placed), 1, 0, ms);
}

void fade_group(core::Core& core, std::uint8_t group, bool in, std::uint32_t ms) {
    queue_fade(core.deferred, fadeable_layer_ids(core.placed, group), in ? 0 : 1, in ? 1 : 0, ms);
}

void play_sound(core::Core& core, std::string_view name, audio::SoundKind kind) {
    auto sound = cached_sound(core.screens.sounds, core.resources.data, name);
    // A sound that cannot be had is left out silently, and the caller is not told.
    if (sound) core.audio.play_from(*sound, 1.0f, kFullGain, audio::PlayMode::Other, kind, 0);
}

// Called each frame with state and deadline kept by the caller, who starts it by setting
// Requested. The music fade is waited out first, then the screen fades: with a length of 500 at
// 1000 the deadline is 1500, and the first call from then on finishes. The deadline and now must
// come from the same clock.
ExitProgress exit_progress(core::Core& core, ExitState& state, double& deadline,
                           std::uint32_t fade_length, double now) {
    switch (state) {
        case ExitState::Idle:
            return ExitProgress::Idle;
        case ExitState::Requested:
            if (core.jukebox.music().fading()) return ExitProgress::Busy;
            // Without a fade the exit finishes in this very call.
            if (fade_length == 0) break;
            fade_screen_out(core, fade_length);
            state = ExitState::Fading;
            deadline = now + fade_length;
            return ExitProgress::Busy;
        case ExitState::Fading:
            if (now < deadline) return ExitProgress::Busy;
            break;
    }
    // Back to Idle, so Finished is reported once for each request.
    state = ExitState::Idle;
    return ExitProgress::Finished;
}

// Entries are matched by position, so their order must follow the members of Sections. Boot has no
// section of its own: held_skip moves straight on to the next queued step.
const Sections kSections = {
    scroll_frame,          edition_credits_section,
    scroll_frame,          score_section,
    briefing_section,      act_section,
    single_player_section, new_campaign_section,
    custom_setup_section,  settings_section,
    multiplayer_section,   save_dialog_section,
    main_menu_section,     title_section,
    video_section,         held_skip,
    savedlg_open,
};

void screen_frame(core::Core& core, const Sections& s) {
    using core::Screen;
    // Runs on every screen, so a line left by a failed start is handled wherever the flow goes
    // back to.
    message_box_step(core);
    if (is(core, Screen::Finale)) s.finale(core);
    if (is(core, Screen::Credits)) {
        if (edition_credits_current(core)) {
            s.edition_credits(core);
        } else {
            s.credits(core);
        }
    }
    if (is(core, Screen::Score)) s.score(core);
    if (is(core, Screen::Briefing)) s.briefing(core);
    if (is(core, Screen::Act)) s.act(core);
    // The open dialog takes the place of the menu under it. The state is asked anew at each check,
    // so a dialog opened here can already run below in the same frame, and one closed there lets
    // the main menu run after it.
    if (is(core, Screen::SinglePlayer) && !s.dialog_open(core)) s.single_player(core);
    if (is(core, Screen::NewCampaign)) s.new_campaign(core);
    if (is(core, Screen::CustomSetup)) s.custom_setup(core);
    if (is(core, Screen::Settings)) s.settings(core);
    if (is(core, Screen::Multiplayer)) s.multiplayer(core);
    const bool menu = is(core, Screen::MainMenu) || is(core, Screen::SinglePlayer);
    if (menu && s.dialog_open(core)) s.save_dialog(core);
    if (is(core, Screen::MainMenu) && !s.dialog_open(core)) s.main_menu(core);
    if (is(core, Screen::Title)) s.title(core);
    if (is(core, Screen::Video)) s.video(core);
    if (is(core, Screen::Boot)) s.boot(core);
}

}  // namespace kh::frontend
