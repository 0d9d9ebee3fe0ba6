/*
 * Answers HTTP requests on a loopback port from one background thread, with TLS on top when asked.
 * The constructor prepares the certificate and the listening socket and only then starts the
 * thread, which waits in serve and hands each accepted socket to answer. There the request head is
 * read, the handler is called with the path, and its HttpReply is sent before the connection
 * closes. Connections are served one after another, so a slow one holds up the next. The handler
 * runs on the server's thread, so what it shares with the test needs synchronising.
 */
#include "testkit/local_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/core.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace kh::testkit {

// Defined here so that the header needs no OpenSSL; the server's destructor must stay in this
// file, where the type is complete. SSL_CTX_free accepts null, so the constructor may throw before
// ctx is set.
struct LocalHttpServer::Tls {
    SSL_CTX* ctx = nullptr;
    std::filesystem::path certificate;
    ~Tls() { SSL_CTX_free(ctx); }
};

namespace {

// One accepted connection, plain or inside TLS.
class Connection {
  public:
    // Takes over the descriptor. With a context the TLS handshake runs right here, so the socket's
    // time limits must already be set; a failed handshake leaves ok() false.
    Connection(int fd, SSL_CTX* ctx) : fd_(fd) {
        if (!ctx) return;
        ssl_ = SSL_new(ctx);
        SSL_set_fd(ssl_, fd);
        ok_ = SSL_accept(ssl_) == 1;
    }
    // A closing message is sent only after a completed handshake. SSL_set_fd does not hand the
    // descriptor to OpenSSL, so it is closed here in both forms.
    ~Connection() {
        if (ssl_) {
            if (ok_) SSL_shutdown(ssl_);
            SSL_free(ssl_);
        }
        ::close(fd_);
    }
    bool ok() const { return ok_; }
    // Gives the bytes read, or zero or less at the end of the stream, on an error or when the time
    // limit runs out.
    long read(char* data, std::size_t size) {
        return ssl_ ? SSL_read(ssl_, data, static_cast<int>(size)) : ::recv(fd_, data, size, 0);
    }
    // Loops because send may take just part of the data; gives false as soon as the client is gone
    // or the time limit passes.
    bool write(std::string_view data) {
        while (!data.empty()) {
            const long n = ssl_ ? SSL_write(ssl_, data.data(), static_cast<int>(data.size()))
                                : ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

  private:
    int fd_;
    SSL* ssl_ = nullptr;
    bool ok_ = true;
};

std::string status_text(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 302:
            return "Found";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

}  // namespace

LocalHttpServer::LocalHttpServer(bool tls, Handler handler) : handler_(std::move(handler)) {
    ::signal(SIGPIPE, SIG_IGN);  // a client that stops reading must not end the test
    if (tls) {
        tls_ = std::make_unique<Tls>();
        tls_->certificate = dir_ / "cert.pem";
        const auto key = dir_ / "key.pem";
        // The key is written without a passphrase (-nodes), so loading it does not prompt. The
        // address stands in subjectAltName as an IP entry, which is what clients compare when the
        // URL holds an IP address.
        const std::string command = fmt::format(
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
            "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '{}' -out '{}' "
            ">/dev/null 2>&1",
            key.string(), tls_->certificate.string());
        if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl req failed");
        tls_->ctx = SSL_CTX_new(TLS_server_method());
        if (SSL_CTX_use_certificate_file(tls_->ctx, tls_->certificate.c_str(), SSL_FILETYPE_PEM) !=
                1 ||
            SSL_CTX_use_PrivateKey_file(tls_->ctx, key.c_str(), SSL_FILETYPE_PEM) != 1) {
            throw std::runtime_error("the test certificate cannot be loaded");
        }
    }
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the system picks a free one and servers can run side by side;
    // getsockname then reads back which it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("the test server cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    // Last, because serve uses the listener and the TLS context from its first round on.
    thread_ = std::thread([this] { serve(); });
}

LocalHttpServer::~LocalHttpServer() {
    // The order matters: the thread must have ended before its listener is closed, or it could
    // poll a descriptor number that has been reused.
    stop_ = true;
    thread_.join();
    ::close(listener_);
}

std::string LocalHttpServer::url(std::string_view path) const {
    return fmt::format("{}://127.0.0.1:{}{}", tls_ ? "https" : "http", port_, path);
}

std::string LocalHttpServer::certificate() const {
    return tls_ ? tls_->certificate.string() : std::string();
}

void LocalHttpServer::serve() {
    while (!stop_) {
        pollfd waiting{listener_, POLLIN, 0};
        // The wait ends after 20 ms without a client, so that stop_ is looked at again soon.
        if (::poll(&waiting, 1, 20) <= 0) continue;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) answer(fd);
    }
}

void LocalHttpServer::answer(int fd) {
    // Two seconds for a receive or send, so a silent client cannot block the thread, and with it
    // the destructor's join, for good.
    timeval limit{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    Connection connection(fd, tls_ ? tls_->ctx : nullptr);
    if (!connection.ok()) return;
    std::string request;
    char buffer[4096];
    // Reads up to the blank line that ends the head, or until 64 KiB have come in; a request body
    // is not waited for.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        const long n = connection.read(buffer, sizeof buffer);
        if (n <= 0) return;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    // The path lies between the first two spaces: in "GET /a HTTP/1.1" start is 4 and the next
    // space is at 6, which gives "/a". Without a space, npos + 1 wraps to 0 and the handler gets
    // the whole text.
    const std::size_t start = request.find(' ') + 1;
    const std::string path = request.substr(start, request.find(' ', start) - start);
    const HttpReply reply = handler_(path);
    const std::uint64_t length = reply.generated > 0 ? reply.generated : reply.body.size();
    std::string head = fmt::format("HTTP/1.1 {} {}\r\nContent-Length: {}\r\nConnection: close\r\n",
                                   reply.status, status_text(reply.status), length);
    if (!reply.location.empty()) head += fmt::format("Location: {}\r\n", reply.location);
    if (!connection.write(head + "\r\n")) return;
    if (reply.stall) {
        // Long enough for any client time limit of a test, short enough to serve the next.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        // Sleeps in short steps so that a stopping server need not wait out the second; the
        // connection then closes with its announced body unsent.
        while (!stop_ && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return;
    }
    if (reply.generated == 0) {
        connection.write(reply.body);
        return;
    }
    const std::string piece(64 * 1024, 'k');
    // One 64 KiB piece is sent repeatedly, so a huge body takes no memory: 150000 bytes go out as
    // 65536, 65536 and 18928.
    for (std::uint64_t left = length; left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
        if (!connection.write(std::string_view(piece).substr(0, n))) return;
        left -= n;
    }
}

}  // namespace kh::testkit
