// The custom game set-up's open drop-down list, which the other menu screens share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/picture.h"
#include "client/frontend/menuscreen.h"

namespace kh::customsetup {

// Items are 20 pixels high inside a list 20 × n + 2 high.
inline constexpr std::int32_t kItemHeight = 20;

// The top of the list of `items` entries for a box: under it when the list ends above row
// 479, else above it, never above 0.
std::int32_t choice_list_top(Rect box, std::size_t items);

// An open drop-down list over its box: the highlighted and the hovered item filled and lit.
void draw_choice_list(RgbaPicture& target, const menuscreen::MenuSkin& skin, Rect box,
                      std::span<const std::string> items, std::size_t highlighted,
                      std::optional<std::size_t> hovered);

}  // namespace kh::customsetup
