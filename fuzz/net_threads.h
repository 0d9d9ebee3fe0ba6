// What the fuzz targets of the network hand-shakes share: a loopback listener made once,
// whole writes and drains of a socket, and the wait for the connection and hand-shake
// threads an input started. Those threads are detached; an input returns only once every one
// of them has ended, so that the leak check after each input sees none of their memory.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "base/codec.h"
#include "client/net/socket.h"

namespace kh::fuzz {

// A listener on a free loopback port, and its address as the joiners type it.
struct Loopback {
    net::Socket listener;
    std::string address;
};

// Blocking unless `waits` is false: then an accept with nobody waiting ends at once.
inline Loopback loopback_listener(bool waits = true) {
    auto listener = net::Socket::listen(net::SocketAddress::loopback_v4(0));
    if (!listener || !listener->set_blocking(waits)) std::abort();
    auto where = listener->local_address();
    if (!where) std::abort();
    return Loopback{std::move(*listener), where->to_text()};
}

// Writes all the bytes unless the peer goes first.
inline void write_all(net::Socket& socket, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        auto n = socket.write(bytes);
        if (!n || *n == 0) return;
        bytes = bytes.subspan(*n);
    }
}

// Reads until the peer has closed both its ends (or the connection fails).
inline void drain(net::Socket& socket) {
    std::uint8_t sink[4096];
    for (;;) {
        auto n = socket.read(sink);
        if (!n || *n == 0) return;
    }
}

// The connections a listener holds that nobody has taken yet, from the system's count.
inline std::size_t waiting(const net::Socket& listener) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(listener.fd(), IPPROTO_TCP, TCP_INFO, &info, &length) != 0) std::abort();
    return info.tcpi_unacked;
}

// Connects one peer to `to` for each stream the input holds (a 16-bit length and the
// bytes, the last one cut where the input ends), at most `most` of them; each sends its
// whole stream and its end. Returns once the listener holds every connection, so that a
// listener that does not wait takes them all.
inline std::vector<net::Socket> connect_streams(codec::ByteCursor& in, Loopback& to,
                                                std::size_t most) {
    auto address = net::SocketAddress::parse(to.address);
    if (!address) std::abort();
    std::vector<net::Socket> peers;
    while (peers.size() < most && !in.at_end()) {
        const std::uint8_t low = in.byte().value_or(0);
        const std::uint8_t high = in.byte().value_or(0);
        const auto said = in.take(std::min<std::size_t>(low | high << 8, in.remaining()));
        auto peer = net::Socket::connect(*address, std::chrono::seconds(5));
        if (!peer) std::abort();
        write_all(*peer, *said);
        peer->shutdown_send();
        peers.push_back(std::move(*peer));
    }
    while (waiting(to.listener) < peers.size()) std::this_thread::yield();
    return peers;
}

// The number of threads of this process, from the system's count.
inline std::size_t thread_count() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) std::abort();
    char line[256];
    std::size_t count = 0;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::sscanf(line, "Threads: %zu", &count) == 1) break;
    }
    std::fclose(status);
    if (count == 0) std::abort();
    return count;
}

// Waits until the process is back to `count` threads; a thread still there after ten
// seconds is a fault of the code under test (a connection that never ends).
inline void wait_for_threads(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (thread_count() > count) {
        if (std::chrono::steady_clock::now() > deadline) std::abort();
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
}

}  // namespace kh::fuzz

namespace kh::fuzz {

// Calls `step` (a room's pump, a link's read) until none of the threads an input started
// is left: the step after the last one ended takes their last reports, and starts no other.
template <class Step>
void step_until_quiet(std::size_t threads, Step step) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        step();
        if (thread_count() == threads) {
            step();
            if (thread_count() == threads) return;
        }
        if (std::chrono::steady_clock::now() > deadline) std::abort();
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
}

}  // namespace kh::fuzz
