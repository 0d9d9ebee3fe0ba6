/*
 * Builds worlds from game data, plays them with pseudo-random commands and checks the result for
 * broken invariants. Game files are read and parsed into a GameFiles, from which start_game makes
 * a world with its computer players running. A CommandGenerator then looks at that world before a
 * step and returns the commands for it, and world_faults can inspect the world after the step. The
 * generator's state is the one source of chance here, so the number and order of its draws must
 * stay fixed for a seed to repeat a game.
 */
#include "testkit/whole_game.h"

#include <fmt/format.h>

#include <array>
#include <limits>
#include <map>
#include <set>
#include <utility>

#include "base/result.h"
#include "sim/ai/ai_start.h"
#include "sim/save/state_hash.h"
#include "sim/setup.h"
#include "sim/start.h"
#include "sim/world/world.h"
#include "testkit/game_data.h"
#include "testkit/temp_dir.h"

namespace kh::testkit {
namespace {

using world::Command;
using world::Unit;
using world::World;

// Turns a reader's typed error into text with the file name in front, so that readers with
// different error types can be chained in one function. It needs a message overload for E.
template <class T, class E>
std::expected<T, std::string> named(std::string_view file, std::expected<T, E> r) {
    if (!r) return std::unexpected(fmt::format("{}: {}", file, message(r.error())));
    return std::move(*r);
}

std::expected<install::FileBytes, std::string> read(install::GameData& data,
                                                    std::string_view name) {
    return named(name, data.read(name));
}

}  // namespace

// Reads and parses one file after the other and gives up at the first failure, whose text comes
// from named. A GameFiles is therefore returned complete or not at all.
std::expected<GameFiles, std::string> read_game_files(install::GameData& data,
                                                      std::string_view map_name) {
    GameFiles g;
    g.unit_types =
        KH_TRY(named(kUnitDataName, udta::Udta::parse(KH_TRY(read(data, kUnitDataName)))));
    g.upgrades = KH_TRY(named(kUpgradesName, ugrd::Ugrd::parse(KH_TRY(read(data, kUpgradesName)))));
    g.scripts = std::make_shared<const script::UnitScripts>(
        KH_TRY(named(kScriptName, script::UnitScripts::parse(KH_TRY(read(data, kScriptName))))));
    g.ai = std::make_shared<const aiscript::AiScripts>(
        KH_TRY(named(kAiName, aiscript::AiScripts::create(KH_TRY(read(data, kAiName))))));
    const install::FileBytes map_file = KH_TRY(read(data, map_name));
    // The raw bytes stay beside the parsed map because a replay identifies its map by a hash over
    // them.
    g.map_file.assign(map_file.begin(), map_file.end());
    g.map = KH_TRY(named(map_name, pud::Pud::parse(g.map_file)));
    // The map's era picks the tileset, so this has to come after the map is parsed.
    g.tileset = KH_TRY(named("tileset", data.load_tileset(static_cast<std::uint8_t>(g.map.era))));
    return g;
}

// The games are loaded on the first call and kept in a local static, whose initialization the
// language runs once even with several threads calling. The returned reference stays good until
// the program's static objects are destroyed.
const GameFiles& synthetic_game(std::uint16_t side) {
    struct Loaded {
        std::map<std::uint16_t, GameFiles> maps;
        Loaded() {
            // Declared before data, so it is destroyed after it: the folder is removed once the
            // reader on it has gone. Both end with this constructor, and what remains is the
            // parsed GameFiles.
            TempDir folder;
            write_game_folder(folder.path());
            auto data =
                install::GameData::open(std::make_unique<install::FolderSource>(folder.path()));
            KH_VERIFY_THAT(data.has_value(), "the synthetic game folder opens");
            for (const auto& [s, name] : {std::pair{std::uint16_t{64}, kSmallMapName},
                                          std::pair{std::uint16_t{128}, kLargeMapName}}) {
                auto files = read_game_files(*data, name);
                KH_VERIFY_THAT(files.has_value(), "the synthetic game reads back");
                maps.emplace(s, std::move(*files));
            }
        }
    };
    static const Loaded loaded;
    const auto it = loaded.maps.find(side);
    // 64 and 128 are the sides held; another value stops here instead of returning a reference to
    // nothing.
    KH_VERIFY(it != loaded.maps.end());
    return it->second;
}

// Goes from setup to world to running players in a fixed order. The owner of slot 0 is settled
// before the world is created from the setup, and the computer players are started before the
// warm-up runs. The options' seed feeds the setup, so equal files and options begin equal games.
World start_game(const GameFiles& files, const GameOptions& options) {
    auto setup = setup::spec_game_setup(files.map, setup::GameSpec::custom_default(), options.seed);
    KH_VERIFY(setup.has_value());
    if (!options.person) setup->owners[0] = world::kComputer;
    auto built = start::create(files.map, files.tileset, files.unit_types, files.upgrades,
                               files.scripts, *setup);
    KH_VERIFY_THAT(built.has_value(), "the synthetic map builds a world");
    World w = std::move(*built);
    w.vision.viewer = options.viewer;
    ai_start::start_computer_players(w, files.ai);
    start::warm_up(w);
    return w;
}

// Hashes are taken after a step, so the starting state is not in the sequence: the first belongs
// to tick 100, the last to tick 3000, 30 in all. A change to the generator's weights, draws or
// draw order changes the commands and with them these hashes, even when the rules of the game stay
// the same.
std::vector<std::uint64_t> golden_game_hashes() {
    World w = start_game(synthetic_game(64), {.seed = 1});
    CommandGenerator person(1, 0);
    std::vector<std::uint64_t> out;
    while (w.tick < kGoldenTicks) {
        w.step(person.next(w));
        if (w.tick % kGoldenEvery == 0) out.push_back(save::state_hash(w));
    }
    return out;
}

// ---- The command generator

namespace {

// How often each variant is drawn, by variant number. Pausing, cheating and leaving the game
// are drawn rarely so that most of the game is played.
constexpr std::array<std::uint8_t, world::kCommandVariantCount> kWeights = {
    8, 4, 6, 5, 2, 3, 2, 3, 6, 2,  // Move .. ReturnGoods
    6, 5, 3, 2, 5, 3, 2, 2, 1, 2,  // Attack .. CancelProduction
    3, 4, 6, 4, 2, 2, 1, 0, 1, 0,  // Cast .. Cheat
    0, 0, 0, 1, 2, 4, 1, 1, 1,     // Surrender .. UnflagSelection
};
// These are variant numbers and have to match the cases in command(). Their weights above are
// zero, as are those of the two variants after kSurrender, so variant() reaches them through its
// rare first draw and not through the weighted one.
constexpr std::size_t kPause = 27;
constexpr std::size_t kCheat = 29;
constexpr std::size_t kSurrender = 30;  // Leave and DropPlayer follow

}  // namespace

// Multiplying by an odd constant modulo 2^64 maps different seeds to different states, and the
// added one gives seed 0 the state 1.
CommandGenerator::CommandGenerator(std::uint64_t seed, std::uint8_t player, Departures departures)
    : state_(seed * 0x9e3779b97f4a7c15ull + 1), player_(player), departures_(departures) {}

// The state moves on before the bound is looked at, so a call with bound 0 or 1 still uses up a
// draw. Bound 0 returns 0 and avoids a division by zero.
std::uint32_t CommandGenerator::draw(std::uint32_t bound) {
    // splitmix64
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    return bound == 0 ? 0 : static_cast<std::uint32_t>(z % bound);
}

// True for draws 0 to percent - 1: chance(35) holds for 0 to 34, chance(0) never and chance(100)
// always.
bool CommandGenerator::chance(std::uint32_t percent) { return draw(100) < percent; }

std::size_t CommandGenerator::variant() {
    // One draw in a few thousand pauses, cheats or leaves the game.
    switch (draw(4000)) {
        case 0:
            return kPause;
        case 1:
        case 2:
            return kCheat;
        case 3:
            // The roll falls through to the weighted draw below, where the three departures have
            // weight zero, so Never cannot yield one.
            if (departures_ == Departures::Never) break;
            return kSurrender + draw(3);  // Surrender, Leave or DropPlayer
        default:
            break;
    }
    // Picks a variant by walking the weights, which add up to 105. With r = 13, variant 0 takes
    // off 8 and leaves 5, variant 1 takes off 4 and leaves 1, and 1 is below the 6 of variant 2,
    // so Follow is drawn. A zero weight is never picked, since the unsigned r cannot be below it.
    std::uint32_t total = 0;
    for (const std::uint8_t w : kWeights) total += w;
    std::uint32_t r = draw(total);
    for (std::size_t v = 0; v < kWeights.size(); ++v) {
        if (r < kWeights[v]) return v;
        r -= kWeights[v];
    }
    // Not reached while the total is above zero, because r is smaller than the sum of the weights.
    return 0;
}

// Gives zero to three commands and advances the generator, so a game that is to be repeated must
// call it the same number of times with the same worlds. The world is only read.
std::vector<Command> CommandGenerator::next(const World& world) {
    std::vector<Command> out;
    const std::uint32_t n = draw(4);
    for (std::uint32_t i = 0; i < n; ++i) out.push_back(command(world, variant()));
    return out;
}

// Draws 70 in 100 from the player's own units, 15 from the whole list, 10 from the ids below
// next_unit_id and 5 from ids outside that range or zero. A kind that finds no unit falls through
// to the next test, so a player without units gets someone else's, and an empty world gives a
// plain number.
std::uint32_t CommandGenerator::unit_id(const World& world) {
    const std::uint32_t kind = draw(100);
    if (kind < 70) {  // one of our own
        std::vector<std::uint32_t> own;
        for (const Unit& u : world.units)
            if (u.owner == player_) own.push_back(u.id);
        if (!own.empty()) return own[draw(static_cast<std::uint32_t>(own.size()))];
    }
    if (kind < 85 && !world.units.empty())  // anyone's
        return world.units[draw(static_cast<std::uint32_t>(world.units.size()))].id;
    if (kind < 95) return draw(std::max<std::uint32_t>(world.next_unit_id, 1));  // often dead
    // The offset is drawn whether or not its entry is picked, so this branch costs the same two
    // draws for all three outcomes.
    const std::uint32_t unknown[] = {0, world.next_unit_id + draw(50),
                                     std::numeric_limits<std::uint32_t>::max()};
    return unknown[draw(3)];
}

// Four in 100 lists are empty, four hold 200 to 399 ids and the rest one to four. The ids are
// drawn independently, so a list can name a unit twice.
std::vector<std::uint32_t> CommandGenerator::unit_ids(const World& world) {
    const std::uint32_t kind = draw(100);
    std::uint32_t count = 1 + draw(4);
    if (kind < 4) count = 0;
    if (kind >= 96) count = 200 + draw(200);  // overlong
    std::vector<std::uint32_t> ids;
    for (std::uint32_t i = 0; i < count; ++i) ids.push_back(unit_id(world));
    return ids;
}

std::optional<std::uint32_t> CommandGenerator::target(const World& world) {
    if (chance(35)) return std::nullopt;
    return unit_id(world);
}

Point CommandGenerator::point(const World& world) {
    const std::int32_t w = world.terrain.width;
    const std::int32_t h = world.terrain.height;
    const std::uint32_t kind = draw(100);
    if (kind < 60) {  // near one of our units
        // unit_id may return a foreign or unknown id, hence the four tries. When all fail, kind is
        // still below 90 and the point comes from anywhere on the map.
        for (int tries = 0; tries < 4; ++tries) {
            const Unit* u = world.find_unit(unit_id(world));
            if (!u || u->owner != player_) continue;
            // draw(17) - 8 lies between -8 and 8, so a unit near the edge can give a point off the
            // map. The braces make x be drawn before y.
            return {u->tile.x + static_cast<std::int32_t>(draw(17)) - 8,
                    u->tile.y + static_cast<std::int32_t>(draw(17)) - 8};
        }
    }
    if (kind < 90)
        return {static_cast<std::int32_t>(draw(static_cast<std::uint32_t>(w))),
                static_cast<std::int32_t>(draw(static_cast<std::uint32_t>(h)))};
    constexpr std::int32_t kLow = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kHigh = std::numeric_limits<std::int32_t>::max();
    // Starts just past the edges, such as x = 64 on a map 64 wide, and goes on to the ends of the
    // 32-bit range. The bound of the draw below is the number of entries and changes with them.
    const Point off[] = {{-1, 5},      {5, -3},        {w, 2},    {3, h + 4}, {-30000, 30000},
                         {kLow, kLow}, {kHigh, kHigh}, {kLow, 3}, {4, kHigh}, {kHigh, kLow}};
    return off[draw(10)];
}

// Builds the command with variant number v. The arguments are drawn inside braced initializers,
// which C++ evaluates left to right; with parentheses the order would be left to the compiler and
// one seed could give different games. A new variant needs its own case and a weight: without a
// case it becomes UnflagSelection, without a weight it counts as zero.
Command CommandGenerator::command(const World& world, std::size_t v) {
    namespace c = world::commands;
    const std::uint8_t p = player_;
    // Bounds go up to 256, whose largest draw, 255, still fits the byte.
    const auto u8 = [&](std::uint32_t bound) { return static_cast<std::uint8_t>(draw(bound)); };
    const auto building_type = [&] {
        // Nine in ten are among the 47 types from kTypeFirstBuilding on; the rest may be any byte,
        // so units and unknown types also turn up.
        return chance(90) ? static_cast<std::uint8_t>(udta::kTypeFirstBuilding + draw(47))
                          : u8(256);
    };
    switch (v) {
        case 0:
            return c::Move{p, unit_ids(world), point(world)};
        case 1:
            return c::Stop{p, unit_ids(world)};
        case 2:
            return c::Follow{p, unit_ids(world), unit_id(world)};
        case 3:
            return c::Train{p, unit_id(world), chance(85) ? u8(58) : u8(256)};
        case 4:
            return c::UpgradeBuilding{p, unit_id(world), building_type()};
        case 5:
            return c::Research{p, unit_id(world), u8(64)};
        case 6:
            return c::ResearchSpell{p, unit_id(world), u8(40)};
        case 7:
            return c::Board{p, unit_ids(world), unit_id(world)};
        case 8:
            return c::Harvest{p, unit_ids(world), target(world), point(world)};
        case 9:
            return c::ReturnGoods{p, unit_ids(world)};
        case 10:
            return c::Attack{p, unit_ids(world), target(world), point(world)};
        case 11:
            return c::AttackMove{p, unit_ids(world), point(world)};
        case 12:
            return c::Patrol{p, unit_ids(world), point(world)};
        case 13:
            return c::StandGround{p, unit_ids(world)};
        case 14:
            return c::Build{p, unit_id(world), building_type(), point(world)};
        case 15:
            return c::AttackGround{p, unit_ids(world), point(world)};
        case 16:
            return c::Demolish{p, unit_ids(world), target(world), point(world)};
        case 17:
            return c::Unload{p, unit_ids(world), target(world), point(world)};
        case 18:
            return c::CancelBuilding{p, unit_id(world)};
        case 19:
            return c::CancelProduction{p, unit_id(world)};
        case 20:
            return c::Cast{p, unit_id(world), u8(40), target(world), point(world)};
        case 21: {
            std::vector<std::uint16_t> keys;
            // Select carries unit keys where the other commands carry ids, so the ids are
            // translated here. An id that finds no unit becomes a random key, which may or may not
            // belong to one.
            for (const std::uint32_t id : unit_ids(world)) {
                const Unit* u = world.find_unit(id);
                keys.push_back(u ? u->key : static_cast<std::uint16_t>(draw(0x10000)));
            }
            return c::Select{p, std::move(keys)};
        }
        case 22:
            return c::SmartOrder{p, target(world), point(world)};
        case 23:
            return c::OrderSelection{p, u8(40), target(world), point(world)};
        case 24:
            return c::AssignGroup{p, u8(12)};
        case 25:
            return c::RecallGroup{p, u8(12)};
        case 26:
            return c::SetSpeed{p, u8(8)};
        case 27:
            return c::Pause{p};
        case 28:
            return c::UnloadPassenger{p, unit_id(world), u8(12)};
        case 29:
            // Sets exactly one bit; the draw ends at 31, which keeps the shift within the 32-bit
            // width.
            return c::Cheat{p, std::uint32_t{1} << draw(32)};
        case 30:
            return c::Surrender{p};
        case 31:
            return c::Leave{p};
        case 32:
            return c::DropPlayer{p, u8(3)};
        case 33:
            return c::Resume{p};
        case 34:
            return c::SetRallyPoint{p, unit_id(world), target(world), point(world)};
        case 35: {
            std::size_t inner = variant();
            // A queued command inside another becomes a Move, which keeps the nesting at one level
            // and ends the recursion. The other variants stay as drawn, so a departure can also
            // arrive queued.
            if (inner == world::kQueuedIndex) inner = 0;
            return c::Queued{p, world::InnerCommand(command(world, inner))};
        }
        case 36: {
            std::array<std::uint8_t, 8> allies{};
            for (auto& a : allies) a = chance(20) ? 1 : 0;
            return c::SetDiplomacy{p, allies, u8(256), chance(50)};
        }
        case 37:
            return c::FlagSelection{p};
        default:
            return c::UnflagSelection{p};
    }
}

// ---- The invariant check

std::vector<std::string> world_faults(const World& w) {
    // Faults are collected and the checks go on, so one broken unit may be reported by several of
    // them. An empty result means that none of them found anything.
    std::vector<std::string> out;
    const auto fault = [&](std::string text) { out.push_back(std::move(text)); };

    // The unit list and the id map.
    const auto& keys = w.units.unit_keys();
    for (std::size_t i = 0; i < w.units.size(); ++i) {
        const Unit& u = w.units[i];
        // The list has to be ordered by key, and both the id map and unit_index have to lead back
        // to the same unit.
        if (i > 0 && w.units[i - 1].key > u.key)
            fault(fmt::format("unit {} at {} has key {} below its predecessor's", u.id, i, u.key));
        const auto it = keys.find(u.id);
        if (it == keys.end() || it->second != u.key)
            fault(fmt::format("unit {} (key {}) is not in the id map under its key", u.id, u.key));
        if (w.unit_index(u.id) != i) fault(fmt::format("unit {} is not found at its index", u.id));
    }

    // Occupant cells.
    const auto check_cells = [&](const world::OccupantGrid& grid, bool air) {
        for (std::size_t i = 0; i < grid.size(); ++i) {
            if (!grid[i]) continue;
            // Cells are stored row by row: on a map 64 wide, index 200 is x = 8, y = 3.
            const auto x = static_cast<std::int32_t>(i % w.terrain.width);
            const auto y = static_cast<std::int32_t>(i / w.terrain.width);
            const Unit* u = w.find_unit(*grid[i]);
            if (!u || u->is_removed()) {
                fault(fmt::format("{} cell ({}, {}) names unit {}, which is gone",
                                  air ? "air" : "ground", x, y, *grid[i]));
                continue;
            }
            // The far edges are exclusive: a 2 x 2 unit at (10, 5) covers x 10 to 11 and y 5 to 6.
            const bool covers = x >= u->tile.x && y >= u->tile.y && x < u->tile.x + u->width &&
                                y < u->tile.y + u->height;
            // A unit of the Air layer belongs in the air grid and any other in the ground grid, so
            // a cell in the wrong grid is a fault even at the right place.
            if (!covers || (u->layer == world::Layer::Air) != air)
                fault(fmt::format("{} cell ({}, {}) names unit {} of type {} standing at ({}, {})",
                                  air ? "air" : "ground", x, y, u->id, u->unit_type, u->tile.x,
                                  u->tile.y));
        }
    };
    check_cells(w.ground_occupants, false);
    check_cells(w.air_occupants, true);

    // Owner rings: every key once, each unit's in its owner's ring.
    std::map<std::uint16_t, std::uint8_t> ring_of;
    std::uint64_t total = 0;
    for (std::uint8_t r = 0; r < w.owner_lists.rings.size(); ++r) {
        for (const std::uint16_t k : w.owner_lists.rings[r].keys()) {
            ++total;
            // emplace leaves the first entry in place when the key is already there, so ring_of[k]
            // names the ring it was first seen in. The total counts the repeat too, and a repeat
            // that hides a missing key is still reported here.
            if (!ring_of.emplace(k, r).second)
                fault(fmt::format("key {} is in rings {} and {}", k, ring_of[k], r));
        }
    }
    if (total != w.owner_lists.unit_capacity)
        fault(fmt::format("the rings hold {} keys of {}", total, w.owner_lists.unit_capacity));
    for (const Unit& u : w.units) {
        if (u.is_removed()) continue;
        // A key found in no ring is reported as ring -1.
        const auto it = ring_of.find(u.key);
        if (it == ring_of.end() || it->second != u.owner)
            fault(fmt::format("unit {} of owner {} has key {} in ring {}", u.id, u.owner, u.key,
                              it == ring_of.end() ? -1 : it->second));
    }

    // Stocks never wrapped.
    for (std::size_t s = 0; s < w.players.size(); ++s) {
        const world::Player& p = w.players[s];
        // Stocks are unsigned, so taking 10 from 5 would leave 4294967291. A value above
        // 2147483647 is read as such a wrap.
        for (const std::uint32_t v : {p.gold, p.lumber, p.oil})
            if (v > std::uint32_t{std::numeric_limits<std::int32_t>::max()})
                fault(fmt::format("player {} has a stock of {}", s, v));
    }

    // The missile table.
    if (w.missiles.size() != w.missile_limit)
        fault(
            fmt::format("{} missile slots, the table has {}", w.missiles.size(), w.missile_limit));

    // No unit is inside or aboard a unit that is gone.
    for (const Unit& u : w.units) {
        if (u.is_removed() || u.dying) continue;
        const world::OrderKind k = u.order.kind();
        if (k != world::OrderKind::InsideBuilding && k != world::OrderKind::Aboard) continue;
        // Aboard names its ship in a; InsideBuilding its building in b, when a says it has one.
        const bool aboard = k == world::OrderKind::Aboard;
        const std::optional<std::uint32_t> host_id =
            aboard ? std::optional(u.order.a) : u.order.unit_ab();
        // An InsideBuilding order may name no building, and then there is nothing to look up.
        if (!host_id) continue;
        const Unit* host = w.find_unit(*host_id);
        if (!host || host->is_removed())
            fault(fmt::format("unit {} is {} unit {}, which is gone", u.id,
                              aboard ? "aboard" : "inside", *host_id));
    }
    return out;
}

}  // namespace kh::testkit
