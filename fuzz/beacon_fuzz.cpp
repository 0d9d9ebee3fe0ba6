// Parses fuzz-made datagrams and feeds them through a listener's table from a few sender
// addresses on a moving clock: nothing crashes, the table never passes its cap, and every
// entry it keeps is a packet that passed every check.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "client/net/beacon.h"

namespace {

using namespace kh;
using namespace kh::net;

void check(bool holds) {
    if (!holds) std::abort();
}

// What one receive did with the one datagram it found: stored exactly what parses, under its
// address and port, unless the table was full; grew the table with nothing else. Only this
// entry is looked at, so that a long stream costs steps plus entries, not their product.
void check_stored(const BeaconListener& listener, std::span<const std::uint8_t> datagram,
                  std::size_t entries_before, BeaconClock::time_point now) {
    const auto packet = beacon::parse(datagram);
    if (!packet) {
        check(listener.seen.size() <= entries_before);
        return;
    }
    const auto entry = listener.seen.find("127.0.0.1:" + std::to_string(packet->port));
    if (entry == listener.seen.end()) {
        check(listener.seen.size() == MAX_BEACON_GAMES);
        return;
    }
    check(entry->second.packet == *packet && entry->second.heard == now);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    // The whole input is one datagram as a listener would receive it.
    if (auto packet = beacon::parse(input.first(std::min(size, BEACON_BUFFER)))) {
        check(BeaconPacket::encode(*packet) ==
              std::vector<std::uint8_t>(input.begin(), input.begin() + input.size()));
    }
    // Then the input as a stream: a head byte (sender, time step, length), then the datagram.
    auto fake = std::make_unique<MemoryDatagrams>();
    MemoryDatagrams& socket = *fake;
    BeaconListener listener{std::move(fake), {}};
    BeaconClock::time_point now{};
    std::size_t at = 0;
    while (at < size) {
        const std::uint8_t head = data[at++];
        const std::size_t length = std::min<std::size_t>(head & 0x7f, size - at);
        const auto datagram = input.subspan(at, length);
        const auto from = SocketAddress::loopback_v4(static_cast<std::uint16_t>(head * 131));
        socket.arriving.push_back({{datagram.begin(), datagram.end()}, from});
        at += length;
        if (head & 0x80) now += std::chrono::milliseconds(head * 37);
        const std::size_t entries_before = listener.seen.size();
        const auto games = beacon::receive(listener, now);
        check(listener.seen.size() <= MAX_BEACON_GAMES);
        check_stored(listener, datagram, entries_before, now);
        for (std::size_t i = 0; i < games.size(); ++i) {
            check(games[i].protocol == PROTOCOL_VERSION);
            if (i > 0) check(games[i - 1].address < games[i].address);
        }
    }
    for (const auto& [address, seen] : listener.seen) {
        check(beacon::parse(BeaconPacket::encode(seen.packet)) == seen.packet);
    }
    return 0;
}
