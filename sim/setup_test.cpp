/*
 * Checks the way from a --setup text or a map path to a GameSpec, and from a GameSpec, a map and a
 * seed to the WorldSetup. The stored byte form is pinned as well, because saved games, replays and
 * network messages depend on it. Seeded cases also compare the generator's final state, so an
 * extra or missing draw fails even when the same slots are chosen. Two helpers serve the seating
 * cases: one builds a common map, which a case can extend by chaining more builder calls, and the
 * other builds the owner codes expected afterwards.
 */
#include "sim/setup.h"

#include <gtest/gtest.h>

#include <string>

#include "base/codec.h"
#include "formats/pud.h"
#include "testkit/pud_builder.h"

namespace kh::setup {
namespace {

using codec::Buffer;

// ---- parse_game_spec

struct SpecCase {
    const char* name;
    const char* text;
    const char* error;  // nullptr: parses
};

// Pieces are trimmed at their ends but not around "=", so "race = orc" is refused. An unknown key,
// race or units word is reported with its whole piece, but opponents, resources and terrain report
// only the value.
TEST(ParseGameSpec, RefusesWithTheTextOfTheFirstFault) {
    // The rows around 255 separate two errors: 255 fits a byte, so it is read and then refused as
    // past 51, while 256 does not fit and is quoted back as a bad entry.
    const SpecCase cases[] = {
        {"capital letter", "Custom", "unknown game Custom (campaign:ENTRY or custom)"},
        {"unknown head trimmed", "  skirmish :x",
         "unknown game skirmish (campaign:ENTRY or custom)"},
        {"campaign alone", "campaign", "campaign needs an entry: campaign:ENTRY"},
        {"campaign colon only", "campaign:", "campaign needs an entry: campaign:ENTRY"},
        {"campaign commas only", "campaign: , ,", "campaign needs an entry: campaign:ENTRY"},
        {"past 51", "campaign:52", "campaign entry 52 is past 51"},
        {"past 51 with plus", "campaign:+255", "campaign entry 255 is past 51"},
        {"negative", "campaign:-1", "bad campaign entry -1"},
        {"past a byte", "campaign:256", "bad campaign entry 256"},
        {"lone plus", "campaign:+", "bad campaign entry +"},
        {"digits and letters", "campaign:7a", "bad campaign entry 7a"},
        {"custom choice in a campaign", "campaign:3,race=orc", "race is a custom-game choice"},
        {"classic with a value", "campaign:3,classic=yes", "unknown choice classic=yes"},
        {"fog on", "custom:fog=on", "unknown choice fog=on"},
        {"bad opponents", "custom:opponents=x", "bad opponents x"},
        {"opponents past a byte", "custom:opponents=300", "bad opponents 300"},
        {"empty opponents", "custom:opponents", "bad opponents "},
        {"bad terrain", "custom:terrain=desert", "bad terrain desert"},
        {"bad resources", "custom:resources=lots", "bad resources lots"},
        {"key keeps its blank", "custom:race = orc", "unknown choice race = orc"},
        {"race unknown", "custom:race=elf", "unknown choice race=elf"},
        {"units unknown", "custom:units=all", "unknown choice units=all"},
        {"fixed starts with a value", "custom:fixed-starts=1", "unknown choice fixed-starts=1"},
        {"unknown key", "custom:colour=red", "unknown choice colour=red"},
        {"keys in lower case only", "custom:FOG=off", "unknown choice FOG=off"},
        {"first fault wins", "custom:fog=on,terrain=desert", "unknown choice fog=on"},
    };
    for (const SpecCase& c : cases) {
        const auto spec = parse_game_spec(c.text);
        // ASSERT leaves the test here if a row parses, because calling error() on a result that
        // holds a value is undefined.
        ASSERT_FALSE(spec.has_value()) << c.name;
        EXPECT_EQ(message(spec.error()), c.error) << c.name;
    }
}

TEST(ParseGameSpec, ReadsCampaignEntriesAndCustomChoices) {
    const auto campaign = [](std::uint8_t entry, bool enhanced) {
        return GameSpec{Campaign{entry}, enhanced};
    };
    // Every field differs from its default, so a choice the parser dropped would show in the
    // comparison.
    CustomGame full;
    full.race = 1;
    full.opponents = 2;
    full.resources = Resources::High;
    full.terrain = FixedTerrain{Era::Swamp};
    full.one_worker = true;
    full.fixed_starts = true;
    full.fog = false;
    // Opponents 0 is not the same as no value: 0 asks for none, while an empty optional takes the
    // number from the map's computer slots.
    CustomGame later_wins;
    later_wins.race = 0;
    later_wins.terrain = RandomTerrain{};
    later_wins.resources = Resources::Random;
    later_wins.opponents = 0;

    const struct {
        const char* name;
        const char* text;
        GameSpec want;
    } cases[] = {
        {"blanks around custom", "  custom \t", GameSpec::custom_default()},
        {"custom with empty pieces", "custom:, ,", GameSpec::custom_default()},
        {"empty pieces before the entry", "campaign:,,7", campaign(7, true)},
        {"plus sign", "campaign:+51", campaign(51, true)},
        {"leading zeros", "campaign:007", campaign(7, true)},
        {"classic campaign", "campaign:3,classic", campaign(3, false)},
        {"blanks around pieces", "campaign: 3 , classic ", campaign(3, false)},
        {"classic custom", "custom:classic", GameSpec{CustomGame{}, false}},
        {"every choice",
         "custom:race=orc,opponents=2,resources=high,terrain=swamp,units=one-worker,fixed-starts,"
         "fog=off",
         GameSpec{full, true}},
        {"later choices override earlier ones",
         "custom:race=orc,race=human,terrain=winter,terrain=random,resources=random,opponents=+0",
         GameSpec{later_wins, true}},
    };
    for (const auto& c : cases) {
        const auto spec = parse_game_spec(c.text);
        // The streamed message is evaluated only when the assertion fails, so error() is not
        // called on a parsed result.
        ASSERT_TRUE(spec.has_value()) << c.name << ": " << message(spec.error());
        EXPECT_EQ(*spec, c.want) << c.name;
    }
}

// Changing a field's order, a variant's order or an enumerator's number breaks these bytes, and
// with them the data already stored.
TEST(GameSpec, EncodesInItsStoredForm) {
    // Dereferences the parse result directly, so the text passed in must be a valid one.
    const auto bytes = [](const char* text) { return codec::encode(*parse_game_spec(text)); };
    EXPECT_EQ(bytes("campaign:5"), (Buffer{0x00, 0x05, 0x01}));
    EXPECT_EQ(bytes("campaign:5,classic"), (Buffer{0x00, 0x05, 0x00}));
    // In order: choice 1 (custom), no race, no opponents, resources 0, terrain variant 0,
    // one_worker 0, fixed_starts 0, fog 1, then enhanced 1. An empty optional takes one byte and
    // the map's terrain only its variant index.
    EXPECT_EQ(bytes("custom"), (Buffer{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01}));
    // Encodes the CustomGame alone, so the choice index and the enhanced byte are absent. A
    // present optional is 1 followed by its value: 01 01 for orc, 01 02 for two opponents. Fixed
    // terrain is variant 1 followed by tileset 3.
    const auto game = parse_game_spec("custom:race=orc,opponents=2,resources=high,terrain=swamp");
    EXPECT_EQ(codec::encode(*game->custom()),
              (Buffer{0x01, 0x01, 0x01, 0x02, 0x03, 0x01, 0x03, 0x00, 0x00, 0x01}));
    CustomGame random_terrain;
    random_terrain.terrain = RandomTerrain{};
    // Byte 4 is the terrain's variant index, after the choice index, two empty optionals and the
    // resources byte.
    EXPECT_EQ(codec::encode(GameSpec{random_terrain, true})[4], 0x02);

    const auto round = codec::decode<GameSpec>(bytes("custom:terrain=winter,units=one-worker"));
    ASSERT_TRUE(round.has_value());
    EXPECT_EQ(*round, *parse_game_spec("custom:terrain=winter,units=one-worker"));
}

TEST(GameSpec, DecodingRefusesValuesOutsideTheirRange) {
    // The custom rows are the nine default bytes with one value put out of range. The tileset row
    // is a byte longer, because terrain variant 1 carries a tileset after its index.
    const struct {
        const char* name;
        Buffer bytes;
        codec::CodecError want;
    } cases[] = {
        {"resources 5",
         {0x01, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x01},
         codec::CodecError::BadValue},
        {"terrain variant 3",
         {0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x01, 0x01},
         codec::CodecError::BadValue},
        {"tileset 4",
         {0x01, 0x00, 0x00, 0x00, 0x01, 0x04, 0x00, 0x00, 0x01, 0x01},
         codec::CodecError::BadValue},
        {"fog byte 2",
         {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x01},
         codec::CodecError::BadBool},
        {"choice 2", {0x02, 0x00}, codec::CodecError::BadValue},
        {"cut short", {0x00}, codec::CodecError::EndOfInput},
    };
    for (const auto& c : cases) {
        const auto spec = codec::decode<GameSpec>(c.bytes);
        ASSERT_FALSE(spec.has_value()) << c.name;
        EXPECT_EQ(spec.error(), c.want) << c.name;
    }
    // An empty people list, local slot 0, an empty computers list, then 2 where explicit_computers
    // must be 0 or 1.
    const auto seating = codec::decode<StartSetup>(Buffer{0x00, 0x00, 0x00, 0x02});
    ASSERT_FALSE(seating.has_value());
    EXPECT_EQ(seating.error(), codec::CodecError::BadBool);
}

// ---- Campaign maps by path

TEST(CampaignEntryOfPath, NamesTheMissionOfACampaignMap) {
    // The entry is 2 × (mission − 1) + race, plus 28 for the 2X names: HUMAN05 gives 2 × 4 + 0 =
    // 8, and 2xorc12 gives 28 + 2 × 11 + 1 = 51. Missions end at 14, or at 12 for the 2X names. A
    // folder named exactly "campaign", in any case, must be in the path, though another folder may
    // stand between it and the file.
    const struct {
        const char* path;
        std::optional<std::uint8_t> want;
    } cases[] = {
        {"Maps\\campaign\\HUMAN05.pud", 8},
        {"campaign\\2xorc12.pud", 51},
        {"campaign\\orc15.pud", std::nullopt},
        {"campaign/orc14.pud", 27},
        {"campaign/orc01", 1},
        {"maps/Campaign//2XHUM01.PUD", 28},
        {"a/campaign/human+3.pud", 4},
        {"Campaign\\Human\\Human01.pud", 0},  // the front end's mission maps
        {"Campaign\\XOrc\\2XOrc12.pud", 51},
        {"campaign/orc/", std::nullopt},
        {"campaign/2xhum13.pud", std::nullopt},
        {"campaign/human0.pud", std::nullopt},
        {"campaign/humans05.pud", std::nullopt},
        {"campaign/", std::nullopt},
        {"maps/human05.pud", std::nullopt},
        {"campaigns/human05.pud", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(campaign_entry_of_path(c.path), c.want) << c.path;

    // Mission 2 for orcs is 2 × 1 + 1 = 3. A campaign folder with an impossible mission number
    // falls back to a custom game instead of failing.
    EXPECT_EQ(set_game_spec_default("Maps\\campaign\\orc02.pud"), (GameSpec{Campaign{3}, true}));
    EXPECT_EQ(set_game_spec_default("campaign\\orc15.pud"), GameSpec::custom_default());
}

// ---- Seeded set-up

// Persons at slots 2 and 5, computers at 1 and 6, neutral at 15, nobody elsewhere.
testkit::PudBuilder two_person_map() {
    testkit::PudBuilder b;
    // The builder supplies the computer at slot 1 and the neutral slot 15 itself. Its person at
    // slot 0 is removed here, so that a search starting at 0 has to move on to slot 2.
    b.owner(0, 3).owner(2, 5).owner(5, 5).owner(6, 4).side(5, 1).era(1);
    // Slot 9 gets a stock of its own so that tests can see that slots 8-15 keep the map's values.
    b.resources(9, 7, 8, 9);
    return b;
}

// Slots not listed are expected to be 3, so a person or computer slot of the map that the game
// leaves unused must have been closed. Slots must be 0-15, since they index the array directly.
std::array<std::uint8_t, kSlots> owners_with(std::initializer_list<std::pair<int, int>> codes) {
    std::array<std::uint8_t, kSlots> out;
    out.fill(3);
    out[15] = 2;
    for (const auto& [slot, code] : codes)
        out[static_cast<std::size_t>(slot)] = static_cast<std::uint8_t>(code);
    return out;
}

TEST(SpecGameSetup, CustomGamesDrawTheLocalSlotThenTheOpponents) {
    const pud::Pud map = two_person_map().parse();
    // The final state depends on the number of draws. From seed 0, "custom" draws three times:
    // once for the local slot and once for each of two opponents. With no opponents only the first
    // draw remains. The third opponent costs two more, one for the failed computer search and one
    // for the person search.
    const struct {
        const char* name;
        std::uint32_t seed;
        const char* spec;
        std::uint8_t local;
        std::array<std::uint8_t, kSlots> owners;
        std::uint32_t rng;
    } cases[] = {
        // Seed 0 draws start slot 0; 12345 draws 5.
        {"seed 0", 0, "custom", 2, owners_with({{1, 4}, {2, 5}, {6, 4}}), 0x8082a52f},
        {"seed 12345", 12345, "custom", 5, owners_with({{1, 4}, {5, 5}, {6, 4}}), 0xaaa9db94},
        // A third opponent takes the other person slot after a failed computer search.
        {"three opponents", 0, "custom:opponents=3", 2,
         owners_with({{1, 4}, {2, 5}, {5, 4}, {6, 4}}), 0x0442c2ed},
        {"fixed starts draw nothing more", 12345, "custom:fixed-starts,opponents=1", 5,
         owners_with({{1, 4}, {5, 5}}), 0x3bc559ce},
        {"no opponents", 0, "custom:opponents=0", 2, owners_with({{2, 5}}), 0x00000001},
    };
    for (const auto& c : cases) {
        const auto s = spec_game_setup(map, *parse_game_spec(c.spec), c.seed);
        ASSERT_TRUE(s.has_value()) << c.name;
        EXPECT_EQ(s->local_slot, c.local) << c.name;
        EXPECT_EQ(s->owners, c.owners) << c.name;
        EXPECT_EQ(s->rng, c.rng) << c.name;
        EXPECT_FALSE(s->from_lobby) << c.name;
        EXPECT_EQ(s->terrain, 1) << c.name;
    }
}

TEST(SpecGameSetup, RandomResourcesAndTerrainDrawAfterThePlacement) {
    const pud::Pud map = two_person_map().parse();
    const auto random = *parse_game_spec("custom:resources=random,terrain=random");
    const auto s0 = *spec_game_setup(map, random, 0);
    // Slot 3 has no player, yet it gets the drawn stock: the choice applies to slots 0-7 whatever
    // their owner.
    EXPECT_EQ(s0.resources[3], (Stock{5000, 2000, 2000}));  // medium
    EXPECT_EQ(s0.terrain, 0);
    // The same state as with three opponents from seed 0, as both take five draws: here one for
    // the local slot, two for opponents, one for resources and one for terrain.
    EXPECT_EQ(s0.rng, 0x0442c2edu);
    const auto s1 = *spec_game_setup(map, random, 12345);
    EXPECT_EQ(s1.resources[0], (Stock{10000, 5000, 5000}));  // high
    EXPECT_EQ(s1.terrain, 2);
    EXPECT_EQ(s1.rng, 0xcb74992au);
    EXPECT_EQ(s1.resources[9], (Stock{7, 8, 9}));  // slots 8-15 keep the map's

    // Classic rules draw neither.
    const auto classic = *spec_game_setup(
        map, *parse_game_spec("custom:resources=random,terrain=random,classic"), 0);
    EXPECT_EQ(classic.resources[3], (Stock{2000, 1000, 1000}));
    EXPECT_EQ(classic.terrain, 1);
    // The state of a plain custom game from seed 0, which proves that the two random choices used
    // no draw.
    EXPECT_EQ(classic.rng, 0x8082a52fu);
}

TEST(SpecGameSetup, ResourceChoicesUnderBothRuleSets) {
    // Slot 0 gets a stock below the others, so the rows can tell the map's own stock from a chosen
    // one and show where slot 0's stock is copied.
    const pud::Pud map = two_person_map().resources(0, 500, 200, 0).parse();
    const struct {
        const char* spec;
        Stock slot3;
        Stock slot0;
    } cases[] = {
        {"custom:resources=low", {2100, 1100, 1000}, {2100, 1100, 1000}},
        {"custom:resources=low,classic", {2000, 1000, 1000}, {2000, 1000, 1000}},
        {"custom:resources=medium", {5000, 2000, 2000}, {5000, 2000, 2000}},
        {"custom:resources=high,classic", {10000, 5000, 5000}, {10000, 5000, 5000}},
        {"custom", {2000, 1000, 1000}, {500, 200, 0}},
        // One worker gets slot 0's stock everywhere, raised under Enhanced rules.
        {"custom:units=one-worker", {2100, 1100, 1000}, {2100, 1100, 1000}},
        {"custom:units=one-worker,classic", {500, 200, 0}, {500, 200, 0}},
    };
    for (const auto& c : cases) {
        const auto s = *spec_game_setup(map, *parse_game_spec(c.spec), 0);
        EXPECT_EQ(s.resources[3], c.slot3) << c.spec;
        EXPECT_EQ(s.resources[0], c.slot0) << c.spec;
        EXPECT_EQ(s.resources[9], (Stock{7, 8, 9})) << c.spec;
    }
}

TEST(SpecGameSetup, RaceChoiceAndFixedTerrain) {
    const pud::Pud map = two_person_map().parse();
    const auto orc = *spec_game_setup(map, *parse_game_spec("custom:race=orc,terrain=swamp"), 0);
    EXPECT_EQ(orc.local_slot, 2);
    EXPECT_EQ(orc.races[2], 1);
    EXPECT_EQ(orc.local_race, 1);
    EXPECT_EQ(orc.terrain, 3);
    // Seed 12345 seats the player at slot 5, the one slot whose race the common map sets itself.
    const auto map_race = *spec_game_setup(map, GameSpec::custom_default(), 12345);
    EXPECT_EQ(map_race.local_slot, 5);
    EXPECT_EQ(map_race.local_race, 1);  // the map's race of slot 5
}

TEST(SpecGameSetup, OneOpponentEvenWithoutComputerSlots) {
    // Slot 1 is closed, so the map has no computer slot to count. One opponent is still placed,
    // and it takes person slot 3.
    const pud::Pud map = testkit::PudBuilder().owner(1, 3).owner(3, 5).parse();
    const auto s = spec_game_setup(map, *parse_game_spec("custom:fixed-starts"), 0);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->local_slot, 0);
    EXPECT_EQ(s->owners, owners_with({{0, 5}, {3, 4}}));
}

TEST(SpecGameSetup, CampaignsTakeTheLowestPersonSlotAndEveryComputer) {
    // The extra slots cover the owner codes past slot 7: computer 9 stays, 0 becomes 5, 1 becomes
    // 4 and 7 is kept.
    const pud::Pud map =
        two_person_map().owner(9, 4).owner(10, 0).owner(11, 1).owner(12, 7).parse();
    const auto s = spec_game_setup(map, *parse_game_spec("campaign:7"), 99);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->local_slot, 2);
    EXPECT_EQ(s->local_race, 1);
    // The seed comes back unchanged, because seating a campaign draws nothing.
    EXPECT_EQ(s->rng, 99u);
    EXPECT_EQ(s->terrain, 1);
    // Person slot 5 is not listed and so is expected to be 3: a campaign seats one person and
    // closes the map's other person slots.
    EXPECT_EQ(s->owners, owners_with({{1, 4}, {2, 5}, {6, 4}, {9, 4}, {10, 5}, {11, 4}, {12, 7}}));
    EXPECT_EQ(s->resources[2], (Stock{2000, 1000, 1000}));

    // The only person slot is 9, outside the playable 0-7, so campaign and custom games are both
    // refused.
    const pud::Pud no_person = testkit::PudBuilder().owner(0, 4).owner(9, 5).parse();
    const auto none = spec_game_setup(no_person, *parse_game_spec("campaign:0"), 0);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(message(none.error()), "no player slot 0 to 7 can be played here (owner code 5)");
    EXPECT_FALSE(spec_game_setup(no_person, GameSpec::custom_default(), 0).has_value());
}

TEST(LobbyGameSetup, SeatsThePersonsAndTheComputers) {
    const pud::Pud map = two_person_map().owner(0, 5).parse();
    StartSetup seating;
    // The seat at 200 lies outside the map's slots and must be ignored, not used as an index.
    seating.people = {{0, 1}, {5, 0}, {200, 0}};
    seating.local_slot = 5;
    seating.computers = {1, 5, 9, 3, 2};
    seating.explicit_computers = true;
    const auto s = lobby_game_setup(map, GameSpec::custom_default(), 77, seating);
    ASSERT_TRUE(s.has_value());
    // Slot 2 (a person slot of the map) becomes a computer; 5 is taken, 3 nobody, 9 past 7.
    EXPECT_EQ(s->owners, owners_with({{0, 5}, {1, 4}, {2, 4}, {5, 5}}));
    EXPECT_EQ(s->races[0], 1);
    // The seat's race replaces the map's, which is orc for slot 5.
    EXPECT_EQ(s->races[5], 0);
    EXPECT_EQ(s->local_race, 0);
    // Named computers and a given local slot need no draw, so the state is still the seed.
    EXPECT_EQ(s->rng, 77u);
    EXPECT_TRUE(s->from_lobby);

    // Counted computers are placed at random from the seed.
    seating.explicit_computers = false;
    // Only the length counts here. Both values name slot 0, which a person holds, yet two
    // computers are placed.
    seating.computers = {0, 0};
    const auto counted = lobby_game_setup(map, GameSpec::custom_default(), 0, seating);
    ASSERT_TRUE(counted.has_value());
    world::Rng rng(0);
    // Bits 0 and 5 are the seated persons. Repeating the placement with a fresh generator from the
    // same seed gives the state the lobby set-up must end in, so it may draw for nothing else.
    const SlotSet chosen = place_opponents(map_slots(map), SlotSet(0b100001), 2, false, rng);
    EXPECT_EQ(chosen, SlotSet(0b1000010));
    EXPECT_EQ(counted->owners, owners_with({{0, 5}, {1, 4}, {5, 5}, {6, 4}}));
    EXPECT_EQ(counted->rng, rng.state());

    // Slot 2 is a person slot of the map, but nobody is seated there, so it cannot be the local
    // slot.
    seating.local_slot = 2;
    EXPECT_FALSE(lobby_game_setup(map, GameSpec::custom_default(), 0, seating).has_value());
    seating.local_slot = 200;
    EXPECT_FALSE(lobby_game_setup(map, GameSpec::custom_default(), 0, seating).has_value());
}

TEST(PlaceOpponents, StopsOnceNoSlotIsLeft) {
    const MapSlots map = map_slots(two_person_map().parse());
    world::Rng rng(5);
    // Slot 2 is taken, which leaves computers 1 and 6 and person 5. The huge count checks that the
    // search ends when these run out and does not run n times.
    const SlotSet all = place_opponents(map, SlotSet(0b100), std::size_t{1} << 40, true, rng);
    EXPECT_EQ(all, SlotSet(0b1100010));
    EXPECT_EQ(rng.state(), 5u);  // the fixed rule draws nothing
}

TEST(MapSlots, FillsWhatTheSectionsDoNotReach) {
    pud::Pud map;
    // OWNR covers two slots and SIDE three, so slot 2 falls back to owner 3 and slot 3 to race 2.
    // The race value 7 is above 2 and also becomes 2.
    map.sections.push_back({"OWNR", {5, 4}});
    map.sections.push_back({"SIDE", {1, 7, 0}});
    const MapSlots slots = map_slots(map);
    EXPECT_EQ(slots.owners[0], 5);
    EXPECT_EQ(slots.owners[1], 4);
    EXPECT_EQ(slots.owners[2], 3);
    EXPECT_EQ(slots.races[0], 1);
    EXPECT_EQ(slots.races[1], 2);
    EXPECT_EQ(slots.races[2], 0);
    EXPECT_EQ(slots.races[3], 2);
    EXPECT_EQ(slots.resources[0], (Stock{0, 0, 0}));
}

// ---- Alliances

TEST(AllianceMasks, FollowTheOwnerCodes) {
    WorldSetup s;
    // One slot or more for each code that matters: persons 0 and 5, computers 1 and 2, code 6 at
    // slot 3, code 7 at slot 4 and neutral 15. The rest are 3 and appear in no mask but those of
    // slots 3 and 15.
    s.owners = owners_with({{0, 5}, {1, 4}, {2, 4}, {3, 6}, {4, 7}, {5, 5}});
    s.local_slot = 0;
    const auto masks = alliance_masks(s);
    const auto bit = [](int j) { return static_cast<std::uint16_t>(1u << j); };
    // Neutral slot 15 and the code 6 slot are allies of everyone, and their own masks are full.
    const std::uint16_t always = bit(15) | bit(3);
    EXPECT_EQ(masks[0], always | bit(0) | bit(4));  // the rescue slot 7 helps the local player
    EXPECT_EQ(masks[1], always | bit(1) | bit(2));
    EXPECT_EQ(masks[3], 0xffff);
    EXPECT_EQ(masks[4], always | bit(4) | bit(0));
    // Persons are not allied with each other, so bit 0 is absent. Bit 4 is absent too, because
    // slot 5 is not the local player.
    EXPECT_EQ(masks[5], always | bit(5));
    EXPECT_EQ(masks[15], 0xffff);

    // In a network game code 7 is an ally of every person.
    s.from_lobby = true;
    const auto lobby = alliance_masks(s);
    EXPECT_EQ(lobby[5], always | bit(5) | bit(4));
    EXPECT_EQ(lobby[4], always | bit(4) | bit(0) | bit(5));
}

// ---- Small tables

TEST(SetupTables, DebugKeywordsTickLengthsAndVersion) {
    EXPECT_EQ(debug_keyword("allowsync"), 0);
    EXPECT_EQ(debug_keyword("ShowPath"), 3);
    EXPECT_EQ(debug_keyword("NOPALETTE"), 8);
    // A keyword must match in full: one letter short or one too many gives none.
    EXPECT_EQ(debug_keyword("showpat"), std::nullopt);
    EXPECT_EQ(debug_keyword("showpaths"), std::nullopt);

    // Speeds from 11 upwards share the shortest tick of 6 ms, up to the largest byte value.
    const std::pair<std::uint8_t, std::uint32_t> ticks[] = {{0, 80}, {4, 40}, {8, 13},  {9, 10},
                                                            {10, 8}, {11, 6}, {200, 6}, {255, 6}};
    // The speed is converted to int because a std::uint8_t would be printed as a character.
    for (const auto& [speed, ms] : ticks) EXPECT_EQ(sim::tick_millis(speed), ms) << int(speed);
    EXPECT_EQ(sim::version(), "keelhaven-sim 0.1.0");
}

}  // namespace
}  // namespace kh::setup
