#include "testkit/game_data.h"

#include <fstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "base/le.h"
#include "base/result.h"
#include "formats/tileset.h"
#include "testkit/art_files.h"
#include "testkit/frontend_art.h"
#include "testkit/game_art.h"
#include "testkit/media_files.h"
#include "testkit/mpq_builder.h"
#include "testkit/pud_builder.h"
#include "testkit/script_bytes.h"
#include "testkit/table_bytes.h"

namespace kh::testkit {
namespace {

using udta::UnitType;

constexpr std::uint32_t kLand = udta::kFlagLand;
constexpr std::uint32_t kAir = udta::kFlagAir;
constexpr std::uint32_t kSea = udta::kFlagSea;
constexpr std::uint32_t kAttacks = udta::kFlagCanAttack;
constexpr std::uint32_t kBuilding = udta::kFlagBuilding;

// can_target bits.
constexpr std::uint8_t kGround = 1;
constexpr std::uint8_t kWater = 2;
constexpr std::uint8_t kSky = 4;

constexpr std::uint8_t kMelee = 29;  // the missile kind of a weapon that hits at once

// How a type walks and strikes; each names its own animations in the script.
enum class Pace : std::uint8_t { Slow, Normal, Fast };
enum class Swing : std::uint8_t { Quick, Ranged, Heavy };

struct Mobile {
    std::uint16_t hp;
    std::uint8_t armour, basic, piercing, range, sight;
    std::uint16_t gold, lumber, oil;
    std::uint8_t time;
    std::uint32_t flags;
    std::uint8_t right_action, can_target, missile;
    std::uint8_t priority;
    bool mana = false;
    std::uint8_t decay = 0;
};

struct Structure {
    std::uint16_t hp;
    std::uint16_t side;
    std::uint16_t gold, lumber, oil;
    std::uint8_t time;
    std::uint32_t flags = 0;
    std::uint8_t range = 0, basic = 0, piercing = 0, missile = 0, can_target = 0;
};

UnitType mobile_row(const Mobile& m) {
    UnitType t;
    t.hit_points = m.hp;
    t.armour = m.armour;
    t.basic_damage = m.basic;
    t.piercing_damage = m.piercing;
    t.range = m.range;
    t.sight = m.sight;
    t.gold_cost = m.gold;
    t.lumber_cost = m.lumber;
    t.oil_cost = m.oil;
    t.build_time = m.time;
    t.flags = m.flags;
    t.right_action = m.right_action;
    t.can_target = m.can_target;
    t.missile = m.missile;
    t.priority = m.priority;
    t.has_mana = m.mana;
    t.decay_rate = m.decay;
    const std::uint16_t side = (m.flags & (kAir | kSea)) != 0 && m.hp >= 100 ? 2 : 1;
    t.size_w = t.size_h = side;
    t.box_w = t.box_h = static_cast<std::uint16_t>(32 * side - 6);
    const bool fights = (m.flags & kAttacks) != 0;
    t.react_computer = fights ? static_cast<std::uint8_t>(m.range + 5) : 0;
    t.react_person = fights ? static_cast<std::uint8_t>(m.range + 4) : 0;
    t.rect_selectable = true;
    t.weapons_upgradable = fights && m.basic + m.piercing > 0;
    t.armour_upgradable = fights;
    t.annoy = fights ? 20 : 5;
    t.points = static_cast<std::uint16_t>(m.hp / 2 + m.basic + m.piercing);
    return t;
}

UnitType structure_row(const Structure& s) {
    UnitType t;
    t.hit_points = s.hp;
    t.size_w = t.size_h = s.side;
    t.box_w = t.box_h = static_cast<std::uint16_t>(32 * s.side - 4);
    t.gold_cost = s.gold;
    t.lumber_cost = s.lumber;
    t.oil_cost = s.oil;
    t.build_time = s.time;
    t.flags = kBuilding | s.flags;
    t.range = s.range;
    t.basic_damage = s.basic;
    t.piercing_damage = s.piercing;
    t.missile = s.missile;
    t.can_target = s.can_target;
    t.sight = s.range > 0 ? static_cast<std::uint32_t>(s.range + 2) : 3;
    t.react_computer = t.react_person = s.range;
    t.priority = s.range > 0 ? 40 : 20;
    t.annoy = 10;
    t.points = static_cast<std::uint16_t>(s.hp / 4);
    return t;
}

// Human units at even numbers, orcs at the odd one after.
struct PairRow {
    std::uint8_t type;
    Mobile m;
};

constexpr std::uint32_t kFighter = kLand | kAttacks;
constexpr std::uint32_t kWorkerFlags = kLand | udta::kFlagWorker | kAttacks;
constexpr std::uint32_t kSiege = kLand | udta::kFlagExplodes | kAttacks | udta::kFlagAttacksGround;
constexpr std::uint32_t kCaster = kLand | udta::kFlagCaster | kAttacks;
constexpr std::uint32_t kShip = kSea | kAttacks;
constexpr std::uint32_t kFlyer = kAir | kAttacks;

// hp, armour, basic, piercing, range, sight, gold, lumber, oil, time, flags, right action,
// targets, missile, priority, mana, decay.
const PairRow kMobilePairs[] = {
    {0, {60, 2, 6, 3, 1, 4, 600, 0, 0, 20, kFighter, 1, kGround, kMelee, 60}},
    {2, {30, 0, 3, 2, 1, 4, 400, 0, 0, 15, kWorkerFlags, 3, kGround, kMelee, 50}},
    {4, {110, 0, 80, 0, 8, 9, 900, 300, 0, 50, kSiege, 1, kGround | kWater, 7, 70}},
    {6, {90, 4, 8, 4, 1, 4, 800, 100, 0, 25, kFighter, 1, kGround, kMelee, 63}},
    {8, {40, 0, 3, 6, 4, 5, 500, 50, 0, 20, kFighter, 1, kGround | kWater | kSky, 0, 61}},
    {10, {60, 0, 0, 9, 2, 9, 1200, 0, 0, 30, kCaster, 6, kGround | kWater | kSky, 1, 65, true}},
    {12, {90, 4, 8, 4, 1, 5, 800, 100, 0, 25, kCaster, 1, kGround, kMelee, 64, true}},
    {14,
     {40, 0, 4, 2, 1, 4, 750, 250, 0, 25, kFighter | udta::kFlagDemolishes, 5, kGround, kMelee,
      55}},
    {16, {30, 0, 3, 2, 1, 4, 400, 0, 0, 15, kWorkerFlags, 3, kGround, kMelee, 50}},
    {18, {50, 0, 3, 6, 4, 6, 500, 50, 0, 20, kFighter, 1, kGround | kWater | kSky, 0, 62}},
    {20, {120, 5, 10, 5, 1, 6, 0, 0, 0, 0, kFighter, 1, kGround, kMelee, 66}},
    {22, {120, 5, 0, 16, 4, 8, 0, 0, 0, 0, kFlyer, 1, kGround | kWater | kSky, 2, 66}},
    {24, {100, 0, 0, 12, 2, 9, 0, 0, 0, 0, kCaster, 6, kGround | kWater | kSky, 1, 66, true}},
    {26, {90, 10, 0, 0, 0, 4, 400, 200, 0, 20, kSea | udta::kFlagTanker, 4, 0, 0, 40}},
    {28, {150, 0, 0, 0, 0, 4, 600, 200, 500, 25, kSea | udta::kFlagTransport, 2, 0, 0, 40}},
    {30, {100, 10, 35, 0, 4, 8, 700, 350, 700, 30, kShip, 1, kGround | kWater | kSky, 0, 65}},
    {32, {150, 15, 130, 0, 6, 8, 1000, 500, 1000, 40, kShip, 1, kGround | kWater, 13, 67}},
    {34, {60, 2, 6, 3, 1, 4, 0, 0, 0, 0, kFighter, 1, kGround, kMelee, 60}},
    {36, {60, 2, 6, 3, 1, 4, 0, 0, 0, 0, kFighter, 1, kGround, kMelee, 60}},
    {38, {60, 0, 50, 0, 4, 5, 800, 150, 800, 30, kShip | udta::kFlagSeaAttacker, 1, kWater, 0, 63}},
    {40, {150, 2, 0, 0, 0, 9, 500, 100, 0, 20, kAir | udta::kFlagDetector, 2, 0, 0, 30}},
    {42, {100, 5, 0, 16, 4, 6, 2500, 0, 0, 40, kFlyer, 1, kGround | kWater | kSky, 2, 68}},
    {44, {110, 5, 10, 5, 1, 5, 0, 0, 0, 0, kCaster, 1, kGround, kMelee, 66, true}},
    {46, {120, 5, 10, 5, 1, 6, 0, 0, 0, 0, kFighter, 1, kGround, kMelee, 66}},
    {48, {60, 2, 6, 3, 1, 4, 0, 0, 0, 0, kFighter, 1, kGround, kMelee, 60}},
    {50, {120, 5, 10, 5, 1, 6, 0, 0, 0, 0, kFighter, 1, kGround, kMelee, 66}},
    {52, {110, 5, 10, 5, 1, 5, 0, 0, 0, 0, kCaster, 1, kGround, kMelee, 66, true}},
    {54, {60, 2, 6, 3, 1, 4, 0, 0, 0, 0, kFighter, 1, kGround, kMelee, 60}},
};

// Types that are not a plain pair: summoned units and the critter.
void set_singles(std::vector<UnitType>& t) {
    t[35] =
        mobile_row({800, 10, 0, 20, 3, 9, 0, 0, 0, 0, kFlyer, 1, kGround | kWater | kSky, 2, 70});
    t[45] = mobile_row(
        {100, 0, 0, 0, 0, 9, 0, 0, 0, 0, kAir | udta::kFlagDetector, 2, 0, 0, 10, false, 3});
    t[55] = mobile_row({40, 0, 6, 1, 1, 3, 0, 0, 0, 0, kFighter, 1, kGround, kMelee, 55, false, 5});
    t[56] = mobile_row(
        {300, 0, 10, 5, 1, 5, 0, 0, 0, 0, kFlyer, 1, kGround | kWater | kSky, 2, 60, false, 5});
    t[udta::kTypeCritter] =
        mobile_row({5, 0, 0, 0, 0, 2, 0, 0, 0, 0, kLand | udta::kFlagCritter, 2, 0, 0, 1});
}

constexpr std::uint32_t kHallFlags = udta::kFlagHall;
constexpr std::uint32_t kShore = udta::kFlagShoreBuilding;

struct BuildingPair {
    std::uint8_t type;
    Structure s;
};

// hp, side, gold, lumber, oil, build time, flags, range, basic, piercing, missile, targets.
const BuildingPair kBuildingPairs[] = {
    {58, {400, 2, 500, 250, 0, 20}},                                  // farms
    {60, {800, 3, 700, 450, 0, 30}},                                  // barracks
    {62, {700, 3, 900, 500, 0, 30}},                                  // churches
    {64, {100, 2, 550, 200, 0, 20, udta::kFlagTower}},                // scout towers
    {66, {500, 3, 1000, 300, 0, 30}},                                 // stables
    {68, {500, 3, 1000, 400, 0, 30}},                                 // inventors
    {70, {500, 3, 1000, 400, 0, 30}},                                 // aviaries
    {72, {1100, 3, 800, 450, 0, 30, kShore | udta::kFlagOilDepot}},   // shipyards
    {74, {1200, 4, 1200, 800, 0, 60, kHallFlags}},                    // halls
    {76, {600, 3, 600, 450, 0, 30, udta::kFlagLumberDepot}},          // lumber mills
    {78, {750, 3, 700, 400, 400, 30, kShore}},                        // foundries
    {80, {500, 3, 1000, 200, 0, 30}},                                 // mage towers
    {82, {775, 3, 800, 450, 100, 30}},                                // smithies
    {84, {600, 3, 800, 350, 200, 30, kShore | udta::kFlagOilDepot}},  // refineries
    {86, {650, 3, 700, 450, 0, 30, udta::kFlagOilPlatform}},          // oil platforms
    {88, {1400, 4, 2000, 1000, 200, 60, kHallFlags}},                 // keeps
    {90, {1600, 4, 2500, 1200, 500, 60, kHallFlags}},                 // castles
    {94, {10, 1, 0, 0, 0, 0}},                                        // start locations
    {96,
     {130, 2, 500, 150, 0, 30, udta::kFlagTower | kAttacks | kLand, 6, 4, 12, 0,
      kGround | kWater | kSky}},
    {98,
     {160, 2, 1000, 300, 0, 40, udta::kFlagTower | kAttacks | kLand, 7, 50, 0, 7,
      kGround | kWater}},
    {103, {40, 1, 20, 10, 0, 5}},  // walls (103 and 104 are the one pair off the even rule)
};

void set_lone_buildings(std::vector<UnitType>& t) {
    t[udta::kTypeGoldMine] = structure_row({25500, 3, 0, 0, 0, 0, udta::kFlagGoldMine});
    t[udta::kTypeOilPatch] = structure_row({0, 3, 0, 0, 0, 0, udta::kFlagOilPatch});
    t[udta::kTypeCircleOfPower] = structure_row({0, 2, 0, 0, 0, 0});
    t[101] = structure_row({5000, 4, 0, 0, 0, 0});  // a portal
    t[102] = structure_row({5000, 2, 0, 0, 0, 0});  // a runestone
    for (std::uint8_t c = udta::kTypeCorpse; c < udta::kUnitTypeCount; ++c) {
        UnitType& r = t[c];
        r = UnitType{};
        r.size_w = r.size_h = c == udta::kTypeCorpse ? 1 : static_cast<std::uint16_t>(c - 105);
        r.hit_points = 255;
    }
}

// ---- script.bin

std::uint8_t lo(std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xff); }

// Animation numbers: 0 remains, 1 death, 2 stand, 3 walk, 4 attack, 5 work, 6 sail.
struct Streams {
    std::uint16_t remains, death, stand, building_stand, work;
    std::uint16_t walk[3];    // by Pace
    std::uint16_t attack[3];  // by Swing
    std::uint16_t missile;
};

Streams add_streams(ScriptBytes& s) {
    Streams out{};
    const std::uint8_t wait = 1;
    const std::uint8_t end = 0;
    const std::uint8_t frame = 4;
    const std::uint8_t move = 5;
    const std::uint8_t strike = 11;
    const std::uint8_t sound = 10;
    const std::uint8_t remains[] = {wait, 40, end};
    out.remains = s.add_loop(remains);
    const std::uint8_t death[] = {frame, 1, wait, 6, sound, frame, 2, wait, 6, end};
    out.death = s.add_loop(death);
    const std::uint8_t stand[] = {frame, 0, wait, 5, end};
    out.stand = s.add_loop(stand);
    const std::uint8_t building_stand[] = {wait, 11, end};
    out.building_stand = s.add_loop(building_stand);
    const std::uint8_t work[] = {frame, 3, wait, 4, sound, frame, 4, wait, 4, end};
    out.work = s.add_loop(work);
    const std::uint8_t steps[3] = {2, 4, 8};  // pixels per op: a tile in 16, 8 or 4 ops
    for (std::size_t p = 0; p < 3; ++p) {
        std::vector<std::uint8_t> walk;
        for (int i = 0; i < 32 / steps[p]; ++i) {
            walk.insert(walk.end(), {move, steps[p], wait, 1});
            if (i == 0) walk.insert(walk.end(), {frame, 5});
        }
        walk.push_back(end);
        out.walk[p] = s.add_loop(walk);
    }
    const std::uint8_t swings[3][2] = {{3, 4}, {5, 6}, {8, 12}};  // waits before and after
    for (std::size_t k = 0; k < 3; ++k) {
        const std::uint8_t attack[] = {frame, 6, wait, swings[k][0], strike, sound,
                                       frame, 7, wait, swings[k][1], end};
        out.attack[k] = s.add_loop(attack);
    }
    const std::uint8_t missile[] = {wait, 2, end};
    out.missile = s.add_loop(missile);
    return out;
}

Pace pace_of(const UnitType& t, std::uint8_t type) {
    if ((t.flags & udta::kFlagExplodes) != 0 || type == 32 || type == 33) return Pace::Slow;
    if ((t.flags & kAir) != 0 || type == 6 || type == 7 || type == 12 || type == 13)
        return Pace::Fast;
    return Pace::Normal;
}

Swing swing_of(const UnitType& t) {
    if (t.missile == kMelee) return Swing::Quick;
    return t.basic_damage >= 50 ? Swing::Heavy : Swing::Ranged;
}

// ---- ai.bin

// Builds one entry's plan: the human types; `race` 1 shifts each pair to the orc one. The walk
// stops at the first entry whose requirements are not met, so each entry follows what it
// needs: the stables and the inventor the keep (152), the church, the mage tower and the
// aviary the castle (153), the refinery and the foundry the shipyard; a research code
// follows the building that researches it.
std::vector<std::uint8_t> plan_for(std::uint8_t race) {
    const std::uint8_t plan[] = {74, 58,  60,  58, 76, 58, 82, 60, 128, 58,  152, 66, 72,  84, 58,
                                 68, 136, 153, 62, 80, 64, 58, 70, 60,  144, 78,  58, 140, 58, 255};
    std::vector<std::uint8_t> out;
    for (const std::uint8_t b : plan) {
        const bool type = b < 128;
        out.push_back(type ? static_cast<std::uint8_t>((b & ~1u) + race) : b);
    }
    return out;
}

// The script: the training targets and wave sizes, then forever: wait, and once the land
// forces are large enough, ask for an attack wave; the waves grow as the game goes on.
std::vector<std::uint8_t> script_for(std::uint16_t at) {
    std::vector<std::uint8_t> s;
    const auto set = [&](std::uint8_t param, std::uint8_t value) {
        s.insert(s.end(), {0, param, value});
    };
    const auto wait = [&](std::uint32_t ticks) {
        s.push_back(2);
        for (int i = 0; i < 4; ++i) s.push_back(static_cast<std::uint8_t>(ticks >> (8 * i)));
    };
    set(19, 10);  // workers
    set(20, 6);   // infantry
    set(21, 3);
    set(22, 1);  // siege
    set(23, 2);
    set(24, 1);  // tankers
    set(25, 1);
    set(26, 1);
    set(29, 1);  // casters
    set(13, 4);  // land wave size and count
    set(14, 2);
    set(15, 2);
    set(16, 1);
    set(17, 1);
    set(18, 1);
    const std::uint16_t loop = static_cast<std::uint16_t>(at + s.size());
    wait(300);
    s.insert(s.end(), {3, 4});  // until the land forces suffice
    set(9, 1);
    set(10, 1);
    set(11, 1);
    wait(600);
    s.insert(s.end(), {1, lo(loop), static_cast<std::uint8_t>(loop >> 8)});
    return s;
}

// The training AI runs, every few cycles of their stand animation, in the buildings it acts
// in: those that train, research or upgrade; never in the others.
std::vector<std::uint8_t> training_intervals() {
    std::vector<std::uint8_t> out;
    for (std::uint8_t t = udta::kTypeFirstBuilding; t <= udta::kTypeLastBuilding; ++t) {
        const std::uint8_t pair = static_cast<std::uint8_t>(t & ~1u);
        const bool acts = pair == 60 || pair == 62 || pair == 64 || pair == 68 || pair == 70 ||
                          pair == 72 || pair == 74 || pair == 76 || pair == 78 || pair == 80 ||
                          pair == 82 || pair == 88 || pair == 90;
        le::put_u16(out, acts ? 6 : 0xffff);
    }
    return out;
}

// ---- The tileset: groups 0 land, 1 water, 2 coast, 3 forest, 4 rock.

constexpr std::uint16_t kWaterTile = 0x0010;
constexpr std::uint16_t kCoastTile = 0x0020;
constexpr std::uint16_t kTreeTile = 0x0030;
constexpr std::uint16_t kRockTile = 0x0040;

// Megatiles: trees and rocks sit past the bases the change tables give (wall rows 2 + 15,
// then tree rows 2 + 14 more), the stump and the rubble right after them.
constexpr std::uint16_t kTreeGraphic = 17;
constexpr std::uint16_t kRockGraphic = 33;
constexpr std::uint16_t kMegatiles = 36;

// The SQM flags and REGM codes of each tile kind. A shore tile belongs to the land it
// borders: coastal buildings stand on it with their top-left tile in the builder's area, and
// transports unload there.
struct TileKind {
    std::uint16_t tile;
    std::uint16_t flags;
    std::uint16_t region;
};
constexpr TileKind kLake{kWaterTile, 0x0040, 0x0000};
constexpr TileKind kCoast{kCoastTile, 0x0002, 0x4000};
constexpr TileKind kForest{kTreeTile, 0x0081, 0xfffe};
constexpr TileKind kRocks{kRockTile, 0x0081, 0xfffd};

Bytes group_bytes() {
    Bytes out;
    const std::uint16_t graphics[5] = {0, 1, 2, kTreeGraphic, kRockGraphic};
    const std::uint16_t flags[5] = {0x0001, 0x0040, 0x0002, 0x0081, 0x0081};
    const std::uint16_t kinds[5] = {0, 0, 0, 7, 8};
    for (std::size_t g = 0; g < 5; ++g) {
        for (int v = 0; v < 16; ++v) le::put_u16(out, graphics[g]);
        for (int e = 0; e < 4; ++e) le::put_u16(out, kinds[g]);
        le::put_u16(out, flags[g]);
    }
    return out;
}

Bytes change_table(std::uint16_t columns, std::uint16_t rows,
                   std::initializer_list<std::pair<std::size_t, std::uint16_t>> cells) {
    std::vector<std::uint16_t> values(std::size_t{columns} * rows, 0);
    for (const auto& [at, v] : cells) values[at] = v;
    Bytes out;
    le::put_u16(out, columns);
    le::put_u16(out, rows);
    for (const std::uint16_t v : values) le::put_u16(out, v);
    return out;
}

// ---- Maps

struct MapPainter {
    PudBuilder& b;
    std::uint16_t side;
    void paint(std::int32_t x, std::int32_t y, const TileKind& k) {
        if (x < 0 || y < 0 || x >= side || y >= side) return;
        const auto ux = static_cast<std::uint16_t>(x);
        const auto uy = static_cast<std::uint16_t>(y);
        b.tile(ux, uy, k.tile).square(ux, uy, k.flags).region(ux, uy, k.region);
    }
    void rect(std::int32_t x0, std::int32_t y0, std::int32_t w, std::int32_t h, const TileKind& k) {
        for (std::int32_t y = y0; y < y0 + h; ++y)
            for (std::int32_t x = x0; x < x0 + w; ++x) paint(x, y, k);
    }
};

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// "Maps\synthetic64.pud" → folder/Maps/synthetic64.pud.
std::filesystem::path loose_path(const std::filesystem::path& folder, std::string_view name) {
    std::filesystem::path p = folder;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('\\', start), name.size());
        p /= std::string(name.substr(start, end - start));
        start = end + 1;
    }
    return p;
}

}  // namespace

std::vector<udta::UnitType> game_unit_types() {
    std::vector<UnitType> t(udta::kUnitTypeCount);
    for (const PairRow& r : kMobilePairs) t[r.type] = t[r.type + 1] = mobile_row(r.m);
    set_singles(t);
    for (const BuildingPair& r : kBuildingPairs) t[r.type] = t[r.type + 1] = structure_row(r.s);
    set_lone_buildings(t);
    return t;
}

std::vector<ugrd::Upgrade> game_upgrades() {
    std::vector<ugrd::Upgrade> rows = ugrd::builtin_upgrades(0, ugrd::kUpgradeCount);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Our own prices and times; the research bits and groups stay the system's.
        rows[i].gold = static_cast<std::uint16_t>(300 + 100 * (i % 5));
        rows[i].lumber = static_cast<std::uint16_t>(100 + 50 * (i % 3));
        rows[i].oil = static_cast<std::uint16_t>(i % 4 == 0 ? 200 : 0);
        rows[i].icon = static_cast<std::uint16_t>(i);
        rows[i].time = static_cast<std::uint8_t>(30 + 5 * (i % 7));
    }
    return rows;
}

alow::Alow game_allowances() {
    alow::Alow a = alow::default_allowances(std::nullopt);
    for (std::size_t s = 8; s < alow::kSlots; ++s) a.units[s] = a.spells[s] = a.upgrades[s] = 0;
    return a;
}

Bytes game_script() {
    ScriptBytes s;
    const Streams st = add_streams(s);
    const std::vector<UnitType> types = game_unit_types();
    for (std::uint8_t t = 0; t < udta::kUnitTypeCount; ++t) {
        const UnitType& row = types[t];
        const bool building = (row.flags & kBuilding) != 0 || t >= udta::kTypeCorpse;
        const std::uint16_t walk = st.walk[static_cast<std::size_t>(pace_of(row, t))];
        const std::uint16_t anims[7] = {
            st.remains,
            st.death,
            building ? st.building_stand : st.stand,
            building ? st.building_stand : walk,
            st.attack[static_cast<std::size_t>(swing_of(row))],
            st.work,
            building ? st.building_stand : walk,
        };
        for (std::uint8_t a = 0; a < 7; ++a) s.set_animation(t, a, anims[a]);
    }
    for (std::uint32_t k = 0; k < 29; ++k) s.set_header(110 + k, st.missile);
    return s.bytes();
}

Bytes game_ai() {
    Bytes out(256, 0);
    for (std::uint8_t race = 0; race < 2; ++race) {
        const auto entry = static_cast<std::uint16_t>(out.size());
        le::set_u16(out, 2u * race, entry);
        out.resize(out.size() + 4);
        const std::vector<std::uint8_t> script = script_for(static_cast<std::uint16_t>(entry + 4));
        out.insert(out.end(), script.begin(), script.end());
        const auto plan_at = static_cast<std::uint16_t>(out.size());
        const std::vector<std::uint8_t> plan = plan_for(race);
        out.insert(out.end(), plan.begin(), plan.end());
        const auto intervals_at = static_cast<std::uint16_t>(out.size());
        const std::vector<std::uint8_t> intervals = training_intervals();
        out.insert(out.end(), intervals.begin(), intervals.end());
        le::set_u16(out, entry, plan_at);
        le::set_u16(out, entry + 2u, intervals_at);
    }
    // Entries 2-127 share entry 0.
    for (std::uint32_t n = 2; n < 128; ++n) le::set_u16(out, 2 * n, le::u16(out, 0));
    return out;
}

std::array<Bytes, 7> game_tileset() {
    Bytes palette(tileset::kPaletteSize);
    for (std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = static_cast<std::uint8_t>((i * 7 + i / 3) % 64);
    Bytes megatiles;
    for (std::uint16_t m = 0; m < kMegatiles; ++m)
        for (std::uint16_t w = 0; w < 16; ++w)
            le::put_u16(megatiles, static_cast<std::uint16_t>(((m + w) % 8) * 4 + (w & 3)));
    Bytes minitiles(8 * 64);
    for (std::size_t i = 0; i < minitiles.size(); ++i)
        minitiles[i] = static_cast<std::uint8_t>(i / 64 * 16 + i % 13);
    // A felled tree or a blasted rock opens its tile (graphic base + 1 - 1 + 1: the stump).
    const Bytes wall = change_table(10, 2, {});
    const Bytes tree = change_table(10, 2, {{15, 0x1002}});
    const Bytes rock = change_table(10, 2, {{15, 0x1002}});
    return {palette, group_bytes(), megatiles, minitiles, wall, tree, rock};
}

namespace {

// What sets one synthetic map apart from another: the players, their races, the text.
struct MapPlan {
    std::uint16_t side = 64;
    std::string_view description;
    std::uint8_t first_race = 0;  // slot 0's; the races alternate from it
    std::uint8_t players = 8;     // slot 0 a person, the others computers; the rest nobody
    bool scene_base = false;      // slot 0's base laid out for the scripted scenes
    // What a mission's objective counts, so that it is not decided at its start: units of
    // the person's of these types, and footmen of a rescuable player (slot 2).
    std::vector<std::uint8_t> heroes = {};
    std::uint8_t rescuable = 0;
};

// The first human mission's base, laid out for the scripted scenes: they aim at it through
// the map view as it first stands (tiles 2-15 across and 0-13 down, 32 pixels each, from
// picture pixel (176, 16)). A peasant at (9, 9), under (416, 318), and another at (10, 9),
// under (444, 318); a footman at (12, 7), under (511, 248); a barracks over (8, 13), under
// (395, 435); a farm over (4, 3), under (250, 120), where no other fits, and room for one
// around (6, 8), under (330, 300); trees at (14, 2), under (565, 85); open ground under the
// scenes' orders at (6, 7), (11, 9) and (12, 12); a gold mine. The start location at (9, 7)
// puts the view there. No hall nor lumber mill: a worker that has felled a tree keeps its
// lumber, so that it still carries it when the scene looks, many cycles later.
void scene_base(PudBuilder& b) {
    b.unit(9, 7, udta::kTypeHumanStart, 0);
    b.unit(9, 9, udta::kTypeHumanWorker, 0);
    b.unit(10, 9, udta::kTypeHumanWorker, 0);
    b.unit(12, 7, 0, 0);   // a footman
    b.unit(7, 11, 60, 0);  // a barracks
    b.unit(3, 2, 58, 0);   // a farm
    b.unit(2, 8, udta::kTypeGoldMine, 15);
}

Bytes paint_map(const MapPlan& plan) {
    const std::uint16_t side = plan.side;
    PudBuilder b;
    b.size(side).description(plan.description).era(kGameTerrain);
    const auto race_of = [&](std::uint8_t slot) {
        return static_cast<std::uint8_t>((slot + plan.first_race) % 2);
    };
    for (std::uint8_t slot = 0; slot < plan.players; ++slot) {
        b.owner(slot, slot == 0 ? 5 : 4).side(slot, race_of(slot)).ai(slot, race_of(slot));
        b.resources(slot, 5000, 3000, 2000);
    }
    b.allowances(game_allowances());
    MapPainter m{b, side};
    const std::int32_t s = side;
    const std::int32_t q = s / 4;

    // The lake with its coast and the oil patches in it; on the large map it leaves a ring of
    // land 18 tiles wide inside the bases, so that every base has a coast within the reach of
    // its site search.
    const std::int32_t lake = s == 64 ? 16 : 56;
    const std::int32_t l0 = (s - lake) / 2;
    m.rect(l0 - 1, l0 - 1, lake + 2, lake + 2, kCoast);
    m.rect(l0, l0, lake, lake, kLake);
    // A coastal building stands with its top-left tile on the shore, next to the land its
    // builder comes from, and water right of it or below it. The top and left coasts are
    // such; the right and bottom ones get an inlet every 6 tiles: two tiles of water into the
    // land with a coast around them, beside which such a building fits.
    const std::int32_t l1 = l0 + lake;  // the right and bottom coast
    for (std::int32_t k = 3; k + 3 < lake; k += 6) {
        m.rect(l1, l0 + k, 3, 3, kCoast);
        m.rect(l1, l0 + k + 1, 2, 1, kLake);
        m.rect(l0 + k, l1, 3, 3, kCoast);
        m.rect(l0 + k + 1, l1, 1, 2, kLake);
    }
    // Coastal buildings keep 4 tiles off the oil: on the small lake two patches in corners
    // leave a coast for them, on the large one a patch deeper in the lake for each player.
    std::vector<std::pair<std::int32_t, std::int32_t>> patches;
    if (s == 64) {
        patches = {{lake - 3, 0}, {0, lake - 3}};
    } else {
        const std::int32_t middle = lake / 2 - 1;
        for (const std::int32_t oy : {8, middle, lake - 11}) {
            for (const std::int32_t ox : {8, middle, lake - 11}) {
                if (ox != middle || oy != middle) patches.emplace_back(ox, oy);
            }
        }
    }
    for (const auto& [ox, oy] : patches)
        b.unit(static_cast<std::uint16_t>(l0 + ox), static_cast<std::uint16_t>(l0 + oy),
               udta::kTypeOilPatch, 15);

    // Eight bases of 16 × 16 tiles on a ring (corners and edge middles), each with a hall,
    // two workers, the start location, a gold mine and two forests.
    const std::int32_t far = s - 17;
    const std::int32_t mid = s / 2 - 8;
    const std::pair<std::int32_t, std::int32_t> bases[8] = {
        {1, 1}, {far, far}, {far, 1}, {1, far}, {mid, 1}, {mid, far}, {1, mid}, {far, mid}};
    for (std::uint8_t slot = 0; slot < 8; ++slot) {
        const auto [bx, by] = bases[slot];
        m.rect(bx, by + 11, 6, 4, kForest);
        m.rect(bx + 11, by, 4, 6, kForest);
        if (slot >= plan.players) continue;
        if (slot == 0 && plan.scene_base) {
            scene_base(b);
            continue;
        }
        const auto at = [&](std::int32_t x, std::int32_t y) {
            return std::pair{static_cast<std::uint16_t>(bx + x),
                             static_cast<std::uint16_t>(by + y)};
        };
        const std::uint8_t race = race_of(slot);
        const auto unit = [&](std::int32_t x, std::int32_t y, std::uint8_t type,
                              std::uint8_t owner) {
            const auto [ux, uy] = at(x, y);
            b.unit(ux, uy, type, owner);
        };
        unit(8, 6, race == 0 ? udta::kTypeHumanStart : udta::kTypeOrcStart, slot);
        unit(3, 3, static_cast<std::uint8_t>(udta::kTypeTownHall + race), slot);
        unit(8, 3, static_cast<std::uint8_t>(udta::kTypeHumanWorker + race), slot);
        unit(8, 4, static_cast<std::uint8_t>(udta::kTypeHumanWorker + race), slot);
        unit(11, 10, udta::kTypeGoldMine, 15);
    }
    for (std::size_t k = 0; k < plan.heroes.size(); ++k)
        b.unit(static_cast<std::uint16_t>(6 + k), 9, plan.heroes[k], 0);
    if (plan.rescuable > 0) {
        constexpr std::uint8_t kRescuablePassive = 6;  // the owner code
        b.owner(2, kRescuablePassive).side(2, 0);
        for (std::uint8_t k = 0; k < plan.rescuable; ++k)
            b.unit(static_cast<std::uint16_t>(s - 14 + k), 5, 0, 2);
    }
    // Woods along the map's edges between neighbouring bases, which two bases share once
    // their own forests are felled; then rocks and forests between the bases.
    for (const auto& [from, to] : {std::pair{17, mid}, {mid + 16, far}}) {
        const std::int32_t length = to - from - 4;
        m.rect(from + 2, 1, length, 7, kForest);
        m.rect(from + 2, s - 8, length, 7, kForest);
        m.rect(1, from + 2, 7, length, kForest);
        m.rect(s - 8, from + 2, 7, length, kForest);
    }
    for (const auto& [x, y] :
         {std::pair{q + 3, 8}, {s - q - 5, s - 10}, {8, s - q - 5}, {s - 10, q + 3}})
        m.rect(x, y, 2, 2, kRocks);
    for (const auto& [x, y] : {std::pair{q + 3, s - 12}, {s - q - 6, 10}})
        m.rect(x, y, 3, 3, kForest);
    return b.bytes();
}

}  // namespace

Bytes game_map(std::uint16_t side) {
    KH_VERIFY(side == 64 || side == 128);
    return paint_map({.side = side, .description = side == 64 ? "Synthetic 64" : "Synthetic 128"});
}

Bytes campaign_map(std::string_view name) {
    // The person's race, and what each mission's objective asks for at its start.
    if (name == kHumanCampaignMapName)
        return paint_map({.description = "Human mission 1", .players = 2, .scene_base = true});
    if (name == kOrcCampaignMapName)
        return paint_map({.description = "Orc mission 1", .first_race = 1, .players = 2});
    if (name == kHumanSecondMapName)
        return paint_map({.description = "Human mission 2", .players = 2, .rescuable = 1});
    KH_VERIFY(name == kExpansionHumanMapName);
    // The three heroes of the expansion's first mission, and three to rescue.
    return paint_map({.description = "Expansion human mission 1",
                      .players = 2,
                      .heroes = {46, 44, 20},
                      .rescuable = 3});
}

void write_game_folder(const std::filesystem::path& folder) {
    MpqArchiveSpec archive;
    const auto add = [&](std::string_view name, Bytes bytes, MpqPacking packing) {
        archive.files.push_back({std::string(name), std::move(bytes), packing});
    };
    add(kUnitDataName, unit_data_bytes(game_unit_types()), MpqPacking::HuffmanPkware);
    add(kUpgradesName, upgrade_bytes(game_upgrades()), MpqPacking::Pkware);
    archive.files.push_back({std::string(kScriptName), game_script(), MpqPacking::Pkware, true});
    add(kAiName, game_ai(), MpqPacking::Stored);
    const auto names = tileset::file_names(kGameTerrain);
    std::array<Bytes, 7> tiles = game_tileset();
    for (std::size_t i = 0; i < tiles.size(); ++i)
        add((*names)[i], std::move(tiles[i]), MpqPacking::Pkware);
    for (const std::string_view map : kCampaignMapNames)
        add(map, campaign_map(map), MpqPacking::Pkware);
    for (auto* files : {game_art_files, frontend_art_files})
        for (auto& [name, bytes] : files()) add(name, std::move(bytes), MpqPacking::Stored);
    std::filesystem::create_directories(folder);
    write_mpq(folder / "War2Dat.mpq", archive);
    MpqArchiveSpec install;
    for (auto& [name, bytes] : media_files())
        install.files.push_back({std::move(name), std::move(bytes), MpqPacking::Stored});
    write_mpq(folder / "Install.mpq", install);
    write_file(loose_path(folder, kSmallMapName), game_map(64));
    write_file(loose_path(folder, kLargeMapName), game_map(128));
}

}  // namespace kh::testkit
