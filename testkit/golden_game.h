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
    0xef53286d770f7d0a, 0x51b95e3756dd5721, 0x4a24b0d079f8da3a, 0xfddc9a18642014de,
    0xb6e6e7b77e613481, 0xf9cc27a106ab2762, 0x49f9c8cb40840083, 0xc2498f59ab7ee1d2,
    0x9cfbd3a338fb6877, 0xb266f84359386bf1, 0x8e75609aac549d98, 0xcbe02ed82ccf7b02,
    0xe57d1568379966cd, 0xe460e477f2887419, 0x45359c2df214ea45, 0xe2e39ff6d236a898,
    0x8ea902937fd7261b, 0x9c35bb2ee6fc5e40, 0x8a78c5829befc137, 0x4a5876178ae583fb,
    0x35d463fbe68c52e5, 0x09b51a1b1ae3dffc, 0x683bdfe68b06020c, 0xd1d53bf8f8b99471,
    0x3684599908d2d76a, 0xdb7df2ac8319f40e, 0x5c060433442f308b, 0xd91ad6333a29f34d,
    0x467242201def5e49, 0x0ff2ceb7aac71258,
};

}  // namespace kh::testkit
