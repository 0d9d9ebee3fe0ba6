/*
 * Checks the archive reader in three ways: on its hashing and decryption alone, on single sectors
 * by compression mask, and on whole archives read back by name. Archives written through StormLib
 * cover the normal packings; for these the original bytes are the expected result, or StormLib's
 * own decoding where the audio packing loses data. Archives that StormLib will not write are laid
 * out byte by byte in RawArchive, encrypted with a cipher written here so that the reader's
 * decryption is not tested against itself. Files go in first, then build() turns the collected
 * blocks, names and data into a stream, which is opened and queried.
 */
#include "formats/mpq.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "base/le.h"
#include "testkit/mpq_builder.h"
#include "testkit/sample_data.h"
#include "testkit/temp_dir.h"

namespace kh::mpq {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testkit::MpqPacking;

Bytes text_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

Result<Mpq> open_bytes(Bytes bytes) {
    return Mpq::open(std::make_unique<MemoryStream>(std::move(bytes)));
}

// For archives that must open: a failure is recorded here and the result is then used as if it had
// succeeded. Tests that expect opening to fail go through Mpq::open themselves.
Mpq open_file(const std::filesystem::path& path) {
    auto stream = FileStream::open(path);
    EXPECT_TRUE(stream) << path;
    auto mpq = Mpq::open(std::move(*stream));
    EXPECT_TRUE(mpq) << message(mpq.error());
    return std::move(*mpq);
}

// Turns success into a text of its own, so a read that should have failed shows up as a plain
// mismatch against the expected message.
std::string error_text(const Result<Bytes>& r) { return r ? "no error" : message(r.error()); }

// ---- An encryption of our own, for hand-built archives ---------------------------

std::array<std::uint32_t, 256> decryption_group() {
    // Gives the 256 table words that encrypt() looks up by the key's low byte. The generator
    // yields five words per index, and the cipher here needs the fifth.
    std::array<std::uint32_t, 256> group{};
    std::uint32_t seed = 0x00100001;
    for (std::uint32_t i = 0; i < 256; ++i) {
        for (std::uint32_t g = 0; g < 5; ++g) {
            // The first four groups are drawn and dropped, but their steps must still run, because
            // the fifth word depends on where the sequence stands. The largest product is 2796202
            // * 125 + 3 = 349525253, so 32 bits hold it.
            seed = (seed * 125 + 3) % 0x2AAAAB;
            const std::uint32_t hi = seed & 0xFFFF;
            seed = (seed * 125 + 3) % 0x2AAAAB;
            if (g == 4) group[i] = (hi << 16) | (seed & 0xFFFF);
        }
    }
    return group;
}

// Works on whole little-endian words and leaves one to three trailing bytes as they are. The key
// is taken by value, so a caller's key is unchanged and a new call starts the chain afresh; that
// is why sectors can be encrypted one by one.
void encrypt(std::span<std::uint8_t> bytes, std::uint32_t key) {
    static const auto group = decryption_group();
    std::uint32_t seed = 0xEEEEEEEE;
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        const std::uint32_t plain = le::u32(bytes, i);
        // The seed takes its table word before the cipher word is made, and with the key as it
        // stood before this round's change. Swapping any of these steps gives a stream that
        // decrypt() cannot undo.
        seed += group[key & 0xFF];
        const std::uint32_t cipher = plain ^ (key + seed);
        key = ((~key << 21) + 0x11111111) | (key >> 11);
        // The plain word feeds the next seed, so a decoder must recover each word before it can go
        // on to the next.
        seed = plain + seed + (seed << 5) + 3;
        le::set_u32(bytes, i, cipher);
    }
}

// Sectors behind their offset table, encrypted with `key` when given.
Bytes sectored(const std::vector<Bytes>& sectors, std::optional<std::uint32_t> key = {}) {
    Bytes table;
    // There is one offset more than there are sectors, the last being the end of the data. The
    // first offset is the table's own length: sectors of 4096 and 4 bytes give 12, 4108 and 4112,
    // and no sectors at all give a table holding just 4.
    std::uint32_t at = static_cast<std::uint32_t>(4 * (sectors.size() + 1));
    le::put_u32(table, at);
    for (const Bytes& s : sectors) le::put_u32(table, at += static_cast<std::uint32_t>(s.size()));
    // The table has the key just below the first sector's, and sector i has key + i. The lengths
    // in the table are settled before anything is encrypted, and encryption does not change them.
    if (key) encrypt(table, *key - 1);
    Bytes out = table;
    for (std::size_t i = 0; i < sectors.size(); ++i) {
        Bytes s = sectors[i];
        // Encrypts a copy, so the caller's sectors stay plain and can be used again.
        if (key) encrypt(s, *key + static_cast<std::uint32_t>(i));
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

// An archive laid out by hand: header, file data, hash table, block table.
struct RawArchive {
    // The modulus add_name() probes with. It has to match the length of `hashes`, which build()
    // writes out, so a test that changes one changes both.
    std::uint32_t hash_slots = 16;
    // The default of 3 means sectors of 512 << 3 = 4096 bytes, the size the hand-built cases count
    // with.
    std::uint16_t shift_field = 3;
    // Replaces the count in the header alone; the table still has its real number of entries. This
    // is how a header can claim 0 or 48 slots.
    std::optional<std::uint32_t> hash_count_field;
    std::optional<std::uint32_t> table_position_shift;  // moves both tables this far back
    std::vector<HashEntry> hashes =
        std::vector<HashEntry>(16, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF});
    std::vector<BlockEntry> blocks;
    Bytes data;

    // Appends bytes that are already packed and encrypted. The size the file claims is given apart
    // from the stored size, so the two can disagree on purpose. Returns the block's index, which
    // add_name() can attach to more than one name.
    std::uint32_t add_block(const Bytes& stored, std::uint32_t file_size, std::uint32_t flags) {
        // The position must be taken before the data is appended. It counts from the start of the
        // header, whose 32 bytes come first, so the first block in an empty archive is at 32.
        blocks.push_back({static_cast<std::uint32_t>(32 + data.size()),
                          static_cast<std::uint32_t>(stored.size()), file_size, flags});
        data.insert(data.end(), stored.begin(), stored.end());
        return static_cast<std::uint32_t>(blocks.size() - 1);
    }
    // Puts the name in the first empty slot from its home slot on, wrapping at the end, the order
    // in which a lookup probes. The loop stops just at an empty slot, so one must be left. The
    // block index is not checked, which lets a test point a name at a block that does not exist.
    void add_name(std::string_view name, std::uint32_t block) {
        std::uint32_t slot = hash_name(name, HashKind::TableOffset);
        while (hashes[slot % hash_slots].block_index != 0xFFFFFFFF) ++slot;
        hashes[slot % hash_slots] = {hash_name(name, HashKind::NameA),
                                     hash_name(name, HashKind::NameB), block};
    }
    std::uint32_t add_file(std::string_view name, const Bytes& stored, std::uint32_t file_size,
                           std::uint32_t flags) {
        const auto block = add_block(stored, file_size, flags);
        add_name(name, block);
        return block;
    }

    // Changes nothing in the object, so one RawArchive can be built more than once. With no files
    // the result is 288 bytes: 32 of header, 256 for 16 hash slots, and an empty block table.
    Bytes build() const {
        Bytes hash_table;
        for (const HashEntry& h : hashes) {
            le::put_u32(hash_table, h.hash_a);
            le::put_u32(hash_table, h.hash_b);
            le::put_u32(hash_table, 0);  // locale and platform
            le::put_u32(hash_table, h.block_index);
        }
        // The tables are encrypted under fixed names, whatever the archive holds. The keys come
        // from the hash_name() under test, so MpqHash.KnownTableKeysAndNameRules pins their values
        // separately.
        encrypt(hash_table, hash_name("(hash table)", HashKind::FileKey));
        Bytes block_table;
        for (const BlockEntry& b : blocks) {
            for (std::uint32_t v : {b.position, b.stored_size, b.file_size, b.flags})
                le::put_u32(block_table, v);
        }
        encrypt(block_table, hash_name("(block table)", HashKind::FileKey));

        // Both positions follow from the real lengths, before any header override is applied, so
        // the archive length written below stays true even when the table positions are shifted.
        const auto hash_pos = static_cast<std::uint32_t>(32 + data.size());
        const auto block_pos = static_cast<std::uint32_t>(hash_pos + hash_table.size());
        Bytes out;
        // Little-endian, this comes out as the bytes 'M', 'P', 'Q', 0x1A.
        le::put_u32(out, 0x1A51504D);
        le::put_u32(out, 32);
        le::put_u32(out, static_cast<std::uint32_t>(block_pos + block_table.size()));
        out.push_back(0);
        out.push_back(0);
        out.push_back(static_cast<std::uint8_t>(shift_field));
        out.push_back(static_cast<std::uint8_t>(shift_field >> 8));
        // The shift changes what the header says and leaves the tables where they are. A shift of
        // 4 in an empty archive puts the 256-byte hash table at 36..292, four bytes past the end
        // at 288.
        le::put_u32(out, hash_pos + table_position_shift.value_or(0));
        le::put_u32(out, block_pos + table_position_shift.value_or(0));
        le::put_u32(out, hash_count_field.value_or(static_cast<std::uint32_t>(hashes.size())));
        le::put_u32(out, static_cast<std::uint32_t>(blocks.size()));
        out.insert(out.end(), data.begin(), data.end());
        out.insert(out.end(), hash_table.begin(), hash_table.end());
        out.insert(out.end(), block_table.begin(), block_table.end());
        return out;
    }
};

// With neither compression flag the data is laid down without a sector offset table. With
// kCompressed it goes through sectored(), unless the file is a single unit.
constexpr std::uint32_t kStored = kFileExists;
constexpr std::uint32_t kCompressed = kFileExists | kFileCompressed;

// ---- Names, keys and the encryption ----------------------------------------------

TEST(MpqHash, KnownTableKeysAndNameRules) {
    // The literal values matter: RawArchive and the reader both use hash_name(), so a wrong hash
    // would cancel out in the archive tests and show only here.
    EXPECT_EQ(hash_name("(hash table)", HashKind::FileKey), 0xC3AF3770u);
    EXPECT_EQ(hash_name("(block table)", HashKind::FileKey), 0xEC83B3A3u);
    for (auto kind : {HashKind::TableOffset, HashKind::NameA, HashKind::NameB, HashKind::FileKey}) {
        EXPECT_EQ(hash_name("REZ/UNITDATA.DAT", kind), hash_name("rez\\unitdata.dat", kind));
        EXPECT_NE(hash_name("rez\\unitdata.dat", kind), hash_name("rez\\unitdata.da", kind));
    }
    // Bytes of 0x80 and above are hashed as they are.
    EXPECT_NE(hash_name("\xe9", HashKind::NameA), hash_name("\xc9", HashKind::NameA));
}

// 1003 bytes are 250 words and three bytes over. The comparison of the tail before decrypting
// shows that the test cipher left it alone, so the last check covers decrypt() leaving it alone
// too.
TEST(MpqHash, DecryptUndoesTheFormatsEncryption) {
    const Bytes plain = testkit::sample_binary(1003);  // three trailing bytes stay as they are
    Bytes bytes = plain;
    encrypt(bytes, 0x12345678);
    EXPECT_NE(bytes, plain);
    EXPECT_TRUE(std::equal(bytes.end() - 3, bytes.end(), plain.end() - 3));
    decrypt(bytes, 0x12345678);
    EXPECT_EQ(bytes, plain);
}

TEST(MpqHash, DecryptPiecesTakesEachPieceWithItsOwnKey) {
    // Pieces go eight at a time side by side, the rest one by one: counts around eight,
    // short last pieces, and pieces with trailing bytes.
    const struct {
        // A piece of 1002 bytes is 250 words and two plain bytes, so the trailing bytes lie inside
        // the buffer and not just at its end. The size 7 * 4096 + 5 ends in a piece of one word
        // and one byte, and 3 bytes hold no word at all.
        std::size_t size;
        std::size_t piece;
    } cases[] = {{0, 4096},
                 {3, 4096},
                 {4096, 4096},
                 {7 * 4096 + 5, 4096},
                 {8 * 4096, 4096},
                 {8 * 4096 + 1003, 4096},
                 {17 * 4096 + 2, 4096},
                 {9 * 1002, 1002},
                 {16 * 512 + 8, 512}};
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} bytes in pieces of {}", c.size, c.piece));
        const Bytes plain = testkit::sample_binary(c.size, static_cast<std::uint32_t>(c.size));
        Bytes bytes = plain;
        // Pieces 0 to 3 take 0xFFFFFFFC to 0xFFFFFFFF and piece 4 takes 0, so the wrap falls in
        // the middle of a group of eight.
        std::uint32_t key = 0xFFFFFFFC;  // the keys wrap past 2^32
        for (std::size_t at = 0; at < bytes.size(); at += c.piece, ++key) {
            encrypt(std::span(bytes).subspan(at, std::min(c.piece, bytes.size() - at)), key);
        }
        decrypt_pieces(bytes, c.piece, 0xFFFFFFFC);
        EXPECT_EQ(bytes, plain);
    }
}

// ---- Sector decompression by mask ------------------------------------------------

Bytes without_mask(const Bytes& sector) { return Bytes(sector.begin() + 1, sector.end()); }

// A mask names several stages, and undoing them in the wrong order gives garbage or an error.
// Audio results are compared with StormLib's decoding, since ADPCM does not give the original
// samples back.
TEST(MpqSector, StagesRunInTheirOrder) {
    const Bytes text = testkit::sample_text(4096);
    const Bytes mono = testkit::sample_pcm(2048, 1);
    const Bytes stereo = testkit::sample_pcm(1024, 2);

    // Huffman then ADPCM: StormLib's own WAV compression.
    for (auto [mask, pcm] : {std::pair<std::uint8_t, Bytes>{0x41, mono}, {0x81, stereo}}) {
        const Bytes sector = testkit::storm_compress(mask, pcm, 0, 1);
        // A sector that did not shrink would be stored plainly and would test no decoder, so the
        // length and the mask byte are checked before the result is.
        ASSERT_LT(sector.size(), pcm.size());
        ASSERT_EQ(sector.at(0), mask);
        EXPECT_EQ(decompress_sector(mask, without_mask(sector), pcm.size()),
                  testkit::storm_decompress(sector, pcm.size()))
            << int{mask};
    }
    // Explode then one-channel ADPCM.
    const Bytes adpcm = testkit::storm_compress(0x40, mono, 0, 1);
    ASSERT_LT(adpcm.size(), mono.size());
    // The ADPCM bytes are imploded by hand, without their mask byte, and 0x48 is 0x40 with 0x08
    // added. Exploding gives back the same ADPCM stream, so the expected output is that of the
    // plain 0x40 sector.
    const Bytes imploded_adpcm = testkit::storm_implode(without_mask(adpcm), false, 6);
    EXPECT_EQ(decompress_sector(0x48, imploded_adpcm, mono.size()),
              testkit::storm_decompress(adpcm, mono.size()));
    // Huffman and PKWARE: writers run Huffman first, so the sector is exploded first.
    const Bytes records = testkit::sample_records(4096);
    const Bytes both = testkit::storm_compress(0x09, records);
    ASSERT_LT(both.size(), records.size());
    ASSERT_EQ(both.at(0), 0x09);
    const auto both_out = decompress_sector(0x09, without_mask(both), records.size());
    ASSERT_TRUE(both_out) << message(both_out.error());
    EXPECT_EQ(*both_out, records);
    // Both ADPCM bits: only the two-channel decoder runs.
    const Bytes stereo_adpcm = testkit::storm_compress(0x80, stereo, 0, 1);
    ASSERT_LT(stereo_adpcm.size(), stereo.size());
    // The mask 0xC0 sets 0x40 and 0x80, but the data was packed with 0x80 alone. Running the
    // one-channel decoder as well would change the result.
    EXPECT_EQ(decompress_sector(0xC0, without_mask(stereo_adpcm), stereo.size()),
              testkit::storm_decompress(stereo_adpcm, stereo.size()));
    // Mask 0: the bytes as they are.
    EXPECT_EQ(decompress_sector(0x00, text, 10), text);
}

// One unsupported bit refuses the whole mask, even beside supported ones: 0x03 is 0x01 with 0x02,
// and 0x4C is 0x48 with 0x04. The message gives the full mask in two lower-case hex digits, not
// the offending bit.
TEST(MpqSector, RefusedMasks) {
    for (auto [mask, text] : {std::pair<std::uint8_t, const char*>{0x02, "0x02"},
                              {0x12, "0x12"},
                              {0x03, "0x03"},
                              {0x20, "0x20"},
                              {0x4C, "0x4c"}}) {
        const auto r = decompress_sector(mask, Bytes{1, 2, 3}, 10);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, MpqErrorKind::Decompress);
        EXPECT_EQ(r.error().text, std::string("unsupported compression mask ") + text);
    }
}

// ---- Archives written by StormLib ------------------------------------------------

struct StormCase {
    testkit::MpqFileSpec contents;
    bool lossy = false;
};

// The three flags are, in order: encrypted, key adjusted by position and size, and stored as a
// single unit.
testkit::MpqFileSpec contents(std::string name, Bytes data, MpqPacking packing,
                              bool encrypted = false, bool key_adjusted = false,
                              bool single_unit = false) {
    return {std::move(name), std::move(data), packing, encrypted, key_adjusted, single_unit};
}

// One file for each way of packing that matters, crossed with encryption, key adjustment and
// single units. Names with folders and without are mixed, because the folder must not enter an
// encrypted file's key.
std::vector<testkit::MpqFileSpec> storm_files() {
    // At 4096 bytes a sector, these 20000 bytes make four full sectors and a last one of 3616, and
    // the 30000 below make seven and one of 1328. The slices of 4096 and 4097 bytes further down
    // sit exactly at a sector's end and one byte past it.
    const Bytes text = testkit::sample_text(20000);
    const Bytes binary = testkit::sample_binary(30000);
    return {
        contents("plain.txt", text, MpqPacking::Stored),
        contents("dir\\encrypted.bin", binary, MpqPacking::Stored, true),
        contents("dir\\adjusted.bin", binary, MpqPacking::Stored, true, true),
        contents("single.txt", text, MpqPacking::Stored, false, false, true),
        contents("single-enc.txt", text, MpqPacking::Stored, true, true, true),
        contents("rez\\pk-text.txt", text, MpqPacking::Pkware),
        contents("rez\\pk-binary.dat", binary, MpqPacking::Pkware),
        contents("rez\\pk-encrypted.dat", binary, MpqPacking::Pkware, true),
        contents("rez\\pk-adjusted.dat", binary, MpqPacking::Pkware, true, true),
        contents("pk-single.txt", text, MpqPacking::Pkware, false, false, true),
        contents("pk-single-enc.txt", text, MpqPacking::Pkware, true, true, true),
        contents("huffman.txt", text, MpqPacking::Huffman),
        contents("huffman-enc.bin", binary, MpqPacking::Huffman, true, true),
        contents("imploded.dat", binary, MpqPacking::Imploded),
        contents("imploded-enc.dat", text, MpqPacking::Imploded, true, true),
        contents("imploded-single.dat", text, MpqPacking::Imploded, false, false, true),
        contents("noise.bin", testkit::sample_noise(10000), MpqPacking::Pkware),
        contents("empty.txt", {}, MpqPacking::Stored),
        contents("empty-pk.txt", {}, MpqPacking::Pkware),
        contents("empty-enc.txt", {}, MpqPacking::Stored, true),
        contents("one-sector.bin",
                 binary.size() > 4096 ? Bytes(binary.begin(), binary.begin() + 4096) : binary,
                 MpqPacking::Pkware),
        contents("one-sector-plain.bin", Bytes(text.begin(), text.begin() + 4096),
                 MpqPacking::Stored, true),
        contents("sector-and-a-byte.txt", Bytes(text.begin(), text.begin() + 4097),
                 MpqPacking::Huffman),
        // Huffman and PKWARE: one sector, whole sectors, a short last sector, and encrypted.
        contents("both-one-sector.dat", testkit::sample_records(4096), MpqPacking::HuffmanPkware),
        contents("both-two-sectors.dat", testkit::sample_records(8192), MpqPacking::HuffmanPkware),
        contents("rez\\both.dat", testkit::sample_records(30000), MpqPacking::HuffmanPkware),
        contents("rez\\both-enc.dat", testkit::sample_records(20000, 2), MpqPacking::HuffmanPkware,
                 true, true),
        contents("Sound\\Mono.wav", testkit::sample_pcm(30000, 1), MpqPacking::AdpcmMono),
        contents("Sound\\Stereo.wav", testkit::sample_pcm(15000, 2), MpqPacking::AdpcmStereo, true),
        contents("Sound\\MonoAlone.wav", testkit::sample_pcm(12000, 1), MpqPacking::AdpcmMonoAlone),
        contents("Sound\\StereoAlone.wav", testkit::sample_pcm(7000, 2),
                 MpqPacking::AdpcmStereoAlone, true),
        contents("Sound\\Stereo-adjusted.wav", testkit::sample_pcm(9000, 2),
                 MpqPacking::AdpcmStereo, true, true),
    };
}

// A prefix is data placed in front of the archive, as when one is appended to a program.
testkit::MpqArchiveSpec archive(std::vector<testkit::MpqFileSpec> files, std::uint32_t shift = 3,
                                Bytes prefix = {}) {
    testkit::MpqArchiveSpec a;
    a.files = std::move(files);
    a.sector_shift = shift;
    a.prefix = std::move(prefix);
    return a;
}

// Tells which files cannot be compared with their original bytes.
bool lossy(const testkit::MpqFileSpec& f) {
    return f.packing == MpqPacking::AdpcmMono || f.packing == MpqPacking::AdpcmStereo ||
           f.packing == MpqPacking::AdpcmMonoAlone || f.packing == MpqPacking::AdpcmStereoAlone;
}

// Reads each file twice, once into a fresh buffer and once into the shared storage, and requires
// the same bytes from both.
void expect_reads_back(const std::filesystem::path& path,
                       const std::vector<testkit::MpqFileSpec>& files) {
    Mpq mpq = open_file(path);
    std::optional<testkit::StormArchive> storm;
    // One storage for every file, as a program reading many files keeps: each file replaces
    // the last, larger or smaller, whatever its packing.
    FileStorage storage;
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const auto got = mpq.read(f.name);
        ASSERT_TRUE(got) << message(got.error());
        const auto reused = mpq.read(f.name, storage);
        ASSERT_TRUE(reused) << message(reused.error());
        // Leftovers of the last file would show here: in storm_files() the empty files come after
        // a 10000-byte one, so the storage has to shrink to nothing and then grow again.
        EXPECT_EQ(Bytes(storage.begin(), storage.end()), *got);
        if (lossy(f)) {
            // StormLib's archive is opened at the first lossy file and not before.
            // OtherSectorSizes depends on this, as its 512-byte archive is one StormLib will not
            // open for reading.
            if (!storm) storm.emplace(path);
            // The length is checked against the source data, so agreeing with StormLib on a wrong
            // length would not pass.
            EXPECT_EQ(got->size(), f.data.size());
            EXPECT_EQ(*got, storm->read(f.name));
        } else {
            EXPECT_EQ(*got, f.data);
        }
    }
}

TEST(MpqStorm, ReadsBackEveryPacking) {
    const testkit::TempDir dir;
    const auto files = storm_files();
    testkit::write_mpq(dir / "a.mpq", archive(files));
    expect_reads_back(dir / "a.mpq", files);
}

// Shifts 1, 6 and 9 give sectors of 1024, 32768 and 262144 bytes. The same 20000-byte text is thus
// split into twenty sectors at the first and fits in one at the other two.
TEST(MpqStorm, OtherSectorSizes) {
    const testkit::TempDir dir;
    auto files = storm_files();
    for (std::uint32_t shift : {1u, 6u, 9u}) {
        SCOPED_TRACE(shift);
        testkit::write_mpq(dir / "a.mpq", archive(files, shift));
        EXPECT_EQ(open_file(dir / "a.mpq").sector_size(), 512u << shift);
        expect_reads_back(dir / "a.mpq", files);
    }
    // StormLib writes 512-byte sectors but won't read them back, so no lossy files here.
    std::erase_if(files, lossy);
    testkit::write_mpq(dir / "a.mpq", archive(files, 0));
    EXPECT_EQ(open_file(dir / "a.mpq").sector_size(), 512u);
    expect_reads_back(dir / "a.mpq", files);
}

TEST(MpqStorm, ArchiveAppendedToOtherData) {
    const testkit::TempDir dir;
    const auto files = storm_files();
    testkit::write_mpq(dir / "a.exe", archive(files, 3, testkit::sample_noise(1536)));
    // 1536 is 3 * 512, so the header lies on a step of the search. The 1636 used below lies 100
    // bytes past that step.
    EXPECT_EQ(open_file(dir / "a.exe").archive_offset(), 1536u);
    expect_reads_back(dir / "a.exe", files);

    // A header that is not at a 512-byte step is not found.
    testkit::write_mpq(dir / "b.exe", archive(files, 3, testkit::sample_noise(1636)));
    auto stream = FileStream::open(dir / "b.exe");
    ASSERT_TRUE(stream);
    const auto mpq = Mpq::open(std::move(*stream));
    ASSERT_FALSE(mpq);
    EXPECT_EQ(message(mpq.error()), "no MPQ header found");
}

// The file is encrypted so that reading it under the other spelling also shows that the key, not
// just the table lookup, ignores case and the kind of slash.
TEST(MpqStorm, LookupIgnoresCaseAndSeparators) {
    const testkit::TempDir dir;
    const Bytes data = text_bytes("unit data");
    testkit::write_mpq(dir / "a.mpq",
                       archive({contents("rez\\unitdata.dat", data, MpqPacking::Pkware, true)}));
    Mpq mpq = open_file(dir / "a.mpq");
    EXPECT_TRUE(mpq.contains("REZ/UNITDATA.DAT"));
    EXPECT_EQ(mpq.find("REZ/UNITDATA.DAT"), mpq.find("rez\\unitdata.dat"));
    EXPECT_EQ(mpq.read("REZ/UNITDATA.DAT"), data);
    EXPECT_FALSE(mpq.contains("rez\\unitdata"));
    // The message repeats the name as the caller spelled it, not in its folded form.
    EXPECT_EQ(error_text(mpq.read("rez\\UnitData")), "file not found: rez\\UnitData");
    EXPECT_EQ(mpq.blocks().size(), 1u);
    EXPECT_EQ(mpq.blocks()[0].file_size, data.size());
}

// StormLib closes descriptor 0 after a failed open and when it closes an archive; the
// writer and the reader give back what the process holds there (standard input, or the saved
// descriptor of a captured standard output, whose later output would otherwise be lost).
TEST(MpqStorm, WritingAndReadingKeepDescriptorZero) {
    const testkit::TempDir dir;
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // Keeps the real descriptor 0, so it can be put back at the end for the tests that follow.
    const int input = ::dup(0);
    // A pipe is put at descriptor 0 because it can be recognised later: its inode is compared with
    // that of the writing end, which stays open until then.
    ASSERT_EQ(::dup2(ends[0], 0), 0);
    ::close(ends[0]);

    testkit::write_mpq(dir / "a.mpq", archive({contents("a", text_bytes("x"), MpqPacking::Stored)}));
    testkit::write_mpq(dir / "a.mpq", archive({contents("a", text_bytes("y"), MpqPacking::Stored)}));  // over it
    {
        // The block closes the archive before the check below, so what closing does to descriptor
        // 0 is covered as well.
        const testkit::StormArchive storm(dir / "a.mpq");
        EXPECT_EQ(storm.read("a"), text_bytes("y"));
    }

    // Descriptor 0 is still the pipe's reading end.
    struct stat zero{}, pipe{};
    EXPECT_EQ(::fstat(0, &zero), 0);
    ASSERT_EQ(::fstat(ends[1], &pipe), 0);
    EXPECT_EQ(zero.st_ino, pipe.st_ino);
    EXPECT_TRUE(S_ISFIFO(zero.st_mode));
    ::close(ends[1]);
    ::dup2(input, 0);
    ::close(input);
}

// ---- Hand-built archives: what StormLib will not write ---------------------------

TEST(MpqRaw, OpeningFailures) {
    RawArchive zero;
    // The reader needs a slot count that is a power of two. Zero and 48 fail in different ways, as
    // 48 is nonzero and a multiple of 16.
    zero.hash_count_field = 0;
    RawArchive forty_eight;
    forty_eight.hash_count_field = 48;
    RawArchive huge_shift;
    // 512 << 55 would be 2^64, one bit too many for a 64-bit size. The largest shift that fits is
    // 54, which SectorShiftUsesTheLowSixBits accepts.
    huge_shift.shift_field = 55;
    RawArchive tables_past_end;
    tables_past_end.table_position_shift = 4;
    Bytes header_off_step(700, 0);
    const Bytes good = RawArchive{}.build();
    std::copy(good.begin(), good.end(), header_off_step.begin() + 100);
    // With no blocks the hash table is the last thing in the archive, so dropping one byte cuts
    // into it.
    const Bytes truncated(good.begin(), good.end() - 1);

    const struct {
        const char* name;
        Bytes bytes;
        const char* text;
    } cases[] = {
        {"empty stream", {}, "no MPQ header found"},
        {"no magic", testkit::sample_noise(4000), "no MPQ header found"},
        {"header off a 512-byte step", header_off_step, "no MPQ header found"},
        {"hash table of 0", zero.build(), "corrupt archive: hash table size 0"},
        {"hash table of 48", forty_eight.build(), "corrupt archive: hash table size 48"},
        {"sector shift 55", huge_shift.build(), "corrupt archive: sector size shift 55"},
        {"tables past the end", tables_past_end.build(), "i/o: unexpected end of file"},
        {"stream ends in a table", truncated, "i/o: unexpected end of file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto mpq = open_bytes(c.bytes);
        ASSERT_FALSE(mpq);
        EXPECT_EQ(message(mpq.error()), c.text);
    }
}

TEST(MpqRaw, SectorShiftUsesTheLowSixBits) {
    // Bits above the low six are dropped: 0x0143 leaves 3, hence 4096 bytes, and 0x0040 leaves 0,
    // hence 512. With 54 the size is 2^63, which a 32-bit size could not hold.
    for (auto [field, size] : {std::pair<std::uint16_t, std::uint64_t>{0x0143, 4096},
                               {0x0040, 512},
                               {54, std::uint64_t{512} << 54}}) {
        RawArchive raw;
        raw.shift_field = field;
        const auto mpq = open_bytes(raw.build());
        ASSERT_TRUE(mpq) << field;
        EXPECT_EQ(mpq->sector_size(), size);
    }
}

TEST(MpqRaw, HeaderFoundAfterManyStepsOfOtherData) {
    // Longer than the header scan's buffer, with no magic at any 512-byte step.
    Bytes bytes = testkit::sample_noise(3 * 1024 * 1024 + 512);
    // Clearing the first byte at each step rules out a chance match with the magic, which starts
    // with 'M'.
    for (std::size_t p = 0; p < bytes.size(); p += 512) bytes[p] = 0;
    // 3 MiB and 512 bytes is 6145 steps of 512, so the appended header is found at 3146240.
    const std::size_t at = bytes.size();
    RawArchive raw;
    raw.add_file("x.txt", text_bytes("hello"), 5, kStored);
    // Positions are relative to the header, so the archive can go anywhere.
    const Bytes archive = raw.build();
    bytes.insert(bytes.end(), archive.begin(), archive.end());
    auto mpq = open_bytes(bytes);
    ASSERT_TRUE(mpq) << message(mpq.error());
    EXPECT_EQ(mpq->archive_offset(), at);
    EXPECT_EQ(mpq->read("x.txt"), text_bytes("hello"));
}

TEST(MpqRaw, HashProbing) {
    RawArchive raw;
    // Four slots are few enough to spell out the whole table in each case. The vector is resized
    // along with the count so that the two agree.
    raw.hash_slots = 4;
    raw.hashes.resize(4);
    // Masking with 3 is the same as taking the remainder by four, and gives the slot where a
    // lookup begins.
    const std::uint32_t start = hash_name("x.txt", HashKind::TableOffset) & 3;
    const HashEntry x = {hash_name("x.txt", HashKind::NameA), hash_name("x.txt", HashKind::NameB),
                         0};
    const HashEntry other = {1, 2, 0};
    const HashEntry deleted = {0, 0, 0xFFFFFFFE};
    const HashEntry empty = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    // Lays the entries out from the lookup's first slot on, wrapping at the end, and returns what
    // find() gives. A case must list all four slots, since slots it left out would keep the
    // entries of the case before.
    auto probe = [&](std::initializer_list<HashEntry> in_probe_order) {
        std::uint32_t i = start;
        for (const HashEntry& e : in_probe_order) raw.hashes[i++ & 3] = e;
        // Blocks and data are emptied together, because add_block() derives positions from the
        // data's length.
        raw.blocks.clear();
        raw.data.clear();
        raw.add_block(text_bytes("first"), 5, kStored);
        raw.add_block(text_bytes("other"), 5, kStored);
        auto mpq = open_bytes(raw.build());
        EXPECT_TRUE(mpq);
        return mpq->find("x.txt");
    };
    // Differs from x in its block index alone, so the result shows which of the two matching slots
    // was taken.
    HashEntry x_second = x;
    x_second.block_index = 1;
    EXPECT_EQ(probe({deleted, deleted, x, empty}), 0u) << "deleted slots are passed over";
    EXPECT_EQ(probe({other, empty, x, other}), std::nullopt) << "an empty slot ends the search";
    EXPECT_EQ(probe({other, other, other, other}), std::nullopt) << "a full table is probed once";
    EXPECT_EQ(probe({deleted, deleted, deleted, deleted}), std::nullopt);
    EXPECT_EQ(probe({other, x, x_second, empty}), 0u) << "the first match wins";
    EXPECT_EQ(probe({other, other, other, x}), 0u) << "the probe wraps around";
}

TEST(MpqRaw, EncryptedFileKeyComesFromTheNameAfterItsFolders) {
    RawArchive raw;
    const Bytes plain = testkit::sample_text(10000);  // three sectors of 4096
    const std::uint32_t key = hash_name("file.bin", HashKind::FileKey);
    Bytes stored = plain;
    // A stored file has no offset table, so the sectors are encrypted in place: 4096, 4096 and
    // 1808 bytes, with the keys key, key + 1 and key + 2.
    for (std::size_t at = 0, i = 0; at < stored.size(); at += 4096, ++i) {
        encrypt(std::span(stored).subspan(at, std::min<std::size_t>(4096, stored.size() - at)),
                key + static_cast<std::uint32_t>(i));
    }
    const auto block =
        raw.add_block(stored, static_cast<std::uint32_t>(plain.size()), kStored | kFileEncrypted);
    raw.add_name("first\\file.bin", block);
    raw.add_name("second/other/file.bin", block);
    raw.add_name("file.bin", block);
    // Points at the same block, but the key made from this name is another one, so the bytes read
    // differ.
    raw.add_name("wrong.bin", block);
    auto mpq = open_bytes(raw.build());
    ASSERT_TRUE(mpq);
    EXPECT_EQ(mpq->read("first\\file.bin"), plain);
    EXPECT_EQ(mpq->read("SECOND\\OTHER\\FILE.BIN"), plain);
    EXPECT_EQ(mpq->read("file.bin"), plain);
    EXPECT_NE(mpq->read("wrong.bin"), plain);
}

TEST(MpqRaw, KeyAdjustedBySectoredBlockPositionAndSize) {
    RawArchive raw;
    raw.data.resize(100);  // the block does not start right after the header
    const Bytes a = testkit::sample_text(4096), b = text_bytes("tail");
    // The position has to be worked out before add_file() extends the data. Here it is 132: 32 for
    // the header and 100 of filler.
    const auto position = static_cast<std::uint32_t>(32 + raw.data.size());
    const std::uint32_t size = 4100;
    // The size in the key is the file's 4100 bytes, not the 4112 stored with the offset table. The
    // key is adjusted once, and the table and the sectors then count from the result.
    const std::uint32_t key = (hash_name("k.txt", HashKind::FileKey) + position) ^ size;
    // Both sectors are as long as their expected sizes, 4096 and 4, so they are taken plainly and
    // carry no mask byte in spite of the compressed flag.
    raw.add_file("dir\\k.txt", sectored({a, b}, key), size,
                 kCompressed | kFileEncrypted | kFileFixKey);
    auto mpq = open_bytes(raw.build());
    ASSERT_TRUE(mpq);
    Bytes expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    EXPECT_EQ(mpq->read("dir\\k.txt"), expected);
}

TEST(MpqRaw, CodedLiteralImplodeSectors) {
    // StormLib's archive writer only implodes with plain literals; its implode routine makes
    // the coded (ASCII) kind, laid into sectors here by hand.
    const Bytes text = testkit::sample_text(10000, 21);
    std::vector<Bytes> masked, bare;
    for (std::size_t at = 0; at < text.size(); at += 4096) {
        const Bytes piece(text.begin() + static_cast<std::ptrdiff_t>(at),
                          text.begin() + static_cast<std::ptrdiff_t>(
                                             std::min<std::size_t>(at + 4096, text.size())));
        bare.push_back(testkit::storm_implode(piece, true, 6));
        // The first byte of 1 marks the coded-literal kind, so this makes sure the test covers
        // what it is meant to.
        ASSERT_EQ(bare.back().at(0), 1);
        masked.push_back(bare.back());
        // A compressed file's sector starts with a mask byte, here 0x08. An imploded file's sector
        // has none and starts with the imploded data itself.
        masked.back().insert(masked.back().begin(), 0x08);
    }
    const auto size = static_cast<std::uint32_t>(text.size());
    const std::uint32_t key = hash_name("ascii-imploded.txt", HashKind::FileKey);
    RawArchive raw;
    raw.add_file("ascii.txt", sectored(masked), size, kCompressed);
    raw.add_file("dir\\ascii-imploded.txt", sectored(bare, key), size,
                 kFileExists | kFileImploded | kFileEncrypted);
    auto mpq = open_bytes(raw.build());
    ASSERT_TRUE(mpq);
    EXPECT_EQ(mpq->read("ascii.txt"), text);
    EXPECT_EQ(mpq->read("dir\\ascii-imploded.txt"), text);
}

TEST(MpqRaw, StoredFilesAndPlainSectors) {
    const Bytes text = testkit::sample_text(9000);
    const Bytes head(text.begin(), text.begin() + 4096);
    RawArchive raw;
    // For a stored file the smaller of the two sizes decides: 100 of 9000 bytes here, and the full
    // 9000 below where 20000 are claimed.
    raw.add_file("shorter.txt", text, 100, kStored);   // file size below stored size
    raw.add_file("longer.txt", text, 20000, kStored);  // stored size below file size
    raw.add_file("empty.txt", {}, 0, kStored);
    // Holds a table with the single offset 4, while the next file has no table at all. Both are
    // empty files and must read the same. One byte of claimed size, as in no-table.txt, is enough
    // to make the table necessary.
    raw.add_file("empty-compressed.txt", sectored({}), 0, kCompressed);
    raw.add_file("empty-no-table.txt", {}, 0, kCompressed);
    raw.add_file("no-table.txt", {}, 1, kCompressed);
    // A sector as long as its expected size is taken plainly, a longer one is cut.
    raw.add_file("one-sector.txt", sectored({head}), 4096, kCompressed);
    // The second sector is expected to hold 4098 - 4096 = 2 bytes but has five, so it is taken
    // plainly and cut to "ab".
    raw.add_file("cut.txt", sectored({head, text_bytes("abcde")}), 4098, kCompressed);
    raw.add_file("cut-single.txt", text, 50, kCompressed | kFileSingleUnit);
    auto mpq = open_bytes(raw.build());
    ASSERT_TRUE(mpq);
    EXPECT_EQ(mpq->read("shorter.txt"), Bytes(text.begin(), text.begin() + 100));
    EXPECT_EQ(mpq->read("longer.txt"), text);
    EXPECT_EQ(mpq->read("empty.txt"), Bytes{});
    EXPECT_EQ(mpq->read("empty-compressed.txt"), Bytes{});
    EXPECT_EQ(mpq->read("empty-no-table.txt"), Bytes{}) << "no sectors, so no table is needed";
    EXPECT_EQ(error_text(mpq->read("no-table.txt")),
              "corrupt archive: sector table past end of file");
    EXPECT_EQ(mpq->read("one-sector.txt"), head);
    Bytes cut = head;
    cut.insert(cut.end(), {'a', 'b'});
    EXPECT_EQ(mpq->read("cut.txt"), cut);
    EXPECT_EQ(mpq->read("cut-single.txt"), Bytes(text.begin(), text.begin() + 50));
}

TEST(MpqRaw, ReadFailures) {
    const Bytes text = testkit::sample_text(5000);
    const Bytes imploded = testkit::storm_implode(text, false, 6);
    const Bytes huffman = testkit::storm_compress(0x01, text, 0);
    Bytes mask_19 = huffman;
    // Byte 0 is the compression mask and byte 1 the Huffman data type. The type becomes 0x19,
    // which is 25 in the message.
    mask_19[1] = 0x19;
    Bytes bad_bounds = sectored({text_bytes("abc"), text_bytes("de")});
    // The offsets were 12, 15 and 17, so sector 0 now runs from 16 back to 15. Changing the low
    // byte is enough, as the values are below 256.
    bad_bounds[0] = 16;  // sector 0 ends before it starts
    Bytes past_end = sectored({text_bytes("abc")});
    // The offsets were 8 and 11. The end is now 200, although the block stores just 11 bytes.
    past_end[4] = 200;

    RawArchive raw;
    // Adds a name without a block, so the next file still gets block 0, the number its expected
    // message names. A new file must not be put in between.
    raw.add_name("bad-index.txt", 1000);
    raw.add_file("unused.txt", text, 10, 0);
    // 10000 bytes need three sectors and so four offsets, 16 bytes, of which 8 are stored.
    raw.add_file("table-past-end.txt", Bytes(8, 0), 10000, kCompressed);
    raw.add_file("bounds.txt", bad_bounds, 5000, kCompressed);
    raw.add_file("past-end.txt", past_end, 3, kCompressed);
    // The same empty sector fails differently by file kind: a compressed file misses its mask
    // byte, while an imploded one hands nothing to the decoder, which reports the end of its data.
    raw.add_file("empty-sector.txt", sectored({{}}), 10, kCompressed);
    raw.add_file("empty-imploded.txt", sectored({{}}), 10, kFileExists | kFileImploded);
    raw.add_file("dir\\type19.txt", sectored({mask_19}), 4096, kCompressed);
    raw.add_file("zlib.txt", sectored({{0x02, 1, 2, 3}}), 4096, kCompressed);
    raw.add_file("short-huffman.txt", sectored({Bytes(huffman.begin(), huffman.begin() + 100)}),
                 4096, kCompressed);
    raw.add_file("short-explode.txt", sectored({Bytes(imploded.begin(), imploded.begin() + 100)}),
                 4096, kFileExists | kFileImploded);
    const Bytes short_imploded =
        testkit::storm_implode(Bytes(text.begin(), text.begin() + 1000), true, 4);
    // Decodes without an error, but to 1000 bytes where the sector should give 4096, so the length
    // check has to catch it.
    raw.add_file("short-sector.txt", sectored({short_imploded}), 4096, kFileExists | kFileImploded);
    const Bytes good = text_bytes("still readable");
    raw.add_file("good.txt", good, static_cast<std::uint32_t>(good.size()), kStored);
    raw.add_file("block-past-end.txt", {}, 10, kStored);
    // Changes the block added last, so this has to come straight after its add_file(). The
    // position is still valid, but the billion bytes run past the stream's end.
    raw.blocks.back().stored_size = 1'000'000'000;
    auto mpq = open_bytes(raw.build());
    ASSERT_TRUE(mpq);

    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"bad-index.txt", "corrupt archive: block index 1000"},
        {"unused.txt", "corrupt archive: block 0 is not in use"},
        {"table-past-end.txt", "corrupt archive: sector table past end of file"},
        {"bounds.txt", "corrupt archive: sector 0 bounds 16..15"},
        {"past-end.txt", "corrupt archive: sector 0 bounds 8..200"},
        {"empty-sector.txt", "corrupt archive: empty sector"},
        {"empty-imploded.txt",
         "decompression failed for empty-imploded.txt: pkware: unexpected end of data"},
        {"DIR/type19.txt",
         "decompression failed for DIR/type19.txt: huffman: unknown data type 25"},
        {"zlib.txt", "decompression failed for zlib.txt: unsupported compression mask 0x02"},
        {"short-huffman.txt",
         "decompression failed for short-huffman.txt: huffman: unexpected end of data"},
        {"short-explode.txt",
         "decompression failed for short-explode.txt: pkware: unexpected end of data"},
        {"short-sector.txt",
         "decompression failed for short-sector.txt: short sector: 1000 of 4096"},
        {"block-past-end.txt", "i/o: unexpected end of file"},
        {"missing.txt", "file not found: missing.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_text(mpq->read(c.name)), c.text);
        // A failed read leaves the archive usable.
        EXPECT_EQ(mpq->read("good.txt"), good);
    }
    EXPECT_EQ(mpq->find("bad-index.txt"), 1000u) << "find does not check the block count";
}

// A stream whose reads fail while `failing` is set.
class FailingStream final : public Stream {
  public:
    // The flag is held by reference, so a test can switch failures on and off after the archive
    // has taken over the stream. It must therefore outlive the stream.
    FailingStream(Bytes bytes, const bool& failing) : inner_(std::move(bytes)), failing_(failing) {}
    IoResult<std::size_t> read(std::span<std::uint8_t> out) override {
        if (failing_) return std::unexpected(std::make_error_code(std::errc::io_error));
        return inner_.read(out);
    }
    // Seeking and asking for the size go on working, so the errors the tests see come from
    // reading.
    IoResult<void> seek(std::uint64_t position) override { return inner_.seek(position); }
    IoResult<std::uint64_t> size() override { return inner_.size(); }

  private:
    MemoryStream inner_;
    const bool& failing_;
};

TEST(MpqRaw, SystemErrorsAreIo) {
    RawArchive raw;
    raw.add_file("x.txt", text_bytes("hello"), 5, kStored);
    const std::string text = "i/o: " + std::make_error_code(std::errc::io_error).message();
    // Declared before the archive that refers to it, and so destroyed after it.
    bool failing = true;
    const auto failed = Mpq::open(std::make_unique<FailingStream>(raw.build(), failing));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, MpqErrorKind::Io);
    // The system's error code is kept in the error itself, so a caller can test for it without
    // comparing texts.
    EXPECT_EQ(failed.error().io, std::errc::io_error);
    EXPECT_EQ(message(failed.error()), text);

    failing = false;
    auto mpq = Mpq::open(std::make_unique<FailingStream>(raw.build(), failing));
    ASSERT_TRUE(mpq);
    failing = true;
    EXPECT_EQ(error_text(mpq->read("x.txt")), text);
    failing = false;
    // The failed read must leave no mark: once the stream works again, the same file reads
    // normally.
    EXPECT_EQ(mpq->read("x.txt"), text_bytes("hello"));
}

TEST(MpqError, DebugTextNamesTheVariantAndItsValues) {
    EXPECT_EQ(debug_text(MpqError::no_header()), "NoHeader");
    // The backslash is put out as it is, single and unescaped, although the name stands in quotes.
    EXPECT_EQ(debug_text(MpqError::not_found("rez\\x.tbl")), "NotFound(\"rez\\x.tbl\")");
    EXPECT_EQ(debug_text(MpqError::corrupt("bad table")), "Corrupt(\"bad table\")");
    EXPECT_EQ(debug_text(MpqError::decompress("a.wav", "short")),
              "Decompress { name: \"a.wav\", msg: \"short\" }");
    const auto io = std::make_error_code(std::errc::io_error);
    // The code and the message are taken from the system at run time, since both depend on the
    // platform.
    EXPECT_EQ(debug_text(MpqError::io_error(io)), "Io(Os { code: " + std::to_string(io.value()) +
                                                      ", message: \"" + io.message() + "\" })");
}

}  // namespace
}  // namespace kh::mpq
