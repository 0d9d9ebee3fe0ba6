/*
 * Decodes the MPQ format's Huffman streams, whose code tree changes while it is being read. The
 * first byte of the input picks a table of starting weights; a linked list orders the leaves by
 * weight and pairs them into a first tree, which is then copied into arrays indexed by position
 * for the decoding itself. Each symbol is found by walking from the root, with a small cache of
 * first steps that a generation number keeps in line with the tree's shape. An escape code brings
 * in a byte the tree lacks, an end code finishes the stream, and failures travel back as error
 * values. The node order from heaviest to lightest is what the building, the updates and the child
 * lookup rest on.
 */
#include "formats/mpq_codec/huffman.h"

#include <array>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "base/result.h"
#include "formats/mpq_codec/bit_reader.h"

namespace kh::huffman {
namespace {

// Initial weight of each byte value per data type (the MPQ format's published tables).
constexpr std::array<std::array<std::uint8_t, 256>, 9> kWeights = {{
    // type 0
    {{
        10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2,
    }},
    // type 1
    {{
        84, 22, 22, 13, 12, 8, 6,  5, 6, 5, 6, 3, 4, 4, 3, 5, 14, 11, 20, 19, 19, 9,  11, 6, 5,  4,
        3,  2,  3,  2,  2,  2, 13, 7, 9, 6, 6, 4, 3, 2, 4, 3, 3,  3,  3,  3,  2,  2,  9,  6, 4,  4,
        4,  4,  3,  2,  3,  2, 2,  2, 2, 3, 2, 4, 8, 3, 4, 7, 9,  5,  3,  3,  3,  3,  2,  2, 2,  3,
        2,  2,  3,  2,  2,  2, 2,  2, 2, 2, 2, 1, 1, 1, 2, 1, 2,  2,  6,  10, 8,  8,  6,  7, 4,  3,
        4,  4,  2,  2,  4,  2, 3,  3, 4, 3, 7, 7, 9, 6, 4, 3, 3,  2,  1,  2,  2,  2,  2,  2, 10, 2,
        2,  3,  2,  2,  1,  1, 2,  2, 2, 6, 3, 5, 2, 3, 2, 1, 1,  1,  1,  1,  1,  1,  1,  1, 1,  2,
        3,  1,  1,  1,  2,  1, 1,  1, 1, 1, 1, 2, 4, 4, 4, 7, 9,  8,  12, 2,  1,  1,  1,  1, 1,  1,
        1,  1,  1,  1,  1,  1, 2,  1, 1, 3, 4, 1, 2, 4, 5, 1, 1,  1,  1,  1,  1,  1,  2,  1, 1,  1,
        4,  1,  1,  1,  1,  1, 2,  1, 1, 1, 1, 1, 1, 1, 1, 1, 2,  1,  1,  1,  1,  1,  1,  1, 3,  1,
        1,  1,  1,  1,  1,  1, 2,  1, 1, 1, 1, 1, 1, 2, 2, 1, 1,  2,  2,  2,  6,  75,
    }},
    // type 2
    {{
        0, 0,  0, 0,  0,  0,  0,  0,  0,   3,  39, 0, 0,  35, 0,  0,  0,  0, 0,  0,  0,  0,  0,  0,
        0, 0,  0, 0,  0,  0,  0,  0,  255, 1,  1,  1, 1,  1,  1,  1,  2,  2, 1,  1,  6,  14, 16, 4,
        6, 8,  5, 4,  4,  3,  3,  2,  2,   3,  3,  1, 1,  2,  1,  1,  1,  4, 2,  4,  2,  2,  2,  1,
        1, 4,  1, 1,  2,  3,  3,  2,  3,   1,  3,  6, 4,  1,  1,  1,  1,  1, 1,  2,  1,  2,  1,  1,
        1, 41, 7, 22, 18, 64, 10, 10, 17,  37, 1,  3, 23, 16, 38, 42, 16, 1, 35, 35, 47, 16, 6,  7,
        2, 9,  1, 1,  1,  1,  1,  0,  0,   0,  0,  0, 0,  0,  0,  0,  0,  0, 0,  0,  0,  0,  0,  0,
        0, 0,  0, 0,  0,  0,  0,  0,  0,   0,  0,  0, 0,  0,  0,  0,  0,  0, 0,  0,  0,  0,  0,  0,
        0, 0,  0, 0,  0,  0,  0,  0,  0,   0,  0,  0, 0,  0,  0,  0,  0,  0, 0,  0,  0,  0,  0,  0,
        0, 0,  0, 0,  0,  0,  0,  0,  0,   0,  0,  0, 0,  0,  0,  0,  0,  0, 0,  0,  0,  0,  0,  0,
        0, 0,  0, 0,  0,  0,  0,  0,  0,   0,  0,  0, 0,  0,  0,  0,  0,  0, 0,  0,  0,  0,  0,  0,
        0, 0,  0, 0,  0,  0,  0,  0,  0,   0,  0,  0, 0,  0,  0,  0,
    }},
    // type 3
    {{
        255, 11, 7, 5, 11, 2, 2, 2, 6, 2,  2,  1, 4,  2, 1,  3, 9, 1, 1, 1, 3, 4,  1, 1, 2, 1,
        1,   1,  2, 1, 1,  1, 5, 1, 1, 1,  13, 1, 1,  1, 1,  1, 1, 1, 1, 1, 1, 1,  2, 1, 1, 3,
        1,   1,  1, 1, 1,  1, 1, 2, 1, 1,  1,  1, 10, 4, 2,  1, 6, 3, 2, 1, 1, 1,  1, 1, 3, 1,
        1,   1,  5, 2, 3,  4, 3, 3, 3, 2,  1,  1, 1,  2, 1,  2, 3, 3, 1, 3, 1, 1,  2, 5, 1, 1,
        4,   3,  5, 1, 3,  1, 3, 3, 2, 1,  4,  3, 10, 6, 1,  1, 1, 1, 1, 1, 1, 1,  1, 1, 2, 2,
        1,   10, 2, 5, 1,  1, 2, 7, 2, 23, 1,  5, 1,  1, 14, 1, 1, 1, 1, 1, 1, 1,  1, 1, 1, 1,
        1,   1,  1, 1, 1,  1, 1, 1, 1, 1,  1,  1, 1,  1, 1,  1, 1, 1, 1, 1, 1, 1,  1, 1, 1, 1,
        1,   1,  1, 1, 1,  1, 1, 1, 1, 1,  6,  2, 1,  4, 5,  1, 1, 2, 1, 1, 1, 1,  2, 1, 1, 1,
        1,   1,  1, 1, 1,  1, 1, 1, 1, 1,  1,  1, 1,  1, 1,  1, 1, 1, 1, 1, 1, 1,  1, 1, 7, 1,
        1,   2,  1, 1, 1,  1, 2, 1, 1, 1,  1,  1, 1,  1, 2,  1, 1, 1, 1, 1, 1, 17,
    }},
    // type 4
    {{
        255, 251, 152, 154, 132, 133, 99, 100, 62, 62, 34, 34, 19, 19, 24, 23, 0, 0, 0, 0, 0, 0,
        0,   0,   0,   0,   0,   0,   0,  0,   0,  0,  0,  0,  0,  0,  0,  0,  0, 0, 0, 0, 0, 0,
        0,   0,   0,   0,   0,   0,   0,  0,   0,  0,  0,  0,  0,  0,  0,  0,  0, 0, 0, 0, 0, 0,
        0,   0,   0,   0,   0,   0,   0,  0,   0,  0,  0,  0,  0,  0,  0,  0,  0, 0, 0, 0, 0, 0,
        0,   0,   0,   0,   0,   0,   0,  0,   0,  0,  0,  0,  0,  0,  0,  0,  0, 0, 0, 0, 0, 0,
        0,   0,   0,   0,   0,   0,   0,  0,   0,  0,  0,  0,  0,  0,  0,  0,  0, 0, 0, 0, 0, 0,
        0,   0,   0,   0,   0,   0,   0,  0,   0,  0,  0,  0,  0,  0,  0,  0,  0, 0, 0, 0, 0, 0,
        0,   0,   0,   0,   0,   0,   0,  0,   0,  0,  0,  0,  0,  0,  0,  0,  0, 0, 0, 0, 0, 0,
        0,   0,   0,   0,   0,   0,   0,  0,   0,  0,  0,  0,  0,  0,  0,  0,  0, 0, 0, 0, 0, 0,
        0,   0,   0,   0,   0,   0,   0,  0,   0,  0,  0,  0,  0,  0,  0,  0,  0, 0, 0, 0, 0, 0,
        0,   0,   0,   0,   0,   0,   0,  0,   0,  0,  0,  0,  0,  0,  0,  0,  0, 0, 0, 0, 0, 0,
        0,   0,   0,   0,   0,   0,   0,  0,   0,  0,  0,  0,  0,  0,
    }},
    // type 5
    {{
        255, 241, 157, 158, 154, 155, 154, 151, 147, 147, 140, 142, 134, 136, 128, 130, 124, 124,
        114, 115, 105, 107, 95,  96,  85,  86,  74,  75,  64,  65,  55,  55,  47,  47,  39,  39,
        33,  33,  27,  28,  23,  23,  19,  19,  16,  16,  13,  13,  11,  11,  9,   9,   8,   8,
        7,   7,   6,   5,   5,   4,   4,   4,   25,  24,  0,   0,   0,   0,   0,   0,   0,   0,
        0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
        0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
        0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
        0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
        0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
        0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
        0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
        0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
        0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
        0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
        0,   0,   0,   0,
    }},
    // type 6
    {{
        195, 203, 245, 65,  255, 123, 247, 33, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   0,  0,   0,
        0,   0,   0,   0,   0,   0,   0,   0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   0,  0,   0,
        0,   0,   0,   0,   0,   0,   0,   0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   0,  191, 204,
        242, 64,  253, 124, 247, 34,  0,   0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   0,  0,   0,
        0,   0,   0,   0,   0,   0,   0,   0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   0,  0,   0,
        0,   0,   0,   0,   0,   0,   0,   0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 122, 70, 0,   0,
        0,   0,   0,   0,   0,   0,   0,   0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   0,  0,   0,
        0,   0,   0,   0,   0,   0,   0,   0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   0,  0,   0,
        0,   0,   0,   0,   0,   0,   0,   0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   0,  0,   0,
        0,   0,   0,   0,   0,   0,   0,   0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   0,  0,   0,
        0,   0,   0,   0,   0,   0,   0,   0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   0,  0,   0,
        0,   0,   0,   0,   0,   0,   0,   0,  0, 0, 0, 0, 0, 0,
    }},
    // type 7
    {{
        195, 217, 239, 61, 249, 124, 233, 30,  253, 171, 241, 44,  252, 91,  254, 23,  0,   0,   0,
        0,   0,   0,   0,  0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
        0,   0,   0,   0,  0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
        0,   0,   0,   0,  0,   0,   0,   189, 217, 236, 61,  245, 125, 232, 29,  251, 174, 240, 44,
        251, 92,  255, 24, 0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
        0,   0,   0,   0,  0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
        0,   0,   0,   0,  0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   112, 108, 0,   0,   0,
        0,   0,   0,   0,  0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
        0,   0,   0,   0,  0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
        0,   0,   0,   0,  0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
        0,   0,   0,   0,  0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
        0,   0,   0,   0,  0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
        0,   0,   0,   0,  0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
        0,   0,   0,   0,  0,   0,   0,   0,   0,
    }},
    // type 8
    {{
        186, 197, 218, 51,  227, 109, 216, 24,  229, 148, 218, 35,  223, 74, 209, 16,  238, 175,
        228, 44,  234, 90,  222, 21,  244, 135, 233, 33,  246, 67,  252, 18, 0,   0,   0,   0,
        0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  0,   0,   0,   0,
        0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   176, 199, 216, 51, 227, 107, 214, 24,
        231, 149, 216, 35,  219, 73,  208, 17,  233, 178, 226, 43,  232, 92, 221, 21,  241, 135,
        231, 32,  247, 68,  255, 19,  0,   0,   0,   0,   0,   0,   0,   0,  0,   0,   0,   0,
        0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  0,   0,   0,   0,
        0,   0,   95,  158, 0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  0,   0,   0,   0,
        0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  0,   0,   0,   0,
        0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  0,   0,   0,   0,
        0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  0,   0,   0,   0,
        0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  0,   0,   0,   0,
        0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  0,   0,   0,   0,
        0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  0,   0,   0,   0,
        0,   0,   0,   0,
    }},
}};

// Marks a missing node or link. As the largest 32-bit value it also serves as the head's weight,
// which no real weight reaches.
constexpr std::uint32_t kNone = 0xFFFFFFFF;
constexpr std::uint32_t kHead = 0;        // head of the circular list, never a tree node
// A tree of 256 bytes and the two special codes has 258 leaves and so 257 inner nodes, 515 in all.
// Building a first tree therefore fits whatever the weights are.
constexpr std::uint32_t kPoolSize = 516;  // the head and 515 usable nodes
// The two special codes follow the byte values directly, so a table of 258 entries can find the
// leaf of any symbol.
constexpr std::uint32_t kEndCode = 256;
constexpr std::uint32_t kEscapeCode = 257;
// The number of bits looked up at once; the cache has one entry for each pattern of them, 128 in
// all.
constexpr std::uint32_t kCacheBits = 7;

template <class T>
using Result = std::expected<T, HuffmanError>;

// For the kinds whose message needs no data type; an unknown data type builds its error where the
// type is at hand.
std::unexpected<HuffmanError> fail(HuffmanErrorKind kind) {
    return std::unexpected(HuffmanError{kind});
}

using mpq_codec::BitReader;

// Reads bits that are not a tree code. The reader refills itself when too few are buffered, so an
// empty result means that the input itself has run out.
Result<std::uint32_t> take_bits(BitReader& bits, std::uint32_t n) {
    const auto v = bits.take(n);
    if (!v) return fail(HuffmanErrorKind::UnexpectedEnd);
    return *v;
}

// Where a walk from the root stands after its first bits: the node reached and the bits used to
// get there. The node may be a leaf, or an inner node when the code is longer than the cached
// bits. An entry counts only while its generation equals the tree's.
struct CacheEntry {
    std::uint32_t node = kNone;
    std::uint32_t bits = 0;
    std::uint64_t generation = 0;  // 0: never filled
};

// A node of the first tree. The links are indexes into the pool; next and prev give the order by
// weight, while parent, child and high give the tree, so both structures live in the same nodes.
struct Node {
    std::uint32_t next = kNone;
    std::uint32_t prev = kNone;
    std::uint32_t parent = kNone;
    std::uint32_t child = kNone;  // the lower child
    std::uint32_t high = kNone;   // the higher child, always the lower one's predecessor
    std::uint32_t value = 0;
    std::uint32_t weight = 0;
};

// The first tree of a data type, built as a linked list ordered from the heaviest node
// (the root, at the front) to the lightest; a node's children sit next to each other in it.
class ListTree {
  public:
    // An empty circular list is the head linked to itself, which lets nodes be inserted and
    // unlinked without special cases for the ends.
    ListTree() {
        nodes_[kHead].next = kHead;
        nodes_[kHead].prev = kHead;
        // Heavier than any node, so the scans towards the front stop at the head.
        nodes_[kHead].weight = kNone;
    }

    // Places the leaves first and then joins them in pairs from the light end. For example, leaves
    // of weight 10 and 2 plus the two codes give the order 10, 2, 1, 1. Joining 1 and 1 gives 2,
    // joining the two 2s gives 4, and 4 and 10 give the root, 14. The final order is 14, 10, 4, 2,
    // 2, 1, 1.
    Result<void> build(const std::array<std::uint8_t, 256>& weights) {
        for (std::uint32_t b = 0; b < 256; ++b) {
            // A byte of weight 0 gets no leaf; the stream must bring it in with an escape code
            // before it can have a code of its own.
            if (weights[b] == 0) continue;
            const auto n = KH_TRY(take(b, weights[b]));
            insert_after(kHead, n);
            place(n);
        }
        // Both codes weigh 1, the least weight a leaf has here, so appending them at the back
        // keeps the list in order.
        for (std::uint32_t code : {kEndCode, kEscapeCode}) {
            const auto n = KH_TRY(take(code, 1));
            insert_after(back(), n);
        }
        for (std::uint32_t low = back(); low != kHead;) {
            const std::uint32_t high = nodes_[low].prev;
            // Only one node is left without a partner: the root.
            if (high == kHead) break;
            const auto inner = KH_TRY(take(0, nodes_[low].weight + nodes_[high].weight));
            // The sum is greater than either part, so the new node lands somewhere in front of the
            // pair and cannot come between its two children.
            insert_after(kHead, inner);
            place(inner);
            nodes_[low].parent = inner;
            nodes_[high].parent = inner;
            nodes_[inner].child = low;
            nodes_[inner].high = high;
            // Read after the new node is placed, because that node may now stand right in front of
            // the pair and be due for joining next.
            low = nodes_[high].prev;
        }
        return {};
    }

    const Node& node(std::uint32_t n) const { return nodes_[n]; }
    std::uint32_t front() const { return nodes_[kHead].next; }

  private:
    std::uint32_t back() const { return nodes_[kHead].prev; }

    // Hands out pool nodes in sequence, starting after the head; none is given back. The new node
    // has no links until it is inserted.
    Result<std::uint32_t> take(std::uint32_t value, std::uint32_t weight) {
        if (used_ == kPoolSize) return fail(HuffmanErrorKind::PoolExhausted);
        const std::uint32_t n = used_++;
        nodes_[n] = Node{.value = value, .weight = weight};
        return n;
    }

    // Leaves the links of the node itself as they were, so it has to be inserted again before the
    // list is walked through it.
    void unlink(std::uint32_t n) {
        nodes_[nodes_[n].prev].next = nodes_[n].next;
        nodes_[nodes_[n].next].prev = nodes_[n].prev;
    }

    // Inserting after the head puts the node at the front, and inserting after the back node puts
    // it at the end, since the list closes on itself.
    void insert_after(std::uint32_t where, std::uint32_t n) {
        const std::uint32_t after = nodes_[where].next;
        nodes_[n].prev = where;
        nodes_[n].next = after;
        nodes_[where].next = n;
        nodes_[after].prev = n;
    }

    // A new node stands at the front; unless it is the heaviest so far it moves behind
    // the last node at least as heavy.
    void place(std::uint32_t n) {
        const std::uint32_t w = nodes_[n].weight;
        // A node equal to the heaviest stays in front of it, while one equal to a lighter node
        // goes behind it. Weights 5, 5, 3, 3 thus end up as second 5, first 5, first 3, second 3.
        // The order of equals decides which codes they get, so it must match the encoder's.
        if (w >= largest_) {
            largest_ = w;
            return;
        }
        unlink(n);
        // Starts at the light end. The node itself is already unlinked, so the scan does not meet
        // it.
        std::uint32_t p = back();
        while (nodes_[p].weight < w) p = nodes_[p].prev;
        insert_after(p, n);
    }

    std::array<Node, kPoolSize> nodes_{};
    std::uint32_t used_ = 1;
    std::uint32_t largest_ = 0;
};

// The tree while decoding, held by list position: slot 0 is the head, slots 1 … count_
// run from the heaviest node (the root) to the lightest. Nodes keep their list order in
// arrays, so the scans for a heavier node read neighbouring weights, and the higher child
// of an inner node is always the slot before its lower child. An exchange swaps what two
// slots hold; each slot keeps its parent.
class Tree {
  public:
    // No symbol has a leaf until the first tree is copied in.
    Tree() { of_value_.fill(kNone); }

    // Turns the linked list into slots in two passes: the first numbers the nodes, the second
    // copies them with their links translated. The list is needed only for this and is released on
    // return.
    Result<void> build(const std::array<std::uint8_t, 256>& weights) {
        auto list = std::make_unique<ListTree>();
        KH_TRY(list->build(weights));
        // Maps a pool index to a slot. It has to be complete before any link is translated, as
        // parents lie in front of a node and children behind it.
        std::array<std::uint32_t, kPoolSize> slot_of{};
        std::uint32_t slot = 0;
        for (std::uint32_t n = list->front(); n != kHead; n = list->node(n).next)
            slot_of[n] = ++slot;
        count_ = slot;
        weight_[kHead] = kNone;  // heavier than any node: the scans stop at the head
        for (std::uint32_t n = list->front(); n != kHead; n = list->node(n).next) {
            const Node& node = list->node(n);
            const std::uint32_t at = slot_of[n];
            weight_[at] = node.weight;
            value_[at] = node.value;
            parent_[at] = node.parent == kNone ? kNone : slot_of[node.parent];
            if (node.child == kNone) {
                child_[at] = kNone;
                of_value_[node.value] = at;
            } else {
                child_[at] = slot_of[node.child];
                // The walks and adopt() reach the higher child as the slot before the lower one
                // and store no link to it, so this must hold from the start.
                KH_VERIFY(slot_of[node.high] + 1 == child_[at]);
            }
        }
        return {};
    }

    bool empty() const { return count_ == 0; }

    // A walk's first bits come from the decode cache when its entry is of the tree's
    // current shape.
    Result<std::uint32_t> decode_symbol(BitReader& bits) {
        // Leaves at least 56 bits buffered, or all that remains of the input.
        bits.refill();
        std::uint32_t node = kRoot;
        const std::uint32_t index = bits.peek(kCacheBits);
        CacheEntry& entry = cache_[index];
        // Near the end of the input the missing bits read as zeros, so an entry may match that
        // used more bits than are left. With 3 bits left, an entry of 5 bits is refused and the
        // plain walk below finds the end of the data.
        if (entry.generation == generation_ && entry.bits <= bits.count()) {
            node = entry.node;
            bits.skip(entry.bits);
            if (child_[node] == kNone) return value_[node];
        } else if (bits.count() >= kCacheBits) {
            std::uint32_t used = 0;
            while (child_[node] != kNone && used < kCacheBits) {
                // A 1 bit leads to the higher child, one slot before the lower; a 0 bit leads to
                // the lower.
                node = child_[node] - ((index >> used) & 1);
                ++used;
            }
            // Only the pattern just met is filled in. A leaf two bits deep is shared by 32
            // patterns, and each gets its entry when it first occurs.
            entry = {node, used, generation_};
            bits.skip(used);
        }
        // Finishes codes longer than the cached bits, and does the whole walk when the cache could
        // not be used; at a leaf it returns at once.
        return walk(bits, node);
    }
    // Splits the lightest leaf into itself and a new leaf for `byte` of weight 0.
    Result<void> add_byte(std::uint8_t byte, bool twice) {
        // Two more slots are needed and 515 is the last. When each byte already has a leaf the
        // slots are full, so an escape code fails here.
        if (count_ + 2 >= kPoolSize) return fail(HuffmanErrorKind::PoolExhausted);
        // The split changes the tree's shape even if no exchange follows, so the cached walks are
        // dropped.
        ++generation_;
        // The last slot holds the lightest node, and it is a leaf because children stand behind
        // their parent.
        const std::uint32_t split = count_;
        const std::uint32_t old_leaf = count_ + 1;
        const std::uint32_t new_leaf = count_ + 2;
        count_ += 2;
        // Copies the symbol down before the split slot becomes an inner node, and points the
        // symbol's lookup at its new slot. A leaf of weight 0 beside it leaves the parent's weight
        // equal to the sum of its children.
        set_leaf(old_leaf, value_[split], weight_[split], split);
        set_leaf(new_leaf, byte, 0, split);
        // The new leaf is the lower child; the old one sits in the slot before it, as the walks
        // expect.
        child_[split] = new_leaf;
        increase(new_leaf);
        // The leaf is looked up again because an exchange can move a symbol to another slot.
        if (twice) increase(of_value_[byte]);
        return {};
    }

    // A byte without a leaf would leave the tree as it is. The caller passes a byte it has just
    // decoded or added, so there is one.
    void increase_byte(std::uint8_t byte) { increase(of_value_[byte]); }

  private:
    static constexpr std::uint32_t kRoot = 1;

    void set_leaf(std::uint32_t at, std::uint32_t value, std::uint32_t weight,
                  std::uint32_t parent) {
        value_[at] = value;
        weight_[at] = weight;
        parent_[at] = parent;
        child_[at] = kNone;
        of_value_[value] = at;
    }

    // Walks from `node` down to a leaf, a bit at a time, over the buffered bits; refills
    // only when a walk outlasts them.
    Result<std::uint32_t> walk(BitReader& bits, std::uint32_t node) {
        // Each round uses up the buffered bits or ends at a leaf, so a code longer than the buffer
        // is followed across refills.
        while (child_[node] != kNone) {
            const std::uint32_t count = bits.count();
            if (count == 0) {
                bits.refill();
                // Nothing is left after a refill, so the input ended in the middle of a code.
                if (bits.count() == 0) return fail(HuffmanErrorKind::UnexpectedEnd);
                continue;
            }
            const std::uint64_t window = bits.peek64();
            std::uint32_t used = 0;
            while (used < count && child_[node] != kNone) {
                node = child_[node] - (static_cast<std::uint32_t>(window >> used) & 1);
                ++used;
            }
            bits.skip(used);
        }
        return value_[node];
    }

    // Each node from `n` up to the root gains a unit of weight, first changing places
    // with the frontmost node of its old weight. Weights alone do not shape the walks:
    // only an exchange makes the cache stale.
    void increase(std::uint32_t n) {
        // Carries on from the slot the node has moved to, since the parent belongs to the slot.
        // The root has no parent and ends the loop.
        for (; n != kNone; n = parent_[n]) {
            // Suppose slot 6 weighs 2 and slots 7, 8 and 9 weigh 1. Raising slot 9 to 2 makes the
            // scan pass 8 and 7 and stop at 6, so slots 9 and 7 are exchanged and the weights read
            // 2, 2, 1, 1: still in order. The parent of slot 7 is raised next.
            const std::uint32_t w = ++weight_[n];
            std::uint32_t p = n - 1;
            while (weight_[p] < w) --p;
            const std::uint32_t target = p + 1;
            // A node already in front of its equals stays put, and the cached walks remain valid.
            if (target != n) {
                exchange(n, target);
                n = target;
            }
        }
    }

    // Swaps what two slots hold; the children of each now name it as their parent.
    void exchange(std::uint32_t a, std::uint32_t b) {
        // Moves whole subtrees to other codes, so a cached walk could now end at the wrong node.
        ++generation_;
        std::swap(weight_[a], weight_[b]);
        std::swap(value_[a], value_[b]);
        std::swap(child_[a], child_[b]);
        adopt(a);
        adopt(b);
    }

    // Renews the links that point back at a slot after its contents changed: the symbol lookup for
    // a leaf, the parent of both children for an inner node.
    void adopt(std::uint32_t at) {
        const std::uint32_t c = child_[at];
        if (c == kNone) {
            of_value_[value_[at]] = at;
        } else {
            parent_[c] = at;
            parent_[c - 1] = at;
        }
    }

    // These four arrays are indexed by slot and together describe one node. Weights never increase
    // from slot 1 onwards between updates.
    std::array<std::uint32_t, kPoolSize> weight_{};
    std::array<std::uint32_t, kPoolSize> parent_{};
    std::array<std::uint32_t, kPoolSize> child_{};  // the lower child; kNone for a leaf
    // Meaningful for leaves; an inner node's entry is not read as a symbol.
    std::array<std::uint32_t, kPoolSize> value_{};
    // The slot of each symbol's leaf, or kNone; indexed by byte value or special code.
    std::array<std::uint32_t, 258> of_value_{};
    std::array<CacheEntry, 1u << kCacheBits> cache_{};
    // Slots in use, not counting the head; also the index of the lightest node.
    std::uint32_t count_ = 0;
    // Starts above the 0 of an unfilled cache entry, so such an entry cannot match.
    std::uint64_t generation_ = 1;
};

}  // namespace

std::string message(const HuffmanError& e) {
    switch (e.kind) {
        case HuffmanErrorKind::UnexpectedEnd:
            return "huffman: unexpected end of data";
        case HuffmanErrorKind::UnknownDataType:
            return fmt::format("huffman: unknown data type {}", e.data_type);
        case HuffmanErrorKind::EmptyTree:
            return "huffman: empty tree";
        case HuffmanErrorKind::PoolExhausted:
            return "huffman: tree item pool exhausted";
    }
    // Reached only by a value outside the listed kinds.
    return "huffman: ?";
}

// Decodes until the end code or until a further byte would pass the limit; both count as success.
// Input that runs out before either is an error, and the bytes decoded so far are not returned.
std::expected<std::vector<std::uint8_t>, HuffmanError> decode(std::span<const std::uint8_t> in,
                                                              std::size_t limit) {
    if (in.empty()) return fail(HuffmanErrorKind::UnexpectedEnd);
    const std::uint8_t data_type = in[0];
    // The low four bits choose one of the nine tables, so 9 to 15 are refused. The error carries
    // the whole byte: 0x19 is reported as 25.
    if ((data_type & 0x0F) >= kWeights.size()) {
        return std::unexpected(HuffmanError{HuffmanErrorKind::UnknownDataType, data_type});
    }
    // Type 0 adapts at every byte; the others only when a new byte joins the tree.
    const bool adaptive = data_type == 0;

    Tree tree;
    KH_TRY(tree.build(kWeights[data_type & 0x0F]));
    BitReader bits(in.subspan(1));
    std::vector<std::uint8_t> out;
    // Each output byte takes at least one bit, so eight times the input size is as much as can
    // come out. A large limit with a small input reserves little.
    out.reserve(std::min<std::size_t>(limit, in.size() * 8));
    // Nodes are never taken out, so a tree that is not empty now never will be.
    if (tree.empty()) return fail(HuffmanErrorKind::EmptyTree);
    for (;;) {
        std::uint32_t symbol = KH_TRY(tree.decode_symbol(bits));
        if (symbol == kEndCode) break;
        if (symbol == kEscapeCode) {
            // The new byte follows the escape code as eight plain bits.
            symbol = KH_TRY(take_bits(bits, 8));
            // A new byte ends up with weight 2 in either case: type 0 raises it once here and once
            // more at the bottom of the loop, while the other types raise it twice here.
            KH_TRY(tree.add_byte(static_cast<std::uint8_t>(symbol), !adaptive));
        }
        // Tested after a symbol is decoded, so with a limit of 3 a fourth symbol is still read. If
        // that is the end code the loop has already stopped; a further byte is dropped.
        if (out.size() >= limit) break;
        out.push_back(static_cast<std::uint8_t>(symbol));
        // Comes after the byte's own code has been read, so the changed weights affect the codes
        // that follow it.
        if (adaptive) tree.increase_byte(static_cast<std::uint8_t>(symbol));
    }
    return out;
}

}  // namespace kh::huffman
