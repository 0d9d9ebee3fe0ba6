// The core's frame step: input preparation, the picture width, the scene's steps, pad and
// touch input, the pointer, the game screen's keys, the screen change, the game clock, the
// current screen's frame, the view and cursor update and the pending screenshot, in this
// fixed order. Later steps see what earlier ones left in the core.
#pragma once

#include <cstdint>
#include <string_view>

#include "client/core/clock.h"
#include "client/core/extras.h"
#include "client/core/pad.h"
#include "client/shell/core.h"

namespace kh::core {

class Core;
using pad::RememberedPointer;

// The core's live extras, with the rows every player of a game shares taken from the
// session when it fixes them.
extras::ExtraValues effective_extras(const Core& core);

// The frame picture's width: 640, or on the game screen of a running game with its HUD,
// what the widescreen extra (the session's value where the session fixes it) and the
// window's safe area ask for: 768, 864, or 640 to 864 in steps of 32.
std::uint32_t picture_width(const Core& core, const sdl::WindowMetrics& metrics);

// The value of the extra named `key`; a key that names no row stops the program.
std::uint8_t value_of(const extras::ExtraValues& values, std::string_view key);

// The calls of the frame that other parts of the program make; tests replace them.
struct FrameCalls {
    void (*apply_steps)(Core&, const sdl::WindowMetrics&);
    void (*pad_frame)(Core&, clock::Duration, const sdl::WindowMetrics&);
    void (*text_line_step)(Core&);
    void (*screen_frame)(Core&);
    void (*view_cursor_update)(Core&);
    void (*write_pending)(Core&);
    void (*log_sounds)(Core&);
    clock::Tick tick;
};
extern const FrameCalls kFrameCalls;

// One frame of `dt` (negative counts as 0) with the host's answers to its three questions.
void run_frame(Core& core, sdl::Nanos dt, sdl::Shell& host, const FrameCalls& calls = kFrameCalls);

// Which pointer the frame uses: the mouse, the touch emulation's or the pad's. Notes mouse
// use on a touch platform, ends the emulation's or the pad's hold on the pointer when the
// mouse moves on its own, and leaves the result in the input record and the pad's state.
void pointer_bookkeeping(Core& core);

// Whether a pointer moved against a remembered sample: it appeared, vanished or changed
// (a NaN is a change); nothing moves against an unset sample.
bool moved(const RememberedPointer& sample, const std::optional<input::PointerPos>& pointer,
           bool vanishing_counts = true);

}  // namespace kh::core
