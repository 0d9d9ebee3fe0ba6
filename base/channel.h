// A channel between threads: a locked queue with any number of senders and one
// receiver. The receiver polls without waiting once per frame, or waits; either side
// learns when the other has gone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace kh {

enum class RecvError : std::uint8_t {
    Empty,         // nothing queued, a sender still exists
    Disconnected,  // nothing queued and every sender is gone
};

namespace detail {

template <class T>
struct ChannelState {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    std::size_t senders = 1;
    bool receiver_alive = true;
};

}  // namespace detail

template <class T>
class Sender {
  public:
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    Sender(const Sender& other) : state_(other.state_) {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
    }
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { release(); }

    // Queues a value; false when the receiver is gone (the value is dropped).
    bool send(T value) {
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) return false;
            state_->queue.push_back(std::move(value));
        }
        state_->ready.notify_one();
        return true;
    }

    // Queues the values in order and together, so that a receiver woken by the first finds
    // the others queued too; false when the receiver is gone (the values are dropped).
    bool send_batch(std::vector<T> values) {
        if (values.empty()) return true;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) return false;
            for (T& value : values) state_->queue.push_back(std::move(value));
        }
        state_->ready.notify_one();
        return true;
    }

  private:
    void release() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            --state_->senders;
        }
        state_->ready.notify_all();
        state_.reset();
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
  public:
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->receiver_alive = false;
        state_->queue.clear();
    }

    // Takes the oldest value without waiting.
    std::expected<T, RecvError> try_recv() {
        std::lock_guard lock(state_->mutex);
        return pop_locked();
    }

    // Waits until a value arrives or every sender is gone.
    std::expected<T, RecvError> recv() {
        std::unique_lock lock(state_->mutex);
        state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return pop_locked();
    }

    // Waits at most `timeout`; Empty when it passed with nothing queued.
    template <class Rep, class Period>
    std::expected<T, RecvError> recv_for(std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(state_->mutex);
        state_->ready.wait_for(lock, timeout,
                               [&] { return !state_->queue.empty() || state_->senders == 0; });
        return pop_locked();
    }

  private:
    // g++ 12 takes the payload of a moved empty std::optional for an uninitialised read.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
    std::expected<T, RecvError> pop_locked() {
        if (state_->queue.empty()) {
            return std::unexpected(state_->senders == 0 ? RecvError::Disconnected
                                                        : RecvError::Empty);
        }
        T value = std::move(state_->queue.front());
        state_->queue.pop_front();
        return value;
    }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace kh
