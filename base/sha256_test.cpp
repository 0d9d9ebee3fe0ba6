/*
 * Compares digests of the empty text and "abc" with known values, then checks that "abc" fed in
 * two pieces, one through each add overload, gives the same digest.
 */
#include "base/sha256.h"

#include <string>

#include <gtest/gtest.h>

namespace kh {
namespace {

TEST(Sha256Test, KnownDigestsAndPieces) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    Sha256 pieces;
    pieces.add(std::string_view("a"));
    const std::uint8_t tail[] = {'b', 'c'};
    pieces.add(std::span<const std::uint8_t>(tail));
    EXPECT_EQ(pieces.hex_digest(), sha256_hex("abc"));
}

}  // namespace
}  // namespace kh
