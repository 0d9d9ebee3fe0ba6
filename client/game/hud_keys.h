// The HUD's change detection: a fingerprint of what each of its seven regions shows, so
// that a frame repaints only the regions whose fingerprint changed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/picture.h"
#include "base/siphash.h"
#include "client/game/hud_frame.h"

namespace kh::game {
struct Line;
}
namespace kh::info {
struct Span;
struct RowValue;
struct Row;
}  // namespace kh::info

namespace kh::hud {

// A region of the HUD and the fingerprint of what is drawn in it.
struct RegionKey {
    Rect rect;
    std::uint64_t key = 0;
    friend bool operator==(const RegionKey&, const RegionKey&) = default;
};

// The seven regions, always in this order: the minimap (grown by 4 pixels on each side),
// the resource bar, the two menu buttons, the status bar, the map view's overlays, the
// command card and the info panel.
std::array<RegionKey, 7> region_keys(const HudArt& art, const game::Layout& layout,
                                     const HudView& view);

// Values go into a fingerprint as their fields in order: integers little-endian, texts and
// lists their length first, optionals a tag byte (0 none, 1 some) before the value.
void feed(siphash::Hasher13& h, bool v);
void feed(siphash::Hasher13& h, std::uint8_t v);
void feed(siphash::Hasher13& h, std::uint16_t v);
void feed(siphash::Hasher13& h, std::uint32_t v);
void feed(siphash::Hasher13& h, std::uint64_t v);
void feed(siphash::Hasher13& h, std::int32_t v);
void feed(siphash::Hasher13& h, std::int64_t v);
void feed(siphash::Hasher13& h, std::string_view v);
void feed(siphash::Hasher13& h, const Rect& v);
void feed(siphash::Hasher13& h, const game::Layout& v);
void feed(siphash::Hasher13& h, const Icon& v);
void feed(siphash::Hasher13& h, const Food& v);
void feed(siphash::Hasher13& h, const CardCell& v);
void feed(siphash::Hasher13& h, const minimap::PingMark& v);
void feed(siphash::Hasher13& h, const game::GroupTab& v);
void feed(siphash::Hasher13& h, const game::StatusBar& v);
void feed(siphash::Hasher13& h, const game::Line& v);
void feed(siphash::Hasher13& h, const game::Messages& v);
void feed(siphash::Hasher13& h, const info::Span& v);
void feed(siphash::Hasher13& h, const info::RowValue& v);
void feed(siphash::Hasher13& h, const info::Row& v);
void feed(siphash::Hasher13& h, const info::Content& v);

inline void feed(siphash::Hasher13& h, const std::string& v) { feed(h, std::string_view{v}); }

template <class T>
void feed(siphash::Hasher13& h, const std::optional<T>& v) {
    feed(h, v.has_value());
    if (v) feed(h, *v);
}

template <class T>
void feed(siphash::Hasher13& h, std::span<const T> list) {
    feed(h, std::uint64_t{list.size()});
    for (const T& item : list) feed(h, item);
}

template <class T>
void feed(siphash::Hasher13& h, const std::vector<T>& list) {
    feed(h, std::span<const T>(list));
}

template <class T, std::size_t N>
void feed(siphash::Hasher13& h, const std::array<T, N>& list) {
    feed(h, std::span<const T>(list));
}

// The key of one region's values in order, from a state that may already hold bytes.
template <class... Values>
std::uint64_t fingerprint(siphash::Hasher13 state, const Values&... values) {
    (feed(state, values), ...);
    return state.value();
}

}  // namespace kh::hud
