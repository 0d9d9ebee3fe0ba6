// The unit data table: rez\unitdata.dat, or a map's UDTA section. The file stores one
// array per field across all unit types; the reader turns them into one row per type.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kh::udta {

inline constexpr std::size_t kUnitTypeCount = 110;
// Only types 0-57 have a right-button action in the file.
inline constexpr std::size_t kRightActionCount = 58;
// Bytes of table data; a map section carries a u16 marker in front of them.
inline constexpr std::size_t kTableSize = 5694;
inline constexpr std::size_t kSectionSize = kTableSize + 2;

// ---- The flag bits and type numbers the rules test, named once, by what they mark

// Bits of UnitType::flags. Where rules read one bit for different ends, its comment says so.
inline constexpr std::uint32_t kFlagLand = 0x1;
inline constexpr std::uint32_t kFlagAir = 0x2;
inline constexpr std::uint32_t kFlagExplodes = 0x4;  // siege engines: they explode on death
inline constexpr std::uint32_t kFlagSea = 0x8;
inline constexpr std::uint32_t kFlagCritter = 0x10;
// Any of the five kinds that move (bits 0-4). Only such a unit takes a computer player's
// goal or stands guard from the map.
inline constexpr std::uint32_t kFlagMobile = 0x1f;
inline constexpr std::uint32_t kFlagBuilding = 0x20;
// Attacks sea targets only; also the bit of units that only detectors see (submarines).
inline constexpr std::uint32_t kFlagSeaAttacker = 0x40;
inline constexpr std::uint32_t kFlagDetector = 0x80;  // reveals units only detectors see
// A worker: harvests gold and lumber and builds. Also read as: the units the selection
// rules pick out of a selection; a map unit that never stands guard; a unit that looks out
// of the mine it is in.
inline constexpr std::uint32_t kFlagWorker = 0x100;
inline constexpr std::uint32_t kFlagTanker = 0x200;     // harvests oil and builds
inline constexpr std::uint32_t kFlagTransport = 0x400;  // carries units
// An oil platform: built on an oil patch; tankers take oil from it.
inline constexpr std::uint32_t kFlagOilPlatform = 0x800;
// A hall: stores gold (town halls, great halls and their upgrades). Halls keep off gold
// mines; workers return goods to them.
inline constexpr std::uint32_t kFlagHall = 0x1000;
inline constexpr std::uint32_t kFlagAttacksGround = 0x4000;  // a weapon that can fire at a tile
// A shore building: stands on the coast, touching a shore tile.
inline constexpr std::uint32_t kFlagShoreBuilding = 0x10000;
inline constexpr std::uint32_t kFlagLumberDepot = 0x40000;  // workers return lumber to it
inline constexpr std::uint32_t kFlagCaster = 0x20000;       // casts spells; has mana
// Can attack; also the bit by which a unit may take a unit as a target to follow.
inline constexpr std::uint32_t kFlagCanAttack = 0x80000;
inline constexpr std::uint32_t kFlagTower = 0x100000;
// The oil patch. A building with this bit stands in the sea layer.
inline constexpr std::uint32_t kFlagOilPatch = 0x200000;
// A gold mine; a worker inside it looks out of it.
inline constexpr std::uint32_t kFlagGoldMine = 0x400000;
// A unit a count objective weighs as out of reach of a loss (4096 units).
inline constexpr std::uint32_t kFlagHeavyObjective = 0x800000;
inline constexpr std::uint32_t kFlagOilDepot = 0x1000000;  // tankers return oil to it
// Read with the flee bit: a unit that never strikes back nor joins an attack wave.
inline constexpr std::uint32_t kFlagNoFight = 0x2000000;
// Read with the worker and tanker bits: a unit that flees from a fight and never pushes
// through enemies.
inline constexpr std::uint32_t kFlagFlees = 0x4000000;

// A unit whose arrival at a circle of power also sets the objective count's marker bit.
inline constexpr std::uint32_t kFlagObjectiveUnit = 0x800000;
inline constexpr std::uint32_t kFlagDemolishes = 0x2000000;  // may demolish (a sapper's charge)
// A second caster bit: with it the knights' and ogres' spell groups may be cast too.
inline constexpr std::uint32_t kFlagCasterAlt = 0x4000000;
// A living unit: the target of spells that heal, drain or transform the living.
inline constexpr std::uint32_t kFlagLiving = 0x8000000;
// The hall bit as the multiplayer build time reads it: a site of such a type builds no
// slower than a farm.
inline constexpr std::uint32_t kFlagSiteCapped = 0x1000;
// The lumber depot bit as the sounds read it: a type that answers with its own voice.
inline constexpr std::uint32_t kFlagOwnVoice = 0x40000;

// Type numbers. Most types come in pairs, the human one even and the orc one odd.
inline constexpr std::uint8_t kTypeHumanWorker = 2;
inline constexpr std::uint8_t kTypeOrcWorker = 3;
inline constexpr std::uint8_t kTypeHumanDemolition = 14;  // demolition units
inline constexpr std::uint8_t kTypeOrcDemolition = 15;
inline constexpr std::uint8_t kTypeRanger = 18;     // the human archer after its research
inline constexpr std::uint8_t kTypeBerserker = 19;  // the orc axe thrower after its research
inline constexpr std::uint8_t kTypeCritter = 57;
inline constexpr std::uint8_t kTypeFirstBuilding = 58;  // the buildings are 58-104
inline constexpr std::uint8_t kTypeScoutTower = 64;     // and 65; the towers' first stage
inline constexpr std::uint8_t kTypeTownHall = 74;
inline constexpr std::uint8_t kTypeGreatHall = 75;
inline constexpr std::uint8_t kTypeHumanLumberMill = 76;  // and 77
inline constexpr std::uint8_t kTypeHumanFoundry = 78;
inline constexpr std::uint8_t kTypeOrcFoundry = 79;
inline constexpr std::uint8_t kTypeHumanRefinery = 84;  // and 85
inline constexpr std::uint8_t kTypeHumanOilPlatform = 86;
inline constexpr std::uint8_t kTypeOrcOilPlatform = 87;
inline constexpr std::uint8_t kTypeKeep = 88;  // the town hall upgraded
inline constexpr std::uint8_t kTypeStronghold = 89;
inline constexpr std::uint8_t kTypeCastle = 90;  // the keep upgraded
inline constexpr std::uint8_t kTypeFortress = 91;
inline constexpr std::uint8_t kTypeGoldMine = 92;
inline constexpr std::uint8_t kTypeOilPatch = 93;    // never on the occupant grids
inline constexpr std::uint8_t kTypeHumanStart = 94;  // start locations: a map's marks, never units
inline constexpr std::uint8_t kTypeOrcStart = 95;
inline constexpr std::uint8_t kTypeFirstTower = 96;  // guard towers 96, 97; cannon towers 98, 99
inline constexpr std::uint8_t kTypeLastTower = 99;
inline constexpr std::uint8_t kTypeCircleOfPower = 100;  // marks its tiles only
inline constexpr std::uint8_t kTypeHumanWall = 103;
inline constexpr std::uint8_t kTypeOrcWall = 104;
inline constexpr std::uint8_t kTypeLastBuilding = 104;
inline constexpr std::uint8_t kTypeCorpse = 105;
// The town halls, great halls, keeps, strongholds, castles and fortresses.
inline constexpr std::array<std::uint8_t, 6> kHallTypes{
    kTypeTownHall, kTypeGreatHall, kTypeKeep, kTypeStronghold, kTypeCastle, kTypeFortress};
constexpr bool is_hall_type(std::uint8_t t) {
    return std::find(kHallTypes.begin(), kHallTypes.end(), t) != kHallTypes.end();
}

// Where each array begins in the table data. Byte arrays hold one byte per type, u16
// and u32 arrays one number per type, the size and box arrays a (width, height) pair of
// u16 per type. Costs are stored divided by 10.
namespace offset {
inline constexpr std::size_t overlap_frames = 0;  // u16; 1016 unread bytes follow
inline constexpr std::size_t sight = 1236;        // u32
inline constexpr std::size_t hit_points = 1676;   // u16
inline constexpr std::size_t has_mana = 1896;
inline constexpr std::size_t build_time = 2006;
inline constexpr std::size_t gold_cost = 2116;
inline constexpr std::size_t lumber_cost = 2226;
inline constexpr std::size_t oil_cost = 2336;
inline constexpr std::size_t size = 2446;  // u16 pairs
inline constexpr std::size_t box = 2886;   // u16 pairs
inline constexpr std::size_t range = 3326;
inline constexpr std::size_t react_computer = 3436;
inline constexpr std::size_t react_person = 3546;
inline constexpr std::size_t armour = 3656;
inline constexpr std::size_t rect_selectable = 3766;
inline constexpr std::size_t priority = 3876;
inline constexpr std::size_t basic_damage = 3986;
inline constexpr std::size_t piercing_damage = 4096;
inline constexpr std::size_t weapons_upgradable = 4206;
inline constexpr std::size_t armour_upgradable = 4316;
inline constexpr std::size_t missile = 4426;
inline constexpr std::size_t movement_class = 4536;
inline constexpr std::size_t decay_rate = 4646;
inline constexpr std::size_t annoy = 4756;
inline constexpr std::size_t right_action = 4866;  // types 0-57 only
inline constexpr std::size_t points = 4924;        // u16
inline constexpr std::size_t can_target = 5144;
inline constexpr std::size_t flags = 5254;  // u32
}  // namespace offset

// One unit type's row. The readers only fill it; the rules give the fields their meaning.
struct UnitType {
    std::uint32_t sight = 0;
    std::uint16_t size_w = 0;  // footprint in tiles
    std::uint16_t size_h = 0;
    std::uint16_t box_w = 0;  // selection box in pixels
    std::uint16_t box_h = 0;
    std::uint32_t flags = 0;
    std::uint16_t overlap_frames = 0;
    std::uint16_t hit_points = 0;
    std::uint16_t gold_cost = 0;
    std::uint16_t lumber_cost = 0;
    std::uint16_t oil_cost = 0;
    std::uint16_t points = 0;  // score value
    std::uint8_t build_time = 0;
    std::uint8_t range = 0;
    std::uint8_t react_computer = 0;  // reaction range of computer-owned units
    std::uint8_t react_person = 0;    // reaction range of person-owned units
    std::uint8_t armour = 0;
    std::uint8_t priority = 0;  // target priority
    std::uint8_t basic_damage = 0;
    std::uint8_t piercing_damage = 0;
    std::uint8_t missile = 0;
    std::uint8_t movement_class = 0;
    std::uint8_t decay_rate = 0;
    std::uint8_t annoy = 0;  // annoyance for computer players
    std::uint8_t right_action = 0;
    std::uint8_t can_target = 0;  // bit 0 ground, bit 1 sea, bit 2 air
    bool has_mana = false;
    bool rect_selectable = false;
    bool weapons_upgradable = false;
    bool armour_upgradable = false;

    bool operator==(const UnitType&) const = default;
};

struct UdtaError {
    std::uint64_t got = 0;
    std::uint64_t need = 0;

    bool operator==(const UdtaError&) const = default;
};

std::string message(const UdtaError& e);

struct Udta {
    // Table data (the whole of rez\unitdata.dat) → the 110 rows; bytes past the table
    // are ignored.
    static std::expected<std::vector<UnitType>, UdtaError> parse(
        std::span<const std::uint8_t> data);

    // A map's UDTA section → none when the map asks for the standard table (an empty
    // section or a nonzero marker), else the rows of its own table.
    static std::expected<std::optional<std::vector<UnitType>>, UdtaError> from_section(
        std::span<const std::uint8_t> section);
};

// The row of `type`, or a row of zeros when the type lies past the table. Inline: the rules
// ask for rows in their scans over every unit.
inline const UnitType& lookup(std::span<const UnitType> types, std::size_t type) {
    static const UnitType none{};
    return type < types.size() ? types[type] : none;
}

}  // namespace kh::udta
