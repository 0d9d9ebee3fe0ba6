/*
 * Decides for one building of a computer player what to start next: a unit, an upgrade or a
 * research. The run function counts the player's units by class, adds the world's running totals
 * and compares the sums with the wanted numbers in the script's parameters, then branches on the
 * building type with its side bit removed. Troops and ships are picked by ordered rules with
 * random draws in between, so the order of the checks shapes both the choice and the shared random
 * stream. Hall upgrades and research also need a request bit of the player's plan, which is
 * cleared only after the job has started.
 */
#include "sim/ai/training_ai.h"

#include <algorithm>
#include <array>
#include <span>

#include "sim/ai/ai_start.h"
#include "sim/economy.h"
#include "sim/tech.h"
#include "sim/world/world.h"

namespace kh::training_ai {

namespace {

using world::Unit;
using world::World;

// The unit types each class counts.
struct ClassTypes {
    Class cls;
    std::array<std::uint8_t, 6> types;
    // Number of valid entries in types. The rest of the array is filled with zeros, and 0 is
    // itself an infantry type, so reading past count would give type 0 to the wrong class.
    std::size_t count;
};
constexpr std::array<ClassTypes, 13> kClasses = {{
    {kInfantry, {0, 1, 25, 46, 47}, 5},
    {kClass1, {8, 9, 18, 19, 20}, 5},
    {kSiege, {4, 5}, 2},
    {kClass3, {6, 7, 12, 13, 23, 44}, 6},
    {kCasters, {10, 11, 21, 24}, 4},
    {kClass5, {22, 35, 42, 43}, 4},
    {kClass6, {40, 41}, 2},
    {kTransports, {28, 29}, 2},
    {kClass8Ships, {30, 31}, 2},
    {kClass9Ships, {32, 33}, 2},
    {kClass10Ships, {38, 39}, 2},
    {kTankers, {26, 27}, 2},
    {kWorkers, {2, 3, 16, 17}, 4},
}};

// The class of each unit type, or none.
constexpr std::array<std::int8_t, 256> kClassOf = [] {
    std::array<std::int8_t, 256> out{};
    // Zero could be read as a class number, so types without a class need a negative value.
    out.fill(-1);
    for (const ClassTypes& c : kClasses) {
        for (std::size_t k = 0; k < c.count; ++k) out[c.types[k]] = static_cast<std::int8_t>(c.cls);
    }
    return out;
}();

// The script's tuning bytes.
constexpr std::size_t kKeepWorkers = 19;
constexpr std::size_t kWantInfantry = 20;
constexpr std::size_t kWantClass1 = 21;
constexpr std::size_t kWantSiege = 22;
constexpr std::size_t kWantClass3 = 23;
constexpr std::size_t kWantTankers = 24;
constexpr std::size_t kWantClass8 = 25;
constexpr std::size_t kWantTransports = 26;
constexpr std::size_t kWantClass9 = 27;
constexpr std::size_t kWantClass10 = 28;
constexpr std::size_t kWantCasters = 29;
constexpr std::size_t kWantClass6 = 30;
constexpr std::size_t kWantClass5 = 32;

// Job kinds passed to economy::start_job; research uses 2 for upgrades and 3 for spells.
constexpr std::uint8_t kTrain = 0;
constexpr std::uint8_t kUpgrade = 1;

// The research lists of the buildings, in the order they are tried.
constexpr std::array<std::uint8_t, 3> kResearch62 = {144, 145, 146};
// The number in each name is the even type of the building that uses the list. The entries are
// plan codes, not research items, and some lists deliver them out of numeric order, so sorting
// them would change what is tried first.
constexpr std::array<std::uint8_t, 6> kResearch76 = {128, 129, 130, 131, 132, 133};
constexpr std::array<std::uint8_t, 4> kResearch78 = {140, 142, 141, 143};
constexpr std::array<std::uint8_t, 5> kResearch80 = {147, 148, 149, 150, 151};
constexpr std::array<std::uint8_t, 6> kResearch82 = {134, 136, 135, 137, 138, 139};

// Plan codes of the two hall upgrades. They are in none of the research lists, as upgrade_hall
// handles them.
constexpr std::uint8_t kKeepCode = 152;
constexpr std::uint8_t kCastleCode = 153;

// The mask keeps the index within 0 to 7; the result refers into the world and is not a copy.
const std::array<std::uint8_t, 256>& params_of(const World& w, std::uint8_t player) {
    return w.ai_players[player & 7].params;
}

bool train(World& w, std::size_t b, std::uint8_t type) {
    return economy::start_job(w, b, kTrain, type, false);
}

// ---- The plan's codes: the worker AI asks for them, the training AI marks them done

namespace plan {

// Code 128 is bit 0 of the request set, so 153 is bit 25. The code must be at least 128, or the
// unsigned subtraction wraps round.
bool wanted(const World& w, std::uint8_t player, std::uint8_t code) {
    return w.ai_players[player & 7].wanted.test(code - 128u);
}

void clear_wanted(World& w, std::uint8_t player, std::uint8_t code) {
    w.ai_players[player & 7].wanted.clear(code - 128u);
}

}  // namespace plan

}  // namespace

// Clearing the lowest bit makes both sides' versions match: asking for 76 also finds 77. Buildings
// that are dying, under construction or without hit points do not count.
bool has_building(const World& world, std::uint8_t player, std::uint8_t type) {
    const std::uint8_t even = type & ~1;
    return std::any_of(world.units.begin(), world.units.end(), [&](const Unit& u) {
        return u.owner == player && (u.unit_type & ~1) == even && u.hit_points != 0 && !u.dying &&
               !u.construction;
    });
}

// Counts what the player can use now, with one entry per class; a type without a class is left
// out.
TrainCounts count_units(const World& world, std::uint8_t player) {
    TrainCounts counts{};
    for (const Unit& u : world.units) {
        if (u.owner != player || u.hit_points == 0) continue;
        if (kClassOf[u.unit_type] < 0) continue;
        const auto c = static_cast<std::size_t>(kClassOf[u.unit_type]);
        if (c == kWorkers) {
            // Workers count even while inside something, so one that has gone into a building is
            // not replaced by a new one.
            if (!u.dying) ++counts[kWorkers];
            continue;
        }
        if (u.dying || u.construction) continue;
        // This relies on the numeric order of Class: classes up to kClass10Ships are left out
        // while inside, the later ones still count. Reordering the enum would change the totals.
        if (c <= kClass10Ships && u.inside) continue;
        ++counts[c];
    }
    return counts;
}

// True only when the script wants both infantry and class 3 and the player has neither. One unit
// of either class, or a wanted number of 0 for one of them, ends it.
bool army_missing(const World& world, std::uint8_t player, std::uint32_t infantry,
                  std::uint32_t class3) {
    const auto& p = params_of(world, player);
    return p[kWantClass3] > 0 && class3 == 0 && p[kWantInfantry] > 0 && infantry == 0;
}

// Waiting makes sense only once building 60 stands, since that is where run trains troops; without
// it the other buildings carry on.
bool wait_for_army(const World& world, std::uint8_t player, std::uint32_t infantry,
                   std::uint32_t class3) {
    return has_building(world, player, 60) && army_missing(world, player, infantry, class3);
}

// First sees to one unit of each wanted class that can be trained, then fills the numbers with
// some chance, and at last without chance. An empty result means that nothing is trained this
// time.
std::optional<std::uint8_t> choose_troop(World& world, std::uint8_t player,
                                         const TrainCounts& counts, std::uint8_t side) {
    const auto& p = params_of(world, player);
    const world::Player& owner = world.players[player];
    // Level byte 7 switches the class 1 type from 8 to 18, and research bit 20 below switches
    // class 3 from 6 to 12. The side is added to either, so side 1 with the level gets 19.
    const std::uint8_t a =
        static_cast<std::uint8_t>((owner.upgrade_levels[7] != 0 ? 18 : 8) + side);
    const std::uint8_t k =
        static_cast<std::uint8_t>((owner.alow_known_spells >> 20 & 1 ? 12 : 6) + side);
    const std::uint8_t i = side;
    const std::uint8_t siege = static_cast<std::uint8_t>(4 + side);
    const bool b76 = has_building(world, player, 76);
    const bool b82 = has_building(world, player, 82);
    const bool b66 = has_building(world, player, 66);
    const std::uint32_t inf = counts[kInfantry];
    const std::uint32_t c1 = counts[kClass1];
    const std::uint32_t sg = counts[kSiege];
    const std::uint32_t c3 = counts[kClass3];

    if (p[kWantInfantry] > 0 && inf == 0) return i;
    if (p[kWantClass3] > 0 && c3 == 0 && b66 && b82) return k;
    if (p[kWantClass1] > 0 && c1 == 0 && b76) return a;
    // The draw stands before the building check, so it is used up even when building 76 is
    // missing. Swapping the two would shift the random stream for all later users. The draw
    // succeeds for one remainder in four.
    if (c1 < p[kWantClass1] && world.rng.next() % 4 == 1 && b76) return a;
    if (sg < p[kWantSiege] && world.rng.next() % 8 == 1 && b76 && b82) return siege;
    if (c3 < p[kWantClass3] && b66 && b82) return k;
    if (inf < p[kWantInfantry]) return i;
    // Infantry is complete here. With no siege unit yet and building 82 missing, class 1 fills the
    // gap. Wanting 4 infantry, 2 class 1 and 1 siege with 4, 1 and 0 present, a player with only
    // building 76 draws twice and gets class 1 either way.
    if (p[kWantSiege] > 0 && sg == 0) {
        if (b82) return b76 ? std::optional(siege) : std::nullopt;
        if (c1 < p[kWantClass1] && b76) return a;
        return std::nullopt;
    }
    // Without building 76 the siege rule below could not apply either, so ending here loses
    // nothing.
    if (c1 < p[kWantClass1]) return b76 ? std::optional(a) : std::nullopt;
    if (sg < p[kWantSiege] && b82 && b76) return siege;
    return std::nullopt;
}

// Works like choose_troop but returns the even type, to which the caller adds its side. Tankers
// and class 8 need no further building, transports and class 9 need 78, and class 10 needs 68.
std::optional<std::uint8_t> choose_ship(World& world, std::uint8_t player,
                                        const TrainCounts& counts) {
    constexpr std::uint8_t kTanker = 26, kClass8 = 30, kTransport = 28, kClass9 = 32, kClass10 = 38;
    const auto& p = params_of(world, player);
    const bool b78 = has_building(world, player, 78);
    const bool b68 = has_building(world, player, 68);
    const std::uint32_t tankers = counts[kTankers];
    const std::uint32_t c8 = counts[kClass8Ships];
    const std::uint32_t c9 = counts[kClass9Ships];
    const std::uint32_t c10 = counts[kClass10Ships];
    const std::uint32_t tr = counts[kTransports];

    if (p[kWantTankers] > 0 && tankers == 0) return kTanker;
    if (p[kWantClass8] > 0 && c8 == 0) return kClass8;
    if (p[kWantTransports] > 0 && tr == 0 && b78) return kTransport;
    // Each draw is made only while its class is short, so the number of draws changes with the
    // fleet.
    if (c8 < p[kWantClass8] && world.rng.next() % 4 == 1) return kClass8;
    if (c9 < p[kWantClass9] && world.rng.next() % 8 == 1 && b78) return kClass9;
    if (c10 < p[kWantClass10] && world.rng.next() % 8 == 1 && b68) return kClass10;
    // A missed draw for a transport still ends in a transport or a class-9 ship.
    bool transport_fallback = false;
    if (tr < p[kWantTransports]) {
        if (world.rng.next() % 8 == 1 && b78) return kTransport;
        // Remembers that a transport is possible, so a missed draw only puts it behind the other
        // ships. With 1 of 2 transports and all other numbers met, the last rule still builds one.
        transport_fallback = b78;
    }
    // When both are short the tanker goes first.
    if (c8 < p[kWantClass8] || tankers < p[kWantTankers])
        return tankers < p[kWantTankers] ? kTanker : kClass8;
    if (c9 < p[kWantClass9] && b78) return kClass9;
    if (c10 < p[kWantClass10] && b68) return kClass10;
    if (transport_fallback) return c9 < p[kWantClass9] ? kClass9 : kTransport;
    return std::nullopt;
}

namespace {

// A hall with enough workers becomes the next level once the plan asks for it.
void upgrade_hall(World& w, std::size_t b, std::uint8_t even, std::uint8_t side) {
    const std::uint8_t player = w.units[b].owner;
    std::uint8_t code = 0;
    if (even == udta::kTypeTownHall) {
        if (!has_building(w, player, 60)) return;
        code = kKeepCode;
    } else if (even == udta::kTypeKeep) {
        if (!has_building(w, player, 66) || !has_building(w, player, 82) ||
            !has_building(w, player, 76)) {
            return;
        }
        code = kCastleCode;
    } else {
        return;
    }
    // The target type follows from the code and the side, so a keep of side 1 becomes 90 + 1 = 91.
    const std::uint8_t to = static_cast<std::uint8_t>((code == kKeepCode ? 88 : 90) + side);
    if (!plan::wanted(w, player, code)) return;
    if (!economy::start_job(w, b, kUpgrade, to, false)) return;
    // Reached only once the job has started, so a refused start leaves the request in place for a
    // later turn.
    if (ai_start::mark_plan_code(w, player & 7, code)) plan::clear_wanted(w, player, code);
}

}  // namespace

void run(World& world, std::size_t building_index) {
    const std::size_t b = building_index;
    const Unit& u = world.units[b];
    // The owner check must come before the player's totals and parameters are read, because the
    // slot number is used as an index.
    if (!u.is_building || u.construction || u.appearance || u.owner >= world::kPlayableSlots)
        return;
    const std::uint8_t player = u.owner;
    // The world's totals for the player are added class by class, so every comparison with a
    // wanted number below uses the sum and not just the units standing now.
    TrainCounts counts = count_units(world, player);
    for (std::size_t k = 0; k < world.ai_totals[player].size(); ++k)
        counts[k] += world.ai_totals[player][k];
    const auto& p = params_of(world, player);
    // The lowest bit of the type is the side and the rest picks the branch, so 61 runs as 60 with
    // side 1.
    const std::uint8_t side = u.unit_type & 1;
    const std::uint8_t even = u.unit_type & ~1;
    const auto plus_side = [side](std::uint8_t t) { return static_cast<std::uint8_t>(t + side); };
    const bool waits = wait_for_army(world, player, counts[kInfantry], counts[kClass3]);
    switch (even) {
        case 60:
            if (const auto t = choose_troop(world, player, counts, side)) train(world, b, *t);
            break;
        case 62:
            // Research waits while class 3 is wanted and there is none. Buildings 76 and 78 do the
            // same for class 1 and class 8.
            if (!(p[kWantClass3] > 0 && counts[kClass3] == 0))
                tech::start_listed_research(world, b, kResearch62);
            break;
        case udta::kTypeScoutTower:
            // A scout tower is upgraded without asking the plan.
            economy::start_job(world, b, kUpgrade, plus_side(udta::kTypeFirstTower), false);
            break;
        case 68:
            if (waits || counts[kClass6] >= p[kWantClass6] || !has_building(world, player, 76))
                break;
            train(world, b, plus_side(40));
            break;
        case 70:
            if (waits || counts[kClass5] >= p[kWantClass5]) break;
            train(world, b, plus_side(42));
            break;
        case 72:
            if (const auto t = choose_ship(world, player, counts)) train(world, b, plus_side(*t));
            break;
        case udta::kTypeTownHall:
        case udta::kTypeKeep:
        case udta::kTypeCastle:
            // Workers come first: the hall looks at its own upgrade only when their number has
            // reached the script's value.
            if (counts[kWorkers] < p[kKeepWorkers]) {
                train(world, b, plus_side(udta::kTypeHumanWorker));
            } else {
                upgrade_hall(world, b, even, side);
            }
            break;
        case 76:
            if (!(p[kWantClass1] > 0 && counts[kClass1] == 0))
                tech::start_listed_research(world, b, kResearch76);
            break;
        case 78:
            if (!(p[kWantClass8] > 0 && counts[kClass8Ships] == 0))
                tech::start_listed_research(world, b, kResearch78);
            break;
        case 80:
            if (waits) break;
            // The first caster goes before any research. After that research is tried first, and a
            // caster is still asked for in the same turn while the number is short.
            if (p[kWantCasters] > 0 && counts[kCasters] == 0) {
                train(world, b, plus_side(10));
                break;
            }
            tech::start_listed_research(world, b, kResearch80);
            if (counts[kCasters] < p[kWantCasters]) train(world, b, plus_side(10));
            break;
        case 82:
            // Uses army_missing directly, so here research is held back even when building 60 does
            // not stand.
            if (!army_missing(world, player, counts[kInfantry], counts[kClass3]))
                tech::start_listed_research(world, b, kResearch82);
            break;
        default:
            break;
    }
}

}  // namespace kh::training_ai

namespace kh::tech {

namespace {

using world::World;

// The research item of each plan code 128-151 for side 0 and side 1.
constexpr std::array<std::array<std::uint8_t, 2>, 24> kResearchItem = {{
    {4, 6},   {5, 7},   {24, 28}, {27, 31}, {25, 29}, {26, 30}, {0, 2},   {1, 3},
    {8, 10},  {9, 11},  {22, 20}, {23, 21}, {12, 14}, {13, 15}, {16, 18}, {17, 19},
    {33, 32}, {35, 44}, {36, 50}, {37, 45}, {39, 48}, {40, 47}, {41, 49}, {42, 51},
}};

// Per upgrade line (item ÷ 4): its level byte and the first of its in-progress bits.
constexpr std::array<std::uint8_t, 6> kLineLevel = {1, 0, 2, 3, 4, 6};
constexpr std::array<std::uint8_t, 6> kLineBusyBit = {2, 0, 4, 6, 8, 12};

constexpr std::uint8_t kFirstCode = 128;
constexpr std::uint8_t kFirstSpellCode = 144;
constexpr std::uint8_t kLastCode = 154;
constexpr std::uint32_t kClass3Research = 1u << 20;

// The range check comes first because shifting a 32-bit word by 32 or more is undefined.
bool bit_set(std::uint32_t word, unsigned bit) { return bit < 32 && (word >> bit & 1); }

// The upgrade is the player's next level and not being researched.
bool upgrade_open(const World& w, std::uint8_t player, std::uint8_t code, std::uint8_t item) {
    const world::Player& p = w.players[player];
    if (item <= 23) {
        const std::size_t line = item / 4u;
        const std::uint8_t level = p.upgrade_levels[kLineLevel[line]];
        // An even item needs level 0 and an odd one level 1. Item 7 is thus open at level 1 only,
        // and its progress bit is 0 + 1; at level 2 the line is finished.
        if (level != item % 2) return false;
        return !bit_set(p.alow_upgrades_researching, level + kLineBusyBit[line]);
    }
    std::uint8_t level = 0;
    unsigned busy = 0;
    switch (code) {
        case 130:
            // Code 130 needs a finished keep or castle, while 131 to 133 need the level that 130
            // raises.
            if (!training_ai::has_building(w, player, udta::kTypeKeep) &&
                !training_ai::has_building(w, player, udta::kTypeCastle)) {
                return false;
            }
            level = p.upgrade_levels[7];
            busy = 16;
            break;
        case 131:
        case 132:
        case 133: {
            if (p.upgrade_levels[7] == 0) return false;
            constexpr std::array<std::uint8_t, 3> kLevel = {10, 8, 9};
            constexpr std::array<std::uint8_t, 3> kBusy = {19, 17, 18};
            // The code picks the same position in both arrays: 132 gives index 1, so level byte 8
            // and progress bit 17.
            level = p.upgrade_levels[kLevel[code - 131]];
            busy = kBusy[code - 131];
            break;
        }
        default:
            return false;
    }
    return level == 0 && !bit_set(p.alow_upgrades_researching, busy);
}

// The spell research is neither done nor running.
bool spell_open(const World& w, std::uint8_t player, std::uint8_t code, std::uint8_t item) {
    const world::Player& p = w.players[player];
    // Codes 145 and 146 build on bit 20, the same research that makes choose_troop pick the higher
    // class 3 type.
    if ((code == 145 || code == 146) && !(p.alow_known_spells & kClass3Research)) return false;
    const std::uint32_t mask = item < w.upgrades.size() ? w.upgrades[item].mask : 0;
    return (mask & (p.alow_known_spells | p.alow_spells_researching)) == 0;
}

}  // namespace

// Goes through the codes in list order and offers each one that is wanted and open to start_job.
// It does not stop after a success, so later codes are offered as well.
void start_listed_research(World& world, std::size_t building_index,
                           std::span<const std::uint8_t> codes) {
    const std::uint8_t player = world.units[building_index].owner;
    if (player >= world::kPlayableSlots) return;
    // The side comes from the player's race here, not from the building's type as in run.
    const std::uint8_t side = world.players[player].race == 1 ? 1 : 0;
    for (const std::uint8_t c : codes) {
        if (c < kFirstCode || c > kLastCode || !training_ai::plan::wanted(world, player, c))
            continue;
        // The item table has 24 rows, for 128 to 151. Code 151 gives 151 & 31 = 23 and passes, 152
        // gives 24 and is skipped before it could index past the end.
        if ((c & 31) > 23) continue;  // the hall upgrades 152-154
        const std::uint8_t item = kResearchItem[c - kFirstCode][side];
        const bool spell = c >= kFirstSpellCode;
        if (spell ? !spell_open(world, player, c, item) : !upgrade_open(world, player, c, item))
            continue;
        // A refused job leaves the request standing and the next code is tried; the two calls
        // below run only for a started one.
        if (!economy::start_job(world, building_index, spell ? 3 : 2, item, false)) continue;
        ai_start::mark_plan_code(world, player & 7, c);
        training_ai::plan::clear_wanted(world, player, c);
    }
}

}  // namespace kh::tech
