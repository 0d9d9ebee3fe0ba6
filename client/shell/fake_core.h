// The shell tests' fake core: it draws a moving bar into the picture, counts what the
// shell asks of it and quits after a number of frames.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "client/shell/core.h"

namespace kh::sdl::testing {

class FakeCore : public Core {
  public:
    // The log is borrowed and may be null, which turns logging off. Otherwise it must outlive the
    // core, because the destructor writes to it too.
    explicit FakeCore(std::vector<std::string>* log = nullptr, int quit_after = 3)
        : log_(log), quit_after_(quit_after) {
        picture.pixels.assign(640 * 480 * 4, 0);
        picture.ready = true;
    }
    // Logged so that a test can see where the core's end falls among the other calls.
    ~FakeCore() override { note("core dropped"); }

    void frame(Nanos step, Shell& shell) override {
        steps.push_back(step);
        note("core frame");
        shell.fixed_surface();
        input.metrics = shell.window_metrics();
        // Uses the input after its metrics were refreshed, so these two lines keep their order.
        pointer = shell.pointer(true, input);
        // Four bytes per pixel. The bar is one column wide and moves 8 columns a frame: at frames
        // == 2 it is column 16, and it wraps at the picture's width.
        for (std::size_t i = 0; i < picture.pixels.size(); i += 4) {
            std::uint32_t x = (i / 4) % picture.width;
            picture.pixels[i] = x == (frames * 8) % picture.width ? 255 : 0;
            picture.pixels[i + 3] = 255;
        }
        // Runs after painting but before the count, so the hook sees 0 in the first frame.
        if (on_frame) on_frame(*this);
        // With the default of 3, the third call asks to quit.
        if (++frames >= quit_after_) quit_requested = true;
    }
    void start_update_check() override { note("update check"); }
    bool scene_running() const override { return scripted; }
    SceneStep scene_frame(const FramePicture* p, bool quit) override {
        note(std::string("scene frame") + (p ? " with picture" : "") + (quit ? " quit" : ""));
        // Once the scripted steps run out, each further call gets a default step.
        return scene_steps.empty() ? SceneStep{} : take_scene_step();
    }
    void capture_shot(std::string_view name, const std::optional<WindowPixels>& pixels) override {
        note("shot " + std::string(name) + (pixels ? " with pixels" : ""));
    }
    void pause_game_for_background() override { ++pauses; }
    std::expected<void, std::string> write_settings(std::string_view text) override {
        // The count, the text and the log entry are kept even when the write is set to fail.
        ++settings_writes;
        written = std::string(text);
        note("settings written");
        if (settings_error) return std::unexpected(*settings_error);
        return {};
    }
    std::uint8_t touch_control_mode() const override { return control_mode; }
    std::optional<FloatRect> text_field_area() const override { return field; }

    int frames = 0;
    int pauses = 0;
    int settings_writes = 0;
    std::string written;
    std::optional<std::string> settings_error;
    bool scripted = false;
    std::vector<SceneStep> scene_steps;
    std::uint8_t control_mode = 0;
    std::optional<FloatRect> field;
    std::vector<Nanos> steps;
    Shell::Pointer pointer;
    std::function<void(FakeCore&)> on_frame;

  private:
    SceneStep take_scene_step() {
        SceneStep s = scene_steps.front();
        scene_steps.erase(scene_steps.begin());
        return s;
    }
    void note(const std::string& what) {
        if (log_) log_->push_back(what);
    }
    std::vector<std::string>* log_;
    int quit_after_;
};

}  // namespace kh::sdl::testing
