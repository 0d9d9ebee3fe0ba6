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
        const auto from = SocketAddress::loopback_v4(static_cast<std::uint16_t>(head * 131));
        socket.arriving.push_back({{data + at, data + at + length}, from});
        at += length;
        if (head & 0x80) now += std::chrono::milliseconds(head * 37);
        const auto games = beacon::receive(listener, now);
        check(listener.seen.size() <= MAX_BEACON_GAMES);
        for (const auto& [address, seen] : listener.seen) {
            check(beacon::parse(BeaconPacket::encode(seen.packet)) == seen.packet);
        }
        for (std::size_t i = 0; i < games.size(); ++i) {
            check(games[i].protocol == PROTOCOL_VERSION);
            if (i > 0) check(games[i - 1].address < games[i].address);
        }
    }
    return 0;
}
