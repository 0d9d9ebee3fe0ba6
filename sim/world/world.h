// The whole state of one running game. It changes only through commands and ticks, run in
// the same order on every machine, so every field is deterministic state unless it sits
// in `view` (what this machine's viewer sees and hears) or is marked otherwise.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/point.h"
#include "formats/aiscript.h"
#include "formats/script.h"
#include "formats/udta.h"
#include "formats/ugrd.h"
#include "sim/terrain.h"
#include "sim/world/ai_state.h"
#include "sim/world/command.h"
#include "sim/world/draw_order.h"
#include "sim/world/events.h"
#include "sim/world/groups.h"
#include "sim/world/jobs.h"
#include "sim/world/markers.h"
#include "sim/world/missile.h"
#include "sim/world/objective.h"
#include "sim/world/order.h"
#include "sim/world/owner_lists.h"
#include "sim/world/player.h"
#include "sim/world/rng.h"
#include "sim/world/rules.h"
#include "sim/world/unit.h"
#include "sim/world/unit_table.h"
#include "sim/world/view_state.h"
#include "sim/world/vision_grid.h"

namespace kh::world {

using udta::UnitType;
using ugrd::Upgrade;

// Table sizes of the two rule sets.
inline constexpr std::uint16_t kEnhancedUnits = 1600;
inline constexpr std::uint16_t kEnhancedMissiles = 400;
inline constexpr std::uint16_t kClassicUnits = 600;
inline constexpr std::uint16_t kClassicMissiles = 200;
inline constexpr std::size_t kGroundMarkers = 50;

// Where a command being applied came from, read when an order is given.
enum class CommandOrigin : std::uint8_t {
    None = 0,
    Direct = 1,  // applied while the shift-queue extra is on: the unit's queue is discarded
    Queued = 2,  // the inner command of Command::Queued: appended to the unit's queue
};

// A player's starting spells and upgrade levels, carried into the next campaign mission.
struct MissionCarry {
    std::uint32_t spells = 0;
    std::array<std::uint8_t, 11> upgrade_levels{};
    friend bool operator==(const MissionCarry&, const MissionCarry&) = default;
};

// Values worked out from the shared scripts alone, kept with the scripts they came from so
// that a world holding the same scripts need not work them out again. Derived state: never
// a difference between two worlds.
struct ScriptDerived {
    std::shared_ptr<const script::UnitScripts> of;
    std::vector<std::uint32_t> values;
    friend bool operator==(const ScriptDerived&, const ScriptDerived&) { return true; }
};

// Per tile: the id of the unit standing there, if any.
using OccupantGrid = std::vector<std::optional<std::uint32_t>>;
using OrderQueue = std::map<std::uint32_t, std::vector<Order>>;

struct World {
    // ---- Time, counters and run flags
    std::uint32_t tick = 0;  // ticks stepped, paused ones too
    Rng rng;
    std::uint32_t next_unit_id = 1;  // ids are never reused
    std::uint32_t next_serial = 1;
    bool paused = false;
    std::uint8_t game_speed = 4;
    CommandOrigin command_origin = CommandOrigin::None;
    bool placing_map_units = false;  // only while the map's units are placed
    bool in_unit_pass = false;       // while the step runs the computer players and the units
    std::uint8_t vision_bits = 0;    // bit p: player p withdrew its own vision from its mask
    std::uint32_t attack_restarts = 0;
    bool combat_reentry = false;
    std::optional<std::uint16_t> current_unit;  // the key the unit pass is working on
    bool game_over = false;
    std::uint32_t victory_countdown = 1;

    // ---- Players
    std::array<Player, kPlayerSlots> players{};
    std::array<std::uint8_t, kPlayerSlots> pause_allowance{};  // pauses left, Enhanced multiplayer

    // ---- Tables, never changed after construction
    std::vector<UnitType> unit_types;
    std::vector<Upgrade> upgrades;
    std::vector<std::uint8_t> move_steps;         // per type: tiles one move cycle advances, 0-2
    std::vector<std::uint16_t> attack_intervals;  // per type: ticks between strikes
    std::shared_ptr<const script::UnitScripts> scripts;  // shared read-only with the client
    mutable ScriptDerived weighed_cycles;  // the attack AI's cycles of the types it weighs

    // ---- Units
    UnitTable units;  // sorted by key, with the id → key map
    OwnerLists owner_lists;
    std::uint64_t unit_limit = kEnhancedUnits;  // also the range of the caster AI's key draws
    std::uint64_t missile_limit = kEnhancedMissiles;
    DrawOrder draw_order;                        // unit ids by pixel row, top first
    std::map<std::uint16_t, FogMark> fog_marks;  // by key; dropped when the key is taken again

    // ---- Map
    terrain::Terrain terrain;
    OccupantGrid ground_occupants;
    OccupantGrid air_occupants;
    vision::VisionGrid vision;  // its corner grids, generation and viewer are view state

    // ---- Orders, production and selection
    std::map<std::uint32_t, std::vector<QueuedJob>> production_queues;  // by building id
    std::map<std::uint32_t, RallyPoint> rally_points;                   // by building id
    OrderQueue order_queue;                                  // unit id → orders queued with shift
    std::map<std::uint32_t, OrderMemoryEntry> order_memory;  // kept by the order update
    std::map<std::uint32_t, Order> interrupted_orders;       // kept by combat
    std::array<GroupBlock, kPlayerSlots> groups{};
    std::array<std::vector<std::uint32_t>, kPlayerSlots> selection_overflow{};  // past 9 slots
    std::optional<std::uint32_t> last_queued_unit;
    std::array<GroundMarker, kGroundMarkers> ground_markers{};

    // ---- Missiles: a fixed table, never reallocated during play
    std::vector<Missile> missiles;

    // ---- Rules, cheats and campaign
    Rules rules;
    std::uint32_t cheat_flags = 0;
    // Kept equal to cheat bits 3, 5, 6, 7, 8, 12, 13 and 15, in this order.
    std::array<bool, 8> cheat_switches{};
    // Two stored switches that the cheat word does not set.
    bool world_switch_a = false;
    bool world_switch_b = false;
    bool tech_requirements = true;  // building prerequisites are enforced
    bool fog_of_war = true;
    std::optional<std::uint8_t> campaign_entry;  // 0-51 in a campaign game
    victory::Objective objective;
    std::optional<std::uint16_t> objective_area;  // the area of the mission's circle of power
    victory::Objective saved_objective;
    std::optional<std::array<MissionCarry, kPlayerSlots>> mission_carry;

    // ---- Computer players
    std::array<AiState, kPlayableSlots> ai_players{};
    std::array<std::array<std::uint32_t, 11>, kPlayableSlots> ai_totals{};
    std::array<std::array<std::uint32_t, 3>, kPlayableSlots> ai_counts{};  // land, sea, air
    AttackAiState sector_map;
    std::shared_ptr<const aiscript::AiScripts> ai_tables;  // set by the computer players' start
    // Counters of the caster AI that no rule reads: neither stored nor hashed.
    std::map<std::pair<std::uint8_t, std::uint8_t>, std::uint32_t> ai_cast_counts;
    std::array<std::uint32_t, kPlayableSlots> caster_fallbacks{};

    // ---- Events, drained by the client after each step
    std::vector<GameEvent> game_events;

    // ---- What this machine's viewer sees and hears (sound events included)
    ViewState view;

    // ---- Construction and table sizes

    // The world of a map with every field at its value at construction: Enhanced table
    // sizes, ring 14 holding the keys 1599 down to 0. The type tables measured from the
    // scripts (move_steps, attack_intervals) are all 0; world construction measures them.
    static World with_tables(terrain::Terrain terrain, std::vector<UnitType> unit_types,
                             std::shared_ptr<const script::UnitScripts> scripts,
                             std::uint32_t seed);
    // The unit keys and missile slots of the rule set, rebuilt empty.
    void set_table_sizes(bool enhanced);

    // ---- The only ways the world changes during play (sim/step.cpp)

    // Applies a list of commands in list order; the tick counter is not touched.
    void apply_commands(std::span<const Command> commands);
    // Applies the cycle's commands and advances the world by one tick.
    void step(std::span<const Command> commands);

    // ---- Units

    // The type row of t; a type past the table reads as a row of zeros.
    const UnitType& unit_type(std::uint8_t t) const { return udta::lookup(unit_types, t); }
    Unit* find_unit(std::uint32_t id);
    const Unit* find_unit(std::uint32_t id) const;
    std::optional<std::size_t> unit_index(std::uint32_t id) const { return units.index_of(id); }

    // Puts a new unit into the draw order and the unit list, dropping the stale ids of its
    // key and handing their links over to it. Returns its index.
    std::size_t insert_unit(Unit unit);
    // Puts the unit on its tiles at (x, y) or takes it off; taking it off clears only the
    // cells that name it.
    void set_occupant(const Unit& unit, std::int32_t x, std::int32_t y, bool place,
                      std::uint32_t id);
    // The end of a tick: the units marked removed leave the draw order and the unit list.
    void remove_marked_units();
    // Sorts the draw order by depth as sort_ids_by_depth does, the index of its units
    // following the entries that move.
    void sort_draw_order();

    // ---- Voices and events

    // The slot whose view this machine shows.
    std::uint8_t viewer() const { return vision.viewer; }
    // A unit's spoken response to an order, for the viewing player's units only.
    void push_unit_event(std::uint32_t id);
    // A unit's alert at (x, y), for the viewing player's units only.
    void push_unit_alert(std::uint32_t id, std::int32_t x, std::int32_t y);
    std::vector<GameEvent> take_game_events() { return std::exchange(game_events, {}); }
    std::vector<SoundEvent> take_sound_events() { return std::exchange(view.sound_events, {}); }

    // The unit of each draw-order entry, null where the id names no unit, for scans over
    // the draw order that would otherwise look every entry up.
    std::span<const Unit* const> draw_units() const { return draw_index_.units(*this); }

    // Where the unit of a draw-order entry stands, as the target search's scan reads it:
    // its pixel row, its footprint's first and last tiles and its owner; when the entry
    // names no unit or a dying one, the lowest row and a footprint that meets no square.
    struct ScanPlace {
        std::int32_t row;
        std::int32_t x0, y0, x1, y1;
        std::uint8_t owner;
        friend bool operator==(const ScanPlace&, const ScanPlace&) = default;
    };
    // The draw order's units and their places, entry for entry, kept as units move.
    struct TargetScan {
        std::span<const Unit* const> units;
        std::span<const ScanPlace> places;
    };
    TargetScan target_scan() const { return draw_index_.scan(*this); }
    // The draw order's units as the last target_entries read them, entry for entry.
    std::span<const Unit* const> target_units() const { return draw_index_.scanned_units(); }
    static ScanPlace scan_place(const Unit* u);

    // What a target search reads of the draw order: from the first entry whose row is not
    // below `low` (by binary search over the entries' rows) up to the first entry after it
    // whose row is above `high`, the entries whose footprints start on a row in [y0, y1]
    // (y0 <= y1), meet the columns [left, right] and end on a row not above `top`.
    struct PlaceWindow {
        std::int32_t low, high;
        std::int32_t y0, y1;
        std::int32_t left, right, top;
    };
    // The draw-order entries of the window whose units' owners are in `owners` (bit o for
    // owner o, bit 16 for every owner from 16 on), in no set order, found through an index
    // of the places by owner and map row; good until the next call.
    static constexpr std::uint32_t kEveryOwner = 0x1ffff;
    // The bit of `owners` that stands for the owner.
    static constexpr std::uint32_t owner_bit(std::uint32_t owner) {
        return 1u << (owner < 16 ? owner : 16);
    }
    std::span<const std::uint32_t> target_entries(const PlaceWindow& window,
                                                  std::uint32_t owners = kEveryOwner) const {
        return draw_index_.entries(*this, window, owners);
    }

    // Field for field; the shared tables compare by identity.
    friend bool operator==(const World&, const World&) = default;

  private:
    // The unit of each draw-order entry, so that a burst of spawns does not look every
    // entry up again. Derived state, rebuilt whenever the draw order or the unit table
    // changed behind it; a copied world starts without it.
    class DrawIndex {
      public:
        DrawIndex() = default;
        DrawIndex(const DrawIndex&) {}
        DrawIndex& operator=(const DrawIndex&) {
            valid_ = false;
            return *this;
        }
        // Derived from the draw order: never a difference between two worlds.
        friend bool operator==(const DrawIndex&, const DrawIndex&) { return true; }

        // The unit of each draw-order entry, rebuilt first when the order or the table
        // changed behind it.
        const std::vector<const Unit*>& units(const World& world);
        // Where a spawn's entry goes: before the first entry whose unit's row is not above
        // `pixel_row`. The entries of the `stale` ids then stop naming a unit.
        std::size_t make_room(const World& world, std::int32_t pixel_row,
                              std::span<const std::uint32_t> stale);
        // Records the new unit's entry at `at`.
        void inserted(const World& world, std::size_t at, const Unit& unit);
        // The entries of the `removed` ids (sorted) are about to leave the draw order, and
        // their units the table: the other entries keep their units and places. False when
        // the index cannot follow, and it rebuilds itself on its next use. `at` is given the
        // entries that go, ascending, where the index knows them, else nothing.
        bool erase(const World& world, std::span<const std::uint32_t> removed,
                   std::vector<std::uint32_t>& at);
        // The draw order and the table have changed as the last erase said.
        void erased(const World& world);
        // Sorts `order`, the world's draw order, by its units' depths, moving the entries'
        // units and places with them; false, changing nothing, when an entry names no unit.
        bool sort_by_depth(const World& world, DrawOrder& order);
        // The units and their places, read again where units moved since the last call.
        TargetScan scan(const World& world);
        // The entries of a target search's window.
        std::span<const std::uint32_t> entries(const World& world, const PlaceWindow& window,
                                               std::uint32_t owners);
        // The units as the last scan left them.
        std::span<const Unit* const> scanned_units() const { return units_; }

      private:
        bool current(const World& world) const;
        // Rebuilt, or the stale ids forgotten: what units() does before it answers.
        void catch_up(const World& world);
        // Caught up, and the places read again where units moved: what scan() does.
        void read_changes(const World& world);
        // erase for removed ids whose entries the index knows; false, changing nothing, when
        // it does not know them all.
        bool erase_known(const World& world, std::span<const std::uint32_t> removed,
                         std::vector<std::uint32_t>& at);
        void rebuild(const World& world);
        // sort_by_depth from the depths kept by entry, when they are known; false when they
        // are not, changing nothing, or when the order is far from sorted, having sorted a
        // part of it (the order of equal depths kept).
        bool sort_kept_depths(const World& world, DrawOrder& order);
        // The first entry from i on whose depth is below its predecessor's, or the end.
        std::size_t next_descent(std::size_t i) const;
        // Entry `from` moves back to `to`, the entries between one on, each with its unit, id,
        // place and depth.
        void move_back(std::uint32_t* ids, std::size_t from, std::size_t to);
        // The depth sort forgets its depths; the next sort reads every entry.
        void forget_depths() { depths_known_ = false; }
        // The unit of entry i was touched: its depth is read again.
        void note_depth(std::size_t i, const Unit* u);
        // The rebuild after a new order of the same units: entries moved with their places
        // rather than looked up again. False when it cannot.
        bool reorder(const World& world);
        // The same for an order whose changed entries took their ids from each other; false
        // when they did not.
        bool moved_within(const World& world);
        // Reads every entry's row again, after units moved.
        void read_rows(const World& world);
        // Nulls the entries of the ids that lost their key since the last call.
        void forget_stale(const World& world);
        // make_room for a row above the map, reading every unit.
        std::size_t first_not_above_any(const World& world, std::int32_t pixel_row) const;
        // An entry stops naming a unit.
        void forget_entry(const World& world, std::size_t i);
        // Reads every entry's place, and where each unit's entry is.
        void read_places(const World& world);
        // Reads again the places of the units the table says were touched.
        void update_places(const World& world);
        // An entry's place changes; the index of places by row and the block tops follow it.
        void set_place(std::size_t i, std::uint32_t id, const ScanPlace& place);
        // The entry's row moved from `old_row` to `row`: its block's top follows.
        void follow_row(std::size_t i, std::int32_t old_row, std::int32_t row);
        // Files every entry's place by its row.
        void file_places(const World& world);
        // Every block's top row is to be read again when a search asks for it.
        void take_block_tops();
        std::size_t filed_row(const ScanPlace& place) const;
        void unfile(std::uint32_t id);
        void file(std::uint32_t id, const ScanPlace& place);
        // The first entry of [i, n) whose row is above `high`, or n.
        std::size_t first_above(std::size_t i, std::size_t n, std::int32_t high);
        // The block's top row, read again if a change left it unread.
        std::int32_t block_top(std::size_t block);
        // The window's entries from a scan of every entry's place, for an index that
        // cannot find entries by id.
        void scan_entries(const PlaceWindow& window, std::uint32_t owners);

        bool valid_ = false;
        std::uint64_t generation_ = 0;
        std::uint64_t order_edits_ = 0;  // the draw order's count of changes, as indexed
        bool rows_read_ = false;
        std::uint64_t pixel_epoch_ = 0;   // the table's when rows_ was read
        std::vector<const Unit*> units_;  // by draw-order entry; null where the id names no unit
        std::vector<std::uint32_t> ids_;  // the draw order as indexed
        // Each entry's row when last read, or the lowest row where it can come before no
        // spawn on the map (it names no unit, or a dying one: a unit in the table never
        // stops dying, so that is learnt once). Read on a spawn's first search after a
        // rebuild; good while the table's pixel epoch stands.
        std::vector<std::int32_t> rows_;
        // Ids that lost their key whose entries units_ still names; a spawn's search
        // checks the entry it stops at instead.
        std::vector<std::uint32_t> stale_;
        // For the target search: each entry's place, and by unit id its entry + 1 (0 for
        // none), read on the first scan after a rebuild and kept through the table's
        // touched units and the spawns.
        bool places_read_ = false;
        std::vector<ScanPlace> places_;
        std::vector<std::uint32_t> entry_of_id_;
        // The places by their owner (owners from 16 on together) and the map row their
        // footprints start on (clamped to the map), each row in the order of first columns,
        // so that a search reads the rows of its square for the owners it may take, from its
        // first column on, rather than every entry of its rows; and the top row of each
        // block of kBlock entries (read again lazily once a change may have lowered it), so
        // that it finds where its rows end without reading each
        // one. Filed by id, so that a new order of the entries leaves them; kept through the
        // touched units and filed again after places were read afresh. A place that meets
        // nothing (no unit, or a dying one) is not filed.
        static constexpr std::size_t kOwnerGroups = 17;
        struct FiledPlace {
            std::int32_t x0, x1, y0, y1;
            std::uint32_t id;
        };
        bool filed_ = false;
        std::size_t filed_map_rows_ = 0;
        std::vector<std::vector<FiledPlace>> filed_rows_;  // by owner group, then map row
        std::array<std::uint32_t, kOwnerGroups> filed_of_owner_{};
        std::uint32_t filed_groups_ = 0;              // bit g while group g holds a place
        std::vector<std::uint32_t> filed_row_of_id_;  // the row's index + 1, 0 for none
        // Of each band of 2^band_shift_ filed rows of a group (at most 32 bands), the columns
        // its places start on, clamped to the map, a bit for each 2^column_shift_ columns (at
        // most four words), with the count of places behind each bit: most searches meet no
        // unit they may take, and learn it from a few bands rather than a search of each row.
        std::size_t filed_map_columns_ = 1;
        std::size_t column_shift_ = 0, column_words_ = 1;
        std::size_t band_shift_ = 0, bands_ = 1;
        std::vector<std::uint32_t> band_counts_;   // by band, then column bit
        std::vector<std::uint64_t> band_columns_;  // by band, column_words_ words
        // Of each group, bit b while its band b holds a place.
        std::array<std::uint32_t, kOwnerGroups> group_bands_{};
        // The bits of a search's columns: the words first_word to last_word, the first and
        // the last masked (no bits at all for no columns).
        struct ColumnRange {
            std::size_t first_word, last_word;
            std::uint64_t first_bits, last_bits;
        };
        std::size_t column_bit(std::int64_t x0) const;
        ColumnRange column_range(std::int64_t from, std::int64_t to) const;
        bool band_holds(std::size_t band, const ColumnRange& columns) const;
        // A place of the filed row, starting on column x0, joins or leaves its band.
        void count_in_band(std::size_t filed_row, std::int32_t x0);
        void count_out_of_band(std::size_t filed_row, std::int32_t x0);
        std::int64_t widest_ = 1, tallest_ = 1;  // the largest footprint filed since filing
        bool tops_taken_ = false;
        std::vector<std::int32_t> block_tops_;
        std::vector<std::uint32_t> found_;    // the entries of the last window
        std::vector<std::uint32_t> touched_;  // the table's touched units, read in turn
        std::vector<std::uint32_t> moved_;    // moved_within's entries, rebuilt
        std::vector<const Unit*> moved_units_;
        std::vector<ScanPlace> moved_places_;
        std::vector<std::uint8_t> moved_taken_;
        std::vector<std::uint32_t> moved_ids_;
        std::vector<std::pair<std::int32_t, std::uint32_t>> keyed_;  // the depth sort's
        // Each entry's depth as the depth sort reads it, kept as the table's touched units are
        // read for their places, so that the sort need not read every unit: only the units
        // the table touches change depth. Known while the index follows every change of the
        // order, with no entry naming no unit and every place read.
        bool depths_known_ = false;
        std::vector<std::int32_t> depths_;
    };

    mutable DrawIndex draw_index_;
};

}  // namespace kh::world
