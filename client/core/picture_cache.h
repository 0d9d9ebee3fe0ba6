// The core's pictures by 64-bit id: what the screens make and fill, what the frame's
// composition and the shell's own compositor draw. No SDL.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace kh::core {

// x, y, width, height in picture pixels.
struct Span {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    friend bool operator==(const Span&, const Span&) = default;
};

// The rectangles of a picture changed since a base version.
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

struct Picture {
    std::vector<std::uint8_t> rgba;  // width × height × 4
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t version = 0;  // a host that keeps textures tells a replaced picture by it
    std::optional<ChangedRects> changed;  // none in a newly made picture
};

// Stand-in: the drawing kit's picture cache fills this table in place.
struct PictureTable {
    std::unordered_map<std::uint64_t, Picture> entries;
    std::uint64_t next_picture_id = 0;
    std::uint64_t picture_version = 0;

    // Stores a new picture under the next id with the next version: the first picture
    // stored gets id 0 and version 1.
    std::uint64_t store(Picture picture) {
        picture.version = ++picture_version;
        std::uint64_t id = next_picture_id++;
        entries.insert_or_assign(id, std::move(picture));
        return id;
    }
    void remove(std::uint64_t id) { entries.erase(id); }
    bool contains(std::uint64_t id) const { return entries.contains(id); }

    std::optional<SourceView> pixels(std::uint64_t id) const {
        auto it = entries.find(id);
        if (it == entries.end()) return std::nullopt;
        return SourceView{it->second.rgba, it->second.width, it->second.height};
    }
    const ChangedRects* changed_rects(std::uint64_t id) const {
        auto it = entries.find(id);
        return it == entries.end() || !it->second.changed ? nullptr : &*it->second.changed;
    }
};

}  // namespace kh::core
