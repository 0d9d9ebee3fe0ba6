/*
 * Carries out a requested change of screen and chooses the mouse arrow for the screen reached.
 * apply_screen_request runs the old screen's leave handlers, clears away its pictures and sound,
 * then runs the new screen's enter handlers and sets the arrow. The lists name handlers by their
 * index in a table. After each handler the actions queued in core.deferred are run, so the next
 * handler finds their effects in place. The functions in the action namespace build such actions,
 * which change the core only when they are run.
 */
#include "client/core/screen.h"
#include "client/frontend/flow.h"      // upward: the flow state the core holds
#include "client/frontend/gamemenu.h"  // upward: the in-game menu the core holds
#include "client/frontend/screens.h"   // upward: the screens' states the core holds

#include <algorithm>
#include <utility>

#include "client/chrome/cursor.h"
#include "client/frontend/briefing.h"        // upward: the screen table's handlers
#include "client/frontend/enter.h"           // upward: the screen table's handlers
#include "client/frontend/finale.h"          // upward: the screen table's handlers
#include "client/frontend/game_over.h"       // upward: the screen table's handlers
#include "client/frontend/helpers.h"         // upward: the screen table's handlers
#include "client/frontend/score_screen.h"    // upward: the screen table's handlers
#include "client/frontend/settings_setup.h"  // upward: the screen table's handlers
#include "client/game/game_start.h"          // upward: the screen table's handlers
#include "client/mp/mpmenu.h"                // upward: the screen table's handlers

namespace kh::core {

// The position is the handler's number, used by the leave and enter lists below. An entry put in
// the middle shifts the later ones, and the lists then have to change with it.
const HandlerTable SCREEN_HANDLERS = {
    frontend::enter_game_music,       // 0
    sdl::on_game_screen_change,       // 1
    game::enter_start,                // 2
    game::enter_install,              // 3
    game::leave_game,                 // 4
    game::leave_clear_outcome,        // 5
    game::leave_close_menu,           // 6
    frontend::queue_clear_menu_page,  // 7
    frontend::enter_video,            // 8
    frontend::enter_title,            // 9
    frontend::enter_main_menu,        // 10
    frontend::enter_single_player,    // 11
    frontend::enter_new_campaign,     // 12
    frontend::enter_custom_setup,     // 13
    settings::enter,                  // 14
    mpmenu::enter,                    // 15
    frontend::enter_act,              // 16
    frontend::enter_briefing,         // 17
    frontend::enter_score,            // 18
    frontend::enter_finale,           // 19
    frontend::enter_credits,          // 20
};

namespace {

constexpr std::uint8_t kLeaveMenu[] = {7};
// Handler 1 stands in both of Game's lists. It looks at the current screen, which is already the
// new one, so the same function serves for leaving and entering.
constexpr std::uint8_t kLeaveGame[] = {1, 5, 6, 4};
constexpr std::uint8_t kEnterGame[] = {0, 1, 2, 3};
// Screens 2 to 15 but Game have one enter handler each.
constexpr std::array<std::uint8_t, kScreenCount> kEnterOne = {0,  0,  8,  9,  10, 11, 12, 13,
                                                              14, 15, 16, 17, 0,  18, 19, 20};
// Each element holds its own index, so enter_list can give a one-element span into static storage
// for any single handler. Screen 14 has handler 19, and the span then points at the element that
// holds 19.
constexpr std::array<std::uint8_t, kHandlerCount> kEachHandler = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};

// Keeps a value beyond the last screen from being used as an index into kEnterOne.
bool is_screen(Screen s) { return static_cast<std::size_t>(s) < kScreenCount; }

// Drops the placed pictures that keep refuses, together with their pixels in the table. If two
// placed entries share a picture id, removing one takes the pixels from both. erase_if asks about
// each element exactly once, so the removal can sit inside the test.
template <class Keep>
void remove_placed(Core& core, Keep keep) {
    std::erase_if(core.placed, [&](const PlacedPicture& p) {
        if (keep(p)) return false;
        core.pictures.remove(p.picture);
        return true;
    });
}

}  // namespace

// The spans point at static arrays and stay valid. A screen without leave handlers gives an empty
// one, and the caller's loop does nothing.
std::span<const std::uint8_t> leave_list(Screen screen) {
    if (screen == Screen::MainMenu || screen == Screen::SinglePlayer) return kLeaveMenu;
    if (screen == Screen::Game) return kLeaveGame;
    return {};
}

std::span<const std::uint8_t> enter_list(Screen screen) {
    if (screen == Screen::Game) return kEnterGame;
    // Boot and FirstRun have to be turned away here, since their places in kEnterOne hold 0, which
    // is also the number of a real handler.
    if (!is_screen(screen) || screen == Screen::Boot || screen == Screen::FirstRun) return {};
    return {&kEachHandler[kEnterOne[static_cast<std::size_t>(screen)]], 1};
}

void drain_deferred(Core& core) {
    while (!core.deferred.empty()) {
        // The queue is emptied before its actions run, because an action may queue more, and
        // growing the vector being walked would break the loop. If A and B are queued and A queues
        // C, the order is A, B, C. An action that always queues another would keep this loop from
        // ending.
        std::vector<DeferredAction> taken = std::exchange(core.deferred, {});
        for (DeferredAction& action : taken) action(core);
    }
}

void run_screen_handler(Core& core, std::uint8_t index, const HandlerTable& handlers) {
    handlers.at(index)(core);
    drain_deferred(core);
}

// A request for the screen already shown is not filtered out: its leave and enter handlers both
// run again.
void apply_screen_request(Core& core, const HandlerTable& handlers) {
    // Cleared before any handler runs, so a handler that asks for another screen leaves a new
    // request for the next call.
    Screen next = std::exchange(core.requested_screen, Screen::None);
    if (next == Screen::None) return;
    Screen old = core.current_screen;
    // Set before the leave handlers, which therefore see the new screen as the current one and the
    // screen they are leaving as the previous one.
    core.current_screen = next;
    core.previous_screen = old;
    for (std::uint8_t index : leave_list(old)) run_screen_handler(core, index, handlers);
    // Comes between leaving and entering. When old and next are the same screen, a later removal
    // would also take the pictures its enter handlers had just placed.
    PlacedPictures::remove_owned_by(core.placed, old, core.pictures);
    // The screen's value is used directly as the sound channel, so the two enums have to stay in
    // step.
    core.audio.stop_channel(static_cast<audio::SoundKind>(old));
    for (std::uint8_t index : enter_list(next)) run_screen_handler(core, index, handlers);
    // Comes last because the choice reads the flow state, which the enter handlers can still
    // change.
    cursor::arrow_for_screen(core);
}

void PlacedPictures::remove_owned_by(std::vector<PlacedPicture>& placed, Screen screen,
                                     PictureTable& pictures) {
    // Without this, leaving None would remove each picture whose owner is None.
    if (screen == Screen::None) return;
    std::erase_if(placed, [&](const PlacedPicture& p) {
        if (p.owner != screen) return false;
        pictures.remove(p.picture);
        return true;
    });
}

namespace action {

// Removes the kinds from kGameLayer upward and keeps those below it.
DeferredAction remove_game_layers() {
    return [](Core& core) {
        remove_placed(core, [](const PlacedPicture& p) { return p.kind < kGameLayer; });
    };
}

DeferredAction remove_picture(std::uint64_t id) {
    // The id is captured by value, since the action runs after this function has returned.
    return [id](Core& core) {
        remove_placed(core, [id](const PlacedPicture& p) { return p.picture != id; });
    };
}

DeferredAction remove_overlay_layers() {
    return [](Core& core) {
        remove_placed(core, [](const PlacedPicture& p) { return p.kind != kMenuOverlay; });
    };
}

DeferredAction place_picture(PlacedPicture picture) {
    // The animation is dropped before the capture, so the action places the picture without one.
    // Each run adds another copy.
    picture.animation.reset();
    return [picture](Core& core) { core.placed.push_back(picture); };
}

DeferredAction start_screen_clock() {
    return [](Core& core) { core.screens.screen_clock = 0.0; };
}

DeferredAction clear_menu_page() {
    return [](Core& core) { core.screens.menu_page.reset(); };
}

DeferredAction set_menu_page(frontend::MenuPage page) {
    return [page](Core& core) { core.screens.menu_page = page; };
}

DeferredAction close_end_dialog() {
    return [](Core& core) { core.end_dialog.reset(); };
}

DeferredAction close_in_game_menu() {
    return [](Core& core) { core.in_game_menu.reset(); };
}

DeferredAction open_in_game_menu(gamemenu::GameMenu menu) {
    // Mutable so that the captured menu can be moved out. The action is good for one run, as a
    // second would store a menu already moved from.
    return [menu = std::move(menu)](Core& core) mutable { core.in_game_menu = std::move(menu); };
}

}  // namespace action

}  // namespace kh::core

namespace kh::sdl {

// On the way from Game to another screen this gives true, and on entering Game false.
void on_game_screen_change(core::Core& core) {
    core.not_in_game = core.current_screen != core::Screen::Game;
}

}  // namespace kh::sdl

namespace kh::cursor {

using core::Screen;

std::string_view briefing_picture(std::uint32_t mission) {
    // By the mission's place in its campaign of 28 entries, even entries first.
    static constexpr std::array<std::array<std::string_view, 2>, 4> kPictures = {{
        {"Art\\hdspatch.pcx", "Art\\slash.pcx"},
        {"Art\\ogreknit.pcx", "Art\\odspatch.pcx"},
        {"Art\\dethnite.pcx", "Art\\mage.pcx"},
        {"Art\\dragon.pcx", "Art\\griffon.pcx"},
    }};
    // Rows cover 0 to 7, 8 to 13, 14 to 21 and 22 to 27. Mission 37 gives 9, so row 1, and being
    // odd takes the second picture, odspatch. As 28 is even, the mission and its remainder agree
    // on odd and even.
    std::uint32_t r = mission % 28;
    std::size_t row = r <= 7 ? 0 : r <= 13 ? 1 : r <= 21 ? 2 : 3;
    return kPictures[row][mission % 2];
}

std::string_view outcome_picture(bool orc, bool won) {
    if (orc) return won ? "Art\\owinglu.pcx" : "Art\\olosglu.pcx";
    return won ? "Art\\hwinglu.pcx" : "Art\\hlosglu.pcx";
}

std::variant<core::arrow::Default, core::arrow::Hidden, ArrowSource> arrow_source(
    Screen screen, const frontend::FlowState& flow) {
    constexpr std::string_view kTitle = "Art\\Title_Rel_BNE.pcx";
    switch (screen) {
        case Screen::Video:
        case Screen::Title:
        case Screen::Act:
        case Screen::Finale:
            return core::arrow::Hidden{};
        case Screen::MainMenu:
        case Screen::SinglePlayer:
        case Screen::NewCampaign:
        case Screen::CustomSetup:
        case Screen::Settings:
        case Screen::Multiplayer:
            return ArrowSource{1, "Art\\TitleMenu_BNE.pcx"};
        case Screen::Briefing:
            // The current step may be absent or of another kind; either way the pointer is null
            // and the title picture is used.
            if (const auto* briefing =
                    flow.current ? std::get_if<frontend::step::Briefing>(&*flow.current) : nullptr)
                return ArrowSource{2, briefing_picture(briefing->entry)};
            return ArrowSource{2, kTitle};
        case Screen::Score:
            if (flow.last_result)
                return ArrowSource{
                    // Any race other than 0 takes the orc pictures.
                    2, outcome_picture(flow.last_result->race != 0, flow.last_result->victory)};
            return ArrowSource{2, kTitle};
        case Screen::Credits:
            return ArrowSource{2, "Art\\credits.pcx"};
        // Game ends up here, as do Boot, FirstRun and None.
        default:
            return core::arrow::Default{};
    }
}

void arrow_for_screen(core::Core& core) {
    auto source = arrow_source(core.current_screen, core.flow);
    if (auto* s = std::get_if<ArrowSource>(&source)) {
        // When no picture comes back the arrow becomes Missing, so the last screen's arrow does
        // not linger and the case stays distinct from Hidden.
        auto picture = load_arrow(core.resources.data, s->style, s->picture);
        if (picture)
            core.screen_arrow = std::move(*picture);
        else
            core.screen_arrow = core::arrow::Missing{};
    } else if (std::holds_alternative<core::arrow::Hidden>(source)) {
        core.screen_arrow = core::arrow::Hidden{};
    } else {
        core.screen_arrow = core::arrow::Default{};
    }
}

}  // namespace kh::cursor
