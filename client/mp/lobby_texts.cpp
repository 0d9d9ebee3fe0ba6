/*
 * Turns lobby values into the strings the lobby shows, keeping no state of its own. Small helpers
 * word single values, and extras_rows joins them with the shared rows of the extras catalogue.
 * wrap_text splits a text into words and lets the line filler measure each candidate line with the
 * given font.
 */
#include "client/mp/lobby_texts.h"

#include "base/utf8.h"
#include "client/core/extras.h"
#include "client/core/text_layout.h"
#include "client/frontend/lobby_extras.h"

namespace kh::lobbyscreen {

std::vector<std::string> scenario_kind_text(const customsetup::ScenarioEntry& choice) {
    return {choice.custom ? "Custom scenario" : "Built-in scenario", choice.file_name,
            choice.description};
}

std::vector<std::string> observer_rows() {
    std::vector<std::string> rows = {"Observers: None"};
    for (int n = 1; n <= 4; ++n) rows.push_back("Observers: " + std::to_string(n));
    return rows;
}

namespace {

std::string on_off(bool on) { return on ? "On" : "Off"; }

// Two limits have words of their own: 0 reads as "9" and 255 as "No limit"; 18 reads as "18".
std::string selection_text(std::uint8_t limit) {
    if (limit == 0) return "9";
    if (limit == 255) return "No limit";
    return std::to_string(limit);
}

std::string speeds_text(std::uint8_t levels) {
    return levels == 0 ? "Off" : "+" + std::to_string(levels);
}

}  // namespace

std::vector<std::string> extras_rows(const world::Extras& extras,
                                     const net::NamedExtras& named_extras) {
    std::vector<std::string> rows = {
        "Rally points: " + on_off(extras.rally_points),
        "Production queue: " + on_off(extras.production_queue),
        "Selection: " + selection_text(extras.selection_limit),
        "Extra speeds: " + speeds_text(extras.extra_speed_levels),
        "Shift-queued orders: " + on_off(extras.shift_queued_orders),
    };
    // The name and value pairs become an array with one value per catalogue row, so the loop below
    // looks values up by row.index, not by its own position.
    const extras::ExtraValues values = lobby::extras_from_pairs(named_extras);
    for (const extras::Row& row : extras::catalogue()) {
        // Rows of another scope are not set for the whole lobby, so they get no line here.
        if (row.scope != extras::Scope::Shared) continue;
        const std::uint8_t value = values[row.index];
        const std::string text =
            row.kind == extras::Kind::Switch ? on_off(value != 0) : extras::value_text(row, value);
        rows.push_back(std::string(row.title) + ": " + text);
    }
    return rows;
}

std::vector<std::string> wrap_text(const font::Font& font, std::string_view text,
                                   std::int64_t max_width) {
    return hud::wrap_words(utf8::words(text), max_width, [&](std::string_view candidate) {
        return hud::caption_width(font, candidate);
    });
}

}  // namespace kh::lobbyscreen
