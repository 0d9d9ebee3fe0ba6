/*
 * Turns a running world into bytes and back. A save writes the sections one after another straight
 * from the live world; a restore decodes them into a separate Snapshot, checks it against the map
 * and against itself, and only then moves it into the world and runs the upkeep. The parts follow
 * each other unmarked, so each encoder and its decoder must keep the same order. The fog-mark
 * refresh stands apart: it edits the live world and has to run before the save.
 */
#include "sim/save/snapshot.h"

#include <algorithm>
#include <set>

#include "base/result.h"
#include "sim/cheats.h"
#include "sim/save/missile.h"
#include "sim/save/unit.h"
#include "sim/start.h"

namespace kh::save {

std::string message(const RestoreError& e) {
    if (e.kind == RestoreError::DifferentMap) return "the stored world is for a different map";
    // For a failed check the detail comes from check_invariants, giving for example "the stored
    // world can't be read: the stored vision grids do not fit the map".
    return "the stored world can't be read: " + e.detail;
}

namespace {

using world::World;

// Cheat-switch slots of the world (bits 3, 5, 6, 7, 8, 12, 13, 15) in stored order; -1 and
// -2 are the two world switches.
constexpr std::array<int, 10> kStoredSwitches = {2, -1, 1, -2, 5, 6, 7, 0, 4, 3};
constexpr std::size_t kRevealMapSwitch = 1;  // the switch of cheat bit 5

// Cheat bits a restore keeps from the fresh world: the mission jumps and the two keywords.
constexpr std::uint32_t kKeptCheatBits = 0xC0001;

std::expected<void, RestoreError> decode_error(std::string detail) {
    return std::unexpected(RestoreError{RestoreError::Decode, std::move(detail)});
}

template <class T>
Result<std::vector<T>> read_list(ByteCursor& in, Result<T> (*read_one)(ByteCursor&)) {
    const auto n = KH_TRY(codec::read_len(in));
    std::vector<T> list;
    // The length comes straight from the stored bytes and may be damaged, so the reservation also
    // takes the bytes left into account.
    list.reserve(codec::reserve_count(n, in.remaining(), sizeof(T)));
    for (std::uint64_t i = 0; i < n; ++i) list.push_back(KH_TRY(read_one(in)));
    return list;
}

void encode_ground_markers(Buffer& out, const World& w) {
    codec::write_len(out, w.ground_markers.size());
    for (const world::GroundMarker& m : w.ground_markers) {
        // An inactive slot is written as an empty optional and not skipped, since a marker's place
        // in the list is its slot number.
        StoredMarker stored;
        if (m.active != 0) stored = std::pair(Point{m.x, m.y}, m.countdown);
        put(out, stored);
    }
}

}  // namespace

// ---- Rules ----------------------------------------------------------------------------

RulesState RulesState::of(const World& w) {
    RulesState r{w.unit_limit, w.missile_limit,        w.rules.enhanced, w.rules.multiplayer,
                 {},           w.rules.cheats_disabled};
    for (std::size_t i = 0; i < kStoredSwitches.size(); ++i) {
        const int slot = kStoredSwitches[i];
        // Stored index 0 reads cheat slot 2, index 1 reads world_switch_a and index 3 reads
        // world_switch_b. A change to the table's order changes the byte format.
        r.switches[i] = slot == -1   ? w.world_switch_a
                        : slot == -2 ? w.world_switch_b
                                     : w.cheat_switches[static_cast<std::size_t>(slot)];
    }
    return r;
}

// The inverse of of(), walking the same table so that each switch returns to the slot it came
// from.
void RulesState::apply_to(World& w) const {
    w.unit_limit = unit_limit;
    w.missile_limit = missile_limit;
    w.rules.enhanced = enhanced;
    w.rules.multiplayer = multiplayer;
    w.rules.cheats_disabled = cheats_disabled;
    for (std::size_t i = 0; i < kStoredSwitches.size(); ++i) {
        const int slot = kStoredSwitches[i];
        if (slot == -1) {
            w.world_switch_a = switches[i];
        } else if (slot == -2) {
            w.world_switch_b = switches[i];
        } else {
            // In a restore these eight slots do not last: upkeep clears them afterwards. The two
            // world switches stay as stored.
            w.cheat_switches[static_cast<std::size_t>(slot)] = switches[i];
        }
    }
}

void encode_rules_state(Buffer& out, const RulesState& rules) { put(out, rules); }
Result<RulesState> decode_rules_state(ByteCursor& in) { return get<RulesState>(in); }

// ---- Owner lists and vision -------------------------------------------------------------

void encode_owner_lists(Buffer& out, const world::OwnerLists& lists) {
    codec::write_u64(out, lists.unit_capacity);
    // Each ring carries its own length, but the number of rings is not written: StoredOwnerLists
    // has a fixed array of 16.
    for (const world::KeyRing& ring : lists.rings) {
        codec::write_len(out, ring.size());
        // A ring that wraps holds its keys in two runs. Writing first and then second gives one
        // list from front to back, wherever the front lies in the storage.
        const auto [first, second] = ring.slices();
        for (const std::uint16_t key : first) codec::write_u16(out, key);
        for (const std::uint16_t key : second) codec::write_u16(out, key);
    }
}

// The encoder is written by hand but this side follows KH_RECORD, so the field order in
// StoredOwnerLists must match the writes in encode_owner_lists.
Result<StoredOwnerLists> decode_owner_lists(ByteCursor& in) { return get<StoredOwnerLists>(in); }

void encode_vision_grid(Buffer& out, const vision::VisionGrid& g) {
    codec::write_u64(out, g.width);
    codec::write_u64(out, g.height);
    codec::write_u8(out, g.viewer);
    codec::write_bytes(out, g.explored);
    codec::write_bytes(out, g.visible);
    codec::write_bytes(out, g.previous_visible);
    codec::write_bytes(out, g.unseen_by);
    codec::write_u32(out, g.generation);
    codec::write_u32(out, g.refresh_countdown);
}

Result<vision::VisionGrid> decode_vision_grid(ByteCursor& in) {
    vision::VisionGrid g;
    g.width = KH_TRY(codec::read_u64(in));
    g.height = KH_TRY(codec::read_u64(in));
    g.viewer = KH_TRY(codec::read_u8(in));
    // Each grid brings its own length, which is not compared with width times height here. That
    // waits for check_invariants, when the terrain has been decoded too.
    g.explored = KH_TRY(codec::read_bytes(in));
    g.visible = KH_TRY(codec::read_bytes(in));
    g.previous_visible = KH_TRY(codec::read_bytes(in));
    g.unseen_by = KH_TRY(codec::read_bytes(in));
    g.generation = KH_TRY(codec::read_u32(in));
    g.refresh_countdown = KH_TRY(codec::read_u32(in));
    g.refresh_now = false;
    return g;
}

// ---- Section 1 and 2 --------------------------------------------------------------------

void encode_main_state(Buffer& out, const World& w) {
    // decode_main_state reads these parts back in the same order. A part added, moved or dropped
    // here needs the same change there, or all later parts are read from the wrong bytes.
    codec::write_u32(out, w.tick);
    encode_rules_state(out, RulesState::of(w));
    encode_players(out, w.players);
    codec::write_len(out, w.units.size());
    for (const world::Unit& u : w.units) encode_unit(out, u);
    codec::write_len(out, w.missiles.size());
    for (const world::Missile& m : w.missiles) encode_missile_slot(out, m);
    encode_owner_lists(out, w.owner_lists);
    put(out, w.units.unit_keys());
    encode_ai_blocks(out, w.ai_players);
    encode_attack_map(out, w.sector_map);
    codec::write_u32(out, w.next_unit_id);
    codec::write_u32(out, w.next_serial);
    // This is saved_objective, not the objective in force; that one goes out with the scenario
    // state below.
    encode_kept_mode(out, mode_of(w.saved_objective));
    encode_vision_grid(out, w.vision);
    encode_scenario_state(out, scenario_state_of(w));
    put(out, w.ground_occupants);
    put(out, w.air_occupants);
    put(out, w.draw_order.ids());
    encode_ground_markers(out, w);
    put(out, w.fog_marks);
    encode_groups(out, w.groups);
    codec::write_u8(out, w.game_speed);
    encode_ruins(out, w.view.fog_mark_slots);
}

// Reads the parts in the order encode_main_state writes them. KH_TRY leaves at the first error, so
// the caller gets a whole MainState or none. Whether the parts agree with one another is left to
// check_invariants.
Result<MainState> decode_main_state(ByteCursor& in) {
    MainState s;
    s.tick = KH_TRY(codec::read_u32(in));
    s.rules = KH_TRY(decode_rules_state(in));
    s.players = KH_TRY(decode_players(in));
    s.units = KH_TRY(read_list(in, &decode_unit));
    s.missiles = KH_TRY(read_list(in, &decode_missile_slot));
    s.owner_lists = KH_TRY(decode_owner_lists(in));
    KH_TRY(get_into(in, s.unit_keys));
    s.ai_players = KH_TRY(decode_ai_blocks(in));
    s.sector_map = KH_TRY(decode_attack_map(in));
    s.next_unit_id = KH_TRY(codec::read_u32(in));
    s.next_serial = KH_TRY(codec::read_u32(in));
    s.kept_mode = KH_TRY(decode_kept_mode(in));
    s.vision = KH_TRY(decode_vision_grid(in));
    s.scenario = KH_TRY(decode_scenario_state(in));
    KH_TRY(get_into(in, s.ground_occupants));
    KH_TRY(get_into(in, s.air_occupants));
    KH_TRY(get_into(in, s.draw_order));
    KH_TRY(get_into(in, s.ground_markers));
    KH_TRY(get_into(in, s.fog_marks));
    s.groups = KH_TRY(decode_groups(in));
    s.game_speed = KH_TRY(codec::read_u8(in));
    s.ruins = KH_TRY(decode_ruins(in));
    return s;
}

// The width and height are stored for same_size to compare; apply_terrain does not copy them, as
// the live map has the same ones by then.
void encode_terrain(Buffer& out, const terrain::Terrain& t) {
    codec::write_u16(out, t.width);
    codec::write_u16(out, t.height);
    put(out, t.flags);
    put(out, t.graphics);
    put(out, t.areas);
    codec::write_bytes(out, t.wall_damage);
}

Result<StoredTerrain> decode_terrain(ByteCursor& in) { return get<StoredTerrain>(in); }

// ---- The snapshot -----------------------------------------------------------------------

namespace {

// Everything the stored bytes hold, decoded beside the live world.
struct Snapshot {
    // Filled by decode_sections except for own_vision_off, which restore_world reads itself once
    // it knows that exactly one byte is left.
    MainState main;
    StoredTerrain terrain;
    AiKindCounts ai_totals{};
    ExtrasAndQueues extras;
    AiClassCounts ai_counts{};
    OrderMemory order_memory;
    InterruptedOrders interrupted_orders;
    std::uint8_t own_vision_off = 0;
};

// The sections must be read in the order save_world writes them. The last raw byte is left in the
// cursor on purpose, for the length check in restore_world.
Result<Snapshot> decode_sections(ByteCursor& in) {
    Snapshot s;
    s.main = KH_TRY(decode_main_state(in));
    s.terrain = KH_TRY(decode_terrain(in));
    s.ai_totals = KH_TRY(decode_ai_kind_counts(in));
    s.extras = KH_TRY(decode_extras_and_queues(in));
    s.ai_counts = KH_TRY(decode_ai_class_counts(in));
    s.order_memory = KH_TRY(decode_order_memory(in));
    s.interrupted_orders = KH_TRY(decode_interrupted_orders(in));
    return s;
}

bool same_size(const StoredTerrain& t, const terrain::Terrain& map) {
    // The product is taken in size_t because two u16 values would multiply as int, and 65535 x
    // 65535 overflows that. A grid of the wrong length makes the sizes differ as well, so it is
    // reported as a different map.
    const std::size_t tiles = std::size_t{t.width} * t.height;
    return t.width == map.width && t.height == map.height && t.flags.size() == tiles &&
           t.graphics.size() == tiles && t.areas.size() == tiles && t.wall_damage.size() == tiles;
}

// The checks the rules rely on after a restore: every per-tile grid fits the map, and the
// unit keys fit the key count, with the units in key order and each unit's id mapping to
// its key. None means the snapshot is sound.
std::optional<RestoreError> check_invariants(const Snapshot& s) {
    const MainState& m = s.main;
    // same_size has already passed when this runs, so the stored width and height are also those
    // of the live map.
    const std::size_t tiles = std::size_t{s.terrain.width} * s.terrain.height;
    const vision::VisionGrid& v = m.vision;
    if (v.width != s.terrain.width || v.height != s.terrain.height) {
        return RestoreError{RestoreError::DifferentMap, {}};
    }
    const auto bad = [](const char* what) {
        return RestoreError{RestoreError::Decode, std::string("the stored ") + what};
    };
    for (const auto* grid : {&v.explored, &v.visible, &v.previous_visible, &v.unseen_by}) {
        if (grid->size() != tiles) return bad("vision grids do not fit the map");
    }
    if (m.ground_occupants.size() != tiles || m.air_occupants.size() != tiles) {
        return bad("occupant grids do not fit the map");
    }
    const world::AttackAiState& a = m.sector_map;
    // The sector map is square, with one block for every 8 whole tiles of width: a map 16 wide has
    // 2 blocks per row and 4 in the grid, and one 3 wide has 0 and an empty grid.
    if (a.blocks_per_row != s.terrain.width / 8u ||
        a.grid.size() != a.blocks_per_row * a.blocks_per_row) {
        return bad("sector map does not fit the map");
    }
    // apply_main_state indexes the stored markers by the slots of the live table, so a short list
    // would be read past its end.
    if (m.ground_markers.size() != world::kGroundMarkers) return bad("rune table is not whole");
    if (m.missiles.size() != m.rules.missile_limit) return bad("missile table is not whole");

    const std::uint64_t capacity = m.owner_lists.unit_capacity;
    // Keys are u16, so at most 0x10000 of them can exist. The test must come before the vector
    // below, which a damaged count could otherwise make enormous.
    if (capacity != m.rules.unit_limit || capacity > 0x10000) return bad("unit keys do not fit");
    // One flag per key, shared by all the rings, so a key is refused whether it comes twice in one
    // ring or once in each of two.
    std::vector<bool> seen(static_cast<std::size_t>(capacity), false);
    for (const auto& ring : m.owner_lists.rings) {
        for (const std::uint16_t key : ring) {
            // The range test comes first because it guards the index into seen.
            if (key >= capacity || seen[key]) return bad("owner lists are not a set of keys");
            seen[key] = true;
        }
    }
    std::set<std::uint32_t> ids;
    for (std::size_t i = 0; i < m.units.size(); ++i) {
        const world::Unit& u = m.units[i];
        if (u.key >= capacity || (i > 0 && u.key < m.units[i - 1].key)) {
            return bad("units are not in key order");
        }
        if (u.owner >= world::kPlayerSlots) return bad("units name no player slot");
        const auto entry = m.unit_keys.find(u.id);
        // The id must lead to this unit's own key. The set is needed as well: two units with the
        // same id and key would both match the one entry.
        if (entry == m.unit_keys.end() || entry->second != u.key || !ids.insert(u.id).second) {
            return bad("unit ids do not match their keys");
        }
    }
    return std::nullopt;
}

// Moves the checked parts into the world. It reports no error, so whatever could refuse a snapshot
// has to be tested before this call.
void apply_main_state(World& w, MainState&& m) {
    w.tick = m.tick;
    m.rules.apply_to(w);
    w.players = m.players;
    // The units and their id-to-key map go in together, so that lookups by id match the new table.
    w.units.assign(std::move(m.units), std::move(m.unit_keys));
    w.missiles = std::move(m.missiles);
    w.owner_lists.unit_capacity = m.owner_lists.unit_capacity;
    for (std::size_t r = 0; r < w.owner_lists.rings.size(); ++r) {
        w.owner_lists.rings[r].assign(m.owner_lists.rings[r]);
    }
    w.ai_players = m.ai_players;
    w.sector_map = std::move(m.sector_map);
    w.next_unit_id = m.next_unit_id;
    w.next_serial = m.next_serial;
    w.saved_objective = objective_of(m.kept_mode);
    w.vision = std::move(m.vision);
    apply_scenario_state(w, m.scenario);
    w.ground_occupants = std::move(m.ground_occupants);
    w.air_occupants = std::move(m.air_occupants);
    w.draw_order = std::move(m.draw_order);
    for (std::size_t i = 0; i < w.ground_markers.size(); ++i) {
        // An empty slot comes back as a default marker, and an active one gets active = 1 whatever
        // non-zero value it had when saved.
        const StoredMarker& stored = m.ground_markers[i];
        // The source key is not stored; nothing reads it.
        w.ground_markers[i] =
            stored ? world::GroundMarker{1, stored->first.x, stored->first.y, stored->second, 0}
                   : world::GroundMarker{};
    }
    w.fog_marks = std::move(m.fog_marks);
    w.groups = m.groups;
    w.game_speed = m.game_speed;
    w.view.fog_mark_slots = m.ruins;
}

void apply_terrain(terrain::Terrain& t, StoredTerrain&& stored) {
    t.flags = std::move(stored.flags);
    t.graphics = std::move(stored.graphics);
    t.areas = std::move(stored.areas);
    t.wall_damage = std::move(stored.wall_damage);
    // The grids were replaced whole, so no tile can count as unchanged.
    t.mark_all_changed();
}

// What follows every successful restore: fresh cheats but the three kept bits, no events,
// empty selections, and the start of play at the stored tick, so that the loaded game
// counts on from where it was saved. The campaign mission's set-up does not run again:
// several of its rows heal or convert units and would change the saved game.
void upkeep(World& w, std::uint32_t rng_state, std::uint32_t kept_cheats, bool cheats_used) {
    w.rng = world::Rng(rng_state);
    // The flags and all the switches go to zero first, including those that RulesState::apply_to
    // has just loaded. Then set_cheat_flags brings back the kept bits alone.
    w.cheat_flags = 0;
    w.cheat_switches.fill(false);
    w.view.viewer_cheated = cheats_used;
    cheats::set_cheat_flags(w, kept_cheats);
    w.game_events.clear();
    for (world::GroupBlock& g : w.groups) {
        g.slots.fill(std::nullopt);
        g.hidden.fill(false);
    }
    // The tick is put aside and written back, so whatever begin_play does to it does not last.
    const std::uint32_t stored_tick = w.tick;
    start::begin_play(w);
    w.tick = stored_tick;
    // This reads the restored rule flag, not the fresh world's, so it must come after the rules
    // have been applied.
    if (!w.rules.enhanced) clear_classic_tallies(w.players);
}

}  // namespace

// Writes the sections in the order that decode_sections expects. The world is only read, so fog
// marks must already be refreshed by the caller.
Buffer save_world(const World& w) {
    Buffer out;
    encode_main_state(out, w);
    encode_terrain(out, w.terrain);
    encode_ai_kind_counts(out, w.ai_totals);
    encode_extras_and_queues(out, w.rules.extras, w.rally_points, w.production_queues,
                             w.order_queue);
    encode_ai_class_counts(out, w.ai_counts);
    encode_order_memory(out, w.order_memory);
    encode_interrupted_orders(out, w.interrupted_orders);
    // This byte has no length or tag, and it must stay last: restore_world demands exactly one
    // byte after the seven sections.
    codec::write_u8(out, w.vision_bits);
    return out;
}

std::expected<void, RestoreError> restore_world(World& w, std::span<const std::uint8_t> bytes,
                                                std::uint32_t rng_state) {
    ByteCursor in(bytes);
    auto decoded = decode_sections(in);
    if (!decoded) return decode_error(std::string(codec::message(decoded.error())));
    // Catches both a cut and an overlong snapshot: with nothing left there would be no byte to
    // read below, and with two or more the data has a tail that belongs to no section.
    if (in.remaining() != 1) return decode_error("the stored world ends wrongly");
    Snapshot& s = *decoded;
    s.own_vision_off = *in.byte();
    if (!same_size(s.terrain, w.terrain)) {
        return std::unexpected(RestoreError{RestoreError::DifferentMap, {}});
    }
    if (auto error = check_invariants(s)) return std::unexpected(std::move(*error));

    // The first write to the live world. No refusal may be added below this point, or a failed
    // restore would leave the world half changed.
    apply_terrain(w.terrain, std::move(s.terrain));
    // Taken before upkeep clears the flags. Fresh flags of 0x40001 are kept whole, while other
    // bits are masked away.
    const std::uint32_t kept_cheats = w.cheat_flags & kKeptCheatBits;
    const bool cheats_used = w.view.viewer_cheated;
    apply_main_state(w, std::move(s.main));
    w.ai_totals = s.ai_totals;
    w.vision_bits = s.own_vision_off;
    w.ai_counts = s.ai_counts;
    w.order_memory = std::move(s.order_memory);
    w.interrupted_orders = std::move(s.interrupted_orders);
    w.rules.extras = s.extras.extras;
    // The overflow lists are not stored, and the old ones would belong to units that have just
    // been replaced.
    w.selection_overflow = {};
    w.rally_points = std::move(s.extras.rally_points);
    w.production_queues = std::move(s.extras.production_queues);
    w.order_queue = std::move(s.extras.order_queues);
    // The upkeep runs last because begin_play and the tally rule need the whole restored state in
    // place.
    upkeep(w, rng_state, kept_cheats, cheats_used);
    return {};
}

// ---- Fog marks before a save --------------------------------------------------------------

namespace {

// A tile of the footprint that the viewer has seen, with the footprint's coordinates
// summed unsigned as the stored grid is walked.
bool touches_explored(const vision::VisionGrid& v, const world::Unit& u) {
    // A footprint with a width or height of 0 has no tiles, so neither loop body finds one and the
    // answer is false.
    for (std::uint32_t dy = 0; dy < u.height; ++dy) {
        for (std::uint32_t dx = 0; dx < u.width; ++dx) {
            // Unsigned addition wraps, so a footprint starting off the map still reaches it: for
            // tile.x = -1 and dx = 1 the sum 0xFFFFFFFF + 1 is 0, the first column.
            const auto x = static_cast<std::int32_t>(static_cast<std::uint32_t>(u.tile.x) + dx);
            const auto y = static_cast<std::int32_t>(static_cast<std::uint32_t>(u.tile.y) + dy);
            // Tiles off the map are passed over, not counted as seen, and they must not reach
            // index().
            if (!v.on_grid(x, y)) continue;
            if (v.explored[v.index(x, y)] != vision::kDark) return true;
        }
    }
    return false;
}

}  // namespace

void refresh_fog_marks(World& w) {
    // With the cheat off the sighting records are left alone, even for buildings on unseen ground.
    if (!w.cheat_switches[kRevealMapSwitch]) return;
    for (world::Unit& u : w.units) {
        if (!u.is_building || !u.fog_look) continue;
        // A building with no height forgets its record without a walk over the grid. One with no
        // width does so too, as touches_explored finds no tile.
        if (u.height == 0 || !touches_explored(w.vision, u)) u.fog_look.reset();
    }
}

}  // namespace kh::save
