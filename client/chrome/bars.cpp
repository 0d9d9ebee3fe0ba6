/*
 * Turns window geometry into a list of touch buttons, matches finger events against that list and
 * paints it into an RGBA picture. layout() has to run first: it empties buttons and refills it
 * through place_column(), and hit() and overlay() then read whatever it left. A press is
 * remembered in pressed by finger, kind and argument rather than by index, so it still matches
 * after the list has been rebuilt between press and lift. state_of() combines those presses with
 * the latch and toggle fields to choose how overlay() draws each button.
 */
#include "client/chrome/bars.h"

#include <algorithm>
#include <cmath>

namespace kh::chrome {

namespace {

constexpr float kMaxSize = 80;
constexpr float kMinSize = 30;
// Floor for a shrunken button. It also keeps the cell size positive when a bar has no width, so
// the divisions by cell never see zero.
constexpr float kMinSide = 8;
// At this limit on both sides the overlay takes 16384 * 16384 * 4 bytes, which is 1 GiB.
constexpr std::uint32_t kMaxOverlaySide = 16384;

struct Bar {
    float x = 0;
    float width = 0;
};

std::vector<ButtonSpec> menu_list(bool in_game) {
    if (!in_game) return {{kKeyboard, 0}};
    return {{kMenu, 0}, {kPause, 0},   {kShift, 0},   {kCtrl, 0},
            {kAlt, 0},  {kPointer, 0}, {kKeyboard, 0}};
}

// How many groups fit: all nine when at least seven do, else six.
std::uint8_t group_count(float width, float height, float size, float gap, bool combined,
                         std::size_t menu_length, bool idle_worker) {
    // Uses the same gap and cell rules as place_column, so the estimate agrees with the real
    // placement. For width 240, height 600, size 66 and gap 11 the cell is 77, giving 2 columns of
    // 7 rows, 14 places, or 13 beside an idle worker button.
    float g2 = std::max(gap, 2.f);
    float cell = std::max(std::min(size, width - g2), kMinSide) + g2;
    float columns = std::max(std::floor((width - g2) / cell), 1.f);
    float rows = std::max(std::floor((height + g2) / cell), 1.f);
    double room = double(columns) * rows;
    if (combined) room -= double(menu_length);
    if (idle_worker) room -= 1;
    room = std::max(room, 0.0);
    // Room for 7 gives 7, for 8 gives 8, and more is capped at 9. Six are returned even when fewer
    // fit, which leaves place_column to shrink the cells.
    return room >= 7 ? static_cast<std::uint8_t>(std::min(room, 9.0)) : 6;
}

bool same_button(std::uint8_t kind, std::uint8_t argument, std::uint8_t other_kind,
                 std::uint8_t other_argument) {
    // The argument tells buttons apart only among groups; for other kinds it is ignored.
    return kind == other_kind && (kind != kGroup || argument == other_argument);
}

std::int32_t to_pixels(float v, float density) {
    double p = std::round(double(v) * density);
    // Bounding the value first keeps the cast inside the int32 range.
    return static_cast<std::int32_t>(std::clamp(p, -1e9, 1e9));
}

}  // namespace

void TouchBars::layout(const BarsLayout& in) {
    buttons.clear();
    const Area& p = in.picture;
    const Area& s = in.safe;
    std::vector<ButtonSpec> menu = menu_list(in.in_game);
    // 11 mm at 6 points per mm gives 66; at 10 points per mm the 110 is cut to 80.
    float size = std::min(kMaxSize, std::max(kMinSize, in.button_mm * in.points_per_mm));
    if (!std::isfinite(size)) size = kMinSize;
    float gap = std::round(size / 6);

    // Margins are measured inside the safe area and drop to zero where the picture reaches beyond
    // it.
    float left_room = std::max(p.x - s.x, 0.f);
    float right_room = std::max((s.x + s.w) - (p.x + p.w), 0.f);
    // A margin slightly narrower than a button still counts, because place_column narrows the cell
    // to the bar. At size 66 the threshold is 52.8 points.
    bool left = left_room >= 0.8f * size;
    bool right = right_room >= 0.8f * size;

    Bar menu_bar, group_bar;
    bool combined = left != right;
    if (left && right) {
        menu_bar = {s.x, left_room};
        group_bar = {p.x + p.w, right_room};
    } else if (left) {
        menu_bar = {s.x, left_room};
    } else if (right) {
        menu_bar = {p.x + p.w, right_room};
    } else {
        // Neither margin has room, so both bars lie over the picture, held inside the safe area as
        // well as the picture.
        menu_bar = {std::max(p.x, s.x), size + gap};
        group_bar = {std::min(p.x + p.w, s.x + s.w) - (size + gap), size + gap};
    }
    // A combined layout leaves group_bar empty, so swapping there would give the buttons a bar of
    // zero width.
    if (!combined && in.swap) std::swap(menu_bar, group_bar);

    std::vector<ButtonSpec> groups;
    if (in.in_game) {
        float width = combined ? menu_bar.width : group_bar.width;
        std::uint8_t n = group_count(width, s.h, size, gap, combined, menu.size(), in.idle_worker);
        for (std::uint8_t g = 1; g <= n; ++g) groups.push_back({kGroup, g});
        if (in.idle_worker) groups.push_back({kIdleWorker, 0});
    }
    if (combined) {
        // Groups go after the menu, so the menu buttons keep the same indices in either
        // arrangement.
        menu.insert(menu.end(), groups.begin(), groups.end());
        place_column(menu, menu_bar.x, menu_bar.width, s.y, s.h, size);
        return;
    }
    place_column(menu, menu_bar.x, menu_bar.width, s.y, s.h, size);
    place_column(groups, group_bar.x, group_bar.width, s.y, s.h, size);
}

// Adds columns until the rows fit the height or the width is used up, and only then shrinks the
// buttons. Seven buttons of size 60 in 150 x 300 need 480 points in one column; two columns need 4
// rows, 270 points, and fit.
void TouchBars::place_column(std::span<const ButtonSpec> list, float x, float width, float top,
                             float height, float size) {
    std::size_t n = list.size();
    if (n == 0) return;
    float gap = std::max(std::round(size / 6), 2.f);
    float cell = std::max(std::min(size, width - gap), kMinSide);
    // May be zero for a narrow bar; the loop below then does not run and one column is used
    // anyway.
    float most = std::max(std::floor((width - gap) / (gap + cell)), 0.f);
    // Division rounded up: 7 buttons in 2 columns take 4 rows.
    auto rows_for = [n](std::size_t c) { return (n + c - 1) / c; };
    auto needed = [&](std::size_t r) { return cell * float(r) + gap * float(r - 1); };

    std::size_t columns = 1;
    std::size_t limit = static_cast<std::size_t>(std::min(most, float(n)));
    while (columns < limit && height < needed(rows_for(columns))) ++columns;
    std::size_t rows = rows_for(columns);
    float side = cell;
    if (height < needed(rows))
        side = std::max((height - gap * float(rows - 1)) / float(rows), kMinSide);

    // Centres the block in the bar. When the block is larger than the bar, the offset stays at
    // zero and the excess runs past the far edge.
    float off_x = std::max((width - (side * float(columns) + gap * float(columns - 1))) / 2, 0.f);
    float off_y = std::max((height - (side * float(rows) + gap * float(rows - 1))) / 2, 0.f);
    for (std::size_t i = 0; i < n; ++i) {
        // With 4 rows, index 5 lands in column 1, row 1.
        float column = float(i / rows);
        float row = float(i % rows);
        buttons.push_back({list[i].first, list[i].second, x + off_x + column * (side + gap),
                           top + off_y + row * (side + gap), side, side});
    }
}

// Follows each finger from press to lift. Phase 0 presses, 1 moves, 2 lifts, and any other value
// ends the press without firing.
Hit TouchBars::hit(const input::FingerEvent& e) {
    auto entry = std::ranges::find(pressed, e.finger, &PressedButton::finger);
    auto button_at = [&] {
        return std::ranges::find_if(buttons,
                                    [&](const BarButton& b) { return b.contains(e.x, e.y); });
    };
    switch (e.phase) {
        case 0: {
            // A repeated press from a finger already tracked adds no second entry, so one lift is
            // enough to clear it.
            if (entry != pressed.end()) return {Hit::Kind::Consumed};
            auto b = button_at();
            if (b == buttons.end()) return {Hit::Kind::Elsewhere};
            pressed.push_back({e.finger, 0, b->kind, b->argument, false});
            return {Hit::Kind::Consumed};
        }
        case 1:
            return {entry != pressed.end() ? Hit::Kind::Consumed : Hit::Kind::Elsewhere};
        default: {
            if (entry == pressed.end()) return {Hit::Kind::Elsewhere};
            // Copied before the erase, which invalidates the iterator.
            PressedButton was = *entry;
            pressed.erase(entry);
            auto b = button_at();
            // The button under the finger now must be the one pressed, and an entry already marked
            // fired gives no second result.
            if (e.phase == 2 && !was.fired && b != buttons.end() &&
                same_button(b->kind, b->argument, was.kind, was.argument))
                return {Hit::Kind::Button, was.kind, was.argument};
            return {Hit::Kind::Consumed};
        }
    }
}

std::uint8_t TouchBars::state_of(const BarButton& b) const {
    auto latch = [](std::uint8_t v) {
        return v == kLatchNextTap ? kOn : v == kLatchLocked ? kLocked : kNormal;
    };
    switch (b.kind) {
        case kShift:
            return latch(shift);
        case kCtrl:
            return latch(ctrl);
        case kAlt:
            return latch(alt);
        case kPointer:
            return pointer_mode ? kOn : kNormal;
        case kKeyboard:
            return keyboard ? kActive : kNormal;
        default: {
            // A button stays active while its finger is down, even after the finger slides off,
            // because only a lift or cancel removes the entry.
            bool on = std::ranges::any_of(pressed, [&](const PressedButton& p) {
                return same_button(p.kind, p.argument, b.kind, b.argument);
            });
            return on ? kActive : kNormal;
        }
    }
}

std::optional<std::vector<std::uint8_t>> TouchBars::overlay(std::uint32_t width,
                                                            std::uint32_t height,
                                                            float density) const {
    // Writing the test as !(density > 0) rejects NaN too.
    if (width == 0 || height == 0 || width > kMaxOverlaySide || height > kMaxOverlaySide ||
        !(density > 0) || !std::isfinite(density))
        return std::nullopt;
    // The product is formed in size_t because at the largest size 32-bit arithmetic would wrap to
    // zero.
    std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4, 0);
    Canvas canvas{rgba, width, height};
    float rounded = std::round(density);
    // The line is one pixel below density 1.5, and the rounded density from there on.
    std::int32_t line = rounded >= 2 ? static_cast<std::int32_t>(rounded) : 1;
    for (const BarButton& b : buttons) {
        Box r{to_pixels(b.x, density), to_pixels(b.y, density), to_pixels(b.w, density),
              to_pixels(b.h, density)};
        draw_icon_button(canvas, b.kind, b.argument, state_of(b), paused, r, line);
    }
    return rgba;
}

}  // namespace kh::chrome
