/*
 * Makes byte buffers of a requested size that look like text, tables, padded records, noise or
 * sound. Each function seeds an Lcg of its own, so no state carries over from one call to the
 * next. The text, binary and record makers append whole pieces until there is enough and then cut
 * the last one to size.
 */
#include "testkit/sample_data.h"

#include <array>
#include <cmath>
#include <string_view>

namespace kh::testkit {
namespace {

// The state wraps modulo 2^32. In such a generator the lowest bits repeat after a few steps, so
// next() drops eight and returns 24-bit numbers. below() needs n above zero.
class Lcg {
  public:
    explicit Lcg(std::uint32_t seed) : state_(seed) {}
    std::uint32_t next() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }
    std::uint32_t below(std::uint32_t n) { return next() % n; }

  private:
    std::uint32_t state_;
};

}  // namespace

std::vector<std::uint8_t> sample_text(std::size_t size, std::uint32_t seed) {
    static constexpr std::array<std::string_view, 24> kWords = {
        "the",   "peasant", "gold",   "mine", "lumber", "orc",   "human",  "footman",
        "grunt", "tower",   "keep",   "of",   "and",    "to",    "attack", "defend",
        "farm",  "oil",     "tanker", "a",    "with",   "under", "siege",  "dragon"};
    static constexpr std::string_view kPunct = " ,.\r\n";
    Lcg rng(seed);
    std::vector<std::uint8_t> out;
    out.reserve(size);
    while (out.size() < size) {
        for (char c : kWords[rng.below(kWords.size())]) out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(rng.below(6) == 0
                          ? static_cast<std::uint8_t>(kPunct[rng.below(kPunct.size())])
                          : std::uint8_t{' '});
    }
    out.resize(size);
    return out;
}

std::vector<std::uint8_t> sample_binary(std::size_t size, std::uint32_t seed) {
    Lcg rng(seed);
    std::vector<std::uint8_t> out;
    out.reserve(size);
    while (out.size() < size) {
        switch (rng.below(4)) {
            case 0:
                out.insert(out.end(), 1 + rng.below(40), static_cast<std::uint8_t>(rng.below(3)));
                break;
            case 1:
                out.push_back(static_cast<std::uint8_t>(rng.below(16)));
                break;
            case 2:
                // A 32-bit little-endian number under 1000, so its upper two bytes are zero: 999
                // gives E7 03 00 00.
                for (std::uint32_t i = 0, v = rng.below(1000); i < 4; ++i)
                    out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
                break;
            default:
                out.push_back(static_cast<std::uint8_t>(rng.next()));
                break;
        }
    }
    out.resize(size);
    return out;
}

std::vector<std::uint8_t> sample_records(std::size_t size, std::uint32_t seed) {
    constexpr std::size_t kRecord = 512;
    Lcg rng(seed);
    std::vector<std::uint8_t> out;
    out.reserve(size + kRecord);
    while (out.size() < size) {
        const auto text = sample_text(32 + rng.below(96), rng.next());
        out.insert(out.end(), text.begin(), text.end());
        // The text is 32 to 127 bytes long, so the padding count can't go below zero. A size of
        // 600 builds two records and keeps 88 bytes of the second.
        out.resize(out.size() + kRecord - text.size(), 0);
    }
    out.resize(size);
    return out;
}

std::vector<std::uint8_t> sample_noise(std::size_t size, std::uint32_t seed) {
    Lcg rng(seed);
    std::vector<std::uint8_t> out(size);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng.next());
    return out;
}

std::vector<std::uint8_t> sample_pcm(std::size_t frames, int channels, std::uint32_t seed) {
    Lcg rng(seed);
    std::vector<std::uint8_t> out;
    out.reserve(frames * static_cast<std::size_t>(channels) * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const double t = static_cast<double>(i) / 22050.0;
            // The sum stays within about ±13200, well inside 16 bits, so the cast needs no
            // clamping.
            const double v = 9000.0 * std::sin(2 * M_PI * (220.0 + 110.0 * c) * t) +
                             4000.0 * std::sin(2 * M_PI * 1375.0 * t) +
                             static_cast<double>(rng.below(400)) - 200.0;
            // The unsigned value keeps the two's complement bits for the shifts: -200 becomes
            // 0xFF38, stored as 38 FF.
            const auto s = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v)));
            out.push_back(static_cast<std::uint8_t>(s & 0xFF));
            out.push_back(static_cast<std::uint8_t>(s >> 8));
        }
    }
    return out;
}

}  // namespace kh::testkit
