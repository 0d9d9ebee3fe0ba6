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
    0x80691023a07ff741, 0xacb4fc2f3f10b2ab, 0x4a2dc37030bb7bb1, 0x87820e65f5577fd4,
    0x4cd3dd39436f9634, 0xd8eca6cb11830a94, 0x3a67d43072079677, 0x04ebc2a7f71d3700,
    0x2803b69b2c4ac5de, 0x99907d2ca2d6e916, 0xa7a0b6a0983af238, 0x2d38e760b43f1a9b,
    0x3173a2f1a90b64b6, 0xf8c20e17115b1fa7, 0xd0e0789a29e6ecd5, 0xb7ed60ed9762c117,
    0xc5751018819077e2, 0x26a1ea373d796b4d, 0x0602ea6e03c588ee, 0xc2068280c069b4ae,
    0x89671e4920f11f21, 0x2c283a034eee5d98, 0x2b6665a0ca013f3c, 0x415d693801b757fa,
    0x03af98b0c319c658, 0x33ceb7e39d83f490, 0x84cb914b89ec82cd, 0x3e37bb08c225e0d7,
    0x1370f28281af2cbb, 0x24bb6b4884c4226b,
};

// The state hashes of the recorded battle (testkit::battle_game_hashes): both sides
// commanded on the synthetic 128 × 128 map with seed 1, one hash every 100 ticks for 2,000
// ticks. They guard the work on the simulation at scale as the golden game guards the rules,
// and are re-recorded the same way.
inline constexpr std::array<std::uint64_t, 20> kBattleGameHashes = {
    0xa642a7cfcb8b9d9b, 0x294100d1214e2c93, 0x709f09a2175e17b4, 0xa7f12288eda21b78,
    0x07f68db292b42775, 0xa0b3afd82c172cea, 0xe90686eac53f0ed1, 0xc3b0aa374be2de3c,
    0x32f3531c77d5f747, 0xdf4019a4e71459d5, 0xf37a0df3d43a241f, 0x59d07da4effb3947,
    0xdf6304d6074005ab, 0x5b89e3ec8e14e48f, 0x1f26db068c82a7bd, 0xc00b247bf9a8156b,
    0xda0a6bf093832332, 0xe16a4cd647e51bb6, 0xf519a42226caa480, 0xb38b5881c23cf657,
};

}  // namespace kh::testkit
