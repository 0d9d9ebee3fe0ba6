/*
 * Keeps the terrain picture up to date by redrawing only the tiles that need it. animate()
 * advances the colour cycle and the display filter, compares the result with the palette in use
 * and marks the tiles that show a changed colour as dirty. view_update() redraws the dirty tiles
 * in and just around the view; those further out stay dirty until the view reaches them.
 * step_update() redraws the cells the world has changed, wherever they are. The dirty flags and
 * their count are shared through the core's TerrainState and must change together.
 */
#include "client/game/terrain.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "client/core/core.h"
#include "client/frontend/gamemenu.h"  // upward: the in-game menu the core holds
#include "client/game/hud_draw.h"
#include "client/game/view.h"

namespace kh::terrain {
namespace {

// Fractions of a millisecond are kept: 2 s and 5,500,000 ns give 2005.5.
double now_ms(const core::Core& core) {
    const clock::Duration t = core.clock.total;
    return static_cast<double>(t.seconds) * 1000 + t.nanos / 1e6;
}

// Step 3: one cycle when 20 ms passed; true when a colour moved.
bool cycle(core::Core& core, game::GameDisplay& display, double now) {
    const bool may_cycle = !core.in_game_menu && core.input.focus && !core.game->world.paused &&
                           (core.settings.bits & kColourCycling) != 0;
    // The time of the last tick isn't moved here, so after a pause longer than one period the next
    // allowed call ticks at once.
    if (!may_cycle) return false;
    // The first allowed call only sets the starting time, and the first tick follows a full period
    // later.
    if (!display.cycle_started) {
        display.last_cycle_ms = now;
        display.cycle_started = true;
        return false;
    }
    if (now - display.last_cycle_ms < kCycleMs) return false;
    // Set to the current time and not advanced by one period, so a late frame gives one tick
    // instead of several to catch up.
    display.last_cycle_ms = now;
    return display.cycle->tick() != 0;
}

// Steps 4 and 5: the fade-in, grey while paused, inverted while the flash runs.
palette::DisplayFilter next_filter(game::GameDisplay& display, bool paused, double now) {
    // The fade counts from the first call for this display.
    if (!display.fade_start_ms) display.fade_start_ms = now;
    const double e = std::max(0.0, now - *display.fade_start_ms);
    palette::DisplayFilter f;
    f.dim = e < kFadeMs;
    // a / b is the part of the fade that has passed. The time is limited before the cast because
    // it keeps growing after the fade is over.
    f.a = static_cast<std::uint32_t>(std::min<double>(e, kFadeMs));
    f.b = kFadeMs;
    f.grey = paused;
    // Read before the countdown, so a count of 2 inverts this call and the next one.
    f.invert = display.screenshot_frames != 0;
    if (display.screenshot_frames != 0) --display.screenshot_frames;
    return f;
}

pcx::Palette filtered(const palette::Palette& base, const palette::DisplayFilter& filter) {
    pcx::Palette out{};
    for (std::size_t i = 0; i < 256; ++i) {
        // The three bytes are packed lowest first, so 1, 2, 3 become 0x030201, and the result must
        // be unpacked in the same order.
        const std::uint32_t c = base[i * 3] | base[i * 3 + 1] << 8 | base[i * 3 + 2] << 16;
        const std::uint32_t f = palette::filter_colour(c, filter);
        out[i * 3] = f & 0xff, out[i * 3 + 1] = (f >> 8) & 0xff, out[i * 3 + 2] = (f >> 16) & 0xff;
    }
    return out;
}

// Step 9: every tile whose megatile shows a changed entry becomes dirty.
void mark_changed(game::TerrainState& state, const world::World& world,
                  const std::bitset<256>& changed) {
    // Built at the first colour change and then kept, since that draws every megatile once. It is
    // right only as long as the tileset stays the same.
    if (!state.colour_sets) state.colour_sets = colour_sets(state.tileset);
    const std::vector<std::bitset<256>>& sets = *state.colour_sets;
    // The sets are tested once for each megatile, which leaves a plain lookup for each tile of the
    // map.
    std::vector<bool> meets(sets.size());
    for (std::size_t m = 0; m < sets.size(); ++m) meets[m] = (sets[m] & changed).any();
    const std::size_t n = std::min(state.dirty.size(), world.terrain.graphics.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint16_t m = world.terrain.graphics[i];
        // Tiles already marked are skipped: counting one twice would keep dirty_count above zero
        // after all are drawn, and view_update() could no longer return early.
        if (m >= meets.size() || !meets[m] || state.dirty[i] != 0) continue;
        state.dirty[i] = 1;
        ++state.dirty_count;
    }
}

}  // namespace

void animate(core::Core& core) {
    // 1.
    if (!core.game || !core.fog_pieces || !core.sprites || !core.terrain || !core.display ||
        !core.display->cycle || !core.hud || !core.panel)
        return;
    game::GameDisplay& display = *core.display;
    const double now = now_ms(core);
    // 2. The pulse of blocked cells while a building is placed.
    display.cycle->set_running(palette::PaletteCycle::kPulseSlot,
                               core.panel->mode.kind == panel::kPlacementMode);
    // 3-6.
    const bool moved = cycle(core, display, now);
    // Worked out even when no colour moved, as the fade, the pause and the flash change the
    // palette without a tick.
    display.filter = next_filter(display, core.game->world.paused, now);
    const pcx::Palette next = filtered(display.cycle->palette(), display.filter);
    // 7. The HUD's art cycles with the map, unfiltered.
    if (moved && core.hud->art) core.hud->art->palette = display.cycle->palette();
    // 8-9.
    std::bitset<256> changed;
    // Compared after filtering, so a change in the cycle or in the filter counts, but only for
    // entries whose final colour differs.
    for (std::size_t i = 0; i < 256; ++i)
        changed[i] = next[i * 3] != display.palette[i * 3] ||
                     next[i * 3 + 1] != display.palette[i * 3 + 1] ||
                     next[i * 3 + 2] != display.palette[i * 3 + 2];
    if (changed.none()) return;
    // Both update functions render with this palette, so it has to be the new one before they
    // redraw the tiles marked here.
    display.palette = next;
    mark_changed(*core.terrain, core.game->world, changed);
}

std::vector<std::bitset<256>> colour_sets(const tileset::Tileset& tileset) {
    std::vector<std::bitset<256>> sets(tileset.megatiles.size());
    std::array<std::uint8_t, tileset::kMegatilePixels * tileset::kMegatilePixels> pixels{};
    for (std::size_t m = 0; m < sets.size(); ++m) {
        // Cleared for each megatile, so that pixels of the one before can't get into this set.
        pixels.fill(0);
        tileset.draw_megatile(m, pixels, tileset::kMegatilePixels);
        for (std::uint8_t p : pixels) sets[m].set(p);
    }
    return sets;
}

std::vector<DirtyTile> dirty_in_rect(const game::TerrainState& state, const world::World& world,
                                     std::int32_t x0, std::int32_t x1, std::int32_t y0,
                                     std::int32_t y1) {
    std::vector<DirtyTile> out;
    const terrain::Terrain& t = world.terrain;
    // x1 and y1 are exclusive, and the rectangle is cut to the map. Tiles come out row by row from
    // left to right, the order runs_of() needs to join neighbours.
    for (std::int32_t y = std::max(y0, 0); y < std::min<std::int32_t>(y1, t.height); ++y) {
        for (std::int32_t x = std::max(x0, 0); x < std::min<std::int32_t>(x1, t.width); ++x) {
            const std::size_t i = t.index(x, y);
            if (i < state.dirty.size() && i < t.graphics.size() && state.dirty[i] == 1)
                out.push_back({x, y, t.graphics[i]});
        }
    }
    return out;
}

std::vector<Rect> run_rects(std::span<const Run> runs) {
    std::vector<Rect> out;
    out.reserve(runs.size());
    // Tiles become pixels: a run of 3 at (2, 5) is a 96 × 32 rectangle at (64, 160).
    for (const Run& r : runs)
        out.push_back({r.x * 32, r.y * 32, static_cast<std::uint32_t>(r.count) * 32, 32});
    return out;
}

}  // namespace kh::terrain

namespace kh::game {
namespace {

// Copies a 32 × 32 megatile picture into the terrain picture at tile (x, y).
void copy_tile(RgbaPicture& picture, const RgbaPicture& tile, std::int32_t x, std::int32_t y) {
    constexpr std::size_t row_bytes = tileset::kMegatilePixels * 4;
    const std::size_t px = std::size_t(x) * tileset::kMegatilePixels;
    const std::size_t py = std::size_t(y) * tileset::kMegatilePixels;
    // A tile that crosses the right edge is left out whole, since its rows would run on into the
    // next ones. One that crosses the bottom keeps the rows that fit.
    if (px + tileset::kMegatilePixels > picture.width) return;
    for (std::size_t row = 0; row < tileset::kMegatilePixels; ++row) {
        if (py + row >= picture.height) return;
        std::memcpy(picture.pixels.data() + ((py + row) * picture.width + px) * 4,
                    tile.pixels.data() + row * row_bytes, row_bytes);
    }
}

void clean(TerrainState& state, const world::World& world, std::int32_t x, std::int32_t y) {
    const std::size_t i = world.terrain.index(x, y);
    // Only a flag that is set lowers the count, so step_update() may call this for cells that
    // weren't dirty.
    if (i >= state.dirty.size() || state.dirty[i] != 1) return;
    state.dirty[i] = 0;
    if (state.dirty_count > 0) --state.dirty_count;
}

std::vector<terrain::Run> runs_of(std::span<const terrain::DirtyTile> tiles) {
    std::vector<terrain::Run> runs;
    for (const terrain::DirtyTile& t : tiles) {
        // Joins a tile to the last run when it follows directly in the same row: x = 4, 5, 6, 8
        // give a run of 3 at 4 and a run of 1 at 8.
        if (!runs.empty() && runs.back().y == t.y && runs.back().x + runs.back().count == t.x)
            ++runs.back().count;
        else
            runs.push_back({t.x, t.y, 1});
    }
    return runs;
}

std::int32_t tile_edge(double v) {
    // Rounds down, so that pixel -1 lies in tile -1 and not in tile 0. The clamp keeps the value
    // within the integer's range but lets NaN through, which view_update() rules out for the
    // centre and the zoom beforehand.
    return static_cast<std::int32_t>(std::clamp(std::floor(v / 32), -1e9, 1e9));
}

}  // namespace

void view_update(core::Core& core, float) {
    // 1.
    if (!core.game || !core.terrain || !core.display || !core.display->cycle || !core.hud ||
        !core.view || core.view->state != kMapAreaKnown || core.terrain->dirty_count == 0)
        return;
    TerrainState& state = *core.terrain;
    const world::World& world = core.game->world;
    // 2. The view widened by one tile left and up, two right and down.
    const double w = core.view->area_w, h = core.view->area_h, z = core.view->zoom;
    const double cx = core.view->centre_x, cy = core.view->centre_y;
    if (std::isnan(cx) || std::isnan(cy) || std::isnan(z)) return;
    // With a width of 672, zoom 1 and centre 400 the edges are 64 and 736, in tiles 2 and 23. That
    // gives x0 = 1 and x1 = 25, so tiles 1 to 24 are covered if the map is that wide.
    const std::int32_t x0 = std::max(0, tile_edge(cx - w * z / 2) - 1);
    const std::int32_t x1 =
        std::min<std::int32_t>(world.terrain.width, tile_edge(cx + w * z / 2) + 2);
    const std::int32_t y0 = std::max(0, tile_edge(cy - h * z / 2) - 1);
    const std::int32_t y1 =
        std::min<std::int32_t>(world.terrain.height, tile_edge(cy + h * z / 2) + 2);
    // 3-4.
    const std::vector<terrain::DirtyTile> tiles =
        terrain::dirty_in_rect(state, world, x0, x1, y0, y1);
    // The count covers the whole map, so the dirty tiles may all lie outside this area.
    if (tiles.empty()) return;
    RgbaPicture* picture =
        core.pictures.mark_damaged(state.picture, terrain::run_rects(runs_of(tiles)));
    // The flags are still set at this point, so the tiles are tried again at the next update.
    if (!picture) return;
    // 5. Each megatile rendered once.
    std::map<std::uint16_t, RgbaPicture> rendered;
    for (const terrain::DirtyTile& t : tiles) {
        auto it = rendered.find(t.megatile);
        if (it == rendered.end())
            it = rendered
                     .emplace(t.megatile, hud::megatile_picture(state.tileset, t.megatile,
                                                                core.display->palette))
                     .first;
        copy_tile(*picture, it->second, t.x, t.y);
        clean(state, world, t.x, t.y);
    }
}

void step_update(core::Core& core) {
    if (!core.game || !core.terrain || !core.display || !core.display->cycle) return;
    TerrainState& state = *core.terrain;
    world::World& world = core.game->world;
    const std::vector<Point> changed = world.terrain.take_changed();
    if (changed.empty()) return;
    const std::vector<terrain::Cell> cells = terrain::collect_cells(world.terrain, changed);
    std::vector<Rect> rects;
    rects.reserve(cells.size());
    // One rectangle for each cell, without joining them to runs: cell (3, 4) gives 32 × 32 pixels
    // at (96, 128).
    for (const terrain::Cell& c : cells) rects.push_back({c.x * 32, c.y * 32, 32, 32});
    RgbaPicture* picture = core.pictures.mark_damaged(state.picture, std::move(rects));
    if (!picture) return;
    for (const terrain::Cell& c : cells) {
        copy_tile(*picture, hud::megatile_picture(state.tileset, c.graphic, core.display->palette),
                  c.x, c.y);
        // The cell may also be dirty from a colour change. It has just been drawn with the current
        // palette, so view_update() needn't draw it again.
        clean(state, world, c.x, c.y);
    }
}

}  // namespace kh::game
