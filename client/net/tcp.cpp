#include "client/net/tcp.h"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <list>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include "base/le.h"
#include "base/thread.h"

namespace kh::net {

namespace {

class FrameCategory final : public std::error_category {
  public:
    const char* name() const noexcept override { return "frame"; }
    std::string message(int code) const override {
        if (code == static_cast<int>(FrameError::TooLarge)) return "message too large";
        if (code == static_cast<int>(FrameError::WriteZero)) return "a write took no bytes";
        if (code >= static_cast<int>(FrameError::Undecodable)) {
            const auto e =
                static_cast<codec::CodecError>(code - static_cast<int>(FrameError::Undecodable));
            return "the message does not decode: " + std::string(codec::message(e));
        }
        return "frame error";
    }
};

const FrameCategory& frame_category() {
    static const FrameCategory category;
    return category;
}

}  // namespace

std::error_code make_error_code(FrameError e) { return {static_cast<int>(e), frame_category()}; }

std::error_code undecodable(codec::CodecError e) {
    return {static_cast<int>(FrameError::Undecodable) + static_cast<int>(e), frame_category()};
}

Backlog::Share::Share(std::shared_ptr<Backlog> backlog, std::size_t bytes)
    : backlog_(std::move(backlog)), bytes_(bytes) {
    if (!backlog_) return;
    std::lock_guard lock(backlog_->mutex_);
    backlog_->bytes_ += bytes_;
    ++backlog_->frames_;
}
Backlog::Share::Share(Share&& other) noexcept
    : backlog_(std::move(other.backlog_)), bytes_(std::exchange(other.bytes_, 0)) {}
Backlog::Share& Backlog::Share::operator=(Share&& other) noexcept {
    if (this != &other) {
        Share gone(std::move(*this));
        backlog_ = std::move(other.backlog_);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}
Backlog::Share::~Share() {
    if (backlog_) backlog_->give_back(bytes_);
}

std::size_t Backlog::bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

std::size_t Backlog::frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

bool Backlog::fits(std::size_t bytes) const {
    return frames_ < MAX_INCOMING_FRAMES && bytes_ + bytes <= MAX_INCOMING_BYTES;
}

void Backlog::wait_for_room(std::size_t bytes) {
    std::unique_lock lock(mutex_);
    if (fits(bytes)) return;
    waiting_ = true;
    // A frame is at most a quarter of the bound: half empty, it fits.
    room_.wait(lock, [&] { return half_empty(); });
    waiting_ = false;
}

bool Backlog::half_empty() const {
    return frames_ <= MAX_INCOMING_FRAMES / 2 && bytes_ <= MAX_INCOMING_BYTES / 2;
}

void Backlog::give_back(std::size_t bytes) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        bytes_ -= bytes;
        --frames_;
        wake = waiting_ && half_empty();
    }
    if (wake) room_.notify_one();
}

bool Outbound::add(std::size_t bytes) {
    if (cut_.load()) return false;
    const std::size_t now = bytes_.fetch_add(bytes) + bytes;
    if (now > MAX_OUTGOING_BYTES) {
        bytes_ -= bytes;
        // The reader sees the end of the stream and the writer a failed write: the owner
        // hears of it as of any connection that ended.
        if (!cut_.exchange(true)) ::shutdown(socket_.fd(), SHUT_RDWR);
        return false;
    }
    std::size_t peak = peak_.load();
    while (now > peak && !peak_.compare_exchange_weak(peak, now)) {
    }
    return true;
}

void Outbound::written(std::size_t bytes) { bytes_ -= bytes; }

bool Connection::send(NetMessage message) {
    if (!outbound) return outgoing.send(std::move(message));
    const std::size_t bytes = tcp::frame_size(message);
    if (!outbound->add(bytes)) return false;
    if (outgoing.send(std::move(message))) return true;
    outbound->written(bytes);
    return false;
}

void Connection::send_batch(std::vector<NetMessage> messages) {
    std::size_t kept = 0, bytes = 0;
    for (; outbound && kept < messages.size(); ++kept) {
        const std::size_t size = tcp::frame_size(messages[kept]);
        if (!outbound->add(size)) break;
        bytes += size;
    }
    if (outbound)
        messages.erase(messages.begin() + static_cast<std::ptrdiff_t>(kept), messages.end());
    if (!outgoing.send_batch(std::move(messages)) && outbound) outbound->written(bytes);
}

// ---- Frames

namespace tcp {

namespace {

IoResult<void> write_all(ByteStream& stream, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const std::size_t n = KH_TRY(stream.write(bytes));
        if (n == 0) return std::unexpected(make_error_code(FrameError::WriteZero));
        bytes = bytes.subspan(n);
    }
    return {};
}

IoResult<void> read_exact(ByteStream& stream, std::span<std::uint8_t> out) {
    while (!out.empty()) {
        const std::size_t n = KH_TRY(stream.read(out));
        if (n == 0) return std::unexpected(unexpected_end_of_file());
        out = out.subspan(n);
    }
    return {};
}

// The body's length, unchecked.
IoResult<std::uint32_t> read_length(ByteStream& stream) {
    std::array<std::uint8_t, 4> header{};
    KH_TRY(read_exact(stream, header));
    return le::u32(header, 0);
}

IoResult<std::vector<std::uint8_t>> read_body(ByteStream& stream, std::uint32_t length) {
    std::vector<std::uint8_t> body(length);
    KH_TRY(read_exact(stream, body));
    return body;
}

}  // namespace

namespace {

// Appends the message's frame, its length and then its body, to `frames`.
IoResult<void> append_frame(codec::Buffer& frames, const NetMessage& message) {
    const std::size_t start = frames.size();
    frames.resize(start + 4);
    NetMessage::encode(message, frames);
    const std::size_t body = frames.size() - start - 4;
    if (body > MAX_FRAME_BODY) {
        frames.resize(start);
        return std::unexpected(make_error_code(FrameError::TooLarge));
    }
    le::set_u32(std::span(frames).subspan(start), 0, static_cast<std::uint32_t>(body));
    return {};
}

}  // namespace

IoResult<void> write_message(ByteStream& stream, const NetMessage& message) {
    codec::Buffer frame;
    KH_TRY(append_frame(frame, message));
    return write_all(stream, frame);
}

std::size_t frame_size(const NetMessage& message) {
    // A buffer of the call's own, not one kept per thread: a network thread's thread-local
    // storage is freed only after the thread has stopped counting as live, so a test's
    // leak check that waits for no live threads could still see it.
    codec::Buffer body;
    NetMessage::encode(message, body);
    return 4 + body.size();
}

namespace {

// Reads one frame's body into `body`, which keeps its room from frame to frame.
IoResult<void> read_body_into(ByteStream& stream, std::vector<std::uint8_t>& body) {
    const std::uint32_t length = KH_TRY(read_length(stream));
    if (length > MAX_FRAME_BODY) return std::unexpected(make_error_code(FrameError::TooLarge));
    body.resize(length);
    return read_exact(stream, body);
}

IoResult<NetMessage> decode_body(std::span<const std::uint8_t> body) {
    codec::ByteCursor in(body);
    auto message = NetMessage::decode(in);
    if (!message) return std::unexpected(undecodable(message.error()));
    return std::move(*message);
}

}  // namespace

IoResult<NetMessage> read_message(ByteStream& stream) {
    std::vector<std::uint8_t> body;
    KH_TRY(read_body_into(stream, body));
    return decode_body(body);
}

HelloOutcome read_hello(ByteStream& stream) {
    const auto length = read_length(stream);
    if (!length) return {length.error()};
    if (*length > MAX_FRAME_BODY) return {HelloOutcome::Unusable{}};
    const auto body = read_body(stream, *length);
    if (!body) return {body.error()};
    // The protocol version is the first field of a Hello in every version.
    if (!body->empty() && (*body)[0] == 0) {
        const std::span<const std::uint8_t> after_tag(body->data() + 1, body->size() - 1);
        codec::ByteCursor version_in(after_tag);
        if (const auto version = codec::read_u16(version_in);
            version && *version != PROTOCOL_VERSION) {
            return {HelloOutcome::VersionMismatch{*version}};
        }
    }
    codec::ByteCursor in(*body);
    auto message = NetMessage::decode(in);
    if (!message) return {HelloOutcome::Unusable{}};
    auto* hello = message->get_if<NetMessage::Hello>();
    if (!hello) return {HelloOutcome::Unusable{}};
    return {HelloOutcome::Hello{std::move(*hello)}};
}

IoResult<std::size_t> DeadlineStream::read(std::span<std::uint8_t> out) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
    if (left.count() <= 0) return std::unexpected(std::make_error_code(std::errc::timed_out));
    // A time-out of 0 would be none at all.
    KH_TRY(socket_.set_read_timeout(std::max(left, std::chrono::milliseconds(1))));
    return socket_.read(out);
}

IoResult<std::size_t> DeadlineStream::write(std::span<const std::uint8_t> bytes) {
    return socket_.write(bytes);
}

DeadlineStream handshake_stream(Socket& socket) {
    return DeadlineStream(socket, DeadlineStream::Clock::now() + timeouts().handshake);
}

void turn_away(Socket socket, const std::string& text) {
    if (!socket.set_blocking(false)) return;
    // A fresh connection's send buffer is empty: the frame goes out whole.
    (void)write_message(socket, NetMessage::Refuse{text});
    socket.shutdown_send();
    std::array<std::uint8_t, 4096> scrap{};
    for (int piece = 0; piece < 16; ++piece) {
        const auto n = socket.read(scrap);
        if (!n || *n == 0) break;
    }
}

// ---- Threads

namespace {

// The network's threads not yet joined. A thread marks its entry ended as its body's last
// act; joining it then waits only for the rest of its exit (its start closure, its
// thread-local data, the system's record of it), after which nothing of it is left.
class ThreadRegistry {
  public:
    bool spawn(std::string name, std::function<void()> body) {
        std::lock_guard lock(mutex_);
        join_ended();
        Entry& entry = entries_.emplace_back();
        try {
            // The lock keeps the entry out of join_ended's sight until its handle is set.
            entry.thread = spawn_thread(
                std::move(name), [&ended = entry.ended, body = std::move(body)]() mutable {
                    {
                        std::function<void()> run = std::move(body);
                        run();
                    }  // what the body held is gone before the thread says it has ended
                    ended.store(true, std::memory_order_release);
                });
            return true;
        } catch (const std::system_error&) {
            entries_.pop_back();
            return false;
        }
    }

    std::size_t join_ended_and_count() {
        std::lock_guard lock(mutex_);
        join_ended();
        return entries_.size();
    }

    // At exit: the ended are joined, and those still running (a reader waiting on a peer
    // that never closes) are let go, to end with the process. Their entries stay.
    void let_go() {
        std::lock_guard lock(mutex_);
        join_ended();
        for (Entry& entry : entries_)
            if (entry.thread.joinable()) entry.thread.detach();
    }

  private:
    struct Entry {
        std::thread thread;
        std::atomic<bool> ended{false};
    };

    void join_ended() {
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (!it->ended.load(std::memory_order_acquire)) {
                ++it;
                continue;
            }
            if (it->thread.joinable()) it->thread.join();
            it = entries_.erase(it);
        }
    }

    std::mutex mutex_;
    std::list<Entry> entries_;  // a list: a running thread's entry never moves
};

// Never destroyed, so that a thread let go at exit keeps its entry.
ThreadRegistry& registry() {
    static auto* const threads = [] {
        auto* made = new ThreadRegistry;
        std::atexit([] { registry().let_go(); });
        return made;
    }();
    return *threads;
}

std::string numbered(std::string_view prefix, ConnectionNumber number) {
    return std::string(prefix) + std::to_string(number);
}

}  // namespace

std::size_t join_ended_threads() { return registry().join_ended_and_count(); }

bool detail::spawn_joined(std::string name, std::function<void()> body) {
    return registry().spawn(std::move(name), std::move(body));
}

void hello_thread(Sender<HandshakeReport> results, Socket socket, ConnectionNumber number,
                  std::uint16_t protocol) {
    // Failures of these only cost the delay.
    (void)socket.set_blocking(true);
    (void)socket.set_no_delay();
    DeadlineStream in = handshake_stream(socket);
    HelloOutcome outcome = read_hello(in);
    if (auto* hello = std::get_if<HelloOutcome::Hello>(&outcome.v)) {
        HelloReceived received{number, std::move(socket), hello->hello.identity(),
                               std::move(hello->hello.name), hello->hello.watch};
        // A closed queue drops the report, and the socket with it.
        results.send(HelloResult(std::move(received)));
        return;
    }
    if (const auto* mismatch = std::get_if<HelloOutcome::VersionMismatch>(&outcome.v)) {
        (void)write_message(
            socket, NetMessage::Refuse{room::protocol_mismatch_text(protocol, mismatch->version)});
    }
    results.send(HelloResult(HandshakeFailed{number}));
}

void ready_thread(Sender<HandshakeReport> results, Socket socket, ConnectionNumber number) {
    DeadlineStream in = handshake_stream(socket);
    auto message = read_message(in);
    if (message && message->get_if<NetMessage::Ready>()) {
        results.send(ReadyResult(ReadyReceived{number, std::move(socket)}));
    } else {
        results.send(ReadyResult(HandshakeFailed{number}));
    }
}

bool spawn_hello_thread(Sender<HandshakeReport> results, Socket socket, ConnectionNumber number,
                        std::uint16_t protocol) {
    return start_thread(
        numbered("net-hello-", number),
        [results = std::move(results), socket = std::move(socket), number, protocol]() mutable {
            hello_thread(std::move(results), std::move(socket), number, protocol);
        });
}

bool spawn_ready_thread(Sender<HandshakeReport> results, Socket socket, ConnectionNumber number) {
    return start_thread(
        numbered("net-ready-", number),
        [results = std::move(results), socket = std::move(socket), number]() mutable {
            ready_thread(std::move(results), std::move(socket), number);
        });
}

IoResult<void> prepare_established(Socket& socket) {
    KH_TRY(socket.set_no_delay());
    KH_TRY(socket.set_read_timeout(std::nullopt));
    // Not every system has every keep-alive knob; the connection works without them.
    (void)socket.set_keep_alive();
    return {};
}

IoResult<Connection> spawn_connection_threads(Socket socket, ConnectionNumber number,
                                              Sender<Incoming> incoming) {
    KH_TRY(prepare_established(socket));
    std::optional<SocketAddress> peer;
    if (auto address = socket.peer_address()) peer = *address;
    Socket reading = KH_TRY(socket.duplicate());
    auto outbound = std::make_shared<Outbound>(KH_TRY(socket.duplicate()));
    const bool reader = start_thread(
        numbered("net-read-", number),
        [reading = std::move(reading), number, incoming = std::move(incoming)]() mutable {
            reader_thread(std::move(reading), number, std::move(incoming));
        });
    if (!reader)
        return std::unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
    auto [sender, receiver] = make_channel<NetMessage>();
    const bool writer = start_thread(
        numbered("net-write-", number),
        [socket = std::move(socket), receiver = std::move(receiver), outbound]() mutable {
            writer_thread(std::move(socket), std::move(receiver), outbound);
        });
    if (!writer)
        return std::unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
    return Connection{std::move(sender), peer, std::move(outbound)};
}

namespace {

// Reads the socket in large pieces: a peer's small frames cost a system call per piece,
// not two per frame, so that this side reads faster than a flooding peer can write.
class ReadAhead final : public ByteStream {
  public:
    explicit ReadAhead(Socket& socket) : socket_(socket), buffer_(kPiece) {}
    IoResult<std::size_t> read(std::span<std::uint8_t> out) override {
        if (start_ == end_) {
            if (out.size() >= kPiece) return socket_.read(out);
            start_ = 0;
            end_ = KH_TRY(socket_.read(buffer_));
            if (end_ == 0) return 0;
        }
        const std::size_t n = std::min(out.size(), end_ - start_);
        std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(start_), n, out.begin());
        start_ += n;
        return n;
    }
    IoResult<std::size_t> write(std::span<const std::uint8_t> bytes) override {
        return socket_.write(bytes);
    }

  private:
    static constexpr std::size_t kPiece = 65'536;
    Socket& socket_;
    std::vector<std::uint8_t> buffer_;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
};

// A body that holds a chat line or a ping, told by its first byte, the message's variant:
// a game keeps only a few of one player's a turn.
bool is_chatter(std::span<const std::uint8_t> body) {
    static const std::size_t chat = NetMessage(NetMessage::Chat{}).index();
    static const std::size_t ping = NetMessage(NetMessage::Ping{}).index();
    return !body.empty() && (body[0] == chat || body[0] == ping);
}

bool full(const Backlog& backlog, std::size_t bytes) {
    return backlog.frames() >= MAX_INCOMING_FRAMES || backlog.bytes() + bytes > MAX_INCOMING_BYTES;
}

// Frames queued together go out in one write of at most about this many bytes.
constexpr std::size_t kWriteBatch = 65536;

}  // namespace

void reader_thread(Socket socket, ConnectionNumber number, Sender<Incoming> incoming) {
    auto backlog = std::make_shared<Backlog>();
    ReadAhead stream(socket);
    std::vector<std::uint8_t> body;
    for (;;) {
        if (!read_body_into(stream, body)) break;
        const std::size_t size = 4 + body.size();
        if (full(*backlog, size)) {
            // A chat line or ping that finds the owner holding all it may of this peer's is
            // dropped unread, so that a flood of them never holds up the peer's turns.
            if (is_chatter(body)) continue;
            // Anything else waits, and nothing more is read: TCP then pushes back on the
            // peer alone.
            backlog->wait_for_room(size);
        }
        auto message = decode_body(body);
        if (!message) break;
        Incoming item{number, std::move(*message), Backlog::Share(backlog, size)};
        if (!incoming.send(std::move(item))) return;
    }
    incoming.send({number, std::nullopt, {}});
}

void writer_thread(Socket socket, Receiver<NetMessage> outgoing,
                   std::shared_ptr<Outbound> outbound) {
    codec::Buffer frames;
    for (bool open = true; open;) {
        auto message = outgoing.recv();
        if (!message) break;  // closed and empty
        frames.clear();
        open = append_frame(frames, *message).has_value();
        // What was queued meanwhile goes out in the same write.
        while (open && frames.size() < kWriteBatch) {
            auto more = outgoing.try_recv();
            if (!more) break;
            open = append_frame(frames, *more).has_value();
        }
        if (frames.empty()) continue;
        const bool sent = write_all(socket, frames).has_value();
        if (outbound) outbound->written(frames.size());
        if (!sent) break;
    }
    socket.shutdown_send();
}

// ---- Take-over

std::vector<HandoverCandidate> handover_candidates(
    const std::vector<std::uint8_t>& slots, std::uint8_t own_slot, bool listens,
    const std::map<std::uint8_t, SocketAddress>& peer_addresses) {
    std::vector<HandoverCandidate> candidates;
    for (std::uint8_t slot : slots) {
        if (slot == own_slot) {
            if (listens) candidates.push_back({slot, std::nullopt});
            continue;
        }
        const auto found = peer_addresses.find(slot);
        candidates.push_back(
            {slot, found == peer_addresses.end() ? std::nullopt : std::optional(found->second)});
    }
    return candidates;
}

namespace {

// The candidate's socket when it accepts this rejoin as the new host.
std::optional<handover::NewHost> try_candidate(const HandoverCandidate& candidate,
                                               const NetMessage& rejoin) {
    auto socket = Socket::connect(*candidate.address, timeouts().handover_connect);
    if (!socket) return std::nullopt;
    (void)socket->set_no_delay();
    if (!socket->set_read_timeout(timeouts().handover_read)) return std::nullopt;
    if (!write_message(*socket, rejoin)) return std::nullopt;
    auto answer = read_message(*socket);
    if (!answer) return std::nullopt;
    const auto* accepted = answer->get_if<NetMessage::RejoinAccepted>();
    if (!accepted || accepted->player != candidate.slot) return std::nullopt;
    return handover::NewHost{std::move(*socket), candidate.slot, accepted->marks};
}

}  // namespace

void handover_thread(Sender<HandoverResult> result, std::vector<HandoverCandidate> candidates,
                     std::uint8_t own_slot, NetMessage rejoin) {
    for (const HandoverCandidate& candidate : candidates) {
        if (candidate.slot == own_slot) {
            result.send(handover::BecameHost{});
            return;
        }
        if (!candidate.address) continue;
        if (auto host = try_candidate(candidate, rejoin)) {
            result.send(std::move(*host));  // a closed queue drops the socket with it
            return;
        }
    }
    result.send(handover::Nobody{});
}

}  // namespace tcp

}  // namespace kh::net

namespace kh::room {

void send_copy(net::Connection& connection, const net::NetMessage& message) {
    connection.send(message);
}

}  // namespace kh::room
