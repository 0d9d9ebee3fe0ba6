// The unit ids in the order they are drawn: by pixel row, top first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kh::world {

// Anyone may read the order; every change goes through assignment, insert, edit() or
// reorder(), which count it, so that the world's index of the order's units can tell it is still
// current without comparing the whole order on every spawn.
class DrawOrder {
  public:
    using const_iterator = std::vector<std::uint32_t>::const_iterator;

    DrawOrder() = default;
    DrawOrder(std::vector<std::uint32_t> ids) : ids_(std::move(ids)) {}  // NOLINT: implicit
    DrawOrder(const DrawOrder&) = default;
    DrawOrder(DrawOrder&&) = default;
    // Every assignment counts as a change of this order, whatever the other one counted.
    DrawOrder& operator=(const DrawOrder& other) { return *this = other.ids_; }
    DrawOrder& operator=(DrawOrder&& other) { return *this = std::move(other.ids_); }
    DrawOrder& operator=(std::vector<std::uint32_t> ids) {
        ids_ = std::move(ids);
        ++edits_;
        return *this;
    }

    const std::vector<std::uint32_t>& ids() const { return ids_; }
    operator const std::vector<std::uint32_t>&() const { return ids_; }  // NOLINT: implicit
    const_iterator begin() const { return ids_.begin(); }
    const_iterator end() const { return ids_.end(); }
    std::size_t size() const { return ids_.size(); }
    bool empty() const { return ids_.empty(); }
    std::uint32_t operator[](std::size_t i) const { return ids_[i]; }

    // The ids to change in place, counted as a change.
    std::vector<std::uint32_t>& edit() {
        ++edits_;
        return ids_;
    }
    // Lets `reorder` change the ids in place; it returns whether it changed them, and only
    // then is that counted (most ticks' depth sort finds the order already sorted).
    template <class Reorder>
    void reorder(Reorder&& reorder_ids) {
        if (reorder_ids(ids_)) ++edits_;
    }
    void insert(std::size_t at, std::uint32_t id) {
        ids_.insert(ids_.begin() + static_cast<std::ptrdiff_t>(at), id);
        ++edits_;
    }
    // Counts the changes; derived state, never part of a comparison.
    std::uint64_t edits() const { return edits_; }

    friend bool operator==(const DrawOrder& p, const DrawOrder& q) { return p.ids_ == q.ids_; }
    friend bool operator==(const DrawOrder& p, const std::vector<std::uint32_t>& q) {
        return p.ids_ == q;
    }

  private:
    std::vector<std::uint32_t> ids_;
    std::uint64_t edits_ = 0;
};

}  // namespace kh::world
