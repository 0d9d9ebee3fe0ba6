// The pieces a Smacker video is coded with: the bit reader, the Huffman trees stored in the
// file (byte trees with 8-bit leaves, big trees with 16-bit leaves and a three-value cache),
// and the decoder of one audio chunk into signed 16-bit samples.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <expected>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

// The symbol decoders sit in the innermost loops of frame and audio decoding.
#if defined(__GNUC__)
#define KH_SMK_INLINE [[gnu::always_inline]] inline
#else
#define KH_SMK_INLINE inline
#endif

namespace kh::smk {

enum class SmkErrorKind : std::uint8_t {
    NotSmk,     // the data is not a Smacker file
    Truncated,  // a byte or bit is needed past the end of the data
    Invalid,    // a fault named by `SmkFault`
};

enum class SmkFault : std::uint8_t {
    None,
    TreeTooLarge,
    EscapeInByteTree,
    AudioTooLarge,
    ImplausibleDimensions,
    ImplausibleFrameCount,
    PaletteChunkSize,
    AudioChunkSize,
    PaletteCopyRange,
    PaletteOverrun,
};

// The error of the whole Smacker reader; two bytes, so results travel in registers.
struct SmkError {
    SmkErrorKind kind = SmkErrorKind::Invalid;
    SmkFault fault = SmkFault::None;

    static constexpr SmkError not_smk() { return {SmkErrorKind::NotSmk, SmkFault::None}; }
    static constexpr SmkError truncated() { return {SmkErrorKind::Truncated, SmkFault::None}; }
    static constexpr SmkError invalid(SmkFault f) { return {SmkErrorKind::Invalid, f}; }
    friend bool operator==(const SmkError&, const SmkError&) = default;
};

std::string_view message(SmkError e);

template <class T>
using Result = std::expected<T, SmkError>;

// Reads bits from the low bit of each byte up; numbers are assembled low bit first.
class SmkBits {
  public:
    explicit SmkBits(std::span<const std::uint8_t> bytes)
        : data_(bytes.data()),
          size_(bytes.size()),
          end_(std::uint64_t{bytes.size()} * 8),
          whole_longs_end_(bytes.size() >= 8 ? (std::uint64_t{bytes.size()} - 7) * 8 : 0) {}

    std::uint64_t position() const { return pos_; }
    std::uint64_t left() const { return pos_ < end_ ? end_ - pos_ : 0; }
    // Whether unchecked reads (`skip`, the trees' `decode_fast`) went past the end.
    bool overrun() const { return pos_ > end_; }

    KH_SMK_INLINE Result<bool> bit() {
        if (pos_ >= end_) return std::unexpected(SmkError::truncated());
        const bool b = (data_[pos_ >> 3] >> (pos_ & 7)) & 1;
        ++pos_;
        return b;
    }

    // n <= 25.
    KH_SMK_INLINE Result<std::uint32_t> bits(unsigned n) {
        if (left() < n) return std::unexpected(SmkError::truncated());
        const std::uint32_t v = peek(n);
        pos_ += n;
        return v;
    }

    // The next n bits (n <= 25) without consuming them; bits past the end read as 0.
    KH_SMK_INLINE std::uint32_t peek(unsigned n) const {
        return window() & ((std::uint32_t{1} << n) - 1);
    }

    // At least the next 25 bits, low bit first; bits past the end read as 0.
    KH_SMK_INLINE std::uint32_t window() const { return static_cast<std::uint32_t>(window64()); }

    // At least the next 57 bits, low bit first; bits past the end read as 0.
    KH_SMK_INLINE std::uint64_t window64() const {
        if (pos_ < whole_longs_end_) [[likely]] {
            std::uint64_t word;
            std::memcpy(&word, data_ + (pos_ >> 3), 8);
            return word >> (pos_ & 7);
        }
        std::uint64_t word = 0;
        for (std::uint64_t i = pos_ >> 3; i < size_ && i < (pos_ >> 3) + 8; ++i)
            word |= std::uint64_t{data_[i]} << (8 * (i - (pos_ >> 3)));
        return word >> (pos_ & 7);
    }

    // May pass the end: the bits there read as 0 and `overrun` tells.
    KH_SMK_INLINE void skip(unsigned n) { pos_ += n; }

  private:
    const std::uint8_t* data_;
    std::uint64_t size_;
    std::uint64_t end_;
    std::uint64_t whole_longs_end_;  // below it, eight whole bytes hold the next bits
    std::uint64_t pos_ = 0;
};

enum class SmkNodeKind : std::uint8_t { Value = 0, Cache = 1, Branch = 2 };

struct SmkNode {
    SmkNodeKind kind = SmkNodeKind::Value;
    std::uint8_t slot = 0;    // cache leaf: which cache entry (0-2)
    std::uint16_t value = 0;  // value leaf: the symbol
    std::uint32_t left = 0;   // branch: child on bit 0
    std::uint32_t right = 0;  // branch: child on bit 1
};

// Limits of a stored tree: deeper or larger trees are refused as "tree too large".
inline constexpr std::uint32_t kMaxTreeDepth = 600;
inline constexpr std::size_t kMaxTreeNodes = 0x40000;
// Compressed chunks never ask for more samples than this.
inline constexpr std::uint64_t kMaxChunkSamples = std::uint64_t{1} << 28;

namespace detail {

// What a leaf gives: `pick` names the cache entry (0-2) of a cache leaf, or is kValuePick
// for a value leaf, whose value is `value`. As a number rather than a kind, it selects the
// result without a branch whose outcome would follow the data.
inline constexpr std::uint32_t kValuePick = 3;
struct Leaf {
    std::uint32_t pick;
    std::uint16_t value;
};

// Resolves the first `bits` levels of a tree with one look-up, so that a symbol usually
// costs one peek instead of a walk of one bit per level. An entry is a byte of what the bits
// lead to, the levels it covers (bits 0-4), a leaf's pick (bits 5-6) or whether the walk goes
// on (bit 7), and beside it a u16: a leaf's value, or for a walk the number of the node it
// goes on from among `walks_`. The bytes are kept apart from the values: the next look-up
// waits only on the length, and a table of bytes stays in the nearest cache where one of
// whole entries would not. An empty tree has one entry: the value 0, no bits.
struct ShortcutEntry {
    std::uint8_t meta;
    std::uint16_t value;
};

class Shortcut {
  public:
    void build(std::span<const SmkNode> nodes, std::uint32_t depth, unsigned max_bits);

    // Walks from the root to a leaf. Past the end of the bits it reads zeros; the caller
    // asks `in.overrun()`.
    KH_SMK_INLINE Leaf walk(const SmkNode* nodes, SmkBits& in) const {
        const ShortcutEntry e = entry(in.window());
        in.skip(length(e));
        if (walks_on(e)) [[unlikely]]
            return walk_deep(nodes, in, walks_[e.value]);
        return leaf(e);
    }

    // The entry of the next bits, low bit first; a caller that walks on does so with `walk`.
    KH_SMK_INLINE ShortcutEntry entry(std::uint64_t bits) const {
        const std::uint32_t i = static_cast<std::uint32_t>(bits) & mask_;
        return {meta_[i], values_[i]};
    }
    static constexpr unsigned length(ShortcutEntry e) { return e.meta & 31u; }
    static constexpr bool walks_on(ShortcutEntry e) { return (e.meta & kWalkOn) != 0; }
    static constexpr Leaf leaf(ShortcutEntry e) {
        return Leaf{static_cast<std::uint32_t>(e.meta >> 5 & 3), e.value};
    }

  private:
    static constexpr std::uint8_t kWalkOn = 0x80;
    static constexpr std::uint8_t kValueLeaf = kValuePick << 5;  // the value 0, no bits

    static Leaf walk_deep(const SmkNode* nodes, SmkBits& in, std::uint32_t n);

    unsigned bits_ = 0;
    std::uint32_t mask_ = 0;  // of the look-up's bits
    std::vector<std::uint8_t> meta_ = {kValueLeaf};
    std::vector<std::uint16_t> values_ = {0};
    std::vector<std::uint32_t> walks_;  // nodes where walks go on
};

}  // namespace detail

class SmkByteTree {
  public:
    // A tree of a big tree's head: a flag bit, then (when set) the shape and a closing bit.
    static Result<SmkByteTree> read(SmkBits& in);
    // A tree of an audio chunk: an unused flag bit, then always the shape and a closing bit.
    static Result<SmkByteTree> read_audio(SmkBits& in);
    // The same into `into`, whose storage is reused.
    static Result<void> read_audio(SmkBits& in, SmkByteTree& into);

    // An empty tree gives 0 and reads nothing.
    KH_SMK_INLINE Result<std::uint8_t> decode(SmkBits& in) const {
        const detail::Leaf leaf = shortcut_.walk(nodes_.data(), in);
        if (in.overrun()) return std::unexpected(SmkError::truncated());
        if (leaf.pick != detail::kValuePick) {
            return std::unexpected(SmkError::invalid(SmkFault::EscapeInByteTree));
        }
        return static_cast<std::uint8_t>(leaf.value);
    }

    // For trees of value leaves only (as `read_audio` builds them): reads zeros past the
    // end, which `in.overrun()` tells.
    KH_SMK_INLINE std::uint8_t decode_fast(SmkBits& in) const {
        return take(shortcut_.walk(nodes_.data(), in));
    }
    KH_SMK_INLINE std::uint8_t take(detail::Leaf leaf) const {
        return static_cast<std::uint8_t>(leaf.value);
    }

    std::span<const SmkNode> nodes() const { return nodes_; }
    const detail::Shortcut& shortcut() const { return shortcut_; }

  private:
    static Result<void> read_shape_of(SmkBits& in, SmkByteTree& tree);

    std::vector<SmkNode> nodes_;
    detail::Shortcut shortcut_;
};

class SmkTree {
  public:
    // The tree comes with its cache at 0, 0, 0.
    static Result<SmkTree> read(SmkBits& in);

    // The cache shifts only when the result differs from entry 0, also for an empty tree.
    KH_SMK_INLINE Result<std::uint16_t> decode(SmkBits& in) {
        const std::uint16_t v = decode_fast(in);
        if (in.overrun()) return std::unexpected(SmkError::truncated());
        return v;
    }

    // Reads zeros past the end, which `in.overrun()` tells. Without branches on the leaf's
    // kind or the cache, whose outcomes follow the data: the leaf's pick selects among the
    // cache's entries and its own value by a shift, and the cache shifts under a mask.
    KH_SMK_INLINE std::uint16_t decode_fast(SmkBits& in) {
        return take(shortcut_.walk(nodes_.data(), in));
    }
    // The result of a leaf reached, with the cache kept.
    KH_SMK_INLINE std::uint16_t take(detail::Leaf leaf) {
        const std::uint64_t choices = cache_ | std::uint64_t{leaf.value} << 48;
        const auto v = static_cast<std::uint16_t>(choices >> (16 * leaf.pick));
        const std::uint64_t shifted = ((cache_ << 16) | v) & kCacheBits;
        // All ones when v is entry 0 already, which leaves the cache as it is.
        const std::uint64_t keep = std::uint64_t{0} - std::uint64_t{(cache_ & 0xFFFF) == v};
        cache_ = (cache_ & keep) | (shifted & ~keep);
        return v;
    }

    std::span<const SmkNode> nodes() const { return nodes_; }
    const detail::Shortcut& shortcut() const { return shortcut_; }

    std::array<std::uint16_t, 3> cache() const {
        return {static_cast<std::uint16_t>(cache_), static_cast<std::uint16_t>(cache_ >> 16),
                static_cast<std::uint16_t>(cache_ >> 32)};
    }
    void set_cache(std::array<std::uint16_t, 3> entries) {
        cache_ = entries[0] | std::uint64_t{entries[1]} << 16 | std::uint64_t{entries[2]} << 32;
    }

  private:
    static constexpr std::uint64_t kCacheBits = 0xFFFF'FFFF'FFFF;

    std::vector<SmkNode> nodes_;
    std::uint64_t cache_ = 0;  // entry k in bits 16k to 16k + 15
    detail::Shortcut shortcut_;
};

// A symbol of `first`, then one of `second` (the same tree or another), as `decode_fast`
// twice, but from one look at the bits: the second look-up starts where the first code ends,
// without waiting for the position to move. Both codes fit in the bits looked at (at most 16
// each); one longer than its shortcut is walked one symbol at a time.
template <class First, class Second>
KH_SMK_INLINE auto decode_pair(First& first, Second& second, SmkBits& in) {
    using detail::Shortcut;
    const std::uint64_t bits = in.window64();
    const detail::ShortcutEntry a = first.shortcut().entry(bits);
    const detail::ShortcutEntry b = second.shortcut().entry(bits >> Shortcut::length(a));
    if (!Shortcut::walks_on(a) && !Shortcut::walks_on(b)) [[likely]] {
        in.skip(Shortcut::length(a) + Shortcut::length(b));
        const auto x = first.take(Shortcut::leaf(a));
        return std::pair{x, second.take(Shortcut::leaf(b))};
    }
    const auto x = first.decode_fast(in);
    return std::pair{x, second.decode_fast(in)};
}

// The byte trees of an audio chunk, kept from chunk to chunk to reuse their storage.
struct AudioTrees {
    std::array<SmkByteTree, 4> trees;
};

// Decodes one audio chunk (without its length word) and appends its samples to `out`;
// on an error `out` is left as it was.
Result<void> decode_audio_chunk(std::span<const std::uint8_t> chunk, std::uint8_t bits,
                                bool compressed, std::uint32_t max_samples, AudioTrees& trees,
                                std::vector<std::int16_t>& out);

// Decodes one audio chunk (without its length word) of a track with `bits` per sample (8
// or 16) into signed 16-bit samples, channels interleaved. A compressed chunk takes its
// channel count and width from its own flag bits and may not ask for more than
// `max_samples` samples: the track's largest unpacked chunk from the header.
Result<std::vector<std::int16_t>> decode_audio_chunk(std::span<const std::uint8_t> chunk,
                                                     std::uint8_t bits, bool compressed,
                                                     std::uint32_t max_samples);

}  // namespace kh::smk
