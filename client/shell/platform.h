// The platform seam: everything the run loop needs of the window system, as one interface
// over the shell's own types. The SDL 3 backend implements it for the program; a fake
// implements it for tests. No SDL here.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/shell/audio.h"
#include "client/shell/core.h"
#include "client/shell/events.h"
#include "client/shell/fit.h"
#include "client/shell/gpu.h"
#include "client/shell/services.h"
#include "client/shell/window.h"

namespace kh::sdl {

// A failure of the window system: the failing function's name, ": " and its error text,
// as in "SDL_CreateWindow: No available video device".
struct ShellError {
    std::string text;
    friend bool operator==(const ShellError&, const ShellError&) = default;
};
inline const std::string& message(const ShellError& e) { return e.text; }

enum WindowFlag : std::uint32_t {
    kResizable = 1,
    kHighPixelDensity = 2,
    kFullscreen = 4,
    kAlwaysOnTop = 8,
    kNotFocusable = 16,
};

struct DesktopMode {
    std::uint32_t w = 0;  // pixels
    std::uint32_t h = 0;
    float density = 1;  // at least 1
};

// The device's own format, each part absent when the system does not say.
struct AudioDeviceFormat {
    std::int32_t rate = 0;
    std::int32_t channels = 0;
    std::int32_t sample_frames = 0;
};

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

class Platform {
  public:
    virtual ~Platform() = default;

    // Clock and sleep.
    virtual Nanos now() = 0;  // monotonic
    virtual void sleep(Nanos time) = 0;

    // Start-up.
    virtual std::expected<void, ShellError> init(bool audio, std::uint32_t sample_frames) = 0;
    virtual bool has_direct_touch() = 0;
    virtual void stop_touch_mouse_synthesis() = 0;
    virtual std::optional<DesktopMode> primary_desktop() = 0;
    virtual std::expected<void, ShellError> create_window(const std::string& title, Size size,
                                                          std::uint32_t flags) = 0;
    virtual void set_icon(const Image& icon) = 0;
    virtual float pixel_density() = 0;  // values of 0 or less count as 1
    virtual void set_minimum_size(Size points) = 0;
    virtual std::optional<DesktopMode> window_desktop() = 0;
    virtual void set_window_size(Size points) = 0;
    virtual void center_window() = 0;
    virtual std::expected<void, ShellError> create_renderer(Size picture, bool vsync) = 0;
    virtual void start_text_input() = 0;
    // Opens the default playback device pulling from `pull` on the audio thread.
    virtual std::expected<std::optional<AudioDeviceFormat>, ShellError> open_audio(
        std::uint32_t rate, std::shared_ptr<AudioPull> pull) = 0;

    // Each frame.
    virtual std::optional<ShellEvent> next_event() = 0;
    virtual std::string scancode_name(std::uint32_t scancode) = 0;
    virtual std::vector<bool> take_lifecycle() = 0;  // true: to the background
    virtual std::vector<DialogResult> take_dialog_results() = 0;
    virtual bool screen_keyboard_shown() = 0;
    virtual Size window_size_pixels() = 0;
    virtual SafeArea safe_area_pixels() = 0;
    virtual bool has_input_focus() = 0;
    virtual void set_mouse_grab(bool grab) = 0;
    virtual std::optional<Shell::Pointer> mouse() = 0;  // when the pointer is over the window
    virtual void warp_mouse(float x, float y) = 0;
    virtual void set_fullscreen(bool on) = 0;
    virtual void open_url(const std::string& address) = 0;
    virtual void set_text_input_area(std::optional<IntRect> area) = 0;
    virtual void open_dialog(std::uint8_t request) = 0;
    virtual void set_title(const std::string& title) = 0;
    virtual void show_cursor(bool shown) = 0;
    virtual std::expected<void, ShellError> set_picture_size(Size picture) = 0;
    // With a sharp factor k the picture is first enlarged k times with nearest sampling, then
    // reduced linearly into `where`.
    virtual void draw_picture(const FramePicture& picture, ScreenRect where,
                              std::optional<std::uint32_t> sharp) = 0;
    // The renderer's target and layer textures, for the shell's own compositor.
    virtual gpu::LayerRenderer& layer_renderer() = 0;
    // What the compositor drew into the target, drawn into `where` as draw_picture does.
    virtual void draw_composed(ScreenRect where, std::optional<std::uint32_t> sharp) = 0;
    // The picture drawn over the whole window after the frame's picture, on either path; none
    // removes it. A picture whose bytes are not its width · height · 4 changes nothing.
    virtual void set_overlay(std::optional<Image> overlay) = 0;
    virtual std::optional<WindowPixels> read_back() = 0;
    virtual void present() = 0;

    // Shut-down, in this order.
    virtual void close_audio() = 0;
    virtual void destroy_renderer() = 0;
    virtual void destroy_window() = 0;
    virtual void quit() = 0;
};

}  // namespace kh::sdl
