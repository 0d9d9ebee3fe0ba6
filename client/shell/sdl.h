// The SDL 3 backend of the platform seam, and `sdl::run`, the program's windowed loop.
// This and sdl.cpp are the only places that include SDL.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/shell/core.h"
#include "client/shell/platform.h"

union SDL_Event;

namespace kh::sdl {

// Runs the core in a window until it quits, and gives the exit status the core asked for:
// KEELHAVEN_SCRIPT_WINDOW, KEELHAVEN_COMPOSITOR and KEELHAVEN_FRAME_STATS are read here.
std::expected<int, ShellError> run(std::unique_ptr<Core> core, std::string title,
                                   std::optional<std::uint32_t> ui_scale);

// The platform over SDL 3; one per process at a time.
std::unique_ptr<Platform> make_platform();

// "<what>: <SDL's error text>".
ShellError error(std::string_view what);

// One SDL event as the shell's own value (opens and closes game pads as they come and go).
ShellEvent translate(const SDL_Event& event);

// The callbacks SDL calls, exposed for tests.
bool event_watch(void* userdata, SDL_Event* event);
std::vector<bool> take_lifecycle();
void dialog_done(void* userdata, const char* const* files, int filter);
std::vector<DialogResult> take_dialog_results();

}  // namespace kh::sdl
