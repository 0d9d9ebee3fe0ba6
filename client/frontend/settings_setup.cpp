/*
 * Opens, draws and applies the settings page, both as a front-end screen and as a page of the menu
 * over a running game. For the front end, enter draws the page at once and queues its placement,
 * clock, state and fade as deferred actions. In a game, settings_host keeps the page in the menu
 * between calls and handles input, redrawing and the outcome itself. Both build the page with
 * open_screen and draw it with draw_over_art, and confirm writes the edits to the core and saves
 * them.
 */
#include "client/frontend/settings_setup.h"

#include <cstdio>
#include <utility>

#include <fmt/format.h>

#include "client/core/core.h"
#include "client/core/screen.h"
#include "client/frontend/frame.h"
#include "client/frontend/gamemenu.h"
#include "client/frontend/menuscreen.h"
#include "client/frontend/pictures.h"
#include "client/frontend/screens.h"
#include "client/game/view.h"
#include "client/script/scene_run.h"  // upward: the scene run the core holds
#include "client/shell/loop.h"
#include "client/shell/services.h"

namespace kh::settings {

namespace {

constexpr std::uint32_t kFadeIn = 200;
constexpr std::uint8_t kMapZoom = 17;
constexpr std::uint8_t kWheelZoom = 1;

// Back to no magnification, as the game starts without the wheel's zoom.
void unzoom(core::Core& core) {
    if (core.scene || !core.view) return;
    core.view->zoom = 1;
    // The starting view is reset too, or it would keep the old magnification.
    if (core.view_start) core.view_start->zoom = 1;
}

}  // namespace

// The extras come in separately from the core's settings so that a running game can show its own
// rules in place of the core's values.
SettingsScreen open_screen(const core::Core& core, const extras::ExtraValues& live, bool in_game) {
    return SettingsScreen(core.settings, live, context_of(core, in_game), core.args.no_intro,
                          core.args.no_update_check);
}

FrameInput frame_input(const sdl::GameInput& cell) {
    return {
        .x = static_cast<float>(cell.x),
        .y = static_cast<float>(cell.y),
        .in_window = cell.pointer_known,
        .pressed = cell.left_pressed,
        .released = cell.left_released,
        .wheel = cell.wheel_steps,
        .shift = cell.shift,
        .ctrl = cell.ctrl,
        .alt = cell.alt,
        .keys = cell.pressed,
    };
}

RgbaPicture draw_over_art(core::Core& core, const SettingsScreen& screen) {
    const frontend::TitleMenuArt& art = frontend::cached_title_menu_art(core);
    // The art is copied, so the page is drawn on the copy and the cached picture stays clean for
    // the next redraw. A width of 0 means there is no art.
    RgbaPicture picture = art.picture.width ? art.picture : frontend::blank_picture();
    const menuscreen::MenuSkin skin{frontend::font_or_none(core, core::kMenuFont), art.palette};
    settings::screen(screen, picture, skin);
    return picture;
}

void enter(core::Core& core) {
    frontend::title_menu_art(core);
    SettingsScreen screen = open_screen(core, core.extras, false);
    frontend::SettingsHost& host = core.screens.settings_host;
    // Clears the input time and any leave left from an earlier visit.
    host = {};
    // Drawn before the screen is moved into the deferred install below.
    host.picture = core.pictures.add(draw_over_art(core, screen));
    core.deferred.push_back(core::action::place_picture(
        frontend::screen_layer(host.picture, core::Screen::Settings, 0)));
    core.deferred.push_back(core::action::start_screen_clock());
    core.deferred.push_back(
        frontend::install_screen_state(&frontend::ScreenStates::settings, std::move(screen)));
    frontend::queue_fade(core.deferred, std::nullopt, 0, 1, kFadeIn);
}

void confirm(core::Core& core, const SettingsEdits& page) {
    // Read before apply_page overwrites the extras. Only a change away from the wheel's zoom
    // resets the view; confirming with it still chosen keeps the current magnification.
    const bool wheel_zoom = core.extras[kMapZoom] == kWheelZoom;
    extras::apply_page(page, core.settings, core.extras, core.audio.mixer());
    sdl::save_settings(core, [](std::string_view line) { fmt::print(stderr, "{}\n", line); });
    if (wheel_zoom && core.extras[kMapZoom] != kWheelZoom) unzoom(core);
}

void open_settings_folder(core::Core& core) {
    if (!core.storage) return;
    // The folder's URL is only queued here, not opened.
    core.open_folders.push_back(sdl::file_url(core.storage->make_settings_folder()));
}

}  // namespace kh::settings

namespace kh::gamemenu {

namespace {

void close_menu(core::Core& core, GameMenu& menu) {
    menu.pages.clear();
    close(core);
}

// The running game's five rule bytes over the live extras: the page shows the game's rules.
settings::SettingsScreen in_game_screen(const core::Core& core) {
    const extras::ExtraValues live =
        extras::with_game_rules(core.extras, core.game->world.rules.extras);
    return settings::open_screen(core, live, true);
}

}  // namespace

void settings_host(core::Core& core, GameMenu& menu) {
    if (!core.game) return;
    // The page is built on the first call and kept for later ones, so edits survive between
    // frames; the redraw flag gets it drawn straight away.
    if (!menu.settings_page) {
        menu.settings_page = in_game_screen(core);
        menu.redraw = true;
    }
    settings::SettingsScreen& screen = *menu.settings_page;
    const sdl::GameInput cell = sdl::pointer_cell(core.input, core.input.pointer.has_value());
    const settings::Result result = settings::input(screen, settings::frame_input(cell));
    // Input has already run, so a change it makes is drawn in the same call.
    if (screen.redraw || menu.redraw) {
        screen.redraw = false;
        menu.redraw = false;
        core.pictures.put(menu.picture, settings::draw_over_art(core, screen));
    }
    switch (result) {
        case settings::kOk: {
            // The screen lives inside the menu, so its edits are copied out before the menu
            // closes.
            const settings::SettingsEdits page = settings::copy_page_state(screen);
            close_menu(core, menu);
            settings::confirm(core, page);
            return;
        }
        case settings::kCancel:
            close_menu(core, menu);
            return;
        case settings::kOpenSettingsFolder:
            settings::open_settings_folder(core);
            return;
        default:
            return;
    }
}

}  // namespace kh::gamemenu
