// The core's one table of composed pictures by 64-bit id: what the screens add and redraw,
// what the frame's composition and the shell's own compositor draw. Each entry carries a
// change stamp and, while only parts of it were redrawn, the list of those rectangles, so
// that a reader takes again only what changed. No SDL.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "base/picture.h"

namespace kh::core {

// x, y, width, height in picture pixels.
struct Span {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    friend bool operator==(const Span&, const Span&) = default;
};

// The rectangles of a picture changed since a base version, cut to the picture.
struct ChangedRects {
    std::uint64_t base_version = 0;
    std::vector<Span> rects;
    friend bool operator==(const ChangedRects&, const ChangedRects&) = default;
};

struct SourceView {
    std::span<const std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct PictureEntry {
    RgbaPicture picture;
    std::uint64_t since = 0;                   // the stamp just before `damaged` was last set
    std::optional<std::vector<Rect>> damaged;  // what was redrawn since `since`
    std::uint64_t stamp = 0;  // the clock at the entry's last add, put, get or damage mark
    friend bool operator==(const PictureEntry&, const PictureEntry&) = default;
};

// What a reader that last took a picture when its stamp was `remembered` takes again.
enum class Take : std::uint8_t { Nothing, Rects, Whole };
// The one rule for every reader: nothing when the stamp is the same; the damaged rectangles
// when they were marked right after the remembered stamp; otherwise the whole picture. Two
// marks between two reads thus give the whole picture, and no damaged area is lost.
// `since` is the stamp before the last damage mark, present while the damaged list is.
Take take_since(std::uint64_t stamp, std::optional<std::uint64_t> since, std::uint64_t remembered);

// The table: ids are never reused, since next_picture_id only grows; picture_version is the
// clock that every add, put, get and damage mark raises, whether the id is present or not.
// A picture handed out stays where it is until its entry is removed.
class PictureTable {
  public:
    // Stores the picture under the next id and gives the id.
    std::uint64_t add(RgbaPicture picture);
    // Replaces a present picture whole; a picture for an absent id is dropped.
    void put(std::uint64_t id, RgbaPicture picture);
    // The picture to redraw whole, or null.
    RgbaPicture* get(std::uint64_t id);
    // The picture to redraw within the rectangles, or null.
    RgbaPicture* mark_damaged(std::uint64_t id, std::vector<Rect> rects);
    // The same with the rectangles copied into the entry's list, whose room is kept from
    // mark to mark: a reader that marks every frame allocates nothing.
    RgbaPicture* mark_damaged(std::uint64_t id, std::span<const Rect> rects);
    // The picture to read; changes nothing.
    const RgbaPicture* peek(std::uint64_t id) const;
    // A placed layer's picture of the frame, stored whole under the layer's picture id with
    // its size recorded in the layer. A side of 0 or less stores one transparent pixel, so
    // the layer never holds an empty picture.
    template <class Layer>
    void put_layer(Layer& layer, std::int32_t width, std::int32_t height,
                   std::vector<std::uint8_t> rgba) {
        layer.size = store_layer(layer.picture, width, height, std::move(rgba));
    }

    // Stores an entry as it is, giving back the one it replaces; an id from outside is never
    // handed out by `add` afterwards.
    std::optional<PictureEntry> insert(std::uint64_t id, PictureEntry entry);
    std::optional<PictureEntry> remove(std::uint64_t id);
    bool contains(std::uint64_t id) const { return entries_.contains(id); }
    const PictureEntry* entry(std::uint64_t id) const;
    std::size_t size() const { return entries_.size(); }

    // What the frame output reads: the pixels, and the damaged rectangles (cut to the
    // picture) with the stamp they were marked after.
    std::optional<SourceView> pixels(std::uint64_t id) const;
    std::optional<ChangedRects> changed_rects(std::uint64_t id) const;
    // The rule of `take_since` for a present entry.
    std::optional<Take> take_since(std::uint64_t id, std::uint64_t remembered) const;

    // The id the next added picture gets; it only grows.
    std::uint64_t next_picture_id() const { return next_picture_id_; }
    // The clock: raised by every add, put, get and damage mark.
    std::uint64_t picture_version() const { return picture_version_; }

  private:
    PictureEntry* find(std::uint64_t id);
    // put_layer's store, giving the size stored (also when the id is absent).
    std::array<float, 2> store_layer(std::uint64_t id, std::int32_t width, std::int32_t height,
                                     std::vector<std::uint8_t> rgba);

    std::unordered_map<std::uint64_t, PictureEntry> entries_;
    std::uint64_t next_picture_id_ = 0;
    std::uint64_t picture_version_ = 0;
};

// The same table under the name the in-game screen knows it by.
using PictureCache = PictureTable;

}  // namespace kh::core
