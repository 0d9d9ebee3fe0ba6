#include "sim/world/world.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "base/lanes.h"
#include "base/result.h"
#include "sim/world/upkeep.h"

namespace kh::world {

namespace {

// The ids the target search's index of places finds by id; entries of larger ids make it
// read every place on each scan.
constexpr std::uint32_t kPlaceIds = 1u << 20;

// The row kept for an entry that can come before no spawn on the map.
constexpr std::int32_t kSettledRow = std::numeric_limits<std::int32_t>::min();

// The target search's blocks of entries' rows.
constexpr std::size_t kBlock = 32;
// A block top to read again before it is used: units move every tick, searches read few blocks.
constexpr std::int32_t kTopUnread = std::numeric_limits<std::int32_t>::max();
// The first column of a place that meets no square.
constexpr std::int32_t kNoColumn = std::numeric_limits<std::int32_t>::max();
// The target search's bands of filed rows: their column bits, their rows and their count.
constexpr std::size_t kColumnBits = 256;
constexpr std::size_t kBandShift = 3;
constexpr std::size_t kMaxBands = 32;

// The first index from `i` whose row is not above `row` (a row on the map, below the back),
// or the end. Every spawn runs it over the whole draw order, so sixteen rows are compared at
// a time.
std::size_t first_not_above(const std::vector<std::int32_t>& rows, std::size_t i,
                            std::int32_t row) {
    constexpr std::size_t kLanes = lanes::kCount<std::int32_t>;
    const std::size_t n = rows.size();
    const std::int32_t* r = rows.data();
    const auto above = lanes::splat(row - 1);
    const auto not_above = [&](std::size_t at) { return lanes::load(r + at) > above; };
    for (; i + 4 * kLanes <= n; i += 4 * kLanes) {
        if (lanes::any(not_above(i) | not_above(i + kLanes) | not_above(i + 2 * kLanes) |
                       not_above(i + 3 * kLanes)))
            break;
    }
    while (i < n && r[i] < row) ++i;
    return i;
}

// Takes out the elements at the indices `at` (ascending, each once), keeping the order of
// the rest.
template <class T>
void erase_at(std::vector<T>& v, std::span<const std::uint32_t> at) {
    if (at.empty()) return;
    auto out = v.begin() + at.front();
    for (std::size_t k = 0; k < at.size(); ++k) {
        const auto from = v.begin() + at[k] + 1;
        const auto to = k + 1 < at.size() ? v.begin() + at[k + 1] : v.end();
        out = std::move(from, to, out);
    }
    v.erase(out, v.end());
}

// The row kept for an entry: settled when it names no unit or a dying one.
std::int32_t row_of(const Unit* u) { return !u || u->dying ? kSettledRow : u->pixel.y(); }

}  // namespace

Layer layer_of(std::uint32_t flags) {
    if (flags & udta::kFlagAir) return Layer::Air;
    if ((flags & udta::kFlagSea) ||
        ((flags & udta::kFlagBuilding) && (flags & udta::kFlagOilPatch))) {
        return Layer::Sea;
    }
    return Layer::Ground;
}

World World::with_tables(terrain::Terrain terrain, std::vector<UnitType> unit_types,
                         std::shared_ptr<const script::UnitScripts> scripts, std::uint32_t seed) {
    World w;
    w.attack_intervals.assign(udta::kUnitTypeCount, 0);
    w.move_steps.assign(udta::kUnitTypeCount, 0);
    const std::size_t tiles = std::size_t{terrain.width} * terrain.height;
    w.sector_map = AttackAiState::for_width(terrain.width);
    w.ground_occupants.assign(tiles, std::nullopt);
    w.air_occupants.assign(tiles, std::nullopt);
    w.vision = vision::VisionGrid::create(terrain.width, terrain.height);
    w.terrain = std::move(terrain);
    w.unit_types = std::move(unit_types);
    w.scripts = std::move(scripts);
    w.upgrades = ugrd::builtin_upgrades(0, ugrd::kUpgradeCount);
    w.rng = Rng(seed);
    for (std::uint8_t p = 0; p < kPlayerSlots; ++p) w.players[p] = Player::initial(p);
    w.pause_allowance.fill(3);
    w.set_table_sizes(true);
    return w;
}

void World::set_table_sizes(bool enhanced) {
    const std::uint16_t units_n = enhanced ? kEnhancedUnits : kClassicUnits;
    const std::uint16_t missiles_n = enhanced ? kEnhancedMissiles : kClassicMissiles;
    unit_limit = units_n;
    missile_limit = missiles_n;
    owner_lists = OwnerLists::with_capacity(units_n);
    missiles.assign(missiles_n, Missile{});
}

Unit* World::find_unit(std::uint32_t id) { return units.find(id); }

const Unit* World::find_unit(std::uint32_t id) const { return units.find(id); }

void World::set_occupant(const Unit& unit, std::int32_t x, std::int32_t y, bool place,
                         std::uint32_t id) {
    if (!unit.is_building) {
        if (!terrain.on_map(x, y)) return;
        const bool air = unit.layer == Layer::Air;
        auto& cell = (air ? air_occupants : ground_occupants)[terrain.index(x, y)];
        const std::uint16_t bit = air ? terrain::kAirUnit : terrain::kGroundUnit;
        if (place) {
            terrain.set_flags(x, y, bit);
            cell = id;
        } else {
            terrain.clear_flags(x, y, bit);
            if (cell == unit.id) cell.reset();
        }
        return;
    }
    if (unit.unit_type == udta::kTypeOilPatch) return;
    // The footprint's tiles on the map; its ends in 64 bits, so that a footprint at the far
    // end of the coordinates does not wrap round.
    const auto x_end = std::min<std::int64_t>(std::int64_t{x} + unit.width, terrain.width);
    const auto y_end = std::min<std::int64_t>(std::int64_t{y} + unit.height, terrain.height);
    for (std::int32_t ty = std::max(y, 0); ty < y_end; ++ty) {
        for (std::int32_t tx = std::max(x, 0); tx < x_end; ++tx) {
            auto& cell = ground_occupants[terrain.index(tx, ty)];
            if (unit.unit_type == udta::kTypeCircleOfPower) {
                if (place) terrain.set_flags(tx, ty, terrain::kCircleMarker);
            } else if (place) {
                terrain.set_flags(tx, ty, terrain::kBuilding);
                cell = id;
            } else {
                terrain.clear_flags(tx, ty, terrain::kBuilding);
                if (cell == unit.id) cell.reset();
            }
        }
    }
}

// Inlined where every search passes.
[[gnu::always_inline]] inline void World::DrawIndex::catch_up(const World& world) {
    if (!current(world)) {
        rebuild(world);
    } else if (!stale_.empty()) {
        forget_stale(world);
    }
}

const std::vector<const Unit*>& World::DrawIndex::units(const World& world) {
    catch_up(world);
    return units_;
}

bool World::DrawIndex::current(const World& world) const {
    return valid_ && generation_ == world.units.generation() &&
           order_edits_ == world.draw_order.edits() && units_.size() == world.draw_order.size();
}

World::ScanPlace World::scan_place(const Unit* u) {
    // No footprint meets any square: its first column is past every column, its last before.
    constexpr std::int32_t kLow = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kHigh = std::numeric_limits<std::int32_t>::max();
    if (!u || u->dying) return {kLow, kHigh, kHigh, kLow, kLow, 0};
    return {u->pixel.y(), u->tile.x, u->tile.y, u->tile.x + u->width - 1, u->tile.y + u->height - 1,
            u->owner};
}

// Inlined where every search passes.
[[gnu::always_inline]] inline void World::DrawIndex::read_changes(const World& world) {
    catch_up(world);
    if (places_read_) {
        update_places(world);
    } else {
        read_places(world);
    }
}

World::TargetScan World::DrawIndex::scan(const World& world) {
    read_changes(world);
    return {units_, places_};
}

void World::DrawIndex::read_places(const World& world) {
    bool overflowed = false;
    (void)world.units.take_touched(overflowed);
    forget_depths();  // the touched units it passes over
    places_.resize(units_.size());
    entry_of_id_.assign(std::min(world.next_unit_id, kPlaceIds), 0);
    // Entries the table's touched ids cannot lead to (an id past the flat table, or one the
    // order holds twice, as only a stored world may have) are read on every scan instead.
    bool all_found = true;
    for (std::size_t i = 0; i < units_.size(); ++i) {
        places_[i] = scan_place(units_[i]);
        if (!units_[i]) continue;
        const std::uint32_t id = world.draw_order[i];
        if (id >= entry_of_id_.size()) {
            if (id >= kPlaceIds) {
                all_found = false;
                continue;
            }
            entry_of_id_.resize(std::size_t{id} + 1, 0);
        }
        all_found = all_found && entry_of_id_[id] == 0;
        entry_of_id_[id] = static_cast<std::uint32_t>(i + 1);
    }
    places_read_ = all_found;
    filed_ = false;
    tops_taken_ = false;
}

[[gnu::always_inline]] inline void World::DrawIndex::follow_row(std::size_t i, std::int32_t old_row,
                                                                std::int32_t row) {
    std::int32_t& top = block_tops_[i / kBlock];
    if (row >= top) {
        top = row;
    } else if (old_row == top) {
        top = kTopUnread;
    }
}

[[gnu::always_inline]] inline void World::DrawIndex::note_depth(std::size_t i, const Unit* u) {
    if (depths_known_) depths_[i] = u ? draw_row(*u) : kBackDepth;
}

// Inlined where the touched units are read.
[[gnu::always_inline]] inline void World::DrawIndex::set_place(std::size_t i, std::uint32_t id,
                                                               const ScanPlace& place) {
    const ScanPlace old = places_[i];
    places_[i] = place;
    // The rows are filed by footprint only: a unit's pixel row moves more often than its tiles.
    const ScanPlace none = scan_place(nullptr);
    if (filed_ &&
        (old.x0 != place.x0 || old.y0 != place.y0 || old.x1 != place.x1 || old.y1 != place.y1 ||
         old.owner != place.owner || (old == none) != (place == none))) {
        unfile(id);
        file(id, place);
    }
    if (tops_taken_) follow_row(i, old.row, place.row);
}

void World::DrawIndex::update_places(const World& world) {
    bool overflowed = false;
    world.units.take_touched(touched_, overflowed);
    if (overflowed) return read_places(world);
    for (const std::uint32_t id : touched_) {
        if (id >= entry_of_id_.size() || entry_of_id_[id] == 0) continue;
        const std::size_t i = entry_of_id_[id] - 1;
        const Unit* u = units_[i];
        ScanPlace& place = places_[i];
        // Most touched units only moved to another pixel row: a living unit on the footprint
        // and owner it is filed under keeps its filing and changes only its row.
        if (u && !u->dying && place.x0 != kNoColumn && place.x0 == u->tile.x &&
            place.y0 == u->tile.y && place.x1 == u->tile.x + u->width - 1 &&
            place.y1 == u->tile.y + u->height - 1 && place.owner == u->owner) {
            const std::int32_t old_row = place.row;
            place.row = u->pixel.y();
            if (place.row == old_row) continue;
            if (tops_taken_) follow_row(i, old_row, place.row);
            note_depth(i, u);
            continue;
        }
        set_place(i, id, scan_place(u));
        note_depth(i, u);
    }
}

void World::DrawIndex::forget_entry(const World& world, std::size_t i) {
    forget_depths();  // the sort reads every entry while one names no unit
    units_[i] = nullptr;
    if (rows_read_) rows_[i] = kSettledRow;
    if (places_read_) set_place(i, world.draw_order[i], scan_place(nullptr));
}

std::int32_t World::DrawIndex::block_top(std::size_t block) {
    std::int32_t& top = block_tops_[block];
    if (top != kTopUnread) return top;
    const std::size_t begin = block * kBlock;
    const std::size_t end = std::min(begin + kBlock, places_.size());
    top = kSettledRow;
    for (std::size_t k = begin; k < end; ++k) top = std::max(top, places_[k].row);
    return top;
}

std::size_t World::DrawIndex::filed_row(const ScanPlace& place) const {
    const std::size_t group = std::min<std::size_t>(place.owner, kOwnerGroups - 1);
    const auto last = static_cast<std::int32_t>(filed_map_rows_) - 1;
    return group * filed_map_rows_ + static_cast<std::size_t>(std::clamp(place.y0, 0, last));
}

void World::DrawIndex::unfile(std::uint32_t id) {
    if (id >= filed_row_of_id_.size() || filed_row_of_id_[id] == 0) return;
    const std::size_t r = filed_row_of_id_[id] - 1;
    std::vector<FiledPlace>& row = filed_rows_[r];
    const auto at = std::ranges::find(row, id, &FiledPlace::id);
    count_out_of_band(r, at->x0);
    row.erase(at);
    const std::size_t group = r / filed_map_rows_;
    if (--filed_of_owner_[group] == 0) filed_groups_ &= ~(1u << group);
    filed_row_of_id_[id] = 0;
}

void World::DrawIndex::file(std::uint32_t id, const ScanPlace& place) {
    if (place == scan_place(nullptr)) return;
    const std::size_t r = filed_row(place);
    std::vector<FiledPlace>& row = filed_rows_[r];
    const FiledPlace filed{place.x0, place.x1, place.y0, place.y1, id};
    row.insert(std::ranges::upper_bound(row, place.x0, {}, &FiledPlace::x0), filed);
    count_in_band(r, place.x0);
    ++filed_of_owner_[r / filed_map_rows_];
    filed_groups_ |= 1u << (r / filed_map_rows_);
    if (id >= filed_row_of_id_.size()) filed_row_of_id_.resize(std::size_t{id} + 1, 0);
    filed_row_of_id_[id] = static_cast<std::uint32_t>(r + 1);
    widest_ = std::max<std::int64_t>(widest_, std::int64_t{place.x1} - place.x0 + 1);
    tallest_ = std::max<std::int64_t>(tallest_, std::int64_t{place.y1} - place.y0 + 1);
}

void World::DrawIndex::file_places(const World& world) {
    filed_map_rows_ = std::max<std::size_t>(world.terrain.height, 1);
    filed_rows_.resize(kOwnerGroups * filed_map_rows_);
    for (std::vector<FiledPlace>& row : filed_rows_) row.clear();
    filed_of_owner_.fill(0);
    filed_groups_ = 0;
    filed_row_of_id_.assign(entry_of_id_.size(), 0);
    filed_map_columns_ = std::max<std::size_t>(world.terrain.width, 1);
    column_shift_ = 0;
    while (((filed_map_columns_ - 1) >> column_shift_) >= kColumnBits) ++column_shift_;
    column_words_ = (((filed_map_columns_ - 1) >> column_shift_) + 64) / 64;
    band_shift_ = kBandShift;
    while (((filed_map_rows_ - 1) >> band_shift_) >= kMaxBands) ++band_shift_;
    bands_ = ((filed_map_rows_ - 1) >> band_shift_) + 1;
    band_counts_.assign(kOwnerGroups * bands_ * column_words_ * 64, 0);
    band_columns_.assign(kOwnerGroups * bands_ * column_words_, 0);
    group_bands_.fill(0);
    widest_ = tallest_ = 1;
    const std::size_t n = places_.size();
    for (std::size_t i = 0; i < n; ++i) {
        const ScanPlace& place = places_[i];
        if (place == scan_place(nullptr)) continue;
        const std::size_t r = filed_row(place);
        const std::uint32_t id = world.draw_order[i];
        filed_rows_[r].push_back({place.x0, place.x1, place.y0, place.y1, id});
        count_in_band(r, place.x0);
        ++filed_of_owner_[r / filed_map_rows_];
        filed_groups_ |= 1u << (r / filed_map_rows_);
        filed_row_of_id_[id] = static_cast<std::uint32_t>(r + 1);
        widest_ = std::max<std::int64_t>(widest_, std::int64_t{place.x1} - place.x0 + 1);
        tallest_ = std::max<std::int64_t>(tallest_, std::int64_t{place.y1} - place.y0 + 1);
    }
    // The order of equal first columns does not matter: a search reads every one of them.
    for (std::vector<FiledPlace>& row : filed_rows_) std::ranges::sort(row, {}, &FiledPlace::x0);
    filed_ = true;
}

std::size_t World::DrawIndex::column_bit(std::int64_t x0) const {
    const auto last = static_cast<std::int64_t>(filed_map_columns_) - 1;
    return static_cast<std::size_t>(std::clamp<std::int64_t>(x0, 0, last)) >> column_shift_;
}

void World::DrawIndex::count_in_band(std::size_t filed_row, std::int32_t x0) {
    const std::size_t group = filed_row / filed_map_rows_;
    const std::size_t band = group * bands_ + ((filed_row % filed_map_rows_) >> band_shift_);
    const std::size_t bit = column_bit(x0);
    ++band_counts_[band * column_words_ * 64 + bit];
    band_columns_[band * column_words_ + bit / 64] |= std::uint64_t{1} << (bit % 64);
    group_bands_[group] |= 1u << (band - group * bands_);
}

void World::DrawIndex::count_out_of_band(std::size_t filed_row, std::int32_t x0) {
    const std::size_t group = filed_row / filed_map_rows_;
    const std::size_t band = group * bands_ + ((filed_row % filed_map_rows_) >> band_shift_);
    const std::size_t bit = column_bit(x0);
    if (--band_counts_[band * column_words_ * 64 + bit] != 0) return;
    std::uint64_t* words = band_columns_.data() + band * column_words_;
    words[bit / 64] &= ~(std::uint64_t{1} << (bit % 64));
    if (std::all_of(words, words + column_words_, [](std::uint64_t w) { return w == 0; }))
        group_bands_[group] &= ~(1u << (band - group * bands_));
}

[[gnu::always_inline]] inline World::DrawIndex::ColumnRange World::DrawIndex::column_range(
    std::int64_t from, std::int64_t to) const {
    // Clamping keeps the order of columns: a place starting in [from, to] has its bit in the
    // range of the clamped ends.
    if (from > to) return {0, 0, 0, 0};
    const std::size_t lo = column_bit(from), hi = column_bit(to);
    const std::uint64_t first = ~std::uint64_t{0} << (lo % 64);
    const std::uint64_t last = ~std::uint64_t{0} >> (63 - hi % 64);
    if (lo / 64 == hi / 64) return {lo / 64, lo / 64, first & last, first & last};
    return {lo / 64, hi / 64, first, last};
}

[[gnu::always_inline]] inline bool World::DrawIndex::band_holds(std::size_t band,
                                                                const ColumnRange& c) const {
    const std::uint64_t* words = band_columns_.data() + band * column_words_;
    if ((words[c.first_word] & c.first_bits) != 0) return true;
    for (std::size_t w = c.first_word + 1; w < c.last_word; ++w) {
        if (words[w] != 0) return true;
    }
    return c.last_word != c.first_word && (words[c.last_word] & c.last_bits) != 0;
}

void World::DrawIndex::take_block_tops() {
    // Each block's top is read when a search first asks for it: a search reads few blocks,
    // and units come and go many times a battle.
    block_tops_.assign((places_.size() + kBlock - 1) / kBlock, kTopUnread);
    tops_taken_ = true;
}

std::size_t World::DrawIndex::first_above(std::size_t i, std::size_t n, std::int32_t high) {
    while (i < n) {
        const std::size_t end = std::min((i / kBlock + 1) * kBlock, n);
        if (block_top(i / kBlock) > high) {
            for (; i < end; ++i) {
                if (places_[i].row > high) return i;
            }
        }
        i = end;
    }
    return n;
}

void World::DrawIndex::scan_entries(const PlaceWindow& w, std::uint32_t owners) {
    // A footprint's top row lies in [y0, y1] when its distance from y0, taken without sign,
    // is not above the window's height; the entries without a living unit meet nothing.
    const auto rows = static_cast<std::uint32_t>(w.y1) - static_cast<std::uint32_t>(w.y0);
    const auto first = std::ranges::lower_bound(places_, w.low, {}, &ScanPlace::row);
    for (auto i = static_cast<std::size_t>(first - places_.begin()); i < places_.size(); ++i) {
        const ScanPlace& p = places_[i];
        if (p.row > w.high) break;
        if (static_cast<std::uint32_t>(p.y0) - static_cast<std::uint32_t>(w.y0) <= rows &&
            p.x0 <= w.right && p.x1 >= w.left && p.y1 >= w.top &&
            (owners & owner_bit(p.owner)) != 0)
            found_.push_back(static_cast<std::uint32_t>(i));
    }
}

std::span<const std::uint32_t> World::DrawIndex::entries(const World& world, const PlaceWindow& w,
                                                         std::uint32_t owners) {
    read_changes(world);
    found_.clear();
    if (!places_read_) {
        scan_entries(w, owners);
        return found_;
    }
    if (!filed_) file_places(world);
    // The rows of every footprint that starts in [y0, y1] and reaches the top row, read
    // from the first footprint that can reach the left column.
    const auto last_row = static_cast<std::int64_t>(filed_map_rows_) - 1;
    const std::int64_t r0 = std::clamp<std::int64_t>(
        std::max<std::int64_t>(w.y0, std::int64_t{w.top} - tallest_ + 1), 0, last_row);
    const std::int64_t r1 = std::clamp<std::int64_t>(w.y1, 0, last_row);
    const std::int64_t from = std::int64_t{w.left} - widest_ + 1;
    const ColumnRange columns = column_range(from, w.right);
    std::uint32_t latest = 0;
    // Only the groups asked for that hold a place: usually one or two of the seventeen.
    for (std::uint32_t left = owners & filed_groups_; left != 0; left &= left - 1) {
        const auto group = static_cast<std::size_t>(std::countr_zero(left));
        const std::size_t base = group * filed_map_rows_;
        // Only the rows of the bands that hold a place starting in the columns: of the
        // bands of the square, those that hold a place at all first.
        const auto shift = static_cast<std::int64_t>(band_shift_);
        const auto b0 = static_cast<std::uint32_t>(r0 >> shift);
        const auto b1 = static_cast<std::uint32_t>(r1 >> shift);
        const std::uint32_t square = (~0u >> (31 - b1)) & (~0u << b0);
        for (std::uint32_t held = group_bands_[group] & square; held != 0; held &= held - 1) {
            const auto b = static_cast<std::int64_t>(std::countr_zero(held));
            if (!band_holds(group * bands_ + static_cast<std::size_t>(b), columns)) continue;
            const std::int64_t band_end = std::min(r1, ((b + 1) << shift) - 1);
            for (std::int64_t r = std::max(r0, b << shift); r <= band_end; ++r) {
                const std::vector<FiledPlace>& row =
                    filed_rows_[base + static_cast<std::size_t>(r)];
                auto it = std::ranges::lower_bound(
                    row, from, {}, [](const FiledPlace& f) { return std::int64_t{f.x0}; });
                for (; it != row.end() && it->x0 <= w.right; ++it) {
                    if (it->x1 < w.left || it->y0 < w.y0 || it->y0 > w.y1 || it->y1 < w.top)
                        continue;
                    const std::uint32_t e = entry_of_id_[it->id] - 1;
                    found_.push_back(e);
                    latest = std::max(latest, e);
                }
            }
        }
    }
    if (found_.empty()) return found_;
    // Of those, the entries a scan of the rows reads: from its first entry up to where it
    // would stop, looked for no further than the latest entry found.
    if (!tops_taken_) take_block_tops();
    const auto first = static_cast<std::size_t>(
        std::ranges::lower_bound(places_, w.low, {}, &ScanPlace::row) - places_.begin());
    const std::size_t last = first_above(first, latest + std::size_t{1}, w.high);
    std::erase_if(found_, [&](std::uint32_t e) { return e < first || e >= last; });
    return found_;
}

bool World::DrawIndex::moved_within(const World& world) {
    // The depth sort moves a few units a few entries: only the entries whose ids changed
    // take new units and places, each from another entry that changed.
    const std::vector<std::uint32_t>& now = world.draw_order.ids();
    const std::size_t n = now.size();
    if (ids_.size() != n) return false;
    moved_.clear();
    for (std::size_t i = 0; i < n; ++i) {
        if (ids_[i] != now[i]) moved_.push_back(static_cast<std::uint32_t>(i));
    }
    if (moved_.empty()) return true;
    moved_taken_.assign(n, 0);
    moved_units_.resize(moved_.size());
    moved_places_.resize(moved_.size());
    for (std::size_t k = 0; k < moved_.size(); ++k) {
        const std::uint32_t id = now[moved_[k]];
        const std::uint32_t e = id < entry_of_id_.size() ? entry_of_id_[id] : 0;
        const std::size_t from = e - 1;
        // An entry naming no unit is not found by id: the slower rebuild looks it up.
        if (e == 0 || ids_[from] != id || now[from] == id || moved_taken_[from]) return false;
        moved_taken_[from] = 1;
        moved_units_[k] = units_[from];
        moved_places_[k] = places_[from];
    }
    for (std::size_t k = 0; k < moved_.size(); ++k) {
        const std::size_t i = moved_[k];
        units_[i] = moved_units_[k];
        places_[i] = moved_places_[k];
        ids_[i] = now[i];
        entry_of_id_[now[i]] = units_[i] ? static_cast<std::uint32_t>(i + 1) : 0;
    }
    if (tops_taken_) {
        for (const std::uint32_t i : moved_) block_tops_[i / kBlock] = kTopUnread;
    }
    rows_read_ = false;
    return true;
}

bool World::DrawIndex::reorder(const World& world) {
    // Only a new order of the same units, with every place current: the depth sort's.
    if (!valid_ || !places_read_ || !stale_.empty() || generation_ != world.units.generation() ||
        units_.size() != world.draw_order.size())
        return false;
    bool overflowed = false;
    const std::vector<std::uint32_t> touched = world.units.take_touched(overflowed);
    if (overflowed) return false;
    // The touched units' places, at their old entries.
    for (const std::uint32_t id : touched) {
        if (id >= entry_of_id_.size() || entry_of_id_[id] == 0) continue;
        const std::size_t i = entry_of_id_[id] - 1;
        set_place(i, id, scan_place(units_[i]));
    }
    if (moved_within(world)) {
        order_edits_ = world.draw_order.edits();
        return true;
    }
    const std::size_t n = units_.size();
    std::vector<const Unit*> units(n);
    std::vector<ScanPlace> places(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t id = world.draw_order[i];
        const std::uint32_t e = id < entry_of_id_.size() ? entry_of_id_[id] : 0;
        if (e != 0 && (!units_[e - 1] || units_[e - 1]->id == id)) {
            units[i] = units_[e - 1];
            places[i] = places_[e - 1];
        } else {
            units[i] = world.find_unit(id);
            places[i] = scan_place(units[i]);
            filed_ = false;  // a place read afresh
        }
    }
    units_ = std::move(units);
    places_ = std::move(places);
    ids_ = world.draw_order.ids();
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t id = world.draw_order[i];
        if (id < entry_of_id_.size()) entry_of_id_[id] = 0;
    }
    bool all_found = true;
    for (std::size_t i = 0; i < n; ++i) {
        if (!units_[i]) continue;
        const std::uint32_t id = world.draw_order[i];
        if (id >= entry_of_id_.size()) {
            all_found = false;
            continue;
        }
        all_found = all_found && entry_of_id_[id] == 0;
        entry_of_id_[id] = static_cast<std::uint32_t>(i + 1);
    }
    places_read_ = all_found;
    filed_ = filed_ && all_found;  // filed by id: the new order leaves them
    tops_taken_ = false;
    rows_read_ = false;
    order_edits_ = world.draw_order.edits();
    return true;
}

void World::DrawIndex::rebuild(const World& world) {
    forget_depths();  // the order changed behind the index
    if (reorder(world)) return;
    units_.clear();
    stale_.clear();
    places_read_ = false;
    filed_ = false;
    tops_taken_ = false;
    units_.reserve(world.draw_order.size());
    for (const std::uint32_t id : world.draw_order) units_.push_back(world.find_unit(id));
    ids_ = world.draw_order.ids();
    rows_read_ = false;  // only spawns need them
    generation_ = world.units.generation();
    order_edits_ = world.draw_order.edits();
    valid_ = true;
}

void World::DrawIndex::read_rows(const World& world) {
    rows_.resize(units_.size());
    for (std::size_t i = 0; i < units_.size(); ++i) rows_[i] = row_of(units_[i]);
    pixel_epoch_ = world.units.pixel_epoch();
    rows_read_ = true;
}

void World::DrawIndex::forget_stale(const World& world) {
    if (stale_.empty()) return;
    std::sort(stale_.begin(), stale_.end());
    for (std::size_t i = 0; i < units_.size(); ++i) {
        if (units_[i] && std::binary_search(stale_.begin(), stale_.end(), world.draw_order[i]))
            forget_entry(world, i);
    }
    stale_.clear();
}

std::size_t World::DrawIndex::make_room(const World& world, std::int32_t pixel_row,
                                        std::span<const std::uint32_t> stale) {
    if (!current(world)) {
        rebuild(world);
    }
    if (!rows_read_ || pixel_epoch_ != world.units.pixel_epoch()) read_rows(world);
    stale_.insert(stale_.end(), stale.begin(), stale.end());
    if (pixel_row <= kBackDepth) return first_not_above_any(world, pixel_row);
    // The kept rows are the units' rows, or above them where a unit has since started dying
    // or lost its key: only the entry the search stops at needs its unit read.
    const std::size_t n = units_.size();
    for (std::size_t i = first_not_above(rows_, 0, pixel_row); i < n;
         i = first_not_above(rows_, i + 1, pixel_row)) {
        const Unit* u = units_[i];
        if (u->dying) {
            rows_[i] = kSettledRow;
            continue;
        }
        // An entry of an id that lost its key to an earlier spawn names no unit any more.
        if (!stale_.empty() && !world.find_unit(world.draw_order[i])) {
            forget_entry(world, i);
            continue;
        }
        return i;
    }
    return n;
}

std::size_t World::DrawIndex::first_not_above_any(const World& world,
                                                  std::int32_t pixel_row) const {
    // Above every row on the map: dying units count at their own row here.
    for (std::size_t i = 0; i < units_.size(); ++i) {
        const Unit* u = units_[i];
        if (!u || draw_row(*u) < pixel_row) continue;
        if (!stale_.empty() && !world.find_unit(world.draw_order[i])) continue;
        return i;
    }
    return units_.size();
}

void World::DrawIndex::inserted(const World& world, std::size_t at, const Unit& unit) {
    const auto offset = static_cast<std::ptrdiff_t>(at);
    units_.insert(units_.begin() + offset, &unit);
    ids_.insert(ids_.begin() + offset, unit.id);
    if (rows_read_) rows_.insert(rows_.begin() + offset, row_of(&unit));
    tops_taken_ = false;  // every later entry moves on
    if (depths_known_) depths_.insert(depths_.begin() + offset, draw_row(unit));
    if (places_read_ && unit.id < kPlaceIds) {
        places_.insert(places_.begin() + offset, scan_place(&unit));
        if (filed_) file(unit.id, places_[at]);
        // Every later entry moved one on.
        for (std::uint32_t& e : entry_of_id_) e += e > at ? 1 : 0;
        if (unit.id >= entry_of_id_.size()) entry_of_id_.resize(std::size_t{unit.id} + 1, 0);
        entry_of_id_[unit.id] = static_cast<std::uint32_t>(at + 1);
    } else {
        places_read_ = false;
        filed_ = false;
    }
    generation_ = world.units.generation();
    order_edits_ = world.draw_order.edits();
}

std::size_t World::insert_unit(Unit unit) {
    const std::uint32_t id = unit.id;
    const std::vector<std::uint32_t> stale = units.ids_losing_key(unit.key, id);
    const std::size_t draw_at = draw_index_.make_room(*this, unit.tile.y * 32, stale);
    draw_order.insert(draw_at, id);

    std::vector<std::uint32_t> dropped;
    const std::size_t index = units.insert(std::move(unit), dropped);
    KH_VERIFY(dropped == stale);
    draw_index_.inserted(*this, draw_at, units[index]);
    // The new holder of a key takes over the links to its predecessors.
    units.hand_links_over(stale, id);
    return index;
}

void World::remove_marked_units() {
    std::vector<std::uint32_t> removed;
    for (const Unit& u : units) {
        if (u.is_removed()) removed.push_back(u.id);
    }
    if (removed.empty()) return;
    std::sort(removed.begin(), removed.end());
    std::vector<std::uint32_t> at;
    const bool erased = draw_index_.erase(*this, removed, at);
    if (!at.empty()) {
        erase_at(draw_order.edit(), at);
    } else {
        std::erase_if(draw_order.edit(), [&](std::uint32_t id) {
            return std::binary_search(removed.begin(), removed.end(), id);
        });
    }
    units.remove_marked();
    if (erased) draw_index_.erased(*this);
}

bool World::DrawIndex::erase(const World& world, std::span<const std::uint32_t> removed,
                             std::vector<std::uint32_t>& at) {
    at.clear();
    units(world);  // caught up with the changes before this one, the depth sort's among them
    if (!current(world) || !stale_.empty()) {
        valid_ = false;
        return false;
    }
    if (erase_known(world, removed, at)) return true;
    at.clear();
    forget_depths();
    // The same entries go as from the draw order; the units of the others stay where they are.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < units_.size(); ++i) {
        const std::uint32_t id = world.draw_order[i];
        const bool known = places_read_ && units_[i] && id < entry_of_id_.size();
        if (std::binary_search(removed.begin(), removed.end(), id)) {
            if (filed_) unfile(id);
            if (known) entry_of_id_[id] = 0;
            continue;
        }
        units_[kept] = units_[i];
        ids_[kept] = id;
        if (places_read_) places_[kept] = places_[i];
        if (known) entry_of_id_[id] = static_cast<std::uint32_t>(kept + 1);
        ++kept;
    }
    units_.resize(kept);
    ids_.resize(kept);
    if (places_read_) places_.resize(kept);
    rows_read_ = false;
    tops_taken_ = false;
    return true;
}

bool World::DrawIndex::erase_known(const World& world, std::span<const std::uint32_t> removed,
                                   std::vector<std::uint32_t>& at) {
    // With the places read, the entry of every id naming a unit is known by id, and each such
    // id stands once; an id without one, or at an entry naming no unit, may stand anywhere.
    if (!places_read_ || std::ranges::find(units_, nullptr) != units_.end()) return false;
    for (const std::uint32_t id : removed) {
        const std::uint32_t e = id < entry_of_id_.size() ? entry_of_id_[id] : 0;
        if (e == 0 || e > units_.size() || units_[e - 1]->id != id || world.draw_order[e - 1] != id)
            return false;
        at.push_back(e - 1);
    }
    std::ranges::sort(at);
    for (const std::uint32_t i : at) {
        if (filed_) unfile(ids_[i]);
        entry_of_id_[ids_[i]] = 0;
    }
    // The entries after the first that goes move back, their units, ids and places together
    // in one pass that also tells the index by id where each entry now is (read through
    // their data: nothing in the pass resizes them).
    const std::size_t n = units_.size();
    std::size_t out = at.empty() ? n : at.front();
    const Unit** const units = units_.data();
    std::uint32_t* const ids = ids_.data();
    ScanPlace* const places = places_.data();
    std::int32_t* const depths = depths_known_ ? depths_.data() : nullptr;
    std::uint32_t* const entry_of = entry_of_id_.data();
    const std::size_t known = entry_of_id_.size();
    for (std::size_t k = 0; k < at.size(); ++k) {
        // The entries between this one that goes and the next.
        const std::size_t end = k + 1 < at.size() ? at[k + 1] : n;
        for (std::size_t i = at[k] + 1; i < end; ++i, ++out) {
            const std::uint32_t id = ids[i];
            units[out] = units[i];
            ids[out] = id;
            places[out] = places[i];
            if (depths) depths[out] = depths[i];
            if (id < known) entry_of[id] = static_cast<std::uint32_t>(out + 1);
        }
    }
    units_.resize(out);
    ids_.resize(out);
    places_.resize(out);
    if (depths) depths_.resize(out);
    rows_read_ = false;
    tops_taken_ = false;
    return !at.empty();
}

std::size_t World::DrawIndex::next_descent(std::size_t i) const {
    // The next few one by one, as the descents of a battle's units stand close; then sixteen
    // entries at a time.
    constexpr std::size_t kLanes = lanes::kCount<std::int32_t>;
    const std::size_t n = depths_.size();
    const std::int32_t* d = depths_.data();
    for (const std::size_t near = std::min(i + 8, n); i < near; ++i) {
        if (d[i - 1] > d[i]) return i;
    }
    for (; i + 4 * kLanes <= n; i += 4 * kLanes) {
        const auto descends = [&](std::size_t at) {
            return lanes::load(d + at - 1) > lanes::load(d + at);
        };
        if (lanes::any(descends(i) | descends(i + kLanes) | descends(i + 2 * kLanes) |
                       descends(i + 3 * kLanes)))
            break;
    }
    while (i < n && d[i - 1] <= d[i]) ++i;
    return i;
}

// Inlined into the sort, which calls it for every descent.
[[gnu::always_inline]] inline void World::DrawIndex::move_back(std::uint32_t* ids, std::size_t from,
                                                               std::size_t to) {
    const Unit* const unit = units_[from];
    const std::uint32_t id = ids_[from];
    const ScanPlace place = places_[from];
    const std::int32_t depth = depths_[from];
    // Read once: the stores would have the vectors' places read again.
    const Unit** const units = units_.data();
    std::uint32_t* const indexed_ids = ids_.data();
    ScanPlace* const places = places_.data();
    std::int32_t* const depths = depths_.data();
    std::uint32_t* const entry_of_id = entry_of_id_.data();
    if (from - to > 16) {
        // A dying unit's entry goes to the front: the entries between move as blocks.
        const auto shift = [&](auto* v) { std::copy_backward(v + to, v + from, v + from + 1); };
        shift(units);
        shift(indexed_ids);
        shift(places);
        shift(depths);
        shift(ids);
        for (std::size_t k = to + 1; k <= from; ++k)
            entry_of_id[indexed_ids[k]] = static_cast<std::uint32_t>(k + 1);
    } else {
        for (std::size_t k = from; k > to; --k) {
            const std::uint32_t moved = indexed_ids[k - 1];
            units[k] = units[k - 1];
            indexed_ids[k] = ids[k] = moved;
            places[k] = places[k - 1];
            depths[k] = depths[k - 1];
            entry_of_id[moved] = static_cast<std::uint32_t>(k + 1);
        }
    }
    units[to] = unit;
    ids[to] = indexed_ids[to] = id;
    places[to] = place;
    depths[to] = depth;
    entry_of_id[id] = static_cast<std::uint32_t>(to + 1);
    // A block whose entries only changed places among themselves keeps its top.
    if (tops_taken_ && to / kBlock != from / kBlock) {
        for (std::size_t b = to / kBlock; b <= from / kBlock; ++b) block_tops_[b] = kTopUnread;
    }
}

bool World::DrawIndex::sort_kept_depths(const World& world, DrawOrder& order) {
    if (!depths_known_ || !places_read_ || !current(world) || !stale_.empty()) return false;
    // An insertion sort, as stable as the sort of the whole: an entry below a deeper one
    // moves back past every deeper one before it. The units that moved since the last sort
    // moved a row or two, so there are few, and each moves a few entries.
    const std::size_t n = depths_.size();
    std::size_t budget = 4 * n + 64;
    std::uint32_t* ids = nullptr;
    bool sorted = true;
    for (std::size_t i = n == 0 ? 0 : next_descent(1); i < n; i = next_descent(i + 1)) {
        const std::int32_t depth = depths_[i];
        std::size_t to = i - 1;
        for (std::size_t near = 0; near < 4 && to > 0 && depths_[to - 1] > depth; ++near) --to;
        if (to > 0 && depths_[to - 1] > depth)
            to = static_cast<std::size_t>(
                std::upper_bound(depths_.begin(), depths_.begin() + to, depth) - depths_.begin());
        // Far from sorted, the sort of the whole takes over. Moving an entry back only past
        // deeper ones keeps the order of equal depths, so it sorts to the same order.
        if (i - to > budget) {
            sorted = false;
            break;
        }
        budget -= i - to;
        if (!ids) ids = order.edit().data();
        move_back(ids, i, to);
    }
    if (ids) {
        rows_read_ = false;
        order_edits_ = order.edits();
    }
    return sorted;
}

void World::sort_draw_order() {
    if (draw_index_.sort_by_depth(*this, draw_order)) return;
    draw_order.reorder(
        [&](std::vector<std::uint32_t>& ids) { return sort_ids_by_depth(ids, *this); });
}

bool World::DrawIndex::sort_by_depth(const World& world, DrawOrder& order) {
    units(world);
    // The touched units' places first, and with them their depths.
    if (places_read_) update_places(world);
    if (sort_kept_depths(world, order)) return true;
    // Each entry's depth is its unit's, as the sort by id reads it; the entries are keyed by
    // their places in the order.
    const std::size_t n = units_.size();
    keyed_.resize(n);
    std::size_t descents = 0;
    std::int32_t last = std::numeric_limits<std::int32_t>::min();
    // Read once: the stores into the keys would have the vectors' places read again.
    const Unit* const* const units = units_.data();
    std::pair<std::int32_t, std::uint32_t>* const keyed = keyed_.data();
    for (std::size_t i = 0; i < n; ++i) {
        const Unit* u = units[i];
        if (!u) return false;
        const std::int32_t row = draw_row(*u);
        keyed[i] = {row, static_cast<std::uint32_t>(i)};
        descents += last > row ? 1 : 0;
        last = row;
    }
    if (descents != 0) sort_keyed_by_depth(keyed_, descents);
    // Sorted: from here on the touched units are all the next sort needs to read.
    depths_.resize(n);
    for (std::size_t i = 0; i < n; ++i) depths_[i] = keyed[i].first;
    if (descents == 0) {
        depths_known_ = places_read_;
        return true;
    }
    // Only the entries that changed take the id, unit and place of the entry they came from.
    std::uint32_t* const ids = order.edit().data();
    moved_.clear();
    for (std::size_t i = 0; i < n; ++i) {
        if (keyed[i].second != i) moved_.push_back(static_cast<std::uint32_t>(i));
    }
    const std::size_t m = moved_.size();
    moved_units_.resize(m);
    moved_ids_.resize(m);
    bool places_read = places_read_;
    if (places_read) moved_places_.resize(m);
    // Read once, as the keys above.
    const std::uint32_t* const moved = moved_.data();
    const Unit** const moved_units = moved_units_.data();
    std::uint32_t* const moved_ids = moved_ids_.data();
    ScanPlace* const moved_places = moved_places_.data();
    const Unit** const entry_units = units_.data();
    std::uint32_t* const indexed_ids = ids_.data();
    ScanPlace* const places = places_.data();
    for (std::size_t k = 0; k < m; ++k) {
        const std::size_t from = keyed[moved[k]].second;
        moved_units[k] = entry_units[from];
        moved_ids[k] = ids[from];
        if (places_read) moved_places[k] = places[from];
    }
    const std::span<std::uint32_t> entry_of_id(entry_of_id_);
    for (std::size_t k = 0; k < m; ++k) {
        const std::size_t i = moved[k];
        const std::uint32_t id = moved_ids[k];
        entry_units[i] = moved_units[k];
        ids[i] = indexed_ids[i] = id;
        if (!places_read) continue;
        places[i] = moved_places[k];
        if (id < entry_of_id.size()) {
            entry_of_id[id] = static_cast<std::uint32_t>(i + 1);
        } else {
            places_read = false;  // read afresh on the next scan
        }
    }
    places_read_ = places_read;
    depths_known_ = places_read;
    if (tops_taken_) {
        for (const std::uint32_t i : moved_) block_tops_[i / kBlock] = kTopUnread;
    }
    rows_read_ = false;
    order_edits_ = order.edits();
    return true;
}

void World::DrawIndex::erased(const World& world) {
    generation_ = world.units.generation();
    order_edits_ = world.draw_order.edits();
}

void World::push_unit_event(std::uint32_t id) {
    view.last_clicked.reset();
    const Unit* u = find_unit(id);
    if (!u || u->owner != viewer()) return;
    view.sound_events.push_back(
        {SoundEvent::Voice, false, false, 0, 0, voice_sound(u->unit_type, VoiceCode::Acknowledge)});
}

void World::push_unit_alert(std::uint32_t id, std::int32_t x, std::int32_t y) {
    const Unit* u = find_unit(id);
    if (!u || u->owner != viewer()) return;
    view.sound_events.push_back(
        {SoundEvent::Voice, false, false, 0, 0, voice_sound(u->unit_type, VoiceCode::Alert)});
    note_point(view, x, y);
}

}  // namespace kh::world
