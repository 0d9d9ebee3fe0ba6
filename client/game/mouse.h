// The pointer on the game screen: which units lie under a map point or in a box, which unit
// an order aims at, and what a click, a drag box, a double click or a control group makes
// of the local player's selection. A `PointerContext` is a snapshot of the world taken for
// one pointer action and dropped after it; nothing here changes the world.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "client/core/cursor.h"
#include "client/game/layout.h"
#include "client/game/mapview.h"
#include "client/game/view_sprites.h"
#include "client/shell/queries.h"
#include "sim/world/command.h"

namespace kh::world {
struct World;
struct Unit;
}  // namespace kh::world

namespace kh::view {
struct TileBounds;
}

namespace kh::mouse {

// A unit as a pointer action sees it, copied out of the world for one viewer.
struct UnitView {
    std::int32_t x = 0;  // the top-left corner of the footprint, in map pixels
    std::int32_t y = 0;
    std::int32_t tile_x = 0;
    std::int32_t tile_y = 0;
    std::uint32_t box_w = 0;  // the selection box, in map pixels
    std::uint32_t box_h = 0;
    std::uint32_t id = 0;
    std::uint8_t width = 1;  // the footprint, in tiles
    std::uint8_t height = 1;
    std::uint8_t type = 0;
    std::uint8_t owner = 0;
    bool air = false;
    bool building = false;
    bool mobile = false;
    bool dying = false;
    bool hidden = false;      // inside a transport or a building
    bool remembered = false;  // the viewer sees only the image it remembers
    bool seen = false;
    bool occupied = false;  // entering or inside a building, or being built into one
    bool box_selectable = false;

    // A type past the table gives an empty box and no type flags.
    static UnitView of_unit(const world::World& world, const world::Unit& unit,
                            std::uint8_t viewer);

    friend bool operator==(const UnitView&, const UnitView&) = default;
};

// A selection box by its edges, all of them inside it.
struct Box {
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int64_t right = 0;
    std::int64_t bottom = 0;

    bool contains(std::int64_t x, std::int64_t y) const {
        return left <= x && x <= right && top <= y && y <= bottom;
    }
    bool meets(const Box& o) const {
        return left <= o.right && right >= o.left && top <= o.bottom && bottom >= o.top;
    }
    friend bool operator==(const Box&, const Box&) = default;
};
Box box_of(const UnitView& view);

// The unit filters of the selection rules.
bool pickable(const UnitView& view, bool enhanced);
bool clickable(const UnitView& view);
bool own_selectable(const UnitView& view, std::uint8_t viewer);

// Tiles to view indexes: open addressing over the packed tile pair. It is only ever looked
// up, so its order is nobody's business.
class TileMap {
  public:
    void reserve(std::size_t entries);
    // Enters the index at the tile unless the tile holds one already.
    void insert_first(std::int32_t x, std::int32_t y, std::uint32_t index);
    std::optional<std::uint32_t> find(std::int64_t x, std::int64_t y) const;

  private:
    struct Slot {
        std::uint64_t key = 0;
        std::uint32_t index = kEmpty;
    };
    static constexpr std::uint32_t kEmpty = UINT32_MAX;
    std::size_t home(std::uint64_t key) const;
    std::vector<Slot> slots_;  // a power of two long, never more than half full
    std::size_t size_ = 0;
};

// Whether the map point hits a pixel of the unit's sprite: false without sprite sets, for a
// unit that is gone or whose type has no set, and for a frame past the set.
bool sprite_hit(const world::World& world, const view::SpriteSets* sprites, const UnitView& view,
                std::int32_t x, std::int32_t y);

// What one pointer action knows of the world.
struct PointerContext {
    std::vector<UnitView> views;  // one per unit, in the order of the world's unit list
    TileMap ground_tiles;
    TileMap air_tiles;
    std::int32_t view_x0 = 0;  // the visible map pixels, all edges inclusive
    std::int32_t view_y0 = 0;
    std::int32_t view_x1 = 0;
    std::int32_t view_y1 = 0;
    std::uint32_t map_width = 0;  // in tiles
    std::uint32_t map_height = 0;
    std::uint64_t selection_limit = 9;
    std::int32_t view_width = 0;  // the visible width in whole tiles
    std::uint8_t viewer = 0;
    bool enhanced = true;
    std::function<bool(const UnitView&, std::int32_t, std::int32_t)> sprite_hit_test;

    // The world must outlive the context: the sprite test and the id lookups read it.
    static PointerContext build(const world::World& world, std::uint8_t viewer,
                                const view::TileBounds& visible, const view::SpriteSets* sprites);
    void index_tiles();

    // The ids of the units under the point, the unit under it first; at most 9.
    std::vector<std::uint32_t> units_at(std::int32_t x, std::int32_t y) const;
    // The unit an order given at the point of tile (tx, ty) aims at.
    std::optional<std::uint32_t> order_target(const world::World& world, float x, float y,
                                              std::int32_t tx, std::int32_t ty) const;
    // The clicked unit and the viewer's units of its type around it in view, nearest rings
    // first, up to the selection limit.
    std::vector<std::uint32_t> same_type_nearby(const UnitView& clicked) const;

    // The view of the unit with this id, if the unit was there when the context was built.
    const UnitView* view_of(std::uint32_t id) const;
    Box view_box() const { return {view_x0, view_y0, view_x1, view_y1}; }

  private:
    // Indexes into `views` of the units under the point, as units_at gives them.
    std::vector<std::uint32_t> indexes_at(std::int32_t x, std::int32_t y) const;
    const world::World* world_ = nullptr;
};

// The last 16 selections of more than one unit, for the Alt-click.
struct SelectionMemory {
    static constexpr std::size_t kSlots = 16;
    struct Slot {
        std::vector<std::uint32_t> ids;
        std::uint64_t stamp = 0;  // the counter when it was last stored or recalled
        friend bool operator==(const Slot&, const Slot&) = default;
    };
    std::array<Slot, kSlots> slots{};
    std::uint64_t counter = 0;

    // Stores the list in the first empty slot, else in the least recently used one, after
    // taking its ids out of every slot.
    void remember(std::span<const std::uint32_t> ids);
    // The stored list that holds the id, which counts as used.
    std::optional<std::vector<std::uint32_t>> recall_with(std::uint32_t id);

    friend bool operator==(const SelectionMemory&, const SelectionMemory&) = default;
};

// What a left release on the map was: its points in map pixels, the modifiers (Shift and
// Ctrl as held at the press, Alt at the release) and, for a touch tap, the tap radius.
struct Release {
    float press_x = 0;
    float press_y = 0;
    float release_x = 0;
    float release_y = 0;
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool double_click = false;
    std::optional<std::int32_t> tap_radius;
};

// A new selection and whether the click voice plays; none: the selection stays.
struct Selected {
    std::vector<std::uint32_t> ids;
    bool voice = false;
    friend bool operator==(const Selected&, const Selected&) = default;
};

std::optional<Selected> release_select(const world::World& world, std::uint8_t viewer,
                                       const view::SpriteSets* sprites,
                                       const view::TileBounds& visible, const Release& release,
                                       std::span<const std::uint32_t> selection,
                                       SelectionMemory& memory);

// The ids whose views exist and belong to the viewer, in order.
std::vector<std::uint32_t> own_selected(std::span<const std::uint32_t> ids,
                                        const PointerContext& context);

// ---- Control groups

inline constexpr std::uint8_t kSetGroup = 0;
inline constexpr std::uint8_t kRecallGroup = 1;
inline constexpr std::uint8_t kShowGroup = 2;
inline constexpr std::uint64_t kGroupDoublePress = 500;  // ms: a second press moves the camera

// A group key press: its group and the core's running time in milliseconds.
struct GroupKey {
    std::uint8_t group = 0;
    std::uint64_t time = 0;
    friend bool operator==(const GroupKey&, const GroupKey&) = default;
};

// What a group key press does: the command to send, the tile the camera centres on, the new
// local selection and the key press to keep in place of the last one.
struct GroupOutcome {
    std::optional<world::Command> command;
    std::optional<std::array<std::int32_t, 2>> camera;
    std::optional<std::vector<std::uint32_t>> selection;
    std::optional<GroupKey> key;
};

struct GroupPress {
    std::uint8_t player = 0;
    std::uint8_t mode = kSetGroup;
    std::uint8_t group = 0;
    bool targeting = false;  // the command card is choosing a target or a site
    std::uint64_t time = 0;
};
GroupOutcome group_selection(const PointerContext& context, std::span<const std::uint32_t> members,
                             const GroupPress& press, const std::optional<GroupKey>& last_key);
// The members a recall selects: with a view, not dying, hidden or occupied, and in a group
// of two or more own and box-selectable.
std::vector<std::uint32_t> group_members(std::span<const std::uint32_t> members,
                                         const PointerContext& context);
// The members the camera looks at: with a view, neither dying nor hidden.
std::vector<std::uint32_t> group_members_for_camera(std::span<const std::uint32_t> members,
                                                    const PointerContext& context);
// The mean tile of the listed units that have a view, toward zero; none without any.
std::optional<std::array<std::int32_t, 2>> group_centre(std::span<const std::uint32_t> ids,
                                                        const PointerContext& context);

// The first unit under the map point (x, y) for the viewer.
std::optional<std::uint32_t> hovered_unit(const world::World& world, std::uint8_t viewer,
                                          const view::SpriteSets& sprites,
                                          const view::TileBounds& visible, float x, float y);

// Whether any unit lies under the map point (x, y) for the viewer.
bool unit_under_pointer(const world::World& world, std::uint8_t viewer,
                        const view::SpriteSets& sprites, const view::TileBounds& visible, float x,
                        float y);

// The owners of the units under the map point, in the order units_at finds them.
std::vector<std::uint8_t> owners_under_pointer(const world::World& world, std::uint8_t viewer,
                                               const view::SpriteSets& sprites,
                                               const view::TileBounds& visible, float x, float y);

// The squared distance from a point to a box, 0 inside it; each axis's gap is held where
// the sum of two squares still fits.
std::int64_t square_distance(const Box& box, std::int64_t x, std::int64_t y);

// ---- The pointer on the game screen

// The pointer's position on the frame picture, held inside it; none while the pointer is in
// no window.
std::optional<sdl::PicturePoint> pointer_in_picture(const input::Input& input);
// The map point under the pointer, by the camera of the frame shown; none without a pointer
// or before the map area is known and a frame was shown.
std::optional<std::array<float, 2>> pointer_map_point(const input::Input& input,
                                                      const game::MapView& view);
// The pointer lies in the map view; false before the layout is computed.
bool pointer_in_viewport(const game::Layout& layout, const input::Input& input);

// The screen regions, tested in this order.
enum class Region : std::uint8_t { Minimap = 0, SidePanel = 1, Map = 2, Elsewhere = 3 };
Region pointer_region(const game::Layout& layout, std::int32_t x, std::int32_t y);

// What the cursor is over, and what the command card waits for.
enum class CursorClass : std::uint8_t { Map = 0, Minimap = 1, Other = 2 };
enum class Targeting : std::uint8_t { None = 0, Target = 1, Place = 2 };
// Kinds 0-8 and 10 wait for a target, 11 for a building site.
Targeting targeting_of(std::uint8_t card_kind);

core::Cursor choose_cursor(std::span<const std::uint8_t> owners, std::array<std::int8_t, 2> edge,
                           std::uint8_t viewer, CursorClass where, Targeting mode, bool waiting,
                           bool paused);

// Whether a selected unit may take part in an attack-move; a unit that is gone has none.
struct FightingFlags {
    bool owned = false;
    bool attacks = false;
    bool worker = false;
    bool building = false;
    friend bool operator==(const FightingFlags&, const FightingFlags&) = default;
};
FightingFlags fighting_flags(const world::World& world, std::uint8_t player, std::uint32_t id);

// A left press on the map that waits for its release, and the press before it for the
// double click. Points in map pixels, times in seconds of the core's running time.
struct MapPress {
    bool down = false;
    float x = 0;
    float y = 0;
    bool shift = false;
    bool ctrl = false;
    bool double_click = false;
    struct Previous {
        double time = 0;
        float x = 0;
        float y = 0;
        friend bool operator==(const Previous&, const Previous&) = default;
    };
    std::optional<Previous> previous;
    friend bool operator==(const MapPress&, const MapPress&) = default;
};

inline constexpr double kDoubleClickSeconds = 0.5;
inline constexpr float kDoubleClickPixels = 4;
// Remembers a press at the map point; it is a double click only under the Enhanced rules.
void remember_press(MapPress& press, float x, float y, double time, bool shift, bool ctrl,
                    bool enhanced);

}  // namespace kh::mouse
