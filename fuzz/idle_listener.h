// What the room fuzz targets hand a room where its listener would be: one end of a socket
// pair, on which accepting fails, so that nothing from outside reaches the room. The pair is
// made once (a loopback connection costs more than the rest of a small input); every room
// gets its own handle on it.
#pragma once

#include <cstdlib>
#include <utility>

#include "client/net/socket.h"

namespace kh::fuzz {

inline net::Socket idle_listener() {
    static const std::pair<net::Socket, net::Socket> pair = [] {
        auto made = net::Socket::pair();
        if (!made) std::abort();
        return std::move(*made);
    }();
    auto handle = pair.first.duplicate();
    if (!handle) std::abort();
    return std::move(*handle);
}

}  // namespace kh::fuzz
