/*
 * Turns the pointer, taps and control-group keys into selections, order targets and a cursor. Most
 * questions start from a PointerContext, which copies each unit into a UnitView in the world's
 * order and enters it by tile in a ground and an air map; those maps hold indexes into the views,
 * so they are filled last. release_select tells clicks from boxes: clicks under the Enhanced rules
 * go by way of click_select, the rest straight to box_select, and both read and feed the
 * SelectionMemory that Alt recalls. A context keeps the addresses of the world and the sprites, so
 * use it only while both live and the world is unchanged.
 */
#include "client/game/mouse.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "client/game/view.h"
#include "client/shell/fit.h"
#include "client/shell/window.h"
#include "formats/udta.h"
#include "sim/world/world.h"

namespace kh::mouse {
namespace {

using world::Order;
using world::OrderKind;

constexpr std::uint32_t kSeeEverything = 0x20;  // the cheat bit
constexpr std::size_t kMostUnder = 9;           // units a point query gives at most
constexpr std::uint8_t kUnitSprites = 2;        // the sprite key kind of the unit types
constexpr std::uint8_t kFirstStillType = 106;   // 106-109 show their frame whatever the facing
constexpr std::uint8_t kLastStillType = 109;
// Facings 0 to 4 have frames of their own and 5 to 7 reuse them mirrored, so a sheet with fewer
// than 5 frames cannot be read by facing.
constexpr std::size_t kFewestFacingFrames = 5;
constexpr std::int32_t kHalfTile = 16;
constexpr std::int32_t kTile = 32;
// The 5 × 5 tiles around a point's tile, in the order they are asked.
constexpr std::array<std::int32_t, 5> kOffsets = {0, -1, 1, -2, 2};

// A mask covers slots 0 to 7. A higher slot, such as an onlooker's, has no bit and always gives
// false.
bool bit(std::uint8_t mask, std::uint8_t slot) { return slot < 8 && ((mask >> slot) & 1) != 0; }

bool reveals_all(const world::World& world) {
    return world.view.show_all != 0 || (world.cheat_flags & kSeeEverything) != 0;
}

// Compares tags only, so the contents of the order do not matter.
bool occupying(const Order& order) {
    return order.tag == Order::tag_of(OrderKind::EnterBuilding) ||
           order.tag == Order::tag_of(OrderKind::InsideBuilding) ||
           order.tag == Order::tag_of(OrderKind::Construct);
}

// Box edges are summed in 64 bits and may leave the 32-bit range; they are held at its ends and do
// not wrap to the other side of the map.
std::int32_t saturate(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// A map point rounded down, through the one conversion of a float to a whole number.
std::int32_t floor_i32(float v) { return sdl::saturate_i32(std::floor(double{v})); }

std::uint32_t footprint(const UnitView& v) { return std::uint32_t{v.width} * v.height; }

template <class T>
bool holds(std::span<const T> list, const T& value) {
    return std::ranges::find(list, value) != list.end();
}

// ---- The release

struct Corner {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// A touch tap lands on the release point when it lies in a box, else on the middle of the
// nearest box within the radius (the first of equals).
Corner tap_point(const PointerContext& c, const Release& r, std::int32_t radius) {
    // Works in squared distances, so no root is needed; a box exactly at the radius still counts.
    // A box that holds the point ends the search at once, even if a nearer-looking box was noted
    // before it.
    const Corner q{floor_i32(r.release_x), floor_i32(r.release_y)};
    const std::int64_t reach = std::int64_t{radius} * radius;
    std::optional<Box> best;
    std::int64_t best_distance = 0;
    for (const UnitView& v : c.views) {
        if (!pickable(v, c.enhanced)) continue;
        const Box b = box_of(v);
        if (b.contains(q.x, q.y)) return q;
        const std::int64_t distance = square_distance(b, q.x, q.y);
        if (distance <= reach && (!best || distance < best_distance)) {
            best = b;
            best_distance = distance;
        }
    }
    if (!best) return q;
    // Moving the tap to the middle of the box makes the later point tests hit this unit as though
    // it had been tapped directly.
    return {saturate((best->left + best->right) / 2), saturate((best->top + best->bottom) / 2)};
}

// The unit a click under the Enhanced rules picks: the first clickable unit whose box holds
// the point, unless a later one is drawn under the point or is smaller; a flyer drawn under
// the point keeps the click.
const UnitView* clicked_unit(const PointerContext& c, std::int32_t x, std::int32_t y) {
    // The order of the views matters, as each unit is compared only with the one held so far. If a
    // 4 × 4 building is held and a 1 × 1 ground unit's box also has the point, the unit wins with
    // 1 < 16. A held flyer gives way only when its sprite misses the point and the later unit is
    // smaller.
    const UnitView* u = nullptr;
    for (const UnitView& v : c.views) {
        if (!clickable(v) || !box_of(v).contains(x, y)) continue;
        if (!u) {
            u = &v;
        } else if (u->air) {
            if (!c.sprite_hit_test(*u, x, y) && footprint(v) < footprint(*u)) u = &v;
        } else if (c.sprite_hit_test(v, x, y) || footprint(v) < footprint(*u)) {
            u = &v;
        }
    }
    return u;
}

enum class ClickAction : std::uint8_t { Single, SameType, MergeSameType, Box };

// Ctrl goes before a double click. A double click widens to the type only if the unit is already
// selected; otherwise it acts as a single click, or with Shift and a selection to add to, as a
// small box. Shift over an empty selection has nothing to extend and acts as a plain click.
ClickAction click_action(const Release& r, bool selected, bool selection_empty) {
    if (r.ctrl) return r.shift ? ClickAction::MergeSameType : ClickAction::SameType;
    if (r.double_click) {
        if (!r.shift) return selected ? ClickAction::SameType : ClickAction::Single;
        if (selected) return ClickAction::MergeSameType;
        return selection_empty ? ClickAction::Single : ClickAction::Box;
    }
    if (r.shift && !selection_empty) return ClickAction::Box;
    return ClickAction::Single;
}

// One unit with Alt held stands for the remembered selection that holds it.
void recall_for_alt(std::vector<std::uint32_t>& ids, SelectionMemory& memory) {
    // The list must hold at least one id. If no slot remembers it, the list stays as it is.
    if (auto remembered = memory.recall_with(ids.front())) ids = std::move(*remembered);
}

// Only groups of two or more are worth remembering, and only a lone unit can stand for a group, so
// the two branches exclude each other. Unlike the other endings, the voice flag stays true with
// Alt.
Selected same_type_ending(std::vector<std::uint32_t> ids, bool alt, SelectionMemory& memory) {
    if (ids.size() == 1 && alt) {
        recall_for_alt(ids, memory);
    } else if (ids.size() > 1) {
        memory.remember(ids);
    }
    return {std::move(ids), true};
}

std::optional<Selected> merge_same_type(const PointerContext& c, const UnitView& u,
                                        std::span<const std::uint32_t> selection, bool alt,
                                        SelectionMemory& memory) {
    // Returns nothing when there is no selection to extend, when its first unit is gone or not one
    // the viewer may box, or when the clicked type cannot be boxed.
    if (selection.empty()) return std::nullopt;
    const UnitView* first = c.view_of(selection.front());
    if (!first || !own_selectable(*first, c.viewer) || !u.box_selectable) return std::nullopt;
    std::vector<std::uint32_t> ids(selection.begin(), selection.end());
    // The old selection comes first and new units fill what is left: with a limit of 9 and 7
    // selected, at most two join.
    for (const std::uint32_t id : c.same_type_nearby(u)) {
        if (ids.size() >= c.selection_limit) break;
        if (!holds<std::uint32_t>(ids, id)) ids.push_back(id);
    }
    return same_type_ending(std::move(ids), alt, memory);
}

std::optional<Selected> box_select(const PointerContext& c, const Release& r, const Box& box,
                                   bool click, std::span<const std::uint32_t> selection,
                                   SelectionMemory& memory) {
    std::vector<std::uint32_t> kept;
    // Without Shift the list stays empty, so the box replaces the selection. With it, units of
    // other owners and units that no longer exist drop out here.
    if (r.shift) kept = own_selected(selection, c);
    std::optional<std::uint32_t> toggled;
    bool voice = true;
    // A Shift-click on a selected unit takes it out: the first kept unit whose box meets the click
    // is removed, and the voice stays silent for a removal.
    if (r.shift && click) {
        for (const std::uint32_t id : kept) {
            const UnitView* v = c.view_of(id);
            if (v && box_of(*v).meets(box)) {
                toggled = id;
                break;
            }
        }
        if (toggled) {
            std::erase(kept, *toggled);
            voice = false;
        }
    }
    // Tested after the removal, which frees a place: at the limit nothing can be added, but a unit
    // can still be taken out.
    if (kept.size() >= c.selection_limit) return std::nullopt;

    // Built from the whole selection and not from the kept list, so the unit just taken out and
    // other owners' units are not picked up again as new.
    std::vector<std::uint32_t> selected;  // sorted, to look the selection up
    if (r.shift) {
        selected.assign(selection.begin(), selection.end());
        std::ranges::sort(selected);
    }
    std::vector<const UnitView*> candidates;
    const UnitView* fallback = nullptr;
    for (const UnitView& v : c.views) {
        // An empty `toggled` never equals an id, so the second test matters only when a unit was
        // taken out.
        if (!pickable(v, c.enhanced) || v.id == toggled) continue;
        if (r.shift && std::ranges::binary_search(selected, v.id)) continue;
        if (!box_of(v).meets(box)) continue;
        if (!own_selectable(v, c.viewer)) {
            // Overwritten by each further unit that the viewer cannot box, so the last one met is
            // used, and only if no candidate turns up.
            fallback = &v;
        } else if (kept.size() + candidates.size() < c.selection_limit) {
            candidates.push_back(&v);
        }
    }
    // A plain click takes one unit: the first flyer if there is one, since it is drawn over the
    // ground, else the first in the world's order.
    if (click && !r.shift && candidates.size() >= 2) {
        const auto air = std::ranges::find_if(candidates, [](const UnitView* v) { return v->air; });
        candidates = {air != candidates.end() ? *air : candidates.front()};
    }

    // With nothing to add and nothing taken out, a unit the viewer cannot box, such as another
    // owner's, is selected alone. The kept units are not part of that result. If there is no such
    // unit either, no selection is returned.
    if (candidates.empty() && !toggled) {
        if (!fallback) return std::nullopt;
        std::vector<std::uint32_t> ids{fallback->id};
        if (r.alt) recall_for_alt(ids, memory);
        return Selected{std::move(ids), !r.alt};
    }
    // Kept units stay in front and new ones follow in the world's order. If the unit taken out was
    // the only one, the result is an empty selection, which is different from no result.
    for (const UnitView* v : candidates) kept.push_back(v->id);
    if (r.alt && kept.size() == 1) {
        recall_for_alt(kept, memory);
        return Selected{std::move(kept), false};
    }
    if (kept.size() > 1) memory.remember(kept);
    return Selected{std::move(kept), voice};
}

std::optional<Selected> click_select(const PointerContext& c, const Release& r, const Box& box,
                                     std::span<const std::uint32_t> selection,
                                     SelectionMemory& memory) {
    // A click may span up to 4 pixels; its top-left corner is the point tested.
    const UnitView* u = clicked_unit(c, saturate(box.left), saturate(box.top));
    if (!u) return std::nullopt;
    switch (click_action(r, holds(selection, u->id), selection.empty())) {
        case ClickAction::Single: {
            std::vector<std::uint32_t> ids{u->id};
            if (r.alt) recall_for_alt(ids, memory);
            return Selected{std::move(ids), !r.alt};
        }
        case ClickAction::SameType:
            return same_type_ending(c.same_type_nearby(*u), r.alt, memory);
        case ClickAction::MergeSameType:
            return merge_same_type(c, *u, selection, r.alt, memory);
        case ClickAction::Box:
            break;
    }
    // Only the Box action comes here. The search starts over with the whole click box, so
    // box_select decides whether the unit is added or taken out.
    return box_select(c, r, box, true, selection, memory);
}

}  // namespace

// ---- Views and filters

UnitView UnitView::of_unit(const world::World& world, const world::Unit& unit,
                           std::uint8_t viewer) {
    UnitView v;
    v.x = unit.pixel.x();
    v.y = unit.pixel.y();
    v.tile_x = unit.tile.x;
    v.tile_y = unit.tile.y;
    v.id = unit.id;
    v.width = unit.width;
    v.height = unit.height;
    v.type = unit.unit_type;
    v.owner = unit.owner;
    // A type past the table leaves the box size and the flags at their defaults and does not read
    // beyond the end.
    if (unit.unit_type < world.unit_types.size()) {
        const world::UnitType& t = world.unit_types[unit.unit_type];
        v.box_w = t.box_w;
        v.box_h = t.box_h;
        v.air = (t.flags & udta::kFlagAir) != 0;
        v.mobile = (t.flags & udta::kFlagMobile) != 0;
        v.box_selectable = t.rect_selectable;
    }
    v.building = unit.is_building;
    v.dying = unit.dying;
    v.hidden = unit.inside;
    // The owner's own units count as seen and never as remembered, whatever the masks say; for
    // others the viewer's bit decides.
    const bool own = viewer == unit.owner;
    v.remembered = !own && !reveals_all(world) && bit(unit.hidden_from, viewer);
    v.seen = own || bit(unit.seen_by, viewer);
    // The next order counts too, so a unit about to enter or build is already treated as occupied.
    v.occupied = occupying(unit.order) || (unit.next_order && occupying(*unit.next_order));
    return v;
}

// The distance on each axis is held where its square and the sum of two squares still fit
// 63 bits: anything that far is beyond every tap radius anyway.
std::int64_t square_distance(const Box& box, std::int64_t x, std::int64_t y) {
    // Of the two signed distances at most one is positive, and inside the box neither is, which
    // gives 0. For edges 10 and 40, a point at 45 gives max(−35, 5, 0) = 5.
    auto gap = [](std::int64_t low, std::int64_t high, std::int64_t at) {
        const std::int64_t far = std::numeric_limits<std::int32_t>::max();
        return std::min(std::max({low - at, at - high, std::int64_t{0}}), far);
    };
    const std::int64_t dx = gap(box.left, box.right, x);
    const std::int64_t dy = gap(box.top, box.bottom, y);
    return dx * dx + dy * dy;
}

// Centres the type's box on the unit's tiles, at 16 pixels per tile from the corner. A unit 2
// tiles wide at x = 320 with a box 63 wide has its centre at 352, so the box runs from 352 − 31 =
// 321 to 384. An odd width leaves its spare pixel on the right.
Box box_of(const UnitView& v) {
    const std::int64_t left = std::int64_t{v.x} + v.width * kHalfTile - v.box_w / 2;
    const std::int64_t top = std::int64_t{v.y} + v.height * kHalfTile - v.box_h / 2;
    return {left, top, left + v.box_w, top + v.box_h};
}

// The Classic rules stop at the first line: there occupied units and units not seen by the viewer
// remain pickable.
bool pickable(const UnitView& v, bool enhanced) {
    if (v.dying || v.hidden || v.remembered) return false;
    return !enhanced || (!v.occupied && v.seen);
}

// The same test as pickable under the Enhanced rules.
bool clickable(const UnitView& v) {
    return !v.dying && !v.hidden && !v.remembered && !v.occupied && v.seen;
}

bool own_selectable(const UnitView& v, std::uint8_t viewer) {
    return v.owner == viewer && v.box_selectable;
}

// ---- The tile maps

namespace {
// Both halves go through an unsigned type first; otherwise a negative y would be sign-extended
// over the bits of x. Tile (1, −1) becomes 0x1ffffffff.
std::uint64_t tile_key(std::int32_t x, std::int32_t y) {
    return std::uint64_t{static_cast<std::uint32_t>(x)} << 32 | static_cast<std::uint32_t>(y);
}
bool fits_i32(std::int64_t v) {
    return v >= std::numeric_limits<std::int32_t>::min() &&
           v <= std::numeric_limits<std::int32_t>::max();
}
}  // namespace

// The capacity is a power of two, because a slot is found by masking, and at least twice the
// entries, so that probing always meets an empty slot: 8 entries fit 16 slots, 9 need 32. The
// table never shrinks.
void TileMap::reserve(std::size_t entries) {
    std::size_t capacity = 16;
    while (capacity < entries * 2) capacity *= 2;
    if (capacity <= slots_.size()) return;
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(capacity));
    // Entries are inserted again below and counted there, so the count must restart at 0. The new
    // table is at most half full throughout, so these inserts do not call back into a second
    // growth.
    size_ = 0;
    for (const Slot& s : old)
        if (s.index != kEmpty)
            insert_first(static_cast<std::int32_t>(s.key >> 32), static_cast<std::int32_t>(s.key),
                         s.index);
}

std::size_t TileMap::home(std::uint64_t key) const {
    // Fibonacci hashing: the high bits of the product spread neighbouring tiles apart.
    const std::uint64_t mixed = key * 0x9e3779b97f4a7c15ull;
    // The mask keeps only low bits, so the high ones are folded down first. There must be at least
    // one slot, or the mask would cover every bit.
    return static_cast<std::size_t>(mixed ^ (mixed >> 29)) & (slots_.size() - 1);
}

// Walks from the home slot to the first empty one, wrapping at the end. Callers insert in the
// order of the views, so of several units on a tile the one with the lowest index is found later.
void TileMap::insert_first(std::int32_t x, std::int32_t y, std::uint32_t index) {
    // Also creates the table on the first insert, as 1 × 2 is more than 0 slots.
    if ((size_ + 1) * 2 > slots_.size()) reserve(size_ + 1);
    const std::uint64_t key = tile_key(x, y);
    for (std::size_t i = home(key);; i = (i + 1) & (slots_.size() - 1)) {
        Slot& s = slots_[i];
        if (s.index == kEmpty) {
            s = {key, index};
            ++size_;
            return;
        }
        if (s.key == key) return;  // the earlier unit keeps the tile
    }
}

std::optional<std::uint32_t> TileMap::find(std::int64_t x, std::int64_t y) const {
    // Neighbour tiles are computed in 64 bits; one outside the 32-bit range would wrap onto
    // another tile's key, so it is refused here.
    if (slots_.empty() || !fits_i32(x) || !fits_i32(y)) return std::nullopt;
    const std::uint64_t key = tile_key(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
    for (std::size_t i = home(key);; i = (i + 1) & (slots_.size() - 1)) {
        const Slot& s = slots_[i];
        // Entries are never removed one by one, so an empty slot proves that the tile is absent.
        if (s.index == kEmpty) return std::nullopt;
        if (s.key == key) return s.index;
    }
}

// ---- The sprite test

bool sprite_hit(const world::World& world, const view::SpriteSets* sprites, const UnitView& v,
                std::int32_t x, std::int32_t y) {
    // Without sprites, the unit or its sheet there is nothing drawn to hit, and the callers fall
    // back on their size rule.
    if (!sprites) return false;
    const world::Unit* unit = world.find_unit(v.id);
    if (!unit) return false;
    const grp::SpriteSheet* set = sprites->lookup({kUnitSprites, v.type});
    if (!set) return false;
    const std::size_t count = set->frames.size();
    std::size_t frame = 0;
    bool mirrored = false;
    if (v.building || (v.type >= kFirstStillType && v.type <= kLastStillType) ||
        count < kFewestFacingFrames) {
        frame = unit->frame < count ? unit->frame : 0;
    } else {
        // The stored frame is a base to which the facing adds 0 to 4. Facing 6 uses part 8 − 6 = 2
        // mirrored; with a stored frame of 10 that is frame 12, or frame 2 if the sheet ends
        // before it.
        const std::uint8_t facing = unit->facing % 8;
        const std::size_t part = facing <= 4 ? facing : 8 - facing;
        frame = part + unit->frame < count ? part + unit->frame : part;
        mirrored = facing > 4;
    }
    // Catches an empty sheet, where even frame 0 does not exist.
    if (frame >= count) return false;
    const grp::SpriteFrame& f = set->frames[frame];
    const std::int64_t sheet_w = set->width, sheet_h = set->height;
    // The column within the sheet, which is centred on the unit's tiles. For a 72-pixel sheet on a
    // 1-tile unit at 320, the left edge is 320 + 16 − 36 = 300, so x = 310 is column 10, or 61
    // when mirrored. The mirroring must come before f.x is taken off, since that offset is
    // measured in the unmirrored sheet.
    std::int64_t u = std::int64_t{x} + sheet_w / 2 - v.width * kHalfTile - v.x;
    if (mirrored) u = sheet_w - 1 - u;
    u -= f.x;
    const std::int64_t w = std::int64_t{y} + sheet_h / 2 - v.height * kHalfTile - v.y - f.y;
    if (u < 0 || u >= f.width || w < 0 || w >= f.height) return false;
    const std::size_t at = static_cast<std::size_t>(w * f.width + u);
    // Pixel value 0 is transparent, so a hole in the sprite is a miss.
    return at < f.pixels.size() && f.pixels[at] != 0;
}

// ---- The context

PointerContext PointerContext::build(const world::World& world, std::uint8_t viewer,
                                     const view::TileBounds& visible,
                                     const view::SpriteSets* sprites) {
    PointerContext c;
    c.world_ = &world;
    c.viewer = viewer;
    c.views.reserve(world.units.size());
    // One view per unit in the same order, hidden and dying ones included: view_of relies on a
    // unit's index being its view's index too.
    for (const world::Unit& unit : world.units)
        c.views.push_back(UnitView::of_unit(world, unit, viewer));
    auto pixels = [](float tiles) { return sdl::saturate_i32(double{tiles} * kTile); };
    c.view_x0 = pixels(visible.left);
    c.view_y0 = pixels(visible.top);
    // The last pixel inside the view and not the first beyond it. The subtraction is done in 64
    // bits, as the converted edge may already be at the lowest 32-bit value.
    c.view_x1 = saturate(std::int64_t{pixels(visible.right)} - 1);
    c.view_y1 = saturate(std::int64_t{pixels(visible.bottom)} - 1);
    c.view_width = sdl::saturate_i32(std::round(visible.right - visible.left));
    c.map_width = world.terrain.width;
    c.map_height = world.terrain.height;
    c.selection_limit = world::Extras::selection_limit_of(world.rules.extras);
    c.enhanced = world.rules.enhanced;
    c.sprite_hit_test = [&world, sprites](const UnitView& v, std::int32_t x, std::int32_t y) {
        return sprite_hit(world, sprites, v, x, y);
    };
    c.index_tiles();
    return c;
}

void PointerContext::index_tiles() {
    // Counts first so that both tables get their final size at once. A building counts one entry
    // for each tile, anything else one in all.
    std::size_t ground = 0, air = 0;
    for (const UnitView& v : views) {
        if (v.dying || v.hidden) continue;
        if (v.building) {
            ground += footprint(v);
        } else {
            ++(v.air ? air : ground);
        }
    }
    ground_tiles.reserve(ground);
    air_tiles.reserve(air);
    for (std::uint32_t i = 0; i < views.size(); ++i) {
        const UnitView& v = views[i];
        // Remembered units stay in the maps; order_target needs remembered buildings, and the
        // other queries filter them out themselves.
        if (v.dying || v.hidden) continue;
        if (!v.building) {
            (v.air ? air_tiles : ground_tiles).insert_first(v.tile_x, v.tile_y, i);
            continue;
        }
        // A building claims every tile it stands on, so a 3 × 3 one can be found from any of nine.
        // Tiles past the coordinate range are left out.
        for (std::int64_t j = 0; j < v.height; ++j)
            for (std::int64_t k = 0; k < v.width; ++k)
                if (fits_i32(v.tile_x + k) && fits_i32(v.tile_y + j))
                    ground_tiles.insert_first(static_cast<std::int32_t>(v.tile_x + k),
                                              static_cast<std::int32_t>(v.tile_y + j), i);
    }
}

const UnitView* PointerContext::view_of(std::uint32_t id) const {
    // A context not made by build has no world and is searched in order. With a world the index is
    // a shortcut, and the id is compared so that a list that has shifted gives null and not some
    // other unit.
    if (!world_) {
        const auto it = std::ranges::find(views, id, &UnitView::id);
        return it != views.end() ? &*it : nullptr;
    }
    const std::optional<std::size_t> i = world_->unit_index(id);
    return i && *i < views.size() && views[*i].id == id ? &views[*i] : nullptr;
}

// A box can reach beyond the unit's own tile, so the tiles up to 2 away are asked too. The point's
// tile comes first and ground before air on each tile, so the front of the result is the unit
// nearest in that order.
std::vector<std::uint32_t> PointerContext::indexes_at(std::int32_t x, std::int32_t y) const {
    std::vector<std::uint32_t> out;
    // Shifting by 5 divides by 32 and rounds down, so x = −1 is in tile −1, not 0.
    const std::int64_t tx = x >> 5, ty = y >> 5;
    const Box seen_area = view_box();
    auto consider = [&](std::optional<std::uint32_t> index) {
        // A building answers from several tiles and must enter the list once.
        if (!index || out.size() >= kMostUnder || holds<std::uint32_t>(out, *index)) return;
        const UnitView& v = views[*index];
        if (v.dying || v.hidden || v.remembered || !v.seen) return;
        const Box b = box_of(v);
        if (b.contains(x, y) && b.meets(seen_area)) out.push_back(*index);
    };
    for (const std::int32_t dx : kOffsets) {
        for (const std::int32_t dy : kOffsets) {
            consider(ground_tiles.find(tx + dx, ty + dy));
            consider(air_tiles.find(tx + dx, ty + dy));
        }
    }
    return out;
}

std::vector<std::uint32_t> PointerContext::units_at(std::int32_t x, std::int32_t y) const {
    std::vector<std::uint32_t> ids = indexes_at(x, y);
    for (std::uint32_t& i : ids) i = views[i].id;
    return ids;
}

std::optional<std::uint32_t> PointerContext::order_target(const world::World& world, float x,
                                                          float y, std::int32_t tx,
                                                          std::int32_t ty) const {
    const UnitView* candidate = nullptr;
    // First the unit whose box is under the point, then a building standing on the given tile. The
    // second way also finds remembered buildings, which indexes_at leaves out, so they can still
    // be targeted.
    if (const auto under = indexes_at(floor_i32(x), floor_i32(y)); !under.empty()) {
        candidate = &views[under.front()];
    } else if (const auto i = ground_tiles.find(tx, ty); i && views[*i].building) {
        candidate = &views[*i];
    }
    if (!candidate || candidate->dying) return std::nullopt;
    if (!reveals_all(world)) {
        if (world.vision.is_unexplored(tx, ty)) return std::nullopt;
        if (candidate->remembered && !candidate->building) return std::nullopt;
    }
    return candidate->id;
}

std::vector<std::uint32_t> PointerContext::same_type_nearby(const UnitView& u) const {
    // The unit asked about is always in the result and comes first, without passing the tests
    // below.
    std::vector<std::uint32_t> list{u.id};
    const TileMap& tiles = u.air ? air_tiles : ground_tiles;
    const Box seen_area = view_box();
    bool any_on_map = false;
    auto visit = [&](std::int64_t x, std::int64_t y) {
        if (x < 0 || y < 0 || x >= map_width || y >= map_height) return;
        // Set before the limit is tested, because it says only whether this ring still touches the
        // map.
        any_on_map = true;
        if (list.size() >= selection_limit) return;
        const std::optional<std::uint32_t> i = tiles.find(x, y);
        if (!i) return;
        const UnitView& v = views[*i];
        if (holds<std::uint32_t>(list, v.id) || !pickable(v, enhanced) || !v.box_selectable ||
            v.owner != viewer || v.owner != u.owner || v.type != u.type ||
            !box_of(v).meets(seen_area))
            return;
        list.push_back(v.id);
    };
    // Rings of side 2k + 1 are walked while the side is less than twice the view's width: for a
    // view 20 tiles wide k goes up to 19, a side of 39. With a width of 1 or less no ring is
    // walked.
    const std::int64_t widest = 2 * std::max<std::int64_t>(view_width, 1);
    const std::int64_t tx = u.tile_x, ty = u.tile_y;
    for (std::int64_t k = 1; 2 * k + 1 < widest && list.size() < selection_limit; ++k) {
        any_on_map = false;
        // Clockwise from the top-left corner, so nearer rings fill the limit before farther ones.
        // The last side ends on the corner where the first began; the duplicate test makes the
        // second visit harmless.
        for (std::int64_t x = tx - k; x <= tx + k; ++x) visit(x, ty - k);
        for (std::int64_t y = ty - k + 1; y <= ty + k; ++y) visit(tx + k, y);
        for (std::int64_t x = tx + k - 1; x >= tx - k; --x) visit(x, ty + k);
        for (std::int64_t y = ty + k - 1; y >= ty - k; --y) visit(tx - k, y);
        // Once a whole ring around a unit on the map lies outside it, every larger ring does too.
        if (!any_on_map) break;
    }
    return list;
}

// ---- The selection memory

void SelectionMemory::remember(std::span<const std::uint32_t> ids) {
    // An id lives in one slot at most, so recall_with has no choice to make. Slots emptied by this
    // are the first to be filled again.
    for (Slot& slot : slots)
        std::erase_if(slot.ids, [&](std::uint32_t id) { return holds(ids, id); });
    auto chosen = std::ranges::find_if(slots, [](const Slot& s) { return s.ids.empty(); });
    // With no empty slot the one with the lowest stamp, remembered or recalled longest ago, is
    // overwritten.
    if (chosen == slots.end()) chosen = std::ranges::min_element(slots, {}, &Slot::stamp);
    chosen->ids.assign(ids.begin(), ids.end());
    chosen->stamp = ++counter;
}

std::optional<std::vector<std::uint32_t>> SelectionMemory::recall_with(std::uint32_t id) {
    for (Slot& slot : slots) {
        if (!holds<std::uint32_t>(slot.ids, id)) continue;
        // A recall renews the stamp, so a group in use is not the next to be overwritten.
        slot.stamp = ++counter;
        return slot.ids;
    }
    return std::nullopt;
}

// ---- Clicks and boxes

std::vector<std::uint32_t> own_selected(std::span<const std::uint32_t> ids,
                                        const PointerContext& context) {
    // Keeps the order of the ids. Units that are gone are dropped, but own units that a box could
    // not select stay.
    std::vector<std::uint32_t> out;
    for (const std::uint32_t id : ids) {
        const UnitView* v = context.view_of(id);
        if (v && v->owner == context.viewer) out.push_back(id);
    }
    return out;
}

std::optional<Selected> release_select(const world::World& world, std::uint8_t viewer,
                                       const view::SpriteSets* sprites,
                                       const view::TileBounds& visible, const Release& release,
                                       std::span<const std::uint32_t> selection,
                                       SelectionMemory& memory) {
    const PointerContext c = PointerContext::build(world, viewer, visible, sprites);
    Corner a{floor_i32(release.press_x), floor_i32(release.press_y)};
    Corner b{floor_i32(release.release_x), floor_i32(release.release_y)};
    // Both corners become the same point, so a tap is always a click however far the finger slid.
    if (release.tap_radius) a = b = tap_point(c, release, *release.tap_radius);
    const Box box{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    // A drag of up to 4 pixels on both axes is still a click: from 100 to 104 counts, to 105 is a
    // box.
    const bool click = box.right - box.left < 5 && box.bottom - box.top < 5;
    if (click && c.enhanced) return click_select(c, release, box, selection, memory);
    return box_select(c, release, box, click, selection, memory);
}

// ---- Control groups

std::vector<std::uint32_t> group_members(std::span<const std::uint32_t> members,
                                         const PointerContext& context) {
    std::vector<std::uint32_t> out;
    for (const std::uint32_t id : members) {
        const UnitView* v = context.view_of(id);
        if (!v || v->dying || v->hidden || v->occupied) continue;
        // Asks for the size of the stored group, not for what survives. A group of one may be a
        // unit that a box cannot select; in a larger group such units are left out, even if only
        // one remains.
        if (members.size() >= 2 && !own_selectable(*v, context.viewer)) continue;
        out.push_back(id);
    }
    return out;
}

std::vector<std::uint32_t> group_members_for_camera(std::span<const std::uint32_t> members,
                                                    const PointerContext& context) {
    // Looser than group_members: occupied units and those that cannot be boxed still have a place
    // to show.
    std::vector<std::uint32_t> out;
    for (const std::uint32_t id : members) {
        const UnitView* v = context.view_of(id);
        if (v && !v->dying && !v->hidden) out.push_back(id);
    }
    return out;
}

std::optional<std::array<std::int32_t, 2>> group_centre(std::span<const std::uint32_t> ids,
                                                        const PointerContext& context) {
    std::int64_t sum_x = 0, sum_y = 0, n = 0;
    for (const std::uint32_t id : ids) {
        const UnitView* v = context.view_of(id);
        if (!v) continue;
        sum_x += v->tile_x;
        sum_y += v->tile_y;
        ++n;
    }
    if (n == 0) return std::nullopt;
    // The mean of the tiles with the fraction dropped: columns 10 and 13 give 11. Units that are
    // gone do not count in n, and an empty list has no centre.
    return std::array{saturate(sum_x / n), saturate(sum_y / n)};
}

GroupOutcome group_selection(const PointerContext& context, std::span<const std::uint32_t> members,
                             const GroupPress& press, const std::optional<GroupKey>& last_key) {
    GroupOutcome out;
    if (!context.enhanced || press.group >= world::kControlGroups || press.mode > kShowGroup)
        return out;
    // While a target is being chosen only showing the group is allowed, so the keys cannot change
    // the selection under the order.
    if (press.targeting && press.mode != kShowGroup) return out;
    const GroupKey key{press.group, press.time};
    if (press.mode == kSetGroup) {
        out.key = key;
        out.command = world::Command::AssignGroup{press.player, press.group};
        return out;
    }
    // Done before the list of selectable members is tested, so the camera still moves when all of
    // them are occupied and nothing is selected.
    if (press.mode == kShowGroup)
        out.camera = group_centre(group_members_for_camera(members, context), context);
    std::vector<std::uint32_t> picked = group_members(members, context);
    if (picked.empty()) return out;
    // A stored time later than this press is held to it and counts as no gap, which keeps the
    // subtraction from going below zero.
    const bool again = last_key && last_key->group == press.group &&
                       press.time - std::min(press.time, last_key->time) <= kGroupDoublePress;
    // A second press centres the camera on the members and selects them again, but sends no
    // command and gives no new key. A first press does the reverse.
    if (again) {
        out.camera = group_centre(picked, context);
    } else {
        out.key = key;
        out.command = world::Command::RecallGroup{press.player, press.group};
    }
    out.selection = std::move(picked);
    return out;
}

// ---- The unit under the pointer

std::optional<std::uint32_t> hovered_unit(const world::World& world, std::uint8_t viewer,
                                          const view::SpriteSets& sprites,
                                          const view::TileBounds& visible, float x, float y) {
    const PointerContext c = PointerContext::build(world, viewer, visible, &sprites);
    const std::vector<std::uint32_t> under = c.units_at(floor_i32(x), floor_i32(y));
    // Takes the front of the list, the same unit that order_target prefers at this point.
    if (under.empty()) return std::nullopt;
    return under.front();
}

bool unit_under_pointer(const world::World& world, std::uint8_t viewer,
                        const view::SpriteSets& sprites, const view::TileBounds& visible, float x,
                        float y) {
    const PointerContext c = PointerContext::build(world, viewer, visible, &sprites);
    return !c.units_at(floor_i32(x), floor_i32(y)).empty();
}

std::vector<std::uint8_t> owners_under_pointer(const world::World& world, std::uint8_t viewer,
                                               const view::SpriteSets& sprites,
                                               const view::TileBounds& visible, float x, float y) {
    const PointerContext c = PointerContext::build(world, viewer, visible, &sprites);
    // One entry for each unit, so an owner can appear several times.
    std::vector<std::uint8_t> owners;
    for (const std::uint32_t id : c.units_at(floor_i32(x), floor_i32(y)))
        if (const UnitView* v = c.view_of(id)) owners.push_back(v->owner);
    return owners;
}

// ---- The pointer on the game screen

std::optional<sdl::PicturePoint> pointer_in_picture(const input::Input& input) {
    const sdl::WindowMetrics& m = input.metrics;
    if (m.scale_mode == sdl::kNoWindow || !input.pointer) return std::nullopt;
    const sdl::PictureFit fit =
        sdl::fit_picture(m.window_w, m.window_h, m.safe, m.scale_mode, m.picture_w, m.picture_h);
    // From pointer units to window pixels by the density, then back through the fit: pointer 100
    // at density 2 with an offset of 40 and scale 2 gives (200 − 40) / 2 = 80.
    const double x = (double{input.pointer->x} * m.density - fit.x) / fit.scale;
    const double y = (double{input.pointer->y} * m.density - fit.y) / fit.scale;
    // A scale of 0 gives an infinity or no number at all, which must not reach the clamp.
    if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    // Held on the picture's last pixel, so that rounding down stays inside it.
    auto held = [](double v, std::uint32_t size) {
        // A pointer beside the picture is moved to its edge and not refused. A size of 0 is
        // treated as 1, which keeps the upper bound from falling below the lower.
        return static_cast<float>(std::clamp(v, 0.0, std::max(double(size), 1.0) - 1));
    };
    return sdl::PicturePoint{held(x, m.picture_w), held(y, m.picture_h)};
}

std::optional<std::array<float, 2>> pointer_map_point(const input::Input& input,
                                                      const game::MapView& view) {
    const std::optional<sdl::PicturePoint> p = pointer_in_picture(input);
    // Before the map area is known and drawn there is nothing to convert against, so no point is
    // given.
    if (!p || view.state != game::kMapAreaKnown || !view.drawn) return std::nullopt;
    return mapview::to_map(view, p->x, p->y);
}

namespace {
bool holds_point(const Rect& r, std::int64_t x, std::int64_t y) {
    // The right and bottom edges are outside, so two rectangles that touch never both hold a
    // pixel.
    return r.x <= x && x < r.right() && r.y <= y && y < r.bottom();
}
}  // namespace

bool pointer_in_viewport(const game::Layout& layout, const input::Input& input) {
    const std::optional<sdl::PicturePoint> p = pointer_in_picture(input);
    return layout.valid && p &&
           holds_point(layout.viewport, sdl::saturate_i32(std::floor(p->x)),
                       sdl::saturate_i32(std::floor(p->y)));
}

Region pointer_region(const game::Layout& layout, std::int32_t x, std::int32_t y) {
    // Asked first, so the minimap wins wherever the areas overlap.
    if (holds_point(layout.minimap, x, y)) return Region::Minimap;
    if (holds_point(layout.viewport, x, y)) return Region::Map;
    // The panel runs from the top of the info area to the bottom of the canvas: a top of 160 on a
    // canvas 480 high leaves 320. It starts at column 0 and takes only its width from the info
    // area.
    const std::int64_t top = layout.info.y;
    const std::int64_t height = std::max<std::int64_t>(
        std::int64_t{layout.canvas.height} - std::max<std::int64_t>(top, 0), 0);
    if (x >= 0 && std::int64_t{x} < layout.info.w && y >= top && y < top + height)
        return Region::SidePanel;
    return Region::Elsewhere;
}

Targeting targeting_of(std::uint8_t card_kind) {
    // Kind 9 lies between the targeting kinds and asks for nothing, so the range cannot be joined
    // to 10.
    if (card_kind <= 8 || card_kind == 10) return Targeting::Target;
    if (card_kind == 11) return Targeting::Place;
    return Targeting::None;
}

core::Cursor choose_cursor(std::span<const std::uint8_t> owners, std::array<std::int8_t, 2> edge,
                           std::uint8_t viewer, CursorClass where, Targeting mode, bool waiting,
                           bool paused) {
    using core::CursorKind;
    constexpr std::uint8_t kNeutral = 15;
    // The order of the tests is the priority: waiting hides everything, then the pause, then
    // scrolling at an edge, and only then what is under the pointer.
    if (waiting) return {CursorKind::Watch};
    if (paused) return {CursorKind::Arrow};
    if (edge[0] != 0 || edge[1] != 0) return {CursorKind::Edge, edge[0], edge[1]};
    if (where == CursorClass::Map && mode == Targeting::None)
        return {owners.empty() ? CursorKind::Arrow : CursorKind::Magnify};
    if (where == CursorClass::Map && mode == Targeting::Target) {
        if (owners.empty()) return {CursorKind::TargetNone};
        // Owners are asked in a fixed order, not by which unit is in front: one of the viewer's
        // own units among several decides first, then a neutral one.
        if (holds(owners, viewer)) return {CursorKind::TargetOwn};
        if (holds(owners, kNeutral)) return {CursorKind::TargetNone};
        return {CursorKind::TargetOther};
    }
    if (where == CursorClass::Minimap && mode == Targeting::Target) return {CursorKind::TargetNone};
    // Also reached on the map while a place is being chosen, and in the areas outside map and
    // minimap.
    return {CursorKind::Arrow};
}

FightingFlags fighting_flags(const world::World& world, std::uint8_t player, std::uint32_t id) {
    const world::Unit* unit = world.find_unit(id);
    // An unknown id gives the default flags; a type past the table gives no ability flags but
    // keeps the owner and the building flag.
    if (!unit) return {};
    const std::uint8_t type = unit->unit_type;
    const std::uint32_t flags = type < world.unit_types.size() ? world.unit_types[type].flags : 0;
    return {unit->owner == player, (flags & udta::kFlagCanAttack) != 0,
            (flags & (udta::kFlagWorker | udta::kFlagTanker)) != 0, unit->is_building};
}

void remember_press(MapPress& press, float x, float y, double time, bool shift, bool ctrl,
                    bool enhanced) {
    // The larger of the two axis distances counts, so the area around the last press is a square.
    // With no previous press this is false, which also guards the use of press.previous in the
    // next line.
    const bool near =
        press.previous && std::max(std::fabs(double{x} - press.previous->x),
                                   std::fabs(double{y} - press.previous->y)) <= kDoubleClickPixels;
    const bool twice = enhanced && near && time - press.previous->time <= kDoubleClickSeconds;
    // Must follow the comparison, which needs the older press. It is stored for double clicks too,
    // so a quick third press counts as double again.
    press.previous = MapPress::Previous{time, x, y};
    press.down = true;
    press.x = x;
    press.y = y;
    press.shift = shift;
    press.ctrl = ctrl;
    press.double_click = twice;
}

}  // namespace kh::mouse
