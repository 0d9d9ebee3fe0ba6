// Builds small Smacker videos for tests and benchmarks: a bit writer, balanced Huffman
// trees with their code books, palette and audio chunks, a compressed-audio encoder and the
// file container. Header-only, so that the benchmarks can use it without the test library.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "base/le.h"

namespace kh::testkit {

// Writes bits from the low bit of each byte up, numbers low bit first.
class BitWriter {
  public:
    void bit(bool b) {
        if (count_ % 8 == 0) bytes_.push_back(0);
        if (b) bytes_.back() |= static_cast<std::uint8_t>(1u << (count_ % 8));
        ++count_;
    }
    void bits(std::uint64_t v, unsigned n) {
        for (unsigned i = 0; i < n; ++i) bit((v >> i) & 1);
    }
    std::size_t bit_count() const { return count_; }
    // The bits written, the last byte padded with zero bits.
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

  private:
    std::vector<std::uint8_t> bytes_;
    std::size_t count_ = 0;
};

// A path from the root: bit i is the branch taken at depth i.
struct SmkCode {
    std::uint64_t bits = 0;
    unsigned length = 0;
};

// Writes the pre-order shape of a balanced tree over `count` leaves, calling
// `leaf(i, writer)` for each leaf's payload, and gives the code of each leaf.
template <class Leaf>
void write_balanced_shape(BitWriter& w, std::size_t first, std::size_t count, SmkCode prefix,
                          Leaf& leaf, std::vector<SmkCode>& codes) {
    if (count == 1) {
        w.bit(false);
        leaf(first, w);
        codes[first] = prefix;
        return;
    }
    w.bit(true);
    const std::size_t left = count / 2;
    write_balanced_shape(w, first, left, SmkCode{prefix.bits, prefix.length + 1}, leaf, codes);
    write_balanced_shape(
        w, first + left, count - left,
        SmkCode{prefix.bits | std::uint64_t{1} << prefix.length, prefix.length + 1}, leaf, codes);
}

template <class Leaf>
std::vector<SmkCode> write_balanced_shape(BitWriter& w, std::size_t count, Leaf leaf) {
    std::vector<SmkCode> codes(count);
    if (count > 0) write_balanced_shape(w, 0, count, SmkCode{}, leaf, codes);
    return codes;
}

// The codes of a written tree by symbol; an empty tree writes nothing for any symbol.
template <class Symbol>
struct SmkCodeBook {
    std::map<Symbol, SmkCode> codes;
    bool empty = true;

    void put(BitWriter& w, Symbol s) const {
        if (empty) return;
        const auto it = codes.find(s);
        if (it == codes.end()) throw std::logic_error("symbol not in the tree");
        w.bits(it->second.bits, it->second.length);
    }
};

template <class T>
std::vector<T> distinct(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

// A byte tree over the distinct `values`; none gives the empty tree (bits 0, 0).
inline SmkCodeBook<std::uint8_t> write_byte_tree(BitWriter& w, std::vector<std::uint8_t> values) {
    values = distinct(std::move(values));
    SmkCodeBook<std::uint8_t> book;
    book.empty = values.empty();
    w.bit(!values.empty());
    if (!values.empty()) {
        const auto codes = write_balanced_shape(
            w, values.size(), [&](std::size_t i, BitWriter& out) { out.bits(values[i], 8); });
        for (std::size_t i = 0; i < values.size(); ++i) book.codes[values[i]] = codes[i];
    }
    w.bit(false);
    return book;
}

// The part of a big tree before its shape: flag, low and high byte trees, escapes.
struct SmkBigTreeHead {
    SmkCodeBook<std::uint8_t> low, high;

    void leaf(BitWriter& w, std::uint16_t v) const {
        low.put(w, static_cast<std::uint8_t>(v));
        high.put(w, static_cast<std::uint8_t>(v >> 8));
    }
};

inline SmkBigTreeHead write_big_tree_head(BitWriter& w, const std::vector<std::uint16_t>& leaves,
                                          std::array<std::uint16_t, 3> escapes) {
    std::vector<std::uint8_t> lows, highs;
    for (std::uint16_t v : leaves) {
        lows.push_back(static_cast<std::uint8_t>(v));
        highs.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    w.bit(true);
    SmkBigTreeHead head{write_byte_tree(w, lows), write_byte_tree(w, highs)};
    for (std::uint16_t e : escapes) w.bits(e, 16);
    return head;
}

// Three escape values that no leaf uses, so that every leaf is a value leaf.
inline std::array<std::uint16_t, 3> unused_escapes(const std::vector<std::uint16_t>& leaves) {
    std::array<std::uint16_t, 3> out{};
    std::size_t n = 0;
    for (std::uint32_t v = 0xFFFF; n < 3; --v) {
        if (std::find(leaves.begin(), leaves.end(), v) == leaves.end())
            out[n++] = static_cast<std::uint16_t>(v);
    }
    return out;
}

// A balanced big tree over the distinct `leaves`; a leaf equal to an escape value becomes
// that cache leaf. No leaves gives the empty tree.
inline SmkCodeBook<std::uint16_t> write_big_tree(
    BitWriter& w, std::vector<std::uint16_t> leaves,
    std::optional<std::array<std::uint16_t, 3>> escapes = {}) {
    leaves = distinct(std::move(leaves));
    SmkCodeBook<std::uint16_t> book;
    book.empty = leaves.empty();
    if (leaves.empty()) {
        w.bit(false);
        w.bit(false);
        return book;
    }
    const auto head = write_big_tree_head(w, leaves, escapes.value_or(unused_escapes(leaves)));
    const auto codes = write_balanced_shape(
        w, leaves.size(), [&](std::size_t i, BitWriter& out) { head.leaf(out, leaves[i]); });
    for (std::size_t i = 0; i < leaves.size(); ++i) book.codes[leaves[i]] = codes[i];
    w.bit(false);
    return book;
}

// The four trees of a video, in file order, with their code books.
struct SmkVideoTrees {
    SmkCodeBook<std::uint16_t> mmap, mclr, full, type;
    std::vector<std::uint8_t> bytes;
};

inline SmkVideoTrees write_video_trees(std::vector<std::uint16_t> mmap,
                                       std::vector<std::uint16_t> mclr,
                                       std::vector<std::uint16_t> full,
                                       std::vector<std::uint16_t> type) {
    BitWriter w;
    SmkVideoTrees t;
    t.mmap = write_big_tree(w, std::move(mmap));
    t.mclr = write_big_tree(w, std::move(mclr));
    t.full = write_big_tree(w, std::move(full));
    t.type = write_big_tree(w, std::move(type));
    t.bytes = w.bytes();
    return t;
}

// A Type symbol: block kind 0-3, run code 0-63, extra byte (the solid colour).
constexpr std::uint16_t smk_type(unsigned kind, unsigned run_code, unsigned extra = 0) {
    return static_cast<std::uint16_t>(kind | run_code << 2 | extra << 8);
}

inline void append(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// A palette chunk holding `codes`, padded with zero bytes to a whole number of 4 bytes.
inline std::vector<std::uint8_t> smk_palette_chunk(std::span<const std::uint8_t> codes) {
    const std::size_t n = (codes.size() + 1 + 3) / 4;
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(n)};
    append(out, codes);
    out.resize(4 * n, 0);
    return out;
}

// An audio chunk: its length word (counting itself), then `payload`.
inline std::vector<std::uint8_t> smk_audio_chunk(std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> out;
    le::put_u32(out, static_cast<std::uint32_t>(payload.size() + 4));
    append(out, payload);
    return out;
}

// Compresses interleaved samples: 16-bit values, or 8-bit unsigned values (0-255) that
// decode to (v - 128) * 256. `unpacked` overrides the unpacked size in bytes.
inline std::vector<std::uint8_t> smk_pack_audio(const std::vector<std::uint16_t>& samples,
                                                unsigned channels, bool sixteen,
                                                std::optional<std::uint32_t> unpacked = {}) {
    std::vector<std::uint8_t> out;
    le::put_u32(out,
                unpacked.value_or(static_cast<std::uint32_t>(samples.size() * (sixteen ? 2 : 1))));
    const std::uint32_t mask = sixteen ? 0xFFFF : 0xFF;
    std::vector<std::vector<std::uint16_t>> deltas(channels);
    for (std::size_t i = channels; i < samples.size(); ++i) {
        deltas[i % channels].push_back(
            static_cast<std::uint16_t>((samples[i] - samples[i - channels]) & mask));
    }
    for (auto& d : deltas) d.resize(deltas[0].size(), 0);  // whole steps: the decoder outputs both

    BitWriter w;
    w.bit(true);
    w.bit(channels == 2);
    w.bit(sixteen);
    std::vector<SmkCodeBook<std::uint8_t>> books;
    for (const auto& d : deltas) {
        std::vector<std::uint8_t> lows, highs;
        for (std::uint16_t v : d) {
            lows.push_back(static_cast<std::uint8_t>(v));
            highs.push_back(static_cast<std::uint8_t>(v >> 8));
        }
        books.push_back(write_byte_tree(w, lows));
        if (sixteen) books.push_back(write_byte_tree(w, highs));
    }
    for (unsigned ch = channels; ch-- > 0;) {
        const std::uint16_t first = ch < samples.size() ? samples[ch] : 0;
        if (sixteen) {
            w.bits(first >> 8, 8);
            w.bits(first & 0xFF, 8);
        } else {
            w.bits(first, 8);
        }
    }
    for (std::size_t step = 0; step < deltas[0].size(); ++step) {
        for (unsigned ch = 0; ch < channels; ++ch) {
            const std::uint16_t d = deltas[ch][step];
            if (sixteen) {
                books[2 * ch].put(w, static_cast<std::uint8_t>(d));
                books[2 * ch + 1].put(w, static_cast<std::uint8_t>(d >> 8));
            } else {
                books[ch].put(w, static_cast<std::uint8_t>(d));
            }
        }
    }
    append(out, w.bytes());
    return out;
}

struct SmkFrameSpec {
    std::uint8_t type = 0;  // bit 0 palette chunk, bit k audio chunk of track k - 1
    bool keyframe = false;
    std::vector<std::uint8_t> bytes;
};

struct SmkFileSpec {
    char version = '4';
    std::uint32_t width = 13;
    std::uint32_t height = 5;
    std::int32_t frame_rate = 100;
    std::uint32_t flags = 0;
    std::array<std::uint32_t, 7> audio_sizes{};
    std::array<std::uint32_t, 7> audio_rates{};
    std::vector<std::uint8_t> trees;
    std::vector<SmkFrameSpec> frames;
    std::optional<std::uint32_t> frame_count;  // written in the header; default frames.size()
};

// The track word of an audio track that is present.
constexpr std::uint32_t smk_track_word(std::uint32_t rate, bool stereo, bool sixteen,
                                       bool compressed, unsigned codec = 0) {
    return rate | codec << 26 | (stereo ? 1u << 28 : 0) | (sixteen ? 1u << 29 : 0) | 1u << 30 |
           (compressed ? 1u << 31 : 0);
}

inline std::vector<std::uint8_t> build_smk(const SmkFileSpec& movie) {
    std::vector<std::uint8_t> out{'S', 'M', 'K', static_cast<std::uint8_t>(movie.version)};
    const auto frames = static_cast<std::uint32_t>(movie.frames.size());
    le::put_u32(out, movie.width);
    le::put_u32(out, movie.height);
    le::put_u32(out, movie.frame_count.value_or(frames));
    le::put_u32(out, static_cast<std::uint32_t>(movie.frame_rate));
    le::put_u32(out, movie.flags);
    for (std::uint32_t s : movie.audio_sizes) le::put_u32(out, s);
    le::put_u32(out, static_cast<std::uint32_t>(movie.trees.size()));
    for (int i = 0; i < 4; ++i) le::put_u32(out, 0);
    for (std::uint32_t r : movie.audio_rates) le::put_u32(out, r);
    le::put_u32(out, 0);
    const std::size_t stored = frames + (movie.flags & 1);
    for (std::size_t i = 0; i < stored; ++i) {
        if (i < frames) {
            const auto& f = movie.frames[i];
            const std::size_t padded = (f.bytes.size() + 3) & ~std::size_t{3};
            le::put_u32(out, static_cast<std::uint32_t>(padded | (f.keyframe ? 1 : 0)));
        } else {
            le::put_u32(out, 0);
        }
    }
    for (std::size_t i = 0; i < stored; ++i) out.push_back(i < frames ? movie.frames[i].type : 0);
    append(out, movie.trees);
    for (const auto& f : movie.frames) {
        append(out, f.bytes);
        out.resize(out.size() + ((4 - f.bytes.size() % 4) % 4), 0);
    }
    return out;
}

}  // namespace kh::testkit
