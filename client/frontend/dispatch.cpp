/*
 * Runs one frame of screen work by calling a table of function pointers in a fixed order, with the
 * smaller steps written here as local functions. The steps share the core: its current screen, its
 * optional menu, dialog and leave request, and its deferred queue. The gates read that state where
 * they stand, not once per frame, so a step can close the way for the ones after it. The game
 * block ends as soon as one of its checks finds another screen, while the drains and menu work
 * after it still run. Passing the table in lets a caller replace steps without changing the order.
 */
#include "client/frontend/dispatch.h"

#include <fmt/format.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "base/utf8.h"
#include "client/core/core.h"
#include "client/core/screen.h"
#include "client/frontend/firstrun.h"
#include "client/frontend/flow.h"
#include "client/frontend/frame.h"
#include "client/frontend/game_helpers.h"
#include "client/frontend/game_over.h"
#include "client/frontend/gamemenu.h"
#include "client/frontend/helpers.h"
#include "client/frontend/pictures.h"
#include "client/frontend/screens.h"
#include "client/game/cheats.h"
#include "client/game/game_ghost.h"
#include "client/game/game_layout.h"
#include "client/game/game_pointer.h"
#include "client/game/game_save.h"
#include "client/game/game_sound.h"
#include "client/game/game_start.h"
#include "client/game/info.h"
#include "client/game/messages.h"
#include "client/game/screen_steps.h"
#include "client/jukebox/core_frame.h"
#include "client/savefile/savefile.h"

namespace kh::app {

namespace {

using core::Screen;

constexpr std::uint32_t kSaveCycle = 200;
// Compared with <=, so cycle 300 is the first that loads.
constexpr std::uint32_t kLoadAfterCycle = 299;
// 0 and 1 are both requests, so the idle state of music_cheat needs a third value.
constexpr std::uint8_t kNoMusicRequest = 2;

constexpr std::uint32_t kMusicOn = 0x8;
constexpr std::uint32_t kRightClickCommands = 0x800;
// Bits 0, 1, 2 and 18; the other settings bits must not reach the sound options.
constexpr std::uint32_t kSoundKinds = 0x40007;  // speech, acknowledgements, buildings, subtitles

constexpr std::uint8_t kWorldSlot = static_cast<std::uint8_t>(frame_stats::FramePhase::Terrain);
constexpr std::uint8_t kViewSlot = static_cast<std::uint8_t>(frame_stats::FramePhase::View);
constexpr std::uint8_t kDrawSlot = static_cast<std::uint8_t>(frame_stats::FramePhase::Hud);

// The wrappers bind a timing slot, so that the two-argument timed calls fit the one-argument Step
// type of the table.
void world_updates(core::Core& core) { core::timed_world_updates(kWorldSlot, core); }
void view_draw(core::Core& core) { core::timed_view_draw(kViewSlot, core); }
void game_draw(core::Core& core) { core::timed_game_draw(kDrawSlot, core); }
void frontend_frame(core::Core& core) { frontend::screen_frame(core); }
void drain(core::Core& core) { core::drain_deferred(core); }

// There is no default label, so a compiler that warns about switches can report an enumerator
// added to SaveError; the last return covers a value outside the list.
std::string_view error_name(savefile::SaveError e) {
    switch (e) {
        case savefile::SaveError::CantCreate:
            return "CantCreate";
        case savefile::SaveError::CantOpen:
            return "CantOpen";
        case savefile::SaveError::OtherRules:
            return "OtherRules";
        case savefile::SaveError::NotSaved:
            return "NotSaved";
        case savefile::SaveError::TooShort:
            return "TooShort";
        case savefile::SaveError::WriteFailed:
            return "WriteFailed";
    }
    return "WriteFailed";
}

// A hook's variable: set and valid UTF-8.
std::optional<std::string> hook_value(const ScreenSteps& steps, std::string_view name) {
    std::optional<std::string> value = steps.env(name);
    if (!value) return std::nullopt;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(value->data());
    // Text that is not UTF-8 counts as unset: the hook does nothing and prints no line.
    if (!utf8::is_valid({bytes, value->size()})) return std::nullopt;
    return value;
}

// Step 9: a save at cycle 200 on every frame the game spends there.
void save_hook(core::Core& core, const ScreenSteps& steps, std::uint32_t cycle) {
    if (cycle != kSaveCycle) return;
    const std::optional<std::string> value = hook_value(steps, "KEELHAVEN_DEMO_SAVE");
    if (!value) return;
    // The cleaned name and the raw value are both handed on; the printed line shows the raw one.
    const auto saved = game::save(core, savefile::clean_name(*value), *value);
    const std::string outcome =
        saved ? "saved" : fmt::format("failed ({})", error_name(saved.error()));
    steps.print(fmt::format("demo save {}: {}\n", *value, outcome));
}

// Step 10: past cycle 299, the named save is loaded on every frame.
void load_hook(core::Core& core, const ScreenSteps& steps, std::uint32_t cycle) {
    // Without a game the caller passes cycle 0, which already returns here; the second test guards
    // the use of core.game below.
    if (cycle <= kLoadAfterCycle || !core.game) return;
    const std::optional<std::string> value = hook_value(steps, "KEELHAVEN_DEMO_LOAD");
    if (!value) return;
    const std::string file_name = savefile::clean_name(*value) + "." +
                                  std::string(savefile::extension(savefile::SaveKind::Single));
    // A core without storage reports the same CantOpen as a file that cannot be read. The running
    // game's enhanced rule goes into the read.
    auto loaded = core.storage ? savefile::read_file(*core.storage, file_name,
                                                     core.game->world.rules.enhanced)
                               : std::unexpected(savefile::SaveError::CantOpen);
    if (!loaded) {
        steps.print(fmt::format("demo load {}: {}\n", *value, error_name(loaded.error())));
        return;
    }
    // The save is moved out here, so nothing below may use it. It is queued, and the rest of this
    // frame still works on the old game.
    frontend::queue_saved_game(core, std::move(*loaded));
    steps.print(fmt::format("demo load {}\n", *value));
}

// Step 11: the game step's music request, taken whatever becomes of it.
void music_request(core::Core& core) {
    // The exchange comes before the checks, so a request made without a game or its sounds is
    // dropped and cannot start a track in a later game.
    const std::uint8_t request = std::exchange(core.music_cheat, kNoMusicRequest);
    if (request == kNoMusicRequest || !core.game || !core.game_sounds) return;
    const game::GameState& game = *core.game;
    // The remainder keeps the index inside the player array whatever the seat number is.
    const std::uint8_t race = game.world.players[game.local_seat % world::kPlayerSlots].race;
    const bool silenced = (core.settings.bits & kMusicOn) == 0;
    // Music switched off is passed on as a flag and does not return early, so the jukebox still
    // learns which track was asked for.
    core.jukebox.request_game_track(request != 0, race, core.music_track, core.music_generator,
                                    silenced);
}

// Step 15: a decided game stops the playing time.
void stop_play_clock(core::Core& core) {
    if (!core.game || !core.playing_time || !core.game->world.game_over) return;
    game::PlayingTime& timer = *core.playing_time;
    // The first decided frame fixes the time; without this test the value would grow with the
    // clock on later frames.
    if (timer.stopped_ms) return;
    timer.stopped_ms = game::playing_ms(timer, core.clock.total);
}

bool menu_open(const core::Core& core) { return core.in_game_menu.has_value(); }
bool dialog_open(const core::Core& core) { return core.end_dialog.has_value(); }
bool leave_pending(const core::Core& core) { return core.pending_flow_action.has_value(); }
// The session is used without a check, so a running game must hold one.
bool network_game(const core::Core& core) { return core.game && core.game->session->is_network(); }
bool on_game(const core::Core& core) { return core.current_screen == Screen::Game; }

// The input steps may run: no dialog, menu or leave request over the game.
bool input_free(const core::Core& core) {
    return !dialog_open(core) && !menu_open(core) && !leave_pending(core);
}

// Steps 9 to 20; returns early where a step left the Game screen.
void game_block(core::Core& core, const ScreenSteps& steps, bool menu_button) {
    // Read once, so both hooks see the same cycle; 0 stands for no game and triggers neither of
    // them.
    const std::uint32_t cycle = core.game ? core.game->world.tick : 0;
    save_hook(core, steps, cycle);
    load_hook(core, steps, cycle);
    music_request(core);
    if (!on_game(core)) return;

    steps.layout(core);
    if (!on_game(core)) return;
    // Layout, cheats and the screenshot key also run under a menu or dialog; scrolling does not.
    if (input_free(core)) {
        steps.scroll(core);
        if (!on_game(core)) return;
    }
    steps.cheats(core);
    if (!on_game(core)) return;
    stop_play_clock(core);
    steps.screenshot_key(core);
    if (!on_game(core)) return;

    // Asked again, since a step after the first test may have opened a menu or requested a leave.
    if (input_free(core)) {
        if (core.touch.touch_mode || core.touch.pause_request || core.pad.gesture_request) {
            steps.gestures(core);
            if (!on_game(core)) return;
        }
        for (Step input : {steps.command_card, steps.selection_boxes, steps.key_input,
                           steps.pointer_input, steps.zoom}) {
            input(core);
            if (!on_game(core)) return;
        }
    }
    // A network game goes on under the menu and the dialog: its sounds and notices with it.
    if (!leave_pending(core) && ((!menu_open(core) && !dialog_open(core)) || network_game(core))) {
        // The drain stands between the two so that actions queued by the sounds have run before
        // the messages step.
        for (Step step : {steps.sounds, drain, steps.messages}) {
            step(core);
            if (!on_game(core)) return;
        }
    }
    // These passes have no menu or dialog gate, so the game is still drawn beneath them.
    for (Step pass :
         {steps.world_updates, steps.view_draw, steps.ghost, steps.info, steps.game_draw}) {
        pass(core);
        if (!on_game(core)) return;
    }
    // A button press made under a menu, dialog or leave request was already taken by the caller,
    // so it is dropped and opens nothing later.
    if (input_free(core) && core.game) {
        if (auto choice = steps.page_to_open(core, menu_button, steps.env))
            steps.open_menu(core, *choice, false);
    }
}

// Step 22: the dialog's save request opens the menu on the save page.
void dialog_save(core::Core& core, const ScreenSteps& steps) {
    // A request made while the menu is open stays set and is served once the menu has closed.
    if (!dialog_open(core) || menu_open(core) || !core.game) return;
    frontend::GameOverDialog& dialog = *core.end_dialog;
    if (!dialog.save_requested) return;
    dialog.save_requested = false;
    dialog.redraw = true;
    // Opening the menu here, ahead of menu_frame, gives it its first step in the same frame.
    steps.open_menu(core, {gamemenu::kSaveLoadPage, 0}, true);
    core::drain_deferred(core);
}

// Step 23: the frame's pointer summary for the open menu; with a game, the menu's frame,
// then its hosted pages, then its save or load.
void menu_frame(core::Core& core, const ScreenSteps& steps) {
    if (!menu_open(core)) return;
    // This refers into the optional, so it must not be used after the steps below, which could
    // reset it.
    gamemenu::GameMenu& menu = *core.in_game_menu;
    menu.pointer = sdl::pointer_summary(core.input, menu.marks, core.input.pointer.has_value());
    if (!core.game) return;
    steps.menu_step(core);
    core::drain_deferred(core);
    steps.menu_pages(core);
    core::drain_deferred(core);
    steps.menu_request(core);
}

// Step 24: the live settings into the running game.
void settings_into_game(core::Core& core) {
    const settings::Settings& s = core.settings;
    if (core.scroll) {
        core.scroll->mouse_scroll = s.mouse_scroll;
        core.scroll->key_scroll = s.key_scroll;
    }
    // The sense is inverted: the bit set means the second mouse style is off.
    if (core.panel) core.panel->second_mouse_style = (s.bits & kRightClickCommands) == 0;
    if (core.game_screen) core.game_screen->terrain_shown = s.minimap_terrain;
    // Rounding up keeps a low volume above zero: 1 percent gives (255 + 99) / 100 = 3, and 100
    // gives 255. A value over 100 would wrap in the byte.
    if (core.game_sounds) {
        // 0-100 percent onto 0-255, rounded up.
        core.game_sounds->state.effects_volume =
            static_cast<std::uint8_t>((s.digital_volume * 255u + 99) / 100);
        core.game_sounds->state.options = s.bits & kSoundKinds;
    }
    // The volume is compared first, so set_volume is called on a change and not once per frame.
    if (s.music_volume != core.jukebox.music().volume_percent())
        core.jukebox.set_volume(s.music_volume);
}

// Step 2: the layer clock moves on by the frame time, and the tweens with it.
void advance_layer_clock(core::Core& core) {
    std::optional<double>& clock = core.screens.screen_clock;
    if (!clock) return;
    const clock::Duration& dt = core.clock.frame_time;
    *clock += static_cast<double>(dt.seconds) * 1000.0 + dt.nanos / 1e6;
    // The fades take the clock's new value, so it has to be moved first; 16,000,000 ns add 16.0.
    frontend::advance_fades(core.placed, *clock);
}

bool take_menu_button(core::Core& core) {
    return core.panel && std::exchange(core.panel->menu_request, false);
}

}  // namespace

const ScreenSteps& default_steps() {
    // The entries are matched to the fields of ScreenSteps by position. Many share the type Step,
    // so two swapped lines would still compile and run in the wrong order.
    static const ScreenSteps steps = {
        jukebox::frame,
        frontend::leave_game,
        frontend::game_over_dialog,
        frontend::game_over_check,
        frontend_frame,
        firstrun::frame,
        game::layout_step,
        game::scroll_step,
        cheats::step,
        gamemenu::screenshot_key,
        game::gesture_step,
        game::command_card,
        game::selection_boxes,
        game::key_input,
        game::pointer_input,
        game::zoom_step,
        game::sound_step,
        messages::step,
        world_updates,
        view_draw,
        game::ghost_step,
        game::info_step,
        game_draw,
        gamemenu::page_to_open,
        gamemenu::open,
        gamemenu::step,
        gamemenu::hosted_steps,
        gamemenu::carry_out_request,
        host::system_env,
        [](std::string_view line) {
            // Written by length, because a string_view need not end in a zero byte.
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fflush(stdout);
        },
    };
    return steps;
}

void screen_frame(core::Core& core) { screen_frame(core, default_steps()); }

void screen_frame(core::Core& core, const ScreenSteps& steps) {
    steps.jukebox(core);
    advance_layer_clock(core);
    if (leave_pending(core)) steps.leave_game(core);
    if (dialog_open(core) && !menu_open(core)) steps.game_over_dialog(core);
    if (on_game(core)) steps.game_over_check(core);
    steps.frontend_frame(core);
    if (core.current_screen == Screen::FirstRun) steps.first_run(core);

    // Taken outside the screen test, so a press left over from another screen cannot open the menu
    // when the game comes back.
    const bool menu_button = take_menu_button(core);
    if (on_game(core)) game_block(core, steps, menu_button);

    // Also reached after an early return from the game block, so actions queued by the step that
    // left the game still run.
    core::drain_deferred(core);
    dialog_save(core, steps);
    menu_frame(core, steps);
    // Placed after the menu's steps, so a setting changed there reaches the game in this frame;
    // the screen is tested again because a step or a drained action may have left the game.
    if (on_game(core)) settings_into_game(core);
    core::drain_deferred(core);
}

}  // namespace kh::app
