// SHA-256 digests (OpenSSL's), written as 64 lower-case hex digits.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace kh {

// A digest fed piece by piece.
class Sha256 {
  public:
    Sha256();
    void add(std::span<const std::uint8_t> piece);
    void add(std::span<const char> piece);
    // The digest of everything added; the object is spent afterwards.
    std::string hex_digest();

  private:
    struct ContextDeleter {
        void operator()(evp_md_ctx_st* ctx) const;
    };
    std::unique_ptr<evp_md_ctx_st, ContextDeleter> context_;
};

std::string sha256_hex(std::string_view bytes);

}  // namespace kh
