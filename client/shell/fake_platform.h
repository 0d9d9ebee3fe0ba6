// A platform that records what the run loop asks of it and plays back scripted events,
// for tests of the loop without a window system.
#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "client/shell/platform.h"

namespace kh::sdl::testing {

// A renderer that keeps its layer textures as byte arrays and logs every call.
class FakeRenderer : public gpu::LayerRenderer {
  public:
    // Rows are packed without padding, four bytes per pixel, so a row takes w * 4 bytes.
    struct Texture {
        std::uint32_t w = 0, h = 0;
        std::vector<std::uint8_t> rgba;
    };
    // The log is borrowed and must not be null, as the methods write to it without a check.
    explicit FakeRenderer(std::vector<std::string>* log) : log_(log) {}

    bool target_fails = false;
    bool textures_fail = false;
    // A texture's handle is its index here. Destroyed ones leave an empty slot, so the other
    // handles stay valid.
    std::vector<std::optional<Texture>> textures;

    bool begin_target() override {
        // Logged before the outcome is decided, so a failed attempt shows in the log as well.
        log_->push_back("gpu target");
        return !target_fails;
    }
    std::optional<std::size_t> create_texture(std::uint32_t w, std::uint32_t h) override {
        log_->push_back("create " + size(w, h));
        // A failed creation uses up no index.
        if (textures_fail) return std::nullopt;
        // Widening w first keeps the product from being computed in 32 bits. The bytes start at
        // zero.
        textures.push_back(Texture{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)});
        return textures.size() - 1;
    }
    void destroy_texture(std::size_t t) override {
        log_->push_back("destroy " + std::to_string(t));
        // An index that was never handed out throws here, while destroying a texture twice only
        // adds a log entry.
        textures.at(t).reset();
    }
    void update_texture(std::size_t t, gpu::Span a, const std::uint8_t* pixels,
                        std::size_t pitch) override {
        log_->push_back("upload " + std::to_string(t) + " " + std::to_string(a.x) + "," +
                        std::to_string(a.y) + " " + size(a.w, a.h) + " pitch " +
                        std::to_string(pitch));
        // Uploading to a destroyed texture throws, because its slot is empty.
        Texture& tex = textures.at(t).value();
        // Copies row by row, since the source steps by pitch and the texture by its own width. In
        // a texture 8 wide, a span at 2,1 starts at byte (1 * 8 + 2) * 4 = 40. The span must lie
        // inside the texture.
        for (std::uint32_t y = 0; y < a.h; ++y)
            std::copy_n(pixels + y * pitch, std::size_t{a.w} * 4,
                        tex.rgba.begin() + ((std::size_t{a.y} + y) * tex.w + a.x) * 4);
    }
    void draw_texture(std::size_t t, gpu::Rect clip, gpu::Span source,
                      gpu::DrawRect where) override {
        // Cuts the fraction off, so 10.9 is logged as 10 and the expected lines stay short.
        auto n = [](double v) { return std::to_string(static_cast<long long>(v)); };
        // The clip is logged by its corners and the source only by its size.
        log_->push_back("draw " + std::to_string(t) + " clip " + std::to_string(clip.x0) + "," +
                        std::to_string(clip.y0) + "," + std::to_string(clip.x1) + "," +
                        std::to_string(clip.y1) + " from " + size(source.w, source.h) + " to " +
                        n(where.x) + "," + n(where.y) + " " + n(where.w) + "x" + n(where.h));
    }

  private:
    static std::string size(std::uint32_t w, std::uint32_t h) {
        return std::to_string(w) + "x" + std::to_string(h);
    }
    std::vector<std::string>* log_;
};

// Calls are answered from the public fields, which a test fills in before or during the run, and
// the order of the calls can be read from log.
class FakePlatform : public Platform {
  public:
    std::vector<std::string> log;                // one entry per call that changes something
    // The names looked up are init, window, renderer, audio and texture. An entry stays in the
    // map, so the call fails each time until the test removes it.
    std::map<std::string, std::string> fail;     // call name -> error text
    std::deque<std::vector<ShellEvent>> events;  // one list per frame
    std::deque<std::vector<bool>> lifecycle;     // one list per frame
    std::vector<DialogResult> dialog_results;
    // Answers for both the primary display and the window's display.
    std::optional<DesktopMode> desktop = DesktopMode{1920, 1080, 1};
    Size window{};
    float density = 1;
    std::shared_ptr<AudioPull> pull;
    Nanos clock{0};
    // Writes into the same log, so renderer and platform calls appear in one order. It keeps the
    // address of log, so a copied platform would have a renderer that still writes to the first
    // one's log.
    FakeRenderer renderer{&log};
    std::optional<Shell::Pointer> pointer = Shell::Pointer{true, 10, 20, true};
    std::optional<Image> overlay;
    // What a test changes once a frame's events are done (the window's size, the pointer):
    // one entry per frame.
    std::deque<std::function<void(FakePlatform&)>> changes;

    // Every reading moves the clock on by 1 ms, starting at 1 ms, so the time between two readings
    // depends only on the number of calls.
    Nanos now() override { return clock += Nanos{1'000'000}; }
    // Logs whole milliseconds, 16,666,667 ns as 16, and leaves the clock alone.
    void sleep(Nanos time) override { log.push_back(fmt("sleep", time.count() / 1'000'000)); }

    std::expected<void, ShellError> init(bool audio, std::uint32_t frames) override {
        log.push_back(std::string("init") + (audio ? " audio " : " ") + std::to_string(frames));
        return failure("init");
    }
    bool has_direct_touch() override { return false; }
    void stop_touch_mouse_synthesis() override { log.push_back("no touch mouse"); }
    std::optional<DesktopMode> primary_desktop() override { return desktop; }
    std::expected<void, ShellError> create_window(const std::string& title, Size size,
                                                  std::uint32_t flags) override {
        log.push_back("window " + title + " " + fmt2(size) + " flags " + std::to_string(flags));
        // The size is kept even if the call is set to fail.
        window = size;
        return failure("window");
    }
    void set_icon(const Image& icon) override {
        log.push_back("icon " + std::to_string(icon.width) + "x" + std::to_string(icon.height));
    }
    float pixel_density() override { return density; }
    void set_minimum_size(Size s) override { log.push_back("minimum " + fmt2(s)); }
    std::optional<DesktopMode> window_desktop() override { return desktop; }
    void set_window_size(Size s) override {
        log.push_back("size " + fmt2(s));
        // window_size_pixels works from this value, so the new size shows at once.
        window = s;
    }
    void center_window() override { log.push_back("centre"); }
    std::expected<void, ShellError> create_renderer(Size picture, bool vsync) override {
        log.push_back("renderer " + fmt2(picture) + (vsync ? " vsync" : ""));
        return failure("renderer");
    }
    void start_text_input() override { log.push_back("text input"); }
    std::expected<std::optional<AudioDeviceFormat>, ShellError> open_audio(
        std::uint32_t rate, std::shared_ptr<AudioPull> p) override {
        log.push_back("audio " + std::to_string(rate));
        // On failure the pull object is not kept, so pull stays as it was.
        if (auto f = failure("audio"); !f) return std::unexpected(f.error());
        pull = std::move(p);
        // The same format comes back whatever rate was asked for.
        return AudioDeviceFormat{48000, 2, 480};
    }

    std::optional<ShellEvent> next_event() override {
        // An emptied list stays at the front until take_lifecycle removes it. Until then the
        // answer is nothing, which keeps the next frame's events from running into this one.
        if (events.empty() || events.front().empty()) return std::nullopt;
        ShellEvent e = events.front().front();
        events.front().erase(events.front().begin());
        return e;
    }
    std::string scancode_name(std::uint32_t) override { return "Name"; }
    // Marks the end of a frame's events, so the loop has to call it once a frame, after next_event
    // has run dry. A second call would skip a frame of the script.
    std::vector<bool> take_lifecycle() override {
        if (!events.empty()) events.pop_front();  // the frame's events are done
        if (!changes.empty()) {
            // Taken off the queue before it runs, so a change may itself queue further ones. An
            // empty function stands for a frame without a change.
            auto change = std::move(changes.front());
            changes.pop_front();
            if (change) change(*this);
        }
        if (lifecycle.empty()) return {};
        auto l = lifecycle.front();
        lifecycle.pop_front();
        return l;
    }
    std::vector<DialogResult> take_dialog_results() override {
        // Leaves the list empty, so each result is handed out once.
        return std::exchange(dialog_results, {});
    }
    bool screen_keyboard_shown() override { return false; }
    Size window_size_pixels() override {
        // Fractions are cut off: 801 points at density 1.5 give 1201 pixels.
        return {std::uint32_t(window.w * density), std::uint32_t(window.h * density)};
    }
    SafeArea safe_area_pixels() override {
        // The safe area is the whole window, with no insets.
        Size px = window_size_pixels();
        return {0, 0, px.w, px.h};
    }
    bool has_input_focus() override { return true; }
    void set_mouse_grab(bool grab) override { log.push_back(grab ? "grab" : "release"); }
    std::optional<Shell::Pointer> mouse() override { return pointer; }
    // Logs one number, the sum of both coordinates: a warp to 10,20 reads "warp 30".
    void warp_mouse(float x, float y) override { log.push_back(fmt("warp", int(x + y))); }
    void set_fullscreen(bool on) override { log.push_back(on ? "fullscreen" : "windowed"); }
    void open_url(const std::string& address) override { log.push_back("open " + address); }
    void set_text_input_area(std::optional<IntRect> a) override {
        // Only the left edge and the width are logged, so a change of y or height alone gives the
        // same line.
        log.push_back(a ? "text area " + std::to_string(a->x) + "," + std::to_string(a->w)
                        : "no text area");
    }
    void open_dialog(std::uint8_t request) override { log.push_back(fmt("dialog", request)); }
    void set_title(const std::string& title) override { log.push_back("title " + title); }
    void show_cursor(bool shown) override { log.push_back(shown ? "cursor" : "no cursor"); }
    std::expected<void, ShellError> set_picture_size(Size s) override {
        log.push_back("texture " + fmt2(s));
        return failure("texture");
    }
    void draw_picture(const FramePicture&, ScreenRect r,
                      std::optional<std::uint32_t> sharp) override {
        // The picture's content is not logged, only where it goes and the sharp value if there is
        // one.
        log.push_back("draw " + std::to_string(r.x) + "," + std::to_string(r.y) + " " +
                      std::to_string(r.w) + "x" + std::to_string(r.h) +
                      (sharp ? " sharp " + std::to_string(*sharp) : ""));
    }
    gpu::LayerRenderer& layer_renderer() override { return renderer; }
    void draw_composed(ScreenRect r, std::optional<std::uint32_t> sharp) override {
        log.push_back("draw composed " + std::to_string(r.x) + "," + std::to_string(r.y) + " " +
                      std::to_string(r.w) + "x" + std::to_string(r.h) +
                      (sharp ? " sharp " + std::to_string(*sharp) : ""));
    }
    void set_overlay(std::optional<Image> o) override {
        // Only clearing an overlay that is not there is passed over; setting the same image again
        // is still logged.
        if (!o && !overlay) return;  // nothing changes
        log.push_back(o ? "overlay " + std::to_string(o->width) + "x" + std::to_string(o->height)
                        : "no overlay");
        overlay = std::move(o);
    }
    // A fixed picture of one pixel, enough to tell that pixels were read.
    std::optional<WindowPixels> read_back() override { return WindowPixels{1, 1, {1, 2, 3, 4}}; }
    void present() override { log.push_back("present"); }
    void close_audio() override {
        log.push_back("close audio");
        // Gives up the platform's share of the object, so a test can check that closing released
        // it.
        pull.reset();
    }
    void destroy_renderer() override { log.push_back("destroy renderer"); }
    void destroy_window() override { log.push_back("destroy window"); }
    void quit() override { log.push_back("quit"); }

  private:
    // Callers log first and ask this afterwards, so a failing call still appears in the log.
    std::expected<void, ShellError> failure(const std::string& call) {
        if (auto it = fail.find(call); it != fail.end())
            return std::unexpected(ShellError{it->second});
        return {};
    }
    static std::string fmt(const char* what, long long n) {
        // The brackets make the right side a std::string first; two plain character pointers could
        // not be added.
        return what + (" " + std::to_string(n));
    }
    static std::string fmt2(Size s) { return std::to_string(s.w) + "x" + std::to_string(s.h); }
};

}  // namespace kh::sdl::testing
