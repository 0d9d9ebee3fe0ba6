// Network games over real links: socket pairs, connection threads, the host's relays.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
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

}  // namespace
}  // namespace kh::lockstep
