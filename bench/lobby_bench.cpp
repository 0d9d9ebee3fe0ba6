// The lobby's two costs a player waits on. Aims: a 4 MiB map from the room's answer to the
// joiner's MapReceived over loopback in at most 100 ms, with the room and the link each
// polled once a millisecond as frames would; and a full lobby's picture in at most 1 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "base/result.h"
#include "client/game/game_load.h"
#include "client/mp/joiner_link.h"
#include "client/mp/lobbyscreen.h"
#include "client/net/join.h"
#include "formats/font.h"
#include "testkit/frontend_art.h"
#include "testkit/pud_builder.h"

namespace {

using namespace kh;
using namespace kh::net;

// A map that parses, padded to the largest size a host sends.
std::vector<std::uint8_t> largest_map() {
    testkit::PudBuilder builder;
    const std::size_t base = builder.bytes().size();
    // The 8 bytes taken off are the appended section's own header, its four-byte name and
    // four-byte length, so the whole file comes to exactly MAX_MAP_SEND. The check below fails if
    // the builder's layout changes.
    builder.append("ZZZZ", std::vector<std::uint8_t>(MAX_MAP_SEND - base - 8, 0x5a));
    auto bytes = builder.bytes();
    KH_VERIFY(bytes.size() == MAX_MAP_SEND);
    return bytes;
}

// The starting point of both benchmarks: the host in slot 0 and seven slots left at their
// defaults.
LobbyState lobby() {
    LobbyState state;
    state.slots.resize(8);
    state.slots[0] = {SlotKind::Person, "Host", 0, true, {}, true};
    return state;
}

// The frames of the room's answer to one map request: MapBegin and the map's chunks.
std::size_t answer_frame_bytes(const std::vector<std::uint8_t>& map, std::uint64_t id) {
    // Encodes a message only to measure it: the size is the encoded body plus four bytes of
    // framing.
    const auto frame = [](const NetMessage& message) {
        codec::Buffer body;
        NetMessage::encode(message, body);
        return body.size() + 4;
    };
    std::size_t total = frame(NetMessage::MapBegin{id, static_cast<std::uint32_t>(map.size())});
    // The last chunk holds what remains. A map of two and a half chunks gives offsets of 0, 1 and
    // 2 chunks, the third message carrying half a chunk; an empty map would give MapBegin alone.
    for (std::size_t offset = 0; offset < map.size(); offset += MAP_CHUNK) {
        const std::size_t end = std::min(map.size(), offset + MAP_CHUNK);
        total += frame(NetMessage::MapChunk{
            id, static_cast<std::uint32_t>(offset),
            std::vector<std::uint8_t>(map.begin() + static_cast<std::ptrdiff_t>(offset),
                                      map.begin() + static_cast<std::ptrdiff_t>(end))});
    }
    return total;
}

void BM_MapToTheJoiner(benchmark::State& state) {
    const std::vector<std::uint8_t> map = largest_map();
    const std::uint64_t id = game::map_hash(map);
    for (auto _ : state) {
        // Each iteration gets a new room and a new connection, and making them stays out of the
        // measured time.
        state.PauseTiming();
        // Port 0 lets the system pick a free port, so the joiner's address has to be read back
        // from the room below.
        auto listener = Socket::listen(SocketAddress::loopback_v4(0));
        KH_VERIFY(listener.has_value());
        auto room = Room::create(std::move(*listener), GameIdentity{}, {}, lobby());
        KH_VERIFY(room.has_value());
        room->choose_map("big.pud", id, {"Custom scenario"}, 2);
        room->set_map(map);
        const std::string address = room->local_address()->to_text();
        // Joining waits for the room's answer, and the room works only when pumped. So the join
        // runs on another thread while this one pumps; on a single thread the two would wait for
        // each other.
        auto reply = std::async(std::launch::async, [&] {
            return room::join_menu_game(address, GameIdentity{}, "Joiner", false);
        });
        while (reply.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            room->pump();
        auto welcomed = reply.get();
        KH_VERIFY(welcomed.has_value());
        auto link = JoinerLink::open(std::move(*welcomed));
        KH_VERIFY(link.has_value());
        while (room->joined().empty()) room->pump();
        // The clock starts once the room lists the joiner, so the time covers the request and the
        // transfer but not the joining.
        state.ResumeTiming();

        link->request_map(id);
        bool received = false;
        while (!received) {
            room->pump();
            for (const LobbyEvent& event : link->poll()) {
                // A failed transfer has to stop the run here, as the loop ends only on
                // MapReceived.
                KH_VERIFY(!std::holds_alternative<lobby_event::MapFailed>(event));
                received = received || std::holds_alternative<lobby_event::MapReceived>(event);
            }
            // The sleep also follows the pass that receives the map: a map received on the third
            // pass has cost at least 3 ms of sleep.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // The room queues its whole answer at once: that is its peak, counted in frames.
    state.counters["room_peak_queued_bytes"] = static_cast<double>(answer_frame_bytes(map, id));
}
// Real time is needed because sleeping uses no processor time and would otherwise go uncounted.
BENCHMARK(BM_MapToTheJoiner)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_FullLobbyPicture(benchmark::State& state) {
    lobbyscreen::LobbyScreen screen;
    screen.role = lobbyscreen::LobbyRole::Joiner;
    LobbyState full = lobby();
    full.enhanced = false;
    // Slot 0 keeps the host, so these seven fill the lobby.
    for (std::size_t slot = 1; slot < 8; ++slot)
        full.slots[slot] = {SlotKind::Person,
                            "Player " + std::to_string(slot),
                            1,
                            true,
                            std::string(70, 'w'),
                            true};
    full.observer_places = 4;
    full.observers = {"Watcher one", "Watcher two", "Watcher three", "Watcher four"};
    full.scenario_text = {"Custom scenario", "big.pud", "A map with a long description"};
    screen.lobby = full;
    screen.own_slot = 3;
    const auto font = font::Font::parse(testkit::frontend_font(10));
    KH_VERIFY(font.has_value());
    std::array<std::uint8_t, 768> palette{};
    // The cast wraps at 256, so the palette runs through 0 to 255 three times.
    for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(i);
    const menuscreen::MenuSkin skin{*font, palette};
    const RgbaPicture background{std::vector<std::uint8_t>(640 * 480 * 4, 7), 640, 480};
    // Everything but the building of the picture is prepared once, outside the loop.
    for (auto _ : state)
        benchmark::DoNotOptimize(lobbyscreen::build_screen(screen, background, skin));
}
BENCHMARK(BM_FullLobbyPicture)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
