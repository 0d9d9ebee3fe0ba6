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
    std::uint32_t nodes = 0;  // of the written tree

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

// The shape of a byte tree over the distinct `values` (at least one), then its closing bit.
inline SmkCodeBook<std::uint8_t> write_byte_tree_shape(BitWriter& w,
                                                       std::vector<std::uint8_t> values) {
    values = distinct(std::move(values));
    SmkCodeBook<std::uint8_t> book;
    book.empty = false;
    book.nodes = static_cast<std::uint32_t>(2 * values.size() - 1);
    const auto codes = write_balanced_shape(
        w, values.size(), [&](std::size_t i, BitWriter& out) { out.bits(values[i], 8); });
    for (std::size_t i = 0; i < values.size(); ++i) book.codes[values[i]] = codes[i];
    w.bit(false);
    return book;
}

// A byte tree of a big tree's head over the distinct `values`; none gives the absent tree,
// stored as its flag bit alone.
inline SmkCodeBook<std::uint8_t> write_byte_tree(BitWriter& w, std::vector<std::uint8_t> values) {
    w.bit(!values.empty());
    if (values.empty()) return {};
    return write_byte_tree_shape(w, std::move(values));
}

// A byte tree of an audio chunk: always stored, a single leaf 0 when there are no values.
inline SmkCodeBook<std::uint8_t> write_audio_byte_tree(BitWriter& w,
                                                       std::vector<std::uint8_t> values) {
    if (values.empty()) values.push_back(0);
    w.bit(true);
    return write_byte_tree_shape(w, std::move(values));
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
// that cache leaf. No leaves gives the absent tree, stored as its flag bit alone.
inline SmkCodeBook<std::uint16_t> write_big_tree(
    BitWriter& w, std::vector<std::uint16_t> leaves,
    std::optional<std::array<std::uint16_t, 3>> escapes = {}) {
    leaves = distinct(std::move(leaves));
    SmkCodeBook<std::uint16_t> book;
    book.empty = leaves.empty();
    if (leaves.empty()) {
        w.bit(false);
        return book;
    }
    book.nodes = static_cast<std::uint32_t>(2 * leaves.size() - 1);
    const auto head = write_big_tree_head(w, leaves, escapes.value_or(unused_escapes(leaves)));
    const auto codes = write_balanced_shape(
        w, leaves.size(), [&](std::size_t i, BitWriter& out) { head.leaf(out, leaves[i]); });
    for (std::size_t i = 0; i < leaves.size(); ++i) book.codes[leaves[i]] = codes[i];
    w.bit(false);
    return book;
}

// A Huffman tree over `weights` (one per leaf, in leaf order): its pre-order shape with
// `leaf(i, writer)` for each leaf's payload, and the code of each leaf. Ties go to the
// earlier node, so the tree depends on the weights alone.
template <class Leaf>
std::vector<SmkCode> write_weighted_shape(BitWriter& w, const std::vector<std::uint64_t>& weights,
                                          Leaf leaf) {
    struct Node {
        std::uint64_t weight;
        std::size_t left, right;  // children, for a branch
        bool branch;
    };
    std::vector<Node> nodes;
    std::map<std::pair<std::uint64_t, std::size_t>, std::size_t> queue;  // (weight, node)
    for (std::size_t i = 0; i < weights.size(); ++i) {
        nodes.push_back({weights[i], 0, 0, false});
        queue[{weights[i], i}] = i;
    }
    while (queue.size() > 1) {
        const std::size_t a = queue.begin()->second;
        queue.erase(queue.begin());
        const std::size_t b = queue.begin()->second;
        queue.erase(queue.begin());
        nodes.push_back({nodes[a].weight + nodes[b].weight, a, b, true});
        queue[{nodes.back().weight, nodes.size() - 1}] = nodes.size() - 1;
    }
    std::vector<SmkCode> codes(weights.size());
    const auto write = [&](const auto& self, std::size_t n, SmkCode prefix) -> void {
        if (!nodes[n].branch) {
            w.bit(false);
            leaf(n, w);
            codes[n] = prefix;
            return;
        }
        w.bit(true);
        self(self, nodes[n].left, SmkCode{prefix.bits, prefix.length + 1});
        self(self, nodes[n].right,
             SmkCode{prefix.bits | std::uint64_t{1} << prefix.length, prefix.length + 1});
    };
    if (!nodes.empty()) write(write, nodes.size() - 1, SmkCode{});
    return codes;
}

// A big tree over the distinct `leaves` shaped by their `counts` (a Huffman tree); a leaf
// equal to an escape value becomes that cache leaf.
inline SmkCodeBook<std::uint16_t> write_weighted_big_tree(
    BitWriter& w, const std::map<std::uint16_t, std::uint64_t>& counts,
    std::array<std::uint16_t, 3> escapes) {
    SmkCodeBook<std::uint16_t> book;
    book.empty = counts.empty();
    if (counts.empty()) {
        w.bit(false);
        return book;
    }
    std::vector<std::uint16_t> leaves;
    std::vector<std::uint64_t> weights;
    for (const auto& [value, count] : counts) {
        leaves.push_back(value);
        weights.push_back(count);
    }
    book.nodes = static_cast<std::uint32_t>(2 * leaves.size() - 1);
    const auto head = write_big_tree_head(w, leaves, escapes);
    const auto codes = write_weighted_shape(
        w, weights, [&](std::size_t i, BitWriter& out) { head.leaf(out, leaves[i]); });
    for (std::size_t i = 0; i < leaves.size(); ++i) book.codes[leaves[i]] = codes[i];
    w.bit(false);
    return book;
}

// The header's size of a tree: the bytes a decoder needs to hold its nodes as 32-bit words,
// with three more for cache slots that no leaf stands for.
inline std::uint32_t smk_tree_size(std::uint32_t nodes) { return nodes == 0 ? 0 : 4 * (nodes + 3); }

// The four trees of a video, in file order, with their code books.
struct SmkVideoTrees {
    SmkCodeBook<std::uint16_t> mmap, mclr, full, type;
    std::vector<std::uint8_t> bytes;

    std::array<std::uint32_t, 4> sizes() const {
        return {smk_tree_size(mmap.nodes), smk_tree_size(mclr.nodes), smk_tree_size(full.nodes),
                smk_tree_size(type.nodes)};
    }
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
        books.push_back(write_audio_byte_tree(w, lows));
        if (sixteen) books.push_back(write_audio_byte_tree(w, highs));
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
    // The header's four tree sizes; by default a bound that holds any tree of `trees`.
    std::optional<std::array<std::uint32_t, 4>> tree_sizes;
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
    // Every node takes at least one bit of the tree stream.
    const auto bound = smk_tree_size(static_cast<std::uint32_t>(8 * movie.trees.size()));
    for (std::uint32_t size : movie.tree_sizes.value_or(std::array{bound, bound, bound, bound}))
        le::put_u32(out, size);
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

// The blocks drawn by one Type symbol with run code 0-63.
constexpr std::uint32_t smk_run_length(unsigned code) {
    return code < 59 ? code + 1 : 128u << (code - 59);
}

// Sends values through a big tree as an encoder does, keeping the tree's cache as the
// decoder will keep it, so that a value found in the cache can be sent as that cache leaf.
struct SmkBigCoder {
    SmkCodeBook<std::uint16_t> book;
    std::array<std::uint16_t, 3> escapes{};
    bool cache_leaves = false;  // the escapes are leaves of the tree
    std::array<std::uint16_t, 3> cache{};

    // The leaf that sends v: its cache leaf when asked and the cache holds v, else v.
    std::uint16_t symbol(std::uint16_t v, bool via_cache) {
        const auto slot = std::find(cache.begin(), cache.end(), v) - cache.begin();
        const std::uint16_t s =
            via_cache && cache_leaves && slot < 3 ? escapes[static_cast<std::size_t>(slot)] : v;
        if (v != cache[0]) cache = {v, cache[0], cache[1]};
        return s;
    }
    void put(BitWriter& w, std::uint16_t v, bool via_cache) {
        if (book.empty && v != 0) throw std::logic_error("an absent tree only gives 0");
        book.put(w, symbol(v, via_cache));
    }
};

// A big tree over the distinct `values` (none: absent); with `cache_leaves` its three
// escape values, which no value uses, are leaves too.
inline SmkBigCoder write_big_coder(BitWriter& w, std::vector<std::uint16_t> values,
                                   bool cache_leaves) {
    values = distinct(std::move(values));
    SmkBigCoder coder;
    coder.escapes = unused_escapes(values);
    coder.cache_leaves = cache_leaves && !values.empty();
    if (coder.cache_leaves) values.insert(values.end(), coder.escapes.begin(), coder.escapes.end());
    coder.book = write_big_tree(w, values, coder.escapes);
    return coder;
}

struct SmkLcg {
    std::uint32_t state = 1;
    std::uint32_t next(std::uint32_t n) {
        state = state * 22695477 + 1;
        return static_cast<std::uint32_t>((std::uint64_t{state >> 8} * n) >> 24);
    }
    bool chance(std::uint32_t percent) { return next(100) < percent; }
};

// An audio track of a made-up video: every frame carries one chunk of it.
struct SmkTrackRecipe {
    unsigned index = 0;  // 0-6
    std::uint32_t rate = 22050;
    unsigned channels = 1;
    bool sixteen = true;
    bool compressed = true;
    std::uint32_t samples_per_frame = 100;  // of each channel
};

// What `smk_made_up_video` draws. Frame 0 has no skip blocks, so that the picture does not
// depend on a decoder's starting buffer.
struct SmkVideoRecipe {
    char version = '4';
    std::uint32_t width = 64;
    std::uint32_t height = 48;
    std::uint32_t frames = 4;
    std::uint32_t seed = 1;
    std::array<unsigned, 4> kind_weights{1, 1, 1, 1};  // two-colour, full, skip, solid
    std::array<unsigned, 3> mode_weights{1, 1, 1};     // version 4 full runs: N, D, P
    std::vector<unsigned> run_codes{0, 0, 0, 1, 2, 3, 7, 20, 58, 59, 63};
    std::uint32_t full_values = 64;  // distinct pairs in the Full tree (at most 65,533)
    std::uint32_t mclr_values = 32;
    std::uint32_t mmap_values = 64;
    bool caches = true;    // cache leaves in every tree, used where the cache holds a value
    bool palettes = true;  // a palette chunk in frame 0 and every other frame after it
    // Values, runs and colours drawn mostly from the first few of each list, and the trees
    // shaped by the counts (Huffman trees) rather than balanced: as in real videos.
    bool skewed = false;
    std::vector<SmkTrackRecipe> tracks;
};

// `count` distinct values spread over 0-65,532 (0xFFFD-0xFFFF stay free for escapes).
inline std::vector<std::uint16_t> smk_spread_values(std::uint32_t count, SmkLcg& rng) {
    std::vector<std::uint16_t> out;
    const std::uint32_t room = 0xFFFD;
    const std::uint32_t step = std::max<std::uint32_t>(1, room / std::max<std::uint32_t>(count, 1));
    const std::uint32_t offset = rng.next(step);
    for (std::uint32_t i = 0; i < count && i < room; ++i)
        out.push_back(static_cast<std::uint16_t>((offset + i * step) % room));
    return out;
}

// Palette codes that define all 256 entries: sets only in the first palette, then a mix of
// keeps, copies from the previous palette and sets.
inline std::vector<std::uint8_t> smk_palette_codes(bool first, SmkLcg& rng) {
    std::vector<std::uint8_t> codes;
    for (unsigned e = 0; e < 256;) {
        const unsigned op = first ? 2 : rng.next(3);
        if (op == 0) {
            const unsigned n = 1 + rng.next(std::min(128u, 256 - e));
            codes.push_back(static_cast<std::uint8_t>(0x80 | (n - 1)));
            e += n;
        } else if (op == 1) {
            const unsigned n = 1 + rng.next(std::min(64u, 256 - e));
            codes.push_back(static_cast<std::uint8_t>(0x40 | (n - 1)));
            codes.push_back(static_cast<std::uint8_t>(rng.next(256 - n + 1)));
            e += n;
        } else {
            codes.push_back(static_cast<std::uint8_t>(rng.next(64)));
            codes.push_back(static_cast<std::uint8_t>(rng.next(256)));  // high bits ignored
            codes.push_back(static_cast<std::uint8_t>(rng.next(64)));
            e += 1;
        }
    }
    return codes;
}

// One chunk of a track: a random walk of each channel, packed or plain.
inline std::vector<std::uint8_t> smk_track_chunk(const SmkTrackRecipe& t, SmkLcg& rng,
                                                 std::array<std::int32_t, 2>& level) {
    std::vector<std::uint16_t> samples;
    const std::int32_t step = t.sixteen ? 600 : 12;
    for (std::uint32_t i = 0; i < t.samples_per_frame; ++i) {
        for (unsigned ch = 0; ch < t.channels; ++ch) {
            level[ch] += static_cast<std::int32_t>(rng.next(2 * step + 1)) - step;
            if (rng.chance(1)) level[ch] += t.sixteen ? 40000 : 200;  // a wrap now and then
            samples.push_back(static_cast<std::uint16_t>(level[ch] & (t.sixteen ? 0xFFFF : 0xFF)));
        }
    }
    if (t.compressed) return smk_pack_audio(samples, t.channels, t.sixteen);
    std::vector<std::uint8_t> out;
    for (std::uint16_t v : samples) {
        out.push_back(static_cast<std::uint8_t>(v));
        if (t.sixteen) out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return out;
}

// A made-up video in the layout real files use, drawn at random from `r`.
inline SmkFileSpec smk_made_up_video(const SmkVideoRecipe& r) {
    SmkLcg rng{r.seed};
    const auto full_values = smk_spread_values(r.full_values, rng);
    std::vector<std::uint16_t> mclr_values, mmap_values;
    for (std::uint32_t i = 0; i < r.mclr_values; ++i)
        mclr_values.push_back(static_cast<std::uint16_t>(rng.next(0xFFFD)));
    for (std::uint32_t i = 0; i < r.mmap_values; ++i)
        mmap_values.push_back(static_cast<std::uint16_t>(rng.next(0xFFFD)));
    mclr_values = distinct(mclr_values);
    mmap_values = distinct(mmap_values);
    std::vector<std::uint8_t> solid_colours;
    for (int i = 0; i < 8; ++i) solid_colours.push_back(static_cast<std::uint8_t>(rng.next(256)));
    std::vector<std::uint16_t> types;
    for (unsigned kind = 0; kind < 4; ++kind) {
        if (r.kind_weights[kind] == 0) continue;
        for (unsigned code : distinct(r.run_codes)) {
            if (kind != 3)
                types.push_back(smk_type(kind, code));
            else
                for (std::uint8_t c : solid_colours) types.push_back(smk_type(kind, code, c));
        }
    }

    // What each frame sends, drawn before the trees exist so that skewed trees can be
    // shaped by the counts: a value through one of the four trees, or raw mode bits.
    enum TreeId : std::uint8_t { MMap, MClr, Full, Type };
    struct Send {
        TreeId tree;
        std::uint16_t value;
        bool via_cache;
        std::uint8_t mode_bits;  // for Type sends of full blocks in version 4: 1, 01 or 00
        std::uint8_t mode_length;
    };
    struct DrawnFrame {
        SmkFrameSpec spec;  // its palette and audio chunks
        std::vector<Send> sends;
    };

    SmkFileSpec movie;
    movie.version = r.version;
    movie.width = r.width;
    movie.height = r.height;
    movie.frame_rate = 66;
    std::vector<std::array<std::int32_t, 2>> levels(r.tracks.size(), {0, 0});
    for (const auto& t : r.tracks) {
        movie.audio_rates[t.index] =
            smk_track_word(t.rate, t.channels == 2, t.sixteen, t.compressed);
        movie.audio_sizes[t.index] = t.samples_per_frame * t.channels * (t.sixteen ? 2 : 1);
    }

    // Uniform, or skewed: index n * x^8 for x uniform in [0, 1).
    const auto pick = [&](const auto& v) {
        const auto n = static_cast<std::uint32_t>(v.size());
        if (!r.skewed) return v[rng.next(n)];
        std::uint64_t x = rng.next(1u << 16);
        for (int i = 0; i < 3; ++i) x = x * x >> 16;
        return v[static_cast<std::size_t>((x * n) >> 16)];
    };
    const std::uint32_t per_row = (r.width + 3) / 4;
    const std::uint32_t blocks = per_row * ((r.height + 3) / 4);
    std::vector<DrawnFrame> drawn;
    for (std::uint32_t f = 0; f < r.frames; ++f) {
        DrawnFrame frame;
        frame.spec.keyframe = f == 0;
        if (r.palettes && f % 2 == 0) {
            frame.spec.type |= 1;
            append(frame.spec.bytes, smk_palette_chunk(smk_palette_codes(f == 0, rng)));
        }
        for (std::size_t i = 0; i < r.tracks.size(); ++i) {
            frame.spec.type |= static_cast<std::uint8_t>(2u << r.tracks[i].index);
            append(frame.spec.bytes, smk_audio_chunk(smk_track_chunk(r.tracks[i], rng, levels[i])));
        }
        auto weights = r.kind_weights;
        if (f == 0) weights[2] = 0;
        const unsigned total = weights[0] + weights[1] + weights[2] + weights[3];
        for (std::uint32_t b = 0; b < blocks;) {
            unsigned kind = 0;
            for (unsigned roll = rng.next(total); roll >= weights[kind]; ++kind)
                roll -= weights[kind];
            const unsigned code = pick(r.run_codes);
            const std::uint8_t extra = kind == 3 ? pick(solid_colours) : 0;
            Send type_send{Type, smk_type(kind, code, extra), rng.chance(50), 0, 0};
            const std::uint32_t end = std::min(blocks, b + smk_run_length(code));
            unsigned mode = 0;  // N
            if (kind == 1 && r.version == '4') {
                const unsigned all = r.mode_weights[0] + r.mode_weights[1] + r.mode_weights[2];
                for (unsigned roll = rng.next(all); roll >= r.mode_weights[mode]; ++mode)
                    roll -= r.mode_weights[mode];
                // 1: D; 01: P; 00: N
                type_send.mode_bits = mode == 1 ? 1 : mode == 2 ? 2 : 0;
                type_send.mode_length = mode == 1 ? 1 : 2;
            }
            frame.sends.push_back(type_send);
            for (; b < end; ++b) {
                // The chance is drawn before the value, as the videos were always drawn.
                if (kind == 0) {
                    const bool c_cached = rng.chance(30);
                    frame.sends.push_back({MClr, pick(mclr_values), c_cached, 0, 0});
                    const bool m_cached = rng.chance(30);
                    frame.sends.push_back({MMap, pick(mmap_values), m_cached, 0, 0});
                } else if (kind == 1) {
                    const unsigned values = mode == 0 ? 8 : mode == 1 ? 2 : 4;
                    for (unsigned k = 0; k < values; ++k) {
                        const bool cached = rng.chance(20);
                        frame.sends.push_back({Full, pick(full_values), cached, 0, 0});
                    }
                }
            }
        }
        drawn.push_back(std::move(frame));
    }

    // The trees, in file order: balanced over their values, or shaped by how often each
    // leaf is sent (the caches as the decoder keeps them decide which leaves those are).
    const std::array<const std::vector<std::uint16_t>*, 4> tree_values = {
        &mmap_values, &mclr_values, &full_values, &types};
    BitWriter tw;
    std::array<SmkBigCoder, 4> coders;
    if (!r.skewed) {
        for (std::size_t t = 0; t < 4; ++t)
            coders[t] = write_big_coder(tw, *tree_values[t], r.caches);
    } else {
        std::array<std::map<std::uint16_t, std::uint64_t>, 4> counts;
        for (std::size_t t = 0; t < 4; ++t) {
            const auto values = distinct(*tree_values[t]);
            coders[t].escapes = unused_escapes(values);
            coders[t].cache_leaves = r.caches && !values.empty();
            for (const std::uint16_t v : values) counts[t][v] = 1;  // every value has a code
            if (coders[t].cache_leaves)
                for (const std::uint16_t e : coders[t].escapes) counts[t][e] = 1;
        }
        for (const DrawnFrame& frame : drawn) {
            for (SmkBigCoder& c : coders) c.cache = {};
            for (const Send& s : frame.sends)
                ++counts[s.tree][coders[s.tree].symbol(s.value, s.via_cache)];
        }
        for (std::size_t t = 0; t < 4; ++t) {
            coders[t].book = write_weighted_big_tree(tw, counts[t], coders[t].escapes);
            coders[t].cache = {};
        }
    }

    for (DrawnFrame& frame : drawn) {
        for (SmkBigCoder& c : coders) c.cache = {};
        BitWriter w;
        for (const Send& s : frame.sends) {
            coders[s.tree].put(w, s.value, s.via_cache);
            w.bits(s.mode_bits, s.mode_length);
        }
        append(frame.spec.bytes, w.bytes());
        movie.frames.push_back(std::move(frame.spec));
    }
    movie.trees = tw.bytes();
    movie.tree_sizes = {
        smk_tree_size(coders[MMap].book.nodes), smk_tree_size(coders[MClr].book.nodes),
        smk_tree_size(coders[Full].book.nodes), smk_tree_size(coders[Type].book.nodes)};
    return movie;
}

}  // namespace kh::testkit
