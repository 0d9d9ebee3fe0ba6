/*
 * Runs the title and the main menu, one frame at a time. For the title, title_step keeps the
 * timing and returns events, and title_section acts on them through the core. For the menu,
 * main_menu_section lets a step in progress finish first, then brings the items and the notice up
 * to date, and only then gives the frame to the touch page or takes a choice. Items are known by
 * their index in the list, so the list's order, the item constants and choose must agree. Helpers
 * ask for a redraw by clearing the list's drawn look.
 */
#include "client/frontend/title_menu.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "client/core/core.h"
#include "client/frontend/enter.h"
#include "client/frontend/flow.h"
#include "client/frontend/frame.h"
#include "client/frontend/menus.h"
#include "client/frontend/pictures.h"
#include "client/frontend/screens.h"
#include "client/frontend/sections.h"

namespace kh::frontend {

namespace {

constexpr std::uint8_t kMenuTrack = 22;

bool is_modifier(const input::InputKey& key) {
    using input::KeyKind;
    switch (key.kind) {
        case KeyKind::LeftShift:
        case KeyKind::RightShift:
        case KeyKind::LeftCtrl:
        case KeyKind::RightCtrl:
        case KeyKind::LeftAlt:
        case KeyKind::RightAlt:
            return true;
        default:
            return false;
    }
}

// A button, or a key that is not a modifier alone: a modifier is half of a key combination.
bool title_skip(const core::Core& core) {
    // all_of holds for an empty list, so a frame with nothing pressed is no skip. Left Shift alone
    // is none either, but Left Shift with a letter is.
    return !core.input.buttons_pressed.empty() ||
           !std::ranges::all_of(core.input.pressed, is_modifier);
}

constexpr std::size_t kFixedItems = 7;  // before the update offer's two
constexpr std::size_t kSettingsItem = 5;
constexpr std::size_t kTouchItem = 6;
constexpr std::uint32_t kSwitchMs = 200;

void mark_redraw(MenuList& list) { list.drawn.reset(); }

// An item without a link is left as it is, and an unchanged wish costs no redraw.
void sync_touch_item(core::Core& core, MenuList& list) {
    const bool wish = touch_in_use(core) && !core.flow.menu_mark;
    if (list.items.size() <= kTouchItem) return;
    MenuItem& item = list.items[kTouchItem];
    if (!item.link || item.enabled == wish) return;
    item.enabled = wish;
    mark_redraw(list);
}

}  // namespace

UpdateNotice update_notice(const std::optional<update::Offer>& offer) {
    if (!offer) return {};
    switch (offer->shown) {
        case update::Shown::Available:
            return {fmt::format("Keelhaven {} is available", offer->version), true};
        case update::Shown::Downloading:
            return {"Updating Keelhaven...", false};
        case update::Shown::MoveToApplications:
            return {"Move Keelhaven to Applications to enable updates.", false};
    }
    return {};
}

bool show_notice(MenuList& list, const UpdateNotice& notice) {
    // The offer's presence is read from the item count: nine items mean it is there, seven that it
    // is not.
    const bool offered = list.items.size() > kFixedItems;
    if (list.notice == notice.text && offered == notice.offer) return false;
    // The old offer goes before a new one is added, so a changed version text does not pile up a
    // second pair.
    if (list.items.size() > kFixedItems) list.items.resize(kFixedItems);
    if (notice.offer) {
        list.items.push_back({"Update now", 150, 448, 164, 28, 'U', true, false});
        list.items.push_back({"Later", 326, 448, 164, 28, 'L', true, false});
    }
    // An empty list gives 0 here, as size() - 1 would wrap. When nine items are cut to seven, a
    // focus of 8 becomes 6.
    const std::size_t last = list.items.empty() ? 0 : list.items.size() - 1;
    list.focus = std::min(list.focus, last);
    // A hover or press on an item that went is dropped with it.
    if (list.hover >= list.items.size()) list.hover.reset();
    // An empty optional compares less than any number, so having no press is left as it is.
    if (list.pressed >= list.items.size()) list.pressed.reset();
    list.notice = notice.text;
    mark_redraw(list);
    return true;
}

std::vector<TitleEvent> title_step(TitleState& state, TickThrottle& throttle, double now,
                                   bool skip) {
    // The skip is kept, since the early return while the timer runs would otherwise lose it: one
    // at 0 ms takes effect when the music is due at 272.
    state.skip_request = state.skip_request || skip;
    if (state.done) return {};
    std::vector<TitleEvent> events;
    if (state.timer == kTimerSet) {
        if (state.due > now) return {};
        state.timer = kTimerOff;
        // One timer serves two waits: before the fade it is for the music, after it for leaving.
        if (state.fade_started) {
            state.done = true;
            return {{TitleEventKind::Leave, 0}};
        }
        events.push_back({TitleEventKind::Music, 0});
    }
    // Taking the request clears it. The code runs on after the music event, so a kept skip gives
    // Music and FadeOut in the same call.
    const bool skipped = std::exchange(state.skip_request, false);
    if (!skipped) {
        while (state.progress < kTitleTicks) {
            // The first tick the throttle refuses ends the frame with the events so far; progress
            // is kept, and the fade is reached once 100 are counted.
            if (!throttle_tick(throttle, now)) return events;
            ++state.progress;
        }
    }
    state.fade_started = true;
    state.timer = kTimerSet;
    // The wait outlasts the fade either way: 272 ms for a fade of 250, 32 ms for a fade of 1.
    state.due = now + (skipped ? kTitleSkipLeaveDelay : kTitleMusicDelay);
    events.push_back({TitleEventKind::FadeOut, skipped ? kTitleSkipFade : kTitleFade});
    return events;
}

void title_section(core::Core& core) {
    if (!core.screens.screen_clock || !core.screens.title) return;
    const std::vector<TitleEvent> events = title_step(*core.screens.title, core.screens.throttle,
                                                      total_clock_ms(core), title_skip(core));
    for (const TitleEvent& event : events) {
        switch (event.kind) {
            case TitleEventKind::Music:
                core.jukebox.set_track(true, kMenuTrack);
                break;
            case TitleEventKind::FadeOut:
                fade_group(core, 0, false, event.value);
                break;
            case TitleEventKind::Leave:
                held_skip(core);
                break;
        }
    }
}

namespace {

// The index is one into the menu's list. 7 is "Update now" and the default stands for 8, "Later",
// so an item added without its own case would dismiss the offer.
void choose(core::Core& core, MenuPage& menu, std::size_t item) {
    using Kind = MenuAction::Kind;
    switch (item) {
        case 0:
            return replace_queue(core, step::SinglePlayer{});
        case 1:
            return replace_queue(core, step::Multiplayer{});
        case 2:
            return fade_and_switch(core, {.kind = Kind::Intro});
        case 3:
            return fade_and_switch(core, {.kind = Kind::EditionCredits});
        case 4:
            return fade_and_switch(core, {.kind = Kind::Quit});
        case kSettingsItem:
            return arm(core, {.kind = Kind::Settings, .steps = {step::Settings{}}}, kSwitchMs);
        case kTouchItem:
            menu.touch_page = touchhelp::HelpState{};
            return mark_redraw(menu.list);
        case kFixedItems:
            return update::start_install(core.update);
        default:
            return update::dismiss(core.update);
    }
}

// F2 does not go through menu_choice, so the item's state has to be checked for it here.
bool settings_link_enabled(const MenuList& list) {
    return list.items.size() > kSettingsItem && list.items[kSettingsItem].link &&
           list.items[kSettingsItem].enabled;
}

// The page over the darkened menu; the list's drawn look is set to one it never draws, so
// that it draws itself again once the page closes.
void draw_touch_page(core::Core& core, MenuPage& menu) {
    // Each draw starts from a copy of the untouched background, so the darkening does not build
    // up. A colour of 252 becomes 84; the fourth byte of each pixel is kept.
    RgbaPicture picture = menu.list.background;
    for (std::size_t i = 0; i < picture.pixels.size(); i += 4)
        for (std::size_t c = 0; c < 3; ++c) picture.pixels[i + c] /= 3;
    touchhelp::draw(*menu.touch_page, picture, font_or_none(core, core::kTitleFont),
                    font_or_none(core, core::kMenuFont));
    core.pictures.put(menu.list.picture, std::move(picture));
    menu.list.drawn = kTouchPageLook;
}

touchhelp::KeyAction touch_page_key(const core::Core& core) {
    using input::KeyKind;
    using touchhelp::KeyAction;
    // The first match wins when several keys come in one frame, so Escape closes even with Return
    // pressed.
    if (key_pressed(core, {KeyKind::Escape})) return KeyAction::Close;
    if (key_pressed(core, {KeyKind::Return, KeyKind::KeypadEnter})) return KeyAction::Next;
    if (key_pressed(core, {KeyKind::Right})) return KeyAction::Forward;
    if (key_pressed(core, {KeyKind::Left})) return KeyAction::Back;
    return KeyAction::None;
}

void touch_page_step(core::Core& core, MenuPage& menu) {
    std::vector<input::InputKey> held;
    const MenuListInput list_input = menu_list_input(core, held);
    touchhelp::HelpInput input;
    if (list_input.pointer) {
        input.pointer_known = true;
        input.x = static_cast<std::int32_t>((*list_input.pointer)[0]);
        input.y = static_cast<std::int32_t>((*list_input.pointer)[1]);
    }
    input.down = list_input.left_pressed;
    input.up = list_input.left_released;
    input.key = touch_page_key(core);
    switch (touchhelp::step(*menu.touch_page, input)) {
        case touchhelp::kClose:
            menu.touch_page.reset();
            mark_redraw(menu.list);
            // Drops a press the list may still hold, so that a later release does not complete it
            // on the menu.
            menu.list.pressed.reset();
            return;
        case touchhelp::kRedraw:
            return draw_touch_page(core, menu);
        default:
            // An unchanged page is still drawn when its mark is gone: on its first frame after
            // choose, or when the touch item or the notice changed under it.
            if (menu.list.drawn != kTouchPageLook) draw_touch_page(core, menu);
    }
}

}  // namespace

void main_menu_section(core::Core& core) {
    if (!core.screens.menu_page || !core.screens.screen_clock) return;
    const double now = *core.screens.screen_clock;
    if (timed_step(core, now, held_skip).busy) return;
    MenuPage& menu = *core.screens.menu_page;
    // Done before the ready check, so the touch item is kept up to date even while the music, the
    // notice and the choices still wait.
    sync_touch_item(core, menu.list);
    if (now < menu.ready) return;
    if (!menu.music_started) {
        // Set even when menu_mark keeps the track from starting, so the mark is looked at once for
        // this page.
        menu.music_started = true;
        if (!core.flow.menu_mark) core.jukebox.play(kMenuTrack);
    }
    const std::optional<update::Offer> offer = update::poll(core.update);
    show_notice(menu.list, update_notice(offer));
    if (offer && offer->shown == update::Shown::MoveToApplications)
        core.settings.move_notice_seen = true;
    if (update::is_installing(core.update)) {
        core.quit_requested = true;
        return;
    }
    // The notice above is still followed under the page, but the return keeps input from the list
    // and from F2.
    if (menu.touch_page) return touch_page_step(core, menu);
    const std::optional<std::size_t> chosen = menu_choice(core);
    if (chosen) return choose(core, menu, *chosen);
    const auto& keys = core.input.pressed;
    const bool f2 = std::ranges::find(keys, input::InputKey::function(2)) != keys.end();
    if (f2 && settings_link_enabled(menu.list)) choose(core, menu, kSettingsItem);
}

}  // namespace kh::frontend
