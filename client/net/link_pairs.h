// Test support: a running game's links over socket pairs and real connection threads.
#pragma once

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "base/result.h"
#include "client/net/links.h"

namespace kh::net {

// A game on loopback: the host link's peers and each joiner's link to it, over real
// sockets and connection threads.
struct PairedLinks {
    std::unique_ptr<HostNetLink> host;
    std::vector<std::unique_ptr<JoinerNetLink>> joiners;  // in the order of `seats`

    // The two ends of a seat's connection: the host's first.
    using Connect = std::function<std::pair<Socket, Socket>(std::uint8_t seat)>;

    static std::pair<Socket, Socket> direct(std::uint8_t) {
        auto pair = Socket::pair();
        KH_VERIFY(pair.has_value());
        return std::move(*pair);
    }

    // The host plays seat 0; seats from 8 on are observers'.
    explicit PairedLinks(std::vector<std::uint8_t> seats, const Connect& connect = direct) {
        std::vector<std::uint8_t> players = {0};
        std::ranges::copy_if(seats, std::back_inserter(players), [](auto s) { return s < 8; });
        auto [incoming_in, incoming] = make_channel<Incoming>();
        std::vector<PeerEntry> peers;
        ConnectionNumber number = 0;
        for (std::uint8_t seat : seats) {
            auto [host_end, joiner_end] = connect(seat);
            auto host_side =
                tcp::spawn_connection_threads(std::move(host_end), number, incoming_in);
            auto [joiner_in, joiner_incoming] = make_channel<Incoming>();
            auto joiner_side = tcp::spawn_connection_threads(std::move(joiner_end), 0, joiner_in);
            KH_VERIFY(host_side && joiner_side);
            peers.push_back({std::move(*host_side), number++, true, seat});
            joiners.push_back(std::make_unique<JoinerNetLink>(
                std::move(*joiner_side), std::move(joiner_incoming), players, seat));
        }
        host = std::make_unique<HostNetLink>(std::move(incoming), 0, std::move(peers));
    }
};

}  // namespace kh::net
