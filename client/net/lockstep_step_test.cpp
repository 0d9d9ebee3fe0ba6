// The lockstep step, the receive step and the take-over, over an in-memory star of links.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "client/net/lockstep.h"
#include "testkit/star_link.h"

namespace kh::net {
// Messages show as their bytes in test failures.
void PrintTo(const NetMessage& message, std::ostream* out) {
    // GoogleTest finds this function by argument-dependent lookup, so it has to stay in the
    // namespace of NetMessage. In another namespace a failed comparison would fall back to the
    // library's default printing.
    codec::Buffer bytes;
    // The bytes are the encoded form of the message, so two messages that differ in one field show
    // where their hex dumps part.
    NetMessage::encode(message, bytes);
    for (const std::uint8_t b : bytes) *out << fmt::format("{:02x}", b);
}
}  // namespace kh::net

namespace kh::lockstep {
namespace {

using net::LinkEvent;
using net::NetMessage;
using testkit::SessionDriver;
using testkit::StarHub;
using testkit::StarLink;

TEST(LockstepTurnLength, RowsBySpeedUnderBothRuleSets) {
    struct Case {
        std::uint8_t row;
        std::uint8_t enhanced;
        // Each row needs twelve entries: the loop below indexes with an unchecked [] for speeds 0
        // to 11, and a shorter list would be read past its end.
        std::vector<std::uint32_t> by_speed;  // speeds 0 to 11
    };
    const std::vector<Case> cases{
        {3, 0, {3, 3, 3, 4, 4, 5, 6, 8, 8, 8, 8, 8}},
        {3, 1, {2, 2, 2, 3, 3, 4, 4, 6, 8, 11, 13, 18}},
        {0, 0, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {0, 1, {1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 3}},
    };
    for (const Case& c : cases)
        for (std::uint8_t speed = 0; speed < 12; ++speed)
            EXPECT_EQ(turn_cycles(c.row, speed, c.enhanced), c.by_speed[speed])
                << "row " << int{c.row} << " enhanced " << int{c.enhanced} << " speed "
                << int{speed};
    EXPECT_EQ(turn_cycles(15, 8, 0), 255u);
    EXPECT_EQ(turn_cycles(15, 8, 1), 255u);
    EXPECT_EQ(turn_cycles(200, 8, 1), 255u);  // rows past the table read its last
}

// A clock the test sets, shared by every machine.
struct TestClock {
    // Held by shared pointer so that each session's clock function reads the value the test last
    // set, however often the function is copied. set_seconds writes through the pointer and leaves
    // the pointer itself alone.
    std::shared_ptr<clock::Duration> now = std::make_shared<clock::Duration>();
    SessionClock clock() const {
        // The capture copies the pointer and not this object, so a session may keep the function
        // without depending on where the TestClock lives.
        return [now = now] { return *now; };
    }
    void set_seconds(std::uint64_t s, std::uint32_t ns = 0) { *now = {s, ns}; }
};

// Builds a setup whose first player is the host. The names go with seats 0 to 3, so the tests
// expect "Bo" for seat 1 and "Cid" for seat 2. Row 0 at speed 4 gives one cycle a turn, which the
// cycle numbers in many tests rest on.
NetSessionSetup setup_for(std::vector<std::uint8_t> players, std::uint8_t local) {
    NetSessionSetup setup;
    setup.players = std::move(players);
    setup.names = {"Ann", "Bo", "Cid", "Dee"};
    setup.local = local;
    // Reads the list from the setup, since the parameter has been moved from by now. The list must
    // not be empty.
    setup.host = setup.players.front();
    setup.turn_row = 0;
    setup.start_speed = 4;
    return setup;
}

// Machines over one star: each with its session and a driver making the game step's calls.
struct Star {
    std::shared_ptr<StarHub> hub = std::make_shared<StarHub>();
    TestClock time;
    std::map<std::uint8_t, SessionDriver> machines;

    // Joins every seat to the hub in a first loop and creates the sessions in a second one. A
    // session sends its first turns while it is created, so with a single loop the later seats
    // would miss the turns of the earlier ones.
    explicit Star(std::vector<std::uint8_t> players, std::vector<std::uint8_t> observers = {},
                  std::uint8_t start_speed = 4, std::uint8_t row = 0) {
        hub->host = players.front();
        std::vector<std::uint8_t> seats = players;
        seats.insert(seats.end(), observers.begin(), observers.end());
        for (const std::uint8_t seat : seats) hub->join(seat);  // all hear the first turns
        for (const std::uint8_t seat : seats) {
            NetSessionSetup setup = setup_for(players, seat);
            setup.start_speed = start_speed;
            setup.turn_row = row;
            SessionDriver& d = machines[seat];
            d.speed = start_speed;
            d.session = NetSession::with_clock(
                std::move(setup), std::make_unique<StarLink>(hub, seat), nullptr, time.clock());
        }
    }
    // The driver holds the session through its base class; the cast gives the tests the fields of
    // NetSession. An unknown seat throws from at().
    NetSession& at(std::uint8_t seat) {
        return static_cast<NetSession&>(*machines.at(seat).session);
    }

    // Ticks every machine round by round until each still running reached `cycle`.
    void run_to(std::uint32_t cycle, std::set<std::uint8_t> stopped = {}) {
        // The number of rounds is bounded so that machines waiting for each other for ever give a
        // test failure and not a hang. A machine may need several rounds for one cycle, hence 100
        // per cycle: run_to(40) allows 4,100 rounds.
        for (int round = 0; round < 100 * static_cast<int>(cycle) + 100; ++round) {
            bool all_there = true;
            for (auto& [seat, d] : machines) {
                // A seat that was stopped or is gone from the hub is not ticked and does not
                // count, or the loop would wait for a machine that cannot advance.
                if (stopped.contains(seat) || hub->gone.contains(seat)) continue;
                // A machine that reached the cycle rests while the others catch up, so on success
                // none has gone past it. Tests rely on this when they submit a command at a known
                // cycle.
                if (d.cycle < cycle) d.tick();
                all_there = all_there && d.cycle >= cycle;
            }
            if (all_there) return;
        }
        ADD_FAILURE() << "the machines did not reach cycle " << cycle;
    }
    // Collects the commands one machine applied at exactly this cycle, in the order it applied
    // them; the result is empty when there were none.
    std::vector<world::Command> applied_at(std::uint8_t seat, std::uint32_t cycle) {
        std::vector<world::Command> out;
        for (const auto& [c, command] : machines.at(seat).applied)
            if (c == cycle) out.push_back(command);
        return out;
    }
};

world::Command pause_of(std::uint8_t player) { return world::Command::Pause{player}; }

// Matches both the player and the reason. These tests expect reason 1 where the others drop a
// player, and use 0 where a player's own turn carries its departure.
bool is_drop_of(const world::Command& c, std::uint8_t p, std::uint8_t reason) {
    const auto* d = std::get_if<world::Command::DropPlayer>(&c.v);
    return d && d->player == p && d->reason == reason;
}

// Speed 4 needs no command, while any other start speed has to reach the world as a SetSpeed at
// cycle 0. The first turn boundary already follows the start speed: at row 3 it lies at cycle 3
// for speed 4 and at cycle 2 for speed 2.
TEST(LockstepStar, TurnsZeroAndOneOpenTogetherAndTheStartSpeedComesFirst) {
    for (const std::uint8_t start_speed : {std::uint8_t{4}, std::uint8_t{2}}) {
        Star star({0, 1, 2}, {}, start_speed, 3);
        star.run_to(1);
        for (const std::uint8_t seat : {0, 1, 2}) {
            // One tick opened turns 0 and 1, so the turn to open next is 2.
            EXPECT_EQ(star.at(seat).turn, 2u);
            EXPECT_EQ(star.at(seat).next_boundary, turn_cycles(3, start_speed, 1));
            const auto first = star.applied_at(seat, 0);
            if (start_speed == 4) {
                EXPECT_TRUE(first.empty());
            } else {
                ASSERT_EQ(first.size(), 1u);
                EXPECT_EQ(first[0], world::Command(world::Command::SetSpeed{0, 2}));
            }
        }
    }
}

TEST(LockstepStar, EveryMachineAppliesTheSameCommandsAtTheSameCycles) {
    for (const std::uint8_t row : {std::uint8_t{0}, std::uint8_t{3}}) {
        Star star({0, 1, 2}, {8}, 5, row);
        for (std::uint32_t c = 1; c <= 400; ++c) {
            star.run_to(c);
            // Multiples of 7 taken modulo 3 pass through all the players: cycle 7 gives seat 1, 14
            // gives seat 2, 21 gives seat 0. Observer 8 submits nothing but must apply the same
            // list.
            const std::uint8_t seat = static_cast<std::uint8_t>(c % 3);
            if (c % 7 == 0) star.machines[seat].session->submit(pause_of(seat));
        }
        const auto& reference = star.machines[0].applied;
        // 57 commands are submitted in 400 cycles, and the last may still be under way at the end.
        // The lower bound keeps the comparisons below from passing on empty or nearly empty lists.
        EXPECT_GT(reference.size(), 40u);
        for (const std::uint8_t seat : {1, 2, 8}) {
            EXPECT_EQ(star.machines[seat].applied, reference) << "seat " << int{seat};
            EXPECT_EQ(star.machines[seat].state, star.machines[0].state);
        }
        for (const auto& [seat, d] : star.machines) EXPECT_TRUE(d.departures.empty());
    }
}

TEST(LockstepStar, ACommandSubmittedAfterTurnTOpenedRunsAtTurnTPlusTwo) {
    Star star({0, 1});
    star.run_to(6);  // with one cycle a turn, cycle c applies turn c + 1
    // Cycle 6 has not run yet. Cycle 5 opened turn 6, so T is 6 and the command belongs to turn 8,
    // which cycle 7 applies. Cycle 6, with turn 7, must stay empty.
    star.machines[1].session->submit(pause_of(1));
    star.run_to(10);
    for (const std::uint8_t seat : {0, 1}) {
        EXPECT_TRUE(star.applied_at(seat, 6).empty());
        EXPECT_EQ(star.applied_at(seat, 7), std::vector{pause_of(1)}) << int{seat};
    }
}

TEST(LockstepStar, ACommandNamingAnotherPlayerNeverReachesTheWorld) {
    Star star({0, 1});
    star.run_to(3);
    star.at(1).submit(pause_of(0));                   // forged player byte
    star.at(1).submit(world::Command::Surrender{1});  // a surrender travels only as a drop
    // A valid command submitted here would run at turn 5, which is cycle 4, so cycle 12 is well
    // past the point where a forged one would show. The start speed of 4 adds no command either,
    // so any entry at all is a failure.
    star.run_to(12);
    for (const std::uint8_t seat : {0, 1})
        for (const auto& [cycle, c] : star.machines[seat].applied)
            ADD_FAILURE() << "seat " << int{seat} << " applied a command at " << cycle;
}

// With two players there is no third opinion on which state is right, so each machine takes the
// other for the one out of step and goes on by itself.
TEST(LockstepStar, DifferingHashesDropEachOtherAndBothPlayOnAlone) {
    Star star({0, 1});
    star.run_to(20);
    star.machines[1].hash_error = 1;
    star.run_to(40);
    const auto drops_of = [&](std::uint8_t seat, std::uint8_t p) {
        return std::count_if(star.machines[seat].applied.begin(), star.machines[seat].applied.end(),
                             [p](const auto& e) { return is_drop_of(e.second, p, 1); });
    };
    // Exactly one drop on each side: a hash that keeps differing over many turns must not produce
    // a second drop of the same player.
    EXPECT_EQ(drops_of(0, 1), 1);
    EXPECT_EQ(drops_of(1, 0), 1);
    EXPECT_EQ(star.at(0).active, std::set<std::uint8_t>{0});
    EXPECT_EQ(star.at(1).active, std::set<std::uint8_t>{1});
    ASSERT_EQ(star.machines[0].departures.size(), 1u);
    EXPECT_EQ(star.machines[0].departures[0], (game::Departure{"Bo", 1, 1}));
}

// Three machines agree and one differs, so the three must drop the same player and stay in step
// with each other. Seat 2's own view is left out of the checks.
TEST(LockstepStar, AWrongHashFromOnePeerIsDroppedByEveryOtherMachine) {
    Star star({0, 1, 2, 3});
    star.run_to(20);
    star.machines[2].hash_error = 5;
    star.run_to(60);
    for (const std::uint8_t seat : {0, 1, 3}) {
        EXPECT_EQ(star.at(seat).active, (std::set<std::uint8_t>{0, 1, 3})) << int{seat};
        ASSERT_EQ(star.machines[seat].departures.size(), 1u);
        EXPECT_EQ(star.machines[seat].departures[0].reason, 1);
    }
    // Comparing the whole lists also compares the cycle of the drop, which has to be the same on
    // every remaining machine.
    EXPECT_EQ(star.machines[0].applied, star.machines[1].applied);
    EXPECT_EQ(star.machines[0].applied, star.machines[3].applied);
}

TEST(LockstepStar, ALostJoinerIsDroppedAtTheTurnItOwed) {
    Star star({0, 1, 2});
    star.run_to(10);
    star.hub->cut(2);
    star.run_to(20);
    EXPECT_EQ(star.at(0).active, (std::set<std::uint8_t>{0, 1}));
    EXPECT_EQ(star.machines[0].applied, star.machines[1].applied);
    ASSERT_EQ(star.machines[1].departures.size(), 1u);
    EXPECT_EQ(star.machines[1].departures[0], (game::Departure{"Cid", 1, 2}));
}

// ---- One session, the test playing every other machine

struct Solo {
    std::shared_ptr<StarHub> hub = std::make_shared<StarHub>();
    TestClock time;
    SessionDriver driver;

    // Creates one real session and joins the other seats as bare inboxes that the test fills and
    // reads. Seat 9 is on the hub but not among the players, as an observer would be. The host is
    // set apart from the player list so that a joiner's side can be tested as well.
    explicit Solo(std::uint8_t local, std::vector<std::uint8_t> players = {0, 1, 2},
                  std::uint8_t host = 0) {
        hub->host = host;
        for (const std::uint8_t p : players) hub->join(p);
        hub->join(9);
        NetSessionSetup setup = setup_for(players, local);
        setup.host = host;
        driver.session = NetSession::with_clock(
            std::move(setup), std::make_unique<StarLink>(hub, local), nullptr, time.clock());
        // The session sent its first turns while it was created. Clearing them here lets sent_to()
        // compare exact lists with just what the test provokes.
        for (auto& [seat, events] : hub->inbox) events.clear();
    }
    NetSession& s() { return static_cast<NetSession&>(*driver.session); }
    // Puts a message into the session's inbox as if it came over the connection of this seat,
    // which may differ from the player the message names. Nothing happens to it until the next
    // tick or a direct call of receive().
    void from(std::uint8_t seat, NetMessage m) {
        hub->tell(s().local, {LinkEvent::Message{std::move(m), seat}});
    }
    // Player p's turns [first, last] without command, as they reach this machine.
    void feed(std::uint8_t p, std::uint32_t first, std::uint32_t last) {
        // The host hears each player over that player's own connection, whereas a joiner hears
        // everyone through the host. Both ends of the range are fed, and successive calls must
        // leave no gap, since a turn out of order is refused.
        const std::uint8_t over = s().local == s().host ? p : s().host;
        for (std::uint32_t t = first; t <= last; ++t)
            from(over, NetMessage::Turn{p, t, std::nullopt});
    }
    // The hash this session computed for a turn, used to play a peer that agrees. It gives 0 when
    // there is none yet, so call it after the turn has run, or the peer will seem to be out of
    // step.
    std::uint64_t own_hash(std::uint32_t t) {
        const auto h = s().own_hashes.find(t);
        return h == s().own_hashes.end() ? 0 : h->second;
    }
    // Returns the messages waiting for a seat and empties its inbox, so each call shows what was
    // sent since the last one. Other kinds of events are discarded. Called with the local seat it
    // would throw away events the session has yet to receive.
    std::vector<NetMessage> sent_to(std::uint8_t seat) {
        std::vector<NetMessage> out;
        for (auto& e : hub->inbox[seat])
            if (auto* m = std::get_if<LinkEvent::Message>(&e.event().v)) out.push_back(m->msg);
        hub->inbox[seat].clear();
        return out;
    }
};

TEST(LockstepSolo, WaitsForInputsThenFromTurnThreeForHashesButNotForTheLostOrDeparting) {
    Solo solo(0);
    EXPECT_FALSE(solo.driver.tick());
    EXPECT_EQ(solo.s().waiting_for, (std::vector<std::uint8_t>{1, 2}));
    solo.feed(1, 0, 2);
    solo.feed(2, 0, 2);
    EXPECT_TRUE(solo.driver.tick());  // turns 0 and 1
    EXPECT_TRUE(solo.driver.tick());  // turn 2
    solo.feed(1, 3, 3);
    solo.feed(2, 3, 3);
    EXPECT_FALSE(solo.driver.tick());  // turn 3 lacks the hashes of turn 2
    EXPECT_EQ(solo.s().waiting_for, (std::vector<std::uint8_t>{1, 2}));
    // An agreeing hash of turn 2 frees player 1. Player 2 sends none, but once marked lost it no
    // longer holds the turn back, because its input for turn 3 has already come.
    solo.from(1, NetMessage::TurnHash{1, 2, solo.own_hash(2)});
    solo.s().lost.insert(2);
    EXPECT_TRUE(solo.driver.tick());
    // A departing player's hash is not waited for.
    solo.from(1, NetMessage::TurnHash{1, 3, solo.own_hash(3)});
    solo.from(1, NetMessage::Turn{1, 4, world::Command::DropPlayer{1, 0}});
    solo.from(2, NetMessage::Turn{2, 4, std::nullopt});
    solo.s().hashes.erase({1, 3});
    EXPECT_TRUE(solo.driver.tick());
    // Player 1 left through the drop in its own turn 4. Player 2 is marked lost but has no drop
    // turn, so it remains active while its inputs last.
    EXPECT_EQ(solo.s().active, (std::set<std::uint8_t>{0, 2}));
}

TEST(LockstepSolo, TurnsAreTakenInOrderOnceAndBeforeTheDropTurn) {
    Solo solo(0);
    NetSession& s = solo.s();
    solo.feed(1, 0, 3);
    // Runs the receive step alone. No turn is opened, so the session stays at turn 0 and the
    // limits below can be reckoned from there.
    receive(s);
    EXPECT_FALSE(s.accept_turn(1, 5, std::nullopt));  // 5 before 4
    EXPECT_TRUE(s.accept_turn(1, 4, std::nullopt));
    EXPECT_FALSE(s.accept_turn(1, 4, std::nullopt));  // 4 twice
    s.drop_turn[1] = 5;
    EXPECT_FALSE(s.accept_turn(1, 5, std::nullopt));  // at the drop turn
    EXPECT_FALSE(s.accept_turn(0, 0, std::nullopt));  // the local seat
    EXPECT_FALSE(s.accept_turn(7, 0, std::nullopt));  // no player
    // Far ahead of the turn being opened, while the local seat is in play: refused.
    for (std::uint32_t t = 0; t < 256; ++t) ASSERT_TRUE(s.accept_turn(2, t, std::nullopt));
    // Turn 0 is still the one to open, so turns 0 to 255 fit within the limit and 256 is the first
    // beyond it.
    EXPECT_FALSE(s.accept_turn(2, 256, std::nullopt));
}

TEST(LockstepSolo, TheHostRelaysToEveryoneButTheSender) {
    Solo solo(0);
    solo.from(1, NetMessage::Turn{1, 0, std::nullopt});
    solo.from(1, NetMessage::Chat{1, false, "hi"});
    solo.from(1, NetMessage::Ping{1, 3, 4});
    // Player 2's input is missing, so this tick opens no turn and the session sends nothing of its
    // own. What the seats receive is therefore the relayed messages alone.
    solo.driver.tick();
    EXPECT_TRUE(solo.sent_to(1).empty());
    EXPECT_EQ(solo.sent_to(2), (std::vector<NetMessage>{NetMessage::Turn{1, 0, std::nullopt},
                                                        NetMessage::Chat{1, false, "hi"},
                                                        NetMessage::Ping{1, 3, 4}}));
    // A resent turn skips the machine that resent it, not the player it names.
    solo.from(2, NetMessage::TurnResent{1, 1, std::nullopt});
    solo.driver.tick();
    EXPECT_EQ(solo.sent_to(1), (std::vector<NetMessage>{NetMessage::Turn{1, 1, std::nullopt}}));
    EXPECT_TRUE(solo.sent_to(2).empty());
}

TEST(LockstepSolo, ChatAndPingsFromPlayersOnly) {
    Solo solo(1);  // a joiner: the host's messages carry the speaker
    solo.from(0, NetMessage::Chat{9, false, "from an observer"});
    // Text made up of control characters is empty once clipped, and an empty line is dropped
    // without a record.
    solo.from(0, NetMessage::Chat{2, true, "\x01\x02\x03"});
    solo.from(0, NetMessage::Chat{2, true, "  well played \x07 "});
    solo.from(0, NetMessage::Chat{1, false, "my own echo"});
    solo.from(0, NetMessage::Ping{2, 255, 255});
    // A coordinate above 255 is refused. The check ORs x and y: 255 with 255 stays 255 and passes,
    // while 256 with 0 gives 256 and fails.
    solo.from(0, NetMessage::Ping{2, 256, 0});
    for (int i = 0; i < 40; ++i) solo.from(0, NetMessage::Ping{0, 1, 1});
    solo.driver.tick();
    EXPECT_EQ(solo.s().take_chat(),
              (std::vector<game::ChatRecord>{{"Cid", "well played", true, false, 2}}));
    const auto pings = solo.s().take_pings();
    // One ping of player 2 and the first 31 of player 0's 40 fill the waiting list of 32; the rest
    // are dropped. The share per turn does not apply here, as it is counted on the host alone.
    ASSERT_EQ(pings.size(), 32u);
    EXPECT_EQ(pings[0], (game::PingRecord{2, 255, 255}));
}

TEST(LockstepSolo, TheHostRelaysAFewChatLinesAndPingsOfAPlayerATurn) {
    Solo solo(0);
    const auto flood = [&](std::uint8_t p, const std::string& what) {
        for (std::uint16_t i = 0; i < 10; ++i) {
            solo.from(p, NetMessage::Chat{p, false, fmt::format("{} {}", what, i)});
            solo.from(p, NetMessage::Ping{p, i, i});
        }
    };
    // Keeps chat and pings and discards the turns and hashes that go to the same seat. It empties
    // the inbox through sent_to(), so each check covers one stretch of the test.
    const auto chat_and_pings = [&](std::uint8_t seat) {
        std::vector<NetMessage> out;
        for (NetMessage& m : solo.sent_to(seat))
            if (m.get_if<NetMessage::Chat>() || m.get_if<NetMessage::Ping>()) out.push_back(m);
        return out;
    };
    const auto lines_of = [](const std::vector<game::ChatRecord>& records) {
        std::vector<std::string> lines;
        for (const game::ChatRecord& r : records) lines.push_back(r.line);
        return lines;
    };
    // Turn 0 waits for everyone's input; player 1 floods meanwhile, player 2 says one line.
    flood(1, "flood");
    solo.from(2, NetMessage::Chat{2, false, "hello"});
    // The receive step takes all 21 messages even though the turn cannot open. Chat and pings are
    // counted apart, so player 1 gets four of each through, and its flood takes nothing from
    // player 2's share.
    EXPECT_FALSE(solo.driver.tick());
    std::vector<NetMessage> first_four;
    for (std::uint16_t i = 0; i < 4; ++i) {
        first_four.push_back(NetMessage::Chat{1, false, fmt::format("flood {}", i)});
        first_four.push_back(NetMessage::Ping{1, i, i});
    }
    EXPECT_EQ(chat_and_pings(2), first_four);
    EXPECT_EQ(chat_and_pings(1), (std::vector<NetMessage>{NetMessage::Chat{2, false, "hello"}}));
    EXPECT_EQ(lines_of(solo.s().take_chat()),
              (std::vector<std::string>{"flood 0", "flood 1", "flood 2", "flood 3", "hello"}));
    EXPECT_EQ(solo.s().take_pings().size(), 4u);
    // The rest of the turn has nothing more for player 1; the next turn has its share again.
    flood(1, "later");
    // Still turn 0, so player 1's counts stand at four and the whole second flood is dropped, on
    // the host's own screen as well: the share is checked before a line is stored.
    EXPECT_FALSE(solo.driver.tick());
    EXPECT_TRUE(chat_and_pings(2).empty());
    solo.feed(1, 0, 2);
    solo.feed(2, 0, 2);
    // Opens turns 0 and 1 together. The session is then at turn 2, and the next message of player
    // 1 finds a count from turn 0 and starts afresh.
    EXPECT_TRUE(solo.driver.tick());
    flood(1, "next");
    solo.driver.tick();
    // Four chat lines and four pings, the full share of a new turn.
    EXPECT_EQ(chat_and_pings(2).size(), 8u);
    EXPECT_EQ(lines_of(solo.s().take_chat()),
              (std::vector<std::string>{"next 0", "next 1", "next 2", "next 3"}));
}

TEST(LockstepSolo, AnnouncementsComeOnlyFromTheHostAndNeverLieBehind) {
    Solo solo(1);
    NetSession& s = solo.s();
    solo.from(2, NetMessage::PlayerDropped{1, 0});  // not the host
    solo.from(0, NetMessage::PlayerLost{2, 0});
    solo.feed(0, 0, 2);
    solo.driver.tick();
    EXPECT_FALSE(s.left);
    EXPECT_EQ(s.drop_turn.at(2), 0u);
    EXPECT_TRUE(s.lost.contains(2));
    // The host names this machine itself, so it is told to leave. The turn 9 plays no part: no
    // drop turn is set for the local seat.
    solo.from(0, NetMessage::PlayerDropped{1, 9});
    solo.driver.tick();
    // The driver took the leave command as the game step does, and applied it.
    ASSERT_FALSE(solo.driver.applied.empty());
    EXPECT_EQ(solo.driver.applied.back().second, world::Command(world::Command::Surrender{1}));
}

TEST(LockstepSolo, ADropTurnFromAMessageIsRaisedToWhatWasTaken) {
    Solo solo(1);
    NetSession& s = solo.s();
    solo.feed(0, 0, 4);
    solo.from(0, NetMessage::Turn{2, 0, std::nullopt});
    solo.from(0, NetMessage::Turn{2, 1, std::nullopt});
    solo.from(0, NetMessage::Turn{2, 2, std::nullopt});
    solo.driver.tick();
    solo.driver.tick();
    ASSERT_EQ(s.turn, 3u);
    // The message says turn 1, but this machine has taken player 2's turns 0 to 2 and is about to
    // open turn 3. The largest of 1, 3 and 3 is kept, since turn 1 has passed and would not be
    // opened again.
    solo.from(0, NetMessage::PlayerDropped{2, 1});
    solo.driver.tick();
    EXPECT_EQ(s.drop_turn.at(2), 3u);
}

TEST(LockstepSolo, HashesAreKeptOnlyForTakenTurnsAndAResendOnlyFillsAGap) {
    Solo solo(0);
    NetSession& s = solo.s();
    solo.from(1, NetMessage::Turn{1, 0, std::nullopt});
    // Turn 0 was taken just before, so player 1's next expected turn is 1 and a hash for turn 0 is
    // kept. The hash for turn 1 is discarded and not saved for later, which leaves the gap that
    // the resend fills further down.
    solo.from(1, NetMessage::TurnHash{1, 0, 7});
    solo.from(1, NetMessage::TurnHash{1, 1, 8});  // turn 1 not taken yet
    // Names a turn whose hash is already stored, so the 7 stays and the 9 is ignored.
    solo.from(2, NetMessage::TurnHashResent{1, 0, 9});
    solo.driver.tick();
    EXPECT_EQ(s.hashes.at({1, 0}), 7u);
    EXPECT_FALSE(s.hashes.contains({1, 1}));
    solo.from(1, NetMessage::Turn{1, 1, std::nullopt});
    solo.from(2, NetMessage::TurnHashResent{1, 1, 9});
    solo.driver.tick();
    EXPECT_EQ(s.hashes.at({1, 1}), 9u);
}

TEST(LockstepSolo, TheHostDropsOnRequestOnlyWhomItWaitsFor) {
    Solo solo(0);
    NetSession& s = solo.s();
    solo.feed(1, 0, 10);
    solo.from(1, NetMessage::DropRequest{1});
    solo.from(1, NetMessage::DropRequest{2});
    // The receive step runs before the turn step, so both requests arrive while no turn is being
    // opened and neither has an effect. This tick then starts to wait for player 2, which makes
    // the second request for player 2 valid.
    EXPECT_FALSE(solo.driver.tick());  // taken before the turn opened: nobody waited for yet
    EXPECT_TRUE(s.drop_turn.empty());
    solo.from(1, NetMessage::DropRequest{1});  // the host does not wait for player 1
    solo.from(1, NetMessage::DropRequest{2});
    solo.driver.tick();
    EXPECT_EQ(s.drop_turn, (std::map<std::uint8_t, std::uint32_t>{{2, 0}}));
}

TEST(LockstepSolo, AWaitPastSevenSecondsEndsByDroppingWhomItWaitsFor) {
    for (const std::uint8_t local : {0, 1}) {
        Solo solo(local);
        NetSession& s = solo.s();
        // Feeds the one other player that is not seat 2, so that seat 2 is the player waited for
        // on both sides. The inputs reach far enough to open turns again after the drop.
        solo.feed(local == 0 ? 1 : 0, 0, 30);
        EXPECT_FALSE(solo.driver.tick());
        solo.time.set_seconds(2, 1);
        ASSERT_TRUE(s.waiting());
        EXPECT_EQ(s.waiting()->names, std::vector<std::string>{"Cid"});
        EXPECT_TRUE(s.waiting()->over_2s);
        // Both limits must be exceeded and not merely reached: at exactly seven seconds nothing is
        // dropped or asked for, and one nanosecond later it is.
        solo.time.set_seconds(7);
        s.drop_waited();
        EXPECT_TRUE(s.drop_turn.empty());
        EXPECT_TRUE(solo.sent_to(0).empty());
        solo.time.set_seconds(7, 1);
        s.drop_waited();
        // The host decides and drops at turn 0, as player 2 sent no input. A joiner sets no drop
        // turn of its own; it asks the host, so that all machines get the same turn.
        if (local == 0) {
            EXPECT_EQ(s.drop_turn.at(2), 0u);
            EXPECT_TRUE(solo.driver.tick());
            EXPECT_EQ(solo.driver.backlog_resets, 1);
            EXPECT_EQ(s.active, (std::set<std::uint8_t>{0, 1}));
        } else {
            EXPECT_EQ(solo.sent_to(0), std::vector<NetMessage>{NetMessage::DropRequest{2}});
        }
    }
}

TEST(LockstepSolo, AStalledPlayerWhoseInputsRanAheadIsDroppedWithoutItsMissingHashes) {
    Solo solo(0);
    NetSession& s = solo.s();
    solo.feed(1, 0, 30);
    solo.feed(2, 0, 5);  // player 2's inputs ran ahead; its hashes stop after turn 2
    const auto step = [&] {
        // Writes player 1's hash straight into the session, so player 2 is left as the one that
        // can hold up a turn. The test on the turn keeps the unsigned subtraction from wrapping at
        // turn 0.
        if (s.turn > 0) s.hashes[{1, s.turn - 1}] = solo.own_hash(s.turn - 1);
        // Gives player 2's hash for turn 2 and no later one. Turn 3 can then open, and turn 4
        // stops for the missing hash of turn 3.
        if (s.turn == 3) s.hashes[{2, 2}] = solo.own_hash(2);
        return solo.driver.tick();
    };
    for (int i = 0; i < 100 && step(); ++i) {
    }
    EXPECT_EQ(s.turn, 4u);
    EXPECT_EQ(s.waiting_for, std::vector<std::uint8_t>{2});
    solo.time.set_seconds(7, 1);
    s.drop_waited();
    // Player 2's inputs 0 to 5 were taken, so 6 is the first turn it owes, although the session is
    // still waiting at turn 4.
    EXPECT_EQ(s.drop_turn.at(2), 6u);
    // Its inputs of turns 4 and 5 apply without the hashes that never come; at 6 it leaves.
    for (int i = 0; i < 100 && s.turn < 7; ++i) ASSERT_TRUE(step());
    EXPECT_EQ(s.active, (std::set<std::uint8_t>{0, 1}));
}

// ---- Take-over

TEST(LockstepTakeover, AJoinerTakesOverAndTheOtherRejoinsIt) {
    Star star({0, 1, 2});
    star.run_to(15);
    star.hub->cut(0);
    star.machines[1].tick();  // each joiner hears of the loss and starts the search
    star.machines[2].tick();
    ASSERT_EQ(star.hub->hand_overs.size(), 2u);
    // The candidates are the active players without the lost host. The machine that searches is
    // among them, since it may become the host itself.
    EXPECT_EQ(star.hub->hand_overs[0].second, (std::vector<std::uint8_t>{1, 2}));
    // During the search the old seat is still named, with false for the connection; the seat
    // changes when an outcome arrives.
    EXPECT_EQ(star.at(1).host_seat(), (game::HostSeat{false, 0}));
    // The link picks seat 1: it becomes host, seat 2 reaches it and rejoins.
    star.hub->host = 1;
    star.hub->tell(1, {LinkEvent::HandOver{net::outcome::BecameHost{}}});
    // Seat 2 ticked second, so its rejoin message is the second one recorded.
    ASSERT_EQ(star.hub->hand_over_messages[1].first, 2);
    const NetMessage rejoin = star.hub->hand_over_messages[1].second;
    star.hub->tell(2, {LinkEvent::HandOver{net::outcome::NewHost{1, star.at(1).marks()}}});
    // Must be queued after seat 1's BecameHost event: a machine that is not yet the host ignores a
    // rejoin.
    star.hub->tell(1, {LinkEvent::Message{rejoin, 2}});
    star.run_to(40);
    EXPECT_EQ(star.at(1).active, (std::set<std::uint8_t>{1, 2}));
    EXPECT_EQ(star.machines[1].applied, star.machines[2].applied);
    for (const std::uint8_t seat : {1, 2}) {
        EXPECT_EQ(star.at(seat).host_seat(), (game::HostSeat{true, 1}));
        EXPECT_EQ(star.at(seat).take_messages(), std::vector<std::string>{"Bo is now the host."});
        // Taking the messages empties the list, and the notice must not be announced a second
        // time.
        EXPECT_TRUE(star.at(seat).take_messages().empty());
    }
}

}  // namespace
}  // namespace kh::lockstep

namespace kh::lockstep {
namespace {

// One joiner's side of a take-over: the test plays the link and the other machines.
TEST(LockstepTakeover, TheJoinersOutcomes) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> players;
        bool starts;                                  // hand_over could start a search
        std::optional<net::HandOverOutcome> outcome;  // then reported
        std::vector<std::string> notices;
        std::map<std::uint8_t, std::uint32_t> drops;  // drop turns set at once
    };
    const std::string alone = "Nobody could take over from the host: you play on alone.";
    // Drop turns follow what was taken: turns 0 to 2 of player 0 give 3, and nothing from player 2
    // gives 0. When no search starts, a game of two ends without a notice, but a search that
    // reaches nobody gives one even there. With a new host nobody is dropped yet, and the notice
    // about it is still held back.
    const std::vector<Case> cases{
        {"three players, no search", {0, 1, 2}, false, std::nullopt, {alone}, {{0, 3}, {2, 0}}},
        {"two players, no search", {0, 1}, false, std::nullopt, {}, {{0, 3}}},
        {"nobody reached", {0, 1}, true, net::outcome::Nobody{}, {alone}, {{0, 3}}},
        {"a new host", {0, 1, 2}, true, net::outcome::NewHost{2, {}}, {}, {}},
    };
    for (const Case& c : cases) {
        Solo solo(1, c.players);
        solo.hub->hand_over_starts = c.starts;
        solo.feed(0, 0, 2);
        solo.driver.tick();
        solo.hub->cut(0);
        // Queued behind the loss of the host, so a single receive step starts the search and then
        // takes its outcome.
        if (c.outcome) solo.hub->tell(1, {LinkEvent::HandOver{*c.outcome}});
        solo.driver.tick();
        NetSession& s = solo.s();
        ASSERT_EQ(solo.hub->hand_overs.size(), 1u) << c.name;
        // The search is asked for in every case, even where it cannot start, and with each player
        // but the old host as a candidate.
        EXPECT_EQ(solo.hub->hand_overs[0].second,
                  std::vector<std::uint8_t>(c.players.begin() + 1, c.players.end()))
            << c.name;
        EXPECT_EQ(s.take_messages(), c.notices) << c.name;
        EXPECT_EQ(s.drop_turn, c.drops) << c.name;
    }
}

TEST(LockstepTakeover, AJoinerOnItsWayOutTakesNoPart) {
    Solo solo(1);
    solo.s().submit_now(0, world::Command::Surrender{1});
    solo.hub->cut(0);
    solo.driver.tick();
    EXPECT_TRUE(solo.hub->hand_overs.empty());
    // The loss is recorded before the check for leaving, so the flag is set although no search
    // starts and nobody is dropped.
    EXPECT_TRUE(solo.s().host_lost);
}

TEST(LockstepTakeover, ResendsToTheNewHostExactlyFromItsMarks) {
    Solo solo(1);
    solo.feed(0, 0, 5);
    solo.from(0, NetMessage::Turn{2, 0, std::nullopt});
    solo.from(0, NetMessage::Turn{2, 1, std::nullopt});
    solo.driver.tick();
    solo.hub->cut(0);
    solo.driver.tick();
    solo.hub->host = 2;
    // A mark is the first turn the new host lacks. Mark 4 for player 0 brings turns 4 and 5, and
    // mark 1 for player 1 brings 1 to 3. Mark 9 for player 2 lies past the turns held here and
    // brings none. Marks do not apply to hashes, so each one held is sent again.
    solo.hub->tell(1, {LinkEvent::HandOver{net::outcome::NewHost{2, {{0, 4}, {1, 1}, {2, 9}}}}});
    solo.driver.tick();
    EXPECT_EQ(solo.sent_to(2), (std::vector<NetMessage>{
                                   NetMessage::TurnResent{0, 4, std::nullopt},
                                   NetMessage::TurnResent{0, 5, std::nullopt},
                                   NetMessage::TurnResent{1, 1, std::nullopt},
                                   NetMessage::TurnResent{1, 2, std::nullopt},
                                   NetMessage::TurnResent{1, 3, std::nullopt},
                                   NetMessage::TurnHashResent{1, 2, solo.s().hashes.at({1, 2})},
                               }));
    EXPECT_EQ(solo.s().host_seat(), (game::HostSeat{true, 2}));
}

// The new host's side: seat 1 takes over from seat 0 among players 0 to 3.
struct NewHost : Solo {
    // Leaves the session as host at turn 3, holding turns 0 to 6 of the old host and 0 to 2 of
    // players 2 and 3. The drop turns 7 and 3 in the tests below come from these numbers. The
    // inboxes are cleared last, so the tests see just the answers to a rejoin.
    NewHost() : Solo(1, {0, 1, 2, 3}) {
        feed(0, 0, 6);
        feed(2, 0, 2);
        feed(3, 0, 2);
        driver.tick();  // turns 0 and 1
        hub->cut(0);
        driver.tick();  // turn 2; turn 3 waits for the hashes of turn 2
        hub->host = 1;
        hub->tell(1, {LinkEvent::HandOver{net::outcome::BecameHost{}}});
        driver.tick();
        for (auto& [seat, events] : hub->inbox) events.clear();
    }
    // Marks are the first turns the rejoiner lacks, by player; a player left out counts as 0 and
    // is sent from the first turn held. Drops are the drop turns the rejoiner already knows.
    void rejoin(std::uint8_t seat, net::SlotTurns marks, net::SlotTurns drops = {}) {
        from(seat, NetMessage::Rejoin{seat, 0, 2, std::move(marks), std::move(drops)});
    }
};

TEST(LockstepTakeover, TheNewHostAnswersARejoinWithWhatItLacks) {
    NewHost game;
    NetSession& s = game.s();
    game.rejoin(3, {{0, 3}});  // claims another seat than its connection's: ignored
    // Seat 2 lacks turns 5 and 6 of the old host and turn 3 of the new one. Its drop of seat 3 at
    // turn 1 becomes 3, the turn now being opened.
    game.rejoin(2, {{0, 5}, {1, 3}}, {{3, 1}});
    game.driver.tick();
    ASSERT_EQ(s.turn, 3u);
    const std::vector<NetMessage> batch = game.sent_to(2);
    // The rejoiner's drop of seat 3 is raised to the turn opened, and everyone is told.
    EXPECT_EQ(s.drop_turn.at(3), 3u);
    // The order counts: the drop goes to everyone before the answer, the answer comes before the
    // turns, and the turns follow player by player. More follows these five, among it the drop of
    // seat 3 once more, so the size is just a lower bound.
    ASSERT_GE(batch.size(), 5u);
    EXPECT_EQ(batch[0], NetMessage(NetMessage::PlayerDropped{3, 3}));
    EXPECT_EQ(batch[1], NetMessage(NetMessage::RejoinAccepted{1, s.marks()}));
    EXPECT_EQ(batch[2], NetMessage(NetMessage::Turn{0, 5, std::nullopt}));
    EXPECT_EQ(batch[3], NetMessage(NetMessage::Turn{0, 6, std::nullopt}));
    EXPECT_EQ(batch[4], NetMessage(NetMessage::Turn{1, 3, std::nullopt}));
    // Everyone is back or dropped: the old host is lost at once, past what anyone holds.
    EXPECT_FALSE(s.host_since);
    // The new host took turns 0 to 6 and so expects 7, which is above the mark of 5 that seat 2
    // reported.
    EXPECT_EQ(s.drop_turn.at(0), 7u);
    EXPECT_TRUE(s.lost.contains(0));
}

TEST(LockstepTakeover, TheNewHostDeclaresLostWhoeverIsNotBackInTenSeconds) {
    NewHost game;
    NetSession& s = game.s();
    game.rejoin(2, {{0, 9}});
    // Elapsed time is cut to whole seconds, so one nanosecond short of ten counts as nine and the
    // wait goes on for seat 3.
    game.time.set_seconds(9, 999'999'999);
    game.driver.tick();
    EXPECT_TRUE(s.host_since);
    game.time.set_seconds(10);
    game.driver.tick();
    EXPECT_FALSE(s.host_since);
    // Seat 2's mark of 9 beats the 7 expected here, because seat 2 holds turns 7 and 8 and can
    // resend them. For seat 3 no mark was given, so the 3 expected here stands.
    EXPECT_EQ(s.drop_turn.at(0), 9u);  // the highest turn anyone holds from the old host
    EXPECT_EQ(s.drop_turn.at(3), 3u);
    EXPECT_TRUE(s.lost.contains(3));
    EXPECT_TRUE(s.take_messages().empty());  // a player came back
}

TEST(LockstepTakeover, NobodyBackInTenSecondsLeavesTheNewHostAlone) {
    NewHost game;
    game.time.set_seconds(10);
    // The time is up with no rejoin at all, so the other players are declared lost. The alone
    // notice is then the one message shown, without a line naming the new host.
    game.driver.tick();
    EXPECT_EQ(game.s().take_messages(),
              std::vector<std::string>{"Nobody could take over from the host: you play on "
                                       "alone."});
}

TEST(LockstepTakeover, ARejoinerThatDropsTheNewHostMakesItLeave) {
    NewHost game;
    // The drop names seat 1, the new host itself. It leaves the game like any dropped player and
    // sets no drop turn for its own seat.
    game.rejoin(2, {}, {{1, 0}});
    game.driver.tick();
    ASSERT_FALSE(game.driver.applied.empty());
    EXPECT_EQ(game.driver.applied.back().second, world::Command(world::Command::Surrender{1}));
}

}  // namespace
}  // namespace kh::lockstep
