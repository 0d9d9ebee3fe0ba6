// TCP over plain POSIX sockets: one owner type for a socket handle, addresses of both
// families, and byte streams that frames are read from and written to.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/stream.h"

namespace kh::net {

// The waits of network play; tests shorten them. Threads of earlier connections may read
// them while they change, so they are read and set whole under a lock.
struct Timeouts {
    std::chrono::milliseconds handshake{30'000};       // a handshake's reads
    std::chrono::milliseconds pending_rejoin{10'000};  // a rejoin's first message
    std::chrono::milliseconds handover_read{5'000};    // a take-over candidate's answer
    std::chrono::milliseconds handover_connect{3'000};
};
Timeouts timeouts();
void set_timeouts(const Timeouts& t);

// An IPv4 or IPv6 address with its port.
class SocketAddress {
  public:
    SocketAddress() = default;
    static std::optional<SocketAddress> from_sockaddr(const sockaddr* address, socklen_t length);
    // "a.b.c.d:port" or "[v6]:port"; nothing else.
    static std::optional<SocketAddress> parse(std::string_view text);
    static SocketAddress loopback_v4(std::uint16_t port);
    static SocketAddress any_v4(std::uint16_t port);

    std::uint16_t port() const;
    SocketAddress with_port(std::uint16_t port) const;
    // The usual notation: "a.b.c.d:port", "[v6]:port".
    std::string to_text() const;

    const sockaddr* raw() const { return reinterpret_cast<const sockaddr*>(&storage_); }
    socklen_t length() const { return length_; }
    int family() const { return storage_.ss_family; }

    friend bool operator==(const SocketAddress& a, const SocketAddress& b) {
        return a.to_text() == b.to_text();
    }

  private:
    sockaddr_storage storage_{};
    socklen_t length_ = 0;
};

// Where bytes come from and go to: a socket, or memory in tests and fuzzing.
class ByteStream {
  public:
    virtual ~ByteStream() = default;
    // Some bytes, 0 at the end of the stream; never an interruption.
    virtual IoResult<std::size_t> read(std::span<std::uint8_t> out) = 0;
    // Some of the bytes, 0 when none were taken; never an interruption.
    virtual IoResult<std::size_t> write(std::span<const std::uint8_t> bytes) = 0;
};

// Bytes in memory: reads of the given sizes in turn (all at once without any), and what
// was written.
class MemoryByteStream final : public ByteStream {
  public:
    explicit MemoryByteStream(std::vector<std::uint8_t> input = {},
                              std::vector<std::size_t> read_sizes = {})
        : input_(std::move(input)), read_sizes_(std::move(read_sizes)) {}

    IoResult<std::size_t> read(std::span<std::uint8_t> out) override;
    IoResult<std::size_t> write(std::span<const std::uint8_t> bytes) override;
    const std::vector<std::uint8_t>& written() const { return written_; }
    std::size_t unread() const { return input_.size() - position_; }

  private:
    std::vector<std::uint8_t> input_;
    std::vector<std::size_t> read_sizes_;
    std::size_t next_size_ = 0;
    std::size_t position_ = 0;
    std::vector<std::uint8_t> written_;
};

// Owns one socket handle and closes it when dropped.
class Socket final : public ByteStream {
  public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() override;

    // Connects within `timeout`.
    static IoResult<Socket> connect(const SocketAddress& address,
                                    std::chrono::milliseconds timeout);
    // A listening socket bound to the address (port 0: any free one).
    static IoResult<Socket> listen(const SocketAddress& address);
    // Two connected stream sockets of this machine.
    static IoResult<std::pair<Socket, Socket>> pair();

    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // A waiting connection of a listening socket; none when nobody waits (non-blocking).
    IoResult<std::optional<Socket>> accept();

    IoResult<void> set_blocking(bool blocking);
    IoResult<void> set_no_delay();
    // None: reads wait without limit. A read that runs out of time fails with timed_out.
    IoResult<void> set_read_timeout(std::optional<std::chrono::milliseconds> timeout);
    // Keep-alive probes and a time-out for unacknowledged data, so that a peer gone
    // without closing ends the connection.
    IoResult<void> set_keep_alive();
    IoResult<Socket> duplicate() const;
    IoResult<SocketAddress> peer_address() const;
    IoResult<SocketAddress> local_address() const;
    void shutdown_send();

    IoResult<std::size_t> read(std::span<std::uint8_t> out) override;
    IoResult<std::size_t> write(std::span<const std::uint8_t> bytes) override;

  private:
    int fd_ = -1;
};

}  // namespace kh::net
