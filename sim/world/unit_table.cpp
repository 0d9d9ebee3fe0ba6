#include "sim/world/unit_table.h"

#include <algorithm>
#include <span>
#include <utility>

#include "base/result.h"

namespace kh::world {

UnitTable::UnitTable(const UnitTable& other)
    : keys_(other.keys_),
      first_of_key_(other.first_of_key_),
      first_types_(other.first_types_),
      unit_keys_(other.unit_keys_),
      key_of_id_(other.key_of_id_),
      ids_of_key_(other.ids_of_key_),
      generation_(other.generation_),
      pixel_epoch_(other.pixel_epoch_) {
    units_.reserve(other.units_.size());
    for (const Unit* u : other.units_) units_.push_back(new Unit(*u));
    index_links();
}

UnitTable& UnitTable::operator=(const UnitTable& other) {
    if (this != &other) {
        UnitTable copy(other);
        *this = std::move(copy);
    }
    return *this;
}

UnitTable::UnitTable(UnitTable&& other) noexcept
    : units_(std::exchange(other.units_, {})),
      keys_(std::exchange(other.keys_, {})),
      first_of_key_(std::exchange(other.first_of_key_, {})),
      first_types_(std::exchange(other.first_types_, {})),
      unit_keys_(std::exchange(other.unit_keys_, {})),
      key_of_id_(std::exchange(other.key_of_id_, {})),
      ids_of_key_(std::exchange(other.ids_of_key_, {})),
      linkers_(std::exchange(other.linkers_, {})),
      generation_(other.generation_),
      pixel_epoch_(other.pixel_epoch_) {}

UnitTable& UnitTable::operator=(UnitTable&& other) noexcept {
    if (this != &other) {
        clear();
        units_ = std::exchange(other.units_, {});
        keys_ = std::exchange(other.keys_, {});
        first_of_key_ = std::exchange(other.first_of_key_, {});
        first_types_ = std::exchange(other.first_types_, {});
        unit_keys_ = std::exchange(other.unit_keys_, {});
        key_of_id_ = std::exchange(other.key_of_id_, {});
        ids_of_key_ = std::exchange(other.ids_of_key_, {});
        linkers_ = std::exchange(other.linkers_, {});
        // Past both tables' counts, so that an index taken of either never seems current.
        generation_ = std::max(generation_, other.generation_) + 1;
        pixel_epoch_ = std::max(pixel_epoch_, other.pixel_epoch_) + 1;
    }
    return *this;
}

UnitTable::~UnitTable() { clear(); }

void UnitTable::clear() {
    for (Unit* u : units_) delete u;
    units_.clear();
    keys_.clear();
    first_of_key_.clear();
    first_types_.clear();
    linkers_.clear();
}

void UnitTable::index_links() {
    linkers_.clear();
    for (Unit* u : units_) note_link(*u);
}

UnitTable::Linkers::iterator UnitTable::link_entry(const Unit& unit) {
    const auto [first, last] = linkers_.equal_range(std::pair(*unit.linked_unit, unit.id));
    const auto it = std::find_if(first, last, [&](const auto& e) { return e.second == &unit; });
    return it == last ? linkers_.end() : it;
}

void UnitTable::note_link(Unit& unit) {
    // An entry may be left behind by a link cleared and set again.
    if (!unit.linked_unit || link_entry(unit) != linkers_.end()) return;
    linkers_.emplace(std::pair(*unit.linked_unit, unit.id), &unit);
}

void UnitTable::set_link(Unit& unit, std::uint32_t target) {
    if (unit.linked_unit) {
        if (const auto it = link_entry(unit); it != linkers_.end()) linkers_.erase(it);
    }
    unit.linked_unit.target_ = target;
    note_link(unit);
    // Cleared links leave entries behind; drop them before they outnumber the units.
    if (linkers_.size() > 2 * units_.size() + 64) index_links();
}

void UnitTable::set_type(Unit& unit, std::uint8_t type) {
    // By address rather than id: the unit's key leads to its few candidates.
    for (std::size_t i = lower_bound(unit.key); i < keys_.size() && keys_[i] == unit.key; ++i) {
        if (units_[i] != &unit) continue;
        unit.unit_type.type_ = type;
        if (i == first_of_key_[unit.key]) first_types_[unit.key] = type;
        return;
    }
    KH_VERIFY_THAT(false, "set_type: the unit is not in this table");
}

std::vector<std::uint32_t> UnitTable::ids_linking_to(std::uint32_t target) const {
    std::vector<std::uint32_t> ids;
    for (auto it = linkers_.lower_bound(std::pair(target, std::uint32_t{0}));
         it != linkers_.end() && it->first.first == target; ++it) {
        if (it->second->linked_unit == target) ids.push_back(it->first.second);
    }
    return ids;
}

void UnitTable::hand_links_over(std::span<const std::uint32_t> stale, std::uint32_t id) {
    for (const std::uint32_t gone : stale) {
        const auto first = linkers_.lower_bound(std::pair(gone, std::uint32_t{0}));
        auto last = first;
        for (; last != linkers_.end() && last->first.first == gone; ++last) {
            Unit& u = *last->second;
            if (u.linked_unit != gone) continue;
            u.linked_unit.target_ = id;
            note_link(u);
        }
        linkers_.erase(first, last);
    }
}

void UnitTable::index_keys() {
    first_of_key_.assign(keys_.empty() ? 0 : std::size_t{keys_.back()} + 1, 0);
    first_types_.resize(first_of_key_.size());
    std::size_t i = 0;
    for (std::size_t key = 0; key < first_of_key_.size(); ++key) {
        while (i < keys_.size() && keys_[i] < key) ++i;
        first_of_key_[key] = static_cast<std::uint32_t>(i);
        first_types_[key] =
            i < keys_.size() && keys_[i] == key ? units_[i]->unit_type.get() : kNoUnit;
    }
}

std::size_t UnitTable::upper_bound(std::uint16_t key) const {
    const std::size_t next = std::size_t{key} + 1;
    return next < first_of_key_.size() ? first_of_key_[next] : units_.size();
}

std::optional<std::uint16_t> UnitTable::key_of_large_id(std::uint32_t id) const {
    // Past the flat table: no entry unless a stored world brought ids that large.
    if (unit_keys_.empty() || id > unit_keys_.rbegin()->first) return std::nullopt;
    const auto entry = unit_keys_.find(id);
    if (entry == unit_keys_.end()) return std::nullopt;
    return entry->second;
}

void UnitTable::map_id(std::uint32_t id, std::uint16_t key) {
    unit_keys_[id] = key;
    flat_map_id(id, key);
}

void UnitTable::flat_map_id(std::uint32_t id, std::uint16_t key) {
    if (id >= kFlatIds) return;
    // Doubling, but never past kFlatIds: the ids beyond are the map's alone.
    if (id >= key_of_id_.size())
        key_of_id_.resize(std::min<std::size_t>(
            std::max<std::size_t>(std::size_t{id} + 1, 2 * key_of_id_.size()), kFlatIds));
    key_of_id_[id] = std::uint32_t{key} + 1;
}

void UnitTable::unmap_id(std::uint32_t id) {
    unit_keys_.erase(id);
    if (id < key_of_id_.size()) key_of_id_[id] = 0;
}

void UnitTable::index_ids() {
    key_of_id_.clear();
    for (const auto& [id, key] : unit_keys_) flat_map_id(id, key);
}

std::vector<std::uint32_t> UnitTable::ids_losing_key(std::uint16_t key, std::uint32_t id) const {
    std::vector<std::uint32_t> ids;
    const auto [first, last] = ids_of_key_.equal_range(key);
    for (auto it = first; it != last; ++it) {
        if (it->second != id) ids.push_back(it->second);
    }
    return ids;
}

std::size_t UnitTable::insert(Unit unit, std::vector<std::uint32_t>& dropped) {
    const std::uint16_t key = unit.key;
    const std::uint32_t id = unit.id;
    const std::size_t at = lower_bound(key);
    units_.insert(units_.begin() + static_cast<std::ptrdiff_t>(at), new Unit(std::move(unit)));
    keys_.insert(keys_.begin() + static_cast<std::ptrdiff_t>(at), key);
    // Every larger key now starts one index later; a key past the largest starts at `at`.
    if (key >= first_of_key_.size()) {
        first_of_key_.resize(std::size_t{key} + 1, static_cast<std::uint32_t>(at));
        first_types_.resize(std::size_t{key} + 1, kNoUnit);
    } else {
        // In whole blocks, which the compiler turns into vector adds: every spawn does this.
        constexpr std::size_t kBlock = 16;
        std::uint32_t* first = first_of_key_.data();
        const std::size_t n = first_of_key_.size();
        std::size_t k = std::size_t{key} + 1;
        for (; k + kBlock <= n; k += kBlock) {
            for (std::size_t j = 0; j < kBlock; ++j) ++first[k + j];
        }
        for (; k < n; ++k) ++first[k];
    }
    first_types_[key] = units_[at]->unit_type;  // it goes before older holders of its key

    const auto [first, last] = ids_of_key_.equal_range(key);
    for (auto it = first; it != last; ++it) {
        if (it->second == id) continue;
        dropped.push_back(it->second);
        unmap_id(it->second);
    }
    ids_of_key_.erase(first, last);
    if (const auto old = unit_keys_.find(id); old != unit_keys_.end()) {
        // An id of the same unit under another key cannot arise from spawning; keep the
        // reverse map true to unit_keys all the same.
        const auto [p, q] = ids_of_key_.equal_range(old->second);
        for (auto it = p; it != q; ++it) {
            if (it->second == id) {
                ids_of_key_.erase(it);
                break;
            }
        }
    }
    map_id(id, key);
    ids_of_key_.emplace(key, id);
    note_link(*units_[at]);
    ++generation_;
    return at;
}

void UnitTable::remove_marked() {
    std::erase_if(linkers_, [](const auto& entry) { return entry.second->is_removed(); });
    std::vector<std::uint32_t> gone;  // the old indices of the units taken out
    std::size_t kept = 0;
    for (std::size_t i = 0; i < units_.size(); ++i) {
        if (units_[i]->is_removed()) {
            delete units_[i];
            gone.push_back(static_cast<std::uint32_t>(i));
            continue;
        }
        units_[kept] = units_[i];
        keys_[kept] = keys_[i];
        ++kept;
    }
    if (gone.empty()) return;
    ++generation_;
    units_.resize(kept);
    keys_.resize(kept);
    keys_removed(gone);
}

void UnitTable::keys_removed(std::span<const std::uint32_t> gone) {
    // A key's first index moves back by the units taken out before it (the units are in key
    // order, so those are the ones of smaller keys); only the keys whose first unit went
    // take their type afresh.
    const std::size_t n = keys_.empty() ? 0 : std::size_t{keys_.back()} + 1;
    first_of_key_.resize(std::min(first_of_key_.size(), n));
    first_types_.resize(first_of_key_.size());
    // The keys whose first index lies before the first unit taken out keep it and
    // their type: the walk starts after them (the first indices rise with the key).
    const auto start =
        gone.empty() ? first_of_key_.end() : std::ranges::lower_bound(first_of_key_, gone.front());
    std::size_t before = 0;
    for (std::uint32_t& first : std::span(start, first_of_key_.end())) {
        while (before < gone.size() && gone[before] < first) ++before;
        const bool first_went = before < gone.size() && gone[before] == first;
        first -= static_cast<std::uint32_t>(before);
        if (!first_went) continue;
        const std::size_t key = static_cast<std::size_t>(&first - first_of_key_.data());
        first_types_[key] =
            first < keys_.size() && keys_[first] == key ? units_[first]->unit_type.get() : kNoUnit;
    }
}

void UnitTable::assign(std::vector<Unit> units, std::map<std::uint32_t, std::uint16_t> unit_keys) {
    clear();
    ids_of_key_.clear();
    // A stored list out of key order would break every search: sort it by key, keeping the
    // stored order of equal keys.
    std::vector<std::size_t> order(units.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t p, std::size_t q) {
        return std::pair(units[p].key, p) < std::pair(units[q].key, q);
    });
    units_.reserve(units.size());
    keys_.reserve(units.size());
    for (const std::size_t i : order) {
        keys_.push_back(units[i].key);
        units_.push_back(new Unit(std::move(units[i])));
    }
    unit_keys_ = std::move(unit_keys);
    for (const auto& [id, key] : unit_keys_) ids_of_key_.emplace(key, id);
    index_ids();
    index_keys();
    index_links();
    ++generation_;
}

bool operator==(const UnitTable& p, const UnitTable& q) {
    if (p.unit_keys_ != q.unit_keys_ || p.units_.size() != q.units_.size()) return false;
    for (std::size_t i = 0; i < p.units_.size(); ++i) {
        if (!(*p.units_[i] == *q.units_[i])) return false;
    }
    return true;
}

}  // namespace kh::world
