/*
 * Compares whole reports with expected texts built from a hasher, a hex printer and a header line
 * written here, so the expected side does not lean on the program's own hashing or formatting.
 * Each case pushes its samples into a fresh fingerprint and checks the text that comes back in
 * full. Between them the cases cover equal seconds joining into runs, the unfinished tail, and a
 * second split across pushes.
 */
#include "client/script/sound_prints.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kh::script {
namespace {

constexpr std::size_t kSecond = 44100;  // samples: 22050 stereo pairs

// FNV-1a 64 written out plainly, apart from the program's own hasher.
std::uint64_t plain_fnv(const std::vector<std::int16_t>& samples) {
    // The FNV-1a starting value comes back unchanged for no samples, which is why an empty tail
    // reads cbf29ce484222325.
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const std::int16_t s : samples) {
        const auto v = static_cast<std::uint16_t>(s);
        // Low byte first: -5 is 0xfffb and is hashed as fb, then ff.
        for (const std::uint8_t b : {std::uint8_t(v & 0xff), std::uint8_t(v >> 8)}) {
            h ^= b;
            h *= 0x100000001b3ull;
        }
    }
    return h;
}

std::string hex(std::uint64_t v) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(16, '0');
    // Fills from the last digit backwards for all 16 places, so a small value keeps its leading
    // zeros.
    for (int i = 15; i >= 0; --i, v >>= 4) out[std::size_t(i)] = kDigits[v & 15];
    return out;
}

std::string header(const std::string& scene) {
    return "# mixed sound fingerprints of the scripted scene `" + scene +
           "` (hashes only): 22050 Hz stereo 16-bit, one-second blocks\n";
}

std::vector<std::int16_t> second_of(std::int16_t level) {
    return std::vector<std::int16_t>(kSecond, level);
}

std::string report(const std::vector<std::vector<std::int16_t>>& pushes,
                   const std::string& scene = "intro") {
    sdl::SoundFingerprint print;
    for (const auto& samples : pushes) print.push_samples(samples);
    return mixed_sound_prints(print, scene);
}

TEST(SoundPrints, GoldenReports) {
    const std::vector<std::int16_t> silence = second_of(0), tone = second_of(-1234);
    const std::string zeros = hex(plain_fnv(silence)), toned = hex(plain_fnv(tone));
    // Three samples are 6 bytes: one whole pair and half of another, so the tail counts 1 but
    // hashes all three.
    const std::vector<std::int16_t> short_sound = {5, -5, 7};
    const struct {
        const char* name;
        std::vector<std::vector<std::int16_t>> pushes;
        std::string scene;
        std::string want;
    } cases[] = {
        {"no sound", {}, "intro", header("intro") + "tail\t0\tcbf29ce484222325\n"},
        {"under a second: a half pair counts no pair",
         {short_sound},
         "intro",
         header("intro") + "tail\t1\t" + hex(plain_fnv(short_sound)) + "\n"},
        {"whole seconds",
         {silence, silence},
         "intro",
         header("intro") + "blocks\t0-1\t" + zeros + "\ntail\t0\tcbf29ce484222325\n"},
        {"three silent seconds, then sound",
         {silence, silence, silence, {9, 9, 9, 9}},
         "intro",
         header("intro") + "blocks\t0-2\t" + zeros + "\ntail\t2\t" + hex(plain_fnv({9, 9, 9, 9})) +
             "\n"},
        {"a repeat that is no neighbour starts a run",
         {silence, tone, silence},
         "intro",
         header("intro") + "blocks\t0-0\t" + zeros + "\nblocks\t1-1\t" + toned + "\nblocks\t2-2\t" +
             zeros + "\ntail\t0\tcbf29ce484222325\n"},
        {"leading zeros kept",
         {{398, 398}},
         "intro",
         header("intro") + "tail\t1\t002e9cdcb7bda2a1\n"},
        {"a scene name with tabs unchanged",
         {},
         "a\tb `c`",
         header("a\tb `c`") + "tail\t0\tcbf29ce484222325\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(report(c.pushes, c.scene), c.want) << c.name;
    // 88,200 bytes at two bytes a sample are 44,100 samples, which ties kSecond to the byte length
    // of a block.
    EXPECT_EQ(zeros, hex(plain_fnv(std::vector<std::int16_t>(88200 / 2, 0))));
}

// A second filled across pushes closes at its 88,200th byte, wherever the pushes split.
TEST(SoundPrints, ASecondSplitAcrossPushes) {
    // 30,000 and 14,102 samples: the second push gives 14,100 to close the block and leaves two,
    // one pair, for the tail.
    const std::vector<std::int16_t> first(30000, 3), rest(kSecond - 30000 + 2, 3);
    std::vector<std::int16_t> whole(kSecond, 3);
    EXPECT_EQ(report({first, rest}), header("intro") + "blocks\t0-0\t" + hex(plain_fnv(whole)) +
                                         "\ntail\t1\t" + hex(plain_fnv({3, 3})) + "\n");
}

}  // namespace
}  // namespace kh::script
