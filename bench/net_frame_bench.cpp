// Frames over loopback through the connection threads. Aims: one small frame from
// tcp::write_message to the owner's poll of its incoming queue, p99 at most 200 µs
// (p99_us); 257 map chunks of 16 KiB through one connection within 20 ms per batch.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "base/result.h"
#include "client/net/tcp.h"

namespace {

using namespace kh;
using namespace kh::net;
using Clock = std::chrono::steady_clock;

// The owner's frame loop: polls without waiting until an item is there.
Incoming poll(Receiver<Incoming>& incoming) {
    for (;;) {
        if (auto item = incoming.try_recv()) return std::move(*item);
    }
}

void BM_SmallFrameToThePoll(benchmark::State& state) {
    auto pair = Socket::pair();
    KH_VERIFY(pair.has_value());
    Socket writer = std::move(pair->first);
    (void)writer.set_no_delay();
    auto [incoming_in, incoming] = make_channel<Incoming>();
    auto connection = tcp::spawn_connection_threads(std::move(pair->second), 0, incoming_in);
    KH_VERIFY(connection.has_value());
    const NetMessage turn = NetMessage::Turn{1, 300, std::nullopt};
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = Clock::now();
        KH_VERIFY(tcp::write_message(writer, turn).has_value());
        benchmark::DoNotOptimize(poll(incoming));
        const std::chrono::duration<double, std::micro> took = Clock::now() - start;
        micros.push_back(took.count());
        state.SetIterationTime(took.count() / 1e6);
    }
    std::ranges::sort(micros);
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    state.counters["p50_us"] = micros[micros.size() / 2];
}
BENCHMARK(BM_SmallFrameToThePoll)->UseManualTime()->Iterations(20000);

void BM_MapThroughOneConnection(benchmark::State& state) {
    auto pair = Socket::pair();
    KH_VERIFY(pair.has_value());
    auto [sent_in, sent] = make_channel<Incoming>();
    auto [incoming_in, incoming] = make_channel<Incoming>();
    auto sender = tcp::spawn_connection_threads(std::move(pair->first), 0, sent_in);
    auto receiver = tcp::spawn_connection_threads(std::move(pair->second), 1, incoming_in);
    KH_VERIFY(sender.has_value() && receiver.has_value());
    const NetMessage chunk =
        NetMessage::MapChunk{0x1234, 0, std::vector<std::uint8_t>(16384, 0x5A)};
    for (auto _ : state) {
        for (int i = 0; i < 257; ++i) room::send_copy(*sender, chunk);
        for (int i = 0; i < 257; ++i) benchmark::DoNotOptimize(poll(incoming));
    }
    state.SetBytesProcessed(state.iterations() * 257 * 16384);
}
BENCHMARK(BM_MapThroughOneConnection)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
