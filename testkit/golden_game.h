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
    0x0f0ba640f43f02a0, 0x5f15855b498df8fb, 0x11eea11083df5788, 0x3de0c1c2fa3f0f9e,
    0xe5da85d3193db683, 0xe307c06b57f3d19d, 0xb3510352f22f5296, 0x7a1f394e9230a37b,
    0x9bff02476865939a, 0xfdda8a3633e50a0c, 0x45a50512287c7412, 0xef46c1646ff17a29,
    0x44e7b6a05311ec65, 0x422ea75d97e1fbc5, 0xc0bec0c61aa83051, 0x6a472c4d45d6a060,
    0x3053345f9054afcf, 0x9f6acf18322d6e6d, 0x59eeb80aa11b9df0, 0x8c3caac0336d0600,
    0xb2d3fa5c40d30a1a, 0x6d0c58d509587633, 0x0257066a581a3c15, 0x65035ef694be2b08,
    0xc89cad714cf3ba73, 0x54489532cde20c61, 0x63323db36e8cee7c, 0xe85e74d1331e913e,
    0xaba563eeae335b54, 0x61d6e74226323ff0,
};

}  // namespace kh::testkit
