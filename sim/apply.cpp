/*
 * Carries out player commands on the world. apply_command first brings the command's point into a
 * bounded range, then visits the variant with Handler, which either acts through the helpers here
 * or passes the fields to the subsystem concerned. The helpers check ownership and state
 * themselves and drop what does not pass without reporting it, so a caller cannot tell a refused
 * command from an applied one. A Queued command wraps another and sends it through apply_command
 * again, with world.command_origin marking it as queued for the length of that call.
 */
#include "sim/apply.h"

#include <algorithm>
#include <type_traits>

#include "base/result.h"
#include "formats/udta.h"
#include "sim/build.h"
#include "sim/cheats.h"
#include "sim/diplomacy.h"
#include "sim/economy.h"
#include "sim/orders.h"
#include "sim/queue.h"
#include "sim/rally.h"
#include "sim/rescue.h"
#include "sim/select.h"
#include "sim/spells.h"
#include "sim/transport.h"
#include "sim/victory.h"
#include "sim/world/queries.h"
#include "sim/world/world.h"

namespace kh::apply {

using world::Command;
using world::CommandOrigin;
using world::GameEvent;
using world::Unit;
using world::World;

namespace {

template <class T, class... Ts>
constexpr bool one_of_v = (std::is_same_v<T, Ts> || ...);

// Both Handler and is_unit_order rely on this list. A new variant that is neither here nor in a
// Handler branch reaches the static_assert at the end of Handler, so leaving it out stops the
// build.
template <class T>
constexpr bool is_unit_order_v =
    one_of_v<T, Command::Move, Command::Stop, Command::Follow, Command::Board, Command::Harvest,
             Command::ReturnGoods, Command::Attack, Command::AttackMove, Command::Patrol,
             Command::StandGround, Command::AttackGround, Command::Demolish, Command::Unload>;

// The action a unit-order variant asks the unit's type for, if any.
template <class T>
constexpr std::optional<std::uint8_t> action_asked() {
    // Variants not named in this function, such as Move, Stop or Attack, ask for no action, and
    // orderable then skips its can_perform test for them.
    if constexpr (std::is_same_v<T, Command::Follow> || std::is_same_v<T, Command::AttackMove>)
        return select::kActAttack;
    if constexpr (std::is_same_v<T, Command::Patrol>) return select::kActPatrol;
    if constexpr (std::is_same_v<T, Command::StandGround>) return select::kActStandGround;
    if constexpr (std::is_same_v<T, Command::AttackGround>) return select::kActAttackGround;
    if constexpr (std::is_same_v<T, Command::Demolish>) return select::kActDemolish;
    return std::nullopt;
}

// A type beyond the end of the table counts as 0, which orderable takes as unable to move.
std::uint8_t move_step_of(const World& world, std::uint8_t type) {
    return type < world.move_steps.size() ? world.move_steps[type] : 0;
}

// A listed unit that may take a unit order from the player.
std::optional<std::size_t> orderable(const World& world, std::uint32_t id, std::uint8_t player,
                                     std::optional<std::uint8_t> action) {
    // Commands name units by id, and a unit may be gone by the time its command is applied; the
    // lookup then comes back empty and the id is skipped.
    const auto index = world.unit_index(id);
    if (!index) return std::nullopt;
    const Unit& unit = world.units[*index];
    if (unit.owner != player || unit.dying || unit.is_building) return std::nullopt;
    if (move_step_of(world, unit.unit_type) == 0) return std::nullopt;
    if (action && !select::can_perform(world, unit, *action)) return std::nullopt;
    return index;
}

template <class T>
void unit_order(World& world, const Command& command, const T& c) {
    // The flag is dropped before the units are looked at, so this happens even when none of them
    // can take the order.
    rescue::unflag_selection(world, c.player);
    for (const std::uint32_t id : c.units) {
        const auto index = orderable(world, id, c.player, action_asked<T>());
        if (!index) continue;
        // The landing flag is cleared before the order is worked out, so a unit that gets no order
        // from this command still loses it.
        world.units[*index].landing = false;
        const auto order = orders::order_from_command(world, *index, command);
        if (!order) continue;
        orders::give_order(world, *index, *order);
        select::note_ordered(world, id);
    }
}

// ---- Selection paths

bool accepted_action(std::uint8_t a) {
    // The action arrives as a plain number in the command. Numbers in the gaps, such as 7, 18 or
    // 28, are refused.
    return (a >= 2 && a <= 6) || (a >= 8 && a <= 17) || a == 19 || a == 23 || a == 24 || a == 27 ||
           a == 29 || (a >= 38 && a <= 56);
}

// Each selected unit gets the order that suits it, so one click can give different actions to
// different units. Unlike order_selection, a unit with no fitting action is passed over without a
// can_perform test.
void smart_order(World& world, const Command::SmartOrder& c) {
    for (const select::Target& t : select::selection_targets(world, c.player, c.at.x, c.at.y)) {
        Unit& unit = world.units[t.index];
        // The selection can hold units of another owner, which must not obey, and a unit must not
        // be made its own target.
        if (unit.owner != c.player || (c.target && unit.id == *c.target)) continue;
        const std::uint8_t type = unit.unit_type;
        // The size test has to come first, because unit_type(type) is only reached for a type
        // inside the table.
        const bool mobile = type < world.unit_types.size() &&
                            (world.unit_type(type).flags & udta::kFlagMobile) != 0 &&
                            type < udta::kTypeFirstBuilding;
        if (!mobile) continue;
        // The choice of action looks at the point clicked, while the order itself goes to t.x and
        // t.y, the unit's own place from the target list.
        const auto action =
            select::order_for_unit(world, t.index, c.player, c.target, c.at.x, c.at.y);
        if (!action) continue;
        // Under the enhanced rules a new order discards what the unit would have resumed. This
        // waits until an action is found, so a unit that gets no order keeps it.
        if (world.rules.enhanced) unit.resume.reset();
        select::issue_to_unit(world, t.index, *action, c.target, t.x, t.y);
    }
}

void order_selection(World& world, const Command::OrderSelection& c) {
    // Action and point are checked before anything changes, so a bad command leaves even the
    // rescue flag alone. Valid coordinates run from 0 to width - 1 and height - 1.
    if (!accepted_action(c.action) || c.at.x < 0 || c.at.y < 0 || c.at.x >= world.terrain.width ||
        c.at.y >= world.terrain.height) {
        return;
    }
    rescue::unflag_selection(world, c.player);
    for (const select::Target& t : select::selection_targets(world, c.player, c.at.x, c.at.y)) {
        // The list is taken once; units it names stay in place while the orders are given.
        Unit& unit = world.units[t.index];
        if (unit.owner != c.player || (c.target && unit.id == *c.target)) continue;
        if (!select::can_perform(world, unit, c.action)) continue;
        if (world.rules.enhanced) unit.resume.reset();
        // The id is copied before the order is issued, since note_ordered works by id and not by
        // index.
        const std::uint32_t id = unit.id;
        select::issue_to_unit(world, t.index, c.action, c.target, t.x, t.y);
        select::note_ordered(world, id);
    }
}

// ---- Control groups

void assign_group(World& world, const Command::AssignGroup& c) {
    // Player and group come from the command and index fixed tables, so both are checked before
    // use.
    if (c.player >= world::kPlayerSlots || c.group >= world::kControlGroups) return;
    std::vector<std::uint32_t> ids;
    for (const std::uint16_t key : select::selection_keys(world, c.player)) {
        const auto index = select::index_of_key(world, key);
        // The first key that is zero, unknown or of another owner ends the list instead of being
        // skipped: keys A, B, 0, C store only A and B. An empty selection therefore stores an
        // empty group.
        if (!index || key == 0 || world.units[*index].owner != c.player) break;
        ids.push_back(world.units[*index].id);
    }
    world.groups[c.player].control_groups[c.group] = std::move(ids);
}

void recall_group(World& world, const Command::RecallGroup& c) {
    if (c.player >= world::kPlayerSlots || c.group >= world::kControlGroups) return;
    // This is a reference to the stored group, so units dropped below are gone from it for later
    // recalls as well.
    std::vector<std::uint32_t>& ids = world.groups[c.player].control_groups[c.group];
    // Recalling an empty group leaves the current selection as it was.
    if (ids.empty()) return;
    const auto stays = [&](std::uint32_t id) {
        const Unit* unit = world.find_unit(id);
        if (!unit || unit->dying || unit->owner != c.player) return false;
        // A unit alone in its group stays whatever its type; in a larger group its type must be
        // rect_selectable. The size is read anew on each call, so the last unit left after
        // removals falls under the first rule.
        if (ids.size() < 2) return true;
        return unit->unit_type < world.unit_types.size() &&
               world.unit_type(unit->unit_type).rect_selectable;
    };
    // A unit that does not stay is replaced by the last, which is looked at in its place.
    for (std::size_t i = 0; i < ids.size();) {
        if (stays(ids[i])) {
            ++i;
        } else {
            // Removal does not keep the order: if B leaves A, B, C, D, the group becomes A, D, C.
            // The index stays put so that D is tested too.
            ids[i] = ids.back();
            ids.pop_back();
        }
    }
    const std::vector<std::uint16_t> keys = select::recall_keys(world, ids);
    select::set_selection(world, c.player, keys);
}

// ---- Speed, pause and the end of a player's game

// Only a person at a playable slot sets the speed or pauses the game.
bool may_set_pace(const World& world, std::uint8_t player) {
    // The slot test guards the table access after it.
    return player < world::kPlayableSlots && world.players[player].owner_code == world::kPerson;
}

bool multiplayer_enhanced(const World& world) {
    return world.rules.multiplayer && world.rules.enhanced;
}

void pause(World& world, std::uint8_t player) {
    // A pause while already paused returns here, before the allowance is touched, so it costs the
    // player nothing.
    if (world.paused || !may_set_pace(world, player)) return;
    if (multiplayer_enhanced(world)) {
        std::uint8_t& left = world.pause_allowance[player];
        if (left == 0) return;
        // The event carries the count after the deduction: with 3 left, this pause reports 2.
        // Outside enhanced multiplayer there is neither a limit nor an event.
        --left;
        world.game_events.push_back({GameEvent::Paused, player, left, 0, 0});
    }
    world.paused = true;
}

void resume(World& world, std::uint8_t player) {
    // Any person at a playable slot may resume, not only the one who paused, and no allowance is
    // used.
    if (!world.paused || !may_set_pace(world, player)) return;
    world.paused = false;
    if (multiplayer_enhanced(world))
        world.game_events.push_back({GameEvent::Resumed, player, 0, 0, 0});
}

// Surrender and Leave decide this player's result only; the game is over once no contender
// is left undecided.
void concede(World& world, std::uint8_t player) {
    if (player >= world::kPlayerSlots) return;
    // The result is written before the count below, so this player no longer holds the game open.
    world.players[player].outcome = world::kLost;
    // With three undecided contenders, the first two to concede leave the game running and the
    // third ends it. Slots that are neither computer nor person are not counted.
    const bool undecided = std::any_of(
        world.players.begin(), world.players.begin() + world::kPlayableSlots,
        [](const world::Player& p) {
            return (p.owner_code == world::kComputer || p.owner_code == world::kPerson) &&
                   !p.outcome;
        });
    if (!undecided) world.game_over = true;
}

void build(World& world, const Command::Build& c) {
    rescue::unflag_selection(world, c.player);
    const auto index = world.unit_index(c.worker);
    // The index may be empty here; owns_living_unit has to pass before it is dereferenced.
    if (!world::owns_living_unit(world, index, c.player)) return;
    if (const auto order = build::build_command(world, *index, c.building_type, c.at.x, c.at.y))
        orders::give_order(world, *index, *order);
}

void queued(World& world, const Command::Queued& c) {
    const Command& inner = *c.inner;
    // The inner command must come from the same player, or one player could give orders in
    // another's name. A Queued inside a Queued is refused, which also keeps the recursion one
    // level deep.
    if (!world.rules.extras.shift_queued_orders || inner.player() != c.player ||
        inner.index() == world::kQueuedIndex) {
        return;
    }
    // The origin is shared state that lasts beyond this call, so it is set just around the inner
    // command. Left at Queued, it would mark later direct commands as queued too.
    world.command_origin = CommandOrigin::Queued;
    apply_command(world, inner);
    world.command_origin = CommandOrigin::Direct;
}

// Each variant's handler.
struct Handler {
    World& world;
    // The whole command is kept beside the visited variant because unit_order passes it on to
    // order_from_command. It must be the same object that is being visited.
    const Command& command;

    template <class T>
    void operator()(const T& c) const {
        if constexpr (is_unit_order_v<T>) {
            unit_order(world, command, c);
        } else if constexpr (std::is_same_v<T, Command::Train>) {
            // The number after the building tells production_command what the last argument means:
            // 0 a unit type, 1 a new building type, 2 an upgrade, 3 a spell.
            economy::production_command(world, c.player, c.building, 0, c.unit_type);
        } else if constexpr (std::is_same_v<T, Command::UpgradeBuilding>) {
            economy::production_command(world, c.player, c.building, 1, c.new_type);
        } else if constexpr (std::is_same_v<T, Command::Research>) {
            economy::production_command(world, c.player, c.building, 2, c.upgrade);
        } else if constexpr (std::is_same_v<T, Command::ResearchSpell>) {
            economy::production_command(world, c.player, c.building, 3, c.spell);
        } else if constexpr (std::is_same_v<T, Command::Build>) {
            build(world, c);
        } else if constexpr (std::is_same_v<T, Command::CancelBuilding>) {
            // The last argument is all that separates cancelling a building from cancelling its
            // production.
            queue::cancel_command(world, c.player, c.building, false);
        } else if constexpr (std::is_same_v<T, Command::CancelProduction>) {
            queue::cancel_command(world, c.player, c.building, true);
        } else if constexpr (std::is_same_v<T, Command::Cast>) {
            rescue::unflag_selection(world, c.player);
            spells::cast_command(world, c.player, c.caster, c.spell, c.target, c.at.x, c.at.y);
        } else if constexpr (std::is_same_v<T, Command::Select>) {
            select::set_selection(world, c.player, c.keys);
        } else if constexpr (std::is_same_v<T, Command::SmartOrder>) {
            smart_order(world, c);
        } else if constexpr (std::is_same_v<T, Command::OrderSelection>) {
            order_selection(world, c);
        } else if constexpr (std::is_same_v<T, Command::AssignGroup>) {
            assign_group(world, c);
        } else if constexpr (std::is_same_v<T, Command::RecallGroup>) {
            recall_group(world, c);
        } else if constexpr (std::is_same_v<T, Command::SetSpeed>) {
            // A speed above the limit is ignored, not lowered to it. The limit depends on the
            // extras and on the enhanced rule.
            if (may_set_pace(world, c.player) &&
                c.speed <= world::Extras::max_speed(world.rules.extras, world.rules.enhanced)) {
                world.game_speed = c.speed;
            }
        } else if constexpr (std::is_same_v<T, Command::Pause>) {
            pause(world, c.player);
        } else if constexpr (std::is_same_v<T, Command::Resume>) {
            resume(world, c.player);
        } else if constexpr (std::is_same_v<T, Command::UnloadPassenger>) {
            transport::unload_passenger_command(world, c.player, c.transport, c.slot);
        } else if constexpr (std::is_same_v<T, Command::Cheat>) {
            cheats::apply_cheat_flags(world, c.player, c.flags);
        } else if constexpr (one_of_v<T, Command::Surrender, Command::Leave>) {
            concede(world, c.player);
        } else if constexpr (std::is_same_v<T, Command::DropPlayer>) {
            victory::drop_player(world, c.player);
        } else if constexpr (std::is_same_v<T, Command::SetRallyPoint>) {
            rally::set_rally_point(world, c.player, c.building, c.target, c.at.x, c.at.y);
        } else if constexpr (std::is_same_v<T, Command::Queued>) {
            queued(world, c);
        } else if constexpr (std::is_same_v<T, Command::SetDiplomacy>) {
            diplomacy::set_diplomacy(world, c.player, c.allies, c.vision, c.victory);
        } else if constexpr (std::is_same_v<T, Command::FlagSelection>) {
            rescue::flag_selection(world, c.player);
        } else {
            static_assert(std::is_same_v<T, Command::UnflagSelection>);
            rescue::unflag_selection(world, c.player);
        }
    }
};

}  // namespace

// The decay is needed because the visitor sees a const reference, which would match none of the
// listed types.
bool is_unit_order(const Command& command) {
    return std::visit([](const auto& c) { return is_unit_order_v<std::decay_t<decltype(c)>>; },
                      command.v);
}

namespace {

// A command's point may come from a peer and name any coordinates, while the rules measure
// distances between points in 32 bits. Points are held within a range far beyond any map
// (at most 256 tiles a side) before a rule sees them, so no distance can overflow.
constexpr std::int32_t kPointLimit = 1 << 20;

// Both limits are included. Two points in range differ by at most 2097152 along an axis, well
// within 32 bits.
bool in_range(Point p) {
    return p.x >= -kPointLimit && p.x <= kPointLimit && p.y >= -kPointLimit && p.y <= kPointLimit;
}

// The requires test is settled at compile time for each variant. One without a point of its own,
// such as Queued, counts as in range; the point of its inner command is checked when that command
// comes through apply_command.
bool points_in_range(const Command& command) {
    return std::visit(
        [](const auto& c) {
            if constexpr (requires { c.at; }) return in_range(c.at);
            return true;
        },
        command.v);
}

// Works on its own copy, so the caller's command keeps its point. Each axis is held separately: x
// = 5000000, y = 40 becomes x = 1048576, y = 40.
Command with_points_held(Command command) {
    std::visit(
        [](auto& c) {
            if constexpr (requires { c.at; }) {
                c.at = {std::clamp(c.at.x, -kPointLimit, kPointLimit),
                        std::clamp(c.at.y, -kPointLimit, kPointLimit)};
            }
        },
        command.v);
    return command;
}

}  // namespace

void apply_command(World& world, const Command& command) {
    // Queued inner commands pass through here again.
    if (!points_in_range(command)) {
        const Command held = with_points_held(command);
        // Handler and the visit must both use the held copy. With the original in Handler,
        // unit_order would hand the unbounded point to order_from_command.
        std::visit(Handler{world, held}, held.v);
        return;
    }
    std::visit(Handler{world, command}, command.v);
}

}  // namespace kh::apply
