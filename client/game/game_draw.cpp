/*
 * Gathers what the HUD shows from the running game and repaints the cached HUD picture where it
 * changed. hud_view reads the game into a HudView; draw compares fingerprints of the layout and of
 * seven regions with those kept in HudDrawState and hands paint the whole picture or just the
 * damaged rectangles. While a display filter is on, HudDrawState also keeps the unfiltered
 * picture, so that drawing and filtering start from plain colours. The remaining functions turn
 * units, groups, clocks and command buttons into plain values for the view.
 */
#include "client/game/game_draw.h"

#include <algorithm>

#include <fmt/format.h>

#include "client/core/core.h"
#include "client/core/extras.h"
#include "client/core/frame.h"
#include "client/core/keymap.h"
#include "client/game/game_save.h"
#include "client/game/game_start.h"
#include "client/game/hud_art.h"
#include "client/game/hud_cursor.h"
#include "client/game/messages.h"
#include "client/game/panel.h"
#include "sim/economy.h"
#include "sim/world/world.h"

namespace kh::game {

namespace {

constexpr std::uint8_t kTabbedGroups = 10;
constexpr std::uint32_t kLastMinuteClock = 3'599'999;  // 59:59
constexpr std::uint32_t kMostSupplyShown = 200;

std::uint8_t extra(const extras::ExtraValues& values, std::string_view key) {
    const extras::Row* row = extras::find_row(key);
    return row ? values[row->index] : 0;
}

// Milliseconds are cut, not rounded: 3,599,999 reads 59:59 and 3,600,000 reads 1:00:00, while
// 3,725,000 reads 1:02:05.
std::string clock_of(std::uint32_t ms) {
    const std::uint32_t seconds = ms / 1000;
    if (ms <= kLastMinuteClock) return fmt::format("{}:{:02}", seconds / 60, seconds % 60);
    return fmt::format("{}:{:02}:{:02}", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

// The chord that selects the next idle worker, "F6" when nothing is bound to it.
std::string idle_text(const keymap::KeyMap& keys) {
    return keys.idle_worker ? keymap::chord_name(*keys.idle_worker) : "F6";
}

std::optional<hud::Food> food_of(const world::World& world, std::uint8_t seat) {
    if (!world.rules.enhanced || seat >= world.players.size()) return std::nullopt;
    const std::uint32_t supply = economy::food_supply(world, seat);
    if (supply == 0) return std::nullopt;
    // The cap comes before the comparison: with 205 used and a supply of 230, 200 is shown and the
    // last field of Food is true.
    const std::uint32_t shown = std::min(supply, kMostSupplyShown);
    const std::uint32_t used = economy::food_used(world, seat);
    return hud::Food{used, shown, used > shown};
}

std::vector<hud::CardCell> card_of(const core::Core& core, const world::World& world,
                                   std::uint8_t seat) {
    const auto units = panel::card_units(world, core.game_screen->selection);
    const panel::CardKind kind = panel::card_kind(core.panel->mode, units, world, seat);
    return panel::card_cells(panel::fill_slots(kind, world, seat, units));
}

}  // namespace

// Needs game, game_screen, hud, panel and messages to be present, which draw checks first. The
// view points into the messages and the screen's content, so it must not outlive them.
hud::HudView hud_view(const core::Core& core) {
    const extras::ExtraValues values = core::effective_extras(core);
    std::optional<std::uint32_t> clock;
    if (core.playing_time) clock = playing_ms(*core.playing_time, core.clock.total);
    const GameState& game = *core.game;
    const world::World& world = game.world;
    const GameScreenState& screen = *core.game_screen;
    const std::uint8_t seat = game.local_seat;
    hud::HudView view;
    if (screen.box_press) view.pressed_slot = *screen.box_press;
    view.slot_icons = slot_icons(world, screen.selection_slots);
    view.content = screen.content ? &*screen.content : nullptr;
    // Nine units have slots of their own; a selection of 12 leaves 3 more.
    view.more_selected = screen.selection.size() > 9 ? screen.selection.size() - 9 : 0;
    view.info_box = screen.info_box;
    view.panel_colour = seat;
    view.status = &core.messages->status;
    view.messages = &*core.messages;
    if (core.minimap) view.minimap = core.minimap->picture;
    view.card = card_of(core, world, seat);
    if (extra(values, "group-bar") != 0 && seat <= 15) view.tabs = group_tabs(world, seat);
    const std::uint32_t map_size = core.minimap ? core.minimap->map_size : core.hud->map_tiles[0];
    view.pings = minimap::ping_marks(minimap::visible_pings(game.pings, world.tick), map_size);
    view.resources = {game.shown_gold, game.shown_lumber, game.shown_oil};
    if (extra(values, "idle-worker") != 0) {
        view.idle_count = panel::idle_workers(world, seat).size();
        view.idle_text = idle_text(core.settings.key_map);
    }
    if (clock) view.note = clock_text(extra(values, "game-clock"), *clock, game.commands_issued);
    view.food = food_of(world, seat);
    view.paused = world.paused;
    return view;
}

namespace {

// The cursor kept for the frame output: the pointer's shape while nothing covers the game
// screen and the art has a picture for every shape.
std::optional<core::Cursor> kept_cursor(const core::Core& core) {
    const Hud& hud = *core.hud;
    if (!hud.cursor || !core.in_play()) return std::nullopt;
    // One shape without a picture gives up the kept cursor for all shapes, so it does not come and
    // go as the pointer changes.
    for (const core::Cursor shape : core::Cursor::all())
        if (!hud::cursor_set(*hud.art, shape)) return std::nullopt;
    return hud.cursor->shape;
}

// The layout step composes the background with each new layout; a layout made without it
// gets it here.
const RgbaPicture& background_for(Layout& layout, const hud::HudArt& art) {
    if (layout.background.width != layout.canvas.width ||
        layout.background.height != layout.canvas.height)
        layout.background = hud::compose_background(art, layout);
    return layout.background;
}

// The layout's fingerprint covers the background too: it is composed from the layout alone.
std::uint64_t whole_key(const Layout& layout) {
    siphash::Hasher13 h;
    // The cursor takes part as absent: it is drawn by the frame output, not into the HUD.
    return hud::fingerprint(h, layout, false);
}

// The values a and b matter just while dim is on: a change to them with dim off before and after
// costs no repaint.
bool filter_changed(bool first, const palette::DisplayFilter& was,
                    const palette::DisplayFilter& now) {
    if (first || was.grey != now.grey || was.invert != now.invert) return true;
    if (now.dim && !was.dim) return true;
    return was.dim && (!now.dim || was.a != now.a || was.b != now.b);
}

bool filter_on(const palette::DisplayFilter& f) { return f.grey || f.invert || f.dim; }

// The damaged rectangles' rows of the unfiltered picture, filtered into the cached one.
void filter_rects(RgbaPicture& target, const RgbaPicture& source, std::span<const Rect> rects,
                  const palette::DisplayFilter& filter) {
    const std::int64_t width = std::min(target.width, source.width);
    const std::int64_t height = std::min(target.height, source.height);
    for (const Rect& r : rects) {
        const std::int64_t x0 = std::max<std::int64_t>(r.x, 0), x1 = std::min(r.right(), width);
        const std::int64_t y0 = std::max<std::int64_t>(r.y, 0), y1 = std::min(r.bottom(), height);
        // An empty span has to stop here, as a negative width cast to size_t would be huge.
        if (x1 <= x0) continue;
        // Four bytes a pixel: a rectangle at x 10, 20 wide, gives runs of 80 bytes, and in a
        // picture 640 wide its row y 2 starts at byte (2 * 640 + 10) * 4 = 5160.
        const auto run = static_cast<std::size_t>(x1 - x0) * 4;
        for (std::int64_t y = y0; y < y1; ++y) {
            const auto at = static_cast<std::size_t>((y * target.width + x0) * 4);
            const auto from = static_cast<std::size_t>((y * source.width + x0) * 4);
            palette::filter_bytes(std::span(target.pixels).subspan(at, run),
                                  std::span(source.pixels).subspan(from, run), filter);
        }
    }
}

void paint(core::Core& core, HudDrawState& state, const hud::HudView& view,
           const RgbaPicture& background, bool everything, std::span<const Rect> damaged,
           bool refilter) {
    const Hud& hud = *core.hud;
    const std::uint64_t id = *hud.picture;
    const palette::DisplayFilter& filter = core.display->filter;
    // No value means the whole picture, which is not the same as an empty list of rectangles.
    const auto rects = everything ? std::nullopt : std::optional{damaged};
    // The direct way needs the filter off and plain colours in the cached picture. In the frame
    // where a filter goes off, state.filtered is still set, so the longer way runs once more and
    // rewrites the cached picture.
    if (!filter_on(filter) && !state.filtered) {
        RgbaPicture* picture =
            everything ? core.pictures.get(id) : core.pictures.mark_damaged(id, damaged);
        if (picture) hud::draw(*hud.art, background, hud.layout, view, *picture, rects);
        return;
    }
    const RgbaPicture* cached = core.pictures.peek(id);
    if (!cached) return;
    // The plain copy must be taken before the first filtered write to the cached picture; taken
    // later it would hold filtered pixels, and they would be filtered again.
    if (!state.filtered) state.unfiltered = *cached;
    state.filtered = filter_on(filter);
    hud::draw(*hud.art, background, hud.layout, view, state.unfiltered, rects);
    // A new filter alters pixels outside the damaged rectangles too, so a refilter runs over the
    // whole picture even when the HUD itself was drawn in parts.
    if (everything || refilter) {
        RgbaPicture* picture = core.pictures.get(id);
        picture->width = state.unfiltered.width;
        picture->height = state.unfiltered.height;
        picture->pixels.resize(state.unfiltered.pixels.size());
        palette::filter_bytes(picture->pixels, state.unfiltered.pixels, filter);
        return;
    }
    RgbaPicture* picture = core.pictures.mark_damaged(id, damaged);
    if (picture) filter_rects(*picture, state.unfiltered, damaged, filter);
}

}  // namespace

void draw(core::Core& core) {
    if (!core.game || !core.game_screen || !core.hud || !core.panel || !core.messages ||
        !core.display || !core.hud->art || !core.hud->layout.valid || !core.hud->picture)
        return;
    Hud& hud = *core.hud;
    HudDrawState& state = hud.draw;
    const hud::HudView view = hud_view(core);
    // Set on each draw, even when nothing is repainted, because the pointer is not part of the HUD
    // picture.
    state.cursor = kept_cursor(core);
    const RgbaPicture& background = background_for(hud.layout, *hud.art);
    const std::uint64_t whole = whole_key(hud.layout);
    const std::array<hud::RegionKey, 7> keys = hud::region_keys(*hud.art, hud.layout, view);
    const bool first = !state.whole_key;
    // A different picture id counts like a new layout: the regions drawn into the old picture
    // cannot be relied on in the new one.
    const bool everything = first || *state.whole_key != whole || state.picture != hud.picture;
    std::vector<Rect> damaged;
    if (!everything)
        damaged = changed_regions(keys, state.region_keys, hud.layout.canvas.width,
                                  hud.layout.canvas.height);
    // Comparisons with the last frame must be done by here, since the next four lines overwrite
    // what they read.
    const bool refilter = filter_changed(first, state.filter, core.display->filter);
    state.whole_key = whole;
    state.picture = hud.picture;
    state.filter = core.display->filter;
    state.region_keys = keys;
    if (everything || !damaged.empty() || refilter)
        paint(core, state, view, background, everything, damaged, refilter);
}

std::array<std::optional<hud::Icon>, 9> slot_icons(const world::World& world,
                                                   const info::Slots& slots) {
    std::array<std::optional<hud::Icon>, 9> icons{};
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const world::Unit* u = slots[i] ? world.find_unit(*slots[i]) : nullptr;
        // An empty slot or a unit that is not found leaves its icon empty, so the others keep
        // their positions.
        if (!u) continue;
        const std::uint8_t type = u->unit_type;
        const std::uint16_t most =
            type < world.unit_types.size() ? world.unit_types[type].hit_points : 1;
        // The maximum is at least 1, also for a type past the table or one with 0 hit points.
        icons[i] = hud::Icon{type, u->owner, u->hit_points, std::max<std::uint16_t>(most, 1)};
    }
    return icons;
}

std::optional<std::string> clock_text(std::uint8_t mode, std::uint32_t elapsed_ms,
                                      std::uint32_t commands) {
    if (mode == 0) return std::nullopt;
    if (mode == 1) return clock_of(elapsed_ms);
    // Under a second there is no rate to show, and an elapsed time of 0 must not reach the
    // division below.
    if (elapsed_ms < 1000) return clock_of(0) + "  APM -";
    // 64 bits: the product passes the u32 range from 71,583 commands on.
    const std::uint64_t apm = std::uint64_t{commands} * 60000 / elapsed_ms;
    // 150 commands in 90,000 ms give 9,000,000 / 90,000 = 100, shown after a clock of 1:30.
    return fmt::format("{}  APM {}", clock_of(elapsed_ms), apm);
}

std::vector<Rect> changed_regions(std::span<const hud::RegionKey, 7> keys,
                                  std::span<const hud::RegionKey, 7> previous, std::uint32_t width,
                                  std::uint32_t height) {
    std::vector<Rect> rects;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].key == previous[i].key) continue;
        const Rect& r = keys[i].rect;
        const std::int64_t x0 = std::max<std::int64_t>(r.x, 0);
        const std::int64_t y0 = std::max<std::int64_t>(r.y, 0);
        const std::int64_t x1 = std::min<std::int64_t>(r.right(), width);
        const std::int64_t y1 = std::min<std::int64_t>(r.bottom(), height);
        // A region at x -5 and 20 wide is clipped to x 0 and width 15. One wholly outside the
        // canvas has no width or height left and is dropped.
        if (x1 <= x0 || y1 <= y0) continue;
        rects.push_back({static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
                         static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)});
    }
    return rects;
}

std::vector<GroupTab> group_tabs(const world::World& world, std::uint8_t seat) {
    std::vector<GroupTab> tabs;
    if (seat >= world::kPlayerSlots) return tabs;
    const auto& groups = world.groups[seat].control_groups;
    for (std::uint8_t g = 0; g < kTabbedGroups; ++g) {
        std::uint64_t count = 0;
        for (const std::uint32_t id : groups[g]) {
            const world::Unit* u = world.find_unit(id);
            // A group may still hold ids of units that are not found, are dying or are remains;
            // none of these count.
            if (u && !u->dying && !u->remains_stage) ++count;
        }
        // Empty groups get no tab, so a tab carries its group number: units in groups 0 and 4
        // alone give two tabs, numbered 0 and 4.
        if (count != 0) tabs.push_back({g, count});
    }
    return tabs;
}

}  // namespace kh::game

namespace kh::panel {

// The result has no gaps, so each cell carries its slot number: buttons in slots 0 and 8 give two
// cells, numbered 0 and 8.
std::vector<hud::CardCell> card_cells(std::span<const std::optional<CardButton>, 9> slots) {
    std::vector<hud::CardCell> cells;
    for (std::uint8_t i = 0; i < slots.size(); ++i)
        if (slots[i]) cells.push_back({i, slots[i]->icon});
    return cells;
}

}  // namespace kh::panel
