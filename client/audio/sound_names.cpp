/*
 * Turns a game event's packed 64-bit payload into a sound name, a volume and a notice code.
 * `sound_names_for_event` drives the work: `name_of` decodes the payload and picks a name from the
 * tables, `level_of` decides whether the event is heard, and the player's options then keep or
 * silence it. `GameSoundState` carries the random seed and the armed names from one event to the
 * next, so events must be passed in order, silent ones included. `sound_file` turns a chosen name
 * into a path.
 */
#include "client/audio/sound_names.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "base/ascii.h"

namespace kh::audio {

namespace {

using world::SoundEvent;

// Both races get the same name. A count of 0 leaves the name bare, while a count of 1 still adds a
// number: "gnome\gnyessr" with count 1 becomes "gnome\gnyessr1".
constexpr NameSet one(std::string_view name, std::uint8_t count = 0) { return {name, name, count}; }
constexpr NameSet race(std::string_view human, std::string_view orc, std::uint8_t count = 0) {
    return {human, orc, count};
}

// The count covers both races, so each needs that many numbered sounds: here "human\hwhat1" to
// "human\hwhat6" and the same for "orc\owhat".
constexpr NameSet kWhat = race("human\\hwhat", "orc\\owhat", 6);
constexpr NameSet kPissed = race("human\\hpissed", "orc\\opissed", 7);
constexpr NameSet kYessir = race("human\\hyessir", "orc\\oyessir", 4);
constexpr NameSet kReady = race("human\\hready", "orc\\oready");
constexpr NameSet kShipWhat = race("ships\\hshpwht", "ships\\oshpwht", 3);
constexpr NameSet kShipPissed = race("ships\\hshppis", "ships\\oshppis", 3);
constexpr NameSet kShipYes = race("ships\\hshpyes", "ships\\oshpyes", 3);
constexpr NameSet kShipReady = race("ships\\hshpredy", "ships\\oshpredy");
constexpr NameSet kButton = one("Button");

// A hero: three of each answer, no ready sound.
constexpr UnitSounds hero(std::string_view what, std::string_view pissed, std::string_view yes) {
    // `UnitSounds` is filled by position: selected, annoyed, acknowledge, ready. The tables below
    // depend on that order.
    return {one(what, 3), one(pissed, 3), one(yes, 3), std::nullopt};
}

// For unit types that share another type's answers but make no sound when they appear.
constexpr UnitSounds without_ready(const UnitSounds& sounds) {
    return {sounds.selected, sounds.annoyed, sounds.acknowledge, std::nullopt};
}

constexpr UnitSounds kFootman = {kWhat, kPissed, kYessir, kReady};
constexpr UnitSounds kPeasant = {one("peasant\\pswhat", 4), one("peasant\\pspissd", 7),
                                 one("peasant\\psyessr", 4), one("peasant\\psready")};
// The empty second field makes an annoyed click silent. The acknowledgement has no count, so
// playing it draws no random number.
constexpr UnitSounds kCatapult = {kButton, std::nullopt, one("misc\\catyessr"), kReady};
constexpr UnitSounds kKnight = {one("knight\\knwhat", 4), one("knight\\knpissd", 3),
                                one("knight\\knyessr", 4), one("knight\\knready")};
constexpr UnitSounds kArcher = {one("elves\\ewhat", 4), one("elves\\epissed", 3),
                                one("elves\\eyessir", 4), one("elves\\eready")};
constexpr UnitSounds kTroll = {one("troll\\trwhat", 3), one("troll\\trpissd", 3),
                               one("troll\\tryessr", 3), one("troll\\trready")};
constexpr UnitSounds kDeathKnight = {one("deathknt\\dkwhat", 2), one("deathknt\\dkpissd", 3),
                                     one("deathknt\\dkyessr", 3), one("deathknt\\dkready")};
constexpr UnitSounds kPaladin = {one("paladin\\pkwhat", 4), one("paladin\\pkpissd", 3),
                                 one("paladin\\pkyessr", 4), one("paladin\\pkready")};
constexpr UnitSounds kOgreMage = {one("ogremage\\omwhat", 4), one("ogremage\\ompissd", 3),
                                  one("ogremage\\omyessr", 3), one("ogremage\\omready")};
constexpr UnitSounds kShip = {kShipWhat, kShipPissed, kShipYes, kShipReady};
// With all four fields empty, `picked` returns nothing for this unit.
constexpr UnitSounds kSilentUnit = {};

// The voices of the unit types 0-56, by type.
constexpr std::array<UnitSounds, 57> kUnitSounds = {
    kFootman,                                         // 0
    kFootman,                                         // 1
    kPeasant,                                         // 2
    {kWhat, kPissed, kYessir, one("peon\\pnready")},  // 3
    kCatapult,                                        // 4
    kCatapult,                                        // 5
    kKnight,                                          // 6
    {one("ogre\\ogwhat", 4), one("ogre\\ogpissd", 5), one("ogre\\ogyessr", 3),
     one("ogre\\ogready")},  // 7
    kArcher,                 // 8
    kTroll,                  // 9
    {one("wizard\\wzwhat", 3), one("wizard\\wzpissd", 3), one("wizard\\wzyessr", 3),
     one("wizard\\wzready")},  // 10
    kDeathKnight,              // 11
    kPaladin,                  // 12
    kOgreMage,                 // 13
    {one("dwarf\\dwhat", 2), one("dwarf\\dwpissd", 3), one("dwarf\\dwyessr", 5),
     one("dwarf\\dwready")},  // 14
    {one("goblin\\gowhat", 4), one("goblin\\gopissd", 3), one("goblin\\goyessr", 4),
     one("goblin\\goready")},                                                              // 15
    without_ready(kPeasant),                                                               // 16
    without_ready(kFootman),                                                               // 17
    kArcher,                                                                               // 18
    kTroll,                                                                                // 19
    hero("aleria\\alwhat", "aleria\\alpissd", "aleria\\alyessr"),                          // 20
    hero("teron\\tewhat", "teron\\tepissd", "teron\\teyessr"),                             // 21
    hero("kurdran\\kuwhat", "kurdran\\kupissd", "kurdran\\kuyessr"),                       // 22
    hero("dentarg\\odwhat", "dentarg\\odpissd", "dentarg\\odyessr"),                       // 23
    hero("khadgar\\khwhat", "khadgar\\khpissd", "khadgar\\khyessr"),                       // 24
    hero("grom\\grwhat", "grom\\grpissd", "grom\\gryessr"),                                // 25
    {kShipWhat, kShipPissed, one("ships\\foghorn"), kShipReady},                           // 26
    kShip,                                                                                 // 27
    kShip,                                                                                 // 28
    kShip,                                                                                 // 29
    kShip,                                                                                 // 30
    kShip,                                                                                 // 31
    kShip,                                                                                 // 32
    kShip,                                                                                 // 33
    kSilentUnit,                                                                           // 34
    hero("deathwng\\dewhat", "deathwng\\depissd", "deathwng\\deyessr"),                    // 35
    kSilentUnit,                                                                           // 36
    kSilentUnit,                                                                           // 37
    kShip,                                                                                 // 38
    {kWhat, one("ships\\subpiss", 4), kShipYes, kShipReady},                               // 39
    {kButton, one("gnome\\gnpissd", 5), one("gnome\\gnyessr", 1), one("gnome\\gnready")},  // 40
    {kButton, one("zeppelin\\gbpissd", 2), one("zeppelin\\gbyessr", 1),
     one("zeppelin\\gbready")},  // 41
    {one("griffon\\grwhat"), std::nullopt, one("griffon\\griffon", 2),
     one("griffon\\grwhat")},                                                                  // 42
    {one("dragon\\drwhat"), std::nullopt, one("dragon\\dryessr", 2), one("dragon\\drready")},  // 43
    hero("turalyon\\tuwhat", "turalyon\\tupissd", "turalyon\\tuyessr"),                        // 44
    {kButton, std::nullopt, one("misc\\Eye of Killrog Move"), std::nullopt},                   // 45
    hero("danath\\dnwhat", "danath\\dnpisd", "danath\\dnyessr"),                               // 46
    hero("kargath\\kawhat", "kargath\\kapissd", "kargath\\kayessr"),                           // 47
    kSilentUnit,                                                                               // 48
    without_ready(kOgreMage),                                                                  // 49
    without_ready(kKnight),                                                                    // 50
    without_ready(kDeathKnight),                                                               // 51
    without_ready(kPaladin),                                                                   // 52
    without_ready(kTroll),                                                                     // 53
    kSilentUnit,                                                                               // 54
    {kButton, std::nullopt, one("misc\\Skeleton Move"), std::nullopt},                         // 55
    {kButton, std::nullopt, kButton, std::nullopt},                                            // 56
};

// The critter's names by terrain index.
constexpr std::array<std::string_view, 4> kCritterSelected = {"misc\\sheep", "misc\\seal",
                                                              "misc\\pig", "misc\\warthog"};
constexpr std::array<std::string_view, 4> kCritterAnnoyed = {"misc\\shpisd1", "misc\\sealpisd",
                                                             "misc\\pigpissd", "misc\\wartpisd"};
// Terrain 0 reuses the selected sound, the other terrains their annoyed one.
constexpr std::array<std::string_view, 4> kCritterDeath = {"misc\\sheep", "misc\\sealpisd",
                                                           "misc\\pigpissd", "misc\\wartpisd"};

constexpr NameSet kSword = one("misc\\sword", 3);
// The count of 4 goes with the `& 3` in `name_of`, which draws the variant itself.
constexpr NameSet kTree = one("misc\\tree", 4);
constexpr NameSet kBuildingExplodes = one("misc\\bldexpl", 3);

bool any_of_types(std::uint8_t type, std::initializer_list<std::uint8_t> types) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

// The weapon of a unit type; the sword is the one weapon with variants.
std::optional<NameSet> weapon_of(std::uint8_t type) {
    // The lists don't overlap, so their order is free. Weapons are kept apart from voices: types
    // 13 and 49 share the answers of `kOgreMage`, yet 13 has "misc\punch" and 49 "misc\fireball".
    if (any_of_types(type, {0, 1, 6, 12, 14, 15, 25, 44, 46, 47, 50, 52})) return kSword;
    if (any_of_types(type, {2, 3, 16, 17})) return one("misc\\peonatak");
    if (any_of_types(type, {4, 5})) return one("misc\\catapult");
    if (any_of_types(type, {7, 13, 23, 55})) return one("misc\\punch");
    if (any_of_types(type, {8, 18, 20})) return one("misc\\bowfire");
    if (any_of_types(type, {9, 19, 53})) return one("misc\\axe");
    if (any_of_types(type, {10, 24, 26, 27, 28, 29, 30, 31, 32, 33, 34, 38, 39, 49, 51}))
        return one("misc\\fireball");
    if (any_of_types(type, {11, 21})) return one("spells\\touchdrk");
    // Types in none of the lists, such as 22 or 40, attack without a sound.
    return std::nullopt;
}

std::optional<NameSet> building_name(std::uint8_t type) {
    // Types come in pairs that share one entry. The name's side is chosen later from the state's
    // race, not from the type: type 58 with race 1 gives "bldg\ofarm".
    switch (type) {
        case 58:
        case 59:
            return race("bldg\\hfarm", "bldg\\ofarm");
        case 62:
        case 63:
            return race("bldg\\hchant", "bldg\\ochant");
        case 66:
        case 67:
            return race("bldg\\stables", "bldg\\ogrecamp");
        case 68:
        case 69:
            return race("bldg\\inventor", "bldg\\alchemst");
        case 70:
        case 71:
            return race("bldg\\aviary", "bldg\\dragon");
        case 72:
        case 73:
            return one("bldg\\shipbell");
        case 78:
        case 79:
            return one("bldg\\foundry");
        case 80:
        case 81:
            return race("bldg\\wzrdtowr", "bldg\\dthtower");
        case 82:
        case 83:
            return one("bldg\\smith");
        case 84:
        case 85:
            return one("bldg\\oilrefin");
        case 86:
        case 87:
            return one("bldg\\oilplat");
        case 92:
            return one("bldg\\mine");
        default:
            // The caller falls back to a general click sound for these.
            return std::nullopt;
    }
}

std::optional<std::string_view> spell_name(std::uint8_t spell) {
    // Numbers 40 and 43 lie inside the range but have no sound.
    switch (spell) {
        case 38:
            return "spells\\holyvisn";
        case 39:
            return "spells\\heal";
        case 41:
            return "spells\\exorcism";
        case 42:
            return "spells\\flamshld";
        case 44:
            return "spells\\slow";
        case 45:
            return "spells\\invisibl";
        case 46:
            return "spells\\morph";
        case 47:
            return "spells\\icestorm";
        case 48:
            return "misc\\Eye of Killrog";
        case 49:
            return "spells\\blodlust";
        case 50:
            return "misc\\Raise Dead";
        case 51:
            return "spells\\dethcoil";
        case 52:
            return "spells\\whrlwind";
        case 53:
            return "spells\\haste";
        case 54:
            return "spells\\unhlyarm";
        case 55:
            return "misc\\Runes";
        case 56:
            return "spells\\decay";
        default:
            return std::nullopt;
    }
}

std::optional<std::string_view> missile_name(std::uint8_t kind, bool damage) {
    // Kinds 7, 17 and 18 sound with or without damage; the others need the damage flag. Kind 14
    // without damage is silent.
    if (damage && any_of_types(kind, {0, 1, 2, 5, 27})) return "misc\\firehit";
    if (any_of_types(kind, {7, 17, 18}) || (damage && kind == 14)) return "misc\\explode";
    if (damage && (kind == 15 || kind == 16)) return "misc\\bowhit";
    return std::nullopt;
}

std::string_view of_race(const NameSet& set, std::uint8_t race_index) {
    // Only 1 selects the orc name; any other value falls back to the human one.
    return race_index == 1 ? set.orc : set.human;
}

std::uint32_t next_random(GameSoundState& state) {
    // The step is done unsigned because it is meant to wrap, which would be undefined for a signed
    // overflow. The result is stored back as the next seed.
    state.random = std::int32_t(std::uint32_t(state.random) * 1103515245u + 12345u);
    // Returns the top byte, 0 to 255, since the low bits of such a generator repeat in short
    // cycles.
    return std::uint32_t(state.random) >> 24;
}

// What a code plays: the name, its category (0 is never switched off nor a voice) and
// whether it is still heard outside the view.
struct Named {
    // Empty when the code plays nothing; the caller then stops before looking at distance or
    // options.
    std::optional<std::string> name;
    // Doubles as the bit tested in the state's options: 1, 2 or 4. Categories 1 and 2 also mark
    // the choice as a voice.
    std::uint8_t category = 0;
    bool heard_outside = true;
};

std::uint8_t byte_at(std::uint64_t payload, int index) {
    // Byte 0 is the lowest. In the payload 0x0000000700000106 byte 0 is the code 6, byte 1 the
    // type 1, and the high word the id 7.
    return std::uint8_t(payload >> (8 * index));
}
// Bytes 4 to 7 together: an id for the armed sounds, a set of flags for a death.
std::uint32_t high_word(std::uint64_t payload) { return std::uint32_t(payload >> 32); }

// Makes an owned string of a table name and passes an empty one through.
std::optional<std::string> text(std::optional<std::string_view> name) {
    if (!name) return std::nullopt;
    return std::string(*name);
}

std::optional<std::string> picked(GameSoundState& state, const std::optional<NameSet>& set) {
    // Returns before `pick_variant`, so a missing set leaves the random seed alone.
    if (!set) return std::nullopt;
    return pick_variant(state, *set);
}

std::optional<std::string_view> critter(const std::array<std::string_view, 4>& names,
                                        std::uint8_t terrain) {
    // A terrain without an entry in the table gives silence instead of a read past its end.
    if (terrain >= names.size()) return std::nullopt;
    return names[terrain];
}

std::optional<std::string> click_name(GameSoundState& state, std::uint64_t payload) {
    // For clicks byte 2 is the action and byte 3 an extra value, whose meaning depends on the
    // action.
    const std::uint8_t type = byte_at(payload, 1), extra = byte_at(payload, 3);
    switch (byte_at(payload, 2)) {
        case 0:
            return "misc\\burning";
        case 1:
            return "misc\\constrct";
        case 2:
            if (type >= 58 && type <= 92) {
                // Buildings without an entry, such as type 60, leave this block and take the
                // general answer below.
                if (auto building = building_name(type))
                    return std::string(of_race(*building, state.race));
            }
            return extra == 1 ? "bldg\\lumbmill" : "Button";
        case 3:
            return picked(state, unit_sounds(type).selected);
        case 4: {
            auto annoyed = unit_sounds(type).annoyed;
            if (!annoyed) return std::nullopt;
            // The extra value counts from 1 and variants from 0, so 1 plays the first sound.
            // `variant_name` holds larger values at the last one, and no random number is drawn.
            return variant_name(*annoyed, state.race, std::max(extra - 1, 0));
        }
        case 5:
            return text(critter(kCritterSelected, state.terrain));
        case 6:
            return text(critter(kCritterAnnoyed, state.terrain));
        default:
            return std::nullopt;
    }
}

std::optional<std::string> death_name(const GameSoundState& state, std::uint64_t payload) {
    const std::uint8_t type = byte_at(payload, 1);
    const std::uint32_t flags = high_word(payload);
    // The tests run from the strongest to the weakest, and the first match wins: a payload with
    // both 0x10 and 0x8 set plays "orc\odead", not "ships\shipsink".
    if (flags & 0x2000006) return "misc\\explode";
    if (type == 55) return "misc\\Skeleton Death";
    if (type == 57) return text(critter(kCritterDeath, state.terrain));
    if (flags & 0x10) return "orc\\odead";
    if (flags & 0x8) return "ships\\shipsink";
    // With no flag matched, the type decides by parity: odd is orc, even is human. The race in the
    // state plays no part.
    return (type & 1) ? "orc\\odead" : "human\\hdead";
}

std::optional<std::string> take_armed(GameSoundState& state, std::uint32_t id) {
    auto armed = state.armed.find(id);
    if (armed == state.armed.end()) return std::nullopt;
    // The name is moved out before the entry is erased, as erasing destroys it. Taking it out also
    // means an armed name plays once.
    std::string name = std::move(armed->second);
    state.armed.erase(armed);
    return name;
}

// Besides naming the sound, this changes the state: codes 6 and 8 arm a name, 7 and 9 take it, and
// random picks advance the seed. Call it once per event.
Named name_of(GameSoundState& state, std::uint64_t payload) {
    const std::uint8_t type = byte_at(payload, 1);
    const std::uint32_t id = high_word(payload);
    auto by_race = [&](std::string_view human, std::string_view orc) {
        return std::string(state.race == 1 ? orc : human);
    };
    switch (byte_at(payload, 0)) {
        case 0: {
            // Bit 0 of the high word moves the click from category 2 to 4, so a different option
            // switches it off. Clicks are not heard from outside the view.
            const bool building = byte_at(payload, 4) & 1;
            return {click_name(state, payload), std::uint8_t(building ? 4 : 2), false};
        }
        case 1:
            // Type 57 lies just past the unit table, so `unit_sounds` has nothing for it and the
            // terrain must supply the name.
            if (type == 57) return {text(critter(kCritterSelected, state.terrain)), 2};
            return {picked(state, unit_sounds(type).acknowledge), 2};
        case 2:
            return {picked(state, unit_sounds(type).ready), 1};
        case 3:
            // An odd type always gets the peasant's line; only even types look at the race.
            return {(type & 1) ? "peasant\\pswrkdon" : by_race("human\\hwrkdone", "orc\\owrkdone"),
                    1};
        case 4:
            // Parity chooses between the two help calls, and the race chooses who speaks.
            return {(type & 1) ? by_race("human\\hhelp2", "orc\\ohelp2")
                               : by_race("human\\hhelp1", "orc\\ohelp1"),
                    1};
        case 5:
            return {"misc\\explode", 2};
        case 6:
            // Plays nothing yet. The variant is drawn now and kept under the id until code 7 comes
            // with the same id; arming again replaces it.
            if (auto weapon = weapon_of(type)) state.armed[id] = pick_variant(state, *weapon);
            return {};
        case 7: {
            // The armed name goes first, even if the type in this payload has another weapon.
            if (auto armed = take_armed(state, id)) return {std::move(armed), 0};
            auto weapon = weapon_of(type);
            if (!weapon) return {};
            // Nothing was armed for this id, so the first variant is used and the seed stays as it
            // is.
            return {variant_name(*weapon, state.race, 0), 0};
        }
        case 8: {
            // Gives 0 to 3, which become "misc\tree1" to "misc\tree4". It shares the armed names
            // with code 6, so for one id the later of the two wins.
            const std::uint32_t variant = next_random(state) & 3;
            state.armed[id] = variant_name(kTree, state.race, variant);
            return {};
        }
        case 9: {
            auto armed = take_armed(state, id);
            // Falls back to "misc\tree1" if nothing was armed. Unlike the weapons, it is silent
            // outside the view.
            return {armed ? std::move(armed) : variant_name(kTree, state.race, 0), 0, false};
        }
        case 10:
            if (type == 96 || type == 97) return {"misc\\bowfire", 0};
            if (type == 98 || type == 99) return {"misc\\fireball", 0};
            return {};
        case 11:
            return {death_name(state, payload), 0};
        // The name may be empty, for a type 57 on a terrain without an entry.
        case 12:
            return {pick_variant(state, kBuildingExplodes), 0};
        case 13:
            // Byte 2 is the damage flag, and only the value 1 sets it.
            return {text(missile_name(type, byte_at(payload, 2) == 1)), 0};
        case 14:
            return {"misc\\explode", 0};
        case 15:
            return {"misc\\constrct", 4};
        case 16:
            return {"misc\\dock", 0};
        case 17:
            return {by_race("misc\\hrescue", "misc\\orescue"), 0};
        case 18:
            return {by_race("misc\\hcapture", "misc\\ocapture"), 0};
        case 19:
            return {text(spell_name(type)), 0};
        default:
            return {};
    }
}

// The level of an audible event (99 in view, 24 heard from outside it); nothing when it is
// not heard.
std::optional<std::uint32_t> level_of(const GameSoundState& state, const SoundEvent& event,
                                      const TileView& view, bool heard_outside) {
    // Voices have no place on the map, so they skip the visibility and view tests.
    if (event.kind == SoundEvent::Voice) return 99;
    if (event.kind == SoundEvent::Unit && (event.hidden || event.unseen)) return std::nullopt;
    // A positional event on an unseen tile is dropped only while `fog` is false; with it set, the
    // event goes on to the view test.
    if (event.kind == SoundEvent::Positional && event.unseen && !state.fog) return std::nullopt;
    const std::int64_t x = event.x, y = event.y;
    // Both edges count as inside: a view at 10 with width 14 takes in 10 to 24. The 64-bit sums
    // keep an edge from overflowing.
    const bool inside = view.x <= x && x <= std::int64_t{view.x} + view.w && view.y <= y &&
                        y <= std::int64_t{view.y} + view.h;
    if (inside) return 99;
    if (heard_outside) return 24;
    return std::nullopt;
}

std::uint16_t notice_code(std::string_view name) {
    // Works on the part after the last backslash. A name without one is used whole, because `npos
    // + 1` is 0.
    std::string last = ascii::to_lower(name.substr(name.rfind('\\') + 1));
    // A view into `last`, which must stay alive and unchanged while the comparisons run.
    std::string_view l = last;
    // Matches by ending so that it covers every unit's ready sound, including the ships' shorter
    // "hshpredy". The other codes need the exact name.
    if (l.ends_with("ready") || l.ends_with("redy")) return 75;
    if (l == "hwrkdone" || l == "owrkdone" || l == "pswrkdon") return 76;
    if (l == "hhelp1" || l == "ohelp1") return 77;
    if (l == "hhelp2" || l == "ohelp2") return 78;
    // These names carry the variant number, so a change to the count of `kBuildingExplodes` must
    // be repeated here.
    if (l == "bldexpl1" || l == "bldexpl2" || l == "bldexpl3") return 79;
    return 0;
}

// These values are the option bits themselves; category 0 has no bit and can't be switched off.
bool switchable(std::uint8_t category) { return category == 1 || category == 2 || category == 4; }

}  // namespace

UnitSounds unit_sounds(std::uint8_t type) {
    // The table ends at type 56, so higher types get an empty set, not a read past the end.
    if (type >= kUnitSounds.size()) return {};
    return kUnitSounds[type];
}

std::string variant_name(const NameSet& set, std::uint8_t race_index, std::uint32_t variant) {
    std::string name(of_race(set, race_index));
    // Must come before the subtraction below, which would wrap for a count of 0.
    if (set.count == 0) return name;
    // Variants count from 0 and names from 1, and too high a variant stays at the last: with count
    // 3, variant 9 gives 3.
    return name + std::to_string(std::min<std::uint32_t>(variant, set.count - 1u) + 1);
}

std::string pick_variant(GameSoundState& state, const NameSet& set) {
    std::uint32_t variant = 0;
    // Draws only if there is a choice, so sets with count 0 or 1 don't advance the seed. A draw of
    // 200 with count 3 gives (200 & 127) % 3 = 72 % 3 = 0.
    if (set.count >= 2) variant = (next_random(state) & 127) % set.count;
    return variant_name(set, state.race, variant);
}

SoundChoice sound_names_for_event(GameSoundState& state, const SoundEvent& event,
                                  const TileView& view) {
    // Runs before the tests of distance and options on purpose of order: an event nobody hears
    // still advances the seed and arms or takes its name, which later events depend on.
    Named named = name_of(state, event.sound);
    if (!named.name) return {};
    auto level = level_of(state, event, view, named.heard_outside);
    if (!level) return {};

    SoundChoice choice;
    // The level is scaled by the effects volume as a percentage: an event outside the view at
    // volume 50 gives 24 * 50 / 100 = 12.
    choice.volume = std::uint8_t(*level * state.effects_volume / 100);
    // An option bit that is set means the category is on.
    const bool switched_off = switchable(named.category) && !(state.options & named.category);
    // Reads the name, so it has to come before the move below.
    if (const std::uint16_t code = notice_code(*named.name)) {
        choice.notice_code = code;
        // Asks for the notice when the sound itself won't be played, or when option bit 18 is set.
        // The code is filled in either way.
        choice.notice = state.effects_volume == 0 || (state.options & (1u << 18)) || switched_off;
    }
    // A silenced choice keeps its volume, voice mark and notice but has no name.
    if (state.effects_volume != 0 && !switched_off) choice.name = std::move(named.name);
    choice.voice = named.category == 1 || named.category == 2;
    return choice;
}

std::string sound_file(std::string_view name) {
    // The button is the one name that lives in the other folder, and the match is exact, capital
    // letter included.
    if (name == "Button") return "Sfx\\Button.wav";
    return "Gamesfx\\" + std::string(name) + ".wav";
}

}  // namespace kh::audio
