/*
 * Turns the state of the multiplayer menu into a 640 by 480 picture and sets that state up when
 * the screen is entered. Entering gathers saved settings, message texts, the game's identity and
 * the title art into one record, draws it once, and queues the actions that show and install it.
 * Drawing reads the menu without changing it: the page comes first, then the page's buttons, an
 * open box and last the popup, so later layers cover earlier ones. Button lists are rebuilt from
 * the state on each call, so their enabled flags follow the current choices, games and dialog.
 */
#include "client/mp/mpmenu.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "client/core/core.h"
#include "client/core/settings.h"
#include "client/frontend/menuscreen.h"
#include "client/frontend/pictures.h"
#include "client/frontend/screens.h"
#include "client/game/hud_draw.h"
#include "client/host/preload.h"
#include "client/mp/lobby_texts.h"
#include "sim/setup.h"

namespace kh::mpmenu {

namespace {

using menuscreen::Ramp;
using T = MpTarget;

constexpr std::string_view kNoBeacon = "KEELHAVEN_NO_BEACON";
constexpr std::uint32_t kPictureWidth = 640;
constexpr std::uint32_t kPictureHeight = 480;
constexpr std::uint32_t kFadeLength = 200;
// How long the Connecting box shows the first of its two texts: at 1499 ms it is still
// `establishing`, at 1500 ms it becomes `contacting`.
constexpr auto kEstablishingFor = std::chrono::milliseconds(1500);

// The marks a drawing of the page shows: none while a box or the popup is over it.
struct Marks {
    MenuTarget hover;
    MenuTarget focus;
    MenuTarget pressed;
    // A pressed widget looks pressed only while the pointer is still on it; with the pointer moved
    // off, it is drawn raised again.
    bool held(MenuTarget t) const { return pressed == t && hover == t; }
};

// The menu has a single set of hover, focus and pressed targets for all its layers. The popup
// outranks the box and the box outranks the page, so the marks light widgets in one layer at a
// time.
Marks page_marks(const MpMenu& menu) {
    if (menu.box_open() || menu.popup) return {};
    return {menu.hover, menu.focus, menu.pressed};
}

Marks box_marks(const MpMenu& menu) {
    if (menu.popup) return {};
    return {menu.hover, menu.focus, menu.pressed};
}

MenuButton button(MpTarget id, std::string caption, Rect rect, std::optional<char> hotkey,
                  bool enabled = true, bool is_default = false) {
    return {target(id), std::move(caption), rect, hotkey, enabled, is_default};
}

constexpr Rect wide(std::int32_t x, std::int32_t y) { return {x, y, 224, 28}; }
constexpr Rect small(std::int32_t x, std::int32_t y) { return {x, y, 106, 28}; }

// Any value other than the two named methods reads as Local Network.
std::string_view method_name(std::uint8_t method) {
    switch (method) {
        case kBattleNet:
            return "Battle.net";
        case kDirectIp:
            return "Direct IP";
        default:
            return "Local Network";
    }
}

// Each element is a paragraph that draw_methods wraps on its own. The views point at string
// literals, so they stay valid after the call.
std::vector<std::string_view> method_description(std::uint8_t method) {
    switch (method) {
        case kBattleNet:
            return {"Battle.net is not available."};
        case kDirectIp:
            return {"Players supported: 8",
                    "Requirements: The creator's address, and its port open to the other players."};
        default:
            return {"Players supported: 8",
                    "Requirements: All computers must be on the same local network."};
    }
}

// What a drawing needs: the picture, the widgets' skin and the state's marks.
struct Canvas {
    // Both members are references, so the picture and the skin must outlive the canvas;
    // build_screen declares them before it.
    RgbaPicture& picture;
    const menuscreen::MenuSkin& skin;

    void text(std::int32_t x, std::int32_t y, std::string_view s, Ramp ramp) {
        menuscreen::draw_caption(picture, skin, x, y, s, ramp);
    }
    // The text with whole characters dropped from its end until it fits `width`.
    void fitted(std::int32_t x, std::int32_t y, std::string_view s, std::int32_t width, Ramp ramp) {
        menuscreen::draw_glyphs(picture, skin, x, y, menuscreen::fitted_glyphs(skin.font, s, width),
                                ramp);
    }
    // The fill must come before the frame: both use the same rectangle, and the fill would
    // otherwise cover the outline.
    void box(Rect r, std::uint8_t outline) {
        hud::fill_rect(picture, r, menuscreen::colour(skin, menuscreen::kFill));
        hud::frame_rect(picture, r, menuscreen::colour(skin, outline));
    }
    void modal_box(Rect r) {
        box(r, menuscreen::kOutline);
        // The second frame lies one pixel inside the first: a box of {176, 256, 288, 128} gets an
        // inner frame of {177, 257, 286, 126}.
        hud::frame_rect(picture, {r.x + 1, r.y + 1, r.w - 2, r.h - 2},
                        menuscreen::colour(skin, menuscreen::kInnerOutline));
    }
    void buttons(const std::vector<MenuButton>& list, const Marks& marks) {
        for (const MenuButton& b : list) {
            const std::optional<std::uint32_t> hot =
                b.hotkey ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*b.hotkey))
                         : std::nullopt;
            menuscreen::draw_menu_button(picture, skin, b.rect, b.caption, hot,
                                         {.enabled = b.enabled,
                                          .hovered = marks.hover == b.target,
                                          .focused = marks.focus == b.target,
                                          .pressed = marks.held(b.target),
                                          .is_default = b.is_default});
        }
    }
};

std::uint8_t outline_for(const Marks& marks, MpTarget id) {
    return marks.focus == target(id) ? menuscreen::kFocusOutline : menuscreen::kOutline;
}

void draw_methods(Canvas& c, const MpMenu& menu, const Marks& marks) {
    c.text(62, 168, "Select connection method:", Ramp::Lit);
    c.box({60, 196, 240, 176}, outline_for(marks, T::MethodList));
    const std::vector<std::uint8_t> methods = listed_methods(menu);
    // The chosen method may be absent from the list, as with a saved Battle.net choice while
    // `enhanced` is off. Row 0 then counts as current for the drawing, and menu.choices stays as
    // it was.
    const auto current = std::ranges::find(methods, menu.choices.method);
    const std::size_t current_row =
        current == methods.end() ? 0 : static_cast<std::size_t>(current - methods.begin());
    for (std::size_t i = 0; i < methods.size(); ++i) {
        // Battle.net keeps the disabled colour even when it is the current row.
        const Ramp ramp = methods[i] == kBattleNet ? Ramp::Disabled
                          : i == current_row       ? Ramp::Lit
                                                   : Ramp::Normal;
        c.text(66, 198 + 18 * static_cast<std::int32_t>(i), method_name(methods[i]), ramp);
    }
    // The index is in range because listed_methods never returns an empty list.
    const std::uint8_t shown = methods[current_row];
    // Counts paragraphs, not lines: the second paragraph starts at y 397 and its own wrapped lines
    // go on at 414. The first paragraph of a description must therefore fit on one line of 500
    // pixels, or the second would be drawn over it.
    std::int32_t p = 0;
    for (std::string_view paragraph : method_description(shown)) {
        const auto lines = lobbyscreen::wrap_text(c.skin.font, paragraph, 500);
        for (std::size_t l = 0; l < lines.size(); ++l)
            c.text(80, 380 + 17 * p + 17 * static_cast<std::int32_t>(l), lines[l], Ramp::Normal);
        ++p;
    }
}

void draw_direct_setup(Canvas& c, const MpMenu& menu, const Marks& marks) {
    constexpr std::string_view kHeading = "Direct Connection Setup";
    const auto width = menuscreen::text_width(c.skin.font, kHeading);
    // Centres the heading on x 305: a width of 200 would start it at 205.
    c.text(305 - static_cast<std::int32_t>(width / 2), 206, kHeading, Ramp::Lit);
    c.text(20, 336, "Address:", Ramp::Normal);
    c.text(20, 370, "Mode:", Ramp::Normal);
    c.text(218, 370, "Port:", Ramp::Normal);
    menuscreen::draw_text_field(c.picture, c.skin, kAddressFieldRect, menu.address_field.text,
                                marks.focus == target(T::AddressField));
    menuscreen::draw_text_field(c.picture, c.skin, kPortFieldRect, menu.port_field.text,
                                marks.focus == target(T::PortField));
    // The mode box has no open state of its own; it is drawn open just while it is held down.
    const MenuTarget mode = target(T::ModeButton);
    menuscreen::draw_choice_box(
        c.picture, c.skin, {90, 364, 96, 24}, menu.choices.mode == kAnswer ? "Answer" : "Call",
        {.hovered = marks.hover == mode, .focused = marks.focus == mode, .open = marks.held(mode)});
}

void draw_game_details(Canvas& c, const LanGame& game) {
    // The label is measured so that the creator's name starts right after it in whatever font is
    // loaded.
    const std::int32_t owner =
        static_cast<std::int32_t>(menuscreen::text_width(c.skin.font, "game owner: "));
    c.text(34, 368, "game owner: ", Ramp::Normal);
    c.fitted(34 + owner, 368, game.creator, 330, Ramp::Normal);
    c.fitted(34, 387, fmt::format("players: {}/{}", game.players, game.places), 566, Ramp::Normal);
    // The lines have fixed heights, so a game without a map name leaves a gap here and the next
    // line does not move up.
    if (!game.map.empty()) c.fitted(34, 406, "map: " + game.map, 566, Ramp::Normal);
    // An unknown count and a count of zero both draw nothing, whereas can_watch tells them apart.
    if (game.observer_places && *game.observer_places > 0)
        c.fitted(34, 425, fmt::format("places to watch: {}", *game.observer_places), 566,
                 Ramp::Normal);
}

void draw_games(Canvas& c, const MpMenu& menu, const Marks& marks) {
    c.text(38, 186, "Current games:", Ramp::Lit);
    c.box({34, 210, 240, 142}, outline_for(marks, T::GameList));
    // Seven rows of 20 pixels fill the 140 pixels inside the frame. With first_row 5 and 9 games,
    // k runs from 0 to 3 and shows games 5 to 8.
    for (std::uint64_t k = 0; k < 7 && menu.first_row + k < menu.games.size(); ++k) {
        const std::uint64_t i = menu.first_row + k;
        const auto dy = 20 * static_cast<std::int32_t>(k);
        const bool selected = i == menu.selected;
        if (selected)
            hud::fill_rect(c.picture, {35, 211 + dy, 238, 20},
                           menuscreen::colour(c.skin, menuscreen::kHighlight));
        // The payload of a row target is the index into menu.games, not the visible row, so it
        // must be compared with `i` and not `k`.
        const bool lit = selected || marks.hover == target(T::GameRow, i);
        c.fitted(39, 213 + dy, menu.games[i].creator, 230, lit ? Ramp::Lit : Ramp::Normal);
    }
    // `selected` may lie past the end of the list, for instance when the list is empty; no details
    // are drawn then.
    if (menu.selected < menu.games.size()) draw_game_details(c, menu.games[menu.selected]);
    if (menu.games.empty()) c.text(390, 230, "Waiting for response", Ramp::Normal);
}

// Page 0 has no drawing of its own and falls to the default; its buttons are added by
// build_screen. On page 4 the box must be drawn here, before the buttons, because Cancel lies
// inside it.
void draw_page(Canvas& c, const MpMenu& menu, const Marks& marks) {
    switch (menu.page) {
        case 1:
            return draw_methods(c, menu, marks);
        case 2:
            return draw_direct_setup(c, menu, marks);
        case 3:
            return draw_games(c, menu, marks);
        case 4:
            c.modal_box({40, 316, 540, 148});
            return c.text(52, 332, "Waiting for response from remote system...", Ramp::Normal);
        default:
            return;
    }
}

void draw_box(Canvas& c, const MpMenu& menu, Instant now) {
    if (!menu.box_open()) return;
    c.modal_box({176, 256, 288, 128});
    const Marks marks = box_marks(menu);
    if (std::holds_alternative<dialog::NameEntry>(menu.dialog)) {
        c.text(184, 268, "Enter your name:", Ramp::Normal);
        menuscreen::draw_text_field(c.picture, c.skin, kNameFieldRect, menu.name_field.text,
                                    marks.focus == target(T::NameField));
    } else if (const auto* connecting = std::get_if<dialog::Connecting>(&menu.dialog)) {
        c.text(188, 264, connecting->canceling ? "Canceling..." : "Connecting...", Ramp::Lit);
        // Time comes in as a parameter, so the same menu and `now` choose the same text.
        const bool early = now - connecting->since < kEstablishingFor;
        c.text(188, 294, early ? menu.texts.establishing : menu.texts.contacting, Ramp::Normal);
    } else if (const auto* message = std::get_if<dialog::Message>(&menu.dialog)) {
        const auto lines = lobbyscreen::wrap_text(c.skin.font, message->text, 264);
        // Lines after the fourth are dropped. The fourth starts at 264 + 54 = 318, which keeps the
        // text above the OK button at 348.
        for (std::size_t k = 0; k < lines.size() && k < 4; ++k)
            c.text(188, 264 + 18 * static_cast<std::int32_t>(k), lines[k], Ramp::Normal);
    }
    c.buttons(box_buttons(menu), marks);
}

void draw_popup(Canvas& c, const MpMenu& menu) {
    if (!menu.popup) return;
    const MpPopup& popup = *menu.popup;
    // A hovered row wins over the popup's own highlighted one. The bounds check keeps a payload
    // beyond the current rows from being used.
    const bool on_row = menu.hover.id == T::PopupRow && menu.hover.payload < popup.rows.size();
    menuscreen::draw_text_box(c.picture, c.skin, popup.rows, popup.anchor,
                              on_row ? menu.hover.payload : popup.highlighted, std::nullopt);
}

// Four zero bytes per pixel, alpha included: 640 * 480 * 4 = 1,228,800 bytes.
RgbaPicture blank_background() {
    return {std::vector<std::uint8_t>(std::size_t{kPictureWidth} * kPictureHeight * 4, 0),
            kPictureWidth, kPictureHeight};
}

// Tells enter that the previous screen already shows the title background, so neither a reload nor
// a fade is needed on its account.
bool keeps_background(core::Screen previous) {
    using S = core::Screen;
    return previous == S::MainMenu || previous == S::SinglePlayer || previous == S::NewCampaign ||
           previous == S::Multiplayer;
}

// Identity used until a game manifest is available; enter replaces it when host::game_manifest
// returns one.
net::GameIdentity fallback_identity() {
    net::GameIdentity identity;
    identity.protocol = net::PROTOCOL_VERSION;
    identity.build = std::string(sim::version());
    return identity;
}

std::shared_ptr<const MenuArt> menu_art(core::Core& core, const frontend::TitleMenuArt& title) {
    auto art = std::make_shared<MenuArt>();
    // Without a loaded menu font the art keeps its default-constructed one.
    const auto& font = core.resources.fonts[core::kMenuFont];
    if (font) art->font = *font;
    art->palette = title.palette;
    art->background = title.picture.pixels.empty() ? blank_background() : title.picture;
    // The banner goes into this art's own copy of the background, so each later redraw starts with
    // it in place. Font and palette must be set before this call, which uses both.
    frontend::version_banner(art->background, art->font, art->palette);
    art->buttons = core.resources.orc_frames;
    return art;
}

}  // namespace

// Asks just whether the variable is set; its value is not looked at.
bool env_exists(const char* name) { return std::getenv(name) != nullptr; }

MpMenu create(MpChoices choices, MpMenuTexts texts, EnvLookup env) {
    MpMenu menu;
    // The fields are filled from `choices` before it is moved into the menu; after the move its
    // strings could no longer be relied on.
    menu.address_field.insert_text(choices.address);
    menu.port_field.insert_text(choices.port);
    menu.choices = std::move(choices);
    menu.texts = std::move(texts);
    // With env_exists as the lookup, setting the variable to anything, even "0", turns the beacon
    // off. The string copy supplies the terminated text that a string_view does not promise.
    menu.beacon_enabled = !env(std::string(kNoBeacon).c_str());
    menu.identity = fallback_identity();
    return menu;
}

// Reads the settings into new choices; load_choices goes the other way.
MpChoices store_choices(const settings::Settings& settings) {
    MpChoices choices;
    choices.name = settings.mp_name;
    choices.address = settings.mp_address;
    choices.port = settings.mp_port;
    choices.mode = settings.mp_answer ? kAnswer : kCall;
    const std::uint8_t m = settings.mp_method;
    // A stored method that is none of the known ones becomes Direct IP.
    choices.method = m == kBattleNet || m == kLocalNetwork ? m : kDirectIp;
    return choices;
}

// Writes into the settings object and does not save it. The values come from menu.choices, not
// from the text fields, so edited text must be copied into the choices first.
void load_choices(const MpMenu& menu, settings::Settings& settings) {
    settings.mp_name = menu.choices.name;
    settings.mp_method = menu.choices.method;
    settings.mp_answer = menu.choices.mode == kAnswer;
    settings.mp_address = menu.choices.address;
    settings.mp_port = menu.choices.port;
}

// A text keeps its built-in default when the table has no such entry or an empty one, so a missing
// table still gives a usable menu.
MpMenuTexts status_text(const TableLookup& lookup) {
    MpMenuTexts texts;
    const auto take = [&](std::size_t entry, std::string& slot) {
        std::optional<std::string> found = lookup(entry);
        if (found && !found->empty()) slot = std::move(*found);
    };
    take(82, texts.default_name);
    take(145, texts.establishing);
    take(146, texts.contacting);
    take(84, texts.timed_out);
    return texts;
}

// The order here is the order of the rows in draw_methods.
std::vector<std::uint8_t> listed_methods(const MpMenu& menu) {
    if (menu.enhanced) return {kBattleNet, kDirectIp, kLocalNetwork};
    return {kDirectIp, kLocalNetwork};
}

// False without a valid selection. A game that does not state its places to watch counts as
// watchable; one that states zero does not.
bool can_watch(const MpMenu& menu) {
    if (menu.selected >= menu.games.size()) return false;
    const auto& places = menu.games[menu.selected].observer_places;
    return !places || *places > 0;
}

std::vector<MenuButton> buttons(const MpMenu& menu) {
    switch (menu.page) {
        case 0:
            return {button(T::Enhanced, "Enhanced", wide(208, 276), 'E'),
                    button(T::Classic, "Classic", wide(208, 312), 'C'),
                    button(T::PreviousMenu, "Previous Menu", wide(208, 348), 'P')};
        case 1:
            return {button(T::Connect, "Connect", wide(360, 302), 'C',
                           menu.choices.method != kBattleNet, true),
                    button(T::PreviousMenu, "Previous Menu", wide(360, 336), 'P')};
        case 2:
            return {button(T::Connect, "Connect", wide(406, 336), 'C', true, true),
                    button(T::PreviousMenu, "Previous Menu", wide(406, 376), 'P')};
        case 3: {
            // Join Game depends on the list having games, not on the selection. Watch Game is
            // appended last, so the other three keep their positions whether it is there or not.
            std::vector<MenuButton> list = {
                button(T::JoinGame, "Join Game", wide(378, 262), 'J', !menu.games.empty(), true),
                button(T::CreateGame, "Create Game", wide(378, 294), 'C'),
                button(T::Disconnect, "Disconnect", wide(378, 326), 'D')};
            if (can_watch(menu))
                list.push_back(button(T::WatchGame, "Watch Game", wide(378, 358), 'W'));
            return list;
        }
        case 4:
            return {button(T::CancelWait, "Cancel", wide(198, 420), std::nullopt)};
        default:
            return {};
    }
}

std::vector<MenuButton> box_buttons(const MpMenu& menu) {
    // OK stays disabled while the name is empty.
    if (std::holds_alternative<dialog::NameEntry>(menu.dialog))
        return {button(T::NameOk, "OK", small(198, 340), 'O', !menu.name_field.text.empty(), true),
                button(T::Cancel, "Cancel", small(332, 340), 'C')};
    // Once canceling has begun, the button remains visible but disabled.
    if (const auto* connecting = std::get_if<dialog::Connecting>(&menu.dialog))
        return {button(T::Cancel, "Cancel", small(268, 348), 'C', !connecting->canceling)};
    if (std::holds_alternative<dialog::Message>(menu.dialog))
        return {button(T::MessageOk, "OK", small(268, 348), 'O', true, true)};
    return {};
}

RgbaPicture build_screen(const MpMenu& menu, Instant now) {
    // Stands in for a menu without art, such as one fresh from create. Being static, it is built
    // once and outlives the references taken to it below.
    static const MenuArt kNoArt{blank_background(), {}, {}, {}};
    const MenuArt& art = menu.art ? *menu.art : kNoArt;
    // A copy, because the art is shared and const and must stay unmarked for the next drawing.
    RgbaPicture picture = art.background;
    const menuscreen::MenuSkin skin{art.font, art.palette, art.buttons};
    Canvas canvas{picture, skin};
    const Marks marks = page_marks(menu);
    draw_page(canvas, menu, marks);
    canvas.buttons(buttons(menu), marks);
    draw_box(canvas, menu, now);
    draw_popup(canvas, menu);
    return picture;
}

RgbaPicture build_screen(const MpMenu& menu) { return build_screen(menu, Clock::now()); }

void enter(core::Core& core) {
    std::uint32_t fade = 0;
    // The art is also fetched when the previous screen keeps the background but title_menu is
    // empty, and then without a fade. The dereference of title_menu further down relies on this
    // step having filled it.
    if (!keeps_background(core.previous_screen) || !core.screens.title_menu) {
        frontend::title_menu_art(core);
        if (!keeps_background(core.previous_screen)) fade = kFadeLength;
    }
    const auto& strings = core.resources.network_strings;
    MpMenuTexts texts = status_text([&](std::size_t entry) -> std::optional<std::string> {
        // Entries count from 1, so entry 82 is strings[81]. Zero or a number past the end yields
        // nothing, and status_text keeps its default.
        if (entry == 0 || entry > strings.size()) return std::nullopt;
        return strings[entry - 1];
    });
    auto identity = host::game_manifest(core.resources.data, *core.storage);
    MultiplayerMenu record;
    record.menu = create(store_choices(core.settings), std::move(texts));
    if (identity) record.menu.identity = *identity;
    // Taken after the manifest has had its chance to replace the fallback, so the record and its
    // menu hold the same identity.
    record.identity = record.menu.identity;
    record.menu.art = menu_art(core, *core.screens.title_menu);
    record.picture_id = core.pictures.add(build_screen(record.menu));
    // The picture just added shows the current state, so no redraw is due.
    record.menu.dirty = false;
    // Copied out because the record is moved away below, while the fade still needs the id.
    const std::uint64_t id = record.picture_id;
    // The layer is computed now and captured by value, so the action does not depend on locals of
    // this function when it runs later. The queue receives the layer first, then the record, then
    // the fade.
    core.deferred.push_back([layer = frontend::screen_layer(id, core::Screen::Multiplayer, 0)](
                                core::Core& c) { c.placed.push_back(layer); });
    core.deferred.push_back(install(std::move(record)));
    if (fade != 0) frontend::queue_fade(core.deferred, std::vector<std::uint64_t>{id}, 0, 1, fade);
}

core::DeferredAction install(MultiplayerMenu record) {
    return frontend::install_screen_state(&frontend::ScreenStates::multiplayer, std::move(record));
}

}  // namespace kh::mpmenu
