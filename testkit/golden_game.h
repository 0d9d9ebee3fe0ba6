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
    0x7915adc7beb706cc, 0x59cdfbd63f9400af, 0x1aeda7377dbbf3fa, 0xcabfd6dc6a5bb644,
    0x9729b701fda45ee4, 0xc483e963c4b46d4e, 0x05b0b67918247a77, 0x1a89cb6ede9f06e5,
    0x7c33dbc04c86c0a0, 0xd8f808156b481524, 0x44da27112b99cca4, 0xc2a82ad2beeabfb0,
    0x4486b1bce469b9ef, 0xe516b058ed50036e, 0x39216ad514e6c534, 0xc38ebeb305feb87a,
    0x5b56ed32a32652fc, 0x6a42b66761530cd0, 0x06e55771ed2b9bbb, 0x092bd677ad68aeb7,
    0xb441729cd5d63c81, 0x7bae40ee703dab27, 0x57b2f2c58f0ffdd5, 0x8544bdd2cddf2f1d,
    0xb74926db5463f2db, 0x16b7acac7b8019da, 0x91a835ffab3a42db, 0x2ddf205f25316646,
    0xfb1f9a3c219637a0, 0xada960cccf979e0f,
};

}  // namespace kh::testkit
