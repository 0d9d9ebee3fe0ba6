// Small pieces of text the lobby screen shares with its neighbours: the lines a chosen
// scenario puts into the lobby, the rows of the observer-places and extras lists, and the
// word wrapping of message boxes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "client/frontend/customsetup.h"
#include "client/net/messages.h"
#include "formats/font.h"

namespace kh::lobbyscreen {

// "Custom scenario" or "Built-in scenario", then the entry's file name and description.
std::vector<std::string> scenario_kind_text(const customsetup::ScenarioEntry& choice);

// "Observers: None", then "Observers: 1" to "Observers: 4".
std::vector<std::string> observer_rows();

// The five extras of the Enhanced rules, then one row per extra the lobby sets for
// everyone, with the values of `named_extras`.
std::vector<std::string> extras_rows(const world::Extras& extras,
                                     const net::NamedExtras& named_extras);

// The words of the text in lines at most `max_width` wide; a word wider than that stands
// alone. A space counts half the font's widest glyph plus one.
std::vector<std::string> wrap_text(const font::Font& font, std::string_view text,
                                   std::int64_t max_width);

}  // namespace kh::lobbyscreen
