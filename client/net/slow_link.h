// Test support: a connection that is slow or stalls. Two threads per direction pass what
// one socket delivers on to the other after a set delay, or hold it until released; TCP
// cannot reorder or lose what it carries, but it can be late.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "base/result.h"
#include "client/net/socket.h"

namespace kh::net {

class SlowLink {
  public:
    using Clock = std::chrono::steady_clock;

    // The two ends of a connection whose bytes pass through this link, the host's first.
    SlowLink() {
        auto host = Socket::pair();
        auto joiner = Socket::pair();
        KH_VERIFY(host && joiner);
        host_end_ = std::move(host->first);
        joiner_end_ = std::move(joiner->second);
        near_host_ = std::move(host->second);
        near_joiner_ = std::move(joiner->first);
        for (auto [from, to] :
             {std::pair{&near_host_, &near_joiner_}, std::pair{&near_joiner_, &near_host_}}) {
            auto& way = ways_.emplace_back(std::make_unique<Way>(*this, *from, *to));
            threads_.emplace_back([&w = *way] { w.read(); });
            threads_.emplace_back([&w = *way] { w.write(); });
        }
    }
    ~SlowLink() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        ::shutdown(near_host_.fd(), SHUT_RDWR);
        ::shutdown(near_joiner_.fd(), SHUT_RDWR);
        for (std::thread& t : threads_) t.join();
    }
    SlowLink(const SlowLink&) = delete;
    SlowLink& operator=(const SlowLink&) = delete;

    // Handed out once, to the links' connection threads.
    std::pair<Socket, Socket> ends() { return {std::move(host_end_), std::move(joiner_end_)}; }

    // What arrives from now on is passed on this much later.
    void delay(std::chrono::milliseconds by) {
        set([&] { delay_ = by; });
    }
    // Nothing is passed on until release().
    void hold() {
        set([&] { held_ = true; });
    }
    void release() {
        set([&] { held_ = false; });
    }

  private:
    struct Chunk {
        Clock::time_point due;
        std::vector<std::uint8_t> bytes;
    };
    // One direction: a reader that stamps what arrives, a writer that passes it on when due.
    struct Way {
        SlowLink& link;
        Socket& from;
        Socket& to;
        std::deque<Chunk> chunks;
        bool ended = false;

        Way(SlowLink& l, Socket& f, Socket& t) : link(l), from(f), to(t) {}

        void read() {
            std::vector<std::uint8_t> buffer(64 * 1024);
            for (;;) {
                const auto got = from.read(buffer);
                const std::lock_guard lock(link.mutex_);
                if (!got || *got == 0) {
                    ended = true;
                    break;
                }
                chunks.push_back({Clock::now() + link.delay_,
                                  {buffer.begin(), buffer.begin() + static_cast<long>(*got)}});
                link.changed_.notify_all();
            }
            link.changed_.notify_all();
        }

        void write() {
            std::unique_lock lock(link.mutex_);
            for (;;) {
                if (link.stopping_) return;
                if (chunks.empty() || link.held_) {
                    if (ended && chunks.empty()) break;
                    link.changed_.wait(lock);
                    continue;
                }
                if (Clock::now() < chunks.front().due) {
                    link.changed_.wait_until(lock, chunks.front().due);
                    continue;
                }
                Chunk chunk = std::move(chunks.front());
                chunks.pop_front();
                lock.unlock();
                const bool written = write_all(chunk.bytes);
                lock.lock();
                if (!written) break;
            }
            to.shutdown_send();
        }

        bool write_all(std::span<const std::uint8_t> bytes) {
            while (!bytes.empty()) {
                const auto wrote = to.write(bytes);
                if (!wrote || *wrote == 0) return false;
                bytes = bytes.subspan(*wrote);
            }
            return true;
        }
    };

    template <class F>
    void set(F change) {
        {
            const std::lock_guard lock(mutex_);
            change();
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::chrono::milliseconds delay_{0};
    bool held_ = false;
    bool stopping_ = false;
    Socket host_end_, joiner_end_;
    Socket near_host_, near_joiner_;
    std::vector<std::unique_ptr<Way>> ways_;
    std::vector<std::thread> threads_;
};

}  // namespace kh::net
