/*
 * Turns the top entry of the menu's page stack into text, elements and finally pixels. When a page
 * is entered, enter_page clears the pointer and focus state and prepares what the page shows:
 * wrapped text, working settings or a save dialog. build_page then derives the elements from that
 * state, centre_page moves them into a centred panel, and render paints the result into a 640 ×
 * 480 picture. The page must be on the stack before enter_page runs, because these functions read
 * it through GameMenu::top. page_guard can replace a request before it is opened, and carry_out
 * performs a confirmed action.
 */
#include "client/frontend/gamemenu_pages.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "client/core/core.h"
#include "client/core/game_step.h"
#include "client/frontend/flow.h"
#include "client/frontend/gamemenu.h"
#include "client/frontend/pictures.h"
#include "client/frontend/text_tables.h"
#include "client/game/game_state.h"
#include "client/game/hud_draw.h"

namespace kh::gamemenu {

namespace {

using hud::pack;

// Text column inside the panel: the 320 wide panel starts at x 160 and elements at x 176, so 288
// leaves 16 pixels free on both sides.
constexpr std::uint32_t kWrapWidth = 288;
constexpr std::int32_t kPanelX = 160;
constexpr std::uint32_t kPanelWidth = 320;
constexpr std::string_view kObjectivesTable = "rez\\objctivs.tbl";
constexpr std::string_view kTipsTable = "rez\\tips.tbl";
// String number used for games without a usable campaign entry; see objectives_text.
constexpr std::uint16_t kOtherObjectives = 59;
constexpr std::uint32_t kTipCount = 60;
constexpr std::size_t kNoticeString = 27;      // of the network table, counted from 0
constexpr std::size_t kForbiddenString = 104;  // likewise
// Used when the network table has no text at kNoticeString. A replacement needs the same %s, as
// notice_text puts the player's name there.
constexpr std::string_view kNoticeTemplate = "Only %s may do that.";
constexpr std::uint8_t kRestartRequest = 1;
constexpr std::uint8_t kQuitRequest = 0;
constexpr std::uint8_t kNoTrack = 255;

constexpr hud::Colour kPanelFill = pack(24, 20, 16);
constexpr hud::Colour kOutline = pack(180, 160, 100);
constexpr hud::Colour kPressedFill = pack(20, 18, 12);
constexpr hud::Colour kHoveredFill = pack(70, 60, 30);
constexpr hud::Colour kFill = pack(36, 32, 24);
// Frame of a focused button, slider or link. Focused toggles and choices get a kDefault frame
// around the caption instead.
constexpr hud::Colour kFocus = pack(255, 255, 0);
constexpr hud::Colour kDefault = pack(160, 160, 164);
constexpr hud::Colour kTrack = pack(12, 10, 8);
constexpr hud::Colour kDisabledOutline = pack(90, 80, 50);
constexpr hud::Colour kKnob = pack(220, 200, 130);
constexpr hud::Colour kDisabledKnob = pack(110, 100, 70);
constexpr hud::Colour kSelectedFill = pack(90, 76, 36);

// Indexed by the kConfirm constants, so the order must follow them. Entries 1 and 2 read the same
// to the player, but carry_out submits Surrender for one and Leave for the other.
constexpr std::array<Confirmation, 7> kConfirmations = {{
    {"Restart", "Restart this scenario from the beginning?"},
    {"Surrender", "Surrender? You will be defeated."},
    {"Surrender", "Surrender? You will be defeated."},
    {"Load Scenario", "Leave this game and load another scenario?"},
    {"Chat Room", "Leave this game and return to the chat room?"},
    {"Quit", "Quit this game and return to the main menu?"},
    {"Exit", "Exit the program?"},
}};

// Indexed by page number. Confirm is blank here because page_title takes its title from
// kConfirmations; the other blanks are the pages for which build_page makes no elements.
constexpr std::array<std::string_view, kPageCount> kTitles = {
    "Game Menu",      "Options",    "Help",         "Sound", "Speeds",
    "Preferences",    "Objectives", "End Scenario", "",      "",
    "Keystroke Help", "",           "Tip",          "",      "Network",
};

// The result also serves as a button's action id, since ids 0 to 14 mean "open that page".
// Renumbering MenuPage therefore changes what the buttons do.
std::uint8_t page_number(MenuPage page) { return static_cast<std::uint8_t>(page); }

// The campaign's entry number counted from 0, or nothing when no game kind is set or the game is
// not a campaign.
std::optional<std::uint8_t> campaign_entry(const core::Core& core) {
    if (!core.flow.game_kind) return std::nullopt;
    const auto* campaign = std::get_if<savefile::kinds::Campaign>(&*core.flow.game_kind);
    if (!campaign) return std::nullopt;
    return campaign->entry;
}

std::vector<std::string> wrapped(const MenuFonts& fonts, std::string_view text) {
    return frontend::wrap_text(text, kWrapWidth, frontend::font_measure(fonts.body));
}

// A string of the network table counted from 0, or the default when missing or empty.
std::string network_string(const core::Core& core, std::size_t index, std::string_view fallback) {
    const std::vector<std::string>& strings = core.resources.network_strings;
    if (index < strings.size() && !strings[index].empty()) return strings[index];
    return std::string(fallback);
}

// Takes fresh copies each time a settings page is entered, so edits start from the live values and
// Cancel has a state to return to. Speed and fog come from the running world, not from the
// settings. The speed is capped at max_speed to keep the slider's value within its range: a world
// speed of 8 with a maximum of 6 shows as 6.
void enter_settings_page(core::Core& core, GameMenu& menu) {
    const world::World& world = core.game->world;
    menu.snapshot = core.settings;
    menu.working = core.settings;
    menu.game_speed = std::min(menu.max_speed, world.game_speed);
    menu.fog = world.fog_of_war;
    menu.fog_at_entry = world.fog_of_war;
}

// Entries count from 0 but the table's strings from 1, so entry 0 reads string 1. Custom and
// network games, and entries at or past kCampaignEntries, read string 59.
std::string objectives_text(core::Core& core) {
    const std::optional<std::uint8_t> entry = campaign_entry(core);
    const std::uint16_t n = entry && *entry < frontend::kCampaignEntries
                                ? static_cast<std::uint16_t>(*entry + 1)
                                : kOtherObjectives;
    return frontend::table_text(core.resources.data, kObjectivesTable, n);
}

// Returns the current tip and advances the stored number, so every entry to the Tips page shows
// the next one. Numbers run from 1 to 60 and wrap: 60 is shown and 1 stored. A stored value
// outside that range, such as 0 or 61, shows tip 1 and stores 2. The change goes straight into the
// live settings through the reference.
std::string next_tip(core::Core& core) {
    std::uint32_t& stored = core.settings.next_tip;
    const std::uint32_t t = stored >= 1 && stored <= kTipCount ? stored : 1;
    stored = t == kTipCount ? 1 : t + 1;
    return frontend::table_text(core.resources.data, kTipsTable, static_cast<std::uint16_t>(t));
}

// The name is put in by replacing the text %s, so the table's string is not used as a format
// string. A string without %s is shown without a name.
std::string notice_text(core::Core& core, std::uint8_t player) {
    const std::string name = core.game->session->player_name(player);
    return savedlg::replace_all(network_string(core, kNoticeString, kNoticeTemplate), "%s", name);
}

// Lists the single-player saves for the running game's rule set; without storage the list stays
// empty. When loading, the first row is preselected if there is one, while saving leaves the
// selection as the dialog sets it. The dialog copies menu.picture here, so the menu must have its
// picture number before the page is entered.
savedlg::SaveDialog save_dialog(const core::Core& core, const GameMenu& menu, bool load) {
    savedlg::SaveDialog dialog;
    if (core.storage)
        dialog.rows = savefile::list_saves(*core.storage, savefile::SaveKind::Single,
                                           core.game->world.rules.enhanced);
    dialog.forbidden = network_string(core, kForbiddenString, savedlg::kForbidden);
    dialog.load = load;
    if (load && !dialog.rows.empty()) dialog.selected = 0;
    dialog.picture = menu.picture;
    return savedlg::open(std::move(dialog));
}

}  // namespace

// Shown as they stand, without wrapping, so each entry has to fit the text column in the body
// font. The array size is part of the type: adding a line means raising 18 here and in the
// declaration.
const std::array<std::string_view, 18> kKeystrokeLines = {
    "+ and -   Game speed",
    "Ctrl+P   Pause or resume",
    "F10, Alt+M   Game menu",
    "F1   Help      F5   Options",
    "F7   Sound     F8   Speeds    F9   Preferences",
    "F11   Save     F12   Load",
    "F2-F4   Go to a remembered view",
    "Shift+F2-F4   Remember the view",
    "0-9   Select a group",
    "Ctrl+0-9   Make a group",
    "Alt+C   Centre on the selected unit",
    "Ctrl+S   Sound effects on or off",
    "Ctrl+M   Music on or off",
    "Ctrl+R   Restart the scenario",
    "Ctrl+Q   Quit to the main menu",
    "Ctrl+X   Exit the program",
    "Ctrl+T   Tips",
    "Ctrl+G   Keelhaven settings",
};

// Relies on the order of the variant's alternatives: index 0 is the campaign, 1 a custom game and
// anything later counts as a network game. A new alternative placed before these would shift the
// mapping without a compile error.
GameKind game_kind(const core::Core& core) {
    if (!core.flow.game_kind) return GameKind::None;
    switch (core.flow.game_kind->index()) {
        case 0:
            return GameKind::Campaign;
        case 1:
            return GameKind::Custom;
        default:
            return GameKind::Network;
    }
}

// Arguments past the table give nothing; page_title then returns an empty title and enter_page
// leaves the text empty.
std::optional<Confirmation> confirmation(std::uint8_t argument) {
    if (argument >= kConfirmations.size()) return std::nullopt;
    return kConfirmations[argument];
}

std::string_view page_title(PageChoice page) {
    if (page.page == MenuPage::Confirm) {
        const auto c = confirmation(page.argument);
        return c ? c->title : std::string_view{};
    }
    const std::uint8_t n = page_number(page.page);
    return n < kTitles.size() ? kTitles[n] : std::string_view{};
}

// ---- Contents ------------------------------------------------------------------------------

namespace {

// The calls' order is the order down the page. The last argument of the two SaveLoad buttons
// selects the mode: 0 saves, 1 loads.
void main_page(PageBuilder& b, const GameMenu& menu) {
    b.button(page_number(MenuPage::SaveLoad), "Save Game (F11)", 0);
    b.button(page_number(MenuPage::SaveLoad), "Load Game (F12)", 1);
    if (menu.replay) b.button(kSaveReplay, "Save Replay");
    b.button(page_number(MenuPage::Options), "Options (F5)");
    b.button(page_number(MenuPage::Help), "Help (F1)");
    b.button(page_number(MenuPage::Objectives), "Objectives (O)");
    b.button(page_number(MenuPage::EndScenario), "End Scenario (E)");
    b.button(kReturnToGame, "Return to Game (Esc)");
}

void options_page(PageBuilder& b) {
    b.button(page_number(MenuPage::Sound), "Sound (F7)");
    b.button(page_number(MenuPage::Speeds), "Speeds (F8)");
    b.button(page_number(MenuPage::Preferences), "Preferences (F9)");
    b.button(kPrevious, "Previous");
    b.link(kOpenSettings, "Settings (Ctrl+G)");
}

void help_page(PageBuilder& b, const GameMenu& menu) {
    b.button(page_number(MenuPage::KeystrokeHelp), "Keystroke Help");
    if (menu.touch_item) b.button(page_number(MenuPage::TouchControls), "Touch Controls");
    b.button(page_number(MenuPage::Tips), "Tips");
    b.button(kPrevious, "Previous");
}

void ok_cancel(PageBuilder& b) { b.button_pair({kOk, "OK"}, PageBuilder::Half{kCancel, "Cancel"}); }

// Reads the working copy, so edits show before they are applied. The music slider is enabled only
// while the music bit is set, but still shows its volume when disabled.
void sound_page(PageBuilder& b, const settings::Settings& w) {
    b.slider(kMusicSlider, "Music volume", w.music_volume, 100, (w.bits & kMusicOnBit) != 0);
    b.slider(kEffectsSlider, "Sound effects volume", w.digital_volume, 100, true);
    constexpr std::array<std::string_view, 4> kToggles = {"Unit speech", "Acknowledgements",
                                                          "Building sounds", "Subtitles"};
    // The index is both the toggle id and the position in kToggleBits, so the captions must keep
    // that order. With bits 0x5, ids 0 and 2 are on: unit speech and building sounds. Id 4, colour
    // cycling, is on the Preferences page.
    for (std::uint8_t id = 0; id < kToggles.size(); ++id)
        b.toggle(id, std::string(kToggles[id]), (w.bits & kToggleBits[id]) != 0);
    ok_cancel(b);
}

void speeds_page(PageBuilder& b, const GameMenu& menu) {
    const settings::Settings& w = menu.working;
    // The game speed lives in the menu itself, beside its maximum, while the two scroll speeds are
    // part of the working settings.
    b.slider(kSpeedSlider, "Game speed", menu.game_speed, menu.max_speed, true);
    b.slider(kMouseScrollSlider, "Mouse scroll speed", w.mouse_scroll, 6, true);
    b.slider(kKeyScrollSlider, "Key scroll speed", w.key_scroll, 6, true);
    ok_cancel(b);
}

void preferences_page(PageBuilder& b, const GameMenu& menu) {
    const settings::Settings& w = menu.working;
    // The selected number is compared with the options' values, not their positions: the first
    // option has value 1 and the second 0, so a set bit selects "Right click commands".
    b.choice_row("Mouse style", kMouseStyleGroup, (w.bits & kRightClickCommandsBit) != 0 ? 1 : 0,
                 {"Right click commands", 1}, {"Right click centres", 0});
    b.choice_row("Fog of war", kFogGroup, menu.fog ? 1 : 0, {"On", 1}, {"Off", 0});
    b.choice_row("Minimap terrain", kMinimapGroup, w.minimap_terrain ? 1 : 0, {"On", 1},
                 {"Off", 0});
    b.toggle(4, "Colour cycling", (w.bits & kToggleBits[4]) != 0);
    ok_cancel(b);
}

// Each game kind adds its own way to restart or leave; with GameKind::None none of those three
// appears. Observers get no Surrender button and touch mode no Exit button. Every button but
// Previous opens the Confirm page, with its argument naming the confirmation.
void end_page(PageBuilder& b, const GameMenu& menu, GameKind kind) {
    const std::uint8_t confirm = page_number(MenuPage::Confirm);
    if (kind == GameKind::Campaign) b.button(confirm, "Restart Scenario (Ctrl+R)", kConfirmRestart);
    if (kind == GameKind::Network) b.button(confirm, "Return to Chat Room", kConfirmChatRoom);
    if (kind == GameKind::Custom) b.button(confirm, "Load Another Scenario", kConfirmLoadScenario);
    if (!menu.observer) b.button(confirm, "Surrender (Ctrl+Q)", kConfirmSurrender);
    b.button(confirm, "Quit to Main Menu", kConfirmQuit);
    if (!menu.touch_mode) b.button(confirm, "Exit Program (Ctrl+X)", kConfirmExit);
    b.button(kPrevious, "Previous");
}

}  // namespace

// Depends on its arguments alone, so the same state gives the same elements in the same order.
// That matters because hover, focus and the pressed marks are kept as indexes into this list. An
// empty stack gives an empty page, and hosted pages come out with no elements.
BuiltPage build_page(const GameMenu& menu, GameKind kind, std::int32_t line_height) {
    PageBuilder b(line_height);
    const PageChoice* top = menu.top();
    if (!top) return {};
    switch (top->page) {
        case MenuPage::Main:
            main_page(b, menu);
            break;
        case MenuPage::Options:
            options_page(b);
            break;
        case MenuPage::Help:
            help_page(b, menu);
            break;
        case MenuPage::Sound:
            sound_page(b, menu.working);
            break;
        case MenuPage::Speeds:
            speeds_page(b, menu);
            break;
        case MenuPage::Preferences:
            preferences_page(b, menu);
            break;
        case MenuPage::Objectives:
            b.lines(menu.text_lines);
            b.button(kPrevious, "Previous");
            break;
        case MenuPage::EndScenario:
            end_page(b, menu, kind);
            break;
        case MenuPage::Confirm:
            b.lines(menu.text_lines);
            // OK carries the page's own argument, which tells carry_out what was confirmed and
            // lets default_button recognise the button. Cancel is simply kPrevious.
            b.button_pair({kConfirmed, "OK", top->argument},
                          PageBuilder::Half{kPrevious, "Cancel"});
            break;
        case MenuPage::KeystrokeHelp:
        case MenuPage::Tips:
        case MenuPage::Notice:
            b.lines(menu.text_lines);
            // Captioned OK, yet its action is kPrevious: these pages have nothing to accept, and
            // default_button finds the button under that action.
            b.button(kPrevious, "OK");
            break;
        default:  // the hosted pages
            break;
    }
    const std::int32_t height = b.y();
    return {b.take(), height};
}

// Moves elements laid out from y 0 into the panel. The panel is h + t + 32 high, and 448 is 480
// less those 32, which centres it. With h 200 and t 16, top is 116, the panel 248 high and 116
// pixels remain below; the title goes to y 132 and the elements move down by 154, ending 10 above
// the panel's bottom edge. A page too tall for the screen starts at 0 and runs off the bottom.
PageLayout centre_page(BuiltPage page, std::string_view title, std::int32_t title_height) {
    const std::int32_t h = page.height, t = title_height;
    const std::int32_t top = std::max(0, (448 - h - t) / 2);
    for (MenuElement& e : page.elements) e.y += top + t + 22;
    PageLayout layout;
    layout.elements = std::move(page.elements);
    layout.panel = {kPanelX, top, kPanelWidth, static_cast<std::uint32_t>(std::max(0, h + t + 32))};
    layout.title = std::string(title);
    layout.title_y = top + 16;
    return layout;
}

// Finds the index of the page's default button by its action, not its caption. Hosted pages have
// none, and the result is also empty when no button matches.
std::optional<std::size_t> default_button(PageChoice page,
                                          const std::vector<MenuElement>& elements) {
    std::optional<std::uint8_t> action;
    switch (page.page) {
        case MenuPage::Main:
            action = kReturnToGame;
            break;
        case MenuPage::Sound:
        case MenuPage::Speeds:
        case MenuPage::Preferences:
            action = kOk;
            break;
        case MenuPage::Confirm:
            action = kConfirmed;
            break;
        case MenuPage::SaveLoad:
        case MenuPage::TouchControls:
        case MenuPage::Settings:
            break;
        default:
            action = kPrevious;
            break;
    }
    if (!action) return std::nullopt;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const MenuElement& e = elements[i];
        if (e.kind != ElementKind::Button || e.action() != *action) continue;
        // The argument must match too, so that a confirmation only defaults to the button that
        // confirms this very question.
        if (page.page == MenuPage::Confirm && e.argument() != page.argument) continue;
        return i;
    }
    return std::nullopt;
}

// ---- Entering, the guard and the confirmations -----------------------------------------------

void enter_page(core::Core& core, GameMenu& menu) {
    menu.text_lines.clear();
    menu.hover.reset();
    menu.focus.reset();
    menu.pressed.reset();
    menu.pressed_look.reset();
    menu.drag.reset();
    menu.redraw = true;
    const PageChoice* top = menu.top();
    if (!top || !core.game) return;
    const MenuFonts fonts = menu_fonts(core);
    switch (top->page) {
        case MenuPage::Sound:
        case MenuPage::Speeds:
        case MenuPage::Preferences:
            enter_settings_page(core, menu);
            return;
        case MenuPage::Objectives:
            menu.text_lines = wrapped(fonts, objectives_text(core));
            return;
        case MenuPage::Confirm:
            if (const auto c = confirmation(top->argument))
                menu.text_lines = wrapped(fonts, c->text);
            return;
        case MenuPage::KeystrokeHelp:
            menu.text_lines.assign(kKeystrokeLines.begin(), kKeystrokeLines.end());
            return;
        case MenuPage::Tips:
            menu.text_lines = wrapped(fonts, next_tip(core));
            return;
        case MenuPage::Notice:
            menu.text_lines = wrapped(fonts, notice_text(core, top->argument));
            return;
        case MenuPage::SaveLoad:
            menu.save_dialog = save_dialog(core, menu, top->argument == 1);
            return;
        case MenuPage::TouchControls:
            menu.touch_help = {};
            return;
        case MenuPage::Settings:
            // Dropping the old screen makes settings_host build a new one over the current rules.
            menu.settings_page.reset();
            return;
        default:
            return;
    }
}

// In a network game, saving, loading, restarting, loading another scenario and returning to the
// chat room are left to the host while the host plays. Another player's request becomes a Notice
// carrying the host's seat: with the host in seat 0, a load request from seat 2 returns {Notice,
// 0}. Watching sessions, local games and games whose host has no playing seat pass unchanged, as
// do surrender, quit and exit.
PageChoice page_guard(PageChoice request, const game::Session& session, std::uint8_t local_seat) {
    const bool guarded =
        request.page == MenuPage::SaveLoad ||
        (request.page == MenuPage::Confirm &&
         (request.argument == kConfirmRestart || request.argument == kConfirmLoadScenario ||
          request.argument == kConfirmChatRoom));
    if (!guarded || session.watching() || !session.is_network()) return request;
    const game::HostSeat host = session.host_seat();
    if (!host.plays || host.seat == local_seat) return request;
    return {MenuPage::Notice, host.seat};
}

// Without a running game there is no session to ask, so the request passes unchanged.
PageChoice page_guard(core::Core& core, PageChoice request) {
    if (!core.game) return request;
    return page_guard(request, *core.game->session, core.game->local_seat);
}

// Performs the confirmation with this argument; unknown arguments do nothing. Surrender and Leave
// are submitted as world commands for the local seat, whereas the others only record a request for
// later, so the game still exists when this returns.
void carry_out(core::Core& core, std::uint8_t argument) {
    // Starts the music's fade-out and records the flow request; nothing is torn down here.
    const auto leave = [&](std::uint8_t request) {
        core.jukebox.fade_out(true, true, kNoTrack);
        core.pending_flow_action = request;
    };
    const std::uint8_t seat = core.game ? core.game->local_seat : 0;
    switch (argument) {
        case kConfirmRestart:
            leave(kRestartRequest);
            return;
        case kConfirmSurrender:
            game::submit_now(core, world::commands::Surrender{seat});
            return;
        case kConfirmLeave:
            game::submit_now(core, world::commands::Leave{seat});
            return;
        // These three differ in their question to the player but leave the same request behind.
        case kConfirmLoadScenario:
        case kConfirmChatRoom:
        case kConfirmQuit:
            leave(kQuitRequest);
            return;
        case kConfirmExit:
            core.quit_requested = true;
            return;
        default:
            return;
    }
}

// ---- Drawing -------------------------------------------------------------------------------

MenuFonts menu_fonts(const core::Core& core) {
    return {frontend::font_or_none(core, core::kMenuFont),
            frontend::font_or_none(core, core::kTitleFont),
            frontend::font_or_none(core, core::kSmallFont)};
}

namespace {

// Measures the same Latin-1 conversion that write draws, so centred and right-aligned text lands
// where it was calculated.
std::int32_t width_of(const font::Font& font, std::string_view text) {
    return static_cast<std::int32_t>(font.text_width(frontend::latin1(text)));
}

void write(RgbaPicture& p, const font::Font& font, std::int32_t x, std::int32_t y,
           std::string_view text) {
    hud::draw_text(p, font, x, y, frontend::latin1(text), hud::TextStyle{});
}

// Clamps negative sizes to 0 before the unsigned cast; a width of -1 would otherwise become
// 4294967295.
Rect rect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    return {x, y, static_cast<std::uint32_t>(std::max(0, w)),
            static_cast<std::uint32_t>(std::max(0, h))};
}
Rect rect(const MenuElement& e) { return rect(e.x, e.y, e.w, e.h); }

void boxed(RgbaPicture& p, Rect r, hud::Colour fill, hud::Colour outline) {
    hud::fill_rect(p, r, fill);
    hud::frame_rect(p, r, outline);
}

struct Looks {
    bool hovered = false;
    bool focused = false;
    bool pressed = false;
    bool is_default = false;
};

// Centres the caption both ways, then moves it right and down by shift. In a 288 wide element a
// 100 wide caption starts 94 pixels in.
void write_centred(RgbaPicture& p, const font::Font& font, const MenuElement& e,
                   std::int32_t shift) {
    write(p, font, e.x + (e.w - width_of(font, e.caption)) / 2 + shift,
          e.y + (e.h - font.height) / 2 + shift, e.caption);
}

// Pressed wins over hovered for the fill, and the caption moves by 2 pixels to look pushed in. The
// focus or default frame is drawn last, over the normal outline; a focused default button shows
// only the focus frame.
void draw_button(RgbaPicture& p, const MenuElement& e, const Looks& l, const MenuFonts& fonts) {
    boxed(p, rect(e), l.pressed ? kPressedFill : l.hovered ? kHoveredFill : kFill, kOutline);
    write_centred(p, fonts.body, e, l.pressed ? 2 : 0);
    if (l.focused)
        hud::frame_rect(p, rect(e), kFocus);
    else if (l.is_default)
        hud::frame_rect(p, rect(e), kDefault);
}

void draw_slider(RgbaPicture& p, const MenuElement& e, const Looks& l, const MenuFonts& fonts) {
    const std::uint8_t value = e.data[0], maximum = e.data[1];
    const bool enabled = e.data[3] != 0;
    write(p, fonts.body, e.x, e.y, fmt::format("{}: {}", e.caption, value));
    boxed(p, rect(e.x, e.y + 20, e.w, 10), kTrack, enabled ? kOutline : kDisabledOutline);
    if (l.focused) hud::frame_rect(p, rect(e.x, e.y + 19, e.w, 12), kFocus);
    // The knob is 6 wide, so it travels over e.w - 6 and stays inside the track at the maximum. In
    // a 288 wide slider, 50 of 100 puts it 141 pixels in. Multiplying before dividing keeps the
    // precision, and the check avoids dividing by a zero maximum.
    if (maximum > 0)
        hud::fill_rect(p, rect(e.x + (e.w - 6) * value / maximum, e.y + 18, 6, 14),
                       enabled ? kKnob : kDisabledKnob);
}

// data[1] holds the on state, shown as an 8 pixel mark centred in the 16 pixel box. Focus frames
// the caption rather than the box.
void draw_toggle(RgbaPicture& p, const MenuElement& e, const Looks& l, const MenuFonts& fonts) {
    boxed(p, rect(e.x, e.y, 16, 16), l.hovered ? kHoveredFill : kFill, kOutline);
    if (e.data[1] != 0) hud::fill_rect(p, rect(e.x + 4, e.y + 4, 8, 8), kKnob);
    write(p, fonts.body, e.x + 24, e.y + 1, e.caption);
    if (l.focused)
        hud::frame_rect(
            p, rect(e.x + 22, e.y - 1, width_of(fonts.body, e.caption) + 4, fonts.body.height + 4),
            kDefault);
}

// Selection wins over hover, so the chosen option keeps its look under the pointer. The focus
// frame follows the caption's size with a 2 pixel margin.
void draw_choice(RgbaPicture& p, const MenuElement& e, const Looks& l, const MenuFonts& fonts) {
    const bool selected = e.data[0] != 0;
    boxed(p, rect(e),
          selected    ? kSelectedFill
          : l.hovered ? kHoveredFill
                      : kFill,
          selected ? kKnob : kOutline);
    write_centred(p, fonts.body, e, 0);
    if (l.focused) {
        const std::int32_t w = width_of(fonts.body, e.caption);
        hud::frame_rect(p,
                        rect(e.x + (e.w - w) / 2 - 2, e.y + (e.h - fonts.body.height) / 2 - 2,
                             w + 4, fonts.body.height + 4),
                        kDefault);
    }
}

// The caption is right-aligned, ending 2 pixels inside the element. Hovering underlines just the
// text, while the focus frame surrounds the whole element.
void draw_link(RgbaPicture& p, const MenuElement& e, const Looks& l, const MenuFonts& fonts) {
    const std::int32_t w = width_of(fonts.link, e.caption);
    const std::int32_t x = e.x + e.w - 2 - w;
    const std::int32_t y = e.y + (e.h - fonts.link.height) / 2;
    write(p, fonts.link, x, y, e.caption);
    if (l.hovered) hud::fill_rect(p, rect(x, y + fonts.link.height + 1, w, 1), kKnob);
    if (l.focused) hud::frame_rect(p, rect(e), kFocus);
}

void draw_element(RgbaPicture& p, const MenuElement& e, const Looks& l, const MenuFonts& fonts) {
    // Spacing of Lines elements. build_page receives its line height from the caller, so the two
    // must agree for the text to fill the room laid out for it.
    const std::int32_t line_height = fonts.body.height + 4;
    switch (e.kind) {
        case ElementKind::Text:
            write(p, fonts.body, e.x, e.y, e.caption);
            return;
        case ElementKind::Lines:
            for (std::size_t i = 0; i < e.lines.size(); ++i)
                write(p, fonts.body, e.x, e.y + static_cast<std::int32_t>(i) * line_height,
                      e.lines[i]);
            return;
        case ElementKind::Button:
            draw_button(p, e, l, fonts);
            return;
        case ElementKind::Slider:
            draw_slider(p, e, l, fonts);
            return;
        case ElementKind::Toggle:
            draw_toggle(p, e, l, fonts);
            return;
        case ElementKind::Choice:
            draw_choice(p, e, l, fonts);
            return;
        case ElementKind::Link:
            draw_link(p, e, l, fonts);
            return;
    }
}

}  // namespace

// Starts from zeroed pixels, so everything outside the panel stays fully transparent and the game
// shows through. The panel is painted first because the title and elements lie on top of it. The
// layout must come from the menu's current page, as the menu's indexes are matched against its
// elements.
RgbaPicture render(const GameMenu& menu, const PageLayout& layout, const MenuFonts& fonts) {
    RgbaPicture p{std::vector<std::uint8_t>(640 * 480 * 4, 0), 640, 480};
    boxed(p, layout.panel, kPanelFill, kOutline);
    write(p, fonts.title,
          layout.panel.x +
              (static_cast<std::int32_t>(layout.panel.w) - width_of(fonts.title, layout.title)) / 2,
          layout.title_y, layout.title);
    const PageChoice* top = menu.top();
    const std::optional<std::size_t> preferred =
        top ? default_button(*top, layout.elements) : std::nullopt;
    for (std::size_t i = 0; i < layout.elements.size(); ++i) {
        // An empty optional never equals an index, so an unset state marks no element. The pressed
        // look follows pressed_look, not pressed.
        const Looks looks{menu.hover == i, menu.focus == i, menu.pressed_look == i, preferred == i};
        draw_element(p, layout.elements[i], looks, fonts);
    }
    return p;
}

}  // namespace kh::gamemenu
