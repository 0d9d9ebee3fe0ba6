// The state hashes of the golden game (testkit::golden_game_hashes): slot 0 played by the
// command generator on the synthetic 64 × 64 map with seed 1, one hash every 100 ticks for
// 3,000 ticks. Checked in the sanitizer build (game_tests) and in the optimised build
// (game_bench --golden). A change of the rules that changes a whole game re-records them on
// purpose, in a commit of its own that says why; the test prints the new sequence.
#pragma once

#include <array>
#include <cstdint>

namespace kh::testkit {

inline constexpr std::array<std::uint64_t, 30> kGoldenGameHashes = {
    0x8c752906a3e7b6e1, 0x8b813153438d11ce, 0x3e9ae9aa9028c063, 0x58ec79e3d50ff6d7,
    0x84829b98d8c9e955, 0x7b2d84bd4e6e03b8, 0xc95e64a2afd843b0, 0x995b5b1681d952e0,
    0x1a4953a402c81be7, 0x325ce3646755e1d0, 0xd4021a74aeb067aa, 0x708a1da5b600533f,
    0x204a2b6f24707275, 0x07a18d9f1b2505de, 0x5a5770588d9bb049, 0x252cc8839ae16974,
    0xecb0b56736bd6590, 0xda250f92ebd2eabe, 0x381dd6e6d0fa3fbe, 0x6dd4c072fbb052f4,
    0xe5531277b9feb0ac, 0xc65fbe8742f9b54f, 0x21246938d0f517a1, 0x9c1956efbe7a8a82,
    0x19f494af374c637b, 0xccc145b77ac92475, 0x79e0610ef80ec79f, 0x1afa9abb67458ead,
    0x7be3e1d3f80c45fe, 0xbb865133c62ad106,
};

}  // namespace kh::testkit
