// What the fuzz targets of network handshakes over real sockets share: the bytes a peer sends,
// made from the input as frames of decoded messages or raw pieces; a peer that says them all
// and then listens until the other side closes, either driven from the target's own thread
// between steps of the code under test or, where that code blocks, on one helper thread kept
// for every input; and the wait until every thread the network started has ended, so that
// the leak check sees a quiet process.
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "base/codec.h"
#include "base/le.h"
#include "client/net/identity.h"
#include "client/net/messages.h"
#include "client/net/socket.h"
#include "client/net/tcp.h"

namespace kh::net_fuzz {

inline void check(bool holds) {
    if (!holds) std::abort();
}

// The identity a target's host and its well-made joiners share.
inline net::GameIdentity host_identity() {
    net::GameIdentity identity;
    identity.build = "fuzz";
    return identity;
}

// A peer's bytes: up to `most` pieces, each a tag byte and then a message decoded from the
// input, sent as its frame, or (0xFF, n) and n raw bytes. A tag with its high bit set ends
// the pieces after its message, and so does a message that does not decode.
inline std::vector<std::uint8_t> peer_bytes(codec::ByteCursor& in, std::size_t most = 8) {
    std::vector<std::uint8_t> out;
    for (std::size_t piece = 0; piece < most && !in.at_end(); ++piece) {
        const std::uint8_t tag = *in.byte();
        if (tag == 0xFF) {
            const std::size_t n = in.byte().value_or(0);
            auto raw = in.take(std::min(n, in.remaining()));
            if (!raw) break;
            out.insert(out.end(), raw->begin(), raw->end());
            continue;
        }
        auto message = net::NetMessage::decode(in);
        if (!message) break;
        codec::Buffer body;
        net::NetMessage::encode(*message, body);
        if (body.size() > net::MAX_FRAME_BODY) break;
        std::array<std::uint8_t, 4> header{};
        le::set_u32(header, 0, static_cast<std::uint32_t>(body.size()));
        out.insert(out.end(), header.begin(), header.end());
        out.insert(out.end(), body.begin(), body.end());
        if ((tag & 0x80) != 0) break;
    }
    return out;
}

// Writes everything and says it has nothing more.
inline void speak(net::Socket& socket, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        auto n = socket.write(bytes);
        if (!n || *n == 0) break;
        bytes = bytes.subspan(*n);
    }
    socket.shutdown_send();
}

// Speaks, then reads until the other side closes (or five seconds pass).
inline void speak_then_listen(net::Socket& socket, std::span<const std::uint8_t> bytes) {
    (void)socket.set_read_timeout(std::chrono::seconds(5));
    speak(socket, bytes);
    std::array<std::uint8_t, 4096> scrap{};
    for (;;) {
        auto n = socket.read(scrap);
        if (!n || *n == 0) break;
    }
}

// A peer driven from the target's thread: it connects and says everything at once (an
// input's bytes fit the socket's buffer), then listen() reads what came without waiting.
class Peer {
  public:
    Peer(const net::SocketAddress& where, const std::vector<std::uint8_t>& bytes) {
        auto socket = net::Socket::connect(where, std::chrono::seconds(2));
        if (!socket) return;
        socket_ = std::move(*socket);
        if (!socket_.set_blocking(false)) return;
        speak(socket_, bytes);
        open_ = true;
    }
    // True once the other side has closed.
    bool listen() {
        std::array<std::uint8_t, 4096> scrap{};
        while (open_) {
            auto n = socket_.read(scrap);
            if (!n && n.error() == std::errc::resource_unavailable_try_again) break;
            if (!n || *n == 0) open_ = false;
        }
        return !open_;
    }

  private:
    net::Socket socket_;
    bool open_ = false;
};

// One thread kept for every input, for the peers whose other side blocks the target's
// thread: a job runs there while the target waits in the code under test, and wait()
// returns once it has run. A job keeps nothing once it has run.
class Helper {
  public:
    static Helper& get() {
        static Helper helper;
        return helper;
    }
    void run(std::function<void()> job) {
        std::lock_guard lock(mutex_);
        job_ = std::move(job);
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !job_; });
    }

  private:
    Helper()
        : thread_([this] {
              std::unique_lock lock(mutex_);
              while (!stop_) {
                  changed_.wait(lock, [&] { return stop_ || job_; });
                  if (!job_) continue;
                  std::function<void()> job = std::move(*job_);
                  lock.unlock();
                  job();
                  job = nullptr;
                  lock.lock();
                  job_.reset();
                  changed_.notify_all();
              }
          }) {}
    ~Helper() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
            changed_.notify_all();
        }
        thread_.join();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::function<void()>> job_;
    bool stop_ = false;
    std::thread thread_;
};

// Waits until the network's own threads have all ended and been joined.
inline void wait_for_network_threads() {
    while (net::tcp::join_ended_threads() != 0) std::this_thread::yield();
}

// The first connection to `listener` within two seconds.
inline std::optional<net::Socket> accept_within(net::Socket& listener) {
    pollfd waiting{listener.fd(), POLLIN, 0};
    if (::poll(&waiting, 1, 2000) <= 0) return std::nullopt;
    auto accepted = listener.accept();
    if (!accepted || !*accepted) return std::nullopt;
    return std::move(**accepted);
}

// A listener on loopback at a free port.
inline net::Socket loopback_listener() {
    auto listener = net::Socket::listen(net::SocketAddress::loopback_v4(0));
    check(listener.has_value());
    return std::move(*listener);
}

}  // namespace kh::net_fuzz
