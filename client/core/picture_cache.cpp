/*
 * Stores pictures in a map by id and lets a reader compare change stamps, so that it copies again
 * only what it lacks. One clock serves the whole table: add, put, get and the marks raise it and
 * write its value into the entry they touch. A mark also keeps the stamp it replaces as the base
 * of its rectangles, while put and get drop the list. The readers take_since and changed_rects
 * work from that stamp, base and list.
 */
#include "client/core/picture_cache.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace kh::core {
namespace {

// A damaged rectangle cut to the picture; none when nothing of it lies inside.
std::optional<Span> cut_to(const Rect& r, const RgbaPicture& picture) {
    // In a 4x4 picture the rectangle -1,-2 2x3 has its edges at 0,0 and 1,1 after the clamps,
    // which gives 0,0 1x1.
    const std::int64_t x0 = std::max<std::int64_t>(r.x, 0);
    const std::int64_t y0 = std::max<std::int64_t>(r.y, 0);
    const std::int64_t x1 = std::min<std::int64_t>(r.right(), picture.width);
    const std::int64_t y1 = std::min<std::int64_t>(r.bottom(), picture.height);
    // Must come before the casts: a rectangle at x 10 in a picture 4 wide has x0 10 and x1 4, and
    // the difference would wrap as unsigned.
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    return Span{static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0),
                static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)};
}

}  // namespace

Take take_since(std::uint64_t stamp, std::optional<std::uint64_t> since, std::uint64_t remembered) {
    if (stamp == remembered) return Take::Nothing;
    // An empty since equals no number, so an entry without a list falls through to Whole.
    if (since == remembered) return Take::Rects;
    return Take::Whole;
}

std::uint64_t PictureTable::add(RgbaPicture picture) {
    const std::uint64_t id = next_picture_id_++;
    ++picture_version_;
    insert(id, PictureEntry{std::move(picture), 0, std::nullopt, picture_version_});
    return id;
}

void PictureTable::put(std::uint64_t id, RgbaPicture picture) {
    ++picture_version_;
    PictureEntry* e = find(id);
    if (!e) return;  // the picture goes with the argument
    e->picture = std::move(picture);
    // A list left here would mislead a reader that remembers its base: it would take a few
    // rectangles of a wholly new picture.
    e->damaged.reset();
    e->stamp = picture_version_;
}

std::array<float, 2> PictureTable::store_layer(std::uint64_t id, std::int32_t width,
                                               std::int32_t height,
                                               std::vector<std::uint8_t> rgba) {
    RgbaPicture picture{{0, 0, 0, 0}, 1, 1};
    if (width > 0 && height > 0) {
        picture = {std::move(rgba), static_cast<std::uint32_t>(width),
                   static_cast<std::uint32_t>(height)};
        picture.verify();
    }
    const std::array<float, 2> size{static_cast<float>(picture.width),
                                    static_cast<float>(picture.height)};
    put(id, std::move(picture));
    return size;
}

// The stamp rises before the caller draws. Drawing through a pointer kept from an earlier call
// raises nothing, so readers would not notice it.
RgbaPicture* PictureTable::get(std::uint64_t id) {
    ++picture_version_;
    PictureEntry* e = find(id);
    if (!e) return nullptr;
    e->stamp = picture_version_;
    e->damaged.reset();
    return &e->picture;
}

RgbaPicture* PictureTable::mark_damaged(std::uint64_t id, std::vector<Rect> rects) {
    ++picture_version_;
    PictureEntry* e = find(id);
    if (!e) return nullptr;
    // Has to run before the stamp is overwritten. After an add at 1 and marks at 2 and 3 the base
    // is 2, so a reader that remembers 1 takes the whole picture.
    e->since = e->stamp;
    e->damaged = std::move(rects);
    e->stamp = picture_version_;
    return &e->picture;
}

RgbaPicture* PictureTable::mark_damaged(std::uint64_t id, std::span<const Rect> rects) {
    ++picture_version_;
    PictureEntry* e = find(id);
    if (!e) return nullptr;
    e->since = e->stamp;
    // A put or get gave up the list together with its room, so the first mark after one allocates
    // again.
    if (!e->damaged) e->damaged.emplace();
    e->damaged->assign(rects.begin(), rects.end());
    e->stamp = picture_version_;
    return &e->picture;
}

const RgbaPicture* PictureTable::peek(std::uint64_t id) const {
    const PictureEntry* e = entry(id);
    return e ? &e->picture : nullptr;
}

// Leaves the clock alone and keeps the entry's own stamp, so a reader that remembers that same
// stamp takes nothing.
std::optional<PictureEntry> PictureTable::insert(std::uint64_t id, PictureEntry entry) {
    if (id >= next_picture_id_)  // keeps ids unique: add never reaches this one
        next_picture_id_ = id == std::numeric_limits<std::uint64_t>::max() ? id : id + 1;
    // try_emplace does not move from its argument when the id is present, so the entry is still
    // intact for the exchange below.
    auto [it, fresh] = entries_.try_emplace(id, std::move(entry));
    if (fresh) return std::nullopt;
    return std::exchange(it->second, std::move(entry));
}

std::optional<PictureEntry> PictureTable::remove(std::uint64_t id) {
    auto node = entries_.extract(id);
    if (node.empty()) return std::nullopt;
    return std::move(node.mapped());
}

const PictureEntry* PictureTable::entry(std::uint64_t id) const {
    auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : &it->second;
}

PictureEntry* PictureTable::find(std::uint64_t id) {
    auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : &it->second;
}

std::optional<SourceView> PictureTable::pixels(std::uint64_t id) const {
    const PictureEntry* e = entry(id);
    if (!e) return std::nullopt;
    // The view borrows the entry's bytes and must not be used after the picture is replaced or
    // removed.
    return SourceView{e->picture.pixels, e->picture.width, e->picture.height};
}

std::optional<ChangedRects> PictureTable::changed_rects(std::uint64_t id) const {
    const PictureEntry* e = entry(id);
    if (!e || !e->damaged) return std::nullopt;
    // An empty list differs from none: the entry was marked, but no rectangle reached into the
    // picture.
    ChangedRects changed{e->since, {}};
    changed.rects.reserve(e->damaged->size());
    for (const Rect& r : *e->damaged)
        if (auto span = cut_to(r, e->picture)) changed.rects.push_back(*span);
    return changed;
}

std::optional<Take> PictureTable::take_since(std::uint64_t id, std::uint64_t remembered) const {
    const PictureEntry* e = entry(id);
    if (!e) return std::nullopt;
    // The qualifier is needed because the member of the same name hides the free function.
    return core::take_since(e->stamp, e->damaged ? std::optional(e->since) : std::nullopt,
                            remembered);
}

}  // namespace kh::core
