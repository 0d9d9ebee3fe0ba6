#include "testkit/battle_game.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

#include "base/result.h"
#include "sim/ai/ai_start.h"
#include "sim/save/state_hash.h"
#include "sim/setup.h"
#include "sim/spells.h"
#include "sim/start.h"
#include "sim/terrain.h"
#include "sim/units.h"
#include "sim/world/world.h"

namespace kh::testkit {
namespace {

using world::Command;
using world::Layer;
using world::Unit;
using world::World;
namespace c = world::commands;

// One round of each side's army, human types; the orc side takes the type after each.
constexpr std::array<std::uint8_t, 25> kArmyRound = {
    0,  0,  0,  0,  0, 0,  // footmen
    8,  8,  8,  8,         // archers
    6,  6,  18, 20,        // knights, a ranger, a hero
    4,  4,                 // catapults
    10, 10, 24, 12,        // casters
    30, 32, 38,            // ships
    22, 42,                // flyers
};

// Where a side's units of a layer stand at the start: a block of tiles, filled row by row
// from the side's end (side 0 from the top, side 1 from the bottom). Both land armies stand
// in the land left of the lake, which the path finder's short traces cross.
struct Block {
    std::int32_t x0, y0, x1, y1;  // inclusive
    std::int32_t step;            // 2 for ships, which stand on even tiles
};

Block block_of(std::uint8_t side, Layer layer) {
    // The lake fills tiles 36-91 on both axes; land rings it.
    const Block top[3] = {{2, 17, 33, 50, 1}, {36, 36, 90, 50, 2}, {2, 17, 33, 30, 1}};
    const Block& b = top[static_cast<std::size_t>(layer)];
    if (side == 0) return b;
    // Side 1 mirrors side 0 top to bottom.
    const std::int32_t last = 127 - (b.step - 1);
    return {b.x0, last - b.y1, b.x1, last - b.y0, b.step};
}

std::uint16_t blocks_of(Layer layer) {
    switch (layer) {
        case Layer::Ground:
            return terrain::kLandMoverBlocks;
        case Layer::Sea:
            return terrain::kSeaMoverBlocks;
        case Layer::Air:
            return terrain::kAirMoverBlocks;
    }
    return terrain::kOffMap;
}

bool fits(const World& w, std::int32_t x, std::int32_t y, std::int32_t side, Layer layer) {
    for (std::int32_t dy = 0; dy < side; ++dy)
        for (std::int32_t dx = 0; dx < side; ++dx)
            if (!w.terrain.on_map(x + dx, y + dy) ||
                (w.terrain.flags_at(x + dx, y + dy) & blocks_of(layer)) != 0)
                return false;
    return true;
}

// The tiles of each block taken so far, as a cursor into its rows.
struct Cursor {
    std::int32_t n = 0;
};

// Places one unit of `type` for `side` at the next tile of its block that fits it.
bool place_next(World& w, std::uint8_t side, std::uint8_t type, std::array<Cursor, 3>& cursors) {
    const world::UnitType& t = w.unit_type(type);
    const Layer layer = world::layer_of(t.flags);
    const Block b = block_of(side, layer);
    const std::int32_t columns = (b.x1 - b.x0) / b.step + 1;
    const std::int32_t rows = (b.y1 - b.y0) / b.step + 1;
    Cursor& cur = cursors[static_cast<std::size_t>(layer)];
    for (; cur.n < columns * rows; ++cur.n) {
        std::int32_t col = cur.n % columns;
        std::int32_t row = cur.n / columns;
        if (side == 1) row = rows - 1 - row;
        const std::int32_t x = b.x0 + col * b.step;
        const std::int32_t y = b.y0 + row * b.step;
        if (!fits(w, x, y, std::max<std::int32_t>(t.size_w, 1), layer)) continue;
        ++cur.n;
        return units::spawn_unit(w, type, side, x, y, 0).has_value();
    }
    return false;
}

bool mobile(const Unit& u) { return !u.is_building && !u.dying && !u.inside; }

std::int32_t tile_distance(const Unit& a, const Unit& b) {
    return std::max(std::abs(a.tile.x - b.tile.x), std::abs(a.tile.y - b.tile.y));
}

// The nearest living enemy of `unit` within `reach` tiles that passes `wanted`, if any.
template <class Wanted>
const Unit* nearest_enemy(const World& w, const Unit& unit, std::int32_t reach, Wanted wanted) {
    const Unit* best = nullptr;
    std::int32_t best_d = std::numeric_limits<std::int32_t>::max();
    for (const Unit& e : w.units) {
        if (e.owner > 1 || e.owner == unit.owner || e.dying || e.inside || !wanted(e)) continue;
        const std::int32_t d = tile_distance(unit, e);
        if (d <= reach && d < best_d) {
            best = &e;
            best_d = d;
        }
    }
    return best;
}

// The middle of the other side's land army, where the land and air units charge.
Point enemy_land(std::uint8_t side) { return side == 0 ? Point{18, 94} : Point{18, 33}; }
// The other side's end of the lake, where the ships charge.
Point enemy_water(std::uint8_t side) { return side == 0 ? Point{62, 84} : Point{62, 42}; }

}  // namespace

World start_battle(const GameFiles& files, std::uint32_t seed) {
    auto setup = setup::spec_game_setup(files.map, setup::GameSpec::custom_default(), seed);
    KH_VERIFY(setup.has_value());
    for (std::size_t s = 0; s < setup::kPlayable; ++s)
        setup->owners[s] = s < 2 ? world::kPerson : world::kNobody;
    setup->local_slot = 0;
    auto built = start::create(files.map, files.tileset, files.unit_types, files.upgrades,
                               files.scripts, *setup);
    KH_VERIFY_THAT(built.has_value(), "the synthetic map builds a world");
    World w = std::move(*built);
    w.vision.viewer = 0;
    ai_start::start_computer_players(w, files.ai);
    start::warm_up(w);
    for (std::uint8_t side = 0; side < 2; ++side) w.players[side].alow_known_spells = 0xffffffffu;

    std::array<std::array<Cursor, 3>, 2> cursors{};
    std::array<bool, 2> full{};
    for (std::uint32_t k = 0; k < kBattleUnitsPerSide && !(full[0] && full[1]); ++k) {
        for (std::uint8_t side = 0; side < 2; ++side) {
            if (full[side]) continue;
            const auto type = static_cast<std::uint8_t>(kArmyRound[k % kArmyRound.size()] + side);
            full[side] = !place_next(w, side, type, cursors[side]);
        }
    }
    return w;
}

std::size_t battle_units_of(const World& world, std::uint8_t side) {
    return static_cast<std::size_t>(std::count_if(
        world.units.begin(), world.units.end(),
        [&](const Unit& u) { return u.owner == side && mobile(u) && !u.is_removed(); }));
}

std::vector<Command> BattleCommander::next(const World& world) {
    std::vector<Command> out;
    if (turn_ == 0) charge(world, out);
    if (turn_ % 64 == 32) regroup(world, out);
    if (turn_ % 16 == 8) name_targets(world, out);
    if (turn_ % 16 == 0 && turn_ > 0) cast_spells(world, out);
    ++turn_;
    return out;
}

void BattleCommander::charge(const World& world, std::vector<Command>& out) const {
    c::AttackMove land{side_, {}, enemy_land(side_)};
    c::AttackMove sea{side_, {}, enemy_water(side_)};
    for (const Unit& u : world.units) {
        if (u.owner != side_ || !mobile(u)) continue;
        (u.layer == Layer::Sea ? sea : land).units.push_back(u.id);
    }
    out.emplace_back(std::move(land));
    out.emplace_back(std::move(sea));
}

// Idle units go for the enemy nearest to them that their layer can get at.
void BattleCommander::regroup(const World& world, std::vector<Command>& out) const {
    std::size_t sent = 0;
    for (const Unit& u : world.units) {
        if (u.owner != side_ || !mobile(u) || !u.order.is(world::OrderKind::Stand)) continue;
        const bool at_sea = u.layer == Layer::Sea;
        const Unit* e = nearest_enemy(world, u, 60, [&](const Unit& e) {
            return at_sea ? e.layer == Layer::Sea : e.layer != Layer::Sea;
        });
        // With none left that it can get at, it goes for any, to end the battle.
        if (!e) e = nearest_enemy(world, u, 200, [](const Unit&) { return true; });
        if (!e) continue;
        out.emplace_back(c::AttackMove{side_, {u.id}, {e->tile.x, e->tile.y}});
        if (++sent == 40) break;
    }
}

// A few ranged units, taken in turn, strike at the enemy nearest to each.
void BattleCommander::name_targets(const World& world, std::vector<Command>& out) {
    std::vector<const Unit*> ranged;
    for (const Unit& u : world.units)
        if (u.owner == side_ && mobile(u) && world.unit_type(u.unit_type).range >= 4)
            ranged.push_back(&u);
    for (std::size_t k = 0; k < std::min<std::size_t>(ranged.size(), 12); ++k) {
        const Unit& u = *ranged[(turn_ / 16 * 12 + k) % ranged.size()];
        const Unit* e = nearest_enemy(world, u, 8, [](const Unit&) { return true; });
        if (!e) continue;
        out.emplace_back(c::Attack{side_, {u.id}, e->id, {e->tile.x, e->tile.y}});
    }
}

// A few casters, taken in turn, cast one of their spells at the enemy nearest to each.
void BattleCommander::cast_spells(const World& world, std::vector<Command>& out) {
    std::vector<const Unit*> casters;
    for (const Unit& u : world.units)
        if (u.owner == side_ && mobile(u) &&
            (world.unit_type(u.unit_type).flags & udta::kFlagCaster) != 0)
            casters.push_back(&u);
    for (std::size_t k = 0; k < std::min<std::size_t>(casters.size(), 6); ++k) {
        const Unit& u = *casters[(turn_ / 16 * 6 + k) % casters.size()];
        const Unit* e = nearest_enemy(world, u, 10, [](const Unit&) { return true; });
        if (!e) continue;
        std::vector<std::uint8_t> known;
        for (std::uint8_t s = spells::kFirstSpell; s <= spells::kLastSpell; ++s)
            if (s != 38 && s != 48 && spells::is_spell(s) && spells::may_cast(world, u, s))
                known.push_back(s);
        if (known.empty()) continue;
        const std::uint8_t spell = known[(turn_ / 16 + k) % known.size()];
        const std::optional<std::uint32_t> target =
            spells::targets_unit(spell) ? std::optional(e->id) : std::nullopt;
        out.emplace_back(c::Cast{side_, u.id, spell, target, {e->tile.x, e->tile.y}});
    }
}

std::vector<std::uint64_t> battle_game_hashes() {
    World w = start_battle(synthetic_game(128), 1);
    std::array<BattleCommander, 2> sides = {BattleCommander(0), BattleCommander(1)};
    std::vector<std::uint64_t> out;
    while (w.tick < kBattleTicks) {
        std::vector<Command> commands = sides[0].next(w);
        for (Command& cmd : sides[1].next(w)) commands.push_back(std::move(cmd));
        w.step(commands);
        if (w.tick % kBattleEvery == 0) out.push_back(save::state_hash(w));
    }
    return out;
}

}  // namespace kh::testkit
