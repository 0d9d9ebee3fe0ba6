/*
 * Turns a game specification and a map into the state a world starts from: owners, races, stocks,
 * terrain, random state and the local slot. The specification is parsed from text or derived from
 * the map's path, then goes to the campaign or the custom builder; a lobby game has its own
 * builder, which takes the seating as well. Each builder copies the map's tables, collects persons
 * and computers as slot sets and has final_owners merge these with the map's codes. The custom and
 * lobby builders take their draws from one generator seeded by the caller and pass its final state
 * on, so the order and number of draws are part of the result.
 */
#include "sim/setup.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/ascii.h"
#include "formats/pud.h"
#include "sim/world/player.h"

namespace kh::setup {

namespace {

using Kind = SpecError::Kind;

// Copies the text, so the error stays valid after the parsed string is gone. The entry number is 0
// here; the one error that needs it is built by hand.
std::unexpected<SpecError> fail(Kind kind, std::string_view text = {}) {
    return std::unexpected(SpecError{kind, std::string(text), 0});
}

// A fixed list of characters rather than the C library's test, so the locale has no influence.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// The text before the first `sep` and the text after it (empty without one).
std::pair<std::string_view, std::string_view> split_once(std::string_view s, char sep) {
    const auto at = s.find(sep);
    if (at == std::string_view::npos) return {s, {}};
    return {s.substr(0, at), s.substr(at + 1)};
}

// The trimmed, non-empty pieces between commas.
std::vector<std::string_view> pieces_of(std::string_view rest) {
    // The pieces are views into the caller's text and live no longer than it does. " a, ,b" gives
    // "a" and "b".
    std::vector<std::string_view> out;
    while (true) {
        const auto [piece, tail] = split_once(rest, ',');
        if (const auto p = trim(piece); !p.empty()) out.push_back(p);
        // The tail is empty both for "a" and for "a,", so it cannot mark the end. The last piece
        // is the one that spans all that was left.
        if (piece.size() == rest.size()) return out;
        rest = tail;
    }
}

// An optional "+", then decimal digits only, at most 255.
std::optional<std::uint8_t> read_u8(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint32_t v = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint32_t>(c - '0');
        // Checked after each digit, so v never exceeds 2559 and cannot wrap however long the
        // input; leading zeros are fine, "007" is 7.
        if (v > 255) return std::nullopt;
    }
    return static_cast<std::uint8_t>(v);
}

std::expected<void, SpecError> apply_campaign_choice(GameSpec& spec, std::string_view piece) {
    const auto [key, value] = split_once(piece, '=');
    // Any other word is reported as a custom-game choice, by its key alone: "fog=off" gives "fog".
    if (key != "classic") return fail(Kind::CustomChoice, key);
    if (!value.empty()) return fail(Kind::UnknownChoice, piece);
    spec.enhanced = false;
    return {};
}

// The match is exact, case included. MapDefault has no word of its own.
std::optional<Resources> resources_named(std::string_view v) {
    if (v == "low") return Resources::Low;
    if (v == "medium") return Resources::Medium;
    if (v == "high") return Resources::High;
    if (v == "random") return Resources::Random;
    return std::nullopt;
}

std::optional<TerrainChoice> terrain_named(std::string_view v) {
    if (v == "forest") return FixedTerrain{Era::Forest};
    if (v == "winter") return FixedTerrain{Era::Winter};
    if (v == "wasteland") return FixedTerrain{Era::Wasteland};
    if (v == "swamp") return FixedTerrain{Era::Swamp};
    if (v == "random") return RandomTerrain{};
    return std::nullopt;
}

// Writes straight into the specification, so a repeated choice overrides the earlier one. After an
// error it may be half changed, and parse_game_spec then returns the error in its place.
std::expected<void, SpecError> apply_custom_choice(GameSpec& spec, CustomGame& game,
                                                   std::string_view piece) {
    const auto [key, value] = split_once(piece, '=');
    // Names the whole piece, key and value; the errors for opponents, resources and terrain carry
    // only the value.
    const auto unknown = [&] { return fail(Kind::UnknownChoice, piece); };
    if (key == "classic") {
        if (!value.empty()) return unknown();
        spec.enhanced = false;
    } else if (key == "fog") {
        if (value != "off") return unknown();
        game.fog = false;
    } else if (key == "race") {
        if (value == "human") {
            game.race = 0;
        } else if (value == "orc") {
            game.race = 1;
        } else {
            return unknown();
        }
    } else if (key == "units") {
        if (value != "one-worker") return unknown();
        game.one_worker = true;
    } else if (key == "opponents") {
        // Zero is accepted and differs from leaving the choice out: custom_setup then places no
        // opponent at all.
        const auto n = read_u8(value);
        if (!n) return fail(Kind::BadOpponents, value);
        game.opponents = *n;
    } else if (key == "resources") {
        const auto r = resources_named(value);
        if (!r) return fail(Kind::BadResources, value);
        game.resources = *r;
    } else if (key == "fixed-starts") {
        if (!value.empty()) return unknown();
        game.fixed_starts = true;
    } else if (key == "terrain") {
        const auto t = terrain_named(value);
        if (!t) return fail(Kind::BadTerrain, value);
        game.terrain = *t;
    } else {
        return unknown();
    }
    return {};
}

// A campaign map's name: its prefix, the first entry of that campaign and its missions.
struct CampaignName {
    std::string_view prefix;
    // Entries of the two races alternate, race 0 on even numbers and race 1 on odd ones. The first
    // pair of campaigns takes 2 * 14 entries, 0 to 27, so the second pair starts at 28.
    std::uint8_t first_entry;
    std::uint8_t race;
    std::uint8_t missions;
};

constexpr std::array<CampaignName, 4> kCampaignNames{{
    {"2xhum", 28, 0, 12},
    {"2xorc", 28, 1, 12},
    {"human", 0, 0, 14},
    {"orc", 0, 1, 14},
}};

// Starting stock of the resource choices: gold, lumber, oil.
constexpr Stock kLowClassic{2000, 1000, 1000};
// Also the floor for one-worker games in choose_resources.
constexpr Stock kLowEnhanced{2100, 1100, 1000};
constexpr Stock kMedium{5000, 2000, 2000};
constexpr Stock kHigh{10000, 5000, 5000};

Stock stock_of(Resources r, bool enhanced) {
    switch (r) {
        case Resources::Low:
            return enhanced ? kLowEnhanced : kLowClassic;
        case Resources::Medium:
            return kMedium;
        // Random and MapDefault would end up here too; choose_resources settles both before it
        // calls.
        default:
            return kHigh;
    }
}

// The first slot from a start that `pick` accepts, probing start, start + 1, ... mod 8.
template <class Pick>
std::optional<std::uint8_t> probe_slots(std::uint32_t start, Pick pick) {
    // Visits each of the eight slots at most once, wrapping at the end: a start of 6 tries 6, 7, 0
    // and so on up to 5.
    for (std::uint32_t i = 0; i < kPlayable; ++i) {
        const auto slot = static_cast<std::uint8_t>((start + i) % kPlayable);
        if (pick(slot)) return slot;
    }
    return std::nullopt;
}

// Fills in only what comes from the map and the specification. The callers still have to set the
// random state and the local slot and race, and they replace the raw owner codes.
WorldSetup setup_of_map(const pud::Pud& pud, const MapSlots& map, const GameSpec& spec) {
    WorldSetup s;
    s.resources = map.resources;
    s.owners = map.owners;
    s.races = map.races;
    s.terrain = pud.era;
    s.spec = spec;
    return s;
}

// The custom game's stock for slots 0-7; slots 8-15 keep the map's.
void choose_resources(WorldSetup& s, const MapSlots& map, const CustomGame& game, bool enhanced,
                      world::Rng& rng) {
    Resources r = game.resources;
    if (r == Resources::Random) {
        // Scales a draw below 32768 to 0, 1 or 2 and adds 1, skipping the map default: 20000 * 3
        // >> 15 is 1, which picks value 2. Without the enhanced rules nothing is drawn, so the
        // later draws do not shift.
        r = enhanced ? static_cast<Resources>(1 + ((rng.next() * 3) >> 15)) : Resources::MapDefault;
    }
    Stock stock;
    if (r != Resources::MapDefault) {
        stock = stock_of(r, enhanced);
    } else if (game.one_worker) {
        // One worker cannot start a game on less than slot 0's stock.
        stock = map.resources[0];
        if (enhanced) {
            for (std::size_t k = 0; k < stock.size(); ++k) {
                // Raises each good on its own: 3000, 500, 0 becomes 3000, 1100, 1000.
                stock[k] = std::max(stock[k], kLowEnhanced[k]);
            }
        }
    } else {
        // The stocks copied from the map stand, and they may differ from slot to slot.
        return;
    }
    std::fill(s.resources.begin(), s.resources.begin() + kPlayable, stock);
}

std::uint8_t choose_terrain(const TerrainChoice& choice, std::uint8_t map_era, bool enhanced,
                            world::Rng& rng) {
    if (const auto* fixed = std::get_if<FixedTerrain>(&choice)) {
        return static_cast<std::uint8_t>(fixed->era);
    }
    if (std::holds_alternative<RandomTerrain>(choice) && enhanced) {
        // Called to advance the generator; the choice is then read from the new state, not from
        // the value returned. Without the enhanced rules a random terrain leaves the map's own and
        // draws nothing.
        rng.next();
        return static_cast<std::uint8_t>((rng.state() >> 29) % 4);
    }
    return map_era;
}

std::expected<WorldSetup, NoLocalSlot> campaign_setup(const pud::Pud& pud, const MapSlots& map,
                                                      const GameSpec& spec, std::uint8_t entry,
                                                      std::uint32_t seed) {
    // Starts at 0, so the local player takes the lowest person slot. Nothing is drawn in a
    // campaign, and the seed is passed on unchanged.
    const auto local =
        probe_slots(0, [&](std::uint8_t slot) { return map.owners[slot] == world::kPerson; });
    if (!local) return std::unexpected(NoLocalSlot{});
    SlotSet persons;
    persons.set(*local);
    SlotSet computers;
    // All computers of the map take part, including those in slots 8 to 15. Person slots other
    // than the local one become nobody in final_owners.
    for (std::size_t j = 0; j < kSlots; ++j) computers[j] = map.owners[j] == world::kComputer;

    WorldSetup s = setup_of_map(pud, map, spec);
    s.owners = final_owners(map, persons, computers);
    s.rng = seed;
    s.local_slot = *local;
    // Follows the numbering of the entries, even for race 0 and odd for race 1, not the race the
    // map gives the slot.
    s.local_race = entry % 2;
    return s;
}

std::expected<WorldSetup, NoLocalSlot> custom_setup(const pud::Pud& pud, const MapSlots& map,
                                                    const GameSpec& spec, const CustomGame& game,
                                                    std::uint32_t seed) {
    world::Rng rng(seed);
    // The first of the draws. Local slot, opponents, resources and terrain follow in this order,
    // and moving one changes what the same seed produces.
    const std::uint32_t start = rng.next() % kPlayable;
    const auto local =
        probe_slots(start, [&](std::uint8_t slot) { return map.owners[slot] == world::kPerson; });
    if (!local) return std::unexpected(NoLocalSlot{});

    WorldSetup s = setup_of_map(pud, map, spec);
    s.local_slot = *local;
    if (game.race) s.races[*local] = *game.race;
    // Read after the chosen race is stored, so it holds the choice if there is one and the map's
    // race otherwise.
    s.local_race = s.races[*local];

    const auto map_computers = static_cast<std::size_t>(
        std::count(map.owners.begin(), map.owners.begin() + kPlayable, world::kComputer));
    // With no number given, as many opponents as the map has computers in slots 0 to 7, but at
    // least one.
    const std::size_t opponents =
        game.opponents ? *game.opponents : std::max<std::size_t>(1, map_computers);
    SlotSet persons;
    // Marks the local slot as taken, so that no opponent is placed there.
    persons.set(*local);
    const SlotSet computers = place_opponents(map, persons, opponents, game.fixed_starts, rng);

    choose_resources(s, map, game, spec.enhanced, rng);
    s.terrain = choose_terrain(game.terrain, pud.era, spec.enhanced, rng);
    // Taken after the last draw, so the world goes on from where the setup stopped.
    s.rng = rng.state();
    s.owners = final_owners(map, persons, computers);
    return s;
}

// Debug keywords by index.
constexpr std::array<std::string_view, 9> kDebugKeywords{
    "allowsync", "title",    "noglues",    "showpath",  "fastdemo",
    "netprof",   "showinfo", "showmemory", "nopalette",
};

// Milliseconds per tick of game speeds 0-11; faster speeds take the last.
constexpr std::array<std::uint32_t, 12> kTickMillis{80, 60, 53, 46, 40, 33, 26, 20, 13, 10, 8, 6};

}  // namespace

// Each text uses the one field its kind fills in: the number for an entry past the end, the text
// for the others that quote input.
std::string message(const SpecError& e) {
    switch (e.kind) {
        case Kind::UnknownGame:
            return fmt::format("unknown game {} (campaign:ENTRY or custom)", e.text);
        case Kind::CampaignNeedsEntry:
            return "campaign needs an entry: campaign:ENTRY";
        case Kind::BadCampaignEntry:
            return fmt::format("bad campaign entry {}", e.text);
        case Kind::CampaignPastEnd:
            return fmt::format("campaign entry {} is past 51", e.entry);
        case Kind::CustomChoice:
            return fmt::format("{} is a custom-game choice", e.text);
        case Kind::UnknownChoice:
            return fmt::format("unknown choice {}", e.text);
        case Kind::BadOpponents:
            return fmt::format("bad opponents {}", e.text);
        case Kind::BadResources:
            return fmt::format("bad resources {}", e.text);
        case Kind::BadTerrain:
            return fmt::format("bad terrain {}", e.text);
    }
    // Reached only by a kind outside the listed values.
    return "bad game specification";
}

std::string message(const NoLocalSlot&) {
    return "no player slot 0 to 7 can be played here (owner code 5)";
}

std::expected<GameSpec, SpecError> parse_game_spec(std::string_view text) {
    // Splits at the first colon only. "campaign: 5, classic" gives the head "campaign" and the
    // pieces "5" and "classic", hence entry 5 with the enhanced rules off.
    const auto [raw_head, rest] = split_once(text, ':');
    const std::string_view head = trim(raw_head);
    const std::vector<std::string_view> pieces = pieces_of(rest);

    if (head == "campaign") {
        if (pieces.empty()) return fail(Kind::CampaignNeedsEntry);
        const auto entry = read_u8(pieces[0]);
        if (!entry) return fail(Kind::BadCampaignEntry, pieces[0]);
        if (*entry >= kCampaignEntries) {
            return std::unexpected(SpecError{Kind::CampaignPastEnd, {}, *entry});
        }
        GameSpec spec{Campaign{*entry}, true};
        for (std::size_t i = 1; i < pieces.size(); ++i)
            KH_TRY(apply_campaign_choice(spec, pieces[i]));
        return spec;
    }
    if (head == "custom") {
        GameSpec spec = GameSpec::custom_default();
        // Refers into the variant inside spec. It stays valid because the choices change fields of
        // the game and never replace the variant's value.
        auto& game = std::get<CustomGame>(spec.choice);
        // Stops at the first bad piece and returns its error. A bare "custom" has no pieces and
        // keeps the defaults.
        for (const auto piece : pieces) KH_TRY(apply_custom_choice(spec, game, piece));
        return spec;
    }
    return fail(Kind::UnknownGame, head);
}

std::optional<std::uint8_t> campaign_entry_of_path(std::string_view path) {
    // The parts below are views into this copy, so it has to live until the function ends.
    const std::string lower = ascii::to_lower(path);

    std::vector<std::string_view> parts;
    std::string_view rest = lower;
    while (true) {
        // Splits at both kinds of separator. Doubled or trailing ones leave empty parts, which the
        // search for the file name skips.
        const auto at = rest.find_first_of("/\\");
        parts.push_back(rest.substr(0, at));
        if (at == std::string_view::npos) break;
        rest.remove_prefix(at + 1);
    }
    auto it = std::find(parts.begin(), parts.end(), "campaign");
    if (it == parts.end()) return std::nullopt;
    // The mission's file name, also below a folder of its campaign ("Campaign\Orc\Orc01.pud").
    const auto file = std::find_if(parts.rbegin(), std::make_reverse_iterator(it + 1),
                                   [](std::string_view p) { return !p.empty(); });
    if (file == std::make_reverse_iterator(it + 1)) return std::nullopt;
    std::string_view name = *file;
    if (name.ends_with(".pud")) name.remove_suffix(4);

    for (const CampaignName& c : kCampaignNames) {
        if (!name.starts_with(c.prefix)) continue;
        // The number must fill the rest of the name: "orc" alone or "orc1b" gives no entry. Once a
        // prefix fits, a bad number ends the search without trying the others.
        const auto mission = read_u8(name.substr(c.prefix.size()));
        if (!mission || *mission < 1 || *mission > c.missions) return std::nullopt;
        // "orc03" gives 0 + 2 * 2 + 1 = 5, and "2xhum12" gives 28 + 2 * 11 + 0 = 50.
        return static_cast<std::uint8_t>(c.first_entry + 2 * (*mission - 1) + c.race);
    }
    return std::nullopt;
}

GameSpec set_game_spec_default(std::string_view path) {
    if (const auto entry = campaign_entry_of_path(path)) return GameSpec{Campaign{*entry}, true};
    return GameSpec::custom_default();
}

MapSlots map_slots(const pud::Pud& map) {
    const auto owners = map.owners();
    const auto side = map.side();
    MapSlots slots;
    for (std::size_t j = 0; j < kSlots; ++j) {
        // The map's tables may be shorter than 16 slots: a missing owner is nobody and a missing
        // race is 2. Larger race values are cut to 2 as well.
        slots.owners[j] = j < owners.size() ? owners[j] : std::uint8_t{world::kNobody};
        slots.races[j] = j < side.size() ? std::min<std::uint8_t>(side[j], 2) : 2;
        const pud::StartingResources r = map.starting_resources(j);
        slots.resources[j] = {r.gold, r.lumber, r.oil};
    }
    return slots;
}

SlotSet place_opponents(const MapSlots& map, const SlotSet& taken, std::size_t n, bool fixed,
                        world::Rng& rng) {
    SlotSet chosen;
    const auto find = [&](std::uint8_t code) {
        // One draw for each search, none with fixed starts. The round in which the computer slots
        // run out therefore draws twice, once for each kind of slot.
        const std::uint32_t start = fixed ? 0 : rng.next() % kPlayable;
        return probe_slots(start, [&](std::uint8_t slot) {
            return map.owners[slot] == code && !taken[slot] && !chosen[slot];
        });
    };
    // Once no computer slot is left the search for one is skipped, which also saves its draw in
    // later rounds.
    bool computer_slots_left = true;
    // Every round either takes one of the eight slots or ends the search.
    for (std::size_t round = 0; round < n; ++round) {
        std::optional<std::uint8_t> slot;
        if (computer_slots_left) {
            slot = find(world::kComputer);
            computer_slots_left = slot.has_value();
        }
        // Free person slots stand in for computers. With fixed starts, computers in 2 and 5, a
        // free person slot 1 and n = 4, the result is 2, 5 and 1, and the fourth round ends the
        // loop.
        if (!slot) slot = find(world::kPerson);
        if (!slot) break;
        chosen.set(*slot);
    }
    return chosen;
}

std::array<std::uint8_t, kSlots> final_owners(const MapSlots& map, const SlotSet& persons,
                                              const SlotSet& computers) {
    std::array<std::uint8_t, kSlots> out{};
    for (std::size_t j = 0; j < kSlots; ++j) {
        // Persons come first, so a slot in both sets goes to a person.
        if (persons[j]) {
            out[j] = world::kPerson;
        } else if (computers[j]) {
            out[j] = world::kComputer;
        } else {
            // A slot in neither set: 0 and 1 become person and computer, while the map's own
            // person and computer codes become nobody because the slot was not picked. Other codes
            // pass through unchanged.
            switch (const std::uint8_t code = map.owners[j]) {
                case 0:
                    out[j] = world::kPerson;
                    break;
                case 1:
                    out[j] = world::kComputer;
                    break;
                case world::kComputer:
                case world::kPerson:
                    out[j] = world::kNobody;
                    break;
                default:
                    out[j] = code;
                    break;
            }
        }
    }
    return out;
}

std::expected<WorldSetup, NoLocalSlot> spec_game_setup(const pud::Pud& map, const GameSpec& spec,
                                                       std::uint32_t seed) {
    const MapSlots slots = map_slots(map);
    if (const auto entry = spec.campaign_entry()) {
        return campaign_setup(map, slots, spec, *entry, seed);
    }
    // Relies on a specification without a campaign entry holding a custom game; the pointer is
    // used unchecked.
    return custom_setup(map, slots, spec, *spec.custom(), seed);
}

std::expected<WorldSetup, NoLocalSlot> lobby_game_setup(const pud::Pud& map, const GameSpec& spec,
                                                        std::uint32_t seed,
                                                        const StartSetup& seating) {
    const MapSlots slots = map_slots(map);
    WorldSetup s = setup_of_map(map, slots, spec);
    SlotSet persons;
    for (const Seat& seat : seating.people) {
        if (seat.slot >= kSlots) continue;  // not a slot of any map
        persons.set(seat.slot);
        // A seat with a race of 2 or more keeps the map's race for its slot.
        if (seat.race < 2) s.races[seat.slot] = seat.race;
    }
    // The range is tested first, since the set may not be indexed past its end. The local player
    // must also hold one of the seats.
    if (seating.local_slot >= kSlots || !persons[seating.local_slot]) {
        return std::unexpected(NoLocalSlot{});
    }

    world::Rng rng(seed);
    SlotSet computers;
    if (seating.explicit_computers) {
        for (const std::uint8_t slot : seating.computers) {
            // Slots from 8 up get code 0 and so fail the test below without being looked up in the
            // map.
            const std::uint8_t code = slot < kPlayable ? slots.owners[slot] : 0;
            if ((code == world::kComputer || code == world::kPerson) && !persons[slot]) {
                computers.set(slot);
            }
        }
    } else {
        // Only the number of computers asked for counts here; their slots are drawn, avoiding
        // those of the persons.
        computers = place_opponents(slots, persons, seating.computers.size(), false, rng);
    }

    s.owners = final_owners(slots, persons, computers);
    s.rng = rng.state();
    s.local_slot = seating.local_slot;
    // Reduces the race to 0 or 1: the map value 2 counts as 1.
    s.local_race = s.races[seating.local_slot] != 0 ? 1 : 0;
    // alliance_masks reads this to extend the alliance with rescuable players from the local slot
    // to all persons.
    s.from_lobby = true;
    return s;
}

std::array<std::uint16_t, kSlots> alliance_masks(const WorldSetup& setup) {
    std::array<std::uint16_t, kSlots> masks;
    // Everyone starts as everyone's ally and the loops only clear bits, so a slot also stays its
    // own ally.
    masks.fill(0xffff);
    const std::uint8_t local = setup.local_slot;
    const bool lobby = setup.from_lobby;
    // Slot 15 (neutral) stays everyone's ally and counts everyone as one.
    for (std::uint8_t i = 0; i < kSlots - 1; ++i) {
        for (std::uint8_t j = 0; j < kSlots - 1; ++j) {
            if (i == j) continue;
            const std::uint8_t a = setup.owners[i];
            const std::uint8_t b = setup.owners[j];
            // Each part of the test holds equally with i and j swapped, so alliances are mutual. A
            // person in slot 0 and a computer in slot 2 are not allied: masks[0] loses bit 2 and
            // masks[2] loses bit 0.
            const bool allied =
                a == world::kRescuablePassive || b == world::kRescuablePassive ||
                (a == world::kComputer && b == world::kComputer) ||
                (lobby && ((a == world::kPerson && b == world::kRescuableActive) ||
                           (a == world::kRescuableActive && b == world::kPerson))) ||
                (i == local && b == world::kRescuableActive) ||
                (j == local && a == world::kRescuableActive);
            if (!allied) masks[i] = static_cast<std::uint16_t>(masks[i] & ~(1u << j));
        }
    }
    return masks;
}

// The result is the position in the table, so reordering the words changes their meaning to
// callers. The whole word must match, in any case: "Title" gives 1.
std::optional<std::uint8_t> debug_keyword(std::string_view text) {
    for (std::size_t k = 0; k < kDebugKeywords.size(); ++k) {
        if (ascii::equal_ignoring_case(text, kDebugKeywords[k]))
            return static_cast<std::uint8_t>(k);
    }
    return std::nullopt;
}

}  // namespace kh::setup

namespace kh::sim {

std::uint32_t tick_millis(std::uint8_t speed) {
    // Limits the index to the last entry: speed 0 gives 80, and speed 20 is treated as 11 and
    // gives 6.
    return kh::setup::kTickMillis[std::min<std::size_t>(speed, kh::setup::kTickMillis.size() - 1)];
}

}  // namespace kh::sim
