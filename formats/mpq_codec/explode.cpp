#include "formats/mpq_codec/explode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "base/result.h"
#include "formats/mpq_codec/bit_reader.h"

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
    // The format's codes are complete: every bit pattern starts with one of them.
    KH_VERIFY(std::all_of(table.begin(), table.end(), [](Entry e) { return e.bits != 0; }));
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

// The output: everything produced is counted, only the first `limit` bytes are kept.
class Window {
  public:
    Window(std::size_t limit, std::size_t input_size) : limit_(limit) {
        out_.resize(static_cast<std::size_t>(
            std::min<std::uint64_t>(limit, std::uint64_t{input_size} * 4)));
    }
    std::uint64_t produced() const { return produced_; }

    void literal(std::uint8_t b) {
        if (produced_ < limit_) {
            room_for(produced_ + 1);
            out_[static_cast<std::size_t>(produced_)] = b;
        }
        ++produced_;
    }

    // Copies `length` bytes from `distance` back; the caller has checked the distance.
    void copy(std::uint32_t distance, std::uint32_t length) {
        const std::uint64_t start = produced_;
        produced_ += length;
        if (start >= limit_) return;
        const auto kept = static_cast<std::size_t>(std::min<std::uint64_t>(length, limit_ - start));
        room_for(start + kept);
        std::uint8_t* to = out_.data() + start;
        const std::uint8_t* from = to - distance;
        if (distance == 1) {
            std::memset(to, *from, kept);
            return;
        }
        if (distance >= 8 && start + kept + 8 <= out_.size()) {
            // Words of 8 bytes, spilling into the spare room; none overlaps its source.
            for (std::size_t done = 0; done < kept; done += 8)
                std::memcpy(to + done, from + done, 8);
            return;
        }
        // Pieces of `distance` bytes never overlap their source.
        for (std::size_t done = 0; done < kept;) {
            const std::size_t n = std::min<std::size_t>(distance, kept - done);
            std::memcpy(to + done, from + done, n);
            done += n;
        }
    }

    std::vector<std::uint8_t> take() {
        out_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(produced_, limit_)));
        return std::move(out_);
    }

  private:
    // Makes the buffer hold at least `end` bytes (at most the limit), doubling as it grows.
    void room_for(std::uint64_t end) {
        if (end <= out_.size()) return;
        const std::uint64_t wanted = std::max<std::uint64_t>(out_.size() * 2, end);
        out_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(wanted, limit_)));
    }

    std::vector<std::uint8_t> out_;  // the kept bytes, then spare room
    std::uint64_t produced_ = 0;
    std::uint64_t limit_;
};

// The most bits one literal or copy takes: flag, length code and extra bits, distance code
// and low bits.
constexpr std::uint32_t kMaxTokenBits = 1 + 7 + 8 + 8 + 6;

class Decoder {
  public:
    Decoder(std::span<const std::uint8_t> in, std::size_t limit, bool coded_literals,
            std::uint32_t dictionary_bits)
        : bits_(in.subspan(2)),
          window_(limit, in.size()),
          coded_literals_(coded_literals),
          dictionary_bits_(dictionary_bits) {}

    Result<std::vector<std::uint8_t>> run() {
        for (;;) {
            bits_.refill();
            // With a whole token's bits buffered, no read can run out.
            const bool ended =
                bits_.count() >= kMaxTokenBits ? KH_TRY(token<false>()) : KH_TRY(token<true>());
            if (ended) return window_.take();
        }
    }

  private:
    // One literal or copy; true at the end code.
    template <bool Checked>
    Result<bool> token() {
        if (KH_TRY(take<Checked>(1)) == 0) {
            const std::uint32_t byte =
                coded_literals_ ? KH_TRY(symbol<Checked>(t_.literals)) : KH_TRY(take<Checked>(8));
            window_.literal(static_cast<std::uint8_t>(byte));
            return false;
        }
        const std::uint32_t len_symbol = KH_TRY(symbol<Checked>(t_.lengths));
        const std::uint32_t length =
            kLengthBase[len_symbol] + KH_TRY(take<Checked>(kLengthExtra[len_symbol]));
        if (length == kEndLength) return true;
        const std::uint32_t low_bits = length == 2 ? 2 : dictionary_bits_;
        const std::uint32_t dist_symbol = KH_TRY(symbol<Checked>(t_.distances));
        const std::uint32_t distance =
            (dist_symbol << low_bits) + KH_TRY(take<Checked>(low_bits)) + 1;
        if (distance > window_.produced()) return std::unexpected(ExplodeError::DistanceTooFar);
        window_.copy(distance, length);
        return false;
    }

    template <bool Checked>
    Result<std::uint32_t> take(std::uint32_t n) {
        if (Checked && bits_.count() < n) return std::unexpected(ExplodeError::UnexpectedEnd);
        const std::uint32_t v = bits_.peek(n);
        bits_.skip(n);
        return v;
    }

    // A symbol by the table indexed by the next bits.
    template <bool Checked, std::size_t Size>
    Result<std::uint32_t> symbol(const std::array<Entry, Size>& table) {
        const Entry e = table[bits_.peek(std::countr_zero(Size))];
        if (Checked && e.bits > bits_.count()) return std::unexpected(ExplodeError::UnexpectedEnd);
        bits_.skip(e.bits);
        return e.symbol;
    }

    const Tables& t_ = tables();
    mpq_codec::BitReader bits_;
    Window window_;
    bool coded_literals_;
    std::uint32_t dictionary_bits_;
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

    return Decoder(in, limit, literal_flag == 1, dictionary_bits).run();
}

}  // namespace kh::explode
