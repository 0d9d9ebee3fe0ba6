// One unit or building. It is named by its id across ticks (never reused) and by its key
// inside a tick (reused once the unit is gone). The fields are declared in their stored
// order (sim/save/unit.h), but for the few the spawn scans read together; default values are
// those every new unit starts with.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "base/codec.h"
#include "base/point.h"
#include "sim/world/order.h"

namespace kh::world {

// The largest footprint side a unit has; spawning holds a type's size to 1..8.
inline constexpr std::uint16_t kMaxFootprintSide = 8;

// The occupant grid a unit stands in.
enum class Layer : std::uint8_t { Ground = 0, Sea = 1, Air = 2 };
constexpr std::uint32_t codec_variant_count(Layer) { return 3; }
// The layer of a unit type's flag word: flyers, ships and buildings on water patches.
Layer layer_of(std::uint32_t type_flags);

// The kind of goods a unit works with.
enum class LoadKind : std::uint8_t { None = 0, Goods = 1, Lumber = 2 };
constexpr std::uint32_t codec_variant_count(LoadKind) { return 3; }

// The hold state of a unit's animation (also called the selection state): a held unit
// freezes at the end of its current animation cycle.
enum class AnimState : std::uint8_t {
    Free = 0,
    Holding = 1,    // freezes at the end of the cycle
    Held = 2,       // frozen
    Releasing = 3,  // takes no script step this tick, then runs free
};
constexpr std::uint32_t codec_variant_count(AnimState) { return 4; }

// A building under construction.
struct ConstructionJob {
    std::uint32_t total = 0;
    std::uint32_t hp_target = 0;
    std::uint32_t steps_done = 0;
    std::uint32_t hp_given = 0;

    friend bool operator==(const ConstructionJob&, const ConstructionJob&) = default;
    KH_RECORD(total, hp_target, steps_done, hp_given)
};

enum class ProductionKind : std::uint8_t {
    Train = 0,
    UpgradeBuilding = 1,
    Research = 2,
    ResearchSpell = 3,
};
constexpr std::uint32_t codec_variant_count(ProductionKind) { return 4; }

// A building's running production job.
struct ProductionJob {
    ProductionKind kind = ProductionKind::Train;
    std::uint8_t item = 0;
    std::uint16_t total = 0;
    std::uint16_t done = 0;
    bool animating = false;
    bool stop_requested = false;

    friend bool operator==(const ProductionJob&, const ProductionJob&) = default;
    KH_RECORD(kind, item, total, done, animating, stop_requested)
};

// A worker's job, kept by the computer players' worker rules.
struct NoWorkerJob {
    friend bool operator==(const NoWorkerJob&, const NoWorkerJob&) = default;
    KH_RECORD()
};
struct RepairJob {
    friend bool operator==(const RepairJob&, const RepairJob&) = default;
    KH_RECORD()
};
struct GoldJob {
    friend bool operator==(const GoldJob&, const GoldJob&) = default;
    KH_RECORD()
};
struct LumberJob {
    friend bool operator==(const LumberJob&, const LumberJob&) = default;
    KH_RECORD()
};
struct BuildJob {
    std::uint8_t building_type = 0;
    Point site;
    friend bool operator==(const BuildJob&, const BuildJob&) = default;
    KH_RECORD(building_type, site)
};
struct PlannedBuildJob {  // a building of the computer player's plan
    std::uint8_t building_type = 0;
    Point site;
    friend bool operator==(const PlannedBuildJob&, const PlannedBuildJob&) = default;
    KH_RECORD(building_type, site)
};
using WorkerJob =
    std::variant<NoWorkerJob, RepairJob, GoldJob, LumberJob, BuildJob, PlannedBuildJob>;

// What a computer player's unit is set to do.
enum class UnitAiMode : std::uint8_t {
    None = 0,
    Guard = 1,
    Wave = 2,
    Transport = 3,
    Roam = 4,
    Unused = 5,
    SeaPatrol = 6,
    Escort = 7,
};
constexpr std::uint32_t codec_variant_count(UnitAiMode) { return 8; }

// The computer players' record of one unit.
struct UnitAi {
    UnitAiMode ai_mode = UnitAiMode::None;               // also called ai_task_kind
    std::optional<Point> ai_goal;                        // also called ai_task
    std::uint16_t ai_goal_area = 0;                      // also called ai_area
    std::uint8_t needs_transport = 0;                    // also called ai_area_set
    std::optional<std::uint32_t> waiting_for_transport;  // also called ai_group

    friend bool operator==(const UnitAi&, const UnitAi&) = default;
    KH_RECORD(ai_mode, ai_goal, ai_goal_area, needs_transport, waiting_for_transport)
};

// How a building looked when the viewing player last saw it.
struct FogLook {
    std::uint8_t shown_type = 0;
    std::uint8_t progress_flag = 0;
    std::uint8_t facing = 0;

    friend bool operator==(const FogLook&, const FogLook&) = default;
    KH_RECORD(shown_type, progress_flag, facing)
};

class UnitTable;

// The unit a unit remembers (its last attacker), by id. Anyone may read or clear it; only the
// unit table sets it (UnitTable::set_link), so that the table's index of the units naming
// each id misses none of them. A unit's links are stored and hashed as the bare optional id.
class UnitLink {
  public:
    UnitLink() = default;
    UnitLink(const UnitLink&) = default;
    // Not assignable: a whole-unit assignment would set a link behind the table's back.
    UnitLink& operator=(const UnitLink&) = delete;

    explicit operator bool() const { return target_.has_value(); }
    bool has_value() const { return target_.has_value(); }
    std::uint32_t operator*() const { return *target_; }
    const std::optional<std::uint32_t>& get() const { return target_; }
    void reset() { target_.reset(); }

    friend bool operator==(const UnitLink&, const UnitLink&) = default;
    friend bool operator==(const UnitLink& p, std::uint32_t id) { return p.target_ == id; }
    friend bool operator==(const UnitLink& p, std::nullopt_t) { return !p.target_; }

    // For the stored form only: restoring fills free-standing units, which the table indexes
    // as they go in.
    KH_RECORD(target_)

  private:
    friend class UnitTable;
    std::optional<std::uint32_t> target_;
};

// A unit's type. Anyone may read it (it reads as the bare type number) or give it to a unit
// being made (Unit::of_type); only the unit table changes it (UnitTable::set_type), so that
// the types the table keeps by key stay true. Stored and hashed as the bare byte.
class UnitTypeId {
  public:
    constexpr UnitTypeId() = default;
    constexpr UnitTypeId(std::uint8_t type) : type_(type) {}  // NOLINT: implicit on purpose
    UnitTypeId(const UnitTypeId&) = default;
    // Not assignable: a type changed behind the table's back would leave its copy stale.
    UnitTypeId& operator=(const UnitTypeId&) = delete;

    constexpr operator std::uint8_t() const { return type_; }  // NOLINT: implicit on purpose
    constexpr std::uint8_t get() const { return type_; }

    // For the stored form only: restoring fills free-standing units, whose types the table
    // reads as they go in.
    KH_RECORD(type_)

  private:
    friend class UnitTable;
    friend struct Unit;
    std::uint8_t type_ = 0;
};

// Where a unit is drawn, in pixels (it moves between tiles during movement). Anyone may read
// it; once the unit is in the table only the table moves it (UnitTable::set_pixel), so that
// the table knows when any unit moved and the draw order's search can trust the rows it
// read. It is stored and hashed as the bare point.
class UnitPixel {
  public:
    UnitPixel() = default;
    constexpr UnitPixel(Point p) : p_(p) {}
    UnitPixel(const UnitPixel&) = default;
    // Not assignable: a move would go past the table.
    UnitPixel& operator=(const UnitPixel&) = delete;

    // Places a unit that is not in a table yet (one being made); units in the table move
    // through UnitTable::set_pixel.
    void place_new(Point p) { p_ = p; }

    constexpr std::int32_t x() const { return p_.x; }
    constexpr std::int32_t y() const { return p_.y; }
    constexpr const Point& point() const { return p_; }
    constexpr operator const Point&() const { return p_; }

    friend constexpr bool operator==(const UnitPixel&, const UnitPixel&) = default;
    friend constexpr bool operator==(const UnitPixel& p, const Point& q) { return p.p_ == q; }

    KH_RECORD(p_)

  private:
    friend class UnitTable;
    Point p_;
};

// A reference kept by the unit rules: a unit id or a tile.
using TaskLink = std::variant<std::uint32_t, Point>;
// An order to resume: a patrol (far end, near end) or an attack-move (goal).
using Resume = std::variant<std::pair<Point, Point>, Point>;

struct Unit {
    // Read by the tick's passes over every unit: kept together, so that each pass reads
    // few of a unit's cache lines.
    std::uint32_t id = 0;
    std::uint16_t key = 0;
    UnitTypeId unit_type;
    std::uint8_t owner = 0;
    Point tile;
    UnitPixel pixel;
    // Read beside the pixel row by the scans of every unit a spawn makes.
    bool dying = false;
    std::uint8_t facing = 0;  // direction 0-7
    Layer layer = Layer::Ground;
    std::uint8_t width = 1;  // footprint in tiles
    std::uint8_t height = 1;
    bool is_building = false;
    bool inside = false;    // inside a transport or building, not on the map
    bool carrying = false;  // holds goods
    std::uint16_t hit_points = 0;
    // The animation: script position, ticks to the next step, stage and progress flag.
    std::uint16_t anim_pos = 0;
    std::uint8_t anim_wait = 1;      // also called the animation control
    std::uint8_t anim_stage = 2;     // the animation number; kRemoved marks the unit for removal
    std::uint8_t progress_flag = 0;  // also called the busy-graphic byte
    std::int16_t jitter = 0;         // also called the speed modifier
    AnimState anim_state = AnimState::Free;
    // The sprite frame the animation shows. Not stored (0 after loading) and left out of
    // the state hash: only the picture depends on it.
    std::uint8_t frame = 0;
    std::uint16_t attack_delay = 0;  // ticks before the next strike
    std::uint16_t effect_timer_1 = 0;
    std::uint16_t protection_timer = 0;
    std::uint16_t invisibility_timer = 0;  // not 0: invisible
    std::uint16_t effect_timer_4 = 0;
    std::uint8_t mana = 0;  // or the life left of a decaying unit, or construction progress
    std::uint8_t mana_timer = 0;
    bool decays = false;
    std::uint8_t decay_timer = 0;
    bool corpse_stage = false;
    bool remains_stage = false;
    bool corpse_start = false;        // asks the step to begin the corpse stage
    bool quiet_removal = false;       // removed without the usual death effects
    std::uint8_t hit_flag = 0;        // cleared every tick by the upkeep
    std::uint8_t seen_by = 0xff;      // bit p: player p may see the unit
    std::uint8_t hidden_from = 0xff;  // bit p: player p does not see the unit now
    std::uint8_t flash_timer = 0;     // view state: left out of the state hash
    bool rescuable = false;
    std::uint8_t resume_countdown = 0;  // also called the post delay
    bool strike_guard = false;
    bool hit_mark = false;  // view state: left out of the state hash
    bool chasing = false;
    std::optional<FogLook> fog_look;  // view state: left out of the state hash
    std::optional<ConstructionJob> construction;
    std::optional<Resume> resume;  // also called the post
    // The rest, read by the rules of a unit at work.
    std::uint32_t serial = 0;  // creation serial; left out of the state hash
    UnitLink linked_unit;      // also called the remembered attacker
    std::uint32_t amount = 0;  // resources held (gold mine, oil patch, platform)
    LoadKind load_kind = LoadKind::None;
    std::optional<TaskLink> task_link;  // also called harvest memory
    std::uint8_t rule_byte_1 = 0;
    std::uint8_t rule_byte_2 = 0;
    Order order;
    std::uint8_t anim_offset = 0;  // the bobbing counter of ships and flyers
    std::vector<Point> path_points;
    std::uint16_t rule_word = 0;            // the blocked counter: refused movement steps
    std::optional<Order> next_order;        // also called the follow-up slot
    std::optional<std::uint32_t> rule_ref;  // the landing target
    std::array<Point, 2> rule_points{};     // the landing goal, then the landing point
    bool landing = false;                   // cleared when a player orders the unit
    bool rule_byte_3 = false;               // the single-step flag of a landing
    bool rule_byte_4 = false;               // unload on arrival
    std::array<std::optional<std::uint32_t>, 6> passengers{};
    std::int16_t build_progress = 0;          // construction progress in ticks
    std::optional<ProductionJob> appearance;  // the production job
    bool active = false;
    WorkerJob rule_state;  // the worker job
    UnitAi ai;
    // The training AI's counter of a building; of a mobile unit, the order counter (the
    // column of its goal). The two roles never meet in one unit.
    std::uint16_t training_count = 0;
    std::uint8_t first_owner = 0;
    std::uint8_t rule_byte_5 = 0;  // follow_up_given: the follow-up slot holds the order given last
    std::uint8_t rule_byte_6 = 0;  // the bobbing phase of ships and flyers
    std::optional<std::uint16_t> rule_opt_word;
    std::optional<Order> pending_order;
    bool came_out = false;

    static constexpr std::uint8_t kRemoved = 0xff;  // the anim_stage of a removed unit

    // A new unit of the type, not yet in a table; every other field at its starting value.
    static Unit of_type(std::uint8_t type) {
        Unit u;
        u.unit_type.type_ = type;
        return u;
    }

    bool is_removed() const { return anim_stage == kRemoved; }

    // Tiles from (x, y) to the unit: to its top-left tile from the left or above, to its far
    // edge from beyond it, and to its middle column or row from over its even part.
    std::uint32_t distance_to(std::int32_t x, std::int32_t y) const;

    friend bool operator==(const Unit&, const Unit&) = default;
};

}  // namespace kh::world
