// Network games over real links: socket pairs, connection threads, the host's relays.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "client/net/link_pairs.h"
#include "client/net/lockstep.h"
#include "testkit/star_link.h"

namespace kh::lockstep {
namespace {

using testkit::SessionDriver;

// Each machine's session over its real link, driven in turn from this thread.
struct LinkedGame {
    std::map<std::uint8_t, SessionDriver> machines;

    LinkedGame(std::vector<std::uint8_t> players, std::vector<std::uint8_t> observers,
               std::uint8_t row) {
        std::vector<std::uint8_t> joined(players.begin() + 1, players.end());
        joined.insert(joined.end(), observers.begin(), observers.end());
        net::PairedLinks links(joined);
        add(players, players.front(), std::move(links.host), row);
        for (std::size_t i = 0; i < joined.size(); ++i)
            add(players, joined[i], std::move(links.joiners[i]), row);
    }
    void add(const std::vector<std::uint8_t>& players, std::uint8_t seat,
             std::unique_ptr<net::NetLink> link, std::uint8_t row) {
        NetSessionSetup setup;
        setup.players = players;
        setup.local = seat;
        setup.host = players.front();
        setup.turn_row = row;
        setup.start_speed = 6;
        machines[seat].speed = 6;
        machines[seat].session = NetSession::create(std::move(setup), std::move(link), nullptr);
    }
    // Ticks the machines round by round, each submitting now and then, until all reach `end`.
    bool run_to(std::uint32_t end) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            bool all_there = true;
            for (auto& [seat, d] : machines) {
                if (d.cycle >= end) continue;
                all_there = false;
                const std::uint32_t before = d.cycle;
                if (d.tick() && seat < 8 && (before * 7 + seat) % 13 == 0)
                    d.session->submit(world::Command::Pause{seat});
            }
            if (all_there) return true;
            if (std::chrono::steady_clock::now() > limit) return false;
        }
    }
    NetSession& session(std::uint8_t seat) {
        return static_cast<NetSession&>(*machines.at(seat).session);
    }
};

TEST(LockstepLinks, PeersPlayFiveThousandCyclesInStep) {
    struct Case {
        std::vector<std::uint8_t> players;
        std::vector<std::uint8_t> observers;
        std::uint8_t row;
    };
    const std::vector<Case> cases{
        {{0, 1}, {}, 0},
        {{0, 1, 2}, {}, 3},
        {{0, 1, 2, 3, 4, 5, 6}, {8}, 0},
        {{0, 1, 2, 3, 4, 5, 6, 7}, {}, 3},
    };
    for (const Case& c : cases) {
        LinkedGame game(c.players, c.observers, c.row);
        ASSERT_TRUE(game.run_to(5000)) << c.players.size() << " players";
        const SessionDriver& host = game.machines.at(0);
        EXPECT_GT(host.applied.size(), 100u);
        for (const auto& [seat, d] : game.machines) {
            EXPECT_EQ(d.state, host.state) << "seat " << int{seat};
            EXPECT_EQ(d.applied, host.applied) << "seat " << int{seat};
            EXPECT_TRUE(d.departures.empty()) << "seat " << int{seat};
        }
    }
}

TEST(LockstepLinks, AChatFloodCostsTheOtherPlayersNothing) {
    LinkedGame game({0, 1, 2}, {}, 3);
    // Player 2, a machine of its own, plays its turns and sends chat lines and pings as fast
    // as TCP takes them, keeping little in its own queue (what it queues delays its turns);
    // the host and player 1 play on this thread.
    SessionDriver flooder = std::move(game.machines.at(2));
    game.machines.erase(2);
    auto& flood_session = static_cast<NetSession&>(*flooder.session);
    auto& flood_link = dynamic_cast<net::JoinerNetLink&>(*flood_session.link);
    std::size_t flooded = 0;
    std::thread flooding([&] {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (flooder.cycle < 2000 && std::chrono::steady_clock::now() < limit) {
            flooder.tick();
            for (int i = 0; i < 200 && flood_link.queued_bytes() < 16 * 1024; ++i) {
                flood_session.send_chat(false, "flood");
                flood_session.send_ping(1, 1);
                flooded += 2;
            }
            (void)flood_session.take_chat();
            (void)flood_session.take_pings();
        }
    });
    const bool played = game.run_to(2000);
    flooding.join();
    ASSERT_TRUE(played);
    EXPECT_EQ(flooder.cycle, 2000u);
    EXPECT_GT(flooded, 100'000u);
    game.machines.emplace(2, std::move(flooder));
    const SessionDriver& host = game.machines.at(0);
    for (const auto& [seat, d] : game.machines) {
        EXPECT_EQ(d.state, host.state) << "seat " << int{seat};
        EXPECT_TRUE(d.departures.empty()) << "seat " << int{seat};
    }
    // The others heard a few lines of the flood a turn, and the host held little for them.
    const NetSession& calm = game.session(1);
    const auto heard = std::ranges::count_if(
        calm.chat_lines, [](const game::ChatRecord& r) { return r.sender == 2; });
    EXPECT_GT(heard, 0);
    EXPECT_LE(static_cast<std::size_t>(heard), MAX_CHAT_PER_TURN * std::size_t{calm.turn});
    auto& host_link = dynamic_cast<net::HostNetLink&>(*game.session(0).link);
    for (const net::PeerEntry& peer : host_link.peers())
        EXPECT_LT(peer.connection.outbound->peak(), net::MAX_OUTGOING_BYTES / 8)
            << "seat " << int{peer.seat};
}

}  // namespace
}  // namespace kh::lockstep
