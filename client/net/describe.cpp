/*
 * Turns a game set-up into text for people to read. describe_game assembles the whole line and
 * takes its player list from seat_texts, while the options part joins two catalogues of extras
 * into one list. The set-up is only read, and a race, name or speed outside the known range gets a
 * fallback wording instead of an error.
 */
#include "client/net/describe.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "client/core/extras.h"
#include "client/frontend/lobby_extras.h"
#include "client/net/lockstep.h"

namespace kh::lockstep {

namespace {

// Indexed by the set-up's speed, slowest first, so 4 is Normal and 8 the last entry; describe_game
// caps the index to stay inside.
constexpr std::array<std::string_view, 9> kSpeedNames{"Slowest", "Even Slower", "Slower",
                                                      "Slow",    "Normal",      "Fast",
                                                      "Faster",  "Even Faster", "Fastest"};

// Takes any byte: whatever is not 0 or 1 leaves the choice to the map.
std::string_view race_text(std::uint8_t race) {
    if (race == 0) return "Human";
    if (race == 1) return "Orc";
    return "map's race";
}

// What the game plays with beyond the standard rules, in words.
std::vector<std::string> options_texts(const net::GameSetup& setup) {
    // The rule extras go in first, so they come before the named ones in the finished line.
    std::vector<std::string> texts = world::Extras::describe(setup.extras);
    std::ranges::move(
        extras::describe(extras::catalogue(), lobby::extras_from_pairs(setup.named_extras)),
        std::back_inserter(texts));
    return texts;
}

}  // namespace

std::vector<std::string> seat_texts(const net::GameSetup& setup) {
    std::vector<std::string> texts;
    for (const setup::Seat& seat : setup.seats.people) {
        // The slot, not the seat's position in the list, picks the name. With two names, slot 5
        // gives "?", while a name that is present but empty stays empty.
        const std::string name = seat.slot < setup.names.size() ? setup.names[seat.slot] : "?";
        texts.push_back(fmt::format("{} ({})", name, race_text(seat.race)));
    }
    return texts;
}

std::string describe_game(const net::GameSetup& setup) {
    // Null when the rules are not a custom game, so the fog note below can appear only for custom
    // games.
    const setup::CustomGame* custom = setup.rules.custom();
    const std::vector<std::string> options = options_texts(setup);
    const std::size_t humans = setup.seats.people.size();
    const std::size_t computers = setup.seats.computers.size();
    // Only the speed's name is capped: speed 11 reads Fastest, but turn_cycles still gets 11.
    // Empty options and zero computers drop their whole phrase, comma included.
    return fmt::format(
        "{}: {}{}{}, speed {}, {} human{}{}: {}; seed {}; turn length {} cycles", setup.map_name,
        setup.rules.enhanced ? "Enhanced rules" : "Classic rules (opt-in; Enhanced is the default)",
        custom && !custom->fog ? ", fog of war off" : "",
        options.empty() ? std::string() : fmt::format(", with {}", fmt::join(options, ", ")),
        kSpeedNames[std::min<std::size_t>(setup.speed, 8)], humans, humans == 1 ? "" : "s",
        computers == 0 ? std::string() : fmt::format(", {} computer", computers),
        fmt::join(seat_texts(setup), ", "), setup.seed,
        turn_cycles(setup.turn_row, setup.speed, setup.rules.enhanced ? 1 : 0));
}

}  // namespace kh::lockstep
