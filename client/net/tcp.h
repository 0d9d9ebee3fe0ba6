// Frames over TCP and the short-lived threads that serve a connection. A frame is a u32
// little-endian length and one NetMessage; the owners of connections never touch a socket
// after the handshake: they queue messages on a Connection and drain one incoming queue.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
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

// What undelivered messages of one connection hold in its owner's queue. The reader adds
// each message's frame size; an item gives its share back when the owner drops it.
class Backlog {
  public:
    class Share {
      public:
        Share() = default;
        Share(std::shared_ptr<Backlog> backlog, std::size_t bytes);
        Share(Share&& other) noexcept;
        Share& operator=(Share&& other) noexcept;
        ~Share();

      private:
        std::shared_ptr<Backlog> backlog_;
        std::size_t bytes_ = 0;
    };
    std::size_t bytes() const { return bytes_.load(); }

  private:
    std::atomic<std::size_t> bytes_{0};
};

// One connection's message or, once, its end mark (no message), the last item it sends.
struct Incoming {
    ConnectionNumber number = 0;
    std::optional<NetMessage> message;
    Backlog::Share share{};
};

// An established connection: the sending end of its outgoing queue and the peer's address.
// Dropping it ends the connection once what is queued has been written.
struct Connection {
    Sender<NetMessage> outgoing;
    std::optional<SocketAddress> peer;
};

// ---- Frames

inline constexpr std::size_t MAX_FRAME_BODY = 1'048'576;
// A reader ends its connection when the owner has not taken this much of its messages.
inline constexpr std::size_t MAX_UNDELIVERED = 16 * 1'048'576;

namespace tcp {

// Writes the length and the body in one buffer.
IoResult<void> write_message(ByteStream& stream, const NetMessage& message);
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
void writer_thread(Socket socket, Receiver<NetMessage> outgoing);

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
