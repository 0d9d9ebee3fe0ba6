#include "formats/smk_codec.h"

#include <algorithm>

#include "base/le.h"

namespace kh::smk {

namespace {

// Look-up widths: big trees are decoded millions of times per video, byte trees are built
// for every audio chunk and kept small.
constexpr unsigned kBigShortcutBits = 12;
constexpr unsigned kByteShortcutBits = 8;

struct Built {
    std::vector<SmkNode> nodes;
    std::uint32_t depth = 0;  // of the deepest leaf
};

// Reads one node of a tree shape in pre-order: bit 1 is a branch followed by its left and
// right subtrees, bit 0 a leaf whose payload `leaf` reads.
template <class Leaf>
Result<std::uint32_t> read_node(SmkBits& in, Built& tree, std::uint32_t depth, Leaf& leaf) {
    if (depth > kMaxTreeDepth || tree.nodes.size() > kMaxTreeNodes) {
        return std::unexpected(SmkError::invalid(SmkFault::TreeTooLarge));
    }
    const bool branch = KH_TRY(in.bit());
    const auto index = static_cast<std::uint32_t>(tree.nodes.size());
    if (!branch) {
        SmkNode node;
        KH_TRY(leaf(in, node));
        tree.nodes.push_back(node);
        tree.depth = std::max(tree.depth, depth);
        return index;
    }
    tree.nodes.push_back(SmkNode{.kind = SmkNodeKind::Branch});
    const std::uint32_t left = KH_TRY(read_node(in, tree, depth + 1, leaf));
    const std::uint32_t right = KH_TRY(read_node(in, tree, depth + 1, leaf));
    tree.nodes[index].left = left;
    tree.nodes[index].right = right;
    return index;
}

template <class Leaf>
Result<Built> read_shape(SmkBits& in, Leaf leaf) {
    Built tree;
    KH_TRY(read_node(in, tree, 0, leaf));
    return tree;
}

std::int16_t from_u8(std::uint8_t v) { return static_cast<std::int16_t>((v - 128) * 256); }

std::vector<std::int16_t> decode_plain(std::span<const std::uint8_t> chunk, std::uint8_t bits) {
    std::vector<std::int16_t> out;
    if (bits == 16) {
        out.reserve(chunk.size() / 2);
        for (std::size_t i = 0; i + 1 < chunk.size(); i += 2) {
            out.push_back(static_cast<std::int16_t>(chunk[i] | chunk[i + 1] << 8));
        }
    } else {
        out.reserve(chunk.size());
        for (std::uint8_t b : chunk) out.push_back(from_u8(b));
    }
    return out;
}

Result<std::vector<std::int16_t>> decode_packed(std::span<const std::uint8_t> chunk,
                                                std::uint32_t max_samples) {
    if (chunk.size() < 5) return std::unexpected(SmkError::truncated());
    const std::uint32_t unpacked = le::u32(chunk, 0);
    SmkBits in(chunk.subspan(4));
    const bool present = KH_TRY(in.bit());
    const bool stereo = KH_TRY(in.bit());
    const bool wide = KH_TRY(in.bit());
    if (!present) return std::vector<std::int16_t>{};

    const unsigned channels = stereo ? 2 : 1;
    std::array<SmkByteTree, 4> trees;  // 16-bit: low, high per channel; 8-bit: one per channel
    const unsigned per_channel = wide ? 2 : 1;
    for (unsigned i = 0; i < per_channel * channels; ++i)
        trees[i] = KH_TRY(SmkByteTree::read_audio(in));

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

    std::vector<std::int16_t> out;
    out.reserve(samples + channels);
    const auto emit = [&](unsigned ch) {
        out.push_back(wide ? static_cast<std::int16_t>(value[ch])
                           : from_u8(static_cast<std::uint8_t>(value[ch])));
    };
    for (unsigned ch = 0; ch < channels; ++ch) emit(ch);
    while (out.size() < samples) {
        for (unsigned ch = 0; ch < channels; ++ch) {
            if (wide) {
                const std::uint8_t lo = KH_TRY(trees[2 * ch].decode(in));
                const std::uint8_t hi = KH_TRY(trees[2 * ch + 1].decode(in));
                value[ch] = static_cast<std::uint16_t>(value[ch] + (lo | hi << 8));
            } else {
                value[ch] = static_cast<std::uint8_t>(value[ch] + KH_TRY(trees[ch].decode(in)));
            }
            emit(ch);
        }
    }
    out.resize(std::min<std::uint64_t>(out.size(), samples));
    return out;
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

void Shortcut::build(std::span<const SmkNode> nodes, std::uint32_t depth, unsigned max_bits) {
    bits_ = std::min<unsigned>(depth, max_bits);
    entries_.assign(bits_ == 0 ? 0 : std::size_t{1} << bits_, 0);
    if (bits_ == 0) return;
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
            // Every look-up index whose low `depth` bits spell this path lands here.
            const std::uint32_t payload = n.kind == SmkNodeKind::Branch  ? p.node
                                          : n.kind == SmkNodeKind::Cache ? n.slot
                                                                         : n.value;
            const std::uint32_t e =
                static_cast<std::uint32_t>(n.kind) << 30 | payload << 5 | p.depth;
            for (std::size_t i = p.path; i < entries_.size(); i += std::size_t{1} << p.depth) {
                entries_[i] = e;
            }
            continue;
        }
        KH_VERIFY(top + 2 <= stack.size());
        stack[top++] = {n.right, p.depth + 1, p.path | std::uint32_t{1} << p.depth};
        stack[top++] = {n.left, p.depth + 1, p.path};
    }
}

}  // namespace detail

Result<SmkByteTree> SmkByteTree::read_shape_of(SmkBits& in) {
    SmkByteTree tree;
    auto built = KH_TRY(read_shape(in, [](SmkBits& bits, SmkNode& node) -> Result<void> {
        node.value = static_cast<std::uint16_t>(KH_TRY(bits.bits(8)));
        return {};
    }));
    tree.nodes_ = std::move(built.nodes);
    tree.shortcut_.build(tree.nodes_, built.depth, kByteShortcutBits);
    KH_TRY(in.bit());  // closing bit, unused
    return tree;
}

// Real files store an absent tree as its flag bit alone.
Result<SmkByteTree> SmkByteTree::read(SmkBits& in) {
    if (!KH_TRY(in.bit())) return SmkByteTree{};
    return read_shape_of(in);
}

// Encoders always store audio trees; their flag bit carries nothing.
Result<SmkByteTree> SmkByteTree::read_audio(SmkBits& in) {
    KH_TRY(in.bit());
    return read_shape_of(in);
}

// An absent tree is its flag bit alone, as for byte trees.
Result<SmkTree> SmkTree::read(SmkBits& in) {
    SmkTree tree;
    if (!KH_TRY(in.bit())) return tree;
    const SmkByteTree low = KH_TRY(SmkByteTree::read(in));
    const SmkByteTree high = KH_TRY(SmkByteTree::read(in));
    std::array<std::uint16_t, 3> escapes{};
    for (auto& e : escapes) e = static_cast<std::uint16_t>(KH_TRY(in.bits(16)));
    auto built = KH_TRY(read_shape(in, [&](SmkBits& bits, SmkNode& node) -> Result<void> {
        const std::uint8_t lo = KH_TRY(low.decode(bits));
        const std::uint8_t hi = KH_TRY(high.decode(bits));
        node.value = static_cast<std::uint16_t>(hi << 8 | lo);
        for (std::uint8_t slot = 0; slot < 3; ++slot) {
            if (node.value == escapes[slot]) {
                node = SmkNode{.kind = SmkNodeKind::Cache, .slot = slot};
                break;
            }
        }
        return {};
    }));
    tree.nodes_ = std::move(built.nodes);
    tree.shortcut_.build(tree.nodes_, built.depth, kBigShortcutBits);
    KH_TRY(in.bit());  // closing bit, unused
    return tree;
}

Result<std::vector<std::int16_t>> decode_audio_chunk(std::span<const std::uint8_t> chunk,
                                                     std::uint8_t bits, bool compressed,
                                                     std::uint32_t max_samples) {
    if (!compressed) return decode_plain(chunk, bits);
    return decode_packed(chunk, max_samples);
}

}  // namespace kh::smk
