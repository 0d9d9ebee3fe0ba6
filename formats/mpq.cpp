#include "formats/mpq.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <fmt/format.h>

#include "base/le.h"
#include "base/result.h"
#include "formats/mpq_codec/adpcm.h"
#include "formats/mpq_codec/explode.h"
#include "formats/mpq_codec/huffman.h"

namespace kh::mpq {
namespace {

constexpr std::uint32_t kMagic = 0x1A51504D;  // "MPQ" and 0x1A
constexpr std::size_t kHeaderSize = 32;
constexpr std::uint64_t kHeaderStep = 512;
// The header scan reads this much at a time rather than one probe per step.
constexpr std::size_t kScanChunk = 256 * 1024;
// A shift of 55 or more would push the sector size past 64 bits.
constexpr std::uint32_t kMaxSectorShift = 54;
constexpr std::uint32_t kEmptySlot = 0xFFFFFFFF;
constexpr std::uint32_t kDeletedSlot = 0xFFFFFFFE;
constexpr std::size_t kEntrySize = 16;
// Output reserved up front is bounded by a multiple of the stored bytes, so a block claiming
// a huge file size allocates only as its data really grows.
constexpr std::uint64_t kMaxReserveRatio = 64;
// The most memory an archive keeps for reading blocks between reads.
constexpr std::size_t kKeptBlockBuffer = 4u << 20;

// The format's encryption table: five groups of 256 words, made by its published procedure.
// Group 0 hashes table positions, 1 and 2 the names, 3 file keys, 4 decryption.
constexpr std::array<std::array<std::uint32_t, 256>, 5> make_crypt_table() {
    std::array<std::array<std::uint32_t, 256>, 5> table{};
    std::uint32_t seed = 0x00100001;
    for (std::size_t i = 0; i < 256; ++i) {
        for (std::size_t g = 0; g < 5; ++g) {
            seed = (seed * 125 + 3) % 0x2AAAAB;
            const std::uint32_t a = seed & 0xFFFF;
            seed = (seed * 125 + 3) % 0x2AAAAB;
            const std::uint32_t b = seed & 0xFFFF;
            table[g][i] = (a << 16) | b;
        }
    }
    return table;
}
constexpr auto kCryptTable = make_crypt_table();
// The decryption's table terms with the 3 each word adds.
constexpr auto kDecryptTerms = [] {
    std::array<std::uint32_t, 256> terms{};
    for (std::size_t i = 0; i < 256; ++i) terms[i] = kCryptTable[4][i] + 3;
    return terms;
}();

template <class T>
Result<T> io(IoResult<T> r) {
    if (!r) return std::unexpected(MpqError::io_error(r.error()));
    if constexpr (!std::is_void_v<T>) {
        return std::move(*r);
    } else {
        return {};
    }
}

// Reads bytes.size() bytes at `position` of a stream of `length` bytes.
Result<void> read_at(Stream& stream, std::uint64_t length, std::uint64_t position,
                     std::span<std::uint8_t> bytes) {
    if (position > length || bytes.size() > length - position) {
        return std::unexpected(MpqError::io_error(unexpected_end_of_file()));
    }
    KH_TRY(io(stream.seek(position)));
    return io(read_exact(stream, bytes));
}

// Reads `size` bytes at `position` into `out`; a range past the end fails before anything
// is allocated.
template <class Bytes>
Result<void> read_range(Stream& stream, std::uint64_t length, std::uint64_t position,
                        std::uint64_t size, Bytes& out) {
    if (position > length || size > length - position) {
        return std::unexpected(MpqError::io_error(unexpected_end_of_file()));
    }
    out.resize(static_cast<std::size_t>(size));
    return read_at(stream, length, position, out);
}

struct Header {
    std::uint64_t offset = 0;
    std::array<std::uint8_t, kHeaderSize> bytes{};
    std::uint32_t u32(std::size_t at) const { return le::u32(bytes, at); }
};

// Archives nearly always start at offset 0, so the first step is read alone; only when no
// header is there does the scan go on in large pieces.
Result<Header> find_header(Stream& stream, std::uint64_t length) {
    Header h;
    if (length < kHeaderSize) return std::unexpected(MpqError::no_header());
    KH_TRY(read_at(stream, length, 0, h.bytes));
    if (le::u32(h.bytes, 0) == kMagic) return h;
    FileStorage chunk;
    for (std::uint64_t base = kHeaderStep; base + kHeaderSize <= length; base += kScanChunk) {
        chunk.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kScanChunk, length - base)));
        KH_TRY(read_at(stream, length, base, chunk));
        for (std::size_t p = 0; p + kHeaderSize <= chunk.size(); p += kHeaderStep) {
            if (le::u32(chunk, p) != kMagic) continue;
            h.offset = base + p;
            std::memcpy(h.bytes.data(), chunk.data() + p, kHeaderSize);
            return h;
        }
    }
    return std::unexpected(MpqError::no_header());
}

// A table entry as stored: four little-endian words.
using StoredEntry = std::array<std::uint32_t, 4>;
static_assert(sizeof(StoredEntry) == kEntrySize);
using StoredTable = std::vector<StoredEntry, UninitialisedAllocator<StoredEntry>>;

// A table of `count` entries read and decrypted straight into its words.
Result<StoredTable> read_table(Stream& stream, std::uint64_t length, std::uint64_t position,
                               std::uint32_t count, std::string_view key_name) {
    const std::uint64_t size = std::uint64_t{count} * kEntrySize;
    if (position > length || size > length - position) {
        return std::unexpected(MpqError::io_error(unexpected_end_of_file()));
    }
    StoredTable entries(count);
    const std::span<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(entries.data()),
                                        static_cast<std::size_t>(size));
    KH_TRY(read_at(stream, length, position, bytes));
    decrypt(bytes, hash_name(key_name, HashKind::FileKey));
    return entries;
}

std::string_view key_name_of(std::string_view name) {
    const auto cut = name.find_last_of("\\/");
    return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

// Puts `bytes` on the end of `out` in one copy: an insert through an allocator of our own
// would construct them one by one.
template <class Bytes>
void append(Bytes& out, std::span<const std::uint8_t> bytes) {
    const std::size_t at = out.size();
    out.resize(at + bytes.size());
    if (!bytes.empty()) std::memcpy(out.data() + at, bytes.data(), bytes.size());
}

// Decompresses one stored sector onto the end of `out`, exactly `expected` bytes.
template <class Bytes>
Result<void> unpack_sector(std::span<const std::uint8_t> stored, std::uint64_t expected,
                           std::uint32_t flags, std::string_view name, Bytes& out) {
    if (stored.size() >= expected) {
        append(out, stored.first(static_cast<std::size_t>(expected)));
        return {};
    }
    std::uint8_t mask = 0x08;
    if ((flags & kFileImploded) == 0) {
        if (stored.empty()) return std::unexpected(MpqError::corrupt("empty sector"));
        mask = stored[0];
        stored = stored.subspan(1);
    }
    auto bytes = decompress_sector(mask, stored, static_cast<std::size_t>(expected));
    if (!bytes) return std::unexpected(MpqError::decompress(std::string(name), bytes.error().text));
    if (bytes->size() < expected) {
        return std::unexpected(MpqError::decompress(
            std::string(name), fmt::format("short sector: {} of {}", bytes->size(), expected)));
    }
    append(out, std::span(*bytes).first(static_cast<std::size_t>(expected)));
    return {};
}

}  // namespace

std::string message(const MpqError& e) {
    switch (e.kind) {
        case MpqErrorKind::Io:
            return fmt::format("i/o: {}", e.io.message());
        case MpqErrorKind::NoHeader:
            return "no MPQ header found";
        case MpqErrorKind::NotFound:
            return fmt::format("file not found: {}", e.name);
        case MpqErrorKind::Corrupt:
            return fmt::format("corrupt archive: {}", e.text);
        case MpqErrorKind::Decompress:
            return fmt::format("decompression failed for {}: {}", e.name, e.text);
    }
    return "mpq: ?";
}

std::string debug_text(const MpqError& e) {
    switch (e.kind) {
        case MpqErrorKind::Io:
            return fmt::format("Io(Os {{ code: {}, message: \"{}\" }})", e.io.value(),
                               e.io.message());
        case MpqErrorKind::NoHeader:
            return "NoHeader";
        case MpqErrorKind::NotFound:
            return fmt::format("NotFound(\"{}\")", e.name);
        case MpqErrorKind::Corrupt:
            return fmt::format("Corrupt(\"{}\")", e.text);
        case MpqErrorKind::Decompress:
            return fmt::format("Decompress {{ name: \"{}\", msg: \"{}\" }}", e.name, e.text);
    }
    return {};
}

std::uint32_t hash_name(std::string_view name, HashKind kind) {
    const auto& table = kCryptTable[static_cast<std::size_t>(kind)];
    std::uint32_t seed1 = 0x7FED7FED;
    std::uint32_t seed2 = 0xEEEEEEEE;
    for (const char ch : name) {
        std::uint32_t c = static_cast<std::uint8_t>(ch);
        if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
        if (c == '/') c = '\\';
        seed1 = table[c] ^ (seed1 + seed2);
        seed2 = c + seed1 + seed2 + (seed2 << 5) + 3;
    }
    return seed1;
}

namespace {

// The format's next key, ((NOT key) << 21) + 0x11111111 OR (key >> 11). The shifted NOT has
// clear low bits, so it is 0xFFE00000 minus key << 21, and with the constant a single
// subtraction: one step fewer on the chain from key to key.
constexpr std::uint32_t next_key(std::uint32_t key) {
    return (0x10F11111u - (key << 21)) | (key >> 11);
}
static_assert(next_key(0x12345678) == (((~0x12345678u << 21) + 0x11111111u) | (0x12345678u >> 11)));
static_assert(next_key(0xFFFFFFFF) == (((~0xFFFFFFFFu << 21) + 0x11111111u) | (0xFFFFFFFFu >> 11)));
static_assert(next_key(0) == ((~0u << 21) + 0x11111111u));

}  // namespace

void decrypt(std::span<std::uint8_t> bytes, std::uint32_t key) {
    static_assert(std::endian::native == std::endian::little, "words are read in place");
    // `seed` already holds the word's table term, and `term` the next word's: the keys follow
    // from the first alone, so the next term is looked up a word ahead and each word waits on
    // the one before for three steps only. Two words a turn, so that no value is moved from
    // one register to another between turns.
    const auto& terms = kDecryptTerms;
    std::uint32_t seed = 0xEEEEEEEE + kCryptTable[4][key & 0xFF];
    std::uint32_t next = next_key(key);
    std::uint32_t term = terms[next & 0xFF];
    const auto step = [&](std::uint8_t* word) {
        std::uint32_t cipher;
        std::memcpy(&cipher, word, 4);
        const std::uint32_t plain = cipher ^ (key + seed);
        // seed * 33 + term + plain, summed as (seed << 5) + (seed + term) so that only the
        // last addition waits on `plain`; the empty asm keeps the compiler from folding it
        // back into a chain of four.
        std::uint32_t shifted = seed << 5;
        std::uint32_t with_term = seed + term;
        asm("" : "+r"(shifted), "+r"(with_term));
        seed = (shifted + with_term) + plain;
        key = next;
        next = next_key(next);
        term = terms[next & 0xFF];
        std::memcpy(word, &plain, 4);
    };
    // Whole words only: the span bounds the loop, so no word needs its own check.
    std::uint8_t* word = bytes.data();
    const std::size_t words = bytes.size() / 4;
    for (std::size_t n = words / 2; n > 0; --n, word += 8) {
        step(word);
        step(word + 4);
    }
    if (words % 2 != 0) step(word);
}

namespace {

constexpr std::size_t kLanes = 8;

// The words from `from` on of kLanes pieces `stride` bytes apart, one lane after another,
// each going on from its key and seed.
void decrypt_lane_words(std::uint8_t* first, std::size_t stride, std::size_t from,
                        std::size_t words, std::span<std::uint32_t, kLanes> keys,
                        std::span<std::uint32_t, kLanes> seeds) {
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
        for (std::size_t w = from; w < words; ++w) {
            std::uint8_t* word = first + lane * stride + 4 * w;
            std::uint32_t plain;
            std::memcpy(&plain, word, 4);
            plain ^= keys[lane] + seeds[lane];
            keys[lane] = next_key(keys[lane]);
            seeds[lane] = seeds[lane] * 33 + kDecryptTerms[keys[lane] & 0xFF] + plain;
            std::memcpy(word, &plain, 4);
        }
    }
}

#if defined(__x86_64__)
#define KH_AVX2 __attribute__((target("avx2"), always_inline)) inline

// Words of eight pieces side by side: `row` holds one word of each piece. Keys and seeds go
// on as in decrypt, one piece to a lane.
struct Lanes {
    __m256i keys;
    __m256i seeds;
};

KH_AVX2 void step_row(Lanes& lanes, __m256i& row, const int* terms) {
    const __m256i plain = _mm256_xor_si256(row, _mm256_add_epi32(lanes.keys, lanes.seeds));
    lanes.keys = _mm256_or_si256(
        _mm256_sub_epi32(_mm256_set1_epi32(0x10F11111), _mm256_slli_epi32(lanes.keys, 21)),
        _mm256_srli_epi32(lanes.keys, 11));
    const __m256i term =
        _mm256_i32gather_epi32(terms, _mm256_and_si256(lanes.keys, _mm256_set1_epi32(0xFF)), 4);
    lanes.seeds = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_slli_epi32(lanes.seeds, 5), _mm256_add_epi32(lanes.seeds, term)),
        plain);
    row = plain;
}

// Two rows made into their low and high interleavings: of single words, of word pairs, and
// of 128-bit halves.
KH_AVX2 void interleave_words(__m256i& a, __m256i& b) {
    const __m256i low = _mm256_unpacklo_epi32(a, b);
    b = _mm256_unpackhi_epi32(a, b);
    a = low;
}
KH_AVX2 void interleave_pairs(__m256i& a, __m256i& b) {
    const __m256i low = _mm256_unpacklo_epi64(a, b);
    b = _mm256_unpackhi_epi64(a, b);
    a = low;
}
KH_AVX2 void interleave_halves(__m256i& a, __m256i& b) {
    const __m256i low = _mm256_permute2x128_si256(a, b, 0x20);
    b = _mm256_permute2x128_si256(a, b, 0x31);
    a = low;
}

// Eight rows of eight words turned into eight columns; the same turn undoes itself. Written
// out, so that every row stays in a register.
KH_AVX2 void transpose(__m256i& r0, __m256i& r1, __m256i& r2, __m256i& r3, __m256i& r4, __m256i& r5,
                       __m256i& r6, __m256i& r7) {
    interleave_words(r0, r1);
    interleave_words(r2, r3);
    interleave_words(r4, r5);
    interleave_words(r6, r7);
    interleave_pairs(r0, r2);
    interleave_pairs(r1, r3);
    interleave_pairs(r4, r6);
    interleave_pairs(r5, r7);
    interleave_halves(r0, r4);
    interleave_halves(r1, r5);
    interleave_halves(r2, r6);
    interleave_halves(r3, r7);
    // Now r0, r2, r1, r3, r4, r6, r5, r7 hold columns 0 to 7.
    std::swap(r1, r2);
    std::swap(r5, r6);
}

// The eight lanes side by side in the vector registers, eight words of each at a time: the
// words are turned so that one register holds the same word of every lane, and the table
// terms are gathered. A piece's last words that make no group of eight go one by one.
__attribute__((target("avx2"))) void decrypt_lanes_avx2(std::uint8_t* first, std::size_t stride,
                                                        std::size_t words, std::uint32_t key) {
    const auto* terms = reinterpret_cast<const int*>(kDecryptTerms.data());
    Lanes lanes;
    lanes.keys = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(key)),
                                  _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    lanes.seeds = _mm256_add_epi32(
        _mm256_set1_epi32(static_cast<int>(0xEEEEEEEEu - 3)),
        _mm256_i32gather_epi32(terms, _mm256_and_si256(lanes.keys, _mm256_set1_epi32(0xFF)), 4));
    const auto at = [&](std::size_t lane, std::size_t w) {
        return reinterpret_cast<__m256i*>(first + lane * stride + 4 * w);
    };
    std::size_t w = 0;
    for (; w + 8 <= words; w += 8) {
        __m256i r0 = _mm256_loadu_si256(at(0, w));
        __m256i r1 = _mm256_loadu_si256(at(1, w));
        __m256i r2 = _mm256_loadu_si256(at(2, w));
        __m256i r3 = _mm256_loadu_si256(at(3, w));
        __m256i r4 = _mm256_loadu_si256(at(4, w));
        __m256i r5 = _mm256_loadu_si256(at(5, w));
        __m256i r6 = _mm256_loadu_si256(at(6, w));
        __m256i r7 = _mm256_loadu_si256(at(7, w));
        transpose(r0, r1, r2, r3, r4, r5, r6, r7);
        step_row(lanes, r0, terms);
        step_row(lanes, r1, terms);
        step_row(lanes, r2, terms);
        step_row(lanes, r3, terms);
        step_row(lanes, r4, terms);
        step_row(lanes, r5, terms);
        step_row(lanes, r6, terms);
        step_row(lanes, r7, terms);
        transpose(r0, r1, r2, r3, r4, r5, r6, r7);
        _mm256_storeu_si256(at(0, w), r0);
        _mm256_storeu_si256(at(1, w), r1);
        _mm256_storeu_si256(at(2, w), r2);
        _mm256_storeu_si256(at(3, w), r3);
        _mm256_storeu_si256(at(4, w), r4);
        _mm256_storeu_si256(at(5, w), r5);
        _mm256_storeu_si256(at(6, w), r6);
        _mm256_storeu_si256(at(7, w), r7);
    }
    std::array<std::uint32_t, kLanes> keys{};
    std::array<std::uint32_t, kLanes> seeds{};
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(keys.data()), lanes.keys);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(seeds.data()), lanes.seeds);
    decrypt_lane_words(first, stride, w, words, keys, seeds);
}
#undef KH_AVX2

bool has_avx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}
#endif

// Decrypts kLanes pieces of `words` whole words each, `stride` bytes apart, with the keys
// `key`, `key` + 1 and so on. Each piece's words form one chain, every word waiting on the
// one before: with AVX2 the chains run side by side, else one after another.
void decrypt_lanes(std::uint8_t* first, std::size_t stride, std::size_t words, std::uint32_t key) {
#if defined(__x86_64__)
    if (has_avx2()) return decrypt_lanes_avx2(first, stride, words, key);
#endif
    std::array<std::uint32_t, kLanes> keys{};
    std::array<std::uint32_t, kLanes> seeds{};
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
        keys[lane] = key + static_cast<std::uint32_t>(lane);
        seeds[lane] = 0xEEEEEEEE + kCryptTable[4][keys[lane] & 0xFF];
    }
    decrypt_lane_words(first, stride, 0, words, keys, seeds);
}

}  // namespace

void decrypt_pieces(std::span<std::uint8_t> bytes, std::size_t piece_size, std::uint32_t key) {
    KH_VERIFY(piece_size > 0);
    const std::size_t whole = bytes.size() / piece_size;
    std::size_t piece = 0;
    for (; piece + kLanes <= whole; piece += kLanes) {
        decrypt_lanes(bytes.data() + piece * piece_size, piece_size, piece_size / 4,
                      key + static_cast<std::uint32_t>(piece));
    }
    for (std::size_t at = piece * piece_size; at < bytes.size(); at += piece_size, ++piece) {
        decrypt(bytes.subspan(at, std::min(piece_size, bytes.size() - at)),
                key + static_cast<std::uint32_t>(piece));
    }
}

Result<std::vector<std::uint8_t>> decompress_sector(std::uint8_t mask,
                                                    std::span<const std::uint8_t> data,
                                                    std::size_t expected) {
    constexpr std::uint8_t kRefused = 0x02 | 0x04 | 0x10 | 0x20;  // zlib, ?, bzip2, sparse
    const auto failed = [](std::string text) {
        return std::unexpected(MpqError::decompress({}, std::move(text)));
    };
    if ((mask & kRefused) != 0) {
        return failed(fmt::format("unsupported compression mask {:#04x}", mask));
    }
    // Each stage decodes the previous stage's output, in the reverse of the order writers
    // apply them: they run Huffman before PKWARE, so a sector with both is exploded first.
    std::vector<std::uint8_t> buffer;
    std::span<const std::uint8_t> current = data;
    bool decoded = false;
    if (mask & 0x08) {
        auto r = explode::decode(current, expected);
        if (!r) return failed(std::string(explode::message(r.error())));
        buffer = std::move(*r);
        current = buffer;
        decoded = true;
    }
    if (mask & 0x01) {
        auto r = huffman::decode(current, expected);
        if (!r) return failed(huffman::message(r.error()));
        buffer = std::move(*r);
        current = buffer;
        decoded = true;
    }
    if (mask & (0x80 | 0x40)) {
        auto r = adpcm::decode(current, expected, (mask & 0x80) ? 2 : 1);
        if (!r) return failed(std::string(adpcm::message(r.error())));
        buffer = std::move(*r);
        decoded = true;
    }
    if (!decoded) buffer.assign(data.begin(), data.end());
    return buffer;
}

Result<Mpq> Mpq::open(std::unique_ptr<Stream> stream) {
    KH_VERIFY(stream != nullptr);
    const std::uint64_t length = KH_TRY(io(stream->size()));
    const Header header = KH_TRY(find_header(*stream, length));

    const std::uint32_t shift = header.bytes[14] & 63;
    if (shift > kMaxSectorShift) {
        return std::unexpected(MpqError::corrupt(fmt::format("sector size shift {}", shift)));
    }
    const std::uint32_t hash_count = header.u32(24);
    if (hash_count == 0 || (hash_count & (hash_count - 1)) != 0) {
        return std::unexpected(MpqError::corrupt(fmt::format("hash table size {}", hash_count)));
    }
    const std::uint32_t block_count = header.u32(28);

    const StoredTable hash_table = KH_TRY(
        read_table(*stream, length, header.offset + header.u32(16), hash_count, "(hash table)"));
    const StoredTable block_table = KH_TRY(
        read_table(*stream, length, header.offset + header.u32(20), block_count, "(block table)"));

    // Locale and platform (word 2 of a hash entry) are not kept.
    std::vector<HashEntry> hashes;
    hashes.reserve(hash_table.size());
    for (const StoredEntry& e : hash_table) hashes.push_back({e[0], e[1], e[3]});
    std::vector<BlockEntry> blocks;
    blocks.reserve(block_table.size());
    for (const StoredEntry& e : block_table) blocks.push_back({e[0], e[1], e[2], e[3]});
    return Mpq(std::move(stream), length, header.offset, std::uint64_t{512} << shift,
               std::move(hashes), std::move(blocks));
}

std::optional<std::uint32_t> Mpq::find(std::string_view name) const {
    const std::uint32_t start = hash_name(name, HashKind::TableOffset);
    const std::uint32_t a = hash_name(name, HashKind::NameA);
    const std::uint32_t b = hash_name(name, HashKind::NameB);
    const auto mask = static_cast<std::uint32_t>(hashes_.size() - 1);
    for (std::uint32_t i = 0; i < hashes_.size(); ++i) {
        const HashEntry& e = hashes_[(start + i) & mask];
        if (e.block_index == kEmptySlot) return std::nullopt;
        if (e.block_index == kDeletedSlot) continue;
        if (e.hash_a == a && e.hash_b == b) return e.block_index;
    }
    return std::nullopt;
}

Result<std::vector<std::uint8_t>> Mpq::read(std::string_view name) {
    std::vector<std::uint8_t> out;
    KH_TRY(read_named(name, out));
    return out;
}

Result<void> Mpq::read(std::string_view name, FileStorage& into) { return read_named(name, into); }

template <class Bytes>
Result<void> Mpq::read_named(std::string_view name, Bytes& out) {
    const auto index = find(name);
    if (!index) return std::unexpected(MpqError::not_found(std::string(name)));
    auto done = read_block_into(*index, key_name_of(name), out);
    if (!done && done.error().kind == MpqErrorKind::Decompress) done.error().name = name;
    return done;
}

Result<std::vector<std::uint8_t>> Mpq::read_block(std::uint32_t index, std::string_view key_name) {
    std::vector<std::uint8_t> out;
    KH_TRY(read_block_into(index, key_name, out));
    return out;
}

template <class Bytes>
Result<void> Mpq::read_block_into(std::uint32_t index, std::string_view key_name, Bytes& out) {
    if (index >= blocks_.size()) {
        return std::unexpected(MpqError::corrupt(fmt::format("block index {}", index)));
    }
    const BlockEntry block = blocks_[index];
    if ((block.flags & kFileExists) == 0) {
        return std::unexpected(MpqError::corrupt(fmt::format("block {} is not in use", index)));
    }
    std::optional<std::uint32_t> key;
    if (block.flags & kFileEncrypted) {
        key = hash_name(key_name, HashKind::FileKey);
        if (block.flags & kFileFixKey) key = (*key + block.position) ^ block.file_size;
    }
    out.clear();
    if ((block.flags & (kFileImploded | kFileCompressed)) == 0) return read_stored(block, key, out);
    const std::span<std::uint8_t> stored =
        KH_TRY(read_compressed(archive_offset_ + block.position, block.stored_size));
    if (block.flags & kFileSingleUnit) {
        if (key) decrypt(stored, *key);
        return unpack_sector(stored, block.file_size, block.flags, key_name, out);
    }
    return read_sectors(block, stored, key, key_name, out);
}

// A file stored without compression is read straight into `out`.
template <class Bytes>
Result<void> Mpq::read_stored(const BlockEntry& block, std::optional<std::uint32_t> key,
                              Bytes& out) {
    KH_TRY(read_range(*stream_, length_, archive_offset_ + block.position, block.stored_size, out));
    const std::span<std::uint8_t> file(out);
    if (key && (block.flags & kFileSingleUnit)) {
        decrypt(file, *key);  // one piece, like a compressed single unit
    } else if (key) {
        // A sector larger than the file is one piece.
        decrypt_pieces(file,
                       static_cast<std::size_t>(std::min<std::uint64_t>(
                           sector_size_, std::max<std::size_t>(file.size(), 1))),
                       *key);
    }
    out.resize(std::min<std::size_t>(block.file_size, out.size()));
    return {};
}

Result<std::span<std::uint8_t>> Mpq::read_compressed(std::uint64_t position, std::uint32_t size) {
    if (position > length_ || size > length_ - position) {
        return std::unexpected(MpqError::io_error(unexpected_end_of_file()));
    }
    // The buffer keeps its memory from one read to the next, unless a block was large.
    if (block_buffer_.capacity() > kKeptBlockBuffer) block_buffer_ = {};
    if (block_buffer_.size() < size) block_buffer_.resize(size);
    const auto bytes = std::span(block_buffer_).first(size);
    KH_TRY(read_at(*stream_, length_, position, bytes));
    return bytes;
}

template <class Bytes>
Result<void> Mpq::read_sectors(const BlockEntry& block, std::span<const std::uint8_t> stored,
                               std::optional<std::uint32_t> key, std::string_view key_name,
                               Bytes& out) const {
    const std::uint64_t count = (std::uint64_t{block.file_size} + sector_size_ - 1) / sector_size_;
    if (count == 0) return {};  // no sectors, so no table is needed
    if (stored.size() < 4 * (count + 1)) {
        return std::unexpected(MpqError::corrupt("sector table past end of file"));
    }
    // The table is decrypted in a copy: crafted bounds may point sectors into it.
    std::vector<std::uint8_t> table(stored.begin(),
                                    stored.begin() + static_cast<std::ptrdiff_t>(4 * (count + 1)));
    if (key) decrypt(table, *key - 1);

    out.reserve(static_cast<std::size_t>(
        std::min<std::uint64_t>(block.file_size, stored.size() * kMaxReserveRatio)));
    std::vector<std::uint8_t> scratch;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint32_t start = le::u32(table, static_cast<std::size_t>(4 * i));
        const std::uint32_t end = le::u32(table, static_cast<std::size_t>(4 * (i + 1)));
        if (end < start || end > stored.size()) {
            return std::unexpected(
                MpqError::corrupt(fmt::format("sector {} bounds {}..{}", i, start, end)));
        }
        std::span<const std::uint8_t> bytes = stored.subspan(start, end - start);
        if (key) {
            // Decrypted in a copy too, since crafted sectors may overlap.
            scratch.assign(bytes.begin(), bytes.end());
            decrypt(scratch, *key + static_cast<std::uint32_t>(i));
            bytes = scratch;
        }
        const std::uint64_t expected =
            std::min<std::uint64_t>(sector_size_, block.file_size - i * sector_size_);
        KH_TRY(unpack_sector(bytes, expected, block.flags, key_name, out));
    }
    return {};
}

}  // namespace kh::mpq
