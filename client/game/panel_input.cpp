/*
 * Runs one frame of the command card. command_card offers a left press to the HUD's bar first,
 * then rebuilds the card from the selection and lets a click, a key or Escape, in that order,
 * settle at most one outcome, which is applied last. Between calls the card's state lives in
 * core.panel: the mode, the last selection and the flags telling whether the input was taken. The
 * hit tests in kh::panel work in picture pixels, and input derives the slots again, read-only, to
 * describe the targets and test a point against them.
 */
#include "client/game/panel_input.h"

#include <algorithm>
#include <cmath>

#include "client/core/core.h"
#include "client/core/frame.h"
#include "client/game/game_draw.h"
#include "client/game/game_keys.h"
#include "client/game/game_select.h"
#include "client/game/messages.h"
#include "client/game/mouse.h"
#include "client/game/view.h"
#include "client/shell/fit.h"

namespace kh::game {
namespace {

using panel::CardMode;
using panel::CardOutcome;
using panel::PicturePoint;
using sdl::InputKey;
using sdl::KeyKind;

// A box of the HUD's bars, in picture pixels, both ends included.
struct BarButton {
    std::int32_t x0, x1, y0, y1;
    bool holds(PicturePoint p) const { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }
};
constexpr BarButton kMenuButton{4, 83, 0, 23};
constexpr BarButton kPauseButton{88, 167, 0, 23};
constexpr BarButton kIdleButton{508, 619, 1, 14};

constexpr std::uint8_t kRecallGroup = 1;

std::uint64_t now_ms(const core::Core& core) { return core.clock.total.whole_ms(); }

// The pointer in picture pixels, while the window shows it inside the picture.
std::optional<PicturePoint> pointer_in_picture(const core::Core& core) {
    const sdl::WindowMetrics& m = core.input.metrics;
    const auto& pointer = core.input.pointer;
    if (!pointer || m.scale_mode == sdl::kNoWindow) return std::nullopt;
    const sdl::PictureFit fit = sdl::fit_picture(m.window_w, m.window_h, m.safe, m.scale_mode,
                                                 core.picture_width, core.picture_height);
    // Density turns the pointer into window pixels, then the picture's offset is taken off and its
    // scale divided out. At density 2, offset 100 and scale 3, a pointer at 500 gives (1000 - 100)
    // / 3 = 300.
    const float x = (pointer->x * m.density - static_cast<float>(fit.x)) / fit.scale;
    const float y = (pointer->y * m.density - static_cast<float>(fit.y)) / fit.scale;
    const bool inside = x >= 0 && y >= 0 && x < static_cast<float>(core.picture_width) &&
                        y < static_cast<float>(core.picture_height);
    if (!inside) return std::nullopt;  // NaN fails every comparison
    return PicturePoint{x, y};
}

bool inside(const Rect& r, PicturePoint p) {
    return p.x >= static_cast<float>(r.x) && p.y >= static_cast<float>(r.y) &&
           p.x < static_cast<float>(r.right()) && p.y < static_cast<float>(r.bottom());
}

bool extra_on(const core::Core& core, std::string_view name) {
    return core::value_of(core::effective_extras(core), name) != 0;
}

bool held(const input::Input& in, KeyKind left, KeyKind right) {
    return in.is_held(InputKey::of(left)) || in.is_held(InputKey::of(right));
}

bool pressed(const input::Input& in, InputKey key) {
    return std::ranges::find(in.pressed, key) != in.pressed.end();
}

// Step 2: a left press on the HUD's bar buttons, the group tabs or the status bar; true
// when one of them took it.
bool bar_press(core::Core& core, std::optional<PicturePoint> at) {
    GameState& game = *core.game;
    PanelState& panel = *core.panel;
    const Layout& layout = core.hud->layout;
    // The boxes are tried in a fixed order and the first that holds the point takes the press. An
    // extra that is off lets the press fall through to the tests below.
    if (at && extra_on(core, "idle-worker") && kIdleButton.holds(*at)) {
        next_idle_worker(game, *core.game_screen, core.view ? &*core.view : nullptr);
        return true;
    }
    if (at && extra_on(core, "group-bar") && layout.valid) {
        const std::vector<GroupTab> tabs = group_tabs(game.world, game.local_seat);
        if (const auto group = panel::group_tab_at(layout.viewport, tabs, at->x, at->y)) {
            // The tab takes the press even without a view, when no group action runs, so the press
            // never reaches the card. The mode passed here is the one from before rebuild, since
            // command_card calls this function first.
            if (core.view)
                group_action(game, *core.game_screen, core.sprites ? &*core.sprites : nullptr,
                             *core.view, kRecallGroup, *group,
                             panel::awaits_target_or_site(panel.mode), now_ms(core));
            return true;
        }
    }
    if (at && kMenuButton.holds(*at)) {
        panel.menu_request = true;
        return true;
    }
    if (at && kPauseButton.holds(*at)) {
        push_command(game, pause_command(game));
        return true;
    }
    const bool controls_shown = core.touch.touch_mode && !core.touch.bars_hidden;
    std::optional<std::string>& chat = core.messages->status.chat;
    // Opens an empty chat line. With a chat already open the press is not taken, so the text typed
    // so far is not replaced.
    if (at && controls_shown && !chat && layout.valid && inside(layout.bottom, *at)) {
        chat.emplace();
        return true;
    }
    return false;
}

// Step 3: the mode follows the selection; the card's units.
std::vector<panel::CardUnit> rebuild(core::Core& core) {
    PanelState& panel = *core.panel;
    const GameState& game = *core.game;
    std::vector<panel::CardUnit> units = panel::card_units(game.world, core.game_screen->selection);
    // Ids are compared in order, so {3, 7} against {7, 3} is a change, and so is a vanished unit,
    // because card_units drops it. This must come before last_selection is overwritten below.
    const bool changed = !std::ranges::equal(units, panel.last_selection, {}, &panel::CardUnit::id);
    // A changed selection by itself closes only a build menu; a targeting or placement mode goes
    // on with the new units as long as the first one belongs to the local seat.
    if (changed && panel.mode.kind == panel::kBuildMenuMode) panel.mode = CardMode{};
    // The first unit alone decides ownership, and the empty test must come first because front()
    // needs an element.
    if (units.empty() || units.front().owner != game.local_seat) panel.mode = CardMode{};
    panel.last_selection.clear();
    for (const panel::CardUnit& u : units) panel.last_selection.push_back(u.id);
    return units;
}

// Step 8.
void apply(core::Core& core, const CardOutcome& outcome, std::span<const panel::CardUnit> units) {
    GameState& game = *core.game;
    // The default outcome, monostate, matches no branch and changes nothing.
    if (const auto* command = std::get_if<world::Command>(&outcome)) {
        push_command(game, *command);
        // The event names the first selected unit only; an empty selection raises none.
        if (!units.empty()) game.world.push_unit_event(units.front().id);
    } else if (const auto* notice = std::get_if<panel::NoticeCode>(&outcome)) {
        game.messages.push_back(Notice{Notice::Stat{notice->code}});
    } else if (const auto* mode = std::get_if<CardMode>(&outcome)) {
        core.panel->mode = *mode;
    }
}

bool ready(const core::Core& core) {
    // The order matters: hud is tested before hud->art is read. The view, scroll and sprites are
    // not required here, so each use of them needs its own test.
    return core.game && core.hud && core.hud->art && core.game_screen && core.panel &&
           core.messages;
}

}  // namespace

void push_command(GameState& game, world::Command command) {
    game.commands.push_back(std::move(command));
}

void command_card(core::Core& core) {
    // 1. The game with its HUD, selection and panel; a known window placement.
    if (!ready(core)) return;
    PanelState& panel = *core.panel;
    // Cleared before the window test, so a frame without a window placement does not keep the
    // previous frame's answers.
    panel.handled = false;
    panel.escape = false;
    panel.hovered.reset();
    if (core.input.metrics.scale_mode == sdl::kNoWindow) return;
    const std::optional<PicturePoint> at = pointer_in_picture(core);
    const input::Input& in = core.input;

    // 2. The first left press, unless the view scrolls at the screen edge.
    const bool edge = core.scroll && core.scroll->edge_dir != std::array<std::int8_t, 2>{};
    const bool press = !edge && std::ranges::find(in.buttons_pressed, input::kLeftButton) !=
                                    in.buttons_pressed.end();
    // A press taken by the bar ends the frame: no rebuild, no hover and no keys.
    if (press && bar_press(core, at)) {
        panel.handled = true;
        return;
    }

    // 3. The card for the selection.
    const GameState& game = *core.game;
    const std::uint8_t viewer = game.local_seat;
    // rebuild may reset panel.mode, so it has to run before card_kind reads the mode.
    const std::vector<panel::CardUnit> units = rebuild(core);
    const panel::Slots slots = panel::fill_slots(
        panel::card_kind(panel.mode, units, game.world, viewer), game.world, viewer, units);
    const string_table::StringTable& texts = core.hud->art->texts;

    // 4. The button under the pointer.
    std::optional<panel::CardButton> under;
    const Layout& layout = core.hud->layout;
    // An empty slot leaves under empty, so it neither shows a hover nor takes the press.
    if (at && layout.valid)
        if (const auto slot = panel::hit_slot(layout.buttons.x, layout.buttons.y, at->x, at->y))
            under = slots[*slot];
    if (under) {
        const panel::ButtonText text = panel::button_text(texts, under->text);
        panel.hovered = PanelState::Hovered{panel::button_caption(*under, text),
                                            panel::button_cost(*under, text, game.world)};
    }

    // 5. A click on it.
    CardOutcome outcome;
    if (press && under) {
        // run_button only returns what the press gives. The mode stays as it is until step 8, so
        // the Escape test below still sees the mode this card was built with.
        outcome = panel::run_button(*under, game.world, viewer, units);
        panel.handled = true;
    }

    // 6. Escape away from the normal card.
    const bool escape_pressed = pressed(in, InputKey::of(KeyKind::Escape));
    if (escape_pressed && panel.mode.kind != panel::kNormalMode) panel.escape = true;

    // 7. The first key that presses a button; else Escape cancels.
    const bool modifier = held(in, KeyKind::LeftCtrl, KeyKind::RightCtrl) ||
                          held(in, KeyKind::LeftAlt, KeyKind::RightAlt);
    // A click beats a key in the same frame. Ctrl or Alt keeps keys from pressing buttons but does
    // not stop the Escape cancel below, which tests only the flags.
    if (!panel.handled && !modifier) {
        for (const InputKey key : in.pressed) {
            const auto slot = panel::slot_for_key(core.settings.key_map, key, slots, texts);
            if (!slot) continue;
            // The slot is dereferenced unchecked, so slot_for_key must return only slots that hold
            // a button.
            outcome = panel::run_button(*slots[*slot], game.world, viewer, units);
            panel.handled = true;
            if (key.kind == KeyKind::Escape) panel.escape = true;
            break;
        }
    }
    // An Escape that pressed no button takes a build menu, kind 12, back to the default kind 9. On
    // the normal card the flag is still false, so the key is left untaken.
    if (!panel.handled && panel.escape) {
        outcome = CardMode{};
        panel.handled = true;
    }

    // 8. What the press gave.
    apply(core, outcome, units);
}

}  // namespace kh::game

namespace kh::panel {

namespace {
// Offsets from the layout's button origin: columns are 56 pixels apart, rows 47.
constexpr std::array<std::int32_t, 3> kColumns = {5, 61, 117};
constexpr std::array<std::int32_t, 3> kRows = {0, 47, 94};
constexpr std::int32_t kTabStride = 40;
constexpr std::int32_t kTabLeft = 4;
constexpr std::int32_t kTabRight = 39;
constexpr std::int32_t kTabTop = 4;
constexpr std::int32_t kTabBottom = 17;

bool in_box(float px, float py, std::int64_t x, std::int64_t y, std::uint32_t w, std::uint32_t h) {
    // Near edges are inside and far edges outside, so boxes that touch share no point. Position
    // plus size is summed in 64 bits, where 32-bit values cannot overflow.
    const double fx = px, fy = py;
    return fx >= static_cast<double>(x) && fy >= static_cast<double>(y) &&
           fx < static_cast<double>(x + w) && fy < static_cast<double>(y + h);
}
}  // namespace

std::array<std::int32_t, 2> slot_origin(std::int32_t buttons_x, std::int32_t buttons_y,
                                        std::uint8_t slot) {
    // Slot 5 gives column 5 % 3 = 2 and row 5 / 3 % 3 = 1, so the offsets are 117 and 47. The last
    // % 3 keeps the row index in range for slots from 9 up.
    return {buttons_x + kColumns[slot % 3], buttons_y + kRows[slot / 3 % 3]};
}

std::optional<std::uint8_t> hit_slot(std::int32_t buttons_x, std::int32_t buttons_y, float x,
                                     float y) {
    // Tests geometry only: an empty slot is returned too, and the caller must check what it holds.
    for (std::uint8_t slot = 0; slot < 9; ++slot) {
        const auto [sx, sy] = slot_origin(buttons_x, buttons_y, slot);
        if (in_box(x, y, sx, sy, kButtonWidth, kButtonHeight)) return slot;
    }
    return std::nullopt;
}

std::optional<std::uint8_t> group_tab_at(const Rect& viewport, std::span<const game::GroupTab> tabs,
                                         float x, float y) {
    const double top = static_cast<double>(viewport.y) + kTabTop,
                 bottom = static_cast<double>(viewport.y) + kTabBottom;
    // Negating the whole test also turns away a NaN, which fails both comparisons.
    if (!(y >= top && y <= bottom)) return std::nullopt;
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        // The place follows the index in the span, not the group number. With the viewport at x =
        // 176, the second tab reaches from 176 + 40 + 4 = 220 to 255, and a point between 255 and
        // 260 hits no tab.
        const double left = static_cast<double>(viewport.x) + kTabStride * static_cast<double>(i);
        if (x >= left + kTabLeft && x <= left + kTabRight) return tabs[i].group;
    }
    return std::nullopt;
}

PanelTargets input(const core::Core& core, std::optional<PicturePoint> point, bool pressing) {
    PanelTargets t;
    if (!core.game || !core.hud || !core.game_screen || !core.panel || !core.hud->layout.valid)
        return t;
    const game::Layout& layout = core.hud->layout;
    const world::World& world = core.game->world;
    const std::uint8_t viewer = core.game->local_seat;
    const game::PanelState& panel = *core.panel;
    const std::vector<CardUnit> units = card_units(world, core.game_screen->selection);
    // Same slot computation as in command_card, but the mode is taken as it stands: core is const,
    // so rebuild's resets are not made here.
    const Slots slots =
        fill_slots(card_kind(panel.mode, units, world, viewer), world, viewer, units);
    for (std::uint8_t i = 0; i < 9; ++i) {
        const auto [x, y] = slot_origin(layout.buttons.x, layout.buttons.y, i);
        // An empty slot keeps its box but is marked 0, and the hit loop below skips it.
        t.slots[i] = {slots[i] ? 1u : 0u, x, y, kButtonWidth, kButtonHeight};
    }
    t.minimap = {1, layout.minimap};
    t.viewport = {1, layout.viewport};
    t.targeting = is_targeting(panel.mode) || panel.mode.kind == kPlacementMode;
    if (!point || !pressing) return t;
    for (const SlotTarget& s : t.slots)
        if (s.present && in_box(point->x, point->y, s.x, s.y, s.w, s.h)) {
            t.hit = true;
            return t;
        }
    const Rect& v = layout.viewport;
    if (!in_box(point->x, point->y, v.x, v.y, v.w, v.h) || !core.view || !core.sprites) return t;
    const auto at = mapview::to_map(*core.view, point->x, point->y);
    // Away from the buttons, a press in the viewport is a hit only on a unit. The point may have
    // no map position, so at is tested before it is read.
    t.hit = at && mouse::unit_under_pointer(world, viewer, *core.sprites,
                                            view::visible_tiles(*core.view), (*at)[0], (*at)[1]);
    return t;
}

}  // namespace kh::panel
