/*
 * Hands unit keys out from ring 14 and takes them back: take_key pops the pool's front and pushes
 * the key to the front of the owner's ring, and remove pushes it to the pool's front again, so the
 * key freed last is given out first. Each ring lies in a circular buffer, where head_ is the slot
 * of the front key and len_ the number of keys from there on. Positions wrap at the buffer's end,
 * and a push that finds the buffer full enlarges it first.
 */
#include "sim/world/owner_lists.h"

#include <algorithm>

#include "base/result.h"

namespace kh::world {

void KeyRing::grow() {
    std::vector<std::uint16_t> bigger(std::max<std::size_t>(16, buf_.size() * 2));
    // Reads through operator[] while buf_ and head_ are still the old ones, so a wrapped ring
    // comes out straight from slot 0, which is why head_ becomes 0 afterwards.
    for (std::size_t i = 0; i < len_; ++i) bigger[i] = (*this)[i];
    buf_ = std::move(bigger);
    head_ = 0;
}

void KeyRing::push_front(std::uint16_t key) {
    if (len_ == buf_.size()) grow();
    // Adding the size before subtracting keeps the unsigned value from passing below 0: from slot
    // 0 of 16 the head goes to 15.
    head_ = (head_ + buf_.size() - 1) % buf_.size();
    buf_[head_] = key;
    ++len_;
}

std::uint16_t KeyRing::pop_front() {
    KH_VERIFY(len_ != 0);
    const std::uint16_t key = buf_[head_];
    head_ = (head_ + 1) % buf_.size();
    --len_;
    return key;
}

bool KeyRing::remove(std::uint16_t key) {
    std::size_t i = 0;
    while (i < len_ && (*this)[i] != key) ++i;
    if (i == len_) return false;
    // Close the gap from the front side, so the keys before it move back by one.
    for (; i > 0; --i) buf_[(head_ + i) % buf_.size()] = (*this)[i - 1];
    head_ = (head_ + 1) % buf_.size();
    --len_;
    return true;
}

std::pair<std::span<const std::uint16_t>, std::span<const std::uint16_t>> KeyRing::slices() const {
    const std::span<const std::uint16_t> all(buf_);
    // With head_ 14, five keys and 16 slots, the first run has 2 keys and the second the 3 from
    // slot 0. Both point into buf_, so they must not be used after the ring changes.
    const std::size_t first = std::min(len_, buf_.size() - head_);
    return {all.subspan(head_, first), all.subspan(0, len_ - first)};
}

std::vector<std::uint16_t> KeyRing::keys() const {
    std::vector<std::uint16_t> out;
    out.reserve(len_);
    for (std::size_t i = 0; i < len_; ++i) out.push_back((*this)[i]);
    return out;
}

void KeyRing::assign(std::span<const std::uint16_t> front_to_back) {
    buf_.assign(front_to_back.begin(), front_to_back.end());
    head_ = 0;
    len_ = buf_.size();
}

OwnerLists OwnerLists::with_capacity(std::uint16_t capacity) {
    OwnerLists lists;
    lists.unit_capacity = capacity;
    for (std::uint32_t key = 0; key < capacity; ++key) {
        lists.rings[kFreeKeys].push_front(static_cast<std::uint16_t>(key));
    }
    return lists;
}

std::optional<std::uint16_t> OwnerLists::take_key(std::uint8_t owner) {
    KH_VERIFY(owner < rings.size());
    if (owner != kNeutral) {
        std::uint64_t quota = unit_capacity;
        // Only slots 0-7 are counted, and the asking owner only once it holds a key.
        const auto holders = std::count_if(rings.begin(), rings.begin() + 8,
                                           [](const KeyRing& r) { return !r.empty(); });
        if (holders > 1) quota = unit_capacity / static_cast<std::uint64_t>(holders);
        if (rings[owner].size() >= quota) return std::nullopt;
    }
    KeyRing& pool = rings[kFreeKeys];
    if (pool.empty()) return std::nullopt;
    const std::uint16_t key = pool.pop_front();
    rings[owner].push_front(key);
    return key;
}

void OwnerLists::remove(std::uint16_t key, std::uint8_t owner) {
    KH_VERIFY(owner < rings.size());
    rings[owner].remove(key);
    rings[kFreeKeys].push_front(key);
}

void OwnerLists::transfer(std::uint16_t key, std::uint8_t from, std::uint8_t to) {
    KH_VERIFY(from < rings.size() && to < rings.size());
    rings[from].remove(key);
    rings[to].push_front(key);
}

std::pair<std::span<const std::uint16_t>, std::span<const std::uint16_t>> OwnerLists::slices(
    std::uint8_t owner) const {
    KH_VERIFY(owner < rings.size());
    return rings[owner].slices();
}

}  // namespace kh::world
