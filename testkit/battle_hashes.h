// The state hashes of the recorded battle (testkit::battle_game_hashes): both sides commanded
// on the synthetic 128 × 128 map with seed 1, one hash every 100 ticks for 2,000 ticks. They
// guard the speed work on the simulation at scale as the golden game guards the rules: a
// change of the rules that changes the battle re-records them on purpose, in a commit of its
// own that says why.
#pragma once

#include <array>
#include <cstdint>

namespace kh::testkit {

inline constexpr std::array<std::uint64_t, 20> kBattleGameHashes = {
    0xa642a7cfcb8b9d9b, 0x294100d1214e2c93, 0x709f09a2175e17b4, 0xa7f12288eda21b78,
    0x07f68db292b42775, 0xa0b3afd82c172cea, 0xe90686eac53f0ed1, 0xc3b0aa374be2de3c,
    0x32f3531c77d5f747, 0xdf4019a4e71459d5, 0xf37a0df3d43a241f, 0x59d07da4effb3947,
    0xdf6304d6074005ab, 0x5b89e3ec8e14e48f, 0x1f26db068c82a7bd, 0xc00b247bf9a8156b,
    0xda0a6bf093832332, 0xe16a4cd647e51bb6, 0xf519a42226caa480, 0xb38b5881c23cf657,
};

}  // namespace kh::testkit
