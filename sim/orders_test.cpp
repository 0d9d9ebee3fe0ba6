/*
 * Follows an order from command to execution. order_from_command turns a command into an order and
 * updates the unit's post, give_order puts the order into the follow-up slot or the shift queue,
 * run_shift_queues moves the front of a queue into an empty follow-up slot, and continue_with,
 * set_order and stop replace the current order. Further tests cover default orders, posts, sight,
 * waypoints and odd input. The tests share Fixture, a small world whose unit ids count up from 1
 * in spawn order, and the case tables hard-code those ids, so the order of the spawn calls
 * matters.
 */
#include "sim/orders.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>

#include "sim/battle.h"
#include "sim/harvest.h"
#include "sim/select.h"
#include "sim/units.h"
#include "sim/waypoints.h"
#include "sim/world/world.h"

namespace kh::orders {
namespace {

using world::Command;
using world::CommandOrigin;
using world::Order;
using world::OrderKind;
using world::Unit;
using world::World;
namespace cmd = world::commands;

// Unit types of the tests, with the flag bits the order rules read.
constexpr std::uint8_t kFootman = 0;      // can attack
constexpr std::uint8_t kPeasant = 2;      // land worker that can attack
constexpr std::uint8_t kTanker = 26;      // sea harvester
constexpr std::uint8_t kTransport = 28;   // lands on the coast
constexpr std::uint8_t kFlyer = 40;       // cannot attack
constexpr std::uint8_t kTownHall = 74;    // gold and lumber depot
constexpr std::uint8_t kLumberMill = 76;  // lumber depot
constexpr std::uint8_t kRefinery = 84;    // oil depot
constexpr std::uint8_t kPlatform = 86;    // oil platform
constexpr std::uint8_t kMine = 92;        // gold mine

// Only flags, size and hit points are filled in, and only for the types named above. Other entries
// stay default-constructed, so a test that needs speed, range or damage has to set them first.
std::vector<world::UnitType> test_types() {
    std::vector<world::UnitType> t(udta::kUnitTypeCount);
    // One side length serves for width and height. Buildings get 3, so the mine that tests spawn
    // at (2, 20) covers columns 2 to 4 and rows 20 to 22, and a click on (3, 21) hits it.
    auto set = [&](std::uint8_t type, std::uint32_t flags, std::uint16_t side) {
        t[type].flags = flags;
        t[type].size_w = side;
        t[type].size_h = side;
        t[type].hit_points = 100;
    };
    set(kFootman, 0x01 | udta::kFlagCanAttack, 1);
    set(kPeasant, 0x01 | udta::kFlagWorker | udta::kFlagCanAttack, 1);
    set(kTanker, udta::kFlagSea | udta::kFlagTanker, 1);
    set(kTransport, udta::kFlagSea | udta::kFlagTransport, 1);
    set(kFlyer, udta::kFlagAir, 1);
    set(kTownHall, udta::kFlagBuilding | udta::kFlagHall, 3);
    set(kLumberMill, udta::kFlagBuilding | udta::kFlagLumberDepot, 3);
    set(kRefinery, udta::kFlagBuilding | udta::kFlagOilDepot, 3);
    set(kPlatform, udta::kFlagBuilding | udta::kFlagOilPlatform, 3);
    set(kMine, udta::kFlagBuilding | udta::kFlagGoldMine, 3);
    return t;
}

struct Fixture {
    World world;

    Fixture() {
        // The map is 32 by 32 tiles, so valid coordinates run from 0 to 31 and 32 is the first one
        // off the map.
        world = World::with_tables(terrain::Terrain::blank(32, 32), test_types(), nullptr, 1);
        // Player 15, who owns the mines, is a computer here too. Player 0 is then made a person,
        // which the animation checks of the default orders depend on.
        for (auto& p : world.players) p.owner_code = world::kComputer;
        world.players[0].owner_code = world::kPerson;
    }

    // Returns the unit's id, not its position in the unit list. A refused spawn fails the check at
    // once instead of letting a test go on without its unit.
    std::uint32_t spawn(std::uint8_t type, std::uint8_t owner, std::int32_t x, std::int32_t y) {
        const auto id = units::spawn_unit(world, type, owner, x, y, 0);
        KH_VERIFY(id.has_value());
        Unit& u = *world.find_unit(*id);
        u.next_order.reset();  // buildings start with Stand queued
        return *id;
    }
    // The rule functions mostly take this position while queues, links and targets use ids, so the
    // two must not be mixed up. The id has to exist, because the optional is dereferenced
    // unchecked.
    std::size_t index(std::uint32_t id) const { return *world.unit_index(id); }
    // The pointer is dereferenced unchecked, so an id such as 999 that was never spawned must not
    // be passed.
    Unit& unit(std::uint32_t id) { return *world.find_unit(id); }
};

// A stand order with a and x overwritten, to show that give_order handles it by its kind whatever
// these fields hold.
Order stand_with_junk() {
    Order o = Order::stand();
    o.a = 7;
    o.x = 9;
    return o;
}

// ---- Commands to orders

TEST(OrderFromCommand, UnitOrderVariants) {
    struct Case {
        const char* name;
        std::uint8_t type;
        Command command;
        // Empty when the command must give this unit no order.
        std::optional<Order> expected;
    };
    // Unit 1 is the ordered unit; 2 a foreign footman, 3 a town hall, 4 a transport, 5 a mine.
    const std::vector<std::uint32_t> one{1};
    // No spawned unit covers this tile. A case whose result is a move to (20, 20) therefore took
    // its goal from unit 2 and not from the command's point.
    const Point at{5, 6};
    // The order kind often differs from the command's name. Follow becomes Attack on the unit,
    // Attack becomes a move that carries the target's id, and Board by a worker becomes Repair
    // unless the target is a walking unit. Absent targets differ too: Harvest on 77 falls back to
    // the tile, while Board on 99 keeps the id.
    const Case cases[] = {
        {"move", kFootman, cmd::Move{0, one, at}, Order::move(at, std::nullopt)},
        {"stop", kFootman, cmd::Stop{0, one}, Order::stand()},
        {"follow another unit", kFootman, cmd::Follow{0, one, 2},
         Order::of_unit(OrderKind::Attack, 2)},
        {"follow itself", kFootman, cmd::Follow{0, one, 1}, std::nullopt},
        {"follow without flag 0x80000", kFlyer, cmd::Follow{0, one, 2}, std::nullopt},
        {"board by a non-worker", kFootman, cmd::Board{0, one, 3}, std::nullopt},
        {"board a building: repair", kPeasant, cmd::Board{0, one, 3},
         Order::of_unit(OrderKind::Repair, 3)},
        {"board a transport: repair", kPeasant, cmd::Board{0, one, 4},
         Order::of_unit(OrderKind::Repair, 4)},
        {"board an absent unit: repair", kPeasant, cmd::Board{0, one, 99},
         Order::of_unit(OrderKind::Repair, 99)},
        {"board a walking unit: move to it", kPeasant, cmd::Board{0, one, 2},
         Order::move({20, 20}, 2)},
        {"harvest a mine", kPeasant, cmd::Harvest{0, one, 5, at}, Order::harvest(5, at, false)},
        {"harvest an absent unit: the tile", kPeasant, cmd::Harvest{0, one, 77, at},
         Order::harvest(std::nullopt, at, false)},
        {"harvest by a footman", kFootman, cmd::Harvest{0, one, 5, at}, std::nullopt},
        {"return goods carrying nothing", kPeasant, cmd::ReturnGoods{0, one}, std::nullopt},
        {"attack a foreign unit: move to it", kFootman, cmd::Attack{0, one, 2, at},
         Order::move({20, 20}, 2)},
        {"attack a tile", kFootman, cmd::Attack{0, one, std::nullopt, at},
         Order::move(at, std::nullopt)},
        {"attack-move", kFootman, cmd::AttackMove{0, one, at},
         Order::of_tile(OrderKind::AttackMove, at)},
        {"patrol: near end the unit's tile", kFootman, cmd::Patrol{0, one, at},
         Order::patrol(at, {10, 10})},
        {"stand ground", kFootman, cmd::StandGround{0, one},
         Order::of_kind(OrderKind::StandGround)},
        {"attack ground", kFootman, cmd::AttackGround{0, one, at},
         Order::of_tile(OrderKind::AttackGround, at)},
        {"demolish a tile", kFootman, cmd::Demolish{0, one, std::nullopt, at},
         Order::of_tile(OrderKind::DemolishAt, at)},
        {"unload by a land unit", kFootman, cmd::Unload{0, one, std::nullopt, at}, std::nullopt},
        {"unload by a transport", kTransport, cmd::Unload{0, one, std::nullopt, at},
         Order::move(at, std::nullopt)},
        {"build is the build rules'", kPeasant, cmd::Build{0, 1, kTownHall, at}, std::nullopt},
        {"train is no unit order", kPeasant, cmd::Train{0, 3, kPeasant}, std::nullopt},
    };
    // order_from_command also writes to the unit, so each case gets its own world and no post or
    // counter leaks into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        const std::uint32_t u = f.spawn(c.type, 0, 10, 10);
        // The table names units by number. If the first id were not 1, cases such as "follow
        // itself" would test something else.
        ASSERT_EQ(u, 1u);
        f.spawn(kFootman, 1, 20, 20);
        f.spawn(kTownHall, 0, 2, 2);
        f.spawn(kTransport, 0, 24, 24);
        f.spawn(kMine, 15, 2, 20);
        const auto got = order_from_command(f.world, f.index(u), c.command);
        // Fatal on purpose: going on with an order where none was expected would dereference an
        // empty optional below.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_TRUE(Order::eq(*got, *c.expected)) << got->tag << " " << got->x << "," << got->y;
        }
    }
}

// Every variant past the unit orders, and the production ones, gives no order to any type.
TEST(OrderFromCommand, OtherVariantsGiveNothing) {
    // Picks variants 3 to 6, 14 and 18 to 38, which makes 4 + 1 + 21 = 26 of the 39. The variants
    // left out can give an order to some unit type.
    const auto none_for = [](std::size_t variant) {
        return (variant >= 3 && variant <= 6) || variant == 14 || variant >= 18;
    };
    // Builds one command of each alternative by its index, so all[v] holds variant v. The members
    // are value-initialised, which is enough here because these variants must be refused whatever
    // they contain.
    const auto command_of = [&]<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<Command, sizeof...(I)>{
            Command(Command::Variant(std::in_place_index<I>))...};
    };
    const auto all = command_of(std::make_index_sequence<world::kCommandVariantCount>());
    // none_for works with bare index numbers. A command added to or removed from the variant stops
    // the build here, so that its ranges get checked against the new order.
    static_assert(world::kCommandVariantCount == 39);
    for (const std::uint8_t type : {kFootman, kPeasant, kTransport}) {
        for (std::size_t v = 0; v < all.size(); ++v) {
            if (!none_for(v)) continue;
            SCOPED_TRACE(testing::Message() << "type " << int(type) << " variant " << v);
            Fixture f;
            const std::uint32_t u = f.spawn(type, 0, 10, 10);
            EXPECT_FALSE(order_from_command(f.world, f.index(u), all[v]).has_value());
        }
    }
}

// The returned orders are ignored: this test is about what order_from_command writes to the unit
// on the way.
TEST(OrderFromCommand, OrderCounterAndPost) {
    Fixture f;
    const std::uint32_t u = f.spawn(kFootman, 0, 10, 10);
    const std::size_t i = f.index(u);
    order_from_command(f.world, i, cmd::AttackMove{0, {u}, {-3, 4}});
    // A column of -3 wraps to 65536 - 3 = 65533, which is 0xfffd.
    EXPECT_EQ(f.unit(u).training_count, 0xfffd);  // the low 16 bits of the goal's column
    EXPECT_EQ(Post::of(f.unit(u)), (Post{Post::AttackMove, {-3, 4}, {}}));

    // Starts away from zero so that the check below shows the new patrol post resetting the
    // countdown.
    f.unit(u).resume_countdown = 9;
    order_from_command(f.world, i, cmd::Patrol{0, {u}, {20, 20}});
    EXPECT_EQ(Post::of(f.unit(u)), (Post{Post::Patrol, {20, 20}, {10, 10}}));
    EXPECT_EQ(f.unit(u).resume_countdown, 0);

    // A plain move leaves nothing to come back to, so the patrol post set just before is removed.
    order_from_command(f.world, i, cmd::Move{0, {u}, {1, 1}});
    EXPECT_EQ(Post::of(f.unit(u)).kind, Post::None);

    // A flyer near its patrol's far end keeps its post.
    const std::uint32_t flyer = f.spawn(kFlyer, 0, 10, 12);
    // A resume value that holds a single point reads back as an AttackMove post at that point.
    f.unit(flyer).resume = world::Resume(Point{3, 3});
    // The unit stands in column 10 and the far end in column 11, so they are one column apart. The
    // 18 rows between 12 and 30 do not count, and the old post at (3, 3) survives.
    order_from_command(f.world, f.index(flyer), cmd::Patrol{0, {flyer}, {11, 30}});
    EXPECT_EQ(Post::of(f.unit(flyer)), (Post{Post::AttackMove, {3, 3}, {}}));

    // Classic rules keep no post.
    f.world.rules.enhanced = false;
    // The footman's post was already cleared by the move above, so this shows that an attack-move
    // creates none under these rules.
    order_from_command(f.world, i, cmd::AttackMove{0, {u}, {2, 2}});
    EXPECT_EQ(Post::of(f.unit(u)).kind, Post::None);
}

// ---- Giving orders and the shift queue

TEST(GiveOrder, ShiftQueueByOrigin) {
    struct Case {
        const char* name;
        CommandOrigin origin;
        bool busy;
        std::size_t queued_before;
        std::size_t queued_after;
        bool in_follow_up;  // the order went to the follow-up slot
        bool marked;        // the just-queued marker names the unit
    };
    // Three rules are at work. Orders from the simulation go to the follow-up slot and leave the
    // queue alone. Direct orders go there too but drop the queue. Queued orders are appended when
    // the unit is busy or already has queued orders, up to 8, and go straight to the follow-up
    // slot only when the unit is idle with nothing queued.
    const Case cases[] = {
        {"simulation, idle", CommandOrigin::None, false, 0, 0, true, false},
        {"simulation, busy, 7 queued", CommandOrigin::None, true, 7, 7, true, false},
        {"simulation, busy, 8 queued", CommandOrigin::None, true, 8, 8, true, false},
        {"direct, idle", CommandOrigin::Direct, false, 0, 0, true, false},
        {"direct, busy, 7 queued: dropped", CommandOrigin::Direct, true, 7, 0, true, false},
        {"direct, busy, 8 queued: dropped", CommandOrigin::Direct, true, 8, 0, true, false},
        {"queued, idle, empty: at once", CommandOrigin::Queued, false, 0, 0, true, false},
        {"queued, idle, 7 queued: appended", CommandOrigin::Queued, false, 7, 8, false, true},
        {"queued, busy, empty: appended", CommandOrigin::Queued, true, 0, 1, false, true},
        {"queued, busy, 7 queued: appended", CommandOrigin::Queued, true, 7, 8, false, true},
        {"queued, busy, 8 queued: the 9th dropped", CommandOrigin::Queued, true, 8, 8, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        const std::uint32_t u = f.spawn(kFootman, 0, 10, 10);
        // A move as the current order is what makes the unit busy; a freshly spawned one counts as
        // idle.
        if (c.busy) f.unit(u).order = Order::move({1, 1}, std::nullopt);
        // The queue is filled directly, not through give_order, so that the origin under test
        // affects only the one order given below.
        for (std::size_t k = 0; k < c.queued_before; ++k)
            f.world.order_queue[u].push_back(Order::move({2, 2}, std::nullopt));
        f.world.command_origin = c.origin;
        // The goal (30, 3) differs from the fillers at (2, 2), so the last queue element shows
        // whether the given order was stored.
        const Order given = Order::move({30, 3}, std::nullopt);
        give_order(f.world, f.index(u), given);

        const auto entry = f.world.order_queue.find(u);
        // A missing entry and an empty one both count as 0. The lookup uses find because
        // operator[] would create the entry it is asking about.
        const std::size_t after = entry == f.world.order_queue.end() ? 0 : entry->second.size();
        EXPECT_EQ(after, c.queued_after);
        EXPECT_EQ(f.unit(u).next_order.has_value(), c.in_follow_up);
        // The marker is an optional id, and an empty one compares unequal to u. It is set even
        // when the queue was full and the order was dropped.
        EXPECT_EQ(f.world.last_queued_unit == u, c.marked);
        if (c.in_follow_up) {
            EXPECT_EQ(f.unit(u).rule_byte_5, 1);  // follow_up_given
        }
        // With 8 queued the last element is still a filler, so only a queue that grew is compared
        // with the given order.
        if (c.queued_after > c.queued_before) {
            EXPECT_TRUE(Order::eq(entry->second.back(), given));  // stored as handed in
        }
    }
}

// The just-queued marker tells the selection rules the order went to the queue, so the unit
// keeps its remembered attacker, also when the queue was full.
TEST(GiveOrder, AQueuedUnitKeepsItsAttacker) {
    // 0 covers the append and 8 the full queue. With 0 the assign below leaves an entry that
    // exists but is empty.
    for (const std::size_t queued : {std::size_t{0}, std::size_t{8}}) {
        SCOPED_TRACE(queued);
        Fixture f;
        const std::uint32_t u = f.spawn(kFootman, 0, 10, 10);
        const std::uint32_t attacker = f.spawn(kFootman, 1, 12, 12);
        f.unit(u).order = Order::move({1, 1}, std::nullopt);
        f.world.units.set_link(f.unit(u), attacker);
        f.world.order_queue[u].assign(queued, Order::move({2, 2}, std::nullopt));
        f.world.command_origin = CommandOrigin::Queued;
        give_order(f.world, f.index(u), Order::move({3, 3}, std::nullopt));
        // note_ordered uses the marker up: while it names the unit the link is kept, and the
        // marker is cleared afterwards. It therefore has to run right after the give_order it
        // belongs to, or the marker would be read for a different order.
        select::note_ordered(f.world, u);
        EXPECT_EQ(f.unit(u).linked_unit, attacker);
        EXPECT_FALSE(f.world.last_queued_unit.has_value());
        // A direct order makes it forget.
        f.world.command_origin = CommandOrigin::Direct;
        give_order(f.world, f.index(u), Order::move({3, 3}, std::nullopt));
        // A direct order sets no marker, so the same call now drops the link.
        select::note_ordered(f.world, u);
        EXPECT_FALSE(f.unit(u).linked_unit.has_value());
    }
}

// The unit is busy, has one order queued and gets a queued command, a state in which a move would
// be appended. Stand ground takes the follow-up slot instead and removes the whole queue entry.
TEST(GiveOrder, NonQueueableKindsClearTheQueue) {
    Fixture f;
    const std::uint32_t u = f.spawn(kFootman, 0, 10, 10);
    f.unit(u).order = Order::move({1, 1}, std::nullopt);
    f.world.order_queue[u].push_back(Order::move({2, 2}, std::nullopt));
    f.world.command_origin = CommandOrigin::Queued;
    give_order(f.world, f.index(u), Order::of_kind(OrderKind::StandGround));
    EXPECT_FALSE(f.world.order_queue.contains(u));
    EXPECT_TRUE(f.unit(u).next_order->is(OrderKind::StandGround));
}

TEST(GiveOrder, TargetsMustBeSeenLivingUnits) {
    struct Case {
        const char* name;
        int target;  // 0 absent, 1 living, 2 dying, 3 inside, 4 unseen
        // A bad target does not cancel the order. It is replaced by a stand, which still fills the
        // follow-up slot.
        bool stands;
    };
    const Case cases[] = {
        {"absent", 0, true}, {"living", 1, false}, {"dying", 2, true},
        {"inside", 3, true}, {"unseen", 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        const std::uint32_t u = f.spawn(kFootman, 0, 10, 10);
        const std::uint32_t t = f.spawn(kFootman, 1, 12, 12);
        if (c.target == 2) f.unit(t).dying = true;
        if (c.target == 3) f.unit(t).inside = true;
        // 0xfe leaves bit 0 clear, the bit of player 0, who owns the attacker. Other players
        // seeing the target does not help.
        if (c.target == 4) f.unit(t).seen_by = 0xfe;
        const std::uint32_t id = c.target == 0 ? 999 : t;
        give_order(f.world, f.index(u), Order::of_unit(OrderKind::Attack, id));
        ASSERT_TRUE(f.unit(u).next_order.has_value());
        EXPECT_EQ(f.unit(u).next_order->is(OrderKind::Stand), c.stands);
        // Holds for replaced orders as well: a stand put in place of a bad attack counts as a
        // given follow-up.
        EXPECT_EQ(f.unit(u).rule_byte_5, 1);
    }
}

TEST(GiveOrder, BusyOrDyingUnitsDropTheOrder) {
    // While one of these four kinds is the current order, a new order is dropped and not kept for
    // later, so the follow-up slot stays empty.
    for (const Order busy :
         {Order::enter_building(3, false), Order::of_optional_unit(OrderKind::InsideBuilding, 3),
          Order::of_unit(OrderKind::Aboard, 3), Order::of_optional_unit(OrderKind::Construct, 3)}) {
        Fixture f;
        const std::uint32_t u = f.spawn(kPeasant, 0, 10, 10);
        f.unit(u).order = busy;
        give_order(f.world, f.index(u), Order::move({1, 1}, std::nullopt));
        EXPECT_FALSE(f.unit(u).next_order.has_value()) << busy.tag;
    }
    // A new world with an idle worker, so that dying is the only reason left for dropping the
    // order.
    Fixture f;
    const std::uint32_t u = f.spawn(kPeasant, 0, 10, 10);
    f.unit(u).dying = true;
    give_order(f.world, f.index(u), Order::move({1, 1}, std::nullopt));
    EXPECT_FALSE(f.unit(u).next_order.has_value());
}

TEST(GiveOrder, ForgetsAnUnseenAttackerAndClearsThePath) {
    Fixture f;
    const std::uint32_t u = f.spawn(kFootman, 0, 10, 10);
    const std::uint32_t seen = f.spawn(kFootman, 1, 12, 12);
    f.world.units.set_link(f.unit(u), seen);
    // The word and the path are filled by hand so that the checks below show give_order clearing
    // them. The link must survive the same call, because the attacker is still visible.
    f.unit(u).rule_word = 5;
    f.unit(u).path_points = {{11, 11}};
    give_order(f.world, f.index(u), Order::move({1, 1}, std::nullopt));
    EXPECT_EQ(f.unit(u).linked_unit, seen);
    EXPECT_EQ(f.unit(u).rule_word, 0);
    EXPECT_TRUE(f.unit(u).path_points.empty());
    // Now nobody sees the attacker. The same order given again drops the link, so the sight test
    // is made on each call and not only when the link is set.
    f.unit(seen).seen_by = 0;
    give_order(f.world, f.index(u), Order::move({1, 1}, std::nullopt));
    EXPECT_FALSE(f.unit(u).linked_unit.has_value());
}

TEST(ShiftQueue, IdleUnitsTakeTheFrontOrder) {
    Fixture f;
    const std::uint32_t idle = f.spawn(kFootman, 0, 10, 10);
    const std::uint32_t busy = f.spawn(kFootman, 0, 12, 10);
    const std::uint32_t dying = f.spawn(kFootman, 0, 14, 10);
    f.unit(busy).order = Order::move({1, 1}, std::nullopt);
    f.unit(dying).dying = true;
    f.unit(idle).resume = world::Resume(Point{4, 4});
    // Two orders show that one pass takes only the front one: the move leaves and the attack-move
    // stays, so the size goes from 2 to 1.
    f.world.order_queue[idle] = {Order::move({3, 3}, std::nullopt),
                                 Order::of_tile(OrderKind::AttackMove, {6, 6})};
    f.world.order_queue[busy] = {Order::move({4, 4}, std::nullopt)};
    f.world.order_queue[dying] = {Order::move({5, 5}, std::nullopt)};
    // No unit has this id. Entries of absent and dying units are erased in the same pass, while a
    // busy unit's entry waits untouched.
    f.world.order_queue[999] = {Order::move({5, 5}, std::nullopt)};
    // Links and the resume point are set beforehand because taking a queued order must clear both,
    // just as a direct order would.
    f.world.units.set_link(f.unit(idle), busy);

    run_shift_queues(f.world);
    EXPECT_TRUE(Order::eq(*f.unit(idle).next_order, Order::move({3, 3}, std::nullopt)));
    EXPECT_EQ(f.world.order_queue.at(idle).size(), 1u);
    EXPECT_FALSE(f.unit(idle).resume.has_value());
    EXPECT_FALSE(f.unit(idle).linked_unit.has_value());  // noted as ordered
    EXPECT_EQ(f.world.order_queue.at(busy).size(), 1u);
    EXPECT_FALSE(f.world.order_queue.contains(dying));
    EXPECT_FALSE(f.world.order_queue.contains(999));

    // Still holding its follow-up order, the unit waits; once idle, the last one empties
    // its entry.
    run_shift_queues(f.world);
    EXPECT_EQ(f.world.order_queue.at(idle).size(), 1u);
    // Emptying the slot by hand stands in for the follow-up being installed and finished. The unit
    // is idle again, the next pass takes the attack-move, and the queue falls from 1 to 0 and
    // loses its entry.
    f.unit(idle).next_order.reset();
    run_shift_queues(f.world);
    EXPECT_FALSE(f.world.order_queue.contains(idle));
    EXPECT_TRUE(f.unit(idle).next_order->is(OrderKind::AttackMove));
}

// ---- Installing orders

TEST(InstallOrder, TreeReleaseOnEveryInstall) {
    using Install = void (*)(World&, std::size_t);
    // The lambdas capture nothing, so they convert to the plain function pointer type and one loop
    // can drive three functions with different parameters.
    const std::pair<const char*, Install> installs[] = {
        {"continue_with", [](World& w, std::size_t i) { continue_with(w, i, Order::stand()); }},
        {"set_order", [](World& w, std::size_t i) { set_order(w, i, Order::stand()); }},
        {"stop", [](World& w, std::size_t i) { stop(w, i); }},
    };
    for (const auto& [name, install] : installs) {
        SCOPED_TRACE(name);
        Fixture f;
        const std::uint32_t u = f.spawn(kPeasant, 0, 10, 10);
        // The tree is reserved by hand in three places that must agree: the terrain area, the flag
        // in the harvest order and the task link. Installing another order has to undo the
        // reservation, or the tree would stay reserved with no worker on it.
        f.world.terrain.areas[f.world.terrain.index(4, 4)] = terrain::kReservedTree;
        f.unit(u).order = Order::harvest(std::nullopt, {4, 4}, true);
        f.unit(u).task_link = world::TaskLink(Point{4, 4});
        install(f.world, f.index(u));
        EXPECT_EQ(f.world.terrain.area_at(4, 4), terrain::kTreeArea);
        EXPECT_FALSE(f.unit(u).task_link.has_value());
        EXPECT_TRUE(f.unit(u).order.is(OrderKind::Stand));
    }
    // A tree the worker did not reserve stays reserved for the one that did.
    Fixture f;
    const std::uint32_t u = f.spawn(kPeasant, 0, 10, 10);
    f.world.terrain.areas[f.world.terrain.index(4, 4)] = terrain::kReservedTree;
    // The last argument is false, so this order aims at the tile without holding the reservation.
    // stop must leave the area as it is even though the tile matches, because freeing it would
    // take the tree from another worker.
    f.unit(u).order = Order::harvest(std::nullopt, {4, 4}, false);
    stop(f.world, f.index(u));
    EXPECT_EQ(f.world.terrain.area_at(4, 4), terrain::kReservedTree);
}

TEST(InstallOrder, SlotsAnimationAndPath) {
    Fixture f;
    const std::uint32_t u = f.spawn(kFootman, 0, 10, 10);
    const std::size_t i = f.index(u);
    Unit& unit = f.unit(u);
    const Order follow_up = Order::move({2, 2}, std::nullopt);

    // The slot, the path and the byte are all set first, to separate what continue_with keeps from
    // what it clears. It keeps the follow-up and the path and clears only rule_byte_5.
    unit.next_order = follow_up;
    unit.rule_byte_5 = 1;
    unit.path_points = {{1, 1}};
    continue_with(f.world, i, Order::of_unit(OrderKind::Attack, 5));
    EXPECT_TRUE(unit.order.is(OrderKind::Attack));
    EXPECT_TRUE(unit.next_order.has_value());
    EXPECT_EQ(unit.path_points.size(), 1u);
    EXPECT_EQ(unit.rule_byte_5, 0);
    // The animation values depend on the kind installed: stage 4 with wait 3 for Attack, stage 3
    // with wait 1 for entering a building, and stage 2 with wait 1 after stop.
    EXPECT_EQ(unit.anim_stage, 4);
    EXPECT_EQ(unit.anim_wait, 3);

    unit.rule_byte_5 = 1;
    // Unlike continue_with, set_order starts afresh: it drops the follow-up and the path as well
    // as the byte.
    set_order(f.world, i, Order::enter_building(3, false));
    EXPECT_FALSE(unit.next_order.has_value());
    EXPECT_TRUE(unit.path_points.empty());
    EXPECT_EQ(unit.rule_byte_5, 0);
    EXPECT_EQ(unit.anim_stage, 3);
    EXPECT_EQ(unit.anim_wait, 1);

    unit.order = Order::of_unit(OrderKind::Attack, 77);
    unit.next_order = follow_up;
    unit.path_points = {{1, 1}};
    stop(f.world, i);
    // Tag 2 is the stand. Because stop overwrites the tag alone, the attack's 77 is still in the
    // field, so code must check the kind before it reads a target out of an order.
    EXPECT_EQ(unit.order.tag, 2u);
    EXPECT_EQ(unit.order.a, 77u);  // only the tag changes
    EXPECT_FALSE(unit.next_order.has_value());
    EXPECT_TRUE(unit.path_points.empty());
    EXPECT_EQ(unit.anim_stage, 2);
    EXPECT_EQ(unit.anim_wait, 1);
}

TEST(InstallOrder, ReturnGoodsWithoutADepotStands) {
    Fixture f;
    const std::uint32_t u = f.spawn(kPeasant, 0, 10, 10);
    f.unit(u).carrying = true;
    // The empty braces stand for no depot id, and such an order turns into a stand on installing.
    continue_with(f.world, f.index(u), Order::of_optional_unit(OrderKind::ReturnGoods, {}));
    EXPECT_TRUE(f.unit(u).order.is(OrderKind::Stand));
    // No unit 3 was spawned, yet the order is accepted. Installing only asks whether an id is
    // present, not whether the depot exists.
    continue_with(f.world, f.index(u), Order::of_optional_unit(OrderKind::ReturnGoods, 3));
    EXPECT_TRUE(f.unit(u).order.is(OrderKind::ReturnGoods));
}

TEST(InstallOrder, TransportsRealignOffTheEvenGridOrOnTheCoast) {
    struct Case {
        const char* name;
        Point tile;
        bool coast;
        bool realign;
    };
    // A transport may stand only where column and row are both even and the tile is not coast.
    // (11, 10) and (10, 9) each break one half of the even rule, and the coast case uses an even
    // tile so that the flag alone decides.
    const Case cases[] = {
        {"even tile", {10, 10}, false, false},
        {"odd column", {11, 10}, false, true},
        {"odd row", {10, 9}, false, true},
        {"coast", {10, 10}, true, true},
    };
    for (const Case& c : cases) {
        // Runs each case through both ways of installing a stand, 0 for continue_with and 1 for
        // stop, since the realign rule must hold in both.
        for (int install = 0; install < 2; ++install) {
            SCOPED_TRACE(testing::Message() << c.name << (install ? " stop" : " continue_with"));
            Fixture f;
            const std::uint32_t u = f.spawn(kTransport, 0, c.tile.x, c.tile.y);
            // Bit 0x2 of a tile's flags marks the coast. It is added with an or, so the tile's
            // other flags stay.
            if (c.coast) f.world.terrain.flags[f.world.terrain.index(c.tile.x, c.tile.y)] |= 0x2;
            f.unit(u).landing = true;
            f.unit(u).rule_byte_3 = true;
            if (install) {
                stop(f.world, f.index(u));
            } else {
                continue_with(f.world, f.index(u), Order::stand());
            }
            // While the transport still has to realign, both landing bytes stay set; they are
            // cleared only once it really stands.
            EXPECT_EQ(f.unit(u).order.is(OrderKind::Realign), c.realign);
            EXPECT_EQ(f.unit(u).landing, c.realign);  // the landing bytes clear on a stand
            EXPECT_EQ(f.unit(u).rule_byte_3, c.realign);
        }
    }
    // Land units never realign.
    Fixture f;
    // Column and row are both odd here, which would make a transport realign.
    const std::uint32_t u = f.spawn(kFootman, 0, 11, 11);
    stop(f.world, f.index(u));
    EXPECT_TRUE(f.unit(u).order.is(OrderKind::Stand));
}

// ---- Default orders

TEST(DefaultOrder, AtUnitsAndTiles) {
    struct Case {
        const char* name;
        std::uint8_t type;
        bool carrying;
        world::LoadKind load;
        // Ids start at 1, so 0 is free to mean no target.
        std::uint32_t target;  // 0 none; else the id of the spawned targets below
        std::optional<Order> expected;
    };
    // Targets: 2 own footman, 3 enemy footman, 4 own town hall, 5 own lumber mill,
    // 6 neutral mine, 7 own transport, 8 own refinery, 9 own platform.
    const Point at{3, 30};
    // The depot must match the load: lumber is returned at the mill, but gold there is only a move
    // to the building. Moves to a unit use that unit's tile and carry its id, except for the
    // transport, whose move carries none. Harvest orders name the site but keep the clicked tile.
    const Case cases[] = {
        {"own walking unit: follow", kFootman, false, {}, 2, Order::of_unit(OrderKind::Follow, 2)},
        {"enemy: move to it", kFootman, false, {}, 3, Order::move({20, 20}, 3)},
        {"own building: move to it", kFootman, false, {}, 4, Order::move({2, 2}, 4)},
        {"nothing: move to the tile", kFootman, false, {}, 0, Order::move(at, std::nullopt)},
        {"lumber at the mill: return", kPeasant, true, world::LoadKind::Lumber, 5,
         Order::of_optional_unit(OrderKind::ReturnGoods, 5)},
        {"gold at the mill: move to it", kPeasant, true, world::LoadKind::Goods, 5,
         Order::move({6, 2}, 5)},
        {"gold at the hall: return", kPeasant, true, world::LoadKind::Goods, 4,
         Order::of_optional_unit(OrderKind::ReturnGoods, 4)},
        {"empty-handed at a mine: harvest", kPeasant, false, {}, 6, Order::harvest(6, at, false)},
        {"carrying at a mine: move to it", kPeasant, true, world::LoadKind::Goods, 6,
         Order::move({2, 20}, 6)},
        {"land unit at own transport: board",
         kFootman,
         false,
         {},
         7,
         Order::of_unit(OrderKind::Board, 7)},
        {"tanker with oil at a refinery: return", kTanker, true, world::LoadKind::Goods, 8,
         Order::of_optional_unit(OrderKind::ReturnGoods, 8)},
        {"empty tanker at own platform: harvest",
         kTanker,
         false,
         {},
         9,
         Order::harvest(9, at, false)},
        {"transport: toward the target unit's tile",
         kTransport,
         false,
         {},
         3,
         Order::move({20, 20}, std::nullopt)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        const std::uint32_t u = f.spawn(c.type, 0, 10, 10);
        // These spawns hand out ids 2 to 9 in the order the table lists its targets. A new target
        // belongs at the end, or the numbers in the cases shift.
        f.spawn(kFootman, 0, 12, 12);
        f.spawn(kFootman, 1, 20, 20);
        f.spawn(kTownHall, 0, 2, 2);
        f.spawn(kLumberMill, 0, 6, 2);
        f.spawn(kMine, 15, 2, 20);
        f.spawn(kTransport, 0, 24, 24);
        f.spawn(kRefinery, 0, 14, 2);
        f.spawn(kPlatform, 0, 20, 2);
        f.unit(u).carrying = c.carrying;
        f.unit(u).load_kind = c.load;
        // Well above the limit of 10, so the check at the end proves that the wait was cut and not
        // just small already.
        f.unit(u).anim_wait = 200;
        const auto target = c.target ? std::optional<std::uint32_t>(c.target) : std::nullopt;
        const auto got = default_order(f.world, f.index(u), target, at.x, at.y);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_TRUE(Order::eq(*got, *c.expected)) << got->tag << " " << got->x << "," << got->y;
        }
        EXPECT_EQ(f.unit(u).anim_wait, 10);  // a person's unit answers within 10 ticks
    }
}

TEST(DefaultOrder, AnimationHurryByOwner) {
    Fixture f;
    const std::uint32_t person = f.spawn(kFootman, 0, 10, 10);
    f.unit(person).anim_wait = 200;
    default_order(f.world, f.index(person), std::nullopt, 1, 1);
    EXPECT_EQ(f.unit(person).anim_wait, 10);
    const std::uint32_t neutral = f.spawn(kFootman, 15, 12, 10);
    f.world.players[15].owner_code = world::kNobody;
    // 5 is already under the limit of 10. It has to stay 5, so the call for an unowned unit
    // neither raises the wait nor clears it.
    f.unit(neutral).anim_wait = 5;
    default_tile_order(f.world, f.index(neutral), 1, 1);
    EXPECT_EQ(f.unit(neutral).anim_wait, 5);
}

// A target that is the ordered unit itself is treated as no target, and the order comes from the
// tile. The mine is unit 2 and covers (3, 21), so the worker harvests it instead of moving to its
// own place.
TEST(DefaultOrder, TheUnitItselfCountsAsTheTile) {
    Fixture f;
    const std::uint32_t u = f.spawn(kPeasant, 0, 10, 10);
    f.spawn(kMine, 15, 2, 20);
    const auto o = default_order(f.world, f.index(u), u, 3, 21);  // the mine's tile
    ASSERT_TRUE(o.has_value());
    EXPECT_TRUE(Order::eq(*o, Order::harvest(2, {3, 21}, false)));
}

TEST(DefaultTileOrder, HarvestSitesAndPlainTiles) {
    Fixture f;
    // The three sites are 3 by 3, so the probes (3, 21), (21, 3) and (21, 21) hit the middle of
    // the mine, of the own platform and of the foreign platform. A tile inside the building is
    // enough; it need not be its corner.
    const std::uint32_t peasant = f.spawn(kPeasant, 0, 10, 10);
    const std::uint32_t tanker = f.spawn(kTanker, 0, 10, 12);
    const std::uint32_t mine = f.spawn(kMine, 15, 2, 20);
    const std::uint32_t own_platform = f.spawn(kPlatform, 0, 20, 2);
    const std::uint32_t foreign_platform = f.spawn(kPlatform, 1, 20, 20);
    EXPECT_TRUE(Order::eq(default_tile_order(f.world, f.index(peasant), 3, 21),
                          Order::harvest(mine, {3, 21}, false)));
    // A platform is no site for a land worker, so the click falls through to a plain move that
    // names no unit.
    EXPECT_TRUE(Order::eq(default_tile_order(f.world, f.index(peasant), 21, 3),
                          Order::move({21, 3}, std::nullopt)));
    EXPECT_TRUE(Order::eq(default_tile_order(f.world, f.index(tanker), 21, 3),
                          Order::harvest(own_platform, {21, 3}, false)));
    // The platform here belongs to player 1 and the tanker to player 0, so it is no site. The mine
    // checked next is none either, since a tanker takes oil only.
    EXPECT_EQ(harvest_site_at(f.world, f.index(tanker), 21, 21), std::nullopt);
    EXPECT_EQ(harvest_site_at(f.world, f.index(tanker), 3, 21), std::nullopt);
    (void)foreign_platform;
    // Off the map or carrying goods: no site.
    EXPECT_EQ(harvest_site_at(f.world, f.index(peasant), -1, 21), std::nullopt);
    // Row 32 is the first one below the map, and column -1 above is the first one left of it.
    EXPECT_EQ(harvest_site_at(f.world, f.index(peasant), 3, 32), std::nullopt);
    // The same tile gave this worker a harvest order a moment ago, so carrying goods is the only
    // thing that changes the answer.
    f.unit(peasant).carrying = true;
    EXPECT_EQ(harvest_site_at(f.world, f.index(peasant), 3, 21), std::nullopt);
    // A footman harvests nothing.
    const std::uint32_t footman = f.spawn(kFootman, 0, 14, 14);
    EXPECT_EQ(harvest_site_at(f.world, f.index(footman), 3, 21), std::nullopt);
}

// ---- Posts and movement questions

TEST(SetPost, EnhancedRulesOnly) {
    Fixture f;
    const std::uint32_t footman = f.spawn(kFootman, 0, 10, 10);
    const std::uint32_t flyer = f.spawn(kFlyer, 0, 12, 12);
    // The far end is in column 11. The flyer in column 12 and the footman in column 10 are both
    // one column away, which lets the test show that only the flyer refuses this patrol.
    const Post patrol{Post::Patrol, {11, 30}, {12, 12}};
    set_post(f.world, f.index(flyer), patrol);  // near its far end's column: kept as it was
    EXPECT_EQ(Post::of(f.unit(flyer)).kind, Post::None);
    // Has the same goal as the refused patrol but is accepted, so closeness matters for patrol
    // posts only.
    set_post(f.world, f.index(flyer), Post{Post::AttackMove, {11, 30}, {}});
    EXPECT_EQ(Post::of(f.unit(flyer)).kind, Post::AttackMove);
    f.unit(footman).resume_countdown = 7;
    set_post(f.world, f.index(footman), patrol);
    EXPECT_EQ(Post::of(f.unit(footman)), patrol);
    EXPECT_EQ(f.unit(footman).resume_countdown, 0);
    // Under classic rules set_post leaves the unit alone altogether: even an empty post does not
    // clear the patrol set before.
    f.world.rules.enhanced = false;
    set_post(f.world, f.index(footman), Post{});
    EXPECT_EQ(Post::of(f.unit(footman)), patrol);
}

TEST(HolderMovesOn, OnlyAWalkingFriendWithSomewhereElseToGo) {
    struct Case {
        const char* name;
        // Each case starts from a pair for which the answer is yes and changes one thing, so a
        // wrong result points to a single condition. The world is passed as well because alliances
        // live there.
        void (*change)(Unit& mover, Unit& holder, World& world);
        bool moves_on;
    };
    const Case cases[] = {
        {"walking friend", [](Unit&, Unit&, World&) {}, true},
        {"mover not walking", [](Unit& m, Unit&, World&) { m.anim_stage = 2; }, false},
        {"holder not walking", [](Unit&, Unit& h, World&) { h.anim_stage = 2; }, false},
        {"holder blocked", [](Unit&, Unit& h, World&) { h.rule_word = 1; }, false},
        {"holder inside", [](Unit&, Unit& h, World&) { h.inside = true; }, false},
        {"holder held", [](Unit&, Unit& h, World&) { h.anim_state = world::AnimState::Held; },
         false},
        {"holder without a path", [](Unit&, Unit& h, World&) { h.path_points.clear(); }, false},
        {"holder heading for the mover", [](Unit& m, Unit& h, World&) { h.path_points = {m.tile}; },
         false},
        {"enemy", [](Unit&, Unit& h, World&) { h.owner = 1; }, false},
        {"ally",
         [](Unit&, Unit& h, World& w) {
             h.owner = 1;
             // Bit 1 stands for player 1, the holder's new owner. The mask is set on player 0, the
             // mover's side, and that alone makes the holder count as a friend.
             w.players[0].allies = 0b10;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        Unit& mover = f.unit(f.spawn(kFootman, 0, 10, 10));
        Unit& holder = f.unit(f.spawn(kFootman, 0, 11, 10));
        // Stage 3 is the walking stage; the "not walking" cases change it to 2.
        mover.anim_stage = 3;
        holder.anim_stage = 3;
        // The holder at (11, 10) steps away from the mover at (10, 10). In the case of a holder
        // heading for the mover the path leads to the mover's own tile instead, where the two
        // would only swap places.
        holder.path_points = {{12, 10}};
        c.change(mover, holder, f.world);
        EXPECT_EQ(holder_moves_on(f.world, mover, holder), c.moves_on);
    }
}

TEST(SeenBy, RuleV) {
    Fixture f;
    Unit& u = f.unit(f.spawn(kFootman, 0, 10, 10));
    // Bit 2 alone is set, so only player 2 sees the unit.
    u.seen_by = 0b100;
    EXPECT_TRUE(seen_by(f.world, u, 2));
    EXPECT_FALSE(seen_by(f.world, u, 1));
    EXPECT_TRUE(seen_by(f.world, u, 9));  // an observer sees what anyone sees
    f.world.rules.enhanced = false;
    EXPECT_FALSE(seen_by(f.world, u, 9));
    // Enhanced rules are switched back on for the last check, which shows that an observer sees
    // nothing a player does not: with no bit set the answer is no.
    u.seen_by = 0;
    f.world.rules.enhanced = true;
    EXPECT_FALSE(seen_by(f.world, u, 9));
}

TEST(GiveOrder, StandFinishesTheOrder) {
    Fixture f;
    const std::uint32_t u = f.spawn(kFootman, 0, 10, 10);
    f.unit(u).order = Order::move({1, 1}, std::nullopt);
    // The unit is still on its move, so the stand goes into the follow-up slot like another order
    // and sets the same byte.
    give_order(f.world, f.index(u), stand_with_junk());
    ASSERT_TRUE(f.unit(u).next_order.has_value());
    EXPECT_TRUE(f.unit(u).next_order->is(OrderKind::Stand));
    EXPECT_EQ(f.unit(u).rule_byte_5, 1);
}

TEST(Waypoints, TheQueuedOrdersTargetTiles) {
    Fixture f;
    const std::uint32_t u = f.spawn(kFootman, 0, 10, 10);
    const std::uint32_t leader = f.spawn(kFootman, 0, 20, 21);
    EXPECT_TRUE(waypoints::queued_orders_of(f.world, u).empty());
    // Five orders give three points. The stand has no place and unit 999 does not exist, so both
    // are skipped; following the leader gives the tile the leader is on, (20, 21), and the patrol
    // gives its far end (5, 6), not its near one.
    f.world.order_queue[u] = {Order::move({1, 2}, std::nullopt), Order::stand(),
                              Order::of_unit(OrderKind::Follow, leader),
                              Order::of_unit(OrderKind::Attack, 999),
                              Order::patrol({5, 6}, {10, 10})};
    EXPECT_EQ(waypoints::queued_orders_of(f.world, u),
              (std::vector<Point>{{1, 2}, {20, 21}, {5, 6}}));
}

TEST(EndOrder, FinishesAndInstallsTheFollowUp) {
    Fixture f;
    const std::uint32_t u = f.spawn(kPeasant, 0, 10, 10);
    f.unit(u).order = Order::move({3, 3}, std::nullopt);
    // No follow-up is waiting, so ending the order leaves the unit standing. The slot must be
    // empty again afterwards, or the stand would be carried out a second time.
    end_order(f.world, f.index(u));
    EXPECT_TRUE(f.unit(u).order.is(OrderKind::Stand));
    EXPECT_FALSE(f.unit(u).next_order.has_value());

    // A carrying worker without a depot ends its order the same way.
    f.unit(u).carrying = true;
    f.unit(u).order = Order::move({3, 3}, std::nullopt);
    // has_depot takes the unit's id while head_for_depot takes its position. Both are integers, so
    // the compiler does not catch a swap.
    EXPECT_FALSE(harvest::has_depot(f.world, u));
    harvest::head_for_depot(f.world, f.index(u));
    EXPECT_TRUE(f.unit(u).order.is(OrderKind::Stand));
    EXPECT_FALSE(f.unit(u).next_order.has_value());
}

TEST(Step, TakesShiftQueuedOrdersUnlessPaused) {
    Fixture f;
    const std::uint32_t u = f.spawn(kFootman, 0, 10, 10);
    f.world.order_queue[u] = {Order::move({3, 3}, std::nullopt)};
    // A paused step still counts the tick, which goes from 0 to 1, but the shift queues are not
    // run and the entry stays.
    f.world.paused = true;
    f.world.step({});
    EXPECT_EQ(f.world.tick, 1u);
    EXPECT_TRUE(f.world.order_queue.contains(u));
    f.world.paused = false;
    f.world.step({});
    EXPECT_FALSE(f.world.order_queue.contains(u));
    // After the step the order is still in the follow-up slot, so taking it from the queue and
    // making it current do not happen in the same step.
    EXPECT_TRUE(f.unit(u).next_order->is(OrderKind::Move));
}

// Off-map or negative goals, absent targets and types past the table give orders or none,
// and nothing reads outside the map or the tables.
TEST(BadInput, OddGoalsTargetsAndTypes) {
    // One goal each for a negative column, a negative row and the first column past the edge, plus
    // one whose coordinates do not fit in signed 16 bits, since 40000 is more than 32767.
    const Point goals[] = {{-7, 3}, {3, -1}, {32, 0}, {40000, -40000}};
    for (const std::uint8_t type : {kFootman, kPeasant, kTransport, std::uint8_t{200}}) {
        for (const Point at : goals) {
            SCOPED_TRACE(testing::Message() << int(type) << " at " << at.x << "," << at.y);
            Fixture f;
            const std::uint32_t u = f.spawn(kFootman, 0, 10, 10);
            // The unit is spawned as a footman and changed afterwards, so placing it works the
            // same way for each type, including 200, which has no entry in the type table.
            f.world.units.set_type(f.unit(u), type);
            const std::size_t i = f.index(u);
            const std::vector<std::uint32_t> ids{u};
            // The list also mixes in bad targets: 999 names no unit, and the attack aims at the
            // ordered unit itself.
            const Command commands[] = {
                cmd::Move{0, ids, at},          cmd::Follow{0, ids, 999},
                cmd::Board{0, ids, 999},        cmd::Harvest{0, ids, 999, at},
                cmd::Attack{0, ids, u, at},     cmd::AttackMove{0, ids, at},
                cmd::Patrol{0, ids, at},        cmd::AttackGround{0, ids, at},
                cmd::Demolish{0, ids, 999, at}, cmd::Unload{0, ids, 999, at},
            };
            for (const Command& c : commands) {
                f.world.command_origin = CommandOrigin::Queued;
                // Commands that give this type no order are passed over. What counts is that each
                // accepted order survives being given, installed and stopped.
                if (const auto o = order_from_command(f.world, i, c)) give_order(f.world, i, *o);
                f.world.command_origin = CommandOrigin::None;
                // The slot can be empty here, when the command gave no order or the order went
                // elsewhere, and there is then nothing to install.
                if (f.unit(u).next_order) install_follow_up(f.world, i);
                stop(f.world, i);
            }
            EXPECT_EQ(harvest_site_at(f.world, i, at.x, at.y), std::nullopt);
            const auto o = default_order(f.world, i, std::nullopt, at.x, at.y);
            // Unlike the site lookup, a default order is always given here, even for a goal off
            // the map.
            ASSERT_TRUE(o.has_value());
            // A transport heads for its landing point, snapped to a tile it can reach.
            const Point goal = type == kTransport ? f.unit(u).rule_points[1] : at;
            // For the other types the goal comes back exactly as it was passed in; it is not
            // clamped to the map.
            EXPECT_EQ(o->point_xy(), goal);
        }
    }
}

TEST(Battle, CountStaleTargets) {
    Fixture f;
    const std::uint32_t alive = f.spawn(kFootman, 0, 10, 10);
    const std::uint32_t dying = f.spawn(kFootman, 0, 12, 10);
    f.unit(dying).dying = true;
    // The order of the ids matters, because counting stops at the first living target. 999 and the
    // dying unit give 2, and 998 is not reached although it is absent as well. Starting at the
    // living unit gives 0, and so does an empty list.
    const std::uint32_t ids[] = {999, dying, alive, 998};
    EXPECT_EQ(battle::count_stale_targets(f.world, ids), 2u);
    EXPECT_EQ(battle::count_stale_targets(f.world, std::span(ids).subspan(2)), 0u);
    EXPECT_EQ(battle::count_stale_targets(f.world, {}), 0u);
}

}  // namespace
}  // namespace kh::orders
