/*
 * Computes SHA-256 through an OpenSSL digest context: the constructor starts it, each add feeds
 * it, and hex_digest finishes it and writes the bytes as text.
 */
#include "base/sha256.h"

#include <fmt/core.h>
#include <openssl/evp.h>

namespace kh {

void Sha256::ContextDeleter::operator()(evp_md_ctx_st* ctx) const { EVP_MD_CTX_free(ctx); }

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr);
}

void Sha256::add(std::span<const std::uint8_t> piece) {
    EVP_DigestUpdate(context_.get(), piece.data(), piece.size());
}

void Sha256::add(std::span<const char> piece) {
    EVP_DigestUpdate(context_.get(), piece.data(), piece.size());
}

std::string Sha256::hex_digest() {
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_.get(), bytes, &length);
    std::string hex;
    hex.reserve(2 * length);
    // The padding keeps two digits per byte: 10 gives "0a", not "a", so the text's length never
    // varies.
    for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", bytes[i]);
    return hex;
}

std::string sha256_hex(std::string_view bytes) {
    Sha256 digest;
    digest.add(std::span<const char>(bytes.data(), bytes.size()));
    return digest.hex_digest();
}

}  // namespace kh
