/*
 * Turns a typed line into a SetDiplomacy command. `parse` splits the line into words, unpacks the
 * player's current state into a `Diplomacy`, and lets `apply_word` overwrite one field per word. A
 * field no word names therefore keeps its present value, and the first bad word ends the parse
 * with its message.
 */
#include "client/core/diplomacy.h"

#include <vector>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/decimal.h"
#include "base/utf8.h"

namespace kh::diplomacy {
namespace {

constexpr std::string_view kCommandWord = "/diplomacy";

struct Diplomacy {
    std::uint32_t allies;
    std::uint32_t vision;
    bool victory;
};

// Applies one name=value word, or gives the text of what is wrong with it.
std::optional<std::string> apply_word(Diplomacy& d, std::string_view word) {
    const auto eq = word.find('=');
    if (eq == std::string_view::npos) return fmt::format("expected name=value, got {}", word);
    const std::string_view typed = word.substr(0, eq);
    // Only the comparison ignores case: `typed` keeps the player's own spelling for the "unknown
    // field" message.
    const std::string name = ascii::to_lower(typed);
    const std::string_view value = word.substr(eq + 1);
    if (name == "allies" || name == "vision") {
        const auto players = parse_players(value);
        if (!players) return fmt::format("players 0 to 7, comma-separated: {}", value);
        (name == "allies" ? d.allies : d.vision) = *players;
        return std::nullopt;
    }
    if (name == "victory") {
        const std::string flag = ascii::to_lower(value);
        if (flag != "on" && flag != "off") return "victory=on or victory=off";
        d.victory = flag == "on";
        return std::nullopt;
    }
    return fmt::format("unknown field {}", typed);
}

}  // namespace

std::optional<std::uint8_t> parse_players(std::string_view list) {
    std::uint8_t mask = 0;
    for (;;) {
        const auto comma = list.find(',');
        // Without a comma the count is npos, so the piece is the whole rest of the list and the
        // loop ends below.
        const std::string_view piece = list.substr(0, comma);
        if (!piece.empty()) {
            const auto player = decimal::parse_unsigned<std::uint8_t>(piece);
            // The bound keeps the shift inside the eight-bit mask.
            if (!player || *player > 7) return std::nullopt;
            mask = static_cast<std::uint8_t>(mask | (1u << *player));
        }
        if (comma == std::string_view::npos) return mask;
        list.remove_prefix(comma + 1);
    }
}

std::optional<std::expected<world::Command::SetDiplomacy, std::string>> parse(
    std::string_view text, std::uint8_t slot, std::uint32_t current) {
    const auto line = utf8::words(text);
    if (line.empty() || !ascii::equal_ignoring_case(line.front(), kCommandWord))
        return std::nullopt;

    Diplomacy d{current & 0xffff, (current >> 16) & 0xff, ((current >> 24) & 1) != 0};
    for (std::size_t i = 1; i < line.size(); ++i)
        if (auto problem = apply_word(d, line[i])) return std::unexpected(std::move(*problem));
    // Checked after the words, so a bad word is reported first, but before the shift by `slot`
    // below.
    if (slot >= 8) return std::unexpected(std::string("only players 0 to 7 have diplomacy"));

    const std::uint32_t own = 1u << slot;
    world::Command::SetDiplomacy command;
    command.player = slot;
    // The player's own bit is forced on, so "allies=" typed by slot 0 still yields mask 1.
    const std::uint32_t allies = d.allies | own;
    for (std::size_t i = 0; i < 8; ++i) command.allies[i] = (allies >> i) & 1;
    command.vision = static_cast<std::uint8_t>((d.vision | own) & 0xff);
    command.victory = d.victory;
    return command;
}

}  // namespace kh::diplomacy
