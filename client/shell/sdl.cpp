/*
 * Carries the shell's windows, drawing, sound and input over SDL 3: run builds an SdlPlatform and
 * hands it to run_loop, which works through the Platform interface. A window must exist before its
 * renderer, and a renderer before its textures; teardown goes the other way, with SDL_Quit last. A
 * frame is either uploaded by draw_picture or composed from layer textures between begin_target
 * and draw_composed; both paths end in draw_source, and present shows the result. Polled events
 * pass through translate, while lifecycle changes and dialog answers wait in mutex-guarded lists
 * until the take functions empty them.
 */
#include "client/shell/sdl.h"

#include <SDL3/SDL.h>

#include <fmt/core.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "base/result.h"
#include "base/utf8.h"
#include "client/host/frame_stats.h"  // upward: the frame statistics
#include "client/shell/loop.h"

namespace kh::sdl {

namespace {

// Handed over from the event watch and the dialog callback, which may run on other threads.
std::mutex lifecycle_mutex;
// True for going to the background or terminating, false for being in the foreground again, in
// order of arrival.
std::vector<bool> lifecycle_list;
std::mutex dialog_mutex;
std::vector<DialogResult> dialog_list;

// Mouse events that SDL makes from touches are dropped once a real touch was seen.
std::atomic<bool> touch_seen{false};

// Open game pads, kept by the thread that polls events.
thread_local std::vector<std::pair<std::uint32_t, SDL_Gamepad*>> open_pads;

// Null gives an empty string, and bytes that are not UTF-8 become the replacement character:
// "a\xff" comes out as "a\xEF\xBF\xBD". The result is a copy, so it may outlive SDL's own buffer.
std::string text_of(const char* s) { return s ? utf8::lossy(std::string_view(s)) : std::string(); }

// The list takes over the open handle; forget_pad is what closes it.
void remember_pad(std::uint32_t id, SDL_Gamepad* pad) { open_pads.emplace_back(id, pad); }

// Closes the handle inside the erase predicate, so closing and forgetting cannot come apart. An id
// that is not in the list does nothing, as when the pad never opened.
void forget_pad(std::uint32_t id) {
    std::erase_if(open_pads, [id](const auto& entry) {
        if (entry.first != id) return false;
        SDL_CloseGamepad(entry.second);
        return true;
    });
}

// True for touch screens only. Trackpads are indirect devices, and their fingers do not point at
// places in the window.
bool direct_touch(SDL_TouchID id) { return SDL_GetTouchDeviceType(id) == SDL_TOUCH_DEVICE_DIRECT; }

// Numbers the phase for event::Touch: 0 down, 1 moved, 2 up. translate passes only the four finger
// types, so 3 means cancelled.
std::uint8_t finger_phase(std::uint32_t type) {
    switch (type) {
        case SDL_EVENT_FINGER_DOWN:
            return 0;
        case SDL_EVENT_FINGER_MOTION:
            return 1;
        case SDL_EVENT_FINGER_UP:
            return 2;
        default:
            return 3;
    }
}

// Audio: the record lives as long as the stream.
struct AudioRecord {
    std::shared_ptr<AudioPull> pull;
    // The zero point of the times given to the pull, set when the record is made and so before the
    // device can ask for sound.
    std::chrono::steady_clock::time_point opened = std::chrono::steady_clock::now();
};

// Called by SDL when the stream wants more data, possibly on its audio thread, so it touches
// nothing but the record. The amount asked for is in bytes, while the pull returns 16-bit samples,
// hence the doubling on the way back: 512 samples are put as 1024 bytes. An empty answer puts
// nothing in the stream.
void SDLCALL audio_callback(void* userdata, SDL_AudioStream* stream, int additional, int) {
    auto* record = static_cast<AudioRecord*>(userdata);
    auto now = std::chrono::steady_clock::now() - record->opened;
    auto samples = record->pull->pull(additional, static_cast<std::uint64_t>(now.count()));
    if (!samples.empty())
        SDL_PutAudioStreamData(stream, samples.data(), static_cast<int>(samples.size() * 2));
}

// The file filters as SDL wants them; the texts are literals, so they outlive every dialog.
std::vector<SDL_DialogFileFilter> sdl_filters(std::uint8_t request) {
    std::vector<SDL_DialogFileFilter> out;
    for (const FileFilter& f : dialog_filters(request))
        out.push_back({f.name.data(), f.pattern.data()});
    return out;
}

class SdlPlatform : public Platform, public gpu::LayerRenderer {
  public:
    // Each of these calls does nothing when its object is already gone, so the destructor may also
    // run after an orderly teardown and quit. Sound stops first, and the renderer goes before the
    // window it draws into.
    ~SdlPlatform() override {
        close_audio();
        destroy_renderer();
        destroy_window();
    }

    Nanos now() override { return std::chrono::steady_clock::now().time_since_epoch(); }
    void sleep(Nanos time) override { std::this_thread::sleep_for(time); }

    std::expected<void, ShellError> init(bool audio, std::uint32_t sample_frames) override {
        // Set ahead of SDL_Init, since the hint is read when an audio device is opened and has no
        // effect on one already open.
        SDL_SetHint(SDL_HINT_AUDIO_DEVICE_SAMPLE_FRAMES, std::to_string(sample_frames).c_str());
        SDL_InitFlags flags = SDL_INIT_VIDEO | SDL_INIT_GAMEPAD | (audio ? SDL_INIT_AUDIO : 0);
        if (!SDL_Init(flags)) return std::unexpected(error("SDL_Init"));
        SDL_AddEventWatch(event_watch, nullptr);
        // Lets quit remove the watch only if it was added; a failed SDL_Init returns before this
        // point.
        watching_ = true;
        return {};
    }

    // SDL hands over an array that the caller must free. It is null on failure, which the loop
    // condition covers and SDL_free accepts.
    bool has_direct_touch() override {
        int count = 0;
        SDL_TouchID* devices = SDL_GetTouchDevices(&count);
        bool direct = false;
        for (int i = 0; devices && i < count; ++i) direct |= direct_touch(devices[i]);
        SDL_free(devices);
        return direct;
    }

    // Switches off both directions, so one finger or one click does not arrive a second time as
    // the other kind of event.
    void stop_touch_mouse_synthesis() override {
        SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
        SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    }

    std::optional<DesktopMode> primary_desktop() override {
        return desktop_of(SDL_GetPrimaryDisplay());
    }

    std::expected<void, ShellError> create_window(const std::string& title, Size size,
                                                  std::uint32_t flags) override {
        SDL_WindowFlags f = 0;
        if (flags & kResizable) f |= SDL_WINDOW_RESIZABLE;
        if (flags & kHighPixelDensity) f |= SDL_WINDOW_HIGH_PIXEL_DENSITY;
        if (flags & kFullscreen) f |= SDL_WINDOW_FULLSCREEN;
        if (flags & kAlwaysOnTop) f |= SDL_WINDOW_ALWAYS_ON_TOP;
        if (flags & kNotFocusable) f |= SDL_WINDOW_NOT_FOCUSABLE;
        // SDL counts window sizes in window coordinates, which differ from pixels on a high
        // density display; window_size_pixels gives the pixels.
        window_ = SDL_CreateWindow(to_cstring(title).c_str(), side(size.w), side(size.h), f);
        if (!window_) return std::unexpected(error("SDL_CreateWindow"));
        return {};
    }

    // An icon whose byte count does not match its size is ignored, because SDL would read past the
    // end of the buffer. The product is taken in std::size_t, so large sides do not wrap in 32
    // bits.
    void set_icon(const Image& icon) override {
        if (icon.rgba.size() != std::size_t{icon.width} * icon.height * 4) return;
        // The surface borrows the icon's bytes instead of copying them, so it must be destroyed
        // while the icon still exists. The const_cast only satisfies the signature: the surface is
        // just read from.
        SDL_Surface* surface = SDL_CreateSurfaceFrom(
            side(icon.width), side(icon.height), SDL_PIXELFORMAT_ABGR8888,
            const_cast<std::uint8_t*>(icon.rgba.data()), side(icon.width * 4));
        if (!surface) return;
        SDL_SetWindowIcon(window_, surface);
        SDL_DestroySurface(surface);
    }

    // SDL reports 0 on failure; 1 then keeps the scaling in safe_area_pixels meaningful.
    float pixel_density() override {
        float d = SDL_GetWindowPixelDensity(window_);
        return d > 0 ? d : 1.0f;
    }
    void set_minimum_size(Size s) override {
        SDL_SetWindowMinimumSize(window_, side(s.w), side(s.h));
    }
    std::optional<DesktopMode> window_desktop() override {
        return desktop_of(SDL_GetDisplayForWindow(window_));
    }
    void set_window_size(Size s) override { SDL_SetWindowSize(window_, side(s.w), side(s.h)); }
    void center_window() override {
        SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }

    std::expected<void, ShellError> create_renderer(Size picture, bool vsync) override {
        renderer_ = SDL_CreateRenderer(window_, nullptr);
        if (!renderer_) return std::unexpected(error("SDL_CreateRenderer"));
        // The result is not checked, so a driver without vsync still gives a usable renderer.
        SDL_SetRenderVSync(renderer_, vsync ? 1 : 0);
        texture_ = make_texture(picture);
        if (!texture_) {
            // The message is taken before the renderer is destroyed, because later SDL calls may
            // replace the error text.
            ShellError e = error("SDL_CreateTexture");
            SDL_DestroyRenderer(renderer_);
            renderer_ = nullptr;
            return std::unexpected(e);
        }
        return {};
    }

    void start_text_input() override { SDL_StartTextInput(window_); }

    std::expected<std::optional<AudioDeviceFormat>, ShellError> open_audio(
        std::uint32_t rate, std::shared_ptr<AudioPull> pull) override {
        SDL_AudioSpec spec{SDL_AUDIO_S16LE, 2, static_cast<int>(rate)};
        auto record = std::make_unique<AudioRecord>();
        record->pull = std::move(pull);
        // The callback gets the record's bare address, which stays the same when the unique_ptr
        // moves into audio_record_. The pull is already in place, as the callback may run once the
        // stream exists. If opening fails, the local pointer frees the record.
        stream_ = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec,
                                            audio_callback, record.get());
        if (!stream_) return std::unexpected(error("SDL_OpenAudioDeviceStream"));
        audio_record_ = std::move(record);
        // A stream opened this way starts paused, and no sound is pulled until it is resumed.
        SDL_ResumeAudioStreamDevice(stream_);
        SDL_AudioSpec device{};
        int frames = 0;
        // Not knowing the device's format is no failure: the stream plays on, and the caller gets
        // an empty optional instead of an error.
        if (!SDL_GetAudioDeviceFormat(SDL_GetAudioStreamDevice(stream_), &device, &frames))
            return std::optional<AudioDeviceFormat>{};
        return AudioDeviceFormat{device.freq, device.channels, frames};
    }

    // Empty means that the queue has run dry. An event of no interest comes back as
    // event::Ignored, so a caller that drains until empty does not stop early at one.
    std::optional<ShellEvent> next_event() override {
        SDL_Event e;
        if (!SDL_PollEvent(&e)) return std::nullopt;
        return translate(e);
    }

    std::string scancode_name(std::uint32_t code) override {
        return text_of(SDL_GetScancodeName(static_cast<SDL_Scancode>(code)));
    }
    // The namespace must be spelled out here and in the next method; the bare name would find the
    // member and call itself without end.
    std::vector<bool> take_lifecycle() override { return sdl::take_lifecycle(); }
    std::vector<DialogResult> take_dialog_results() override { return sdl::take_dialog_results(); }
    bool screen_keyboard_shown() override { return SDL_ScreenKeyboardShown(window_); }

    Size window_size_pixels() override {
        int w = 0, h = 0;
        SDL_GetWindowSizeInPixels(window_, &w, &h);
        return {static_cast<std::uint32_t>(std::max(w, 0)),
                static_cast<std::uint32_t>(std::max(h, 0))};
    }

    // SDL gives the safe area in window coordinates, so it is scaled by the pixel density and
    // rounded. At density 2 in a window of 1600 by 1200 pixels, an area at (0, 40) of 800 by 560
    // becomes (0, 80) of 1600 by 1120. When SDL has no usable area, the whole window counts.
    SafeArea safe_area_pixels() override {
        Size px = window_size_pixels();
        SDL_Rect area{};
        if (!SDL_GetWindowSafeArea(window_, &area) || area.w <= 0 || area.h <= 0)
            return {0, 0, px.w, px.h};
        double d = pixel_density();
        std::uint32_t x = std::min(saturate_u32(std::round(std::max(area.x, 0) * d)), px.w);
        std::uint32_t y = std::min(saturate_u32(std::round(std::max(area.y, 0) * d)), px.h);
        // x and y were capped to the window first, so these subtractions cannot wrap below zero
        // and the area never reaches past the window's edge.
        std::uint32_t w = std::min(saturate_u32(std::round(area.w * d)), px.w - x);
        std::uint32_t h = std::min(saturate_u32(std::round(area.h * d)), px.h - y);
        return {x, y, w, h};
    }

    bool has_input_focus() override {
        return (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) != 0;
    }
    void set_mouse_grab(bool grab) override { SDL_SetWindowMouseGrab(window_, grab); }
    // Empty while the pointer is over another window or none, since SDL's last position would then
    // be stale.
    std::optional<Shell::Pointer> mouse() override {
        if (SDL_GetMouseFocus() != window_) return std::nullopt;
        float x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        return Shell::Pointer{true, x, y, false};
    }
    void warp_mouse(float x, float y) override { SDL_WarpMouseInWindow(window_, x, y); }
    void set_fullscreen(bool on) override { SDL_SetWindowFullscreen(window_, on); }

    void open_url(const std::string& address) override {
        if (!SDL_OpenURL(to_cstring(address).c_str()))
            std::fprintf(stderr, "can't open the folder: %s\n", SDL_GetError());
    }

    void set_text_input_area(std::optional<IntRect> area) override {
        if (!area) {
            SDL_SetTextInputArea(window_, nullptr, 0);
            return;
        }
        SDL_Rect r{area->x, area->y, area->w, area->h};
        SDL_SetTextInputArea(window_, &r, 0);
    }

    // Returns at once; the answer comes later through dialog_done. That callback is given no
    // userdata, so the queued result does not say which request it answers. Requests other than
    // the folder and the installer use the disc filters.
    void open_dialog(std::uint8_t request) override {
        if (request == kChooseFolder) {
            SDL_ShowOpenFolderDialog(dialog_done, nullptr, window_, nullptr, false);
            return;
        }
        auto& filters = request == kChooseInstaller ? installer_filters_ : disc_filters_;
        SDL_ShowOpenFileDialog(dialog_done, nullptr, window_, filters.data(),
                               static_cast<int>(filters.size()), nullptr, false);
    }

    void set_title(const std::string& title) override {
        SDL_SetWindowTitle(window_, to_cstring(title).c_str());
    }
    void show_cursor(bool shown) override { shown ? SDL_ShowCursor() : SDL_HideCursor(); }

    std::expected<void, ShellError> set_picture_size(Size picture) override {
        // The same size keeps the texture and its contents.
        if (picture == texture_size_) return {};
        // The new texture is made before the old one goes, so on failure the old picture and
        // texture_size_ both stay valid.
        SDL_Texture* texture = make_texture(picture);
        if (!texture) return std::unexpected(error("SDL_CreateTexture"));
        SDL_DestroyTexture(texture_);
        texture_ = texture;
        // sharp_target compares only the factor, so a target of the old picture size has to be
        // dropped here. The compositor's target needs no such step: begin_target compares sizes
        // itself.
        drop(sharp_);
        return {};
    }

    void draw_picture(const FramePicture& picture, ScreenRect where,
                      std::optional<std::uint32_t> sharp) override {
        // A picture of another size would not fit the texture, so the call draws nothing;
        // set_picture_size has to come first.
        if (picture.width != texture_size_.w || picture.height != texture_size_.h) return;
        SDL_UpdateTexture(texture_, nullptr, picture.pixels.data(), side(picture.width * 4));
        draw_source(texture_, where, sharp);
    }

    gpu::LayerRenderer& layer_renderer() override { return *this; }

    void draw_composed(ScreenRect where, std::optional<std::uint32_t> sharp) override {
        // SDL keeps a clip rectangle for each render target. The one left by draw_texture is
        // therefore cleared while the compositor's target is still current, before the window is
        // selected.
        SDL_SetRenderClipRect(renderer_, nullptr);
        SDL_SetRenderTarget(renderer_, nullptr);
        if (gpu_target_) draw_source(gpu_target_, where, sharp);
    }

    // Opens a composed frame: draw_texture calls go into this target until draw_composed switches
    // back to the window. The target is made on first use and again after the picture size
    // changes. False means that it cannot be made or selected.
    bool begin_target() override {
        if (!gpu_target_ || gpu_target_size_ != texture_size_) {
            drop(gpu_target_);
            gpu_target_ =
                new_texture(SDL_TEXTUREACCESS_TARGET, side(texture_size_.w), side(texture_size_.h),
                            SDL_SCALEMODE_NEAREST, SDL_BLENDMODE_NONE);
            if (!gpu_target_) return false;
            gpu_target_size_ = texture_size_;
        }
        if (!SDL_SetRenderTarget(renderer_, gpu_target_)) return false;
        // Opaque black beneath the layers, so what they leave uncovered does not show the previous
        // frame.
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        return true;
    }

    // The returned number is an index into layer_textures_ and stays valid until destroy_texture.
    // With slots {A, null, C} the new texture takes slot 1; with no hole it goes at the end.
    std::optional<std::size_t> create_texture(std::uint32_t w, std::uint32_t h) override {
        SDL_Texture* t = new_texture(SDL_TEXTUREACCESS_STATIC, side(w), side(h),
                                     SDL_SCALEMODE_NEAREST, SDL_BLENDMODE_BLEND);
        if (!t) return std::nullopt;
        // Slots emptied by eviction are taken again, so the list does not grow for ever.
        auto hole = std::find(layer_textures_.begin(), layer_textures_.end(), nullptr);
        if (hole != layer_textures_.end()) {
            *hole = t;
            return static_cast<std::size_t>(hole - layer_textures_.begin());
        }
        layer_textures_.push_back(t);
        return layer_textures_.size() - 1;
    }

    void destroy_texture(std::size_t texture) override {
        // The slot is set to null and not erased, because erasing would shift the numbers of the
        // textures behind it.
        if (texture < layer_textures_.size()) drop(layer_textures_[texture]);
    }

    void update_texture(std::size_t texture, gpu::Span area, const std::uint8_t* pixels,
                        std::size_t pitch) override {
        if (texture >= layer_textures_.size() || !layer_textures_[texture]) return;
        SDL_Rect r{side(area.x), side(area.y), side(area.w), side(area.h)};
        SDL_UpdateTexture(layer_textures_[texture], &r, pixels,
                          static_cast<int>(std::min<std::size_t>(pitch, INT32_MAX)));
    }

    void draw_texture(std::size_t texture, gpu::Rect clip, gpu::Span source,
                      gpu::DrawRect where) override {
        if (texture >= layer_textures_.size() || !layer_textures_[texture]) return;
        // x1 and y1 lie just outside the clip: x0 of 51 and x1 of 400 give a width of 349.
        SDL_Rect cut{clip.x0, clip.y0, clip.x1 - clip.x0, clip.y1 - clip.y0};
        SDL_SetRenderClipRect(renderer_, &cut);
        SDL_FRect from{float(source.x), float(source.y), float(source.w), float(source.h)};
        SDL_FRect to{float(where.x), float(where.y), float(where.w), float(where.h)};
        SDL_RenderTexture(renderer_, layer_textures_[texture], &from, &to);
    }

    void set_overlay(std::optional<Image> overlay) override {
        if (!overlay) {
            drop(overlay_);
            return;
        }
        const Image& o = *overlay;
        // A malformed image is ignored and the overlay shown so far stays; only an empty optional
        // removes it.
        if (o.width == 0 || o.height == 0 || o.rgba.size() != std::size_t{o.width} * o.height * 4)
            return;
        Size size{o.width, o.height};
        // An overlay of unchanged size reuses its texture and only uploads the new pixels.
        if (!overlay_ || overlay_size_ != size) {
            drop(overlay_);
            overlay_ = new_texture(SDL_TEXTUREACCESS_STREAMING, side(o.width), side(o.height),
                                   SDL_SCALEMODE_NEAREST, SDL_BLENDMODE_BLEND);
            if (!overlay_) return;  // not shown
            overlay_size_ = size;
        }
        SDL_UpdateTexture(overlay_, nullptr, o.rgba.data(), side(o.width * 4));
    }

    // Reads the current render target, so it belongs after drawing and before present, which
    // leaves the back buffer undefined. The result is R, G, B, A bytes without padding, whatever
    // format the renderer uses.
    std::optional<WindowPixels> read_back() override {
        SDL_Surface* read = SDL_RenderReadPixels(renderer_, nullptr);
        if (!read) return std::nullopt;
        SDL_Surface* rgba = SDL_ConvertSurface(read, SDL_PIXELFORMAT_ABGR8888);
        SDL_DestroySurface(read);
        if (!rgba) return std::nullopt;
        WindowPixels out{
            static_cast<std::uint32_t>(rgba->w), static_cast<std::uint32_t>(rgba->h), {}};
        // SDL may pad its rows, so each one is copied alone: 800 pixels take 3200 bytes in the
        // output, while the source advances by its own pitch.
        std::size_t row = std::size_t{out.width} * 4;
        out.rgba.resize(row * out.height);
        for (std::uint32_t y = 0; y < out.height; ++y)
            std::memcpy(out.rgba.data() + y * row,
                        static_cast<const std::uint8_t*>(rgba->pixels) + y * rgba->pitch, row);
        SDL_DestroySurface(rgba);
        return out;
    }

    void present() override { SDL_RenderPresent(renderer_); }

    void close_audio() override {
        if (!stream_) return;
        SDL_DestroyAudioStream(stream_);  // stops the callback before the record goes
        stream_ = nullptr;
        audio_record_.reset();
    }
    // Textures go before the renderer, because destroying the renderer frees those it still owns
    // and leaves their pointers dangling.
    void destroy_renderer() override {
        drop(sharp_);
        drop(overlay_);
        drop(gpu_target_);
        for (SDL_Texture*& t : layer_textures_) drop(t);
        layer_textures_.clear();
        drop(texture_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
    }
    void destroy_window() override {
        if (window_) SDL_DestroyWindow(window_);
        window_ = nullptr;
    }
    // Comes after the audio, renderer and window are gone, as SDL_Quit shuts down the systems
    // behind them. open_pads is local to each thread, so this must run on the thread that polled
    // the events, or the pads opened there are not found.
    void quit() override {
        if (watching_) SDL_RemoveEventWatch(event_watch, nullptr);
        watching_ = false;
        while (!open_pads.empty()) forget_pad(open_pads.front().first);
        SDL_Quit();
    }

  private:
    // SDL takes signed sizes. Capping keeps a huge value from turning negative: 3000000000 becomes
    // 2147483647.
    static int side(std::uint32_t v) {
        return static_cast<int>(std::min<std::uint32_t>(v, INT32_MAX));
    }

    // Display 0 is SDL's mark for failure. The mode belongs to SDL and is not freed; its density
    // is raised to at least 1.
    std::optional<DesktopMode> desktop_of(SDL_DisplayID display) {
        const SDL_DisplayMode* mode = display ? SDL_GetDesktopDisplayMode(display) : nullptr;
        if (!mode) return std::nullopt;
        return DesktopMode{static_cast<std::uint32_t>(std::max(mode->w, 0)),
                           static_cast<std::uint32_t>(std::max(mode->h, 0)),
                           std::max(mode->pixel_density, 1.0f)};
    }

    // An RGBA texture with its sampling and blending set; null when it cannot be made.
    SDL_Texture* new_texture(SDL_TextureAccess access, int w, int h, SDL_ScaleMode scale,
                             SDL_BlendMode blend) {
        SDL_Texture* t = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ABGR8888, access, w, h);
        if (!t) return nullptr;
        SDL_SetTextureScaleMode(t, scale);
        SDL_SetTextureBlendMode(t, blend);
        return t;
    }

    SDL_Texture* make_texture(Size size) {
        // The picture's alpha is not a blend.
        SDL_Texture* t = new_texture(SDL_TEXTUREACCESS_STREAMING, side(size.w), side(size.h),
                                     SDL_SCALEMODE_NEAREST, SDL_BLENDMODE_NONE);
        if (!t) return nullptr;
        // Recorded only on success, so the size always describes a texture that was really made.
        texture_size_ = size;
        return t;
    }

    // The picture enlarged k times, reduced linearly: made again only when k or the picture
    // size changes. None when it cannot be made (the picture is then drawn directly).
    SDL_Texture* sharp_target(std::uint32_t k) {
        if (sharp_ && sharp_k_ == k) return sharp_;
        drop(sharp_);
        // Multiplied in 64 bits so the limit check sees the true size. A factor of 3 on 640 by 480
        // asks for 1920 by 1440.
        std::uint64_t w = std::uint64_t{k} * texture_size_.w,
                      h = std::uint64_t{k} * texture_size_.h;
        if (w > INT32_MAX || h > INT32_MAX) return nullptr;
        sharp_ = new_texture(SDL_TEXTUREACCESS_TARGET, static_cast<int>(w), static_cast<int>(h),
                             SDL_SCALEMODE_LINEAR, SDL_BLENDMODE_NONE);
        if (!sharp_) return nullptr;
        sharp_k_ = k;
        return sharp_;
    }
    static void drop(SDL_Texture*& t) {
        if (t) SDL_DestroyTexture(t);
        t = nullptr;
    }

    // Whole scales with nearest sampling; others enlarged k times with nearest sampling
    // into the sharp target, then reduced linearly ("sharp bilinear"). The overlay follows,
    // over the whole window.
    void draw_source(SDL_Texture* source, ScreenRect where, std::optional<std::uint32_t> sharp) {
        if (SDL_Texture* target = sharp ? sharp_target(*sharp) : nullptr) {
            SDL_SetRenderTarget(renderer_, target);
            // The source's nearest mode governs this enlargement, and the target's linear mode the
            // reduction below. The source covers the target fully without blending, so no clear is
            // needed.
            SDL_RenderTexture(renderer_, source, nullptr, nullptr);
            SDL_SetRenderTarget(renderer_, nullptr);
            source = target;
        }
        // Clears the whole window, which leaves black bars where the picture does not reach.
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_FRect dst{float(where.x), float(where.y), float(where.w), float(where.h)};
        SDL_RenderTexture(renderer_, source, nullptr, &dst);
        if (overlay_) SDL_RenderTexture(renderer_, overlay_, nullptr, nullptr);
    }

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    Size texture_size_{};
    SDL_Texture* sharp_ = nullptr;    // the sharp target
    SDL_Texture* overlay_ = nullptr;  // the touch controls, over the whole window
    Size overlay_size_{};
    SDL_Texture* gpu_target_ = nullptr;  // what the shell's own compositor draws into
    Size gpu_target_size_{};
    std::vector<SDL_Texture*> layer_textures_;  // null where evicted
    std::uint32_t sharp_k_ = 0;
    SDL_AudioStream* stream_ = nullptr;
    // audio_callback holds a bare pointer to this, so it must outlive stream_.
    std::unique_ptr<AudioRecord> audio_record_;
    bool watching_ = false;
    // The dialogs run on after the call that opened them and SDL does not copy the filters, so the
    // arrays are kept here instead of in open_dialog.
    std::vector<SDL_DialogFileFilter> installer_filters_ = sdl_filters(kChooseInstaller);
    std::vector<SDL_DialogFileFilter> disc_filters_ = sdl_filters(kChooseDiscImage);
};

// Frame statistics of the start-up's recorder.
class RecorderStats : public FrameStats {
  public:
    // switch_ is declared before recorder_, so the switch is read before frame_stats::enabled() is
    // asked.
    explicit RecorderStats(const char* value)
        : switch_(
              frame_stats::read_switch(value ? std::optional<std::string>(value) : std::nullopt)),
          recorder_(frame_stats::enabled()) {}
    bool enabled() const override { return switch_.on; }
    // The recorder takes a starting point and not a length, so the time spent is counted back from
    // now: 4 ms spent gives a start 4 ms ago.
    void add(int slot, Nanos spent) override {
        auto start = frame_stats::Clock::now() -
                     std::chrono::duration_cast<frame_stats::Clock::duration>(spent);
        frame_stats::add(static_cast<frame_stats::FramePhase>(slot), start);
    }
    bool report(Nanos real, Nanos spent) override {
        // With the switch off, the recorder is not called at all.
        return switch_.on && recorder_.report(real, spent);
    }
    void note(std::string_view text) override {
        if (switch_.on) recorder_.write_out(text);
    }

  private:
    frame_stats::Switch switch_;
    frame_stats::FrameStats recorder_;
};

// A variable that is set but empty gives an empty string, which differs from one that is not set.
// The copy stays valid if the environment changes later.
std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

// Call it right after the failing SDL function, before another one can replace the error text.
ShellError error(std::string_view what) {
    return {fmt::format("{}: {}", what, text_of(SDL_GetError()))};
}

ShellEvent translate(const SDL_Event& e) {
    switch (e.type) {
        case SDL_EVENT_QUIT:
        case SDL_EVENT_WINDOW_CLOSE_REQUESTED:
            return event::Quit{};
        case SDL_EVENT_WINDOW_FOCUS_LOST:
            return event::FocusLost{};
        case SDL_EVENT_KEY_DOWN:
        case SDL_EVENT_KEY_UP:
            // The repeat flag is not looked at, so a held key arrives as further downs.
            return event::Key{static_cast<std::uint32_t>(e.key.scancode),
                              e.type == SDL_EVENT_KEY_DOWN};
        case SDL_EVENT_TEXT_INPUT:
            if (!e.text.text) return event::Ignored{};
            return event::Text{text_of(e.text.text)};
        case SDL_EVENT_MOUSE_MOTION:
            // Only mouse events that SDL made from touches are dropped; a real mouse keeps working
            // beside the touch screen.
            if (touch_seen && e.motion.which == SDL_TOUCH_MOUSEID) return event::Ignored{};
            return event::MouseMotion{e.motion.xrel, e.motion.yrel, e.motion.x, e.motion.y};
        case SDL_EVENT_MOUSE_BUTTON_DOWN:
        case SDL_EVENT_MOUSE_BUTTON_UP:
            if (touch_seen && e.button.which == SDL_TOUCH_MOUSEID) return event::Ignored{};
            return event::MouseButton{e.button.x, e.button.y, e.button.button,
                                      e.type == SDL_EVENT_MOUSE_BUTTON_DOWN};
        case SDL_EVENT_MOUSE_WHEEL:
            return event::Wheel{e.wheel.y};
        case SDL_EVENT_FINGER_DOWN:
        case SDL_EVENT_FINGER_UP:
        case SDL_EVENT_FINGER_MOTION:
        case SDL_EVENT_FINGER_CANCELED:
            if (!direct_touch(e.tfinger.touchID)) return event::Ignored{};
            touch_seen = true;
            return event::Touch{static_cast<std::uint64_t>(e.tfinger.fingerID), e.tfinger.x,
                                e.tfinger.y, finger_phase(e.type)};
        case SDL_EVENT_DROP_FILE:
            if (!e.drop.data) return event::Ignored{};
            return event::DropFile{text_of(e.drop.data)};
        case SDL_EVENT_GAMEPAD_ADDED: {
            // SDL sends buttons and axes only for opened pads. If opening fails, no PadAdded is
            // reported, though a later removal still gives PadRemoved.
            SDL_Gamepad* pad = SDL_OpenGamepad(e.gdevice.which);
            if (!pad) return event::Ignored{};
            remember_pad(e.gdevice.which, pad);
            return event::PadAdded{e.gdevice.which};
        }
        case SDL_EVENT_GAMEPAD_REMOVED:
            forget_pad(e.gdevice.which);
            return event::PadRemoved{e.gdevice.which};
        case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
        case SDL_EVENT_GAMEPAD_BUTTON_UP:
            return event::PadButton{e.gbutton.which, e.gbutton.button,
                                    e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN};
        case SDL_EVENT_GAMEPAD_AXIS_MOTION:
            return event::PadAxis{e.gaxis.which, e.gaxis.axis, e.gaxis.value};
        default:
            return event::Ignored{};
    }
}

// The system may suspend the program before it polls again, so these changes are caught as SDL
// raises them. Terminating, entering the background and returning to the foreground give true,
// true, false; other types leave no entry. SDL ignores the return value of a watch.
bool event_watch(void*, SDL_Event* event) {
    std::optional<bool> entry;
    if (event->type == SDL_EVENT_TERMINATING || event->type == SDL_EVENT_WILL_ENTER_BACKGROUND)
        entry = true;
    else if (event->type == SDL_EVENT_DID_ENTER_FOREGROUND)
        entry = false;
    if (entry) {
        std::lock_guard lock(lifecycle_mutex);
        lifecycle_list.push_back(*entry);
    }
    return true;
}

// Swaps the list for an empty one under the lock, so each entry is handed out once and none
// arriving meanwhile is lost.
std::vector<bool> take_lifecycle() {
    std::lock_guard lock(lifecycle_mutex);
    return std::exchange(lifecycle_list, {});
}

void dialog_done(void*, const char* const* files, int) {
    DialogResult result;
    // A null list means an error and an empty one a cancelled dialog; both queue a result without
    // a path, so the waiting side still hears that the dialog ended. Only the first file counts,
    // and it is copied because SDL's strings last only for the callback.
    if (files && files[0]) result.path = text_of(files[0]);
    std::lock_guard lock(dialog_mutex);
    dialog_list.push_back(std::move(result));
}

std::vector<DialogResult> take_dialog_results() {
    std::lock_guard lock(dialog_mutex);
    return std::exchange(dialog_list, {});
}

std::unique_ptr<Platform> make_platform() { return std::make_unique<SdlPlatform>(); }

std::expected<int, ShellError> run(std::unique_ptr<Core> core, std::string title,
                                   std::optional<std::uint32_t> ui_scale) {
    // config carries a bare pointer to this, so it must live until run_loop returns.
    RecorderStats stats(std::getenv("KEELHAVEN_FRAME_STATS"));
    RunConfig config{
        std::move(title), ui_scale, env("KEELHAVEN_SCRIPT_WINDOW"), env("KEELHAVEN_COMPOSITOR"),
        &stats,           {}};
    auto platform = make_platform();
    return run_loop(std::move(core), *platform, std::move(config));
}

}  // namespace kh::sdl
