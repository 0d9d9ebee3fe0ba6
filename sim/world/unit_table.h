// Every unit and building of the world, sorted by key, with the map from unit id to key.
// Units live in their own allocations, so inserting one shifts pointers rather than
// records, and a reference to a unit stays valid until the unit leaves the table. A unit's
// id and key never change while it is in the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/point.h"
#include "sim/world/unit.h"

namespace kh::world {

class UnitTable {
  public:
    template <class U>
    class Iterator {
      public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Unit;
        using difference_type = std::ptrdiff_t;
        using pointer = U*;
        using reference = U&;

        Iterator() = default;
        explicit Iterator(Unit* const* at) : at_(at) {}
        U& operator*() const { return **at_; }
        U* operator->() const { return *at_; }
        U& operator[](difference_type n) const { return *at_[n]; }
        Iterator& operator++() {
            ++at_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator old = *this;
            ++at_;
            return old;
        }
        Iterator& operator--() {
            --at_;
            return *this;
        }
        Iterator operator--(int) {
            Iterator old = *this;
            --at_;
            return old;
        }
        Iterator& operator+=(difference_type n) {
            at_ += n;
            return *this;
        }
        Iterator& operator-=(difference_type n) {
            at_ -= n;
            return *this;
        }
        friend Iterator operator+(Iterator it, difference_type n) { return it += n; }
        friend Iterator operator+(difference_type n, Iterator it) { return it += n; }
        friend Iterator operator-(Iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(Iterator p, Iterator q) { return p.at_ - q.at_; }
        friend bool operator==(Iterator p, Iterator q) { return p.at_ == q.at_; }
        friend auto operator<=>(Iterator p, Iterator q) { return p.at_ <=> q.at_; }

      private:
        Unit* const* at_ = nullptr;
    };
    using iterator = Iterator<Unit>;
    using const_iterator = Iterator<const Unit>;

    UnitTable() = default;
    UnitTable(const UnitTable& other);
    UnitTable& operator=(const UnitTable& other);
    UnitTable(UnitTable&& other) noexcept;
    UnitTable& operator=(UnitTable&& other) noexcept;
    ~UnitTable();

    std::size_t size() const { return units_.size(); }
    bool empty() const { return units_.empty(); }
    Unit& operator[](std::size_t i) { return *units_[i]; }
    const Unit& operator[](std::size_t i) const { return *units_[i]; }
    iterator begin() { return iterator(units_.data()); }
    iterator end() { return iterator(units_.data() + units_.size()); }
    const_iterator begin() const { return const_iterator(units_.data()); }
    const_iterator end() const { return const_iterator(units_.data() + units_.size()); }

    // Unit id → key. An entry may outlive its unit until the key is taken again.
    const std::map<std::uint32_t, std::uint16_t>& unit_keys() const { return unit_keys_; }

    // The index of the unit with this id: its key through unit_keys, then the unit of that
    // key carrying the id.
    std::optional<std::size_t> index_of(std::uint32_t id) const {
        Unit* const* slot = slot_of(id);
        if (!slot) return std::nullopt;
        return static_cast<std::size_t>(slot - units_.data());
    }
    // The unit with this id, found as index_of finds it; null when there is none.
    Unit* find(std::uint32_t id) const {
        Unit* const* slot = slot_of(id);
        return slot ? *slot : nullptr;
    }
    // The key unit_keys maps the id to, if any.
    std::optional<std::uint16_t> key_of(std::uint32_t id) const {
        if (id < key_of_id_.size()) {
            const std::uint32_t entry = key_of_id_[id];
            if (entry == 0) return std::nullopt;
            return static_cast<std::uint16_t>(entry - 1);
        }
        return key_of_large_id(id);
    }
    // The first index whose key is not below `key`, and the first whose key is above it.
    std::size_t lower_bound(std::uint16_t key) const {
        return key < first_of_key_.size() ? first_of_key_[key] : units_.size();
    }
    std::size_t upper_bound(std::uint16_t key) const;
    // The first index holding `key`, if any unit does.
    std::optional<std::size_t> first_of(std::uint16_t key) const {
        const std::size_t i = lower_bound(key);
        if (i < keys_.size() && keys_[i] == key) return i;
        return std::nullopt;
    }

    // For each of `keys` whose first unit has a type that passes `wanted` (a test of the type
    // alone), in order: visit(i) with the index of that unit. The types are read by key, not
    // from the units: for the scans of a whole owner list that pick a few units by type.
    template <class Wanted, class Visit>
    void visit_first_of(std::span<const std::uint16_t> keys, Wanted wanted, Visit visit) const {
        // A local, so that the loop need not read it again after every visit.
        const std::span<const std::uint16_t> first_types(first_types_);
        for (const std::uint16_t key : keys) {
            if (key >= first_types.size()) continue;
            const std::uint16_t type = first_types[key];
            if (type != kNoUnit && wanted(static_cast<std::uint8_t>(type)))
                visit(std::size_t{first_of_key_[key]});
        }
    }

    // The ids other than `id` that map to `key`: those inserting a unit of that key and id
    // drops.
    std::vector<std::uint32_t> ids_losing_key(std::uint16_t key, std::uint32_t id) const;
    // Puts a new unit before every unit whose key is not below its own (so before an older
    // holder of the same key), drops the entries of other ids mapping to its key from
    // unit_keys, appending them to `dropped`, and maps its id to its key. Returns its index.
    std::size_t insert(Unit unit, std::vector<std::uint32_t>& dropped);
    // Sets the unit's link; `unit` is a unit of this table.
    void set_link(Unit& unit, std::uint32_t target);
    // Changes the unit's type; `unit` is a unit of this table.
    void set_type(Unit& unit, std::uint8_t type);
    // Moves the unit to `pixel`; `unit` is a unit of this table.
    void set_pixel(Unit& unit, Point pixel) {
        if (unit.pixel.p_ == pixel) return;
        // The readers of the touched units read only its pixel row.
        const bool new_row = unit.pixel.p_.y != pixel.y;
        unit.pixel.p_ = pixel;
        ++pixel_epoch_;
        if (new_row) touch(unit);
    }
    // Puts the unit's top-left tile at `tile`; `unit` is a unit of this table. The rules
    // move units on the map through it, so that the target search's index of places hears
    // of every step.
    void set_tile(Unit& unit, Point tile) {
        if (unit.tile == tile) return;
        unit.tile = tile;
        touch(unit);
    }
    // Gives the unit to `owner`; `unit` is a unit of this table. The owner lists are the
    // caller's.
    void set_owner(Unit& unit, std::uint8_t owner) {
        if (unit.owner == owner) return;
        unit.owner = owner;
        touch(unit);
    }
    // Marks the unit dying; `unit` is a unit of this table.
    void set_dying(Unit& unit) {
        unit.dying = true;
        touch(unit);
    }
    // The ids of the units moved to another tile or pixel row, given away or marked dying
    // through the table since the last call, possibly with repeats; `overflowed` is set instead
    // when there were too many to keep, and the reader then reads every unit.
    std::vector<std::uint32_t> take_touched(bool& overflowed) const {
        std::vector<std::uint32_t> touched;
        take_touched(touched, overflowed);
        return touched;
    }
    // The same into `touched`, whose room the table keeps for the next touches, so that a
    // reader calling it often does not allocate.
    void take_touched(std::vector<std::uint32_t>& touched, bool& overflowed) const {
        overflowed = touched_overflowed_;
        touched_overflowed_ = false;
        touched.clear();
        std::swap(touched, touched_);
    }
    // Counts the moves set_pixel made, so that rows read from the units stay good while it
    // stands still.
    std::uint64_t pixel_epoch() const { return pixel_epoch_; }
    // The ids of the units linking to `target`, in id order.
    std::vector<std::uint32_t> ids_linking_to(std::uint32_t target) const;
    // Every unit of the table linking to one of the `stale` ids links to `id` instead.
    void hand_links_over(std::span<const std::uint32_t> stale, std::uint32_t id);
    // Takes out every unit marked removed; the others keep their order.
    void remove_marked();
    // Puts back a stored table: the units in key order and the id → key map.
    void assign(std::vector<Unit> units, std::map<std::uint32_t, std::uint16_t> unit_keys);

    // Counts every change to which units exist or which ids map to which keys.
    std::uint64_t generation() const { return generation_; }

    friend bool operator==(const UnitTable& p, const UnitTable& q);

  private:
    void clear();
    void touch(const Unit& unit) const {
        // Bounded for a world whose index nobody reads: past the bound only the overflow
        // is kept.
        if (touched_.size() >= kMaxTouched) {
            touched_.clear();
            touched_overflowed_ = true;
        }
        if (!touched_overflowed_) touched_.push_back(unit.id);
    }
    std::optional<std::uint16_t> key_of_large_id(std::uint32_t id) const;
    // The slot of the unit with this id, null for none: index_of's and find's one search.
    Unit* const* slot_of(std::uint32_t id) const {
        const std::optional<std::uint16_t> key = key_of(id);
        if (!key) return nullptr;
        for (std::size_t i = lower_bound(*key); i < keys_.size() && keys_[i] == *key; ++i) {
            if (units_[i]->id == id) return &units_[i];
        }
        return nullptr;
    }
    // unit_keys_ changes only through these two, which keep key_of_id_ beside it.
    void map_id(std::uint32_t id, std::uint16_t key);
    void unmap_id(std::uint32_t id);
    void flat_map_id(std::uint32_t id, std::uint16_t key);
    void index_ids();
    void index_keys();
    // The key index after the units at the old indices `gone` (ascending) left.
    void keys_removed(std::span<const std::uint32_t> gone);
    void index_links();
    void note_link(Unit& unit);
    using Linkers = std::multimap<std::pair<std::uint32_t, std::uint32_t>, Unit*>;
    // The index's entry for the unit under its current link, or the end.
    Linkers::iterator link_entry(const Unit& unit);

    std::vector<Unit*> units_;         // owned, sorted by key
    std::vector<std::uint16_t> keys_;  // the units' keys, beside them, for the searches
    // For each key up to the largest held: the first index whose key is not below it, so
    // that finding a key costs one read.
    std::vector<std::uint32_t> first_of_key_;
    // For each key up to the largest held: the type of the first unit holding it, or kNoUnit,
    // so that a scan of keys by type reads one entry per key and no unit.
    static constexpr std::uint16_t kNoUnit = 0x100;
    std::vector<std::uint16_t> first_types_;
    std::map<std::uint32_t, std::uint16_t> unit_keys_;
    // unit_keys_ as a flat table by id, key + 1 or 0 for none, for the ids up to the largest
    // ever taken below kFlatIds (ids are taken in turn and never reused, so it stays dense);
    // larger ids, which only stored worlds bring, are found in the map.
    static constexpr std::uint32_t kFlatIds = 1u << 20;
    std::vector<std::uint32_t> key_of_id_;
    std::multimap<std::uint16_t, std::uint32_t> ids_of_key_;  // unit_keys_ turned round
    // (linked id, unit id) → the unit, for every unit with a link, so that handing links over
    // reads only the units concerned. Entries whose unit has since cleared or changed its
    // link may stay behind (clearing goes past the table) and are skipped where read.
    Linkers linkers_;
    std::uint64_t generation_ = 0;
    std::uint64_t pixel_epoch_ = 0;
    // The units touched since take_touched last ran (derived state, never compared).
    static constexpr std::size_t kMaxTouched = 1u << 14;
    mutable std::vector<std::uint32_t> touched_;
    mutable bool touched_overflowed_ = false;
};

}  // namespace kh::world
