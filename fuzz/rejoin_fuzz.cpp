// The take-over's rejoin over loopback connections, both ways. A player looking for the new
// host asks a candidate that answers what the input holds; or a player that took over takes
// up to two rejoining connections on its listener, each saying what its part of the input
// holds (Rejoins with any id and seat, turns, raw bytes). Nothing crashes, a candidate counts
// only when it accepts for its own slot, the new host never holds two open peers of one seat
// nor one of its own nor one of a seat the game never had, and every thread ends.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

#include "client/net/links.h"
#include "client/net/room.h"
#include "fuzz/net_fuzz.h"

namespace {

using namespace kh;
using namespace kh::net;
using net_fuzz::check;

constexpr std::uint64_t kSession = 0x5eed;
constexpr std::uint8_t kCandidate = 3;
constexpr std::array<std::uint8_t, 4> kPlayers = {0, 1, 2, 3};

bool seat_of_the_game(std::uint8_t seat) {
    const bool player = std::ranges::find(kPlayers, seat) != kPlayers.end();
    return player || (seat >= 8 && seat < 8 + MAX_OBSERVER_PLACES);
}

void ask_a_candidate(codec::ByteCursor& in) {
    Socket listener = net_fuzz::loopback_listener();
    const SocketAddress where = *listener.local_address();
    const std::vector<std::uint8_t> answer = net_fuzz::peer_bytes(in, 4);
    net_fuzz::Helper::get().run([&] {
        auto asker = net_fuzz::accept_within(listener);
        if (!asker) return;
        (void)tcp::read_message(*asker);  // the Rejoin
        net_fuzz::speak_then_listen(*asker, answer);
    });
    auto [result_in, result] = make_channel<HandoverResult>();
    tcp::handover_thread(result_in, {{kCandidate, where}}, 1,
                         NetMessage::Rejoin{1, kSession, 4, {{0, 4}}, {}});
    {
        auto got = result.try_recv();
        check(got.has_value());
        if (auto* host = std::get_if<handover::NewHost>(&*got)) check(host->slot == kCandidate);
    }  // the new host's socket closes
    net_fuzz::Helper::get().wait();
}

void take_rejoins(codec::ByteCursor& in, std::uint8_t own_seat) {
    Socket listener = net_fuzz::loopback_listener();
    check(listener.set_blocking(false).has_value());
    const SocketAddress where = *listener.local_address();
    HostNetLink link = HostNetLink::after_takeover(kSession, std::move(listener), own_seat,
                                                   {kPlayers.begin(), kPlayers.end()});
    std::vector<net_fuzz::Peer> rejoining;
    const std::size_t count = 1 + in.byte().value_or(0) % 2;
    rejoining.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        rejoining.emplace_back(where, net_fuzz::peer_bytes(in, 5));
    const auto all_closed = [&] {
        bool closed = true;
        for (net_fuzz::Peer& peer : rejoining) closed = peer.listen() && closed;
        return closed;
    };
    while (!all_closed()) {
        (void)link.receive();
        std::set<std::uint8_t> open;
        for (const PeerEntry& peer : link.peers()) {
            if (!peer.open) continue;
            check(peer.seat != own_seat);
            check(seat_of_the_game(peer.seat));
            check(open.insert(peer.seat).second);
        }
        std::this_thread::yield();
    }
    (void)link.receive();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    codec::ByteCursor in(std::span<const std::uint8_t>(data, size));
    const std::uint8_t mode = in.byte().value_or(0);
    if ((mode & 1) != 0)
        ask_a_candidate(in);
    else
        take_rejoins(in, (mode >> 1) % 8);
    net_fuzz::wait_for_network_threads();
    return 0;
}
