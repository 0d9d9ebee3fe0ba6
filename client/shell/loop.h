// The windowed main loop over the platform seam: start-up, one frame after another, and
// shut-down. No SDL: `sdl::run` (sdl.h) drives it with the SDL backend.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "client/shell/core.h"
#include "client/shell/platform.h"

namespace kh::sdl {

struct RunConfig {
    std::string title;
    std::optional<std::uint32_t> ui_scale;
    std::optional<std::string> script_window;  // KEELHAVEN_SCRIPT_WINDOW
    std::optional<std::string> compositor;     // KEELHAVEN_COMPOSITOR
    FrameStats* stats = nullptr;               // none: no statistics
    // Diagnostics for standard error, one line each without its line break.
    std::function<void(std::string_view)> error_line;
};

// The frame time of a scripted run: 0 for its first frame, else a sixtieth of a second
// rounded up to a whole nanosecond.
Nanos fixed_frame_time(bool first_frame);

// Runs until the player, the core or the scripted scene asks to quit, and gives the exit
// status the core asked for. Fails only when the window system, the window, the renderer or
// the picture texture cannot be made; the core is dropped last in every case.
std::expected<int, ShellError> run_loop(std::unique_ptr<Core> core, Platform& platform,
                                        RunConfig config);

// The window icon: a small RGBA picture drawn here, so the program carries no image file.
Image window_icon();

// On going to the background and coming back (the life-cycle events).
void on_background(Core& core, const std::function<void(std::string_view)>& error_line);
void on_foreground(Core& core);

// The touch side bars over a transparent canvas of the window's pixel size; none unless
// touch mode is on and the bars show.
std::optional<Image> overlay_picture(const Core& core, const WindowMetrics& window);

// Whether the touch controls drive the pointer (control modes 2 and 4).
bool touch_controls_active(const Core& core);

// Writes the settings unless the first-run screen exists; a failure is printed.
void save_settings(Core& core, const std::function<void(std::string_view)>& error_line);

}  // namespace kh::sdl
