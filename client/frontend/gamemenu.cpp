/*
 * Chooses, opens and runs the pages of the in-game menu. page_to_open picks a page, open builds a
 * GameMenu and defers putting it in core, and close defers taking it out. While it is there, step
 * serves the pages made of elements and hosted_steps the three with their own input and drawing;
 * file requests from the save page wait for carry_out_request. Pages form a stack in menu.pages,
 * the last one being shown. Settings are edited in menu.working and reach core.settings through
 * apply_live, a short delay or OK, while Cancel puts menu.snapshot back.
 */
#include "client/frontend/gamemenu.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "client/core/core.h"
#include "client/core/game_step.h"
#include "client/core/keymap.h"
#include "client/core/screen.h"
#include "client/frontend/game_helpers.h"
#include "client/frontend/gamemenu_pages.h"
#include "client/frontend/helpers.h"
#include "client/frontend/pictures.h"
#include "client/game/game_keys.h"
#include "client/game/game_save.h"
#include "client/game/game_state.h"
#include "client/game/messages.h"
#include "sim/vision.h"

namespace kh::gamemenu {

namespace {

using input::InputKey;
using sdl::KeyKind;

// The column spans x 176 to 463. Two halves of 140 with a gap of 8 fill it exactly: 176 + 140 + 8
// = 324, and 324 + 140 = 464.
constexpr std::int32_t kColumnX = 176;
constexpr std::int32_t kColumnWidth = 288;
constexpr std::int32_t kSecondX = 324;
constexpr std::int32_t kHalfWidth = 140;
constexpr std::uint32_t kHookCycle = 50;
constexpr std::uint32_t kTouchHelpCycle = 2;
constexpr std::uint8_t kSoundDelay = 5;
constexpr float kMenuDepth = 10;  // above the game-over dialog

bool key_down(const core::Core& core, KeyKind kind) {
    return std::ranges::find(core.input.pressed, InputKey::of(kind)) != core.input.pressed.end();
}

bool campaign_game(const core::Core& core) { return game_kind(core) == GameKind::Campaign; }

PageChoice page(MenuPage p, std::uint8_t argument = 0) { return {p, argument}; }

}  // namespace

// ---- PageBuilder ---------------------------------------------------------------------------

MenuElement& PageBuilder::add(ElementKind kind, std::int32_t x, std::int32_t w, std::int32_t h) {
    MenuElement& e = elements_.emplace_back();
    e.kind = kind;
    e.x = x;
    e.y = y_;
    e.w = w;
    e.h = h;
    return e;
}

// Moves down 32, the height of 26 and a gap of 6. The action and argument in data are what
// activate and keys hand on to perform.
void PageBuilder::button(std::uint8_t action, std::string caption, std::uint8_t argument) {
    MenuElement& e = add(ElementKind::Button, kColumnX, kColumnWidth, 26);
    e.data = {action, argument, 0, 0};
    e.caption = std::move(caption);
    y_ += 32;
}

// data holds the id, then the state. activate uses the id as an index into kToggleBits.
void PageBuilder::toggle(std::uint8_t id, std::string caption, bool on) {
    MenuElement& e = add(ElementKind::Toggle, kColumnX, kColumnWidth, 20);
    e.data = {id, std::uint8_t{on}, 0, 0};
    e.caption = std::move(caption);
    y_ += 26;
}

// Here the id comes third: data is value, maximum, id, enabled. drag reads those places by number,
// so the order must stay the same in both.
void PageBuilder::slider(std::uint8_t id, std::string caption, std::uint8_t value,
                         std::uint8_t maximum, bool enabled) {
    MenuElement& e = add(ElementKind::Slider, kColumnX, kColumnWidth, 34);
    e.data = {value, maximum, id, std::uint8_t{enabled}};
    e.caption = std::move(caption);
    y_ += 40;
}

// Both halves share one y_, which moves once. Without a second half the right side of the row
// stays empty.
void PageBuilder::button_pair(Half first, std::optional<Half> second) {
    const auto half = [&](std::int32_t x, Half h) {
        MenuElement& e = add(ElementKind::Button, x, kHalfWidth, 26);
        e.data = {h.action, h.argument, 0, 0};
        e.caption = std::move(h.caption);
    };
    half(kColumnX, std::move(first));
    if (second) half(kSecondX, std::move(*second));
    y_ += 32;
}

void PageBuilder::lines(std::vector<std::string> lines) {
    // Taken before the lines are moved away. Three lines of 18 make 54 high and move y_ by 60, and
    // an empty list still takes the gap of 6.
    const auto height = static_cast<std::int32_t>(lines.size()) * line_height_;
    MenuElement& e = add(ElementKind::Lines, kColumnX, kColumnWidth, height);
    e.lines = std::move(lines);
    y_ += height + 6;
}

// Makes three elements: a label and, below it, two choices side by side. Each choice carries
// whether it is selected, its group and its value, in that order; activate reads the last two.
void PageBuilder::choice_row(std::string label, std::uint8_t group, std::uint8_t selected,
                             Option first, Option second) {
    MenuElement& text = add(ElementKind::Text, kColumnX, kColumnWidth, line_height_);
    text.caption = std::move(label);
    y_ += line_height_ + 6;
    for (auto [x, option] : {std::pair{kColumnX, &first}, std::pair{kSecondX, &second}}) {
        MenuElement& e = add(ElementKind::Choice, x, kHalfWidth, 20);
        e.data = {std::uint8_t{option->value == selected}, group, option->value, 0};
        e.caption = std::move(option->caption);
    }
    y_ += 26;
}

// Ends at 304 + 160 = 464, so a link lines up with the right edge of the column.
void PageBuilder::link(std::uint8_t action, std::string caption) {
    MenuElement& e = add(ElementKind::Link, 304, 160, 24);
    e.data = {action, 0, 0, 0};
    e.caption = std::move(caption);
    y_ += 30;
}

// ---- Opening -------------------------------------------------------------------------------

std::optional<PageChoice> hook_page(std::string_view value, bool campaign) {
    // The names must match exactly, case included; anything else gives no page. Save and load
    // share a page and differ in the argument, 0 to save and 1 to load.
    static constexpr std::pair<std::string_view, PageChoice> kNames[] = {
        {"game", {MenuPage::Main, 0}},         {"options", {MenuPage::Options, 0}},
        {"sound", {MenuPage::Sound, 0}},       {"speed", {MenuPage::Speeds, 0}},
        {"prefs", {MenuPage::Preferences, 0}}, {"objectives", {MenuPage::Objectives, 0}},
        {"end", {MenuPage::EndScenario, 0}},   {"restart", {MenuPage::Confirm, kConfirmRestart}},
        {"save", {MenuPage::SaveLoad, 0}},     {"load", {MenuPage::SaveLoad, 1}},
        {"tips", {MenuPage::Tips, 0}},
    };
    for (const auto& [name, choice] : kNames) {
        if (name != value) continue;
        // A restart outside a campaign would land on the main menu: only a campaign has it.
        if (choice.page == MenuPage::Confirm && !campaign) return std::nullopt;
        return choice;
    }
    return std::nullopt;
}

// Maps an action to a page. A result of none does not mean that nothing happened, since
// ToggleSounds changes the settings here and opens no page.
std::optional<PageChoice> key_page(core::Core& core, const keymap::KeyAction& action) {
    using keymap::ActionKind;
    settings::Settings& s = core.settings;
    switch (action.kind) {
        case ActionKind::SoundDialog:
            return page(MenuPage::Sound);
        case ActionKind::HelpMenu:
            return page(MenuPage::Help);
        case ActionKind::KeyboardHelp:
            return page(MenuPage::KeystrokeHelp);
        case ActionKind::LoadGame:
            return page(MenuPage::SaveLoad, 1);
        case ActionKind::GameMenu:
            return page(MenuPage::Main);
        case ActionKind::Options:
            return page(MenuPage::Options);
        case ActionKind::Quit:
            return page(MenuPage::Confirm, kConfirmQuit);
        case ActionKind::Restart:
            if (!campaign_game(core)) return std::nullopt;
            return page(MenuPage::Confirm, kConfirmRestart);
        case ActionKind::SaveGame:
            return page(MenuPage::SaveLoad, 0);
        case ActionKind::Tips:
            return page(MenuPage::Tips);
        case ActionKind::SpeedDialog:
            return page(MenuPage::Speeds);
        case ActionKind::Preferences:
            return page(MenuPage::Preferences);
        case ActionKind::QuitDialog:
            if (core.touch.touch_mode) return std::nullopt;
            return page(MenuPage::Confirm, kConfirmExit);
        case ActionKind::ToggleSounds:
            // The stored volume doubles as the muted flag. From volume 70 the first press stores
            // 70 and sets 0; the next restores 70 and empties the store, so the press after that
            // mutes again.
            if (s.sound_before_mute) {
                s.digital_volume = *std::exchange(s.sound_before_mute, std::nullopt);
            } else {
                s.sound_before_mute = s.digital_volume;
                s.digital_volume = 0;
            }
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

namespace {

// Source 2: read at the first frame of cycle 50 or more, and never again in this run.
std::optional<PageChoice> hook_source(core::Core& core, const host::EnvLookup& env) {
    if (core.menu_hook_read || core.game->world.tick < kHookCycle) return std::nullopt;
    // Set before the lookup, so an unset variable or an unknown name also uses up the single read.
    core.menu_hook_read = true;
    const std::optional<std::string> value = env("KEELHAVEN_DEMO_MENU");
    if (!value) return std::nullopt;
    return hook_page(*value, campaign_game(core));
}

// Source 3: one key of the frame.
std::optional<PageChoice> key_source(core::Core& core, InputKey key) {
    // F10 and plain Ctrl+G are tested before the player's key map, so the map cannot change them.
    // Ctrl+G with Shift or Alt goes on to the map like other keys.
    if (key == InputKey::function(10)) return page(MenuPage::Main);
    const game::Modifiers held = game::held_modifiers(core.input);
    if (key == InputKey::letter('G') && held.ctrl && !held.shift && !held.alt)
        return page(MenuPage::Settings);
    // The map turns the key and its modifiers into a chord, and the chord becomes a command under
    // the world's rules. Either lookup may come up empty, which ends the search for this key.
    const std::optional<keymap::Chord> chord = game::key_action(core.settings.key_map, key, held);
    if (!chord) return std::nullopt;
    const std::optional<keymap::KeyAction> action =
        game::key_command(*chord, core.game->world.rules.enhanced);
    if (!action) return std::nullopt;
    return key_page(core, *action);
}

// Source 4: the touch help, once, in the first touch game a player plays.
std::optional<PageChoice> touch_help_source(core::Core& core) {
    const game::GameState& game = *core.game;
    if (game.world.tick < kTouchHelpCycle || !core.touch.touch_mode ||
        core.settings.touch_help_seen)
        return std::nullopt;
    // Leaves touch_help_seen unset, so after a network or watched game the help can still appear
    // in a later one.
    if (game.session->is_network() || game.session->watching()) return std::nullopt;
    // Marked when the page is asked for, so this source does not answer again in the following
    // frames.
    core.settings.touch_help_seen = true;
    return page(MenuPage::TouchControls);
}

}  // namespace

// Later sources override earlier ones: the menu button, then the hook, then the keys, with the
// last key that yields a page winning. A key that yields none leaves the earlier find alone.
std::optional<PageChoice> page_to_open(core::Core& core, bool menu_button,
                                       const host::EnvLookup& env) {
    if (!core.game) return std::nullopt;
    std::optional<PageChoice> found;
    if (menu_button) found = page(MenuPage::Main);
    if (auto hooked = hook_source(core, env)) found = hooked;
    // Goes through a copy of the pressed list, because key_source can change core while the loop
    // runs.
    for (const InputKey key : std::vector(core.input.pressed))
        if (auto keyed = key_source(core, key)) found = keyed;
    // Asked only when nothing else was found, so another page opening in this frame does not use
    // up the one showing of the help.
    if (!found) found = touch_help_source(core);
    return found;
}

// Fills a local GameMenu and queues it, so core.in_game_menu does not hold it until the deferred
// actions run. Does nothing without a game.
void open(core::Core& core, PageChoice choice, bool for_dialog) {
    if (!core.game) return;
    const game::GameState& game = *core.game;
    const world::World& world = game.world;
    GameMenu menu;
    menu.pages = {page_guard(core, choice)};
    menu.picture = core.pictures.add(frontend::blank_picture());
    core::PlacedPicture layer =
        frontend::screen_layer(menu.picture, core::Screen::Game, kMenuDepth);
    layer.kind = core::kMenuOverlay;
    core.deferred.push_back(core::action::place_picture(layer));

    // Two copies of the settings: snapshot is what Cancel restores, and working takes the edits.
    menu.snapshot = core.settings;
    menu.working = core.settings;
    // Fog belongs to the world and not to the settings, so it has its own pair. ok compares the
    // two to see whether it was changed.
    menu.fog = world.fog_of_war;
    menu.fog_at_entry = world.fog_of_war;
    menu.enhanced = world.rules.enhanced;
    menu.max_speed = world::Extras::max_speed(world.rules.extras, world.rules.enhanced);
    // Caps the shown speed at the maximum these rules allow, so the menu does not start above its
    // own limit.
    menu.game_speed = std::min(menu.max_speed, world.game_speed);
    menu.replay = game.session->recording();
    menu.observer = game.session->watching();
    menu.touch_mode = core.touch.touch_mode;
    menu.touch_item = core.touch.touch_mode || core.real_touch_seen || core.options.touch_emulation;
    menu.redraw = true;
    menu.for_dialog = for_dialog;
    // Text typed before the menu opened is not the save dialog's.
    menu.marks = {core.input.key_sequence, core.input.key_sequence};
    // Comes after the fields above are filled and before the move below, which leaves the local
    // menu unusable.
    enter_page(core, menu);
    core.deferred.push_back(core::action::open_in_game_menu(std::move(menu)));
}

// Both removals are deferred, so references to the menu stay good for the rest of the current
// step.
void close(core::Core& core) {
    core.deferred.push_back(core::action::remove_overlay_layers());
    core.deferred.push_back(core::action::close_in_game_menu());
}

// Called after a change to the menu's values. It copies working into core.settings at once, except
// on the Sound page, where the copy is left to count_down.
void apply_live(core::Core& core, GameMenu& menu) {
    menu.redraw = true;
    const PageChoice* top = menu.top();
    if (top && top->page == MenuPage::Sound) {
        // A running delay is not started again. Dragging a volume slider for a long time therefore
        // still copies a value every five steps instead of waiting for the drag to end.
        if (!menu.apply_delay.running) menu.apply_delay = {true, kSoundDelay};
        return;
    }
    core.settings = menu.working;
}

// ---- The menu step -------------------------------------------------------------------------

namespace {

// These pages are skipped by step and redraw and are served by hosted_steps.
bool hosted(MenuPage p) {
    return p == MenuPage::SaveLoad || p == MenuPage::TouchControls || p == MenuPage::Settings;
}
// Pages where Escape means Cancel rather than Previous, and where the focus goes through OK and
// Cancel first.
bool settings_page(MenuPage p) {
    return p == MenuPage::Sound || p == MenuPage::Speeds || p == MenuPage::Preferences;
}

// The stack is emptied at once although the menu leaves core later. With no top page, step and
// hosted_steps return early and redraw draws nothing.
void close_all(core::Core& core, GameMenu& menu) {
    menu.pages.clear();
    close(core);
}

// Drops the shown page and enters the one below it, or closes the menu when none is left.
void previous(core::Core& core, GameMenu& menu) {
    if (!menu.pages.empty()) menu.pages.pop_back();
    if (menu.pages.empty())
        close(core);
    else
        enter_page(core, menu);
}

}  // namespace

// Gives the order Tab and the pad walk through, as indices into elements. With two toggles at 0
// and 1, OK at 2 and Cancel at 3, all interactive, the Sound page gives 2, 3, 0, 1 and a page that
// is not one of the settings pages gives 0, 1, 2, 3.
std::vector<std::size_t> focus_order(MenuPage page, const std::vector<MenuElement>& elements) {
    const bool ok_first = settings_page(page);
    const auto ok_or_cancel = [&](std::size_t i) {
        return elements[i].kind == ElementKind::Button &&
               (elements[i].action() == kOk || elements[i].action() == kCancel);
    };
    std::vector<std::size_t> order;
    if (ok_first)
        for (std::size_t i = 0; i < elements.size(); ++i)
            if (ok_or_cancel(i)) order.push_back(i);
    for (std::size_t i = 0; i < elements.size(); ++i)
        if (elements[i].interactive() && !(ok_first && ok_or_cancel(i))) order.push_back(i);
    return order;
}

namespace {

// Builds the page from the menu's present state and keeps nothing. Needs a page on the stack,
// since the title is taken from the top one.
PageLayout layout_of(const core::Core& core, const GameMenu& menu, const MenuFonts& fonts) {
    const std::int32_t line_height = fonts.body.height + 4;
    return centre_page(build_page(menu, game_kind(core), line_height), page_title(*menu.top()),
                       fonts.title.height);
}

// Step 3: only a running delay counts down, and copies when it ends.
void count_down(core::Core& core, GameMenu& menu) {
    ApplyDelay& delay = menu.apply_delay;
    if (!delay.running) return;
    // From 5 the count goes to 4, 3, 2 and 1 over four steps, and the fifth step ends the delay.
    if (delay.countdown >= 2) {
        --delay.countdown;
        return;
    }
    delay.running = false;
    // Reads working now rather than when the delay began, so changes made in between are included.
    core.settings = menu.working;
}

// The right and bottom edges are outside, so elements that touch do not both hold the pointer.
bool contains(const MenuElement& e, float x, float y) {
    return x >= static_cast<float>(e.x) && y >= static_cast<float>(e.y) &&
           x < static_cast<float>(e.x + e.w) && y < static_cast<float>(e.y + e.h);
}

// Asks for a redraw only when the value really changes, so a still pointer or an unchanged focus
// costs no new picture.
template <class T>
void set(GameMenu& menu, std::optional<T>& field, std::optional<T> value) {
    if (field == value) return;
    field = value;
    menu.redraw = true;
}

// Step 4.
void hover(GameMenu& menu, const std::vector<MenuElement>& elements, const sdl::ScreenInput& in) {
    // With the pointer unknown the last hover stays as it was.
    if (!in.pointer_known) return;
    std::optional<std::size_t> found;
    // The first match in list order wins, as the loop stops once something is found.
    for (std::size_t i = 0; i < elements.size() && !found; ++i)
        if (elements[i].interactive() && contains(elements[i], in.x, in.y)) found = i;
    set(menu, menu.hover, found);
}

// Counts only elements of kind Button, not links. focus uses it both as a fallback and to tell
// whether the page has a button at all.
std::optional<std::size_t> first_button(const std::vector<MenuElement>& elements) {
    for (std::size_t i = 0; i < elements.size(); ++i)
        if (elements[i].kind == ElementKind::Button) return i;
    return std::nullopt;
}

// Which way the focus moves this frame: 1 forward, -1 backward, 0 not at all.
int focus_step(const core::Core& core, const sdl::ScreenInput& in) {
    // Tab goes before a pad step made in the same frame. A pad step other than Down moves
    // backward.
    if (in.tab == 0) return 1;
    if (in.tab == 1) return -1;
    if (core.input.pad_step) return *core.input.pad_step == input::PadStep::Down ? 1 : -1;
    return 0;
}

// Step 5.
void focus(core::Core& core, GameMenu& menu, const std::vector<MenuElement>& elements,
           const sdl::ScreenInput& in) {
    const PageChoice top = *menu.top();
    // A page without a button has no focus, so Return has nothing to press there.
    if (!first_button(elements)) {
        set(menu, menu.focus, std::optional<std::size_t>{});
        return;
    }
    // An index from a longer page can lie past the end of this one. It is then chosen anew, the
    // page's default button first and otherwise the first button.
    if (!menu.focus || *menu.focus >= elements.size()) {
        std::optional<std::size_t> preferred = default_button(top, elements);
        set(menu, menu.focus, preferred ? preferred : first_button(elements));
    }
    // The press moves the focus before Tab or the pad is looked at, so a step in the same frame
    // starts from the pressed element.
    if (in.left_pressed && menu.hover && elements[*menu.hover].clickable())
        set(menu, menu.focus, menu.hover);
    const int direction = focus_step(core, in);
    if (direction == 0) return;
    const std::vector<std::size_t> order = focus_order(top.page, elements);
    if (order.empty()) return;
    const auto at = std::ranges::find(order, *menu.focus);
    std::size_t next = 0;
    // A focus outside the order enters at the first entry going forward and at the last going
    // backward. Otherwise both ends wrap; adding the size before subtracting 1 keeps the unsigned
    // value from going below zero, so in an order of 4, going back from 0 gives (0 + 4 - 1) % 4 =
    // 3.
    if (at == order.end())
        next = direction > 0 ? 0 : order.size() - 1;
    else if (direction > 0)
        next = (static_cast<std::size_t>(at - order.begin()) + 1) % order.size();
    else
        next = (static_cast<std::size_t>(at - order.begin()) + order.size() - 1) % order.size();
    set(menu, menu.focus, std::optional{order[next]});
}

// Step 6: the element clicked this frame, if any.
std::optional<std::size_t> press_and_click(GameMenu& menu, const sdl::ScreenInput& in) {
    // A click is a press and a release on the same element. The press is handled first, so both
    // within one frame count.
    std::optional<std::size_t> click;
    if (in.left_pressed) menu.pressed = menu.hover;
    if (in.left_released) {
        const std::optional<std::size_t> was = std::exchange(menu.pressed, std::nullopt);
        // Testing was first keeps a release over nothing, after a press on nothing, from passing
        // as a match. Sliding off the element before the release cancels the click.
        if (was && was == menu.hover) click = was;
    }
    set(menu, menu.pressed_look,
        menu.pressed && menu.pressed == menu.hover ? menu.pressed : std::nullopt);
    return click;
}

// An unknown id returns before apply_live, so it neither copies settings nor asks for a redraw.
void write_slider(core::Core& core, GameMenu& menu, std::uint8_t id, std::uint8_t value) {
    settings::Settings& w = menu.working;
    switch (id) {
        case kMusicSlider:
            w.music_volume = value;
            break;
        case kEffectsSlider:
            w.digital_volume = value;
            break;
        case kSpeedSlider:
            // The speed stays in the menu and not in working; the game learns of it only when ok
            // sends a command.
            menu.game_speed = value;
            break;
        case kMouseScrollSlider:
            w.mouse_scroll = value;
            break;
        case kKeyScrollSlider:
            w.key_scroll = value;
            break;
        default:
            return;
    }
    apply_live(core, menu);
}

// Step 7.
void drag(core::Core& core, GameMenu& menu, const std::vector<MenuElement>& elements,
          const sdl::ScreenInput& in) {
    // Only the start needs the pointer on the slider. Afterwards menu.drag keeps the slider, and
    // the pointer may leave it while the button is held.
    if (in.left_pressed && menu.hover && elements[*menu.hover].kind == ElementKind::Slider)
        menu.drag = menu.hover;
    const bool held = core.input.buttons_held.contains(input::kLeftButton);
    if (menu.drag && *menu.drag < elements.size() && held && in.pointer_known) {
        const MenuElement& slider = elements[*menu.drag];
        const bool enabled = slider.data[3] != 0;
        if (slider.kind == ElementKind::Slider && enabled && slider.w > 0) {
            // The place along the slider as a fraction from 0 to 1. With x 176, width 288 and
            // maximum 100, a pointer at 248 gives 72 / 288 = 0.25 and so the value 25; left of the
            // slider gives 0 and right of it the maximum.
            const float at = std::clamp(
                (in.x - static_cast<float>(slider.x)) / static_cast<float>(slider.w), 0.0f, 1.0f);
            const long value = std::clamp(std::lround(at * slider.data[1]), 0L, 255L);
            // Skips unchanged values, so holding the pointer still does not start the sound delay
            // again.
            if (value != slider.data[0])
                write_slider(core, menu, slider.data[2], static_cast<std::uint8_t>(value));
        }
    }
    // Also ends when the button is simply no longer held, so a drag cannot outlast a release that
    // was not reported.
    if (in.left_released || !held) menu.drag.reset();
}

using Action = std::pair<std::uint8_t, std::uint8_t>;  // id, argument

void flip_bit(std::uint32_t& bits, std::uint32_t bit, bool on) {
    bits = on ? bits | bit : bits & ~bit;
}

// Step 8.
std::optional<Action> activate(core::Core& core, GameMenu& menu,
                               const std::vector<MenuElement>& elements,
                               std::optional<std::size_t> click) {
    // A click goes before the pad. Buttons and links come back as an action for perform, while
    // toggles and choices are applied here and give no action.
    std::optional<std::size_t> target = click;
    if (!target && core.input.pad_confirm && menu.focus && *menu.focus < elements.size()) {
        const ElementKind kind = elements[*menu.focus].kind;
        // Pad confirm acts here only on toggles and choices; for any other focused element this
        // step does nothing.
        if (kind == ElementKind::Toggle || kind == ElementKind::Choice) target = menu.focus;
    }
    if (!target) return std::nullopt;
    const MenuElement& e = elements[*target];
    switch (e.kind) {
        case ElementKind::Button:
        case ElementKind::Link:
            return Action{e.action(), e.argument()};
        case ElementKind::Toggle:
            // An id past the end of the table is ignored.
            if (e.data[0] < kToggleBits.size()) {
                menu.working.bits ^= kToggleBits[e.data[0]];
                apply_live(core, menu);
            }
            return std::nullopt;
        case ElementKind::Choice: {
            const std::uint8_t group = e.data[1];
            // A choice's value is stored as a byte, and any nonzero one counts as on.
            const bool value = e.data[2] != 0;
            if (group == kMouseStyleGroup)
                flip_bit(menu.working.bits, kRightClickCommandsBit, value);
            // Fog goes to the menu alone, so apply_live does not carry it to the world. Only ok
            // does that.
            if (group == kFogGroup) menu.fog = value;
            if (group == kMinimapGroup) menu.working.minimap_terrain = value;
            apply_live(core, menu);
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

// The keys of Main and Options that open their pages: the last one pressed wins.
std::optional<Action> page_key(MenuPage page, const std::vector<InputKey>& pressed) {
    static constexpr std::pair<InputKey, Action> kOptionsKeys[] = {
        {InputKey::function(7), {3, 0}},
        {InputKey::function(8), {4, 0}},
        {InputKey::function(9), {5, 0}},
    };
    // The first number of each action is a page number, which perform opens with the second as its
    // argument. F11 and F12 open the same page with 0 and 1.
    static constexpr std::pair<InputKey, Action> kMainKeys[] = {
        {InputKey::letter('E'), {7, 0}},  {InputKey::letter('O'), {6, 0}},
        {InputKey::function(1), {2, 0}},  {InputKey::function(5), {1, 0}},
        {InputKey::function(11), {9, 0}}, {InputKey::function(12), {9, 1}},
    };
    // Stays empty on other pages, so no key matches there.
    std::span<const std::pair<InputKey, Action>> keys;
    if (page == MenuPage::Options) keys = kOptionsKeys;
    if (page == MenuPage::Main) keys = kMainKeys;
    std::optional<Action> found;
    for (const InputKey key : pressed)
        for (const auto& [k, action] : keys)
            if (k == key) found = action;
    return found;
}

// Step 9: the action the keys make of this frame's; `quiet` when Return found no button.
struct KeyOutcome {
    std::optional<Action> action;
    // Tells step that the menu was closed here and that there is nothing left to perform or draw.
    bool closed = false;
};
// Escape goes first, then Return, then the action a click already made, and last the page's own
// keys. The first two replace a click's action from the same frame.
KeyOutcome keys(core::Core& core, GameMenu& menu, const std::vector<MenuElement>& elements,
                std::optional<Action> action) {
    const MenuPage page = menu.top()->page;
    if (key_down(core, KeyKind::Escape)) {
        if (page == MenuPage::Main) {
            close_all(core, menu);
            return {std::nullopt, true};
        }
        // On the settings pages Escape restores the snapshot through kCancel; elsewhere it only
        // goes back a page.
        return {Action{settings_page(page) ? kCancel : kPrevious, 0}, false};
    }
    if (key_down(core, KeyKind::Return) || key_down(core, KeyKind::KeypadEnter)) {
        if (menu.focus && *menu.focus < elements.size() && elements[*menu.focus].clickable())
            return {Action{elements[*menu.focus].action(), elements[*menu.focus].argument()},
                    false};
        // Return without a clickable focus drops the action passed in, so a click in the same
        // frame is lost.
        return {};
    }
    if (!action) action = page_key(page, core.input.pressed);
    return {action, false};
}

// The notice tells the player of success or failure, and the menu closes either way.
void save_replay(core::Core& core, GameMenu& menu) {
    game::GameState& game = *core.game;
    const std::optional<std::string> file = game.session->save_recording();
    const std::string text =
        file ? fmt::format("Replay saved as {}.", *file) : "The replay could not be saved.";
    game.messages.push_back(game::Notice{game::Notice::Text{text}});
    close_all(core, menu);
}

// Action 18 on the page shown.
void ok(core::Core& core, GameMenu& menu) {
    game::GameState& game = *core.game;
    world::World& world = game.world;
    const MenuPage page = menu.top()->page;
    // A speed change goes to the game as a command instead of being written into the world here.
    // It also goes into working, which must happen before the copy into core.settings below.
    if (page == MenuPage::Speeds && menu.game_speed != world.game_speed) {
        game.commands.push_back(world::commands::SetSpeed{game.local_seat, menu.game_speed});
        menu.working.game_speed = menu.game_speed;
    }
    // Fog is written straight into the world, so it is left alone in multiplayer. The session is
    // told as well, since this change does not pass through the commands.
    if (page == MenuPage::Preferences && menu.fog != menu.fog_at_entry &&
        !world.rules.multiplayer) {
        vision::set_fog_of_war(world, menu.fog);
        game.session->note_inexact("the fog of war was switched in Preferences");
    }
    // Everything is copied on the next line, so a pending delayed copy has nothing left to do.
    menu.apply_delay.running = false;
    core.settings = menu.working;
    close_all(core, menu);
}

// Step 10.
void perform(core::Core& core, GameMenu& menu, Action action) {
    const auto [id, argument] = action;
    // Ids below kPageCount are page numbers, so the action ids in the switch must stay at or above
    // it. The page is pushed on top, which is what lets Previous come back to this one.
    if (id < kPageCount) {
        menu.pages.push_back(page_guard(core, {static_cast<MenuPage>(id), argument}));
        enter_page(core, menu);
        return;
    }
    switch (id) {
        case kReturnToGame:
            close_all(core, menu);
            return;
        case kSaveReplay:
            save_replay(core, menu);
            return;
        case kPrevious:
            previous(core, menu);
            return;
        case kCancel:
            // A running delay would copy the cancelled change back.
            menu.apply_delay.running = false;
            core.settings = menu.snapshot;
            previous(core, menu);
            return;
        case kOk:
            ok(core, menu);
            return;
        case kConfirmed:
            close_all(core, menu);
            carry_out(core, argument);
            return;
        case kOpenSettings:
            // Replaces the whole stack instead of adding to it, so going back from Settings closes
            // the menu.
            menu.pages = {page(MenuPage::Settings)};
            enter_page(core, menu);
            return;
        default:
            return;
    }
}

// Step 11.
void redraw(core::Core& core, GameMenu& menu) {
    const PageChoice* top = menu.top();
    // After a close there is no top page and nothing is drawn. For a hosted page the flag is left
    // set, because that page's own step reads and clears it.
    if (!menu.redraw || !top || hosted(top->page)) return;
    menu.redraw = false;
    const MenuFonts fonts = menu_fonts(core);
    // The layout is built again here, since the input handled before may have changed the page or
    // its values.
    core.pictures.put(menu.picture, render(menu, layout_of(core, menu, fonts), fonts));
}

}  // namespace

// The calls below depend on their order: hover feeds focus, clicks and drags, and a click found by
// press_and_click is used by activate. The indices they pass on refer to the one elements list
// built at the start, so the page itself changes only in keys and perform, after the list's last
// use.
void step(core::Core& core) {
    if (!core.in_game_menu || !core.game) return;
    GameMenu& menu = *core.in_game_menu;
    const PageChoice* top = menu.top();
    if (!top || hosted(top->page)) return;
    const MenuFonts fonts = menu_fonts(core);
    const std::vector<MenuElement> elements = layout_of(core, menu, fonts).elements;
    count_down(core, menu);
    const sdl::ScreenInput& in = menu.pointer;
    hover(menu, elements, in);
    focus(core, menu, elements, in);
    const std::optional<std::size_t> click = press_and_click(menu, in);
    drag(core, menu, elements, in);
    const std::optional<Action> activated = activate(core, menu, elements, click);
    const KeyOutcome outcome = keys(core, menu, elements, activated);
    if (outcome.closed) return;
    if (outcome.action) {
        // Asked for before the action runs, so a page opened by it is drawn in the same step.
        menu.redraw = true;
        perform(core, menu, *outcome.action);
    }
    redraw(core, menu);
}

// ---- The hosted pages ----------------------------------------------------------------------

namespace {

void draw_dialog(core::Core& core, GameMenu& menu) {
    const MenuFonts fonts = menu_fonts(core);
    core.pictures.put(menu.picture, savedlg::draw(*menu.save_dialog, fonts.body, fonts.title,
                                                  core.resources.network_strings));
}

// Without storage the list is empty instead of an error. Needs a running game, whose rules are
// passed to the listing.
std::vector<savefile::SaveListEntry> saves(const core::Core& core) {
    if (!core.storage) return {};
    return savefile::list_saves(*core.storage, savefile::SaveKind::Single,
                                core.game->world.rules.enhanced);
}

// The save at the row goes; the list is read again.
void remove_save(core::Core& core, savedlg::SaveDialog& dialog,
                 const savefile::SaveListEntry& row) {
    // Without storage this counts as a failed removal and is reported as one below.
    const bool removed = core.storage && core.storage->remove_data_file(row.file_name).has_value();
    dialog.rows = saves(core);
    // Deleting the last of three rows while row 2 is selected leaves two rows, so the selection is
    // dropped. A load dialog then falls back to row 0, if there is one; a save dialog stays
    // without a selection.
    if (dialog.selected && *dialog.selected >= dialog.rows.size()) dialog.selected.reset();
    if (dialog.load && !dialog.selected && !dialog.rows.empty()) dialog.selected = 0;
    dialog = savedlg::open(std::move(dialog));
    // Shown after the dialog has been opened again on the new rows. row is read here once more, so
    // it must not refer into the list replaced above.
    if (!removed)
        savedlg::show_failure(dialog, row.stem,
                              static_cast<std::uint8_t>(savefile::SaveError::WriteFailed));
}

void save_page(core::Core& core, GameMenu& menu) {
    if (!menu.save_dialog) return;
    savedlg::SaveDialog& dialog = *menu.save_dialog;
    // Kept for comparison after the input step, so any change in the dialog leads to a redraw
    // without being flagged.
    const savedlg::SaveDialog before = dialog;
    const savedlg::Event event = savedlg::input_step(dialog, menu.pointer);
    // Saving and loading are only noted here; carry_out_request does the file work later. Deleting
    // is done at once.
    if (const auto* save = std::get_if<savedlg::events::Save>(&event)) menu.file_request = *save;
    if (const auto* load = std::get_if<savedlg::events::Load>(&event)) menu.file_request = *load;
    if (const auto* gone = std::get_if<savedlg::events::Delete>(&event))
        remove_save(core, dialog, gone->row);
    if (std::holds_alternative<savedlg::events::Cancel>(event)) {
        previous(core, menu);
        // The page may be gone or another one on top by now, so the dialog must not be drawn.
        return;
    }
    if (menu.redraw || !(dialog == before)) {
        menu.redraw = false;
        draw_dialog(core, menu);
    }
}

touchhelp::KeyAction help_key(std::uint8_t key) {
    switch (key) {
        case frontend::kMenuKeyEscape:
            return touchhelp::KeyAction::Close;
        case frontend::kMenuKeyReturn:
            return touchhelp::KeyAction::Next;
        case frontend::kMenuKeyRight:
            return touchhelp::KeyAction::Forward;
        case frontend::kMenuKeyLeft:
            return touchhelp::KeyAction::Back;
        default:
            return touchhelp::KeyAction::None;
    }
}

void touch_page(core::Core& core, GameMenu& menu) {
    const sdl::GameInput cell = sdl::pointer_cell(core.input, core.input.pointer.has_value());
    const touchhelp::HelpInput in{cell.pointer_known,
                                  cell.x,
                                  cell.y,
                                  cell.left_pressed,
                                  cell.left_released,
                                  help_key(frontend::menu_key(cell.pressed))};
    const touchhelp::Outcome outcome = touchhelp::step(menu.touch_help, in);
    if (outcome == touchhelp::kClose) {
        previous(core, menu);
        return;
    }
    // Draws only when the help asks for it or the menu's flag is set, for instance when the page
    // has just been opened.
    if (outcome != touchhelp::kRedraw && !menu.redraw) return;
    menu.redraw = false;
    const MenuFonts fonts = menu_fonts(core);
    RgbaPicture picture = frontend::blank_picture();
    touchhelp::draw(menu.touch_help, picture, fonts.title, fonts.body);
    core.pictures.put(menu.picture, std::move(picture));
}

}  // namespace

// The counterpart of step for the pages that step passes over. On the other pages it does nothing,
// so in each state of the stack only one of the two has work.
void hosted_steps(core::Core& core) {
    if (!core.in_game_menu || !core.game) return;
    GameMenu& menu = *core.in_game_menu;
    const PageChoice* top = menu.top();
    if (!top) return;
    switch (top->page) {
        case MenuPage::SaveLoad:
            save_page(core, menu);
            return;
        case MenuPage::TouchControls:
            touch_page(core, menu);
            return;
        case MenuPage::Settings:
            settings_host(core, menu);
            return;
        default:
            return;
    }
}

namespace {

// Reports the error inside the save dialog and draws it at once, without waiting for the page's
// next step. The menu stays open, so the player can try again.
void failed(core::Core& core, GameMenu& menu, std::string_view name, savefile::SaveError error) {
    if (!menu.save_dialog) return;
    savedlg::show_failure(*menu.save_dialog, name, static_cast<std::uint8_t>(error));
    savedlg::refocus(*menu.save_dialog, savedlg::modes::Normal{});
    draw_dialog(core, menu);
}

void carry_out_save(core::Core& core, GameMenu& menu, const savedlg::events::Save& save) {
    const auto saved = game::save(core, save.stem, save.name);
    if (!saved) {
        failed(core, menu, save.name, saved.error());
        return;
    }
    close_all(core, menu);
    // The menu is still readable after close_all, as its removal is deferred. When the save was
    // asked for by the victory dialog, dismiss makes that dialog close at its next step.
    if (menu.for_dialog && core.end_dialog) {
        core.end_dialog->dismiss = true;
        core.end_dialog->redraw = true;
    }
}

void carry_out_load(core::Core& core, GameMenu& menu, const savedlg::events::Load& load) {
    auto loaded = core.storage ? savefile::read_file(*core.storage, load.row.file_name,
                                                     core.game->world.rules.enhanced)
                               : std::unexpected(savefile::SaveError::CantOpen);
    // The file is read before anything else is touched, so a failed load leaves the running game
    // and the menu in place. Without storage it fails as CantOpen.
    if (!loaded) {
        failed(core, menu, load.row.stem, loaded.error());
        return;
    }
    frontend::queue_saved_game(core, std::move(*loaded));
    close_all(core, menu);
}

}  // namespace

void carry_out_request(core::Core& core) {
    if (!core.in_game_menu || !core.game || !core.in_game_menu->file_request) return;
    GameMenu& menu = *core.in_game_menu;
    // Taken out of the menu before the work starts, so a request is tried once even when it fails,
    // and the local copy does not depend on what happens to the menu.
    const FileRequest request = *std::exchange(menu.file_request, std::nullopt);
    if (const auto* save = std::get_if<savedlg::events::Save>(&request))
        carry_out_save(core, menu, *save);
    else
        carry_out_load(core, menu, std::get<savedlg::events::Load>(request));
}

}  // namespace kh::gamemenu
