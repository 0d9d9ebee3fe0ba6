/*
 * Turns the lobby's state into a 640 by 480 picture and answers questions that drawing and input
 * share, such as where a control lies or whether something covers the screen. build_screen copies
 * the background and passes one Painter through the draw functions from back to front, so a
 * picker, message box or list lands on top of the rest. The draw functions for slots, options,
 * speed, scenario and buttons read screen.lobby without a test, so build_screen returns before
 * them while no lobby is known. Drawing leaves the screen itself unchanged.
 */
#include "client/mp/lobbyscreen.h"

#include <algorithm>
#include <utility>

#include "client/frontend/lobby_extras.h"
#include "client/game/hud_draw.h"
#include "client/mp/lobby_texts.h"
#include "sim/world/rules.h"

namespace kh::lobbyscreen {

namespace {

using C = LobbyControl;
using menuscreen::Ramp;

// Indexed by the lobby's speed from 0 to 8; draw_speed cuts larger values to 8 before the lookup.
constexpr std::array<std::string_view, 9> kSpeedNames = {"Slowest", "Even Slower", "Slower",
                                                         "Slow",    "Normal",      "Fast",
                                                         "Faster",  "Even Faster", "Fastest"};

// Fixed places for controls that have no slot or row. The cheats button and the speed controls
// share the strip at y 374, because the rules in force show one or the other. Within it the left
// arrow ends at 66, the slider runs from 68 to 144 and the right arrow starts at 146. Controls
// outside this table get an empty rectangle.
Rect option_rect(LobbyControl control) {
    switch (control) {
        case C::RaceChoice:
            return {44, 274, 124, 24};
        case C::FogChoice:
            return {44, 324, 124, 24};
        case C::CheatsChoice:
            return {44, 374, 124, 24};
        case C::SpeedDown:
            return {44, 374, 22, 24};
        case C::SpeedSlider:
            return {68, 374, 76, 24};
        case C::SpeedUp:
            return {146, 374, 22, 24};
        case C::ResourcesChoice:
            return {224, 274, 144, 24};
        case C::TilesetChoice:
            return {224, 324, 144, 24};
        case C::LocationChoice:
            return {224, 374, 144, 24};
        case C::UnitsChoice:
            return {404, 274, 180, 24};
        case C::ExtrasChoice:
            return {404, 324, 180, 24};
        case C::ObserverPlacesChoice:
            return {404, 236, 180, 20};
        case C::SelectScenario:
            return {400, 368, 224, 28};
        case C::StartGame:
            return {400, 404, 224, 28};
        case C::CancelGame:
            return {400, 440, 224, 28};
        case C::MessageOk:
            return {268, 348, 106, 28};
        default:
            return {};
    }
}

// Slots past the last row use row 7, so the watching slot 8 stays inside the table.
std::int32_t row_y(std::uint64_t slot) { return ROW_Y[std::min<std::uint64_t>(slot, 7)]; }

}  // namespace

bool is_host(const LobbyScreen& screen) { return screen.role == LobbyRole::Host; }

bool start_offered(const LobbyScreen& screen) {
    if (!screen.room) return false;
    const auto problem = screen.room->start_problem();
    // Too many players still counts as offered, so that pressing the button can bring up the
    // message that explains it. Another problem withdraws the offer.
    return !problem || *problem == net::StartProblem::TooMany;
}

bool watches(const LobbyScreen& screen) {
    return screen.own_slot >= kWatchingSlot && screen.role != LobbyRole::Host;
}

Rect control_rect(const LobbyScreen& screen, ControlId id) {
    switch (id.control) {
        case C::SlotKind:
            return {36, KIND_Y[std::min<std::uint64_t>(id.index, 7)], 156, 18};
        case C::ReadyBox:
            return {10, row_y(id.index), 18, 20};
        case C::LineField:
            // The line field takes its row from own_slot and ignores id.index, which is why
            // callers pass 0 for it.
            return {200, row_y(screen.own_slot), 388, 18};
        case C::ListRow: {
            if (!screen.open_list) return {};
            const auto layout = menuscreen::text_box_layout(screen.open_list->anchor,
                                                            screen.open_list->rows.size());
            // A row the box has no place for gets an empty rectangle, and so does a row asked for
            // while no list is open.
            return id.index < layout.rows.size() ? layout.rows[id.index] : Rect{};
        }
        default:
            return option_rect(id.control);
    }
}

bool extras_in_play(const LobbyScreen& screen) {
    // choose_row sets this flag when an extra is picked, so the button stays in place even after
    // the last extra has been switched off again.
    if (screen.extras_shown) return true;
    if (!screen.lobby) return false;
    return screen.lobby->extras != world::Extras{} || !screen.lobby->named_extras.empty();
}

// Painter takes this as its quiet flag: while it holds, the controls underneath show neither hover
// nor focus.
bool overlay_open(const LobbyScreen& screen) {
    return screen.setup.picker.has_value() || screen.setup.drop_down.has_value() ||
           screen.message.has_value() || screen.open_list.has_value();
}

void set_beacon(LobbyScreen& screen, net::BeaconSender sender) {
    screen.beacon = std::move(sender);
}

LobbyScreen join_state(net::JoinerLink link, net::RoomTexts texts) {
    LobbyScreen screen;
    screen.role = LobbyRole::Joiner;
    screen.lobby = link.lobby();
    screen.own_slot = link.watching() ? kWatchingSlot : link.own_slot();
    // A watcher has no slot and so no line to type in; the focus starts on Cancel Game instead.
    screen.focus = {screen.own_slot < kWatchingSlot ? C::LineField : C::CancelGame, 0};
    screen.texts = std::move(texts);
    // The link is moved last, since the lobby, the watching state and the slot above are read from
    // it first.
    screen.link = std::move(link);
    screen.redraw = true;
    return screen;
}

// ---- The picture

namespace {

struct Painter {
    const LobbyScreen& screen;
    RgbaPicture& target;
    const menuscreen::MenuSkin& skin;
    bool quiet;  // an overlay is open: no hover, no focus

    void text(std::int32_t x, std::int32_t y, std::string_view text, Ramp ramp,
              std::int32_t width = 640) {
        // Texts from other machines may hold anything: the glyphs are cut to their room.
        const std::string glyphs = menuscreen::fitted_glyphs(skin.font, text, width);
        menuscreen::draw_glyphs(target, skin, x, y, glyphs, ramp);
    }
    hud::Colour colour(std::uint8_t entry) const { return menuscreen::colour(skin, entry); }

    bool marked(const std::optional<ControlId>& mark, ControlId id) const {
        return !quiet && mark == id;
    }
    menuscreen::ButtonState state(ControlId id, bool live) const {
        menuscreen::ButtonState s;
        // A control that does not answer to this user keeps the default state and never lights up.
        if (!live) return s;
        s.hovered = marked(screen.hovered, id);
        s.focused = !quiet && screen.focus == id;
        // The pressed look needs the pointer to be over the control still, which mirrors
        // pointer_step: a release elsewhere is no click.
        s.pressed = marked(screen.pressed, id) && screen.hovered == id;
        return s;
    }
    void button(ControlId id, std::string_view caption, bool live,
                std::optional<std::uint32_t> key = std::nullopt) {
        menuscreen::draw_menu_button(target, skin, control_rect(screen, id), caption, key,
                                     state(id, live));
    }
};

std::string kind_text(const net::LobbySlot& slot) {
    switch (slot.kind) {
        case net::SlotKind::Available:
            return "Available";
        case net::SlotKind::Computer:
            return "Computer";
        case net::SlotKind::Closed:
            return "Closed";
        case net::SlotKind::Person:
            return slot.name;
    }
    // Reached only by a value outside the four named kinds.
    return "Available";
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        if (!text.empty()) text += ", ";
        text += name;
    }
    return text;
}

}  // namespace

std::string extras_caption(const net::LobbyState& lobby) {
    std::vector<std::string> names = world::Extras::describe(lobby.extras);
    // Both kinds of extras feed one list of names: first those of the fixed rules, then those set
    // by name.
    for (std::string& name :
         extras::describe(extras::catalogue(), lobby::extras_from_pairs(lobby.named_extras)))
        names.push_back(std::move(name));
    if (names.empty()) return "None";
    const std::string text = joined(names);
    // The length counts the separators. Two names of 9 bytes make 9 + 2 + 9 = 20 and are shown;
    // three names of 6 bytes make 22 and become "3 on".
    return text.size() <= 20 ? text : std::to_string(names.size()) + " on";
}

namespace {

void draw_slots(Painter& p) {
    const LobbyScreen& screen = p.screen;
    const net::LobbyState& lobby = *screen.lobby;
    // Both bounds matter: the lobby may hold fewer slots, and the position tables have exactly
    // eight entries.
    for (std::size_t slot = 0; slot < lobby.slots.size() && slot < 8; ++slot) {
        const net::LobbySlot& s = lobby.slots[slot];
        const bool person = s.kind == net::SlotKind::Person;
        // The host can change slots 1 to 7, so these are buttons. Slot 0, and every slot on a
        // joiner's screen, is plain text.
        if (is_host(screen) && slot >= 1) {
            p.button({C::SlotKind, slot}, kind_text(s), true);
        } else {
            p.text(40, KIND_Y[slot] + 1, kind_text(s), person ? Ramp::Lit : Ramp::Normal, 148);
        }
        if (!person) continue;
        const bool own = slot == screen.own_slot;
        // What is being typed hides the line the lobby holds. Once the field is empty, for example
        // after sending, the lobby's line shows again.
        const std::string& line = own && !screen.line.text.empty() ? screen.line.text : s.line;
        const bool focused = own && !p.quiet && screen.focus.control == C::LineField;
        menuscreen::draw_text_field(p.target, p.skin, {200, ROW_Y[slot], 388, 18}, line, focused);
        // The ready box belongs to the rules without the enhanced set, and slot 0 has none under
        // either.
        if (lobby.enhanced || slot == 0) continue;
        const Rect box{10, ROW_Y[slot], 18, 20};
        const bool box_focused = !p.quiet && screen.focus == ControlId{C::ReadyBox, slot};
        hud::fill_rect(p.target, box, p.colour(menuscreen::kFill));
        hud::frame_rect(p.target, box,
                        p.colour(box_focused ? menuscreen::kFocusOutline : menuscreen::kOutline));
        if (s.ready) p.text(14, ROW_Y[slot] + 3, "x", Ramp::Lit);
    }
}

std::string option_caption(const LobbyScreen& screen, LobbyControl control) {
    const net::LobbyState& lobby = *screen.lobby;
    switch (control) {
        case C::RaceChoice: {
            if (watches(screen)) return "Observer";
            static constexpr std::array<std::string_view, 3> kRaces = {"Human", "Orc", "Random"};
            // A slot outside the lobby's list reads as race 0, "Human", and race values above 2
            // read as "Random".
            const std::uint8_t race =
                screen.own_slot < lobby.slots.size() ? lobby.slots[screen.own_slot].race : 0;
            return std::string(kRaces[std::min<std::uint8_t>(race, 2)]);
        }
        case C::FogChoice:
            return lobby.choices.fog ? "On" : "Off";
        case C::ResourcesChoice: {
            static constexpr std::array<std::string_view, 5> kRows = {"Map Default", "Low",
                                                                      "Medium", "High", "Random"};
            return std::string(
                kRows[std::min<std::size_t>(static_cast<std::size_t>(lobby.choices.resources), 4)]);
        }
        case C::TilesetChoice: {
            // A fixed era is shown one row further down, the same shift terrain_row uses, because
            // row 0 means the map's own tileset. The cut at 4 keeps the index on the last fixed
            // tileset.
            if (const auto* fixed = std::get_if<setup::FixedTerrain>(&lobby.choices.terrain))
                return std::string(customsetup::kTilesetList[std::min<std::size_t>(
                    static_cast<std::size_t>(fixed->era) + 1, 4)]);
            return std::holds_alternative<setup::RandomTerrain>(lobby.choices.terrain)
                       ? "Random"
                       : "Map Default";
        }
        case C::LocationChoice:
            return lobby.choices.fixed_starts ? "Fixed Order" : "Random";
        case C::UnitsChoice:
            return lobby.choices.one_worker ? "One Peasant Only" : "Map Default";
        case C::ExtrasChoice:
            return extras_caption(lobby);
        default:
            return {};
    }
}

void draw_options(Painter& p) {
    const LobbyScreen& screen = p.screen;
    const net::LobbyState& lobby = *screen.lobby;
    const bool host = is_host(screen);
    const bool extras = extras_in_play(screen);
    p.text(40, 256, watches(screen) ? "You:" : "Your Race:", Ramp::Normal);
    p.text(40, 306, "Fog of War:", Ramp::Normal);
    p.text(220, 256, "Resources:", Ramp::Normal);
    p.text(220, 306, "Map Tileset:", Ramp::Normal);
    p.text(220, 356, "Location:", Ramp::Normal);
    p.text(400, 256, "Units:", Ramp::Normal);
    if (extras) p.text(400, 306, "Extras:", Ramp::Normal);
    std::vector<LobbyControl> shown = {C::RaceChoice,    C::FogChoice,      C::ResourcesChoice,
                                       C::TilesetChoice, C::LocationChoice, C::UnitsChoice};
    if (extras) shown.push_back(C::ExtrasChoice);
    for (LobbyControl c : shown) {
        // The host may press all of these; a joiner with a slot may press only the race, and a
        // watcher none.
        const bool live = host || (c == C::RaceChoice && !watches(screen));
        p.button({c, 0}, option_caption(screen, c), live);
    }
    // Joiners see the observer places only when there are some, while the host needs the button at
    // 0 too, to offer them.
    if (host || lobby.observer_places > 0) {
        const std::uint8_t places = std::min<std::uint8_t>(lobby.observer_places, 4);
        p.button({C::ObserverPlacesChoice, 0},
                 places == 0 ? "Observers: None" : "Observers: " + std::to_string(places), host);
    }
    // Starting at 36 with room for 360, the names end by 396 and stay clear of the observers
    // button at 404.
    if (!lobby.observers.empty())
        p.text(36, 236, "Watching: " + joined(lobby.observers), Ramp::Normal, 360);
}

void draw_speed(Painter& p) {
    const LobbyScreen& screen = p.screen;
    const net::LobbyState& lobby = *screen.lobby;
    const bool host = is_host(screen);
    // The cheats choice and the game speed fill the same strip, so this branch returns before any
    // speed control is drawn.
    if (!lobby.enhanced) {
        p.text(40, 356, "Cheat Codes:", Ramp::Normal);
        p.button({C::CheatsChoice, 0}, lobby.cheats ? "Allowed" : "Disabled", host);
        return;
    }
    const std::uint8_t speed = std::min<std::uint8_t>(lobby.speed, 8);
    p.text(40, 356, "Game Speed: " + std::string(kSpeedNames[speed]), Ramp::Normal);
    const auto arrow = [&](LobbyControl c, std::string_view glyph, std::int32_t x) {
        const Rect box = option_rect(c);
        const ControlId id{c, 0};
        // The arrows are drawn by hand rather than through Painter::button, so the host and
        // overlay conditions are applied here.
        const bool lit = host && !p.quiet && (screen.focus == id || screen.hovered == id);
        hud::fill_rect(p.target, box, p.colour(menuscreen::kFill));
        hud::frame_rect(p.target, box,
                        p.colour(lit ? menuscreen::kFocusOutline : menuscreen::kOutline));
        p.text(x, 379, glyph, host ? Ramp::Lit : Ramp::Disabled);
    };
    arrow(C::SpeedDown, "<", 51);
    arrow(C::SpeedUp, ">", 153);
    const Rect track = option_rect(C::SpeedSlider);
    hud::fill_rect(p.target, track, p.colour(menuscreen::kFill));
    hud::frame_rect(p.target, track, p.colour(menuscreen::kOutline));
    // The knob is 8 wide and moves 8 per step: speed 0 covers 70 to 78 and speed 8 covers 134 to
    // 142, both inside the track from 68 to 144.
    hud::fill_rect(p.target, {70 + 8 * speed, 377, 8, 18}, p.colour(200));
}

void draw_scenario(Painter& p) {
    const LobbyScreen& screen = p.screen;
    const std::vector<std::string>& lines = screen.lobby->scenario_text;
    p.text(16, 402, "Scenario:", Ramp::Normal);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        // The third line, the scenario's description, gives way to the progress while the map is
        // on its way. A total of 0 means no size is known yet, and testing it first also keeps the
        // division below from dividing by zero. With 512 of 2048 received the line says 25%.
        if (i == 2 && screen.receiving) {
            line = screen.total == 0
                       ? "Asking for the map..."
                       : "Receiving the map... " +
                             std::to_string(screen.received * 100 / screen.total) + "%";
        }
        // Only three lines fit above the picture's bottom.
        const std::int64_t y = 424 + 17 * static_cast<std::int64_t>(i);
        if (y >= 480) break;
        p.text(8, static_cast<std::int32_t>(y), line, Ramp::Normal, 380);
    }
}

void draw_buttons(Painter& p) {
    const LobbyScreen& screen = p.screen;
    const bool host = is_host(screen);
    menuscreen::ButtonState select = p.state({C::SelectScenario, 0}, host);
    // Joiners see this button as well, but disabled; the start button below is left out for them
    // altogether.
    select.enabled = host;
    menuscreen::draw_menu_button(p.target, p.skin, option_rect(C::SelectScenario),
                                 "Select Scenario", static_cast<std::uint32_t>('E'), select);
    if (host) {
        menuscreen::ButtonState start = p.state({C::StartGame, 0}, true);
        start.enabled = start_offered(screen);
        menuscreen::draw_menu_button(p.target, p.skin, option_rect(C::StartGame), "Start Game",
                                     static_cast<std::uint32_t>('S'), start);
    }
    p.button({C::CancelGame, 0}, "Cancel Game", true, static_cast<std::uint32_t>('C'));
}

void draw_message(Painter& p) {
    const Rect box{176, 256, 288, 128};
    hud::fill_rect(p.target, box, p.colour(menuscreen::kFill));
    hud::frame_rect(p.target, box, p.colour(menuscreen::kOutline));
    hud::frame_rect(p.target, {177, 257, 286, 126}, p.colour(menuscreen::kInnerOutline));
    // The width 264 is the box's 288 less a margin of 12 on both sides, matching the text's start
    // at 188.
    const std::vector<std::string> lines = wrap_text(p.skin.font, *p.screen.message, 264);
    // Four lines fit above the OK button.
    for (std::size_t i = 0; i < lines.size() && i < 4; ++i)
        p.text(188, 264 + 17 * static_cast<std::int32_t>(i), lines[i], Ramp::Normal, 264);
    // The state is filled in directly because Painter::state hides hover and focus under an
    // overlay, and here the overlay is what gets drawn.
    menuscreen::ButtonState ok;
    ok.hovered = p.screen.hovered == ControlId{C::MessageOk, 0};
    ok.focused = p.screen.focus == ControlId{C::MessageOk, 0};
    menuscreen::draw_menu_button(p.target, p.skin, option_rect(C::MessageOk), "OK",
                                 static_cast<std::uint32_t>('O'), ok);
}

void draw_list(Painter& p) {
    const OptionList& list = *p.screen.open_list;
    std::optional<std::size_t> hovered;
    // The hovered control counts only if it is a list row; its index then names the row to light
    // up.
    if (p.screen.hovered && p.screen.hovered->control == C::ListRow)
        hovered = static_cast<std::size_t>(p.screen.hovered->index);
    menuscreen::draw_text_box(p.target, p.skin, list.rows, list.anchor,
                              static_cast<std::size_t>(list.selected), hovered);
}

}  // namespace

RgbaPicture build_screen(const LobbyScreen& screen, const RgbaPicture& background,
                         const menuscreen::MenuSkin& skin) {
    RgbaPicture target = background;
    // The controls have fixed positions, so a background of another size is replaced by an
    // all-zero picture of 640 by 480 instead of being scaled.
    if (target.width != 640 || target.height != 480)
        target = {std::vector<std::uint8_t>(640 * 480 * 4, 0), 640, 480};
    Painter p{screen, target, skin, overlay_open(screen)};
    const auto title_width = menuscreen::text_width(skin.font, "Multi Player Setup");
    // Half the title's width is taken off the middle at 319: a title 120 wide starts at 259.
    p.text(319 - static_cast<std::int32_t>(title_width / 2), 8, "Multi Player Setup", Ramp::Lit);
    if (!screen.lobby) {
        p.text(188, 264, "Joining the game...", Ramp::Normal);
        return target;
    }
    if (!screen.lobby->enhanced)
        p.text(4, 26, "Ready (Each player must click Ready to start.)", Ramp::Normal);
    draw_slots(p);
    draw_options(p);
    draw_speed(p);
    draw_scenario(p);
    draw_buttons(p);
    if (is_host(screen) && screen.setup.picker) {
        customsetup::scenario_picker(screen.setup, target, skin);
        // The drop-down belongs to the picker and is drawn after it, so that its rows lie on top.
        customsetup::draw_drop_down(screen.setup, target, skin);
    }
    if (screen.message) draw_message(p);
    if (screen.open_list) draw_list(p);
    return target;
}

}  // namespace kh::lobbyscreen
