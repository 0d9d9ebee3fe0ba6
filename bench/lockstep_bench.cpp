// The network session's step runs up to three times a frame. Aim: commands_for at most 20 µs
// a call on a host with 7 joiners whose turns and hashes arrive each turn, with 256 turns of
// history held.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "base/result.h"
#include "client/net/lockstep.h"

namespace {

using namespace kh;
using net::LinkEvent;
using net::NetMessage;

// Hands the session what the test queued; what it sends goes nowhere.
class FeedLink final : public net::NetLink {
  public:
    explicit FeedLink(std::shared_ptr<std::vector<LinkEvent>> queue) : queue_(std::move(queue)) {}
    void send_all(NetMessage) override {}
    std::vector<LinkEvent> receive() override { return std::exchange(*queue_, {}); }
    void send_except(std::uint8_t, const NetMessage&) override {}
    void send_to(std::uint8_t, const NetMessage&) override {}
    bool hand_over(std::vector<std::uint8_t>, NetMessage) override { return false; }

  private:
    std::shared_ptr<std::vector<LinkEvent>> queue_;
};

constexpr std::uint64_t kHash = 0x1234;  // every machine in step

struct HostGame {
    std::shared_ptr<std::vector<LinkEvent>> queue = std::make_shared<std::vector<LinkEvent>>();
    std::unique_ptr<lockstep::NetSession> session;
    std::uint32_t cycle = 0;
    std::uint32_t joiner_turn = 0;  // the next turn every joiner sends

    HostGame() {
        lockstep::NetSessionSetup setup;
        setup.players = {0, 1, 2, 3, 4, 5, 6, 7};
        setup.turn_row = 0;  // a turn every cycle: every call opens one
        setup.start_speed = 4;
        session =
            lockstep::NetSession::with_clock(std::move(setup), std::make_unique<FeedLink>(queue),
                                             nullptr, [] { return clock::Duration{}; });
    }

    // Every joiner's next turn, with a move command, and its hash of the turn before.
    void joiners_send() {
        const std::uint32_t t = joiner_turn++;
        for (std::uint8_t p = 1; p < 8; ++p) {
            world::Command move = world::Command::Pause{p};
            queue->push_back({LinkEvent::Message{NetMessage::Turn{p, t, move}, p}});
            if (t >= 2)
                queue->push_back({LinkEvent::Message{NetMessage::TurnHash{p, t - 1, kHash}, p}});
        }
    }
    void one_cycle() {
        joiners_send();
        KH_VERIFY(session->commands_for(cycle).has_value());
        ++cycle;
        if (session->hash_due(cycle)) session->report_hash(cycle, kHash);
    }
};

void BM_HostCommandsFor(benchmark::State& state) {
    HostGame game;
    // Joiners run a turn ahead, as they do when their turns arrive in time.
    for (int i = 0; i < 2; ++i) game.joiners_send();
    for (int i = 0; i < 300; ++i) game.one_cycle();
    for (auto _ : state) game.one_cycle();
    state.counters["history"] = static_cast<double>(game.session->turns.at(1).size());
}
BENCHMARK(BM_HostCommandsFor)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
