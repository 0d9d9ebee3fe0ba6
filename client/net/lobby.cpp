/*
 * Turns a comma-separated text of choices into a LobbySpec, and a LobbySpec into the GameSetup a
 * game starts from. parse_spec cuts the text into items and hands them to apply_item, which fills
 * one field or, for extras, goes through add_extras to add_extra. The first refusal travels back
 * up through KH_TRY as a message, and the half-filled spec is discarded. Limits that involve two
 * fields wait until the items have been read. apply_spec refuses nothing, so it counts on a spec
 * that already keeps those limits.
 */
#include "client/net/lobby.h"

#include <fmt/format.h>

#include "base/game_text.h"
#include "base/utf8.h"
#include "client/frontend/lobby_extras.h"
#include "client/net/messages.h"
#include "client/net/room.h"

namespace kh::lobby {

namespace {

using Parsed = std::expected<void, std::string>;

// The text's pieces between the separators, in order, empty ones kept.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        // On the last piece end is npos; npos - start is then more than what is left, and substr
        // stops at the end of the text. An empty text gives one empty piece, and "a," gives "a"
        // and an empty one.
        const std::size_t end = text.find(separator, start);
        pieces.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos) return pieces;
        start = end + 1;
    }
}

template <class T>
std::expected<T, std::string> number(std::string_view key, std::string_view value,
                                     std::uint64_t limit) {
    // The cast loses nothing as long as limit fits T, so a caller must pass a limit within T's
    // range.
    return static_cast<T>(KH_TRY(game_text::parse_number(key, value, limit)));
}

Parsed add_extra(LobbySpec& spec, std::string_view part) {
    const std::size_t eq = part.find('=');
    if (eq == std::string_view::npos) return std::unexpected(extras_pair_needed_text(part));
    const std::string_view name = utf8::trim(part.substr(0, eq));
    const std::string_view value = part.substr(eq + 1);
    const extras::Row* row = extras::find_row(name);
    if (row == nullptr || row->scope != extras::Scope::Shared)
        return std::unexpected(extra_not_shared_text(name));
    const auto parsed = extras::parse_value(*row, value);
    if (!parsed) return std::unexpected(extra_value_refused_text(value, *row));
    // Earlier pairs for the row go first, so the last value named wins:
    // health-bars=always/health-bars=hovered leaves only hovered. A refused value has already
    // returned and leaves the list as it was.
    drop_extra_pairs(spec.extras, row->index);
    spec.extras.emplace_back(row->index, *parsed);
    return {};
}

Parsed add_extras(LobbySpec& spec, std::string_view value) {
    // An empty part is refused for its missing '=', so a trailing '/' is an error, whereas
    // parse_spec skips empty items between commas.
    for (const std::string_view part : split(value, '/')) KH_TRY(add_extra(spec, utf8::trim(part)));
    return {};
}

Parsed apply_item(LobbySpec& spec, std::string_view key, std::string_view value) {
    if (key == "humans") {
        spec.humans = KH_TRY(number<std::uint8_t>(key, value, 8));
        // number() takes only an upper limit, so the lower one is checked here.
        if (spec.humans < 2) {
            return std::unexpected(
                "humans is at least 2 (a game with one human is a single-player game)");
        }
    } else if (key == "races") {
        spec.races = KH_TRY(parse_races(value));
    } else if (key == "computers") {
        spec.computers = KH_TRY(number<std::uint8_t>(key, value, 7));
    } else if (key == "observers") {
        spec.observers = KH_TRY(number<std::uint8_t>(key, value, 4));
    } else if (key == "fixed") {
        spec.fixed = true;  // whatever follows, even "no"
    } else if (key == "speed") {
        spec.speed = KH_TRY(number<std::uint8_t>(key, value, 8));
    } else if (key == "row") {
        spec.row = KH_TRY(number<std::uint8_t>(key, value, 15));
    } else if (key == "seed") {
        spec.seed = KH_TRY(number<std::uint32_t>(key, value, 4'294'967'295u));
    } else if (key == "extras") {
        KH_TRY(add_extras(spec, value));
    } else {
        return std::unexpected(fmt::format(
            "unknown lobby choice {} (humans, races, computers, fixed, observers, speed, row, "
            "seed, extras)",
            key));
    }
    return {};
}

}  // namespace

std::expected<LobbySpec, std::string> parse_spec(std::string_view text) {
    LobbySpec spec;
    for (const std::string_view raw : split(text, ',')) {
        const std::string_view item = utf8::trim(raw);
        if (item.empty()) continue;
        const std::size_t eq = item.find('=');
        const std::string_view key = item.substr(0, eq);
        // Without an '=' eq is npos, and eq + 1 would wrap to 0 and make the whole item its own
        // value.
        const std::string_view value =
            eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1);
        KH_TRY(apply_item(spec, key, value));
    }
    // Checked after the loop so that the order of the items does not matter. The operands are
    // added as int, so the sum cannot wrap.
    if (spec.humans + spec.computers > 8)
        return std::unexpected(std::string("humans and computers together are at most 8"));
    if (spec.races.size() > spec.humans)
        return std::unexpected(std::string("more races than humans"));
    return spec;
}

net::GameSetup apply_spec(const LobbySpec& spec, std::string map_name, std::uint64_t map_id,
                          const setup::GameSpec& rules, std::uint32_t default_seed,
                          std::string_view host_name) {
    net::GameSetup setup;
    setup.map_name = std::move(map_name);
    setup.map_id = map_id;
    // A seed of 0 in the text counts as given; only a missing seed takes the default.
    setup.seed = spec.seed.value_or(default_seed);
    setup.rules = rules;
    // A seat past the end of races gets race 2: humans=3 with races=orc gives seats 0, 1 and 2 the
    // races 1, 2 and 2.
    for (std::uint8_t seat = 0; seat < spec.humans; ++seat) {
        const std::uint8_t race = seat < spec.races.size() ? spec.races[seat] : 2;
        setup.seats.people.push_back({seat, race});
        setup.names.push_back(fmt::format("Player {}", seat + 1));
    }
    for (std::uint8_t i = 0; i < spec.computers; ++i)
        setup.seats.computers.push_back(static_cast<std::uint8_t>(spec.humans + i));
    setup.seats.local_slot = 0;
    setup.seats.explicit_computers = spec.fixed;
    if (!setup.names.empty()) setup.names[0] = room::joiner_name(host_name, setup.names[0]);
    setup.speed = spec.speed;
    setup.turn_row = spec.row;
    setup.extras = spec.rules;
    // The pairs travel under their catalogue key instead of the row number. The row is used as an
    // index here, so it must be one that find_row gave.
    for (const auto& [row, value] : spec.extras)
        setup.named_extras.emplace_back(std::string(extras::catalogue()[row].key), value);
    return setup;
}

}  // namespace kh::lobby
