// The application core as the run loop sees it: the fields the shell reads and writes and
// the few operations it calls. The core (and, for tests, a fake) derives from Core.
// No SDL.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/picture.h"
#include "client/core/input.h"          // upward: the core's records the shell fills
#include "client/core/picture_cache.h"  // upward: the core's records the shell fills
#include "client/core/settings.h"       // upward: the core's records the shell fills
#include "client/shell/audio.h"
#include "client/shell/fit.h"
#include "client/shell/layers.h"
#include "client/shell/window.h"
#include "client/touchemu/touchemu.h"

namespace kh::sdl {

using Nanos = std::chrono::nanoseconds;

// The shell services handed to Core::frame, called in this order.
class Shell {
  public:
    struct Pointer {
        bool known = false;
        float x = 0;  // window points
        float y = 0;
        bool focused = false;
    };

    virtual ~Shell() = default;
    virtual bool fixed_surface() = 0;
    virtual WindowMetrics window_metrics() = 0;
    // Applies the mouse grab the game wishes (when the shell allows it), then reports the
    // pointer.
    virtual Pointer pointer(bool grab, const input::Input& input) = 0;
};

// The frame picture: `width` of 640 or more by 480, drawn into with the same helpers as
// every other picture. It starts 640 × 480, opaque black.
struct FramePicture : RgbaPicture {
    FramePicture() : RgbaPicture{opaque_black(640, 480), 640, 480} {}
    FramePicture(RgbaPicture picture, bool ready) : RgbaPicture{std::move(picture)}, ready(ready) {}

    bool ready = false;

    static std::vector<std::uint8_t> opaque_black(std::uint32_t width, std::uint32_t height) {
        std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4, 0);
        for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
        return pixels;
    }
};

// The window's pixels read back for a scripted shot.
struct WindowPixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// What a scripted scene's step of one frame gives back.
struct SceneStep {
    std::vector<std::string> shots;
    bool ended = false;
};

// The command-line options the shell reads.
struct ShellOptions {
    bool touch_emulation = false;
    bool no_grab = false;            // the pointer option that forbids the mouse grab
    std::optional<float> touch_dpi;  // --touch-dpi
};

class Core {
  public:
    virtual ~Core() = default;

    // One application frame: input, screens, game clock, view and cursor. It stores the
    // shell's WindowMetrics in the input record and leaves its requests in the fields below.
    virtual void frame(Nanos step, Shell& shell) = 0;

    // Starts the release check unless an option, the settings or a scripted scene forbids it.
    virtual void start_update_check() = 0;

    // Scripted scenes: whether one runs, its step of this frame (with the picture when the
    // window shows it as it is) and the pictures of a named shot.
    virtual bool scene_running() const = 0;
    virtual SceneStep scene_frame(const FramePicture* picture, bool quit) = 0;
    virtual void capture_shot(std::string_view name, const std::optional<WindowPixels>& pixels) = 0;

    // On going to the background: a game in play gets one pause command for the local
    // player, unless one is pending or the game is paused already.
    virtual void pause_game_for_background() = 0;

    // Writes the settings file's text through the core's storage.
    virtual std::expected<void, std::string> write_settings(std::string_view text) = 0;

    // The touch control mode (2 and 4: the touch emulation drives the pointer).
    virtual std::uint8_t touch_control_mode() const = 0;

    // The text field being typed on, in window points; nothing when none is active.
    virtual std::optional<FloatRect> text_field_area() const = 0;

    settings::Settings settings;
    ShellOptions options;
    std::uint8_t scaling = kScaleAutomatic;
    bool touch_mode = false;
    bool touch_keyboard_wanted = false;
    bool touch_keyboard_companion = false;
    bool text_wanted = false;
    bool touch_platform = false;  // a scene simulates a touch device: never full screen
    // The touch layer: its touch mode and the generation of its controls' picture decide the
    // overlay the shell draws over the frame.
    touchemu::TouchLayer touch;

    struct Warp {
        float x = 0;
        float y = 0;
    };
    std::optional<Warp> warp;                 // taken by the shell
    bool system_cursor = true;                // the host shows the system cursor
    bool quit_requested = false;              // taken by the shell
    int exit_status = 0;                      // the program's once it quits: 1 when a run failed
    bool suspended = false;                   // written by the shell
    std::vector<std::string> open_folders;    // taken by the shell
    std::optional<std::string> window_title;  // taken by the shell
    // Present while the first-run screen exists: its dialog requests, taken by the shell.
    std::optional<std::vector<std::uint8_t>> first_run_dialogs;

    FramePicture picture;
    bool host_composes = false;  // written by the shell at start
    gpu::LayerList layers;       // what the shell's own compositor draws
    core::PictureTable pictures;
    std::shared_ptr<SoundSource> mixer;
    input::Input input;
};

// The start-up's frame statistics, which the loop feeds. The default keeps none.
class FrameStats {
  public:
    virtual ~FrameStats() = default;
    virtual bool enabled() const { return false; }
    virtual void add(int slot, Nanos spent) { (void)slot, (void)spent; }
    virtual bool report(Nanos real_frame, Nanos spent) {
        return (void)real_frame, (void)spent, false;
    }
    virtual void note(std::string_view text) { (void)text; }
};

}  // namespace kh::sdl
