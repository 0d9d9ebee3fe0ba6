#include "formats/mpq_codec/adpcm.h"

#include <algorithm>
#include <array>

#include "base/result.h"

namespace kh::adpcm {
namespace {

// The standard IMA ADPCM step sizes.
constexpr std::array<std::int32_t, 89> kSteps = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767,
};

// Step index change by a code byte's low five bits.
constexpr std::array<std::int8_t, 32> kIndexChange = {-1, 0,  -1, 4,  -1, 2,  -1, 6,  -1, 1,  -1,
                                                      5,  -1, 3,  -1, 7,  -1, 1,  -1, 5,  -1, 3,
                                                      -1, 7,  -1, 2,  -1, 4,  -1, 6,  -1, 8};

constexpr std::int32_t kFirstStepIndex = 44;
constexpr std::int32_t kLastStepIndex = 88;

// The difference a code's bits 0-5 add at each step index: step >> b for each set bit b.
// One lookup instead of a data-dependent branch per bit.
constexpr auto kDifferences = [] {
    std::array<std::array<std::uint16_t, 64>, kSteps.size()> table{};
    for (std::size_t i = 0; i < kSteps.size(); ++i) {
        for (std::uint32_t code = 0; code < 64; ++code) {
            std::int32_t difference = 0;
            for (std::uint32_t bit = 0; bit < 6; ++bit) {
                if (code & (1u << bit)) difference += kSteps[i] >> bit;
            }
            table[i][code] = static_cast<std::uint16_t>(difference);
        }
    }
    return table;
}();

struct Channel {
    std::int32_t step_index = kFirstStepIndex;
    std::int32_t predicted = 0;
};

[[gnu::always_inline]] inline std::uint8_t* put_sample(std::uint8_t* out, std::int32_t sample) {
    const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(sample));
    out[0] = static_cast<std::uint8_t>(v & 0xFF);
    out[1] = static_cast<std::uint8_t>(v >> 8);
    return out + 2;
}

[[gnu::always_inline]] inline std::int32_t next_sample(Channel& ch, std::uint8_t code,
                                                       std::uint32_t shift) {
    const auto index = static_cast<std::size_t>(ch.step_index);
    const std::int32_t step = kSteps[index];
    const std::int32_t difference =
        (shift < 32 ? step >> shift : 0) + kDifferences[index][code & 0x3F];
    // Bit 6 subtracts. The sign is chosen without a branch (it is unpredictable); with the
    // prediction in range, one clamp gives both saturations.
    const std::int32_t change = (code & 0x40) != 0 ? -difference : difference;
    const std::int32_t sample = std::clamp(ch.predicted + change, -32768, 32767);
    ch.predicted = sample;
    ch.step_index = std::clamp(ch.step_index + kIndexChange[code & 0x1F], 0, kLastStepIndex);
    return sample;
}

// Decodes the code bytes after the first samples into [put, end); returns the new end of
// the output. Whole samples only: stops when fewer than two bytes are left.
template <std::size_t Count>
std::uint8_t* decode_codes(std::span<const std::uint8_t> codes, std::uint32_t shift,
                           std::array<Channel, 2>& state, std::uint8_t* put,
                           const std::uint8_t* end) {
    std::size_t c = 0;
    for (const std::uint8_t b : codes) {
        if (end - put < 2) break;
        Channel& ch = state[c];
        if (b == 0x80) {
            ch.step_index = std::max(ch.step_index - 1, 0);
            put = put_sample(put, ch.predicted);
        } else if (b == 0x81) {
            ch.step_index = std::min(ch.step_index + 8, kLastStepIndex);
            continue;  // the next byte stays on this channel
        } else {
            put = put_sample(put, next_sample(ch, b, shift));
        }
        if constexpr (Count == 2) c ^= 1;
    }
    return put;
}

}  // namespace

std::string_view message(AdpcmError e) {
    switch (e) {
        case AdpcmError::InputTooShort:
            return "adpcm: input too short";
    }
    return "adpcm: ?";
}

std::expected<std::vector<std::uint8_t>, AdpcmError> decode(std::span<const std::uint8_t> in,
                                                            std::size_t limit, int channels) {
    const auto count = static_cast<std::size_t>(channels == 2 ? 2 : 1);
    if (in.size() < 2 + 2 * count) return std::unexpected(AdpcmError::InputTooShort);
    const std::uint32_t shift = in[1];

    // Every byte after the first samples gives at most one sample; the first samples are
    // written whatever the limit.
    const std::uint64_t most = 2 * count + 2 * (in.size() - 2 - 2 * count);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(
        std::max<std::uint64_t>(2 * count, std::min<std::uint64_t>(limit, most))));
    std::uint8_t* put = out.data();

    std::array<Channel, 2> state{};
    std::size_t pos = 2;
    for (std::size_t c = 0; c < count; ++c, pos += 2) {
        state[c].predicted = static_cast<std::int16_t>(in[pos] | (in[pos + 1] << 8));
        put = put_sample(put, state[c].predicted);
    }
    const auto codes = in.subspan(pos);
    const std::uint8_t* end = out.data() + out.size();
    put = count == 2 ? decode_codes<2>(codes, shift, state, put, end)
                     : decode_codes<1>(codes, shift, state, put, end);
    out.resize(static_cast<std::size_t>(put - out.data()));
    return out;
}

}  // namespace kh::adpcm
