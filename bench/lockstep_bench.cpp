// The network session's step runs up to three times a frame. Aim: commands_for at most 20 µs
// a call on a host with 7 joiners whose turns and hashes arrive each turn, with 256 turns of
// history held; a turn's way over real links with eight players; and the turn rate of a game
// in which one player floods chat.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <thread>
#include <vector>

#include "base/result.h"
#include "client/net/link_pairs.h"
#include "client/net/lockstep.h"
#include "testkit/star_link.h"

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

using Clock = std::chrono::steady_clock;

// Machines of one game over socket pairs and connection threads, seat 0 hosting.
std::map<std::uint8_t, testkit::SessionDriver> paired_machines(std::uint8_t count,
                                                               std::uint8_t turn_row,
                                                               std::uint8_t speed) {
    std::vector<std::uint8_t> seats(count);
    std::iota(seats.begin(), seats.end(), std::uint8_t{0});
    net::PairedLinks links(std::vector<std::uint8_t>(seats.begin() + 1, seats.end()));
    std::map<std::uint8_t, testkit::SessionDriver> machines;
    for (std::uint8_t seat : seats) {
        lockstep::NetSessionSetup setup;
        setup.players = seats;
        setup.local = seat;
        setup.turn_row = turn_row;
        setup.start_speed = speed;
        machines[seat].speed = speed;
        std::unique_ptr<net::NetLink> link;
        if (seat == 0)
            link = std::move(links.host);
        else
            link = std::move(links.joiners[seat - 1]);
        machines[seat].session =
            lockstep::NetSession::create(std::move(setup), std::move(link), nullptr);
    }
    return machines;
}

// One machine of the game on a thread of its own, calling its session cycle after cycle as
// the game step does, and noting when joiner 1's turns went out from it or reached it.
struct Machine {
    static constexpr std::uint8_t kSender = 1;

    testkit::SessionDriver driver;
    std::vector<Clock::time_point> sent;   // by turn: when this machine sent it
    std::vector<Clock::time_point> heard;  // by turn: when joiner 1's turn reached the session
    std::vector<double> gaps;              // ms between the starts of two calls in a row

    lockstep::NetSession& session() { return static_cast<lockstep::NetSession&>(*driver.session); }

    // Runs `cycles` cycles, then on until every machine has: the others' last turns need it.
    void run(std::uint32_t cycles, std::atomic<std::size_t>& finished, std::size_t machines) {
        sent.assign(2, Clock::now());  // turns 0 and 1 went out when the session was made
        Clock::time_point last = Clock::now();
        for (bool counted = false; finished < machines;) {
            if (!counted && driver.cycle >= cycles) {
                counted = true;
                ++finished;
            }
            const auto start = Clock::now();
            gaps.push_back(std::chrono::duration<double, std::milli>(start - last).count());
            last = start;
            const bool stepped = driver.tick();
            note(Clock::now());
            // A game waiting for the others' turns asks again soon, leaving the processor to
            // the connection threads meanwhile (the program asks again a frame later).
            if (!stepped) std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    }

    void note(Clock::time_point now) {
        while (sent.size() < session().next_local_turn) sent.push_back(now);
        const auto& turns = session().turns[kSender];
        while (turns.contains(static_cast<std::uint32_t>(heard.size()))) heard.push_back(now);
    }
};

// Eight players over loopback connections with their connection threads, every machine on a
// thread of its own: from the moment joiner 1 sends a turn to the moment it has reached the
// session of the last of the other six joiners, through the host. Aim: p99 at most 2 ms.
struct TurnTimes {
    std::vector<double> latencies;  // ms, sorted
    std::vector<double> to_host;    // ms from joiner 1 to the host's session, sorted
    std::vector<double> from_host;  // ms from the host's session to the last joiner's, sorted
    std::vector<double> gaps;       // ms between two calls of one machine, sorted
};

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double percentile(const std::vector<double>& sorted, std::size_t pct) {
    return sorted.empty() ? 0.0 : sorted[sorted.size() * pct / 100];
}

TurnTimes turn_latencies(std::uint32_t cycles) {
    std::map<std::uint8_t, testkit::SessionDriver> drivers = paired_machines(8, 0, 4);
    std::vector<Machine> machines(8);
    for (auto& [seat, driver] : drivers) machines[seat].driver = std::move(driver);
    {
        std::atomic<std::size_t> finished = 0;
        std::vector<std::jthread> threads;
        for (Machine& machine : machines) {
            threads.emplace_back([&, cycles] { machine.run(cycles, finished, machines.size()); });
        }
    }
    TurnTimes times;
    std::vector<double>& latencies = times.latencies;
    const Machine& sender = machines[Machine::kSender];
    for (std::size_t t = 2; t < sender.sent.size(); ++t) {
        std::optional<Clock::time_point> last;
        for (std::size_t seat = 2; seat < machines.size(); ++seat) {
            if (t >= machines[seat].heard.size()) {
                last.reset();
                break;
            }
            last = std::max(last.value_or(machines[seat].heard[t]), machines[seat].heard[t]);
        }
        if (!last || t >= machines[0].heard.size()) continue;
        const Clock::time_point at_host = machines[0].heard[t];
        latencies.push_back(ms_between(sender.sent[t], *last));
        times.to_host.push_back(ms_between(sender.sent[t], at_host));
        times.from_host.push_back(ms_between(at_host, *last));
    }
    std::sort(latencies.begin(), latencies.end());
    std::sort(times.to_host.begin(), times.to_host.end());
    std::sort(times.from_host.begin(), times.from_host.end());
    for (const Machine& machine : machines) {
        times.gaps.insert(times.gaps.end(), machine.gaps.begin(), machine.gaps.end());
    }
    std::sort(times.gaps.begin(), times.gaps.end());
    return times;
}

// Beside the latencies and their two legs (to the host's session, and from there to the last
// joiner's), how long a machine's thread went between two calls at the 99th percentile: it
// asks to wait 20 µs when it waits, so what is above that is the time the machine's other
// work kept it from running, or the call's own work.
void BM_TurnLatencyEightPeers(benchmark::State& state) {
    TurnTimes times;
    for (auto _ : state) times = turn_latencies(3000);
    const std::vector<double>& latencies = times.latencies;
    if (latencies.empty()) return state.SkipWithError("no turn completed");
    state.counters["turns"] = static_cast<double>(latencies.size());
    state.counters["median_ms"] = percentile(latencies, 50);
    state.counters["p90_ms"] = percentile(latencies, 90);
    state.counters["p99_ms"] = percentile(latencies, 99);
    state.counters["max_ms"] = latencies.back();
    state.counters["to_host_p99_ms"] = percentile(times.to_host, 99);
    state.counters["from_host_p99_ms"] = percentile(times.from_host, 99);
    state.counters["loop_gap_p99_ms"] = percentile(times.gaps, 99);
}
BENCHMARK(BM_TurnLatencyEightPeers)->Iterations(1)->Unit(benchmark::kMillisecond);

// Three players over socket pairs and connection threads, each machine stepped in real time
// at the fastest speed with the command line's turn row (a turn of 8 cycles of 13 ms), the
// third player sending chat lines as fast as TCP takes them. Aim: the turn rate at least
// 90 % of the rate without the flood.
struct PacedRun {
    double turns_per_second = 0;
    std::size_t flooded = 0;
    std::size_t peak_queued = 0;  // the host's most unwritten bytes for one peer
};

// Steps a machine to the cycle the wall clock has reached since `start`.
void keep_pace(testkit::SessionDriver& d, Clock::time_point start) {
    constexpr auto kCycle = std::chrono::milliseconds(13);
    const auto due = static_cast<std::uint32_t>((Clock::now() - start) / kCycle);
    while (d.cycle < due && d.tick()) {
    }
}

PacedRun paced_game(bool flood, std::chrono::milliseconds length) {
    std::map<std::uint8_t, testkit::SessionDriver> machines = paired_machines(3, 3, 8);
    const auto session = [&](std::uint8_t seat) -> lockstep::NetSession& {
        return static_cast<lockstep::NetSession&>(*machines[seat].session);
    };
    auto& host_link = dynamic_cast<net::HostNetLink&>(*session(0).link);
    PacedRun run;
    const auto start = Clock::now();
    // The third player, a machine of its own, keeps little in its own queue: what it queues
    // would delay its own turns.
    std::thread third([&, &d = machines[2], &s = session(2)] {
        auto& link = dynamic_cast<net::JoinerNetLink&>(*s.link);
        while (Clock::now() - start < length) {
            keep_pace(d, start);
            for (int i = 0; flood && i < 2000 && link.queued_bytes() < 16 * 1024; ++i) {
                s.send_chat(false, "flood");
                ++run.flooded;
            }
            (void)s.take_chat();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    while (Clock::now() - start < length) {
        keep_pace(machines[0], start);
        keep_pace(machines[1], start);
        for (const net::PeerEntry& peer : host_link.peers())
            run.peak_queued = std::max(run.peak_queued, peer.connection.outbound->peak());
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    third.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.turns_per_second = session(0).turn / seconds;
    return run;
}

void BM_TurnRateThreePlayersOneFloodingChat(benchmark::State& state) {
    PacedRun calm, flooded;
    for (auto _ : state) {
        calm = paced_game(false, std::chrono::seconds(5));
        flooded = paced_game(true, std::chrono::seconds(5));
    }
    state.counters["turns_per_s_calm"] = calm.turns_per_second;
    state.counters["turns_per_s_flood"] = flooded.turns_per_second;
    state.counters["rate_kept_pct"] = 100.0 * flooded.turns_per_second / calm.turns_per_second;
    state.counters["chat_sent_per_s"] = static_cast<double>(flooded.flooded) / 5.0;
    state.counters["peak_queued_bytes"] = static_cast<double>(flooded.peak_queued);
}
BENCHMARK(BM_TurnRateThreePlayersOneFloodingChat)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
