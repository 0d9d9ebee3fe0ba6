// The room's step runs every frame of the host's lobby. Aim: room::pump at most 1 ms a call
// with 7 players and 4 observers joined while a 4 MiB map goes to three of them, and while a
// joiner floods lobby lines. The direct writes of a Welcome and a Refuse, which happen on the
// room's thread, are timed apart.
#include <benchmark/benchmark.h>

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "base/result.h"
#include "client/net/room.h"

namespace {

using namespace kh;
using namespace kh::net;

constexpr std::uint64_t kMapId = 0x5eed;

LobbyState lobby() {
    LobbyState state;
    state.slots.resize(8);
    state.slots[0] = {SlotKind::Person, "Host", 0, true, {}, true};
    state.observer_places = 4;
    return state;
}

Room make_room() {
    auto listener = Socket::listen(SocketAddress::loopback_v4(0));
    KH_VERIFY(listener.has_value());
    auto room = Room::create(std::move(*listener), GameIdentity{}, {}, lobby());
    KH_VERIFY(room.has_value());
    room->choose_map("big.pud", kMapId, {"Custom scenario"}, 8);
    room->set_map(std::vector<std::uint8_t>(MAX_MAP_SEND, 0x5a));
    return std::move(*room);
}

// Reads what the host sends until the connection ends.
std::thread drain(Socket socket) {
    return std::thread([socket = std::move(socket)]() mutable {
        while (tcp::read_message(socket)) {
        }
    });
}

// Admits a joiner over a socket pair and real connection threads; the joiner's end.
Socket admit_joiner(Room& room, ConnectionNumber number, JoinerKind kind, std::string name) {
    auto pair = Socket::pair();
    KH_VERIFY(pair.has_value());
    auto connection =
        tcp::spawn_connection_threads(std::move(pair->first), number, room.incoming_sender());
    KH_VERIFY(connection.has_value());
    KH_VERIFY(room.admit(kind, std::move(name), std::move(*connection)));
    return std::move(pair->second);
}

// Eleven joiners over socket pairs and real connection threads.
struct Lobby {
    Room room = make_room();
    std::vector<std::thread> joiners;

    Lobby() {
        for (int i = 0; i < 11; ++i) {
            const auto kind = i < 7 ? JoinerKind::Player : JoinerKind::Observer;
            joiners.push_back(drain(admit_joiner(room, static_cast<ConnectionNumber>(i), kind,
                                                 "J" + std::to_string(i))));
        }
    }
    ~Lobby() {
        Room::close(std::move(room));
        for (std::thread& joiner : joiners) joiner.join();
    }
};

void BM_PumpWhileTheMapGoesToThree(benchmark::State& state) {
    Lobby lobby;
    Sender<Incoming> incoming = lobby.room.incoming_sender();
    for (ConnectionNumber n = 0; n < 3; ++n) {
        incoming.send({n, NetMessage::MapRequest{kMapId}, {}});
    }
    lobby.room.pump();  // queues the three transfers; the writers send them meanwhile
    std::uint32_t frame = 0;
    for (auto _ : state) {
        // A frame in which one player types: a broadcast to everyone.
        incoming.send({frame % 7, NetMessage::SetLine{"line " + std::to_string(frame)}, {}});
        ++frame;
        benchmark::DoNotOptimize(lobby.room.pump());
    }
}
BENCHMARK(BM_PumpWhileTheMapGoesToThree)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// The frame in which a map request is answered: 257 messages queued at once.
void BM_PumpAnsweringAMapRequest(benchmark::State& state) {
    Room room = make_room();
    Sender<Incoming> incoming = room.incoming_sender();
    std::unique_ptr<Receiver<NetMessage>> out;
    ConnectionNumber number = 0;
    for (auto _ : state) {
        state.PauseTiming();
        room.set_slot_kind(1, 0);  // a fresh joiner each time: three sends each
        out.reset();
        auto [out_in, out_end] = make_channel<NetMessage>();
        out = std::make_unique<Receiver<NetMessage>>(std::move(out_end));
        number = *room.admit(JoinerKind::Player, "P", Connection{std::move(out_in), {}});
        state.ResumeTiming();
        incoming.send({number, NetMessage::MapRequest{kMapId}, {}});
        benchmark::DoNotOptimize(room.pump());
    }
}
BENCHMARK(BM_PumpAnsweringAMapRequest)->Unit(benchmark::kMicrosecond)->Iterations(200);

// A joined player sends lobby lines as fast as TCP takes them while the lobby's frame pumps the
// room every 500 µs, ten more joiners reading what the room sends: the room's cost per flooded
// frame and the most it queues for one joiner.
void BM_PumpUnderALineFlood(benchmark::State& state) {
    Room room = make_room();
    std::vector<std::thread> readers;
    for (int i = 0; i < 10; ++i) {
        const auto kind = i < 6 ? JoinerKind::Player : JoinerKind::Observer;
        readers.push_back(drain(
            admit_joiner(room, static_cast<ConnectionNumber>(i), kind, "J" + std::to_string(i))));
    }
    Socket flooder = admit_joiner(room, 10, JoinerKind::Player, "Flood");
    Socket flood_reads = *flooder.duplicate();
    readers.push_back(drain(std::move(flood_reads)));
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> sent{0};
    std::thread flood([&] {
        for (std::uint64_t i = 0; !stop; ++i) {
            if (!tcp::write_message(flooder, NetMessage::SetLine{"flood " + std::to_string(i)}))
                return;
            ++sent;
        }
    });
    std::size_t peak = 0;
    const std::uint64_t sent_before = sent.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(room.pump());
        state.PauseTiming();
        for (const JoinedConnection& j : room.joined())
            peak = std::max(peak, j.connection.outbound->peak());
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        state.ResumeTiming();
    }
    const auto flooded = static_cast<double>(sent.load() - sent_before);
    stop = true;
    ::shutdown(flooder.fd(), SHUT_RDWR);
    flood.join();
    Room::close(std::move(room));
    for (std::thread& reader : readers) reader.join();
    state.counters["flooded_frames"] = flooded;
    state.counters["frames_per_pump"] = flooded / static_cast<double>(state.iterations());
    state.counters["ns_per_frame"] =
        benchmark::Counter(flooded, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["peak_queued_bytes"] = static_cast<double>(peak);
}
BENCHMARK(BM_PumpUnderALineFlood)->Unit(benchmark::kMicrosecond)->Iterations(4000);

// The direct writes of the handshake over a local socket.
void direct_write(benchmark::State& state, const NetMessage& message) {
    auto pair = Socket::pair();
    KH_VERIFY(pair.has_value());
    Socket writer = std::move(pair->first);
    std::thread reader = drain(std::move(pair->second));
    for (auto _ : state) KH_VERIFY(tcp::write_message(writer, message).has_value());
    writer = Socket();
    reader.join();
}

void BM_WelcomeWrite(benchmark::State& state) {
    LobbyState seated = lobby();
    seated.map_name = "big.pud";
    for (std::size_t i = 1; i < 8; ++i)
        seated.slots[i] = {SlotKind::Person, "J", 2, true, {}, false};
    direct_write(state, NetMessage::Welcome{1, room::assign_seats(seated, 0).setup});
}
BENCHMARK(BM_WelcomeWrite)->Unit(benchmark::kMicrosecond);

void BM_RefuseWrite(benchmark::State& state) {
    direct_write(state, NetMessage::Refuse{"The requested game is full."});
}
BENCHMARK(BM_RefuseWrite)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
