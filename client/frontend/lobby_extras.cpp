/*
 * Turns named or typed lobby settings into the values a network game uses, with the extras
 * catalogue deciding which names and values count. Pairs that do not fit are passed over silently,
 * while the race list stops at its first bad piece and returns an error text. The refusal texts
 * take their lists of names and values from the catalogue, so they follow it when rows change.
 */
#include "client/frontend/lobby_extras.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/utf8.h"

namespace kh::lobby {

extras::ExtraValues extras_from_pairs(std::span<const std::pair<std::string, std::uint8_t>> pairs) {
    extras::ExtraValues values = extras::defaults();
    for (const auto& [name, value] : pairs) {
        const extras::Row* row = extras::find_row(name);
        // The null test has to come first, since an unknown name has no row whose scope could be
        // read.
        if (row == nullptr || row->scope != extras::Scope::Shared) continue;
        // A value is the row's when its text reads back as itself.
        if (extras::parse_value(*row, extras::value_text(*row, value)) == value)
            values[row->index] = value;
    }
    return values;
}

std::vector<std::string_view> game_extra_names() {
    std::vector<std::string_view> names;
    for (const extras::Row& row : extras::catalogue())
        if (row.scope == extras::Scope::Shared) names.push_back(row.key);
    return names;
}

void drop_extra_pairs(ExtraPairs& pairs, std::uint8_t row) {
    std::erase_if(pairs, [row](const auto& pair) { return pair.first == row; });
}

namespace {

// The match is exact, so "Human" is refused; the caller has already trimmed the piece.
std::expected<std::uint8_t, std::string> race_of(std::string_view piece) {
    if (piece == "human") return 0;
    if (piece == "orc") return 1;
    if (piece == "map" || piece == "random") return 2;
    return std::unexpected(fmt::format("unknown race {} (human, orc or map)", piece));
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> parse_races(std::string_view text) {
    std::vector<std::uint8_t> races;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find_first_of("/:", start);
        // The last piece has no separator after it, and npos as the length takes the rest of the
        // text.
        const std::string_view piece =
            utf8::trim(text.substr(start, end == std::string_view::npos ? end : end - start));
        auto race = race_of(piece);
        if (!race) return std::unexpected(std::move(race).error());
        races.push_back(*race);
        // The end is tested after the piece is stored, so a trailing separator gives one more,
        // empty piece: "human/" goes round again with start 6, the text's length, and is refused.
        if (end == std::string_view::npos) return races;
        start = end + 1;
    }
}

std::string extras_pair_needed_text(std::string_view piece) {
    return fmt::format("extras needs NAME=VALUE pairs, not {}", piece);
}

std::string extra_not_shared_text(std::string_view name) {
    return fmt::format("{} is not an option the lobby sets for everyone ({})", name,
                       fmt::join(game_extra_names(), ", "));
}

std::string extra_value_refused_text(std::string_view value, const extras::Row& row) {
    return fmt::format("{} is not a value of {} ({})", value, row.key, extras::allowed_text(row));
}

}  // namespace kh::lobby
