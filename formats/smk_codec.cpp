#include "formats/smk_codec.h"

#include <algorithm>
#include <bit>

#include "base/le.h"

namespace kh::smk {

namespace {

// Look-up widths: big trees are decoded millions of times per video (16 bits covers every
// code of a tree of all 65,536 values), byte trees are built for every audio chunk and
// have at most 256 leaves.
constexpr unsigned kBigShortcutBits = 16;
constexpr unsigned kByteShortcutBits = 8;
static_assert(kBigShortcutBits <= 16, "the walks of a shortcut are numbered in 16 bits");
static_assert(4 * kByteShortcutBits <= 57, "four byte codes fit one look at the bits");

// Reads a tree shape in pre-order into `nodes` (its storage reused): bit 1 is a branch,
// followed by its left subtree (so the left child is the next node) and its right subtree;
// bit 0 a leaf whose node `leaf` reads. Without recursion, and with the bits read
// unchecked and the end checked once. Gives the depth of the deepest leaf.
template <class Leaf>
Result<std::uint32_t> read_shape(SmkBits& in, std::vector<SmkNode>& nodes, Leaf leaf) {
    struct Pending {
        std::uint32_t branch, depth;  // a branch whose right child is next, at `depth`
    };
    std::array<Pending, kMaxTreeDepth + 1> pending;
    std::size_t top = 0;
    nodes.clear();
    std::uint32_t depth = 0;
    std::uint32_t deepest = 0;
    for (;;) {
        if (depth > kMaxTreeDepth || nodes.size() > kMaxTreeNodes) {
            if (in.overrun()) return std::unexpected(SmkError::truncated());
            return std::unexpected(SmkError::invalid(SmkFault::TreeTooLarge));
        }
        const auto index = static_cast<std::uint32_t>(nodes.size());
        const bool branch = in.peek(1) != 0;
        in.skip(1);
        if (branch) {
            nodes.push_back(SmkNode{.kind = SmkNodeKind::Branch, .left = index + 1});
            pending[top++] = {index, depth + 1};
            ++depth;
            continue;
        }
        nodes.push_back(leaf(in));
        deepest = std::max(deepest, depth);
        if (top == 0) break;
        const Pending next = pending[--top];
        nodes[next.branch].right = static_cast<std::uint32_t>(nodes.size());
        depth = next.depth;
    }
    if (in.overrun()) return std::unexpected(SmkError::truncated());
    return deepest;
}

std::int16_t from_u8(std::uint8_t v) { return static_cast<std::int16_t>((v - 128) * 256); }

void decode_plain(std::span<const std::uint8_t> chunk, std::uint8_t bits,
                  std::vector<std::int16_t>& out) {
    if (bits == 16) {
        for (std::size_t i = 0; i + 1 < chunk.size(); i += 2) {
            out.push_back(static_cast<std::int16_t>(chunk[i] | chunk[i + 1] << 8));
        }
    } else {
        for (std::uint8_t b : chunk) out.push_back(from_u8(b));
    }
}

// One symbol of each of four byte trees in order, from one look at the bits when every code
// is within its shortcut (at most 8 bits each, 32 in all), else one at a time.
KH_SMK_INLINE std::array<std::uint8_t, 4> decode_four(const std::array<SmkByteTree, 4>& trees,
                                                      SmkBits& in) {
    using detail::Shortcut;
    std::uint64_t bits = in.window64();
    std::array<detail::ShortcutEntry, 4> e;
    unsigned length = 0;
    bool walks = false;
    for (std::size_t i = 0; i < 4; ++i) {
        e[i] = trees[i].shortcut().entry(bits);
        bits >>= Shortcut::length(e[i]);
        length += Shortcut::length(e[i]);
        walks |= Shortcut::walks_on(e[i]);
    }
    std::array<std::uint8_t, 4> out;
    if (!walks) [[likely]] {
        in.skip(length);
        for (std::size_t i = 0; i < 4; ++i) out[i] = trees[i].take(Shortcut::leaf(e[i]));
        return out;
    }
    for (std::size_t i = 0; i < 4; ++i) out[i] = trees[i].decode_fast(in);
    return out;
}

// The samples after the first values, one step of every channel at a time, into `out`
// from `at` up to `samples` (with room for one more step). False when the bits run out.
template <bool Wide, unsigned Channels>
bool decode_steps(SmkBits& in, const std::array<SmkByteTree, 4>& trees,
                  std::array<std::uint16_t, 2> value, std::int16_t* out, std::uint64_t at,
                  std::uint64_t samples) {
    while (at < samples) {
        if constexpr (Wide && Channels == 2) {
            const auto [lo0, hi0, lo1, hi1] = decode_four(trees, in);
            value[0] = static_cast<std::uint16_t>(value[0] + (lo0 | hi0 << 8));
            value[1] = static_cast<std::uint16_t>(value[1] + (lo1 | hi1 << 8));
            out[at] = static_cast<std::int16_t>(value[0]);
            out[at + 1] = static_cast<std::int16_t>(value[1]);
        } else if constexpr (!Wide && Channels == 2) {
            const auto [left, right] = decode_pair(trees[0], trees[1], in);
            value[0] = static_cast<std::uint8_t>(value[0] + left);
            value[1] = static_cast<std::uint8_t>(value[1] + right);
            out[at] = from_u8(static_cast<std::uint8_t>(value[0]));
            out[at + 1] = from_u8(static_cast<std::uint8_t>(value[1]));
        } else {
            for (unsigned ch = 0; ch < Channels; ++ch) {
                if constexpr (Wide) {
                    const auto [lo, hi] = decode_pair(trees[2 * ch], trees[2 * ch + 1], in);
                    value[ch] = static_cast<std::uint16_t>(value[ch] + (lo | hi << 8));
                    out[at + ch] = static_cast<std::int16_t>(value[ch]);
                } else {
                    value[ch] = static_cast<std::uint8_t>(value[ch] + trees[ch].decode_fast(in));
                    out[at + ch] = from_u8(static_cast<std::uint8_t>(value[ch]));
                }
            }
        }
        at += Channels;
        if (in.overrun()) return false;
    }
    return true;
}

Result<void> decode_packed(std::span<const std::uint8_t> chunk, std::uint32_t max_samples,
                           AudioTrees& trees, std::vector<std::int16_t>& out) {
    if (chunk.size() < 5) return std::unexpected(SmkError::truncated());
    const std::uint32_t unpacked = le::u32(chunk, 0);
    SmkBits in(chunk.subspan(4));
    const bool present = KH_TRY(in.bit());
    const bool stereo = KH_TRY(in.bit());
    const bool wide = KH_TRY(in.bit());
    if (!present) return {};

    const unsigned channels = stereo ? 2 : 1;
    // 16-bit: low, high per channel; 8-bit: one per channel.
    const unsigned per_channel = wide ? 2 : 1;
    for (unsigned i = 0; i < per_channel * channels; ++i)
        KH_TRY(SmkByteTree::read_audio(in, trees.trees[i]));

    const std::uint64_t samples = wide ? unpacked / 2 : unpacked;
    // Trees of one leaf give samples without reading bits, so only the header bounds a chunk.
    if (samples > kMaxChunkSamples || samples > max_samples) {
        return std::unexpected(SmkError::invalid(SmkFault::AudioTooLarge));
    }

    std::array<std::uint16_t, 2> value{};
    for (unsigned ch = channels; ch-- > 0;) {
        if (wide) {
            const std::uint32_t hi = KH_TRY(in.bits(8));
            const std::uint32_t lo = KH_TRY(in.bits(8));
            value[ch] = static_cast<std::uint16_t>(hi << 8 | lo);
        } else {
            value[ch] = static_cast<std::uint16_t>(KH_TRY(in.bits(8)));
        }
    }

    // Room for the first values and for a whole last step.
    const std::size_t base = out.size();
    out.resize(base + std::max<std::uint64_t>(samples, channels) + channels);
    std::int16_t* at = out.data() + base;
    for (unsigned ch = 0; ch < channels; ++ch) {
        at[ch] = wide ? static_cast<std::int16_t>(value[ch])
                      : from_u8(static_cast<std::uint8_t>(value[ch]));
    }
    const auto& t = trees.trees;
    const bool whole = wide     ? stereo ? decode_steps<true, 2>(in, t, value, at, 2, samples)
                                         : decode_steps<true, 1>(in, t, value, at, 1, samples)
                           : stereo ? decode_steps<false, 2>(in, t, value, at, 2, samples)
                                : decode_steps<false, 1>(in, t, value, at, 1, samples);
    out.resize(whole ? base + samples : base);  // no partial samples
    if (!whole) return std::unexpected(SmkError::truncated());
    return {};
}

}  // namespace

std::string_view message(SmkError e) {
    switch (e.kind) {
        case SmkErrorKind::NotSmk:
            return "not a Smacker video";
        case SmkErrorKind::Truncated:
            return "truncated";
        case SmkErrorKind::Invalid:
            break;
    }
    switch (e.fault) {
        case SmkFault::None:
            break;
        case SmkFault::TreeTooLarge:
            return "tree too large";
        case SmkFault::EscapeInByteTree:
            return "escape in byte tree";
        case SmkFault::AudioTooLarge:
            return "audio too large";
        case SmkFault::ImplausibleDimensions:
            return "implausible dimensions";
        case SmkFault::ImplausibleFrameCount:
            return "implausible frame count";
        case SmkFault::PaletteChunkSize:
            return "palette chunk size";
        case SmkFault::AudioChunkSize:
            return "audio chunk size";
        case SmkFault::PaletteCopyRange:
            return "palette copy range";
        case SmkFault::PaletteOverrun:
            return "palette overrun";
    }
    return "invalid";
}

namespace detail {

namespace {

Leaf leaf_of(const SmkNode& n) {
    if (n.kind == SmkNodeKind::Cache) return Leaf{n.slot, 0};
    return Leaf{kValuePick, n.value};
}

}  // namespace

void Shortcut::build(std::span<const SmkNode> nodes, std::uint32_t depth, unsigned max_bits) {
    walks_.clear();
    if (nodes.empty()) {
        bits_ = 0;
        mask_ = 0;
        meta_.assign(1, kValueLeaf);
        values_.assign(1, 0);
        return;
    }
    // No wider than four entries per node, so that a sparse deep tree keeps a small table.
    const auto fit = static_cast<unsigned>(std::bit_width(4 * nodes.size()) - 1);
    bits_ = std::min({static_cast<unsigned>(std::min<std::uint32_t>(depth, 31)), max_bits, fit});
    mask_ = (std::uint32_t{1} << bits_) - 1;
    meta_.assign(std::size_t{1} << bits_, 0);
    values_.assign(std::size_t{1} << bits_, 0);
    struct Pending {
        std::uint32_t node, depth, path;
    };
    // Depth first; at most one pending right child per level.
    std::array<Pending, 32> stack;
    std::size_t top = 0;
    stack[top++] = {0, 0, 0};
    while (top > 0) {
        const Pending p = stack[--top];
        const SmkNode& n = nodes[p.node];
        if (n.kind != SmkNodeKind::Branch || p.depth == bits_) {
            // Every look-up index whose low `depth` bits spell this path lands here. There
            // are at most 2^16 entries, so the walks' numbers fit a value.
            const Leaf leaf = leaf_of(n);
            const bool walk = n.kind == SmkNodeKind::Branch;
            if (walk) walks_.push_back(p.node);
            const auto meta =
                static_cast<std::uint8_t>((walk ? kWalkOn : leaf.pick << 5) | p.depth);
            const auto value =
                static_cast<std::uint16_t>(walk ? walks_.size() - 1 : std::size_t{leaf.value});
            for (std::size_t i = p.path; i < meta_.size(); i += std::size_t{1} << p.depth) {
                meta_[i] = meta;
                values_[i] = value;
            }
            continue;
        }
        KH_VERIFY(top + 2 <= stack.size());
        stack[top++] = {n.right, p.depth + 1, p.path | std::uint32_t{1} << p.depth};
        stack[top++] = {n.left, p.depth + 1, p.path};
    }
}

Leaf Shortcut::walk_deep(const SmkNode* nodes, SmkBits& in, std::uint32_t n) {
    while (nodes[n].kind == SmkNodeKind::Branch) {
        const bool b = in.peek(1) != 0;
        in.skip(1);
        n = b ? nodes[n].right : nodes[n].left;
    }
    return leaf_of(nodes[n]);
}

}  // namespace detail

Result<void> SmkByteTree::read_shape_of(SmkBits& in, SmkByteTree& tree) {
    const std::uint32_t depth = KH_TRY(read_shape(in, tree.nodes_, [](SmkBits& bits) {
        const auto value = static_cast<std::uint16_t>(bits.peek(8));
        bits.skip(8);
        return SmkNode{.value = value};
    }));
    tree.shortcut_.build(tree.nodes_, depth, kByteShortcutBits);
    KH_TRY(in.bit());  // closing bit, unused
    return {};
}

// Real files store an absent tree as its flag bit alone.
Result<SmkByteTree> SmkByteTree::read(SmkBits& in) {
    SmkByteTree tree;
    if (KH_TRY(in.bit())) KH_TRY(read_shape_of(in, tree));
    return tree;
}

// Encoders always store audio trees; their flag bit carries nothing.
Result<SmkByteTree> SmkByteTree::read_audio(SmkBits& in) {
    SmkByteTree tree;
    KH_TRY(read_audio(in, tree));
    return tree;
}

Result<void> SmkByteTree::read_audio(SmkBits& in, SmkByteTree& into) {
    KH_TRY(in.bit());
    return read_shape_of(in, into);
}

// An absent tree is its flag bit alone, as for byte trees.
Result<SmkTree> SmkTree::read(SmkBits& in) {
    SmkTree tree;
    if (!KH_TRY(in.bit())) return tree;
    const SmkByteTree low = KH_TRY(SmkByteTree::read(in));
    const SmkByteTree high = KH_TRY(SmkByteTree::read(in));
    std::array<std::uint16_t, 3> escapes{};
    for (auto& e : escapes) e = static_cast<std::uint16_t>(KH_TRY(in.bits(16)));
    // Byte trees hold value leaves only.
    const std::uint32_t depth = KH_TRY(read_shape(in, tree.nodes_, [&](SmkBits& bits) {
        const std::uint8_t lo = low.decode_fast(bits);
        const std::uint8_t hi = high.decode_fast(bits);
        const auto value = static_cast<std::uint16_t>(hi << 8 | lo);
        for (std::uint8_t slot = 0; slot < 3; ++slot) {
            if (value == escapes[slot]) return SmkNode{.kind = SmkNodeKind::Cache, .slot = slot};
        }
        return SmkNode{.value = value};
    }));
    tree.shortcut_.build(tree.nodes_, depth, kBigShortcutBits);
    KH_TRY(in.bit());  // closing bit, unused
    return tree;
}

Result<void> decode_audio_chunk(std::span<const std::uint8_t> chunk, std::uint8_t bits,
                                bool compressed, std::uint32_t max_samples, AudioTrees& trees,
                                std::vector<std::int16_t>& out) {
    if (!compressed) {
        decode_plain(chunk, bits, out);
        return {};
    }
    return decode_packed(chunk, max_samples, trees, out);
}

Result<std::vector<std::int16_t>> decode_audio_chunk(std::span<const std::uint8_t> chunk,
                                                     std::uint8_t bits, bool compressed,
                                                     std::uint32_t max_samples) {
    AudioTrees trees;
    std::vector<std::int16_t> out;
    KH_TRY(decode_audio_chunk(chunk, bits, compressed, max_samples, trees, out));
    return out;
}

}  // namespace kh::smk
