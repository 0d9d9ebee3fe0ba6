// The custom game set-up's open drop-down list and the tail of a long text field, which the
// other menu screens share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/picture.h"
#include "client/frontend/menuscreen.h"

namespace kh::customsetup {

// One readable map of the scenario picker. Stands in until the picker lists the maps: the
// lobby texts already read its fields.
struct ScenarioEntry {
    std::string path;
    std::string stem;       // the file name up to its last "."
    std::string file_name;  // the path after its first "/" or "\\"
    std::string description;
    std::uint16_t size = 0;
    bool custom = true;  // false: a built-in scenario
    std::uint8_t era = 0;
    std::uint8_t players = 0;
    std::uint8_t persons = 0;
    std::uint8_t computers = 0;
    friend bool operator==(const ScenarioEntry&, const ScenarioEntry&) = default;
};

// Items are 20 pixels high inside a list 20 × n + 2 high.
inline constexpr std::int32_t kItemHeight = 20;

// The top of the list of `items` entries for a box: under it when the list ends above row
// 479, else above it, never above 0.
std::int32_t choice_list_top(Rect box, std::size_t items);

// An open drop-down list over its box: the highlighted and the hovered item filled and lit.
void draw_choice_list(RgbaPicture& target, const menuscreen::MenuSkin& skin, Rect box,
                      std::span<const std::string> items, std::size_t highlighted,
                      std::optional<std::size_t> hovered);

// The longest tail of the UTF-8 text no wider than `max_width` as the widgets measure it:
// whole characters dropped from its front. A text that fits comes back unchanged.
std::string text_tail(const font::Font& font, std::string_view text, std::int64_t max_width);

}  // namespace kh::customsetup
