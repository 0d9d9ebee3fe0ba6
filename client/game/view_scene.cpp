/*
 * Turns the world's current state into lists of things to paint, in map pixels, without touching a
 * canvas pixel itself. build_scene clears the caller's Scene, works out who is looking and how far
 * around the canvas an item can matter, then runs the steps in a fixed order, since the order of
 * appending within a list is the paint order. The world is only read; results gather in the Scene,
 * including the ids of units whose flash is to be cleared. Coordinates are mostly summed in 64
 * bits and saturated on storing, and a sheet or frame that is not loaded usually drops the sprite
 * rather than failing.
 */
#include "client/game/view_scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "client/game/fog.h"
#include "sim/rally.h"
#include "sim/waypoints.h"
#include "sim/world/queries.h"

namespace kh::view {
namespace {

// Ticks a missile of kinds 4-28 waits before it is drawn; other kinds draw at once.
constexpr std::array<std::uint8_t, 25> kMissileDelays = {5, 11, 18, 0, 0, 0, 0, 2, 0,  0, 0, 0, 0,
                                                         0, 0,  5,  5, 1, 1, 1, 0, 11, 1, 0, 1};
// Subtracted from a missile's graphic to index the table above: kind 6 reads entry 2, a delay of
// 18, and kind 28 reads the last entry.
constexpr std::uint8_t kFirstDelayedKind = 4;
// The order marker's frame at ages 2 to 14.
constexpr std::array<std::uint8_t, 13> kMarkerFrames = {0, 0, 1, 2, 3, 3, 3, 3, 3, 3, 2, 1, 0};
// Age 2 reads entry 0 of kMarkerFrames and age 14 entry 12; outside that span there is no marker.
constexpr std::uint32_t kFirstMarkerAge = 2;
constexpr std::size_t kFirstDrawnMissile = 3;  // the first three slots are never drawn

// This and the next two are the low byte of a set key; the high byte then holds the unit type, the
// missile graphic, or 0 for the shadow.
constexpr std::uint8_t kUnitSets = 2;
constexpr std::uint8_t kMissileSets = 3;
constexpr std::uint8_t kShadowSet = 4;
constexpr std::uint8_t kMarkerKind = 28;
constexpr std::uint8_t kSmallFire = 19;
constexpr std::uint8_t kLargeFire = 20;
constexpr std::uint8_t kShadowFrame = 2;
// Stored negated as the lift, which puts the shadow 42 pixels below the unit's centre.
constexpr std::int32_t kShadowDrop = 42;

// Outline and health-bar colours.
constexpr std::uint8_t kOwnPlacing = 246;
// Also the health bar's colour below 50 percent; kAllied serves the bar from 50 to 74 percent.
constexpr std::uint8_t kEnemy = 249;
constexpr std::uint8_t kOwn = 250;
constexpr std::uint8_t kAllied = 251;
constexpr std::uint8_t kHealthy = 149;

constexpr std::uint32_t kSeeEverything = 0x20;  // the cheat bit
// These two bits of a unit type's flags decide in load_sprite whether a unit can show a load at
// all.
constexpr std::uint32_t kWorkerFlag = 0x100;
constexpr std::uint32_t kTankerFlag = 0x200;

// What the viewer is allowed to see, and who the viewer is.
struct Viewer {
    // Slots 0-7 have a bit in the per-unit masks. From 8 up there is none, and the hidden and
    // explored tests are passed over.
    std::uint8_t slot = 0;
    bool show_all = false;   // the show-all flag or the see-everything cheat
    // Kept apart because only the flag drops the remembered ruins; with the cheat alone they are
    // still listed.
    bool show_flag = false;  // the show-all flag alone
};

// The canvas with room around it for whatever a unit anchored there may paint on it: half
// the largest sheet, the shadow's drop, the charms and the bar. Items farther off would be
// clipped away whole, so they are not listed.
struct Reach {
    std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    // Half-open like the canvas. `extra` widens all four sides for items whose tested point is not
    // the middle of what they paint, or which are large themselves.
    bool near(std::int64_t x, std::int64_t y, std::int64_t extra) const {
        return x >= x0 - extra && x < x1 + extra && y >= y0 - extra && y < y1 + extra;
    }
};

// Runs over the loaded sheets once per scene, so the margin follows the sprites in use instead of
// a fixed guess.
Reach reach_of(const MapCanvas& canvas, const SpriteSets& sprites) {
    std::int64_t largest = 0;
    auto widen = [&](const grp::SpriteSheet& s) {
        largest = std::max<std::int64_t>({largest, s.width, s.height});
    };
    for (const auto& [type, s] : sprites.units) widen(s);
    for (const auto& [kind, s] : sprites.missiles) widen(s);
    for (const auto& [key, s] : sprites.carry) widen(s);
    if (sprites.shadow) widen(*sprites.shadow);
    // Half a sheet, because sprites hang on their centre: a largest side of 72 gives 36 + 128 =
    // 164 pixels on each side. A margin too small would make items pop in at the canvas edge.
    const std::int64_t margin = largest / 2 + 128;
    return {std::int64_t{canvas.x} - margin, std::int64_t{canvas.y} - margin,
            std::int64_t{canvas.x} + canvas.width + margin,
            std::int64_t{canvas.y} + canvas.height + margin};
}

// Splits the key back into kind and id, then checks the frame too, since a frame number taken from
// the world may lie past the end of a short sheet.
bool has_set(const SpriteSets& sprites, std::uint16_t key, std::uint64_t frame) {
    const grp::SpriteSheet* set = sprites.lookup(
        {static_cast<std::uint8_t>(key & 0xff), static_cast<std::uint8_t>(key >> 8)});
    return set && frame < set->frames.size();
}

bool present(const world::Unit& u) { return !u.remains_stage && !u.is_removed() && !u.inside; }
// A dying unit is still present, so it keeps its sprite, but it gets no fire, no health bar and no
// placing outline.
bool withdrawn(const world::Unit& u) { return u.dying || !present(u); }

// Slots of 8 and more read as an unset bit; the mask has no place for them.
bool bit(std::uint8_t mask, std::uint8_t slot) { return slot < 8 && ((mask >> slot) & 1) != 0; }

// The type a unit shows: the new type of a building being upgraded, else its own.
std::uint8_t shown_type(const world::Unit& u) {
    // Only a building upgrade changes the look; with any other kind of appearance the unit keeps
    // its own type.
    if (u.appearance && u.appearance->kind == world::ProductionKind::UpgradeBuilding)
        return u.appearance->item;
    return u.unit_type;
}

// The unit's flying height; the world keeps none apart, so flyers are drawn at their place.
std::int32_t flying_height(const world::Unit&) { return 0; }
// The fire's phase, so that the buildings of one fight do not burn in step.
std::uint32_t fire_phase(const world::Unit& u) { return u.id % 10; }

// The qualified name is needed: unqualified, the call would find this overload first, which hides
// the one outside the unnamed namespace.
bool viewer_sees(const world::World& world, const Viewer& v, const world::Unit& u) {
    return view::viewer_sees(world, v.slot, u);
}

// Pins a sum outside 32 bits to the nearest limit, so that a far-off item stays far off instead of
// wrapping round onto the canvas.
std::int32_t saturate(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

struct Box {
    std::int32_t centre_x, centre_y, left, top, width, height;
};
// The centre comes from the footprint in tiles, 16 pixels being half a tile, while the box size
// comes from the unit's type. A unit 2 tiles wide at pixel 320 has its centre at 352; with a box_w
// of 62 its left edge is 321.
Box box_of(const world::World& world, const world::Unit& u) {
    const udta::UnitType& t = world.unit_type(u.unit_type);
    const std::int64_t cx = std::int64_t{u.pixel.x()} + 16 * u.width;
    const std::int64_t cy = std::int64_t{u.pixel.y()} + 16 * u.height;
    return {saturate(cx), saturate(cy), saturate(cx - t.box_w / 2), saturate(cy - t.box_h / 2),
            t.box_w,      t.box_h};
}

// Step 1: the ruins the viewer remembers.
void add_ruins(const world::World& world, const SpriteSets& sprites, Scene& scene) {
    // No reach test here, so ruins far from the canvas are listed as well and left to the
    // clipping.
    for (const std::optional<world::RememberedRuin>& slot : world.view.fog_mark_slots) {
        if (!slot) continue;
        const world::RememberedRuin& r = *slot;
        const std::uint16_t key = set_key(kUnitSets, r.remembered_type);
        const std::uint64_t frame = r.remembered_extra[0];
        if (!has_set(sprites, key, frame)) continue;
        // Anchored at the middle of the footprint: tile 10 with a width of 3 gives 320 + 48 = 368.
        scene.ground.push_back({frame, saturate(std::int64_t{r.tile.x} * 32 + r.width * 16),
                                saturate(std::int64_t{r.tile.y} * 32 + r.height * 16), 0, key,
                                colour_base_of(world, r.look), kSprite});
    }
}

// Step 2: a building as it stands, or as the viewer remembers it.
void add_building(const world::World& world, const SpriteSets& sprites, const Viewer& v,
                  const Reach& reach, const world::Unit& u, Scene& scene) {
    // The tested point is the top-left corner, not the centre, so the larger side in pixels is
    // allowed as extra: 128 for a building 4 tiles long.
    if (!reach.near(u.pixel.x(), u.pixel.y(), 32 * std::max(u.width, u.height))) return;
    std::uint8_t type = shown_type(u);
    // A building under construction shows frame 1 whatever its own frame says.
    std::uint64_t frame = u.construction ? 1 : u.frame;
    // Hidden from this viewer, the building must not give away its present state: type and frame
    // come from the remembered look, and without one nothing is drawn. Show-all skips this and
    // shows the real state.
    if (!v.show_all && v.slot < 8 && bit(u.hidden_from, v.slot)) {
        if (!u.fog_look) return;
        type = u.fog_look->shown_type;
        frame = u.fog_look->progress_flag != 0 ? 1 : 0;
    }
    const std::uint16_t key = set_key(kUnitSets, type);
    if (!has_set(sprites, key, frame)) return;
    scene.ground.push_back({frame, saturate(std::int64_t{u.pixel.x()} + 16 * u.width),
                            saturate(std::int64_t{u.pixel.y()} + 16 * u.height), 0, key,
                            colour_base_of(world, u.owner), kSprite});
}

bool selected(const ViewInputs& in, std::uint32_t id) {
    return std::ranges::find(in.selection, id) != in.selection.end();
}

// Ownership is tested before alliance, so own units get their colour whatever the alliance data
// says. An owner or viewer of 16 or more is not passed to the alliance query and falls through to
// kEnemy.
std::uint8_t outline_colour(const world::World& world, const Viewer& v, const world::Unit& u) {
    if (u.owner == v.slot) return kOwn;
    if (u.owner < 16 && v.slot < 16 && world::allied(world, v.slot, u.owner)) return kAllied;
    return kEnemy;
}

// The outline and flash of step 4; false when the unit goes on the flash list instead.
std::optional<BoxOutline> outline_of(const world::World& world, const Viewer& v,
                                     const ViewInputs& in, const world::Unit& u, const Box& box,
                                     bool seen, Scene& scene) {
    // Both corners are inclusive: a box with left 100 and width 32 gives x0 = 99 and x1 = 131, the
    // box's last column.
    const BoxOutline outline{box.left - 1, box.top - 1, box.left + box.width - 1,
                             box.top + box.height - 1, outline_colour(world, v, u)};
    // A running flash takes precedence over selection and placing; those are looked at only once
    // the timer is zero.
    if (u.flash_timer != 0) {
        // add_unit is reached only by units that are present and seen, so from there it is dying
        // that ends a flash here.
        if (withdrawn(u) || !seen) {
            scene.flash_list.push_back(u.id);
            return std::nullopt;
        }
        // Bit 3 makes the blink: timer values 8-15 show the outline, 1-7 and 16-23 do not.
        if ((u.flash_timer & 8) != 0) return outline;
        return std::nullopt;
    }
    if (selected(in, u.id)) return outline;
    // While a building is being placed, the viewer's own standing buildings are outlined too, in a
    // colour of their own; a selected one has already returned with the normal colour.
    if (in.placing && u.owner == v.slot && u.is_building && !withdrawn(u)) {
        BoxOutline placing = outline;
        placing.colour = kOwnPlacing;
        return placing;
    }
    return std::nullopt;
}

Drawable fire_of(const world::World& world, const world::Unit& u, const Box& box) {
    const std::int64_t most = world.unit_type(u.unit_type).hit_points;
    const std::int64_t h = u.hit_points;
    // Fire starts below three quarters of full health. With 800 points, 600 gives none, 599 the
    // small fire and 399 the large one. The max keeps the threshold at 0 for a type with no hit
    // points, so such a building does not burn at 0. An empty Drawable has the kind kNoDrawable.
    if (u.construction || u.dying || h >= 3 * std::max<std::int64_t>(most, 1) / 4) return {};
    // The frame advances once every four ticks, and the phase shifts buildings against each other
    // by up to nine frames.
    const std::uint32_t ticks = world.tick / 4 + fire_phase(u);
    const bool large = h < most / 2;
    const std::uint64_t frame = large ? ticks % 10 : ticks % 6;
    constexpr std::array<std::int32_t, 5> kRise = {0, 0, 24, 20, 26};  // by height in tiles
    // Heights past the table burn at the centre; without the bound they would read beyond the
    // array.
    const std::int32_t rise = u.height < kRise.size() ? kRise[u.height] : 0;
    return {frame,
            box.centre_x,
            saturate(std::int64_t{box.centre_y} - rise),
            0,
            set_key(kMissileSets, large ? kLargeFire : kSmallFire),
            colour_base_of(world, u.owner),
            kSprite};
}

// The charms in their slots along the top of the box.
void add_charms(const world::Unit& u, const Box& box, UnitEntry& entry) {
    // The charms array has four places and no check here. Four is enough because jitter has one
    // sign at a time, so at most one of its two lines adds.
    auto add = [&](std::uint64_t frame, std::int32_t dx) {
        entry.charms[entry.charm_count++] = {frame, saturate(std::int64_t{box.left} + dx),
                                             saturate(std::int64_t{box.top} - 1)};
    };
    // Each effect has a fixed place, 16 pixels apart, so a charm does not move when another one
    // ends. The two signs of jitter share the second place with different frames.
    if (u.effect_timer_1 != 0) add(0, -1);
    if (u.jitter > 0) add(1, 15);
    if (u.jitter < 0) add(2, 15);
    if (u.invisibility_timer != 0) add(3, 31);
    if (u.protection_timer != 0) add(4, 47);
}

void add_health_bar(const world::World& world, const ViewInputs& in, const world::Unit& u,
                    const Box& box, Scene& scene) {
    const std::int64_t most = world.unit_type(u.unit_type).hit_points;
    const std::int64_t h = u.hit_points;
    // Also keeps the divisions below away from zero, and the clamp from an upper limit under its
    // lower one.
    if (h <= 0 || most <= 0 || box.width <= 0 || withdrawn(u)) return;
    // An empty `hovered` compares unequal to every id, so mode 1 shows no bar when the pointer is
    // over nothing.
    const bool asked = in.health_bars == 3 || (in.health_bars == 2 && selected(in, u.id)) ||
                       (in.health_bars == 1 && in.hovered == u.id);
    if (!asked) return;
    // At least one pixel stays filled while the unit lives: 1 of 400 points on a bar of 32 would
    // round down to 0. Health above the type's maximum stops at the full width.
    const std::int64_t filled = std::clamp<std::int64_t>(h * box.width / most, 1, box.width);
    // Rounded down, so 299 of 400 counts as 74 percent and already takes the middle colour.
    const std::int64_t percent = h * 100 / most;
    const std::uint8_t colour = percent >= 75 ? kHealthy : percent >= 50 ? kAllied : kEnemy;
    scene.health_bars.push_back({box.left, saturate(std::int64_t{box.top} - 5), box.width,
                                 static_cast<std::int32_t>(filled), colour});
}

// Steps 3 and 4 for one unit of the draw order.
void add_unit(const world::World& world, const SpriteSets& sprites, const Viewer& v,
              const Reach& reach, const ViewInputs& in, const world::Unit& u, Scene& scene) {
    const Box box = box_of(world, u);
    const bool seen = viewer_sees(world, v, u);
    UnitEntry entry;
    entry.building = u.is_building;
    // Must come before the reach test below: a dying unit far off the canvas still has to get onto
    // the flash list, or its flash would not be cleared.
    entry.outline = outline_of(world, v, in, u, box, seen, scene);  // the flash list too
    if (!reach.near(box.centre_x, box.centre_y, std::max(box.width, box.height))) return;
    const std::uint8_t base = colour_base_of(world, u.owner);
    std::uint16_t key = set_key(kUnitSets, shown_type(u));
    // The load's sheet replaces the unit's own only if it is loaded; otherwise the unit is drawn
    // without its load instead of vanishing.
    if (auto load = load_sprite(world, u, in.unit_states))
        if (sprites.lookup({load->first, load->second})) key = set_key(load->first, load->second);
    if (u.is_building) {
        entry.sprite = fire_of(world, u, box);
    } else {
        const std::uint8_t f = u.facing & 7;
        // Eight facings share five drawn ones: 5, 6 and 7 are 3, 2 and 1 mirrored. Facing 6 with a
        // u.frame of 10 gives frame 12, mirrored.
        const std::uint64_t frame = std::uint64_t{f <= 4 ? f : std::uint8_t(8 - f)} + u.frame;
        const std::int32_t height = flying_height(u);
        // A missing frame leaves only the sprite empty; the entry still carries outline, shadow
        // and charms.
        if (has_set(sprites, key, frame))
            entry.sprite = {
                frame, box.centre_x, box.centre_y, height, key, base, f > 4 ? kMirrored : kSprite};
        if (u.layer == world::Layer::Air)
            entry.shadow = {
                kShadowFrame,           box.centre_x, box.centre_y, -height - kShadowDrop,
                set_key(kShadowSet, 0), base,         kSprite};
        add_charms(u, box, entry);
    }
    // Goes to a list of its own rather than into the entry, so that bars are painted after all
    // units and missiles.
    add_health_bar(world, in, u, box, scene);
    scene.units.push_back(entry);
}

// Show-all lifts only the hidden_from test; viewer_sees has to hold in any case.
bool shown(const Viewer& v, const world::World& world, const world::Unit& u) {
    return present(u) && (v.show_all || v.slot >= 8 || !bit(u.hidden_from, v.slot)) &&
           viewer_sees(world, v, u);
}

// The flash handling of a unit that is not shown: a flashing one is cleared.
void note_unshown(const world::Unit& u, Scene& scene) {
    // Completes what outline_of does for shown units: a flash must not wait, still running, until
    // the unit comes back into view.
    if (u.flash_timer != 0) scene.flash_list.push_back(u.id);
}

// Step 5's test: the viewer has explored one of the 3 × 3 tiles around the missile.
bool near_explored(const world::World& world, const Viewer& v, const world::Missile& m) {
    if (v.slot >= 8) return true;
    // A tile is 32 pixels, so pixel 100 lies in tile 3.
    const std::int64_t tx = m.position.x >> 5, ty = m.position.y >> 5;
    // The neighbours of a missile at the map's edge can lie off the grid, so on_grid is asked
    // before the explored state is looked up.
    for (std::int64_t dy = -1; dy <= 1; ++dy)
        for (std::int64_t dx = -1; dx <= 1; ++dx)
            if (world.vision.on_grid(tx + dx, ty + dy) &&
                !world.vision.is_unexplored(saturate(tx + dx), saturate(ty + dy)))
                return true;
    return false;
}

// Gives 0-7 clockwise from straight up, from the whole flight line and not the current position,
// so the picture does not turn on the way.
std::uint8_t missile_direction(const world::Missile& m) {
    const double dx = static_cast<double>(m.target_point.x) - m.start.x;
    const double dy = static_cast<double>(m.target_point.y) - m.start.y;
    // With start and target at one point there is no angle to take; the missile points up.
    if (dx == 0 && dy == 0) return 0;
    // Screen y grows downwards, hence -dy. A target straight to the right gives a quarter turn and
    // direction 2; one up and to the left gives -45 degrees, made 315 below, and direction 7.
    double angle = std::fmod(std::atan2(dx, -dy), 2 * std::numbers::pi);
    if (angle < 0) angle += 2 * std::numbers::pi;
    // Rounding can reach 8, as 350 degrees does (7.8), and the remainder brings that back to 0.
    return static_cast<std::uint8_t>(static_cast<long>(std::round(angle / (std::numbers::pi / 4))) %
                                     8);
}

void add_missiles(const world::World& world, const SpriteSets& sprites, const Viewer& v,
                  const Reach& reach, Scene& scene) {
    for (std::size_t i = kFirstDrawnMissile; i < world.missiles.size(); ++i) {
        const world::Missile& m = world.missiles[i];
        if (m.is_free() || !reach.near(m.position.x, m.position.y, 0)) continue;
        const std::uint8_t k = m.graphic;
        // Unsigned, so a kind below 4 wraps to a huge number; the comparison with
        // kFirstDelayedKind in the next statement rules those out.
        const std::size_t slot = k - std::size_t{kFirstDelayedKind};
        const std::uint32_t delay =
            k >= kFirstDelayedKind && slot < kMissileDelays.size() ? kMissileDelays[slot] : 0;
        // Strict: a delay of 18 draws from age 19, and a delay of 0 from age 1.
        if (m.age <= delay) continue;
        if (!v.show_all && !near_explored(world, v, m)) continue;
        const std::uint8_t d = missile_direction(m);
        // Mirrors as the units do: direction 5 is frame 3 read backwards.
        const std::uint64_t frame = d <= 4 ? d : 8 - d;
        const std::uint16_t key = set_key(kMissileSets, k);
        if (!has_set(sprites, key, frame)) continue;
        scene.missiles.push_back(
            {frame, m.position.x, m.position.y, 0, key, kPlainBase, d > 4 ? kMirrored : kSprite});
    }
}

void add_rally_flags(const world::World& world, const ViewInputs& in, Scene& scene) {
    if (!world.rules.extras.rally_points) return;
    for (std::uint32_t id : in.selection) {
        const std::optional<world::RallyPoint> point = rally::rally_point_of(world, id);
        if (!point) continue;
        const world::Unit* building = world.find_unit(id);
        // The id may no longer belong to a unit; the flag then takes the colour of owner 0.
        const std::uint8_t base = colour_base_of(world, building ? building->owner : 0);
        // A point set on a unit follows that unit as it moves. If the target cannot be found, the
        // stored tile is used.
        const world::Unit* target = point->target ? world.find_unit(*point->target) : nullptr;
        if (target) {
            const Box box = box_of(world, *target);
            scene.rally_flags.push_back(
                {box.centre_x, saturate(std::int64_t{box.centre_y} + 8), base});
        } else {
            // 24 is half a tile plus the same 8 pixels down as for a target: tile (5, 5) puts the
            // flag at (176, 184).
            scene.rally_flags.push_back({saturate(std::int64_t{point->x} * 32 + 16),
                                         saturate(std::int64_t{point->y} * 32 + 24), base});
        }
    }
}

void add_waypoints(const world::World& world, const ViewInputs& in, Scene& scene) {
    if (!world.rules.extras.shift_queued_orders) return;
    for (std::uint32_t id : in.selection) {
        const world::Unit* u = world.find_unit(id);
        if (!u) continue;
        const Box box = box_of(world, *u);
        // The first line starts at the unit's present centre, so it shortens as the unit walks.
        std::int32_t from_x = box.centre_x, from_y = box.centre_y;
        const std::uint8_t base = colour_base_of(world, u->owner);
        for (const Point& p : waypoints::queued_orders_of(world, id)) {
            const std::int32_t to_x = saturate(std::int64_t{p.x} * 32 + 16);
            const std::int32_t to_y = saturate(std::int64_t{p.y} * 32 + 16);
            scene.waypoint_lines.push_back({to_x, to_y, from_x, from_y, base});
            // Each line starts where the last one ended. From a centre of (48, 48), orders to
            // tiles (3, 1) and (3, 4) give one line to (112, 48) and one from there to (112, 144).
            from_x = to_x, from_y = to_y;
        }
    }
}

Drawable marker_of(const SpriteSets& sprites, const game::OrderMarker& marker) {
    // The lower bound is tested first, so the subtraction cannot wrap below zero. Age 6 reads
    // entry 4, frame 3.
    if (marker.active == 0 || marker.age < kFirstMarkerAge ||
        marker.age - kFirstMarkerAge >= kMarkerFrames.size())
        return {};
    const std::uint64_t frame = kMarkerFrames[marker.age - kFirstMarkerAge];
    const std::uint16_t key = set_key(kMissileSets, kMarkerKind);
    if (!has_set(sprites, key, frame)) return {};
    return {frame, marker.x, marker.y, 0, key, kPlainBase, kSprite};
}

}  // namespace

// A viewer in slots 0-7 needs its own bit in seen_by. Any other viewer sees every unit under plain
// rules, and under enhanced rules those that at least one player sees.
bool viewer_sees(const world::World& world, std::uint8_t viewer, const world::Unit& u) {
    if (viewer < 8) return bit(u.seen_by, viewer);
    return !world.rules.enhanced || u.seen_by != 0;
}

std::uint8_t colour_base_of(const world::World& world, std::uint8_t owner) {
    // An owner without a player entry is drawn in the sprite's own colours instead of reading past
    // the list.
    if (owner >= world.players.size() || owner >= 16) return kPlainBase;
    const std::uint8_t c = world.players[owner].index;
    // The colour follows the player's index, not the owner's slot. Each index has four palette
    // entries: index 3 gives base 220, and the painter uses 220 to 223.
    if (c <= 6) return static_cast<std::uint8_t>(208 + 4 * c);
    if (c == 7 || c == 15) return 12;
    return kPlainBase;
}

std::optional<std::pair<std::uint8_t, std::uint8_t>> load_sprite(
    const world::World& world, const world::Unit& unit,
    const std::unordered_map<std::uint32_t, game::UnitState>* unit_states) {
    using Load = std::pair<std::uint8_t, std::uint8_t>;
    // The result is the kind and id of the sheet to draw in place of the unit's own; an empty one
    // means the unit keeps its own sheet.
    if (unit.dying) return std::nullopt;
    if (unit_states) {
        // An entry here is final, and the world's own carrying state is not consulted. Set 2 is
        // the kind of the ordinary unit sheets, so it means no replacement.
        if (auto it = unit_states->find(unit.id); it != unit_states->end()) {
            if (it->second.appearance_set == 2) return std::nullopt;
            return Load{it->second.appearance_set, it->second.appearance_variant};
        }
    }
    if (unit.unit_type >= world.unit_types.size()) return std::nullopt;
    const std::uint32_t flags = world.unit_type(unit.unit_type).flags;
    // A type with both flags is treated as a worker, since that flag is tested first.
    const bool worker = (flags & kWorkerFlag) != 0;
    if (!worker && (flags & kTankerFlag) == 0) return std::nullopt;
    constexpr std::array<std::uint32_t, 12> kUnfriendly = {8,  10, 12, 13, 14, 15,
                                                           16, 20, 21, 23, 24, 33};
    // During one of the listed orders a worker shows no load even when carrying; a tanker's choice
    // is the same either way.
    const bool friendly = std::ranges::find(kUnfriendly, unit.order.tag) == kUnfriendly.end();
    const std::uint8_t tanker_kind = unit.unit_type == 26 ? 0 : 1;
    if (friendly) {
        if (!unit.carrying) return std::nullopt;
        // A worker of type 2 carrying Goods gives {0, 0}; another worker type with a different
        // load gives {1, 1}.
        if (worker)
            return Load{
                static_cast<std::uint8_t>(unit.unit_type == 2 ? 0 : 1),
                static_cast<std::uint8_t>(unit.load_kind == world::LoadKind::Goods ? 0 : 1)};
        return Load{tanker_kind, 2};
    }
    if (worker || !unit.carrying) return std::nullopt;
    return Load{tanker_kind, 2};
}

void build_scene(const world::World& world, const SpriteSets& sprites, const MapCanvas& canvas,
                 const ViewInputs& inputs, Scene& scene) {
    // The Scene is reused from frame to frame, so anything left in it would be painted again.
    scene.clear();
    const Reach reach = reach_of(canvas, sprites);
    const Viewer v{world.viewer(),
                   world.view.show_all != 0 || (world.cheat_flags & kSeeEverything) != 0,
                   world.view.show_all != 0};
    // 1-2. The ground list: remembered ruins, then the buildings in draw order.
    if (!v.show_flag) add_ruins(world, sprites, scene);
    // The list may hold null entries, so both loops below test before they read.
    const std::span<const world::Unit* const> units = world.draw_units();
    // Only the building's picture is listed here. The same building comes up again in the unit
    // loop for its outline, fire and bar, which therefore lie over all ground pictures.
    for (const world::Unit* u : units)
        if (u && u->is_building && present(*u)) add_building(world, sprites, v, reach, *u, scene);
    // 3-4. The units shown: ground units, then flyers, each in draw order.
    for (const bool air : {false, true}) {
        // Each unit matches exactly one of the two passes, so it is entered, or noted for its
        // flash, only once.
        for (const world::Unit* u : units) {
            if (!u || (u->layer == world::Layer::Air) != air) continue;
            if (shown(v, world, *u))
                add_unit(world, sprites, v, reach, inputs, *u, scene);
            else
                note_unshown(*u, scene);
        }
    }
    // 5-10.
    add_missiles(world, sprites, v, reach, scene);
    add_rally_flags(world, inputs, scene);
    add_waypoints(world, inputs, scene);
    // Either form of show-all leaves the fog out; otherwise has_fog tells the painter that the
    // list was collected for this frame.
    if (!v.show_all) {
        fog::collect(world, scene.fog);
        scene.has_fog = true;
    }
    scene.order_marker = marker_of(sprites, inputs.order_marker);
    // Copied as it is, unclipped; the driver decides whether there is a box.
    scene.drag_box = inputs.drag_box;
}

}  // namespace kh::view
