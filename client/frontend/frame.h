// The front-end frame: every front-end screen's section in a fixed order, and what the
// sections share: the total clock, the tick throttle, advancing the flow, fades, sounds
// and the screens' leave transition.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "client/audio/mixer.h"
#include "client/core/input.h"
#include "client/frontend/flow.h"
#include "client/frontend/helpers.h"
#include "client/frontend/screens.h"

namespace kh::core {
class Core;
}

namespace kh::frontend {

// The total run time in milliseconds: what the title and act sequencers count in.
double total_clock_ms(const core::Core& core);

// Whether a sequencer may take one 100 ms tick at `now` (total-clock ms); a tick taken
// moves the throttle on. A throttle more than 200 ms ahead counts from `now`; one more
// than 300 ms behind starts afresh at `now`, so the ticks of a pause are not made up.
bool throttle_tick(TickThrottle& throttle, double now);

// This frame's input as the timed screens read it: a left click, a key of the kinds pressed,
// and a skip (a left click, or Escape, Return, keypad Enter or Space).
bool left_clicked(const core::Core& core);
bool key_pressed(const core::Core& core, std::initializer_list<input::KeyKind> kinds);
bool skip_pressed(const core::Core& core);

// Asks the flow for the next screen (a held Ctrl drops act titles and briefings) and
// requests it.
void held_skip(core::Core& core);
// Makes the flow the one step, then advances it.
void replace_queue(core::Core& core, FlowStep step);

// Fades every fadeable layer out over `ms` from the layer clock's now.
void fade_screen_out(core::Core& core, std::uint32_t ms);
// Fades the layers of one group in (0 to 1) or out (1 to 0) over `ms`.
void fade_group(core::Core& core, std::uint8_t group, bool in, std::uint32_t ms);

// Plays a front-end sound once from its start at full volume as voice kind `kind`; a
// missing or unreadable file plays nothing.
void play_sound(core::Core& core, std::string_view name, audio::SoundKind kind);

// One frame of a screen's leave transition: Idle leaves the screen to run; Requested waits
// while a music fade runs, then fades the screen out (or finishes at once for a length of
// 0); Fading waits for its deadline. Finished: the transition is Idle again and the caller
// carries out its follow-up.
enum class ExitProgress : std::uint8_t { Idle, Busy, Finished };
ExitProgress exit_progress(core::Core& core, ExitState& state, double& deadline,
                           std::uint32_t fade_length, double now);

template <class FollowUp>
ExitProgress exit_step(core::Core& core, ScreenExit<FollowUp>& exit, double now) {
    return exit_progress(core, exit.state, exit.deadline, exit.fade_length, now);
}

// The sections in the order they are tried; each runs only on its own screen.
using Section = void (*)(core::Core&);
struct Sections {
    Section finale;           // the scrolling text
    Section edition_credits;  // Credits while the flow's current step is EditionCredits
    Section credits;          // Credits otherwise: the scrolling text
    Section score;
    Section briefing;
    Section act;
    Section single_player;
    Section new_campaign;
    Section custom_setup;
    Section settings;
    Section multiplayer;
    Section save_dialog;  // MainMenu or SinglePlayer while the save and load dialog is open
    Section main_menu;
    Section title;
    Section video;
    Section boot;
    bool (*dialog_open)(const core::Core&);
};
extern const Sections kSections;

// The current front-end screen's frame; nothing on the Game and FirstRun screens.
void screen_frame(core::Core& core, const Sections& sections = kSections);

}  // namespace kh::frontend
