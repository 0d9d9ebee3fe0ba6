// Frames over TCP and the short-lived threads that serve a connection. A frame is a u32
// little-endian length and one NetMessage; the owners of connections never touch a socket
// after the handshake: they queue messages on a Connection and drain one incoming queue.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "base/channel.h"
#include "base/codec.h"
#include "client/net/identity.h"
#include "client/net/messages.h"
#include "client/net/socket.h"

namespace kh::net {

// The frame errors beside the system's.
enum class FrameError : int {
    TooLarge = 1,      // "message too large"
    WriteZero = 2,     // a write took no bytes
    Undecodable = 16,  // + the CodecError: a body that is no message
};
std::error_code make_error_code(FrameError e);
// The error of a body that does not decode, carrying the decoder's error.
std::error_code undecodable(codec::CodecError e);

}  // namespace kh::net

template <>
struct std::is_error_code_enum<kh::net::FrameError> : std::true_type {};

namespace kh::net {

using ConnectionNumber = std::uint64_t;

// What one peer can make this machine hold. A connection's messages not yet taken by its
// owner: at most MAX_INCOMING_FRAMES or MAX_INCOMING_BYTES, past which its reader stops
// reading, so that TCP pushes back on that sender alone (chat lines and pings that come
// meanwhile are dropped instead). A connection's messages not yet written: at most
// MAX_OUTGOING_BYTES, past which the connection is cut as if the peer had gone. An owner
// takes at most MOST_TAKEN_PER_CALL items in one call, so that a flood never holds its frame.
inline constexpr std::size_t MAX_INCOMING_FRAMES = 256;
inline constexpr std::size_t MAX_INCOMING_BYTES = 4 * 1'048'576;
inline constexpr std::size_t MAX_OUTGOING_BYTES = 8 * 1'048'576;
inline constexpr std::size_t MOST_TAKEN_PER_CALL = 16 * MAX_INCOMING_FRAMES;

// What undelivered messages of one connection hold in its owner's queue. The reader adds
// each message's frame; an item gives its share back when the owner drops it.
class Backlog {
  public:
    class Share {
      public:
        Share() = default;
        Share(std::shared_ptr<Backlog> backlog, std::size_t bytes);
        Share(Share&& other) noexcept;
        Share& operator=(Share&& other) noexcept;
        ~Share();
        // The connection's backlog this share counts in; none for an item made in memory.
        const Backlog* backlog() const { return backlog_.get(); }

      private:
        std::shared_ptr<Backlog> backlog_;
        std::size_t bytes_ = 0;
    };
    std::size_t bytes() const;
    std::size_t frames() const;
    // Waits until one more frame of `bytes` fits under the bounds. Once full, it waits until
    // the owner has taken half of it, so that the reader is not woken for every message.
    void wait_for_room(std::size_t bytes);

  private:
    bool fits(std::size_t bytes) const;
    bool half_empty() const;
    void give_back(std::size_t bytes);

    mutable std::mutex mutex_;
    std::condition_variable room_;
    std::size_t bytes_ = 0;
    std::size_t frames_ = 0;
    bool waiting_ = false;
};

// One connection's message or, once, its end mark (no message), the last item it sends.
struct Incoming {
    ConnectionNumber number = 0;
    std::optional<NetMessage> message;
    Backlog::Share share{};
};

// What a connection's outgoing queue holds, not yet written, and the means to cut the
// connection once that passes its bound: the connection's threads then end as if the peer
// had closed it.
class Outbound {
  public:
    explicit Outbound(Socket socket) : socket_(std::move(socket)) {}
    // Counts a frame in; false when it would pass the bound, which cuts the connection.
    bool add(std::size_t bytes);
    void written(std::size_t bytes);
    std::size_t bytes() const { return bytes_.load(); }
    std::size_t peak() const { return peak_.load(); }
    bool cut() const { return cut_.load(); }

  private:
    std::atomic<std::size_t> bytes_{0};
    std::atomic<std::size_t> peak_{0};
    std::atomic<bool> cut_{false};
    Socket socket_;  // a handle of the connection's socket, to shut it down with
};

// An established connection: the sending end of its outgoing queue and the peer's address.
// Dropping it ends the connection once what is queued has been written. A connection over a
// socket counts what it queues; one in memory (tests) does not.
struct Connection {
    Sender<NetMessage> outgoing;
    std::optional<SocketAddress> peer;
    std::shared_ptr<Outbound> outbound{};

    // Queues the message; false when it was dropped: the writer has ended, or the connection
    // was cut, now or before, for holding too much unwritten.
    bool send(NetMessage message);
    // Queues the messages in order, together, so that the writer writes them at once; from
    // the first that would be dropped on, they all are.
    void send_batch(std::vector<NetMessage> messages);
    // What the outgoing queue holds, not yet written (0 in memory).
    std::size_t queued_bytes() const { return outbound ? outbound->bytes() : 0; }
};

// Hands `take` the items waiting, never waiting for more, and at most MOST_TAKEN_PER_CALL.
template <class F>
void take_waiting(Receiver<Incoming>& incoming, F&& take) {
    for (std::size_t taken = 0; taken < MOST_TAKEN_PER_CALL; ++taken) {
        auto item = incoming.try_recv();
        if (!item) return;
        take(std::move(*item));
    }
}

// ---- Frames

inline constexpr std::size_t MAX_FRAME_BODY = 1'048'576;

namespace tcp {

// Writes the length and the body in one buffer.
IoResult<void> write_message(ByteStream& stream, const NetMessage& message);
// The bytes write_message writes for the message: its length and body.
std::size_t frame_size(const NetMessage& message);
// The body is allocated once its length has been checked.
IoResult<NetMessage> read_message(ByteStream& stream);

struct HelloOutcome {
    struct Hello {
        NetMessage::Hello hello;
    };
    struct VersionMismatch {
        std::uint16_t version = 0;
    };
    struct Unusable {};
    std::variant<Hello, VersionMismatch, Unusable, std::error_code> v;
};
// The host's read of a connection's first frame: an old or new client is told apart from a
// broken one before the whole Hello is decoded.
HelloOutcome read_hello(ByteStream& stream);

// A socket's reads, all of them over by one deadline: a peer that sends a byte now and then
// cannot hold a handshake past its time-out.
class DeadlineStream final : public ByteStream {
  public:
    using Clock = std::chrono::steady_clock;
    DeadlineStream(Socket& socket, Clock::time_point deadline)
        : socket_(socket), deadline_(deadline) {}
    IoResult<std::size_t> read(std::span<std::uint8_t> out) override;
    IoResult<std::size_t> write(std::span<const std::uint8_t> bytes) override;

  private:
    Socket& socket_;
    Clock::time_point deadline_;
};
// The reads of one handshake step: the whole handshake time-out from now.
DeadlineStream handshake_stream(Socket& socket);

// Refuses a connection whose handshake never started, without waiting: the refusal, then an
// orderly close that first reads away what the peer has sent, so that it gets the text and
// not a reset.
void turn_away(Socket socket, const std::string& text);

}  // namespace tcp

// ---- Handshake reports

struct HelloReceived {
    ConnectionNumber number = 0;
    Socket socket;
    GameIdentity identity;
    std::string name;
    bool watch = false;
};
struct HandshakeFailed {
    ConnectionNumber number = 0;
};
struct ReadyReceived {
    ConnectionNumber number = 0;
    Socket socket;
};
using HelloResult = std::variant<HelloReceived, HandshakeFailed>;
using ReadyResult = std::variant<ReadyReceived, HandshakeFailed>;
// The hello and ready threads of a room report on one queue.
using HandshakeReport = std::variant<HelloResult, ReadyResult>;

// ---- Take-over

struct HandoverCandidate {
    std::uint8_t slot = 0;
    std::optional<SocketAddress> address;
    friend bool operator==(const HandoverCandidate&, const HandoverCandidate&) = default;
};

namespace handover {
struct BecameHost {};
struct NewHost {
    Socket socket;
    std::uint8_t slot = 0;
    SlotTurns marks;
};
struct Nobody {};
}  // namespace handover
using HandoverResult = std::variant<handover::BecameHost, handover::NewHost, handover::Nobody>;

namespace tcp {

// Reads the first frame of an accepted connection and reports it; answers another protocol
// version with its refusal.
void hello_thread(Sender<HandshakeReport> results, Socket socket, ConnectionNumber number,
                  std::uint16_t protocol);
// Waits for a welcomed joiner's Ready.
void ready_thread(Sender<HandshakeReport> results, Socket socket, ConnectionNumber number);

// Joins the network's own threads (handshake, connection and take-over threads) that have
// ended and returns how many still run. At 0 every one has been joined and all its memory
// is freed: a test or fuzz target waits for that before it ends.
std::size_t join_ended_threads();
namespace detail {
bool spawn_joined(std::string name, std::function<void()> body);
}
// Starts a thread of the network's own over a move-only body; false when the system
// refuses one. Each start, and join_ended_threads, joins those that have ended.
template <class F>
bool start_thread(std::string name, F body) {
    auto shared = std::make_shared<F>(std::move(body));
    return detail::spawn_joined(std::move(name), [shared] { (*shared)(); });
}

// Starts "net-hello-N" and "net-ready-N".
bool spawn_hello_thread(Sender<HandshakeReport> results, Socket socket, ConnectionNumber number,
                        std::uint16_t protocol);
bool spawn_ready_thread(Sender<HandshakeReport> results, Socket socket, ConnectionNumber number);

// Turns on no-delay and keep-alive and clears the read time-out: an established
// connection's reads wait without limit, and a dead peer still ends them.
IoResult<void> prepare_established(Socket& socket);

// Prepares the socket and starts "net-read-N" and "net-write-N".
IoResult<Connection> spawn_connection_threads(Socket socket, ConnectionNumber number,
                                              Sender<Incoming> incoming);

void reader_thread(Socket socket, ConnectionNumber number, Sender<Incoming> incoming);
// Gives back each written frame's bytes to `outbound` (none: not counted).
void writer_thread(Socket socket, Receiver<NetMessage> outgoing,
                   std::shared_ptr<Outbound> outbound);

// The own slot only when it listens for take-over connections; every other slot with the
// address announced for it.
std::vector<HandoverCandidate> handover_candidates(
    const std::vector<std::uint8_t>& slots, std::uint8_t own_slot, bool listens,
    const std::map<std::uint8_t, SocketAddress>& peer_addresses);

// Walks the candidates for the new host and reports one HandoverResult.
void handover_thread(Sender<HandoverResult> result, std::vector<HandoverCandidate> candidates,
                     std::uint8_t own_slot, NetMessage rejoin);

}  // namespace tcp

}  // namespace kh::net

namespace kh::room {

// Queues a deep copy; a connection whose writer has ended drops it silently.
void send_copy(net::Connection& connection, const net::NetMessage& message);

}  // namespace kh::room
