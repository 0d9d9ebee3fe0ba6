/*
 * Gives each region of the HUD a rectangle and a 64-bit key hashed from the values its drawing
 * depends on, so that a region can be compared between frames without comparing pixels.
 * region_keys collects the keys; those for the minimap, the card and the info panel also take in
 * palette colours, and all are built from the feed overloads, which turn each record into bytes in
 * a fixed order. A field that affects a region's drawing must be fed here, or a change to it
 * leaves the key as it was.
 */
#include "client/game/hud_keys.h"

#include <bitset>

#include "client/game/hud_art.h"
#include "client/game/info.h"
#include "client/game/layout.h"
#include "client/game/messages.h"

namespace kh::hud {
namespace {

// The colours of the health, mana and progress bars, always part of the info panel's key.
constexpr std::array<std::uint8_t, 6> kBarColours = {99, 149, 186, 246, 249, 251};

// An icon number past the table adds no colours. The number still reaches the key through the
// record that holds it.
void add_icon(std::bitset<256>& set, const HudArt& art, std::uint16_t icon) {
    if (icon < art.icon_colours.size()) set |= art.icon_colours[icon];
}

// A state that has taken each palette entry of the set: its index as 8 bytes, then its
// red, green and blue.
siphash::Hasher13 colours_state(const HudArt& art, const std::bitset<256>& set) {
    // The set is walked in rising order, so the state does not depend on the order in which icons
    // were added. Feeding the index as well keeps two entries of equal colour apart.
    siphash::Hasher13 h;
    for (std::size_t i = 0; i < set.size(); ++i) {
        if (!set[i]) continue;
        h.u64(i);
        h.bytes(std::span(art.palette).subspan(i * 3, 3));
    }
    return h;
}

// Any index may occur in the minimap, so the whole palette goes in, and a change to one entry
// changes this key.
std::uint64_t minimap_key(const HudArt& art, const HudView& view) {
    siphash::Hasher13 h;
    h.bytes(art.palette);
    h.bytes(view.minimap);
    return fingerprint(h, view.pings);
}

// Only colours used by the card's icons count, so a change elsewhere in the palette leaves the key
// alone. The icons' pixels are not hashed.
std::uint64_t card_key(const HudArt& art, const HudView& view) {
    std::bitset<256> set;
    for (const CardCell& cell : view.card) add_icon(set, art, cell.icon);
    return fingerprint(colours_state(art, set), view.card);
}

// Collects the colours of the unit, production and waiting icons before hashing, since
// colours_state needs the finished set.
std::uint64_t info_key(const HudArt& art, const HudView& view) {
    std::bitset<256> set;
    for (const auto& icon : view.slot_icons)
        if (icon)
            if (const auto number = info::unit_icon(icon->kind)) add_icon(set, art, *number);
    if (view.content) {
        if (view.content->production) add_icon(set, art, *view.content->production);
        for (const auto& waiting : view.content->waiting)
            if (waiting) add_icon(set, art, *waiting);
    }
    for (const std::uint8_t i : kBarColours) set.set(i);
    siphash::Hasher13 h = colours_state(art, set);
    feed(h, view.info_box);
    feed(h, view.slot_icons);
    feed(h, view.pressed_slot);
    // Tells a missing content from one with no field set.
    feed(h, view.content != nullptr);
    if (view.content) feed(h, *view.content);
    return fingerprint(h, view.panel_colour, view.more_selected);
}

}  // namespace

// The order of the entries is part of the result: the minimap is entry 0. Its rectangle is 4
// pixels larger on each side because pings can reach over the edge.
std::array<RegionKey, 7> region_keys(const HudArt& art, const game::Layout& layout,
                                     const HudView& view) {
    // Stand in for null pointers, so an absent record gives the same key as an empty one, just as
    // both draw alike.
    static const game::StatusBar kNoStatus;
    static const game::Messages kNoMessages;
    const game::StatusBar& status = view.status ? *view.status : kNoStatus;
    const game::Messages& messages = view.messages ? *view.messages : kNoMessages;
    const Rect& m = layout.minimap;
    return {{
        {{m.x - 4, m.y - 4, m.w + 8, m.h + 8}, minimap_key(art, view)},
        {layout.top, fingerprint(siphash::Hasher13(), view.resources, view.food, view.idle_count,
                                 view.idle_text)},
        {{4, 0, 164, 24}, fingerprint(siphash::Hasher13(), view.paused, true)},
        {layout.bottom, fingerprint(siphash::Hasher13(), status)},
        {layout.viewport, fingerprint(siphash::Hasher13(), messages, view.tabs, view.note)},
        {layout.buttons, card_key(art, view)},
        {layout.info, info_key(art, view)},
    }};
}

// The conversion selects the std::uint8_t overload; passing the bool on unchanged would call this
// function again without end.
void feed(siphash::Hasher13& h, bool v) { feed(h, std::uint8_t{v}); }
void feed(siphash::Hasher13& h, std::uint8_t v) { h.bytes(std::span(&v, 1)); }
// The low byte goes first on every machine, whatever its own byte order.
void feed(siphash::Hasher13& h, std::uint16_t v) {
    const std::array<std::uint8_t, 2> b = {static_cast<std::uint8_t>(v),
                                           static_cast<std::uint8_t>(v >> 8)};
    h.bytes(b);
}
void feed(siphash::Hasher13& h, std::uint32_t v) { h.u32(v); }
void feed(siphash::Hasher13& h, std::uint64_t v) { h.u64(v); }
// The conversion to unsigned keeps different values different: -1 becomes 0xFFFFFFFF.
void feed(siphash::Hasher13& h, std::int32_t v) { h.u32(static_cast<std::uint32_t>(v)); }
void feed(siphash::Hasher13& h, std::int64_t v) { h.u64(static_cast<std::uint64_t>(v)); }
// The length goes first so that neighbouring strings cannot run together: "ab", "c" and "a", "bc"
// hash differently.
void feed(siphash::Hasher13& h, std::string_view v) {
    h.u64(v.size());
    h.bytes({reinterpret_cast<const std::uint8_t*>(v.data()), v.size()});
}
void feed(siphash::Hasher13& h, const Rect& v) {
    feed(h, v.x);
    feed(h, v.y);
    feed(h, v.w);
    feed(h, v.h);
}
void feed(siphash::Hasher13& h, const game::Layout& v) {
    feed(h, v.canvas.width);
    feed(h, v.canvas.height);
    for (const Rect* r : {&v.viewport, &v.minimap, &v.info, &v.buttons, &v.top, &v.bottom})
        feed(h, *r);
}
void feed(siphash::Hasher13& h, const Icon& v) {
    feed(h, v.kind);
    feed(h, v.owner);
    feed(h, v.hp);
    feed(h, v.max_hp);
}
void feed(siphash::Hasher13& h, const Food& v) {
    feed(h, v.used);
    feed(h, v.supply);
    feed(h, v.over);
}
void feed(siphash::Hasher13& h, const CardCell& v) {
    feed(h, v.position);
    feed(h, v.icon);
}
void feed(siphash::Hasher13& h, const minimap::PingMark& v) {
    feed(h, v.x);
    feed(h, v.y);
    feed(h, v.colour);
}
void feed(siphash::Hasher13& h, const game::GroupTab& v) {
    feed(h, v.group);
    feed(h, v.count);
}
// Text and costs are fed even while a chat line hides them, so a hidden change also changes the
// key.
void feed(siphash::Hasher13& h, const game::StatusBar& v) {
    feed(h, v.text);
    feed(h, v.values);
    feed(h, v.costs);
    feed(h, v.prompt);
    feed(h, v.chat);
}
void feed(siphash::Hasher13& h, const game::Line& v) {
    feed(h, v.text);
    feed(h, v.colour);
    feed(h, v.expires);
}
void feed(siphash::Hasher13& h, const game::Messages& v) {
    feed(h, v.list);
    feed(h, v.notice);
}
void feed(siphash::Hasher13& h, const info::Span& v) {
    feed(h, v.text);
    feed(h, v.alt);
}
// The index goes first, so that values of different alternatives cannot be mistaken for each other
// by their bytes.
void feed(siphash::Hasher13& h, const info::RowValue& v) {
    feed(h, static_cast<std::uint8_t>(v.v.index()));
    if (const auto* text = std::get_if<info::RowValue::Text>(&v.v)) feed(h, text->spans);
    if (const auto* mana = std::get_if<info::RowValue::Mana>(&v.v)) feed(h, mana->value);
}
void feed(siphash::Hasher13& h, const info::Row& v) {
    feed(h, v.label);
    feed(h, v.value);
}
void feed(siphash::Hasher13& h, const info::Content& v) {
    feed(h, v.name);
    feed(h, v.level);
    // The flag marks whether two numbers follow, which keeps absent hit points apart from 0 of 0.
    feed(h, v.hp.has_value());
    if (v.hp) {
        feed(h, v.hp->first);
        feed(h, v.hp->second);
    }
    feed(h, v.rows);
    feed(h, v.production);
    feed(h, v.waiting);
    feed(h, v.progress);
}

}  // namespace kh::hud
