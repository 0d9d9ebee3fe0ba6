#include "sim/world/world.h"

#include <algorithm>

#include "base/result.h"

namespace kh::world {

namespace {

constexpr std::int32_t kDyingRow = -32768;  // a dying unit's row in the draw order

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

Unit* World::find_unit(std::uint32_t id) {
    const auto i = units.index_of(id);
    return i ? &units[*i] : nullptr;
}

const Unit* World::find_unit(std::uint32_t id) const {
    const auto i = units.index_of(id);
    return i ? &units[*i] : nullptr;
}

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

const std::vector<const Unit*>& World::DrawIndex::units(const World& world) {
    if (valid_ && generation_ == world.units.generation() && ids_ == world.draw_order)
        return units_;
    ids_ = world.draw_order;
    units_.clear();
    units_.reserve(ids_.size());
    for (const std::uint32_t id : ids_) units_.push_back(world.find_unit(id));
    generation_ = world.units.generation();
    valid_ = true;
    return units_;
}

std::size_t World::DrawIndex::make_room(const World& world, std::int32_t pixel_row,
                                        std::span<const std::uint32_t> stale) {
    units(world);
    std::size_t at = units_.size();
    for (std::size_t i = 0; i < units_.size(); ++i) {
        const Unit* u = units_[i];
        if (u && (u->dying ? kDyingRow : u->pixel.y) >= pixel_row) {
            at = i;
            break;
        }
    }
    for (const std::uint32_t gone : stale) forget(gone);
    return at;
}

void World::DrawIndex::forget(std::uint32_t id) {
    // Whole blocks are compared without a branch per entry, which the compiler turns into
    // vector compares: every spawn that takes a key over scans all entries.
    constexpr std::size_t kBlock = 16;
    const std::uint32_t* ids = ids_.data();
    const std::size_t n = ids_.size();
    for (std::size_t i = 0; i < n; i += kBlock) {
        if (i + kBlock <= n) {
            std::uint32_t hits = 0;
            for (std::size_t j = 0; j < kBlock; ++j)
                hits |= static_cast<std::uint32_t>(ids[i + j] == id);
            if (hits == 0) continue;
        }
        for (std::size_t j = i; j < std::min(n, i + kBlock); ++j) {
            if (ids[j] == id) units_[j] = nullptr;
        }
    }
}

void World::DrawIndex::inserted(const World& world, std::size_t at, const Unit& unit) {
    ids_.insert(ids_.begin() + static_cast<std::ptrdiff_t>(at), unit.id);
    units_.insert(units_.begin() + static_cast<std::ptrdiff_t>(at), &unit);
    generation_ = world.units.generation();
}

std::size_t World::insert_unit(Unit unit) {
    const std::uint32_t id = unit.id;
    const std::vector<std::uint32_t> stale = units.ids_losing_key(unit.key, id);
    const std::size_t draw_at = draw_index_.make_room(*this, unit.tile.y * 32, stale);
    draw_order.insert(draw_order.begin() + static_cast<std::ptrdiff_t>(draw_at), id);

    std::vector<std::uint32_t> dropped;
    const std::size_t index = units.insert(std::move(unit), dropped);
    KH_VERIFY(dropped == stale);
    draw_index_.inserted(*this, draw_at, units[index]);
    if (stale.empty()) return index;
    // The new holder of a key takes over the links to its predecessors.
    if (stale.size() == 1) {
        const std::uint32_t gone = stale[0];
        for (Unit& other : units) {
            if (other.linked_unit == gone) other.linked_unit = id;
        }
        return index;
    }
    for (Unit& other : units) {
        if (other.linked_unit &&
            std::find(stale.begin(), stale.end(), *other.linked_unit) != stale.end())
            other.linked_unit = id;
    }
    return index;
}

void World::remove_marked_units() {
    std::vector<std::uint32_t> removed;
    for (const Unit& u : units) {
        if (u.is_removed()) removed.push_back(u.id);
    }
    if (removed.empty()) return;
    std::sort(removed.begin(), removed.end());
    std::erase_if(draw_order, [&](std::uint32_t id) {
        return std::binary_search(removed.begin(), removed.end(), id);
    });
    units.remove_marked();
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
