// Network games over real links with real worlds: every machine in its own thread, each
// playing seat played by the command generator, the host relaying over loopback sockets,
// some joiners behind a slow or stalled connection.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "client/net/link_pairs.h"
#include "client/net/lockstep.h"
#include "client/net/slow_link.h"
#include "testkit/network_game.h"

namespace kh::lockstep {
namespace {

using namespace std::chrono_literals;
using testkit::NetPeer;
using testkit::SeenDeparture;

// A clock the test moves, shared by every machine of a game.
struct TestClock {
    std::shared_ptr<std::atomic<std::uint64_t>> nanos =
        std::make_shared<std::atomic<std::uint64_t>>(0);
    SessionClock clock() const {
        return [n = nanos] { return clock::Duration::from_nanos(n->load()); };
    }
    void advance(std::chrono::milliseconds by) {
        *nanos += static_cast<std::uint64_t>(by.count()) * 1'000'000;
    }
};

struct GameShape {
    std::uint8_t players = 2;
    std::vector<std::uint8_t> observers;
    std::uint8_t turn_row = 0;
    std::uint32_t ticks = 5000;
    std::set<std::uint8_t> slow;  // joiners behind a slow link
    std::optional<TestClock> clock;
};

// One machine in its thread: steps to the last tick, then only takes in what arrives, so
// that a host still relays to those behind it, until the game ends for everyone.
struct Machine {
    std::unique_ptr<NetPeer> peer;
    std::atomic<std::uint32_t> tick{0};
    std::atomic<bool> waiting{false};
    std::atomic<bool> stop{false};
    bool drops_waited = false;  // after 7 s of waiting: drop_waited
    std::atomic<bool> waited_over_2s{false};
    std::vector<game::WaitInfo> waits_over_2s;  // as the session told them
};

class LoopbackGame {
  public:
    explicit LoopbackGame(GameShape shape) : shape_(std::move(shape)) {
        (void)testkit::synthetic_game(64);  // made before the links, so no peer waits for it
        testkit::NetworkGameOptions options;
        options.players = shape_.players;
        options.turn_row = shape_.turn_row;
        setup_ = testkit::network_game_setup(options);
        std::vector<std::uint8_t> joined;
        for (std::uint8_t seat = 1; seat < shape_.players; ++seat) joined.push_back(seat);
        joined.insert(joined.end(), shape_.observers.begin(), shape_.observers.end());
        net::PairedLinks links(joined, [&](std::uint8_t seat) {
            if (!shape_.slow.contains(seat)) return net::PairedLinks::direct(seat);
            return slow_.emplace(seat, std::make_unique<net::SlowLink>()).first->second->ends();
        });
        add(0, std::move(links.host));
        for (std::size_t i = 0; i < joined.size(); ++i) add(joined[i], std::move(links.joiners[i]));
    }
    ~LoopbackGame() {
        for (auto& [seat, m] : machines_) m->stop = true;
        for (std::thread& t : threads_) t.join();
        machines_.clear();  // the sessions and their links before the slow links
    }

    Machine& at(std::uint8_t seat) { return *machines_.at(seat); }
    net::SlowLink& slow(std::uint8_t seat) { return *slow_.at(seat); }

    void start() {
        for (auto& [seat, m] : machines_) threads_.emplace_back([this, &m = *m] { run(m); });
    }
    // Waits until every machine not stopped has played its ticks, at most two minutes.
    bool finish() {
        const auto limit = std::chrono::steady_clock::now() + 120s;
        while (std::chrono::steady_clock::now() < limit) {
            bool all = true;
            for (auto& [seat, m] : machines_)
                all = all && (m->stop || m->tick.load() >= shape_.ticks);
            if (all) break;
            std::this_thread::sleep_for(5ms);
        }
        for (auto& [seat, m] : machines_) m->stop = true;
        for (std::thread& t : threads_) t.join();
        threads_.clear();
        for (auto& [seat, m] : machines_)
            if (m->peer->world().tick < shape_.ticks && !stopped_early_.contains(seat))
                return false;
        return true;
    }
    // Ends one machine's play where it stands.
    void stop_early(std::uint8_t seat) {
        stopped_early_.insert(seat);
        at(seat).stop = true;
    }
    // Waits until `done` holds, at most 20 s.
    static bool until(const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + 20s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }

  private:
    void add(std::uint8_t seat, std::unique_ptr<net::NetLink> link) {
        auto m = std::make_unique<Machine>();
        std::optional<SessionClock> clock;
        if (shape_.clock) clock = shape_.clock->clock();
        m->peer = std::make_unique<NetPeer>(testkit::synthetic_game(64), setup_, seat,
                                            std::move(link), clock);
        machines_.emplace(seat, std::move(m));
    }

    void run(Machine& m) {
        NetPeer& peer = *m.peer;
        while (!m.stop) {
            if (peer.world().tick >= shape_.ticks) {
                receive(peer.session());
                std::this_thread::sleep_for(1ms);
                continue;
            }
            const bool stepped = peer.tick();
            m.tick = peer.world().tick;
            m.waiting = !stepped;
            if (stepped) continue;
            if (const auto wait = peer.session().waiting(); wait && wait->over_2s) {
                m.waits_over_2s.push_back(*wait);
                m.waited_over_2s = true;
                if (wait->over_7s && m.drops_waited) peer.session().drop_waited();
            }
            // Gives the connection threads the processor, as the game step gives its time back.
            std::this_thread::sleep_for(100us);
        }
    }

    GameShape shape_;
    net::GameSetup setup_;
    std::map<std::uint8_t, std::unique_ptr<net::SlowLink>> slow_;
    std::map<std::uint8_t, std::unique_ptr<Machine>> machines_;
    std::vector<std::thread> threads_;
    std::set<std::uint8_t> stopped_early_;
};

// Every machine saw the same hash at every turn it played.
void expect_in_step(LoopbackGame& game, const std::vector<std::uint8_t>& seats) {
    const auto& first = game.at(seats.front()).peer->turn_hashes;
    EXPECT_GT(first.size(), 50u);
    std::set<std::uint64_t> distinct;
    for (const auto& [turn, hash] : first) distinct.insert(hash);
    EXPECT_GT(distinct.size(), first.size() / 2) << "the worlds change as they play";
    for (const std::uint8_t seat : seats)
        EXPECT_EQ(game.at(seat).peer->turn_hashes, first) << "seat " << int{seat};
}

struct Seating {
    std::uint8_t players;
    std::vector<std::uint8_t> observers;
    std::uint8_t row;
};

void PrintTo(const Seating& s, std::ostream* out) {
    *out << int{s.players} << " players, " << s.observers.size() << " observers, row "
         << int{s.row};
}

class LockstepGameSeatings : public testing::TestWithParam<Seating> {};

// One test per seating, so that they run side by side.
TEST_P(LockstepGameSeatings, PlayFiveThousandTicksOnLoopbackInStep) {
    const Seating& c = GetParam();
    GameShape shape;
    shape.players = c.players;
    shape.observers = c.observers;
    shape.turn_row = c.row;
    LoopbackGame game(shape);
    game.start();
    ASSERT_TRUE(game.finish());
    std::vector<std::uint8_t> seats;
    for (std::uint8_t seat = 0; seat < c.players; ++seat) seats.push_back(seat);
    seats.insert(seats.end(), c.observers.begin(), c.observers.end());
    expect_in_step(game, seats);
    for (const std::uint8_t seat : seats) {
        EXPECT_TRUE(game.at(seat).peer->departures.empty()) << "seat " << int{seat};
        EXPECT_EQ(game.at(seat).peer->world().tick, 5000u);
    }
}

INSTANTIATE_TEST_SUITE_P(LockstepGame, LockstepGameSeatings,
                         testing::Values(Seating{2, {}, 0}, Seating{3, {}, 3}, Seating{7, {8}, 0},
                                         Seating{8, {}, 3}),
                         [](const testing::TestParamInfo<Seating>& info) {
                             const Seating& s = info.param;
                             return std::to_string(s.players) + "Players" +
                                    std::to_string(s.observers.size()) + "ObserversRow" +
                                    std::to_string(s.row);
                         });

GameShape three_players(std::uint32_t ticks) {
    GameShape shape;
    shape.players = 3;
    shape.turn_row = 3;
    shape.ticks = ticks;
    shape.slow = {2};
    return shape;
}

TEST(LockstepGame, AJoinerFiftyMillisecondsAwayStaysInStep) {
    LoopbackGame game(three_players(300));
    game.slow(2).delay(50ms);
    game.start();
    ASSERT_TRUE(game.finish());
    expect_in_step(game, {0, 1, 2});
    for (const std::uint8_t seat : {0, 1, 2}) {
        EXPECT_TRUE(game.at(seat).peer->departures.empty()) << "seat " << int{seat};
        EXPECT_GT(game.at(seat).peer->waits, 0) << "seat " << int{seat};
    }
}

// Holds joiner 2's connection once the host has played a while, until the host and joiner 1
// both wait for it: a wait begun after the test's clock moves on would never grow long.
void stall_joiner_two(LoopbackGame& game) {
    ASSERT_TRUE(LoopbackGame::until([&] { return game.at(0).tick.load() >= 200; }));
    game.slow(2).hold();
    // What was under way arrives; then each stands waiting at one tick.
    const auto ticks = [&] { return std::pair(game.at(0).tick.load(), game.at(1).tick.load()); };
    auto before = ticks();
    ASSERT_TRUE(LoopbackGame::until([&] {
        std::this_thread::sleep_for(100ms);
        const auto now = ticks();
        const bool stands = now == std::exchange(before, now);
        return stands && game.at(0).waiting.load() && game.at(1).waiting.load();
    }));
}

TEST(LockstepGame, AStalledJoinerIsNamedAndTheBacklogResetOnceItIsBack) {
    GameShape shape = three_players(600);
    shape.clock.emplace();
    LoopbackGame game(shape);
    game.start();
    stall_joiner_two(game);
    shape.clock->advance(3s);
    ASSERT_TRUE(LoopbackGame::until(
        [&] { return game.at(0).waited_over_2s.load() && game.at(1).waited_over_2s.load(); }));
    game.slow(2).release();
    ASSERT_TRUE(game.finish());
    expect_in_step(game, {0, 1, 2});
    for (const std::uint8_t seat : {0, 1}) {
        const Machine& m = game.at(seat);
        for (const game::WaitInfo& wait : m.waits_over_2s) {
            EXPECT_EQ(wait.names, std::vector<std::string>{"peer 2"}) << "seat " << int{seat};
            EXPECT_FALSE(wait.over_7s);
        }
        EXPECT_TRUE(m.peer->departures.empty());
        EXPECT_EQ(m.peer->backlog_resets, 1) << "seat " << int{seat};
    }
}

TEST(LockstepGame, AStallPastSevenSecondsEndsWithTheStalledJoinerDropped) {
    GameShape shape = three_players(600);
    shape.clock.emplace();
    LoopbackGame game(shape);
    game.at(1).drops_waited = true;  // asks the host, which waits for joiner 2 too
    game.start();
    stall_joiner_two(game);
    shape.clock->advance(7001ms);
    ASSERT_TRUE(LoopbackGame::until([&] { return !game.at(0).waiting.load(); }));
    game.stop_early(2);
    ASSERT_TRUE(game.finish());
    expect_in_step(game, {0, 1});
    const std::vector<SeenDeparture>& seen = game.at(0).peer->departures;
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].player, 2);
    EXPECT_EQ(seen[0].reason, 1);
    EXPECT_EQ(game.at(1).peer->departures, seen);
}

TEST(LockstepGame, AWrongHashFromTurnOneHundredIsDroppedByEveryOtherMachineAtTheNext) {
    GameShape shape = three_players(1000);
    shape.slow.clear();
    LoopbackGame game(shape);
    game.at(2).peer->wrong_hash_from = 100;
    game.start();
    ASSERT_TRUE(game.finish());
    expect_in_step(game, {0, 1});
    const std::vector<SeenDeparture> dropped{{2, 1, 101}};
    EXPECT_EQ(game.at(0).peer->departures, dropped);
    EXPECT_EQ(game.at(1).peer->departures, dropped);
    // The odd one out finds everyone else wrong and plays on alone.
    EXPECT_EQ(game.at(2).peer->departures, (std::vector<SeenDeparture>{{0, 1, 101}, {1, 1, 101}}));
}

}  // namespace
}  // namespace kh::lockstep
