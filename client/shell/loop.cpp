/*
 * Runs the shell's window from start-up to shut-down on top of a Platform and a Core. run_loop
 * builds one Run, which makes the window, renderer and sound, repeats frame() until it gives
 * false, and then takes down what was made. In a frame, platform events are turned into the core's
 * input, the core runs once, and what it left in its fields (warp, title, folders, quit) is
 * carried out before the picture is drawn and presented. ShellState remembers what the platform
 * was last told, so most calls are made only on a change. The free functions at the end handle
 * settings, the background and the icon.
 */
#include "client/shell/loop.h"

#include <fmt/core.h>
#include <cmath>
#include <cstdio>

#include "base/result.h"

namespace kh::sdl {

namespace {

// Between dormant rounds the loop looks for events and life-cycle changes about twenty times a
// second at most.
constexpr Nanos kDormantSleep{50'000'000};

// A mixer for a core that brings none: the device still runs, silent.
class Silence : public SoundSource {
  public:
    void mix_locked(std::span<std::int16_t>) override {}
    void set_muted(bool) override {}
};

std::shared_ptr<SoundSource> mixer_of(Core& core) {
    if (!core.mixer) core.mixer = std::make_shared<Silence>();
    return core.mixer;
}

// Negative fields are printed as 0, and a missing format as "none".
std::string format_text(const std::optional<AudioDeviceFormat>& f) {
    if (!f) return "none";
    auto part = [](std::int32_t v) { return v < 0 ? 0 : v; };
    return fmt::format("({}, {}, {})", part(f->rate), part(f->channels), part(f->sample_frames));
}

// The run's per-window state, also the shell services object of Core::frame.
class ShellState : public Shell {
  public:
    // The touch options are copied here once. A later change to the core's options does not reach
    // these copies.
    ShellState(Platform& platform, const Core& core) : platform_(platform) {
        touch_dpi = core.options.touch_dpi;
        touch_emulation = core.options.touch_emulation;
    }

    bool fixed_surface() override { return false; }

    // Window size, density and safe area are asked of the platform anew at each call, while the
    // picture size is the last one applied. Without a touch_dpi option the touch density follows
    // the window: density 2 gives 280.
    WindowMetrics window_metrics() override {
        WindowMetrics m;
        Size px = platform_.window_size_pixels();
        m.window_w = px.w;
        m.window_h = px.h;
        m.density = density();
        m.safe = platform_.safe_area_pixels();
        m.touch_density = touch_dpi ? *touch_dpi : 140.0f * m.density;
        m.picture_w = picture.w;
        m.picture_h = picture.h;
        m.scale_mode = scale_mode;
        return m;
    }

    // The core calls this from within its frame, after frame() has set grab_wanted. The grab is
    // let go while the window lacks focus or a GUI key is held, and taken again at the first call
    // where neither holds. The platform hears of it only when the outcome changes.
    Pointer pointer(bool grab, const input::Input& input) override {
        bool focused = platform_.has_input_focus();
        bool gui_held = input.is_held(InputKey::of(KeyKind::LeftGui)) ||
                        input.is_held(InputKey::of(KeyKind::RightGui));
        bool apply = grab && grab_wanted && focused && !gui_held;
        if (apply != grab_applied) {
            platform_.set_mouse_grab(apply);
            grab_applied = apply;
        }
        Pointer p = platform_.mouse().value_or(Pointer{});
        p.focused = focused;
        return p;
    }

    // Callers divide by this, so a density that is zero, negative or not a number becomes 1.
    float density() {
        float d = platform_.pixel_density();
        return d > 0 ? d : 1.0f;
    }

    float rel_x = 0;
    float rel_y = 0;
    Size picture{640, 480};  // last applied
    std::optional<float> touch_dpi;
    bool grab_applied = false;
    bool grab_wanted = false;
    bool fullscreen_applied = false;
    bool cursor_shown = true;
    bool touch_emulation = false;
    // Starts true because start() has already begun text input by the time this object is made.
    bool text_input_started = true;
    std::uint8_t scale_mode = kScaleAutomatic;
    std::optional<IntRect> text_area;
    // What the overlay was last built for: 2 not built yet, 1 shown, 0 hidden; the touch
    // controls' generation and the window's pixel size.
    std::uint8_t overlay_state = 2;
    std::uint64_t overlay_generation = 0;
    Size overlay_window{};

  private:
    Platform& platform_;
};

// Owns the core and borrows the platform, which must outlive it. config_.stats may point at this
// object's own no_stats_, so a Run has to stay where it was built.
class Run {
  public:
    Run(std::unique_ptr<Core> core, Platform& platform, RunConfig config)
        : core_(std::move(core)), p_(platform), config_(std::move(config)) {
        if (!config_.error_line)
            config_.error_line = [](std::string_view line) {
                // A string_view need not end in a null byte, so the length is passed along.
                std::fprintf(stderr, "%.*s\n", int(line.size()), line.data());
            };
        if (!config_.stats) config_.stats = &no_stats_;
    }

    std::expected<int, ShellError> run() {
        auto started = start();
        if (!started) {
            shut_down();
            return std::unexpected(std::move(started.error()));
        }
        auto ran = frames();
        // Read before shut_down(), which drops the core.
        const int status = core().exit_status;
        shut_down();
        if (!ran) return std::unexpected(std::move(ran.error()));
        return status;
    }

  private:
    std::expected<void, ShellError> start();
    std::expected<void, ShellError> frames();
    // One frame; false when the loop ends.
    std::expected<bool, ShellError> frame();
    std::expected<void, ShellError> present_picture();
    void refresh_overlay(const WindowMetrics& window);
    void draw_picture();
    void resize_for_picture(const WindowMetrics& window, Size picture);
    void apply_requests();
    void open_address(const std::string& address);
    void shut_down();

    Core& core() { return *core_; }
    void error(std::string_view line) { config_.error_line(line); }

    std::unique_ptr<Core> core_;
    Platform& p_;
    RunConfig config_;
    FrameStats no_stats_;
    std::unique_ptr<ShellState> state_;
    EventApplier events_;
    std::shared_ptr<AudioStats> audio_stats_ = std::make_shared<AudioStats>();
    // These three flags record how far start() came, so that shut_down() undoes just that much
    // after an early failure.
    bool audio_open_ = false;
    bool window_made_ = false;
    bool renderer_made_ = false;
    bool scripted_ = false;
    bool script_window_ = false;
    bool first_frame_ = true;
    Nanos previous_{};
    // Set by present_picture() and read later in the same frame, when drawing and when deciding
    // whether a scene gets the picture.
    PictureFit fit_;
    gpu::LayerCache layer_cache_;
};

// A failure of the window system, window or renderer returns at once and run() cleans up. state_
// is made at the end, so frames() may rely on it only after a success.
std::expected<void, ShellError> Run::start() {
    core().start_update_check();
    scripted_ = core().scene_running();
    KH_TRY(p_.init(!scripted_, kDeviceSampleFrames));
    if (p_.has_direct_touch() || core().options.touch_emulation) p_.stop_touch_mouse_synthesis();

    std::uint32_t s = config_.ui_scale.value_or(1);
    Size size{640 * s, 480 * s};
    if (scripted_ && config_.script_window) {
        std::optional<Size> desktop;
        if (auto mode = p_.primary_desktop()) desktop = Size{mode->w, mode->h};
        // A size that is refused costs an error line and leaves 640 by 480 in place.
        // script_window_ then stays false, which later lets the window follow the picture and
        // keeps the touch overlay off.
        auto asked = script_window(*config_.script_window, desktop);
        if (asked) {
            size = *asked;
            script_window_ = true;
        } else {
            error(asked.error());
        }
    }

    std::uint32_t flags = scripted_ ? kAlwaysOnTop | kNotFocusable : kResizable | kHighPixelDensity;
    bool fullscreen = !scripted_ && core().settings.fullscreen && !core().touch_platform;
    if (fullscreen) flags |= kFullscreen;
    KH_TRY(p_.create_window(config_.title, size, flags));
    window_made_ = true;
    p_.set_icon(window_icon());

    if (!scripted_) {
        float d = p_.pixel_density();
        if (!(d > 0)) d = 1;
        // Window sizes are in units of density pixels. Rounding up keeps 640 pixels in reach: at
        // density 1.5 the width is 427 units, or 640.5 pixels, where 426 would give 639.
        p_.set_minimum_size({ceil_at_least_one(640 / d), ceil_at_least_one(480 / d)});
        // An explicit scale keeps the size the window was created with. Otherwise the factor comes
        // from the desktop in real pixels: 1920 by 1080 at density 1 gives 2, so 1280 by 960.
        if (!config_.ui_scale) {
            if (auto mode = p_.window_desktop()) {
                double pd = std::max(double{mode->density}, 1.0);
                std::uint32_t k =
                    desktop_factor(std::int64_t(mode->w * pd), std::int64_t(mode->h * pd), pd);
                p_.set_window_size({saturate_u32(std::ceil(k * 640.0 / d)),
                                    saturate_u32(std::ceil(k * 480.0 / d))});
            }
        }
        // Comes after the resize, which would otherwise leave the window off centre.
        p_.center_window();
    }

    // The same size as ShellState::picture starts with, so the first frame asks for a new picture
    // size only if the core's picture differs.
    KH_TRY(p_.create_renderer({640, 480}, true));
    renderer_made_ = true;
    p_.start_text_input();

    // Sound is optional: a failure is printed and noted, audio_open_ stays false, and start-up
    // goes on.
    if (!scripted_) {
        auto pull = std::make_shared<AudioPull>(mixer_of(core()), audio_stats_);
        auto opened = p_.open_audio(kSampleRate, pull);
        std::string note;
        if (opened) {
            audio_open_ = true;
            note = "audio device (rate, channels, sample frames): " + format_text(*opened);
        } else {
            note = "no sound: " + opened.error().text;
            error(note);
        }
        config_.stats->note(note);
    }

    state_ = std::make_unique<ShellState>(p_, core());
    state_->fullscreen_applied = fullscreen;
    core().host_composes = config_.compositor == "gpu";
    return {};
}

std::expected<void, ShellError> Run::frames() {
    while (KH_TRY(frame())) {
    }
    return {};
}

std::expected<bool, ShellError> Run::frame() {
    ShellState& st = *state_;
    Core& c = core();

    // 1. Time step.
    Nanos now = p_.now();
    // The first frame has no predecessor and counts as 0, as does a clock that went backwards.
    // Scripted runs step by a fixed time, but the statistics still get the real one.
    Nanos real = first_frame_ ? Nanos{0} : std::max(now - previous_, Nanos{0});
    Nanos step = scripted_ ? fixed_frame_time(first_frame_) : real;
    previous_ = now;
    first_frame_ = false;

    // 2. Frame set-up.
    st.scale_mode = c.scaling == kScaleSharp   ? kScaleSharp
                    : c.scaling == kScaleWhole ? kScaleWhole
                                               : kScaleAutomatic;
    // Taken before the life-cycle step, so the frame that goes to the background still runs the
    // core once and dormancy begins with the next. A dormant round that learns of the return
    // carries on as a full frame at once.
    bool backgrounded_at_start = c.suspended;
    st.rel_x = st.rel_y = 0;
    bool emulation_drives = st.touch_emulation && touch_controls_active(c);
    Size px = p_.window_size_pixels();
    float d = st.density();
    events_.begin_frame({emulation_drives, c.touch_mode || emulation_drives, px.w / d, px.h / d});

    // 3. Events.
    auto name = [this](std::uint32_t code) { return p_.scancode_name(code); };
    while (auto event = p_.next_event()) events_.apply(*event, c.input, name);
    FrameEvents seen = events_.end_frame(c.input);
    st.rel_x = seen.xrel;
    st.rel_y = seen.yrel;
    bool quit = seen.quit;

    // 4. Dialog results.
    for (DialogResult& r : p_.take_dialog_results()) c.input.push_dialog_result(std::move(r.path));

    // 5. The on-screen keyboard went away.
    if (seen.screen_keyboard == false && st.text_input_started && c.touch_mode &&
        !p_.screen_keyboard_shown()) {
        // Unless the core asks for the keyboard again in this frame, apply_requests() then sees
        // the difference and clears text_input_started, so a later wish starts text input anew.
        c.touch_keyboard_wanted = false;
        c.touch_keyboard_companion = false;
    }

    // 6. Life cycle.
    for (bool to_background : p_.take_lifecycle()) {
        if (to_background)
            on_background(c, config_.error_line);
        else
            on_foreground(c);
    }

    // 7. Dormant in the background: no core frame, no drawing.
    if (backgrounded_at_start && c.suspended) {
        // A quit in the background still writes the settings, but runs no core frame and draws
        // nothing.
        if (quit) {
            save_settings(c, config_.error_line);
            return false;
        }
        p_.sleep(kDormantSleep);
        return true;
    }

    // 8-9. The core's frame.
    st.grab_wanted = c.settings.mouse_lock && !c.options.touch_emulation && !c.options.no_grab;
    Nanos frame_start = p_.now();
    c.frame(step, st);

    // 10-18. What the core asks of the window.
    apply_requests();
    // Joins the player's quit with the core's. A quitting frame writes the settings and is still
    // drawn and presented, even when suspended; a suspended frame without a quit ends before
    // drawing.
    quit |= c.quit_requested;
    c.quit_requested = false;
    if (auto title = std::exchange(c.window_title, std::nullopt)) p_.set_title(*title);
    if (c.system_cursor != st.cursor_shown) {
        p_.show_cursor(c.system_cursor);
        st.cursor_shown = c.system_cursor;
    }

    // 19.
    if (quit)
        save_settings(c, config_.error_line);
    else if (c.suspended)
        return true;

    // 20. Picture.
    KH_TRY(present_picture());

    // 21. Scripted scene.
    bool scene_ended = false;
    if (scripted_) {
        // The scene gets the picture only if the window has the size the script asked for or shows
        // it at scale 1; otherwise it gets null.
        bool as_shown = script_window_ || fit_.scale == 1.0f;
        SceneStep scene = c.scene_frame(as_shown ? &c.picture : nullptr, quit);
        // Shots are read back after drawing and before the present, while the frame is still in
        // the renderer.
        for (const std::string& shot : scene.shots) c.capture_shot(shot, p_.read_back());
        scene_ended = scene.ended;
    }

    // 22-23. Statistics and present.
    if (config_.stats->report(real, p_.now() - frame_start) && audio_open_)
        config_.stats->note(audio_stats_line(*audio_stats_));
    Nanos present_start = p_.now();
    p_.present();
    if (config_.stats->enabled()) config_.stats->add(10, p_.now() - present_start);

    return !quit && !scene_ended;
}

// One-time requests are taken out of the core as they are read, so none is carried out twice.
// Lasting wishes are compared with what ShellState last applied.
void Run::apply_requests() {
    ShellState& st = *state_;
    Core& c = core();
    // A warp that comes without focus or in a scripted run is dropped, not kept for later.
    if (auto warp = std::exchange(c.warp, std::nullopt))
        if (!scripted_ && p_.has_input_focus()) p_.warp_mouse(warp->x, warp->y);

    bool fullscreen = c.settings.fullscreen && !c.touch_platform && !scripted_;
    if (fullscreen != st.fullscreen_applied) {
        p_.set_fullscreen(fullscreen);
        st.fullscreen_applied = fullscreen;
    }

    for (const std::string& address : std::exchange(c.open_folders, {})) open_address(address);

    if (c.touch_keyboard_wanted != st.text_input_started && (c.touch_mode || c.text_wanted)) {
        st.text_input_started = c.touch_keyboard_wanted;
        if (st.text_input_started) p_.start_text_input();
    }

    // Stays empty when no field is active, which clears the platform's area. A field from 10.5 to
    // 30.5 covers pixels 10 up to 31, so it starts at 10 and is 21 wide.
    std::optional<IntRect> area;
    if (c.input.metrics.scale_mode != kNoWindow)
        if (auto field = c.text_field_area()) area = covering_pixels(*field);
    if (area != st.text_area) {
        p_.set_text_input_area(area);
        st.text_area = area;
    }

    // Only the list is emptied; the optional keeps its value, and save_settings() goes on treating
    // this as a first run.
    if (c.first_run_dialogs)
        for (std::uint8_t request : std::exchange(*c.first_run_dialogs, {}))
            p_.open_dialog(request);
}

void Run::open_address(const std::string& address) {
    if (!openable_folder(address)) {
        error(fmt::format("can't open the folder: {} is not a folder on this computer", address));
        return;
    }
    p_.open_url(address);
}

// The shell's own compositor draws the layers when asked to and able; otherwise the core's
// picture is shown. The touch controls' overlay is drawn over either.
std::expected<void, ShellError> Run::present_picture() {
    ShellState& st = *state_;
    FramePicture& picture = core().picture;
    Size size{picture.width, picture.height};
    // The window is resized before st.picture is updated, so the metrics handed over still hold
    // the old picture size beside the new one. They are read again below because the window may
    // have changed.
    if (size != st.picture) {
        KH_TRY(p_.set_picture_size(size));
        if (!script_window_) resize_for_picture(st.window_metrics(), size);
        st.picture = size;
    }
    WindowMetrics m = st.window_metrics();
    fit_ = fit_picture(m.window_w, m.window_h, m.safe, m.scale_mode, size.w, size.h);
    refresh_overlay(m);
    bool timed = config_.stats->enabled();
    Nanos start = timed ? p_.now() : Nanos{};
    draw_picture();
    if (timed) config_.stats->add(9, p_.now() - start);
    return {};
}

// Built again only when touch mode comes or goes, the controls change or the window takes
// another size. A scripted scene shows it only in a window of the size it asked for.
void Run::refresh_overlay(const WindowMetrics& window) {
    ShellState& st = *state_;
    const Core& c = core();
    bool wanted = c.touch.touch_mode && (!scripted_ || script_window_);
    std::uint8_t state = wanted ? 1 : 0;
    Size size{window.window_w, window.window_h};
    if (state == st.overlay_state && c.touch.overlay_generation == st.overlay_generation &&
        size == st.overlay_window)
        return;
    // An overlay that is wanted can still come out as none. The wish is what gets recorded, so it
    // is not tried again until one of the three values changes.
    p_.set_overlay(wanted ? overlay_picture(c, window) : std::nullopt);
    st.overlay_state = state;
    st.overlay_generation = c.touch.overlay_generation;
    st.overlay_window = size;
}

void Run::draw_picture() {
    Core& c = core();
    ScreenRect where = screen_rect(fit_);
    // If composing fails but the core's picture is ready, host_composes stays set and the next
    // frame tries again. With neither to show, nothing is drawn and the core finds the flag
    // cleared at its next frame.
    if (c.host_composes && gpu::compose(layer_cache_, p_.layer_renderer(), c.layers, c.pictures)) {
        p_.draw_composed(where, sharp_factor(fit_));
        return;
    }
    if (!c.picture.ready) {
        c.host_composes = false;
        return;
    }
    c.picture.verify();  // the texture takes exactly the picture's bytes
    p_.draw_picture(c.picture, where, sharp_factor(fit_));
}

// A scripted scene's window takes the picture's size; a player's window keeps a whole scale
// when the picture grows wider.
void Run::resize_for_picture(const WindowMetrics& window, Size picture) {
    float d = window.density;
    if (scripted_) {
        // Picture pixels become window units: a width of 768 at density 2 asks for 384.
        p_.set_window_size({ceil_at_least_one(picture.w / d), ceil_at_least_one(picture.h / d)});
        return;
    }
    std::optional<Size> desktop;
    if (auto mode = p_.window_desktop()) desktop = Size{mode->w, mode->h};
    WindowGrowth growth = grow_for_picture(window, picture, d, desktop);
    p_.set_minimum_size(growth.minimum);
    if (growth.window) p_.set_window_size(*growth.window);
}

// Runs after a failed start as well as after the last frame. Audio closes first, the renderer goes
// before its window, and the core goes last; core() must not be used afterwards.
void Run::shut_down() {
    if (audio_open_) {
        config_.stats->note(audio_stats_line(*audio_stats_));
        p_.close_audio();
        audio_open_ = false;
    }
    if (renderer_made_) p_.destroy_renderer();
    if (window_made_) p_.destroy_window();
    p_.quit();
    core_.reset();
}

}  // namespace

Nanos fixed_frame_time(bool first_frame) { return first_frame ? Nanos{0} : Nanos{16'666'667}; }

std::optional<Image> overlay_picture(const Core& core, const WindowMetrics& window) {
    auto rgba = touchemu::overlay(core.touch, window);
    if (!rgba) return std::nullopt;
    return Image{window.window_w, window.window_h, std::move(*rgba)};
}

bool touch_controls_active(const Core& core) {
    std::uint8_t mode = core.touch_control_mode();
    return mode == 2 || mode == 4;
}

void save_settings(Core& core, const std::function<void(std::string_view)>& error_line) {
    if (core.first_run_dialogs) return;
    auto written = core.write_settings(core.settings.to_text());
    if (!written) error_line("can't write the settings: " + written.error());
}

// The guard makes a repeated notice harmless: one mute, one pause and one write for each stay in
// the background.
void on_background(Core& core, const std::function<void(std::string_view)>& error_line) {
    if (core.suspended) return;
    core.suspended = true;
    mixer_of(core)->set_muted(true);
    core.pause_game_for_background();
    save_settings(core, error_line);
}

// Does nothing unless suspended, so a stray notice neither unmutes nor reports a lost focus.
void on_foreground(Core& core) {
    if (!core.suspended) return;
    core.suspended = false;
    mixer_of(core)->set_muted(false);
    core.input.push_focus_lost();
}

Image window_icon() {
    // A white anchor-like mark on a deep blue disc, 32 by 32.
    constexpr std::uint32_t n = 32;
    // Zero-filled, so pixels outside the disc stay fully transparent.
    Image icon{n, n, std::vector<std::uint8_t>(n * n * 4, 0)};
    for (std::uint32_t y = 0; y < n; ++y) {
        for (std::uint32_t x = 0; x < n; ++x) {
            // Distances run from the pixel's centre to the middle of the image, so they end in .5.
            // Pixel (0, 16) lies at (-15.5, 0.5), just beyond the radius, so the outermost columns
            // and rows stay empty.
            float dx = x + 0.5f - n / 2.0f, dy = y + 0.5f - n / 2.0f;
            float r = std::sqrt(dx * dx + dy * dy);
            if (r > 15.5f) continue;
            // The upright covers columns 14 to 17 and rows 6 to 24, the crossbar columns 10 to 21
            // on rows 8 and 9. The arms are the lower part of a ring.
            bool shank = std::abs(dx) < 1.6f && dy > -10 && dy < 9;
            bool stock = std::abs(dy + 7) < 1.4f && std::abs(dx) < 6;
            bool arms = r > 8.5f && r < 11 && dy > 2;
            bool mark = shank || stock || arms;
            std::uint8_t* px = &icon.rgba[(y * n + x) * 4];
            px[0] = mark ? 240 : 24;
            px[1] = mark ? 240 : 56;
            px[2] = mark ? 235 : 120;
            px[3] = 255;
        }
    }
    return icon;
}

std::expected<int, ShellError> run_loop(std::unique_ptr<Core> core, Platform& platform,
                                        RunConfig config) {
    // Run uses the core from its first step on, so a null one is stopped here.
    KH_VERIFY(core != nullptr);
    return Run(std::move(core), platform, std::move(config)).run();
}

}  // namespace kh::sdl
