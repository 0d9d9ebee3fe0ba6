#include "sim/start.h"

#include <fmt/format.h>

#include <algorithm>

#include "formats/pud.h"
#include "formats/tileset.h"
#include "sim/ai/ai_start.h"
#include "sim/ai/attack_ai.h"
#include "sim/ai/training_ai.h"
#include "sim/animation.h"
#include "sim/setup.h"
#include "sim/units.h"
#include "sim/victory.h"
#include "sim/world/upkeep.h"
#include "sim/world/world.h"

namespace kh::start {

std::string message(const WorldError& e) {
    struct Text {
        std::string operator()(const world_errors::BadMap& m) const {
            return fmt::format("map has {} tiles, expected {}", m.got, m.want);
        }
        std::string operator()(const world_errors::Upgrades& u) const {
            return ugrd::message(u.error);
        }
        std::string operator()(const world_errors::Restrictions& r) const {
            return alow::message(r.error);
        }
    };
    return std::visit(Text{}, e);
}

namespace {

using udta::kTypeHumanWall;
using udta::kTypeOrcWall;
using world::AnimState;
using world::kComputer;
using world::KeyRing;
using world::kNobody;
using world::kPlayableSlots;
using world::kPlayerSlots;
using world::kRescuableActive;
using world::kRescuablePassive;
using world::kRescuedPassive;
using world::MissionCarry;
using world::OwnerLists;
using world::Player;
using world::Rng;
using world::Unit;
using world::UnitAiMode;
using world::World;

constexpr std::uint8_t kMissionCircleRule = 10;  // the mission won inside the circle of power
constexpr std::uint8_t kOrcRace = 1;
constexpr std::uint8_t kLastCampaignMission = 48;

// Type ranges whose human and orc versions differ only in bit 0.
constexpr std::array<std::pair<std::uint8_t, std::uint8_t>, 5> kPairedTypes{
    {{0, 19}, {26, 33}, {38, 43}, {58, 91}, {96, 99}}};
// Mines, oil patches and platforms: they hold the map unit's amount and never guard.
constexpr std::array<std::uint8_t, 4> kResourceTypes{udta::kTypeHumanOilPlatform,
                                                     udta::kTypeOrcOilPlatform, udta::kTypeGoldMine,
                                                     udta::kTypeOilPatch};
constexpr std::uint32_t kAmountUnit = 25;       // per step of the map unit's data
constexpr std::uint32_t kDefaultAmount = 3000;  // data 0
constexpr std::int32_t kViewMargin = 7;         // tiles between the view's corner and the unit
constexpr std::int32_t kViewTiles = 14;         // tiles the start view spans

// A force with none of these bits counts as land; a worker on land counts nowhere.
constexpr std::uint32_t kNotLandForce = udta::kFlagWorker | udta::kFlagSea | udta::kFlagAir;

template <std::size_t N>
bool is_one_of(std::uint8_t t, const std::array<std::uint8_t, N>& types) {
    return std::find(types.begin(), types.end(), t) != types.end();
}

std::uint8_t orc_bit(std::uint8_t race) { return race == kOrcRace ? 1 : 0; }

// The type a map unit of type t becomes for an owner of `race`.
std::uint8_t race_adjusted(std::uint8_t t, std::uint8_t race) {
    if (t == kTypeHumanWall || t == kTypeOrcWall)
        return static_cast<std::uint8_t>(kTypeHumanWall + orc_bit(race));
    for (const auto& [first, last] : kPairedTypes) {
        if (t >= first && t <= last) return static_cast<std::uint8_t>((t & ~1u) + orc_bit(race));
    }
    return t;
}

using Grid = std::optional<std::vector<std::uint16_t>>;

std::optional<std::span<const std::uint16_t>> span_of(const Grid& grid) {
    if (!grid) return std::nullopt;
    return std::span<const std::uint16_t>(*grid);
}

// The map's tiles with its SQM and REGM grids, when it has them.
terrain::Terrain terrain_of(const pud::Pud& map, const tileset::Tileset& tileset) {
    const Grid squares = map.square_grid();
    const Grid regions = map.region_grid();
    const bool has_oil_map = map.section("OILM").has_value();
    return terrain::Terrain::create(tileset, map.tiles, span_of(squares), span_of(regions),
                                    map.width, map.height, has_oil_map);
}

// The view of the viewer's units: its hall of the highest id, else its unit of the lowest
// id; the far corner of the map when it has none.
Point view_of_units(const World& w) {
    const Unit* hall = nullptr;
    const Unit* lowest = nullptr;
    for (const Unit& u : w.units) {
        if (u.owner != w.viewer() || u.dying || u.remains_stage) continue;
        if (udta::is_hall_type(u.unit_type) && (!hall || u.id > hall->id)) hall = &u;
        if (!lowest || u.id < lowest->id) lowest = &u;
    }
    const Unit* shown = hall ? hall : lowest;
    if (!shown) return {-kViewMargin, -kViewMargin};
    return {shown->tile.x - kViewMargin, shown->tile.y - kViewMargin};
}

std::int32_t clamp_view(std::int32_t c, std::uint16_t dimension) {
    return std::clamp(c, 0, std::max<std::int32_t>(dimension, kViewTiles) - kViewTiles);
}

// Slot j's record as the set-up seats it, with the allowance words of its slot and the
// map's AI script choice.
Player seated_player(std::uint8_t j, const setup::WorldSetup& setup, const alow::Alow& allowances,
                     std::span<const std::uint8_t> ai_scripts) {
    Player p = Player::initial(j);
    p.gold = setup.resources[j][0];
    p.lumber = setup.resources[j][1];
    p.oil = setup.resources[j][2];
    p.race = setup.races[j];
    p.owner_code = setup.owners[j];
    p.ai_script = j < ai_scripts.size() ? ai_scripts[j] : 0;
    const auto words = allowances.slot_words(j);
    p.alow_units = words[0];
    p.alow_known_spells = words[1];
    p.alow_spells = words[2];
    p.alow_spells_researching = words[3];
    p.alow_upgrades = words[4];
    p.alow_upgrades_researching = words[5];
    return p;
}

// Each slot's spells and upgrade levels, for the next mission of the campaign.
void carry_mission(World& w) {
    std::array<MissionCarry, kPlayerSlots> carry;
    for (std::size_t j = 0; j < kPlayerSlots; ++j) {
        carry[j] = {w.players[j].alow_known_spells, w.players[j].upgrade_levels};
    }
    w.mission_carry = carry;
}

struct Placement {
    bool one_worker = false;
    bool circle_test = false;
    std::optional<Point> start_view;
};

// One record of the map's UNIT section.
void place_map_unit(World& w, const pud::PudUnit& pu, const setup::WorldSetup& setup,
                    Placement& placing) {
    const std::uint8_t t = pu.unit_type;
    const std::uint8_t o = pu.owner;
    const auto d = static_cast<std::uint8_t>(pu.data);  // the high byte is unused
    if (o >= kPlayerSlots) return;
    Player& owner = w.players[o];
    const std::uint8_t code = owner.owner_code;
    if (code == kNobody) return;
    if (placing.circle_test && t == udta::kTypeCircleOfPower) {
        w.objective_area = w.terrain.area_at(pu.x, pu.y);
    }
    const bool start = t == udta::kTypeHumanStart || t == udta::kTypeOrcStart;
    if (code != kRescuedPassive) {
        if (start && o == setup.local_slot) {
            placing.start_view =
                Point{std::max(pu.x - kViewMargin, 0), std::max(pu.y - kViewMargin, 0)};
        }
        // One worker per start location and nothing else, or everything but the start
        // locations.
        if (start != placing.one_worker) return;
    }

    // A start location places the owner's first worker.
    std::uint8_t placed =
        start ? (owner.race == kOrcRace ? udta::kTypeOrcWorker : udta::kTypeHumanWorker)
              : race_adjusted(t, owner.race);
    std::uint32_t amount = 0;
    bool may_guard = true;
    if (!start && is_one_of(placed, kResourceTypes)) {
        amount = d == 0 ? kDefaultAmount : d * kAmountUnit;
        may_guard = false;
    }

    const auto id = units::spawn_unit(w, placed, o, pu.x, pu.y, amount);
    if (!id) return;
    const std::size_t index = *w.unit_index(*id);
    Unit& unit = w.units[index];
    unit.active = d != 0 && may_guard;
    const std::uint32_t flags = w.unit_type(placed).flags;
    if (unit.active && (flags & udta::kFlagCanAttack) && !(flags & udta::kFlagWorker) &&
        (flags & udta::kFlagMobile)) {
        attack_ai::acquire_target(w, index, UnitAiMode::Guard, unit.tile);
    }
    if (udta::is_hall_type(placed)) owner.has_hall = true;
}

}  // namespace

void measure_type_tables(World& w) {
    if (!w.scripts) return;
    w.attack_intervals.clear();
    for (std::uint32_t t = 0; t < udta::kUnitTypeCount; ++t) {
        w.attack_intervals.push_back(
            animation::attack_interval(*w.scripts, static_cast<std::uint8_t>(t)));
    }
    w.move_steps = animation::collect_animation_steps(*w.scripts, 0, udta::kUnitTypeCount);
}

std::expected<World, WorldError> create(const pud::Pud& map, const tileset::Tileset& tileset,
                                        std::vector<udta::UnitType> unit_types,
                                        std::vector<ugrd::Upgrade> upgrade_rows,
                                        std::shared_ptr<const script::UnitScripts> scripts,
                                        const setup::WorldSetup& setup) {
    const std::uint64_t want = std::uint64_t{map.width} * map.height;
    if (map.tiles.size() != want) {
        return std::unexpected(world_errors::BadMap{map.tiles.size(), want});
    }

    World w =
        World::with_tables(terrain_of(map, tileset), std::move(unit_types), std::move(scripts), 0);
    measure_type_tables(w);
    // The blocks are judged by the map's own terrain, before any unit stands on it.
    w.sector_map.grid.clear();
    attack_ai::threat_grid(w.terrain, w.sector_map.blocks_per_row, 0,
                           w.sector_map.blocks_per_row * w.sector_map.blocks_per_row,
                           w.sector_map.grid);
    const setup::GameSpec& spec = setup.spec;
    const setup::CustomGame* custom = spec.custom();
    const std::optional<std::uint8_t> entry = spec.campaign_entry();
    w.rng = Rng(setup.rng);
    w.rules.enhanced = spec.enhanced;
    w.rules.multiplayer = setup.from_lobby;
    if (!spec.enhanced) w.set_table_sizes(false);
    if (custom) w.fog_of_war = custom->fog;

    w.upgrades = std::move(upgrade_rows);
    if (const auto section = map.section("UGRD")) {
        auto own = ugrd::Ugrd::from_section(*section);
        if (!own) return std::unexpected(world_errors::Upgrades{own.error()});
        if (*own) w.upgrades = std::move(**own);
    }
    alow::Alow allowances = alow::default_allowances(entry);
    if (const auto section = map.section("ALOW"); section && !section->empty()) {
        auto parsed = alow::Alow::parse(*section);
        if (!parsed) return std::unexpected(world_errors::Restrictions{parsed.error()});
        allowances = *parsed;
    }

    const auto allies = setup::alliance_masks(setup);
    const bool hall_start = spec.enhanced ? !setup.from_lobby : true;
    for (std::uint8_t j = 0; j < kPlayerSlots; ++j) {
        w.players[j] = seated_player(j, setup, allowances, map.aipl());
        w.players[j].allies = allies[j];
        w.players[j].has_hall = hall_start;
    }
    w.vision.viewer = setup.local_slot;

    Placement placing;
    if (entry) {
        w.objective = victory::mission_objective(*entry);
        placing.circle_test =
            w.objective.kind == victory::Objective::Mission && w.objective.b == kMissionCircleRule;
    } else {
        placing.one_worker = custom->one_worker;
    }
    w.placing_map_units = true;
    for (const pud::PudUnit& pu : map.units) place_map_unit(w, pu, setup, placing);
    w.placing_map_units = false;

    // Rescuable slots become what they act as once their units know they are rescuable.
    for (Player& p : w.players) {
        if (p.owner_code == kRescuablePassive) p.owner_code = kRescuedPassive;
        if (p.owner_code == kRescuableActive) p.owner_code = kComputer;
    }

    const Point view = placing.start_view.value_or(view_of_units(w));
    w.view.start_views.fill({clamp_view(view.x, map.width), clamp_view(view.y, map.height)});
    w.view.view_style = setup.local_race;
    w.view.view_flag = (entry == kLastCampaignMission) || setup.local_race == kOrcRace;

    if (entry) {
        carry_mission(w);
        w.campaign_entry = entry;
        victory::mission_setup(w);
    }
    return w;
}

void warm_up(World& world) {
    world.step({});
    world.step({});
    world.tick = 0;
}

namespace {

// A computer slot's living, finished forces that stand idle: land, sea, air.
std::array<std::uint32_t, 3> idle_forces(const World& w, std::uint8_t slot) {
    std::array<std::uint32_t, 3> out{};
    for (const Unit& u : w.units) {
        if (u.owner != slot || u.hit_points == 0 || u.dying || u.active || u.construction) {
            continue;
        }
        const std::uint32_t flags = w.unit_type(u.unit_type).flags;
        if (!(flags & udta::kFlagCanAttack) || !(flags & udta::kFlagMobile)) continue;
        if (!(flags & kNotLandForce)) {
            ++out[0];
        } else if (flags & udta::kFlagSea) {
            ++out[1];
        } else if (flags & udta::kFlagAir) {
            ++out[2];
        }
    }
    return out;
}

// Adds each computer slot's training counts and idle forces to its running totals.
void count_computer_forces(World& w) {
    for (std::uint8_t i = 0; i < kPlayableSlots; ++i) {
        if (w.players[i].owner_code != kComputer) continue;
        const training_ai::TrainCounts counts = training_ai::count_units(w, i);
        for (std::size_t k = 0; k < w.ai_totals[i].size(); ++k) w.ai_totals[i][k] += counts[k];
        const auto forces = idle_forces(w, i);
        for (std::size_t k = 0; k < forces.size(); ++k) w.ai_counts[i][k] += forces[k];
    }
}

void renumber_units(World& w) {
    for (Unit& u : w.units) {
        u.serial = static_cast<std::uint32_t>(u.key) + 1;
        u.anim_state = AnimState::Free;
        // A corpse keeps no rule word or progress across a restore.
        if (u.unit_type == udta::kTypeCorpse) {
            u.rule_opt_word.reset();
            u.build_progress = 0;
        }
    }
    w.next_serial = static_cast<std::uint32_t>(w.owner_lists.unit_capacity + 26);
}

// Every ring by key, the highest at the front.
void sort_key_rings(OwnerLists& lists) {
    for (KeyRing& ring : lists.rings) {
        std::vector<std::uint16_t> keys = ring.keys();
        std::sort(keys.begin(), keys.end(), std::greater<>());
        ring.assign(keys);
    }
}

// The ids of existing units by pixel row. Inserting them in (key, id) order, each before
// the first entry whose row is not above its own, leaves rows ascending and equal rows in
// descending (key, id) order: one sort gives the same list.
void rebuild_draw_order(World& w) {
    struct Entry {
        std::int32_t row;
        std::uint16_t key;
        std::uint32_t id;
    };
    std::vector<Entry> entries;
    for (const std::uint32_t id : w.draw_order) {
        if (const Unit* u = w.find_unit(id)) entries.push_back({world::draw_row(*u), u->key, id});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& p, const Entry& q) {
        if (p.row != q.row) return p.row < q.row;
        return std::pair(p.key, p.id) > std::pair(q.key, q.id);
    });
    std::vector<std::uint32_t>& order = w.draw_order.edit();
    order.clear();
    for (const Entry& e : entries) order.push_back(e.id);
}

}  // namespace

void begin_play(World& world) {
    world.tick = 0;
    world.paused = false;
    world.victory_countdown = 1;
    if (world.objective.kind == victory::Objective::Decided)
        world.objective = world.saved_objective;
    world.saved_objective = victory::Objective{};
    world.vision.refresh_countdown = 1;
    world.sector_map.countdown = 1;
    count_computer_forces(world);
    ai_start::remark_plans(world);
    renumber_units(world);
    sort_key_rings(world.owner_lists);
    rebuild_draw_order(world);
}

}  // namespace kh::start
