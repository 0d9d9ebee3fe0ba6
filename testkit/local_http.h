// A small HTTP or HTTPS server on 127.0.0.1 for the tests of the update check. The HTTPS
// form makes its own self-signed certificate for 127.0.0.1 with the openssl tool, which
// the client under test is told to trust.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "testkit/temp_dir.h"

namespace kh::testkit {

struct HttpReply {
    int status = 200;
    std::string location;         // a Location header when set
    std::string body;             // sent as given, unless `generated` is set
    std::uint64_t generated = 0;  // a body of this many bytes 'k', made piece by piece
    bool stall = false;           // sends the headers, then nothing for a second
};

class LocalHttpServer {
  public:
    using Handler = std::function<HttpReply(std::string_view path)>;
    LocalHttpServer(bool tls, Handler handler);
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    // "https://127.0.0.1:PORT" and the path.
    std::string url(std::string_view path) const;
    // The certificate to trust; empty without TLS.
    std::string certificate() const;

  private:
    struct Tls;
    void serve();
    void answer(int fd);

    Handler handler_;
    TempDir dir_;
    std::unique_ptr<Tls> tls_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace kh::testkit
