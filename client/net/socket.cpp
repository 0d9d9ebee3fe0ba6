/*
 * Opens, configures and uses TCP sockets over IPv4 and IPv6, and reports failures as error codes
 * instead of exceptions. Address text becomes a sockaddr through SocketAddress::parse, which
 * connect and listen pass to the system; local_address and peer_address bring addresses back the
 * same way. A Socket owns one descriptor and closes it when destroyed, so an early return on a
 * failed step leaks nothing. A process-wide set of time-outs sits behind a mutex, and an in-memory
 * stream offers the same read and write calls without a network.
 */
#include "client/net/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "base/result.h"

namespace kh::net {

namespace {
std::mutex g_timeouts_lock;
Timeouts g_timeouts;
}  // namespace

Timeouts timeouts() {
    // The caller gets a copy taken under the lock, so changing it affects nobody until it goes
    // through set_timeouts.
    std::lock_guard lock(g_timeouts_lock);
    return g_timeouts;
}

void set_timeouts(const Timeouts& t) {
    std::lock_guard lock(g_timeouts_lock);
    g_timeouts = t;
}

namespace {

// Must run before any other system call, since errno holds only the latest failure.
std::error_code last_error() { return {errno, std::generic_category()}; }

template <class T>
IoResult<T> fail() {
    return std::unexpected(last_error());
}

// Repeats a call that the system interrupted.
template <class F>
auto retry(F call) {
    for (;;) {
        auto r = call();
        // errno is looked at only after a negative result, because a successful call leaves an old
        // value in it.
        if (r >= 0 || errno != EINTR) return r;
    }
}

IoResult<void> set_option(int fd, int level, int name, int value) {
    if (::setsockopt(fd, level, name, &value, sizeof value) != 0) return fail<void>();
    return {};
}

timeval to_timeval(std::chrono::milliseconds ms) {
    timeval tv{};
    // Whole seconds and the rest are split because tv_usec must stay below one million: 1500 ms
    // becomes 1 s and 500000 us.
    tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
    return tv;
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
    // Wider than a port, so that 65536 is parsed and then refused by the range check rather than
    // failing as an overflow.
    std::uint32_t port = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    // The end check refuses trailing text such as "80x", where from_chars succeeds but stops at
    // the x.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() || port > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(port);
}

}  // namespace

// ---- Addresses

std::optional<SocketAddress> SocketAddress::from_sockaddr(const sockaddr* address,
                                                          socklen_t length) {
    const bool v4 = address->sa_family == AF_INET && length >= sizeof(sockaddr_in);
    const bool v6 = address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6);
    if (!v4 && !v6) return std::nullopt;
    SocketAddress a;
    // The length follows from the family, not from the caller, whose buffer may be larger than the
    // address in it.
    a.length_ = v4 ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    std::memcpy(&a.storage_, address, a.length_);
    return a;
}

std::optional<SocketAddress> SocketAddress::parse(std::string_view text) {
    SocketAddress a;
    if (text.starts_with('[')) {
        // In "[::1]:8080" the bracket is found at 4, so the host is the 3 characters from 1 and
        // the port starts at 6.
        const auto close = text.find("]:");
        if (close == std::string_view::npos) return std::nullopt;
        // inet_pton needs a terminated string, which a string_view does not promise.
        const std::string host(text.substr(1, close - 1));
        const auto port = parse_port(text.substr(close + 2));
        sockaddr_in6 in6{};
        in6.sin6_family = AF_INET6;
        if (!port || ::inet_pton(AF_INET6, host.c_str(), &in6.sin6_addr) != 1) return std::nullopt;
        in6.sin6_port = htons(*port);
        std::memcpy(&a.storage_, &in6, sizeof in6);
        a.length_ = sizeof in6;
        return a;
    }
    // An IPv6 address without brackets also gets here, but inet_pton refuses its host part as
    // IPv4.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string host(text.substr(0, colon));
    const auto port = parse_port(text.substr(colon + 1));
    sockaddr_in in4{};
    in4.sin_family = AF_INET;
    if (!port || ::inet_pton(AF_INET, host.c_str(), &in4.sin_addr) != 1) return std::nullopt;
    in4.sin_port = htons(*port);
    std::memcpy(&a.storage_, &in4, sizeof in4);
    a.length_ = sizeof in4;
    return a;
}

SocketAddress SocketAddress::loopback_v4(std::uint16_t port) {
    // Any 16-bit port gives text that parse accepts, so the dereference has a value.
    return *parse(fmt::format("127.0.0.1:{}", port));
}

SocketAddress SocketAddress::any_v4(std::uint16_t port) {
    return *parse(fmt::format("0.0.0.0:{}", port));
}

std::uint16_t SocketAddress::port() const {
    if (family() == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(&storage_)->sin_port);
    if (family() == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_port);
    }
    return 0;
}

SocketAddress SocketAddress::with_port(std::uint16_t port) const {
    SocketAddress a = *this;
    if (family() == AF_INET) reinterpret_cast<sockaddr_in*>(&a.storage_)->sin_port = htons(port);
    if (family() == AF_INET6) {
        reinterpret_cast<sockaddr_in6*>(&a.storage_)->sin6_port = htons(port);
    }
    return a;
}

std::string SocketAddress::to_text() const {
    char host[INET6_ADDRSTRLEN] = {};
    if (family() == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&storage_)->sin_addr, host,
                    sizeof host);
        return fmt::format("{}:{}", host, port());
    }
    if (family() == AF_INET6) {
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_addr, host,
                    sizeof host);
        // The brackets keep the colons of the address apart from the one before the port, and
        // parse reads this form back.
        return fmt::format("[{}]:{}", host, port());
    }
    return "";
}

// ---- Memory

IoResult<std::size_t> MemoryByteStream::read(std::span<std::uint8_t> out) {
    // Once the input is used up this is 0, which readers take as the end of the stream.
    std::size_t n = std::min(out.size(), input_.size() - position_);
    if (!read_sizes_.empty()) {
        // A size of 0 would end the stream early; it reads one byte instead.
        n = std::min(n, std::max<std::size_t>(read_sizes_[next_size_++ % read_sizes_.size()], 1));
    }
    // With read sizes 3 and 0, ten input bytes and a large buffer, successive reads return 3, 1,
    // 3, 1, 2 and then 0.
    std::copy_n(input_.begin() + static_cast<std::ptrdiff_t>(position_), n, out.begin());
    position_ += n;
    return n;
}

IoResult<std::size_t> MemoryByteStream::write(std::span<const std::uint8_t> bytes) {
    written_.insert(written_.end(), bytes.begin(), bytes.end());
    return bytes.size();
}

// ---- Sockets

Socket& Socket::operator=(Socket&& other) noexcept {
    // Without this check a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Socket::~Socket() {
    if (fd_ >= 0) ::close(fd_);
}

IoResult<Socket> Socket::connect(const SocketAddress& address, std::chrono::milliseconds timeout) {
    // Non-blocking at first, so that connect returns at once and poll can limit the wait.
    Socket s(::socket(address.family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!s.is_open()) return fail<Socket>();
    if (::connect(s.fd_, address.raw(), address.length()) != 0) {
        if (errno != EINPROGRESS && errno != EINTR) return fail<Socket>();
        pollfd p{s.fd_, POLLOUT, 0};
        const int ready = retry([&] { return ::poll(&p, 1, static_cast<int>(timeout.count())); });
        if (ready < 0) return fail<Socket>();
        if (ready == 0) return std::unexpected(std::make_error_code(std::errc::timed_out));
        // Poll also reports a refused connection as ready; SO_ERROR tells whether the attempt
        // succeeded.
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(s.fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return fail<Socket>();
        if (error != 0) return std::unexpected(std::error_code(error, std::generic_category()));
    }
    // Callers get a blocking socket, on which read waits for data.
    if (auto blocking = s.set_blocking(true); !blocking) return std::unexpected(blocking.error());
    return s;
}

IoResult<Socket> Socket::listen(const SocketAddress& address) {
    Socket s(::socket(address.family(), SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s.is_open()) return fail<Socket>();
    // Has to come before bind, which otherwise can refuse a port that still has old connections in
    // TIME_WAIT.
    KH_TRY(set_option(s.fd_, SOL_SOCKET, SO_REUSEADDR, 1));
    if (::bind(s.fd_, address.raw(), address.length()) != 0) return fail<Socket>();
    if (::listen(s.fd_, SOMAXCONN) != 0) return fail<Socket>();
    return s;
}

IoResult<std::pair<Socket, Socket>> Socket::pair() {
    // Port 0 lets the system choose a free port, which local_address then reports.
    Socket listener = KH_TRY(listen(SocketAddress::loopback_v4(0)));
    const SocketAddress where = KH_TRY(listener.local_address());
    // Connecting before accepting works on one thread, because the system completes the connection
    // in the listener's queue.
    Socket near = KH_TRY(connect(where, std::chrono::seconds(5)));
    const int fd = retry([&] { return ::accept4(listener.fd_, nullptr, nullptr, SOCK_CLOEXEC); });
    if (fd < 0) return fail<std::pair<Socket, Socket>>();
    return std::pair<Socket, Socket>{std::move(near), Socket(fd)};
}

IoResult<std::optional<Socket>> Socket::accept() {
    const int fd = retry([&] { return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); });
    if (fd >= 0) return std::optional<Socket>(Socket(fd));
    // No connection is waiting: an empty optional is a normal outcome here, distinct from an
    // error.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::optional<Socket>();
    return fail<std::optional<Socket>>();
}

IoResult<void> Socket::set_blocking(bool blocking) {
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0) return fail<void>();
    const int wanted = blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
    if (::fcntl(fd_, F_SETFL, wanted) != 0) return fail<void>();
    return {};
}

IoResult<void> Socket::set_no_delay() { return set_option(fd_, IPPROTO_TCP, TCP_NODELAY, 1); }

IoResult<void> Socket::set_read_timeout(std::optional<std::chrono::milliseconds> timeout) {
    // No time-out becomes a zero timeval, which the system takes as waiting without limit; a
    // time-out of 0 ms does the same.
    const timeval tv = timeout ? to_timeval(*timeout) : timeval{};
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return fail<void>();
    return {};
}

IoResult<void> Socket::set_keep_alive() {
    KH_TRY(set_option(fd_, SOL_SOCKET, SO_KEEPALIVE, 1));
    // A silent peer is given up after about 20 s: 10 s idle, then 5 unanswered probes 2 s apart.
    KH_TRY(set_option(fd_, IPPROTO_TCP, TCP_KEEPIDLE, 10));
    KH_TRY(set_option(fd_, IPPROTO_TCP, TCP_KEEPINTVL, 2));
    KH_TRY(set_option(fd_, IPPROTO_TCP, TCP_KEEPCNT, 5));
    // Keep-alive probes cover an idle connection; this limit, in milliseconds, covers sent data
    // that stays unacknowledged, with the same 20 s.
    return set_option(fd_, IPPROTO_TCP, TCP_USER_TIMEOUT, 20'000);
}

IoResult<Socket> Socket::duplicate() const {
    // Both descriptors refer to one connection: closing one leaves the other usable, but the
    // blocking mode, socket options and a shutdown are shared.
    const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return fail<Socket>();
    return Socket(fd);
}

namespace {

// The address getpeername or getsockname reports.
template <class Get>
IoResult<SocketAddress> address_of(int fd, Get get) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (get(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return fail<SocketAddress>();
    auto address = SocketAddress::from_sockaddr(reinterpret_cast<sockaddr*>(&storage), length);
    if (!address) {
        return std::unexpected(std::make_error_code(std::errc::address_family_not_supported));
    }
    return *address;
}

}  // namespace

IoResult<SocketAddress> Socket::peer_address() const { return address_of(fd_, ::getpeername); }

IoResult<SocketAddress> Socket::local_address() const { return address_of(fd_, ::getsockname); }

// The peer reads what was already sent and then the end of the stream, while this side can still
// receive.
void Socket::shutdown_send() { ::shutdown(fd_, SHUT_WR); }

IoResult<std::size_t> Socket::read(std::span<std::uint8_t> out) {
    const ssize_t n = retry([&] { return ::recv(fd_, out.data(), out.size(), 0); });
    // For a non-empty buffer, 0 means that the peer has finished sending.
    if (n >= 0) return static_cast<std::size_t>(n);
    // The read time-out expired.
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
        return std::unexpected(std::make_error_code(std::errc::timed_out));
    }
    return fail<std::size_t>();
}

IoResult<std::size_t> Socket::write(std::span<const std::uint8_t> bytes) {
    // A vanished peer is an error of this write, never a signal.
    const ssize_t n = retry([&] { return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); });
    if (n < 0) return fail<std::size_t>();
    // Can be less than the size asked for, so a caller must loop over the rest, as SlowLink's
    // write_all does.
    return static_cast<std::size_t>(n);
}

}  // namespace kh::net
