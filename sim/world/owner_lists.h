// Each player slot's unit keys, newest first, and the pool of free keys (ring 14).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace kh::world {

// A double-ended ring of unit keys: constant-time at the front, kept in two runs.
class KeyRing {
  public:
    std::size_t size() const { return len_; }
    bool empty() const { return len_ == 0; }
    std::uint16_t operator[](std::size_t i) const { return buf_[(head_ + i) % buf_.size()]; }
    std::uint16_t front() const { return (*this)[0]; }  // the ring must not be empty

    void push_front(std::uint16_t key);
    std::uint16_t pop_front();
    // Removes the first occurrence from the front, keeping the others' order.
    bool remove(std::uint16_t key);
    // The keys as two consecutive runs, front first.
    std::pair<std::span<const std::uint16_t>, std::span<const std::uint16_t>> slices() const;
    // The keys front to back.
    std::vector<std::uint16_t> keys() const;
    void assign(std::span<const std::uint16_t> front_to_back);

    friend bool operator==(const KeyRing& p, const KeyRing& q) { return p.keys() == q.keys(); }

  private:
    void grow();

    std::vector<std::uint16_t> buf_;
    std::size_t head_ = 0;
    std::size_t len_ = 0;
};

struct OwnerLists {
    static constexpr std::uint8_t kFreeKeys = 14;
    static constexpr std::uint8_t kNeutral = 15;

    std::uint64_t unit_capacity = 0;  // number of keys in all rings together
    std::array<KeyRing, 16> rings;

    // Ring 14 holding the keys capacity - 1 down to 0 from the front, the others empty.
    static OwnerLists with_capacity(std::uint16_t capacity);

    // A free key for the owner, moved to the front of the owner's ring; none when the pool
    // is empty or the owner holds its share. Slot 15 is never limited.
    std::optional<std::uint16_t> take_key(std::uint8_t owner);
    // Returns the key to the pool, also when the owner's ring did not hold it.
    void remove(std::uint16_t key, std::uint8_t owner);
    void transfer(std::uint16_t key, std::uint8_t from, std::uint8_t to);
    std::pair<std::span<const std::uint16_t>, std::span<const std::uint16_t>> slices(
        std::uint8_t owner) const;

    friend bool operator==(const OwnerLists&, const OwnerLists&) = default;
};

}  // namespace kh::world
