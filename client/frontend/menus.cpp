/*
 * Turns each frame's input into changes of screen for the single-player menu, the campaign choice,
 * the custom set-up, the settings screen and the load dialog. A screen's section first lets a
 * leave already under way advance, then waits until the screen is ready, and only then reads
 * input. A choice either replaces the flow's queue at once or requests a timed exit, whose
 * follow-up is acted on when the fade ends. State between frames lives in `core.screens`, and a
 * section whose part of it is empty does nothing. The load dialog has no timed exit of its own and
 * closes through the core's deferred actions.
 */
#include "client/frontend/menus.h"

#include <algorithm>
#include <array>
#include <utility>

#include "client/core/core.h"
#include "client/core/screen.h"
#include "client/frontend/customsetup.h"
#include "client/frontend/firstrun.h"
#include "client/frontend/flow.h"
#include "client/frontend/frame.h"
#include "client/frontend/helpers.h"
#include "client/frontend/pictures.h"
#include "client/frontend/savedlg.h"
#include "client/frontend/screens.h"
#include "client/frontend/sections.h"
#include "client/frontend/settings_setup.h"
#include "client/frontend/source_scan.h"
#include "client/host/folders.h"
#include "client/savefile/savefile.h"
#include "client/shell/queries.h"

namespace kh::frontend {

namespace {

constexpr std::uint32_t kSwitchMs = 200;
constexpr std::uint8_t kExpansionIntro = 10;
// The first mission of each campaign, indexed by the menu item: item 0 starts mission 1, item 3
// mission 28. The order must follow the list on screen.
constexpr std::array<std::uint8_t, 4> kFirstEntries = {1, 0, 29, 28};
constexpr std::size_t kCampaignItems = 4;

bool left(const std::vector<input::Button>& buttons) {
    return std::ranges::find(buttons, input::kLeftButton) != buttons.end();
}

// If Up and Down are both among the frame's pressed keys, the later one in the list wins, since
// each match overwrites the one before.
std::uint8_t direction(const core::Core& core) {
    std::uint8_t found = kNoDirection;
    for (const input::InputKey& key : core.input.pressed) {
        if (key == input::InputKey::of(input::KeyKind::Up)) found = kDirectionUp;
        if (key == input::InputKey::of(input::KeyKind::Down)) found = kDirectionDown;
    }
    return found;
}

// The menu's exit and its readiness: whether the section goes on with the list this frame.
bool menu_ready(core::Core& core) {
    if (!core.screens.menu_page || !core.screens.screen_clock) return false;
    const double now = *core.screens.screen_clock;
    // Comes before the ready test because it also moves a requested exit along; while that is busy
    // the list must not take a second choice.
    if (timed_step(core, now, held_skip).busy) return false;
    return now >= core.screens.menu_page->ready;
}

bool escape(const core::Core& core) { return key_pressed(core, {input::KeyKind::Escape}); }

bool ctrl_held(const core::Core& core) {
    return sdl::held_either(core.input, input::InputKey::of(input::KeyKind::LeftCtrl),
                            input::InputKey::of(input::KeyKind::RightCtrl));
}

}  // namespace

MenuListInput menu_list_input(const core::Core& core, std::vector<sdl::InputKey>& held) {
    held = core.input.held_keys();
    std::optional<std::array<float, 2>> pointer;
    if (const auto point = sdl::pointer_in_picture(core.input, core.input.pointer.has_value()))
        pointer = std::array<float, 2>{point->x, point->y};
    return {
        .pointer = pointer,
        .left_pressed = left(core.input.buttons_pressed),
        .left_released = left(core.input.buttons_released),
        .pressed = core.input.pressed,
        .held = held,
        .direction = direction(core),
        .confirm = key_pressed(core, {input::KeyKind::Return}),
    };
}

std::optional<std::size_t> menu_choice(core::Core& core) {
    if (!core.screens.menu_page) return std::nullopt;
    // Kept as a local because the list input refers to these keys, so they must live until
    // `menu_list_step` returns.
    std::vector<input::InputKey> held;
    const MenuChoice choice = menu_list_step(core.screens.menu_page->list, core.resources,
                                             core.pictures, menu_list_input(core, held));
    if (choice.chosen) return choice.index;
    return std::nullopt;
}

std::vector<FlowStep> campaign_queue(std::size_t item, bool ctrl) {
    std::vector<FlowStep> steps;
    // Items 2 and 3 are the expansion's. Item 2 gives video 10 then mission 29, or mission 29
    // alone with Ctrl; item 0 gives mission 1 with or without it.
    const bool expansion = item >= 2;
    if (expansion && !ctrl) steps.emplace_back(step::Video{kExpansionIntro});
    steps.emplace_back(step::Mission{kFirstEntries.at(item)});
    return steps;
}

// A chosen item wins over Escape pressed in the same frame, as Escape is looked at only when the
// list chose nothing. The campaign choice and the main menu replace the queue at once, while the
// custom set-up goes through a timed exit.
void single_player_section(core::Core& core) {
    if (!menu_ready(core)) return;
    const std::optional<std::size_t> item = menu_choice(core);
    if (!item) {
        if (escape(core)) replace_queue(core, step::Menu{});
        return;
    }
    switch (*item) {
        case 0:
            return replace_queue(core, step::NewCampaign{});
        case 1:
            savedlg::open_list(core);
            // Text typed before the dialog opened is not its name.
            core.screens.save_dialog_marks = {core.input.key_sequence, core.input.key_sequence};
            return;
        case 2:
            // The menu music plays on into the set-up screen.
            return arm(core,
                       {.kind = MenuAction::Kind::CustomSetup, .steps = {step::CustomSetup{}}},
                       kSwitchMs);
        default:
            return replace_queue(core, step::Menu{});
    }
}

void new_campaign_section(core::Core& core) {
    if (!menu_ready(core)) return;
    const std::optional<std::size_t> item = menu_choice(core);
    // The range test keeps `campaign_queue` within its table, where `at` would throw, and lets a
    // later item such as index 4 fall through to the same way back as Escape.
    if (item && *item < kCampaignItems) {
        // Cleared so that a kind left by an earlier custom game does not carry over into the
        // campaign.
        core.flow.game_kind.reset();
        fade_and_switch(core, {.kind = MenuAction::Kind::Steps,
                               .steps = campaign_queue(*item, ctrl_held(core))});
        return;
    }
    if (item || escape(core)) replace_queue(core, step::SinglePlayer{});
}

}  // namespace kh::frontend

namespace kh::frontend {

namespace {

// ---- The save and load dialog over the menus ----------------------------------------------

void draw_dialog(core::Core& core, const savedlg::SaveDialog& dialog) {
    core.pictures.put(dialog.picture, savedlg::draw(dialog, font_or_none(core, core::kMenuFont),
                                                    font_or_none(core, core::kTitleFont),
                                                    core.resources.network_strings));
}

// Both changes wait in the deferred list, the picture first. `save_dialog_section` still holds a
// reference into `save_dialog` and compares it with its copy after a load, so a reset made here
// would leave that reference dangling.
void close_dialog(core::Core& core, std::uint64_t picture) {
    core.deferred.push_back(core::action::remove_picture(picture));
    core.deferred.push_back([](core::Core& c) { c.screens.save_dialog.reset(); });
}

// Reads the row's save; a failure is shown in the dialog, a save read starts its game.
void load_row(core::Core& core, savedlg::SaveDialog& dialog, const savefile::SaveListEntry& row) {
    // With no storage the read counts as `CantOpen`, so that case and a failed read share the path
    // below.
    auto loaded = core.storage ? savefile::read_file(*core.storage, row.file_name, true)
                               : std::unexpected(savefile::SaveError::CantOpen);
    if (!loaded) {
        savedlg::show_failure(dialog, row.stem, static_cast<std::uint8_t>(loaded.error()));
        savedlg::refocus(dialog, savedlg::modes::Normal{});
        return;
    }
    close_dialog(core, dialog.picture);
    fade_and_switch(core, {.kind = MenuAction::Kind::StartGame, .save = std::move(*loaded)});
}

// ---- The custom set-up ---------------------------------------------------------------------

constexpr std::uint32_t kLeaveMs = 200;

void finish_setup(core::Core& core, std::optional<FlowStep> next) {
    replace_queue(core, next ? std::move(*next) : FlowStep{step::Menu{}});
}

void remember_selection(core::Core& core, const customsetup::SetupState& state) {
    // The index may be absent or past the end of the list; the remembered path is then emptied
    // instead of keeping an older choice.
    if (state.selected && *state.selected < state.scenarios.size())
        core.screens.remembered_map_path = state.scenarios[*state.selected].path;
    else
        core.screens.remembered_map_path.clear();
}

// Called for any result but `Stay`, and whatever is not `Leave` is treated as a start. The
// selection is remembered either way, even when no start comes of it.
void leave_setup(core::Core& core, SetupScreen& setup, customsetup::StepResult result) {
    remember_selection(core, setup.state);
    if (result == customsetup::StepResult::Leave) {
        setup.exit.request(kLeaveMs, std::nullopt);  // the music plays on
        return;
    }
    // Asked for before the music fades: without a start the function returns with no exit
    // requested, and the screen carries on as it was.
    std::optional<customsetup::GameStart> start = customsetup::start_spec(setup.state);
    if (!start) return;
    core.jukebox.fade_out(true, false, 0);
    setup.exit.request(kLeaveMs,
                       FlowStep{step::Game{std::move(start->path),
                                           setup::GameSpec{std::move(start->choices), true}}});
}

// ---- The settings screen -------------------------------------------------------------------

void reimport(core::Core& core) {
    const std::filesystem::path data =
        host::data_dir(core.args.data_dir, host::SystemUserFolders{});
    firstrun::FirstRunState state;
    state.scan = std::make_shared<firstrun::DiskSourceScan>(data);
    state.reimport = true;
    state.threaded = true;
    state.redraw = true;
    firstrun::start_scan(state);
    core.jukebox.set_track(false, 0);
    // The old cache goes here, fonts and pictures with it, which is why `settings_section` calls
    // this only once the fade has finished.
    core.resources = core::ResourceCache::create();
    core.first_run = std::move(state);
    core.first_run_dialogs.emplace();
    core.requested_screen = core::Screen::FirstRun;
}

void settings_answer(core::Core& core, settings::Result result) {
    // The flag passed to `request` is read again when the fade ends: false leads to the main menu,
    // true to `reimport`.
    SettingsHost& host = core.screens.settings_host;
    switch (result) {
        case settings::kOk:
            // Runs before the exit is requested, so the edits are written in this frame and not
            // after the fade.
            settings::confirm(core, core.screens.settings->edits);
            host.exit.request(kLeaveMs, false);
            return;
        case settings::kCancel:
            host.exit.request(kLeaveMs, false);  // the music plays on
            return;
        case settings::kOpenSettingsFolder:
            settings::open_settings_folder(core);
            return;
        case settings::kImportAgain:
            core.jukebox.fade_out(true, false, 0);
            host.exit.request(kLeaveMs, true);
            return;
        default:
            return;
    }
}

}  // namespace

RgbaPicture setup_picture(core::Core& core, const customsetup::SetupState& state) {
    const TitleMenuArt& art = cached_title_menu_art(core);
    // A copy, because `draw_screen` paints over it and the cached art must stay as it is. Art of
    // width 0 counts as none, and a blank picture takes its place.
    RgbaPicture picture = art.picture.width ? art.picture : blank_picture();
    const menuscreen::MenuSkin skin{font_or_none(core, core::kMenuFont), art.palette,
                                    core.resources.orc_frames};
    customsetup::draw_screen(state, picture, skin);
    return picture;
}

bool savedlg_open(const core::Core& core) {
    return core.screens.save_dialog.has_value() && core.screens.menu_page.has_value();
}

void save_dialog_section(core::Core& core) {
    if (!savedlg_open(core)) return;
    savedlg::SaveDialog& dialog = *core.screens.save_dialog;
    // Its layer is placed at the end of the frame it opens in: until then the key or click
    // that opened it is the menu's, not a choice in the dialog.
    const auto shown = [&](const core::PlacedPicture& p) { return p.picture == dialog.picture; };
    if (std::ranges::none_of(core.placed, shown)) return;
    // Kept to tell whether the step changed anything, as the picture is redrawn only then. A
    // failed load changes the dialog too, so its message gets drawn.
    const savedlg::SaveDialog before = dialog;
    const sdl::ScreenInput in = sdl::pointer_summary(core.input, core.screens.save_dialog_marks,
                                                     core.input.pointer.has_value());
    const savedlg::Event event = savedlg::input_step(dialog, in);
    if (const auto* load = std::get_if<savedlg::events::Load>(&event)) {
        load_row(core, dialog, load->row);
    } else if (std::holds_alternative<savedlg::events::Cancel>(event)) {
        close_dialog(core, dialog.picture);
        return;
    }
    if (!(dialog == before)) draw_dialog(core, dialog);
}

void custom_setup_section(core::Core& core) {
    if (!core.screens.setup || !core.screens.screen_clock) return;
    SetupScreen& setup = *core.screens.setup;
    const double now = *core.screens.screen_clock;
    // An exit under way takes the whole frame, so no option can change while the screen fades.
    switch (exit_step(core, setup.exit, now)) {
        case ExitProgress::Busy:
            return;
        case ExitProgress::Finished:
            return finish_setup(core, std::exchange(setup.exit.follow_up, std::nullopt));
        case ExitProgress::Idle:
            break;
    }
    if (now < setup.ready) return;
    const customsetup::StepResult result = customsetup::options_step(
        setup.state, sdl::pointer_cell(core.input, core.input.pointer.has_value()));
    // Redrawn before the result is acted on, so a change made in the leaving frame still shows
    // during the fade.
    if (setup.state.changed) {
        setup.state.changed = false;
        core.pictures.put(setup.picture, setup_picture(core, setup.state));
    }
    if (result != customsetup::StepResult::Stay) leave_setup(core, setup, result);
}

void settings_section(core::Core& core) {
    if (!core.screens.settings) return;
    SettingsHost& host = core.screens.settings_host;
    const std::optional<double> now = core.screens.screen_clock;
    if (host.exit.state != ExitState::Idle) {
        if (!now || exit_step(core, host.exit, *now) != ExitProgress::Finished) return;
        // The flag goes back to false as it is read, so one request leads to one import.
        if (std::exchange(host.exit.follow_up, false)) return reimport(core);
        return replace_queue(core, step::Menu{});
    }
    if (!now || *now < host.ready) return;
    settings::SettingsScreen& screen = *core.screens.settings;
    const settings::Result result = settings::input(
        screen,
        settings::frame_input(sdl::pointer_cell(core.input, core.input.pointer.has_value())));
    if (screen.redraw) {
        screen.redraw = false;
        core.pictures.put(host.picture, settings::draw_over_art(core, screen));
    }
    settings_answer(core, result);
}

}  // namespace kh::frontend
