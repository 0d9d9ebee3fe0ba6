// Parses fuzz-made datagrams and feeds them through a listener's table from a few sender
// addresses on a moving clock, a few receives per input: nothing crashes, the table never
// passes its cap, and every entry it keeps is a packet that passed every check.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "client/net/beacon.h"

namespace {

using namespace kh;
using namespace kh::net;

void check(bool holds) {
    if (!holds) std::abort();
}

// Receives that one input may ask for: each costs the table's size, so a long stream of
// receives would cost their product. What comes after the last one is read by a final one.
constexpr std::size_t kMaxReceives = 32;

// What one receive did with the datagrams it found, all of them (never more than one
// receive drains): stored exactly the last of each port's that parse, under their address
// and port, unless the table was full; grew the table with nothing else.
void check_stored(const BeaconListener& listener,
                  std::span<const std::span<const std::uint8_t>> batch, std::size_t entries_before,
                  BeaconClock::time_point now) {
    std::map<std::uint16_t, BeaconPacket> last;
    for (const auto& datagram : batch) {
        if (auto packet = beacon::parse(datagram)) last[packet->port] = std::move(*packet);
    }
    check(listener.seen.size() <= entries_before + last.size());
    for (const auto& [port, packet] : last) {
        const auto entry = listener.seen.find("127.0.0.1:" + std::to_string(port));
        if (entry == listener.seen.end()) {
            check(listener.seen.size() == MAX_BEACON_GAMES);
            continue;
        }
        check(entry->second.packet == packet && entry->second.heard == now);
    }
}

// Delivers the batch in one receive and checks what it did.
void receive_batch(BeaconListener& listener, MemoryDatagrams& socket,
                   std::vector<std::span<const std::uint8_t>>& batch, BeaconClock::time_point now) {
    const std::size_t entries_before = listener.seen.size();
    const auto games = beacon::receive(listener, now);
    check(socket.arriving.empty());
    check(listener.seen.size() <= MAX_BEACON_GAMES);
    check_stored(listener, batch, entries_before, now);
    for (std::size_t i = 0; i < games.size(); ++i) {
        check(games[i].protocol == PROTOCOL_VERSION);
        if (i > 0) check(games[i - 1].address < games[i].address);
    }
    batch.clear();
}

// The senders a head byte names, made once: making an address formats and parses its text,
// which would cost more than the receive it feeds.
const std::array<SocketAddress, 256>& senders() {
    static const auto made = [] {
        std::array<SocketAddress, 256> all;
        for (std::size_t head = 0; head < all.size(); ++head)
            all[head] = SocketAddress::loopback_v4(static_cast<std::uint16_t>(head * 131));
        return all;
    }();
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    // The whole input is one datagram as a listener would receive it.
    if (auto packet = beacon::parse(input.first(std::min(size, BEACON_BUFFER)))) {
        check(BeaconPacket::encode(*packet) ==
              std::vector<std::uint8_t>(input.begin(), input.begin() + input.size()));
    }
    // Then the input as a stream: a head byte (sender, time step and receive, length), then
    // the datagram. A head with its top bit set steps the clock and receives what came.
    auto fake = std::make_unique<MemoryDatagrams>();
    MemoryDatagrams& socket = *fake;
    BeaconListener listener{std::move(fake), {}};
    BeaconClock::time_point now{};
    // The batch's datagrams are read in place from the input, which outlives every receive.
    std::vector<std::span<const std::uint8_t>> batch;
    std::size_t receives = 0;
    std::size_t at = 0;
    while (at < size) {
        const std::uint8_t head = data[at++];
        const std::size_t length = std::min<std::size_t>(head & 0x7f, size - at);
        const auto datagram = input.subspan(at, length);
        socket.arriving.push_back({{datagram.begin(), datagram.end()}, senders()[head]});
        batch.push_back(datagram);
        at += length;
        const bool step = (head & 0x80) && receives < kMaxReceives;
        if (!step && batch.size() < MAX_BEACON_DRAIN) continue;
        if (step) {
            now += std::chrono::milliseconds(head * 37);
            ++receives;
        }
        receive_batch(listener, socket, batch, now);
    }
    if (!batch.empty()) receive_batch(listener, socket, batch, now);
    for (const auto& [address, seen] : listener.seen) {
        check(beacon::parse(BeaconPacket::encode(seen.packet)) == seen.packet);
    }
    return 0;
}
