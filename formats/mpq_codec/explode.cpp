#include "formats/mpq_codec/explode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <mutex>

#include "base/result.h"

namespace kh::explode {
namespace {

// Code lengths of the byte values when literals are coded (the PKWARE DCL's published table).
constexpr std::array<std::uint8_t, 256> kLiteralBits = {
    11, 12, 12, 12, 12, 12, 12, 12, 12, 8,  7,  12, 12, 7,  12, 12, 12, 12, 12, 12, 12, 12, 12, 12,
    12, 12, 13, 12, 12, 12, 12, 12, 4,  10, 8,  12, 10, 12, 10, 8,  7,  7,  8,  9,  7,  6,  7,  8,
    7,  6,  7,  7,  7,  7,  8,  7,  7,  8,  8,  12, 11, 7,  9,  11, 12, 6,  7,  6,  6,  5,  7,  8,
    8,  6,  11, 9,  6,  7,  6,  6,  7,  11, 6,  6,  6,  7,  9,  8,  9,  9,  11, 8,  11, 9,  12, 8,
    12, 5,  6,  6,  6,  5,  6,  6,  6,  5,  11, 7,  5,  6,  5,  5,  6,  10, 5,  5,  5,  5,  8,  7,
    8,  8,  10, 11, 11, 12, 12, 12, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,
    13, 13, 13, 13, 13, 13, 13, 13, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,
    12, 12, 12, 12, 12, 12, 12, 12, 13, 12, 13, 13, 13, 12, 13, 13, 13, 12, 13, 13, 13, 13, 12, 13,
    13, 13, 12, 12, 12, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,
};

// Copy lengths: code length, base length and extra bits per symbol.
constexpr std::array<std::uint8_t, 16> kLengthBits = {2, 3, 3, 3, 4, 4, 4, 5,
                                                      5, 5, 5, 6, 6, 6, 7, 7};
constexpr std::array<std::uint16_t, 16> kLengthBase = {3,  2,  4,  5,  6,  7,  8,   9,
                                                       10, 12, 16, 24, 40, 72, 136, 264};
constexpr std::array<std::uint8_t, 16> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0,
                                                       1, 2, 3, 4, 5, 6, 7, 8};
constexpr std::uint32_t kEndLength = 519;

// Distance codes: symbol 0 has 2 bits, 1-2 have 4, 3-6 have 5, 7-21 have 6, 22-47 have 7,
// 48-63 have 8.
constexpr std::array<std::uint8_t, 64> kDistanceBits = [] {
    std::array<std::uint8_t, 64> bits{};
    for (std::size_t s = 0; s < bits.size(); ++s) {
        bits[s] = s == 0 ? 2 : s < 3 ? 4 : s < 7 ? 5 : s < 22 ? 6 : s < 48 ? 7 : 8;
    }
    return bits;
}();

template <class T>
using Result = std::expected<T, ExplodeError>;

struct Entry {
    std::uint8_t symbol = 0;
    std::uint8_t bits = 0;  // 0: no code starts with these bits
};

// A table indexed by the next `Bits` bits of the stream (first bit lowest) giving the
// symbol whose code they start with.
template <std::size_t Bits>
using DecodeTable = std::array<Entry, std::size_t{1} << Bits>;

// Canonical codes, shortest first, symbols of one length in increasing order. The stream
// holds each code's bits inverted, most significant first.
template <std::size_t Bits, std::size_t N>
DecodeTable<Bits> build_table(const std::array<std::uint8_t, N>& lengths) {
    DecodeTable<Bits> table{};
    std::uint32_t code = 0;
    for (std::uint32_t len = 1; len <= Bits; ++len) {
        for (std::size_t s = 0; s < N; ++s) {
            if (lengths[s] != len) continue;
            std::uint32_t pattern = 0;  // the code as it appears in the stream
            for (std::uint32_t i = 0; i < len; ++i) {
                const std::uint32_t bit = (code >> (len - 1 - i)) & 1;
                pattern |= (bit ^ 1) << i;
            }
            for (std::uint32_t rest = 0; rest < (1u << (Bits - len)); ++rest) {
                table[pattern | (rest << len)] = {static_cast<std::uint8_t>(s),
                                                  static_cast<std::uint8_t>(len)};
            }
            ++code;
        }
        code <<= 1;
    }
    return table;
}

struct Tables {
    DecodeTable<13> literals;
    DecodeTable<7> lengths;
    DecodeTable<8> distances;
};

const Tables& tables() {
    static const Tables t{build_table<13>(kLiteralBits), build_table<7>(kLengthBits),
                          build_table<8>(kDistanceBits)};
    return t;
}

// Least significant bit first, refilled up to 64 bits at a time.
class BitReader {
  public:
    explicit BitReader(std::span<const std::uint8_t> in) : in_(in) {}

    void refill() {
        if (pos_ + 8 <= in_.size()) {
            std::uint64_t word;
            std::memcpy(&word, in_.data() + pos_, 8);
            buffer_ |= word << count_;
            const std::uint32_t taken = (63 - count_) >> 3;
            pos_ += taken;
            count_ += taken * 8;
            return;
        }
        while (count_ <= 56 && pos_ < in_.size()) {
            buffer_ |= std::uint64_t{in_[pos_++]} << count_;
            count_ += 8;
        }
    }
    Result<std::uint32_t> take(std::uint32_t n) {
        if (count_ < n) refill();
        if (count_ < n) return std::unexpected(ExplodeError::UnexpectedEnd);
        const auto v = static_cast<std::uint32_t>(buffer_ & ((std::uint64_t{1} << n) - 1));
        buffer_ >>= n;
        count_ -= n;
        return v;
    }
    template <std::size_t Size>
    Result<std::uint32_t> symbol(const std::array<Entry, Size>& table) {
        constexpr std::uint32_t kBits = std::countr_zero(Size);
        if (count_ < kBits) refill();
        const Entry e = table[buffer_ & (Size - 1)];
        if (e.bits == 0 || e.bits > count_) return std::unexpected(ExplodeError::UnexpectedEnd);
        buffer_ >>= e.bits;
        count_ -= e.bits;
        return e.symbol;
    }

  private:
    std::span<const std::uint8_t> in_;
    std::size_t pos_ = 0;
    std::uint64_t buffer_ = 0;
    std::uint32_t count_ = 0;
};

// The output: everything produced is counted, only the first `limit` bytes are kept.
class Window {
  public:
    Window(std::size_t limit, std::size_t input_size) : limit_(limit) {
        out_.reserve(std::min<std::uint64_t>(limit, std::uint64_t{input_size} * 4));
    }
    std::uint64_t produced() const { return produced_; }
    void literal(std::uint8_t b) {
        if (produced_++ < limit_) out_.push_back(b);
    }
    void copy(std::uint32_t distance, std::uint32_t length) {
        const std::uint64_t start = produced_;
        produced_ += length;
        if (start >= limit_) return;
        const auto kept = static_cast<std::size_t>(std::min<std::uint64_t>(length, limit_ - start));
        const std::size_t from = out_.size() - distance;
        out_.resize(out_.size() + kept);
        std::uint8_t* p = out_.data();
        if (distance >= kept) {
            std::memcpy(p + start, p + from, kept);
        } else {
            for (std::size_t i = 0; i < kept; ++i) p[start + i] = p[from + i];
        }
    }
    std::vector<std::uint8_t> take() { return std::move(out_); }

  private:
    std::vector<std::uint8_t> out_;
    std::uint64_t produced_ = 0;
    std::uint64_t limit_;
};

}  // namespace

std::string_view message(ExplodeError e) {
    switch (e) {
        case ExplodeError::BadLiteralFlag:
            return "pkware: bad literal flag";
        case ExplodeError::BadDictionarySize:
            return "pkware: bad dictionary size";
        case ExplodeError::UnexpectedEnd:
            return "pkware: unexpected end of data";
        case ExplodeError::DistanceTooFar:
            return "pkware: distance too far back";
    }
    return "pkware: ?";
}

std::expected<std::vector<std::uint8_t>, ExplodeError> decode(std::span<const std::uint8_t> in,
                                                              std::size_t limit) {
    if (in.empty()) return std::unexpected(ExplodeError::UnexpectedEnd);
    const std::uint8_t literal_flag = in[0];
    if (literal_flag > 1) return std::unexpected(ExplodeError::BadLiteralFlag);
    if (in.size() < 2) return std::unexpected(ExplodeError::UnexpectedEnd);
    const std::uint32_t dictionary_bits = in[1];
    if (dictionary_bits < 4 || dictionary_bits > 6) {
        return std::unexpected(ExplodeError::BadDictionarySize);
    }

    const Tables& t = tables();
    BitReader bits(in.subspan(2));
    Window window(limit, in.size());
    for (;;) {
        if (KH_TRY(bits.take(1)) == 0) {
            const std::uint32_t byte =
                literal_flag == 1 ? KH_TRY(bits.symbol(t.literals)) : KH_TRY(bits.take(8));
            window.literal(static_cast<std::uint8_t>(byte));
            continue;
        }
        const std::uint32_t len_symbol = KH_TRY(bits.symbol(t.lengths));
        const std::uint32_t length =
            kLengthBase[len_symbol] + KH_TRY(bits.take(kLengthExtra[len_symbol]));
        if (length == kEndLength) break;
        const std::uint32_t low_bits = length == 2 ? 2 : dictionary_bits;
        const std::uint32_t dist_symbol = KH_TRY(bits.symbol(t.distances));
        const std::uint32_t distance = (dist_symbol << low_bits) + KH_TRY(bits.take(low_bits)) + 1;
        if (distance > window.produced()) return std::unexpected(ExplodeError::DistanceTooFar);
        window.copy(distance, length);
    }
    return window.take();
}

}  // namespace kh::explode
