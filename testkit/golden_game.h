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
    0xe17c6304240f1af6, 0x0e4bd931ca363dec, 0xa771137b44164b4a, 0xc4183ffb23a42721,
    0x1c1afae992008a49, 0xfae72f5641202c21, 0x7622f658efae7732, 0x553b5fda4b1589a5,
    0xd51772cd9949aae9, 0xf75ed46f87e55903, 0x8e6b3ba1f4c3e70b, 0x25be5c196437dfc5,
    0x9bf3f199061887fc, 0xa525b6eea5c7466f, 0x1bb977fc8e911c8d, 0x6c6309aee6f9ddfb,
    0xe3a376a8a72a377e, 0xed12973eb3bf4e03, 0xaf7acc046287c273, 0x910d7f8650dd9699,
    0x11486bd8e1a2e6e0, 0x5faf74101cb80cd9, 0x5ca41bec113e59cf, 0xb4a2c72a74ffda08,
    0x63ea6094ba1e24f9, 0x8fbd59fc327b569d, 0xb1a1f3e6ef886938, 0xd1dbae215ae377ff,
    0xaa6ad2d24c602273, 0x774246de7e144fb9,
};

}  // namespace kh::testkit
