// MPQ archives (format version 1): the header found at a 512-byte step of a stream,
// encrypted hash and block tables, and files stored whole or in sectors, encrypted or not,
// compressed by the methods of formats/mpq_codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/stream.h"

namespace kh::mpq {

enum class MpqErrorKind : std::uint8_t {
    Io,
    NoHeader,
    NotFound,
    Corrupt,
    Decompress,
};

struct MpqError {
    MpqErrorKind kind;
    std::error_code io;  // Io: the system error, the only cause an error names
    std::string name;    // NotFound, Decompress: the requested name
    std::string text;    // Corrupt: what is wrong; Decompress: the decompressor's text

    static MpqError io_error(std::error_code e) { return {MpqErrorKind::Io, e, {}, {}}; }
    static MpqError no_header() { return {MpqErrorKind::NoHeader, {}, {}, {}}; }
    static MpqError not_found(std::string name) {
        return {MpqErrorKind::NotFound, {}, std::move(name), {}};
    }
    static MpqError corrupt(std::string text) {
        return {MpqErrorKind::Corrupt, {}, {}, std::move(text)};
    }
    static MpqError decompress(std::string name, std::string msg) {
        return {MpqErrorKind::Decompress, {}, std::move(name), std::move(msg)};
    }
};

std::string message(const MpqError& e);
// The variant's name with its value: "NotFound(\"x.pud\")", "Io(Os { code: 2, message: …
// })", "Decompress { name: \"a\", msg: \"b\" }".
std::string debug_text(const MpqError& e);

template <class T>
using Result = std::expected<T, MpqError>;

// An allocator whose elements start uninitialised: bytes about to be read or decoded into
// are not zero-filled first.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    UninitialisedAllocator() = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// Bytes a reader keeps from file to file.
using FileStorage = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;

// Block flags this reader honours; every other flag is ignored.
inline constexpr std::uint32_t kFileExists = 0x80000000;
inline constexpr std::uint32_t kFileSingleUnit = 0x01000000;
inline constexpr std::uint32_t kFileFixKey = 0x00020000;
inline constexpr std::uint32_t kFileEncrypted = 0x00010000;
inline constexpr std::uint32_t kFileCompressed = 0x00000200;  // sectors start with a mask byte
inline constexpr std::uint32_t kFileImploded = 0x00000100;    // sectors are PKWARE streams

struct HashEntry {
    std::uint32_t hash_a = 0;
    std::uint32_t hash_b = 0;
    std::uint32_t block_index = 0;
};

struct BlockEntry {
    std::uint32_t position = 0;  // from the archive offset
    std::uint32_t stored_size = 0;
    std::uint32_t file_size = 0;
    std::uint32_t flags = 0;
};

// The four name hashes, by the encryption table group each uses.
enum class HashKind : std::uint8_t {
    TableOffset = 0,
    NameA = 1,
    NameB = 2,
    FileKey = 3,
};

// Hashes a name ignoring ASCII case, with "/" taken as "\".
std::uint32_t hash_name(std::string_view name, HashKind kind);

// Decrypts the whole little-endian words of `bytes` in place; trailing bytes stay as they are.
void decrypt(std::span<std::uint8_t> bytes, std::uint32_t key);
// Decrypts `bytes` as pieces of `piece_size` bytes (the last may be shorter), each as
// decrypt does, with `key` for the first and one more for each next.
void decrypt_pieces(std::span<std::uint8_t> bytes, std::size_t piece_size, std::uint32_t key);

// Decompresses one sector by its compression mask; `expected` is its size once decompressed.
// A failure is a Decompress error with the decompressor's text and no name: the caller
// names the file.
Result<std::vector<std::uint8_t>> decompress_sector(std::uint8_t mask,
                                                    std::span<const std::uint8_t> data,
                                                    std::size_t expected);

class Mpq {
  public:
    static Result<Mpq> open(std::unique_ptr<Stream> stream);

    // The block index of a name ("rez\unitdata.dat"; case and "/" against "\" don't matter).
    std::optional<std::uint32_t> find(std::string_view name) const;
    bool contains(std::string_view name) const { return find(name).has_value(); }

    // The whole file. Moves the stream's position, so one thread at a time.
    Result<std::vector<std::uint8_t>> read(std::string_view name);
    // The whole file into `into`, in place of what it held. Its memory is kept from file to
    // file and never zero-filled, so that a program reading many files through one storage
    // pays for a stored file with the one read of its bytes. After an error `into` holds
    // nothing useful.
    Result<void> read(std::string_view name, FileStorage& into);

    // The file of a block, decrypted (when it is encrypted) with the key of `key_name`, the
    // file name without its folders.
    Result<std::vector<std::uint8_t>> read_block(std::uint32_t index, std::string_view key_name);

    std::span<const BlockEntry> blocks() const { return blocks_; }
    std::uint64_t archive_offset() const { return archive_offset_; }
    std::uint64_t sector_size() const { return sector_size_; }

  private:
    Mpq(std::unique_ptr<Stream> stream, std::uint64_t length, std::uint64_t archive_offset,
        std::uint64_t sector_size, std::vector<HashEntry> hashes, std::vector<BlockEntry> blocks)
        : stream_(std::move(stream)),
          length_(length),
          archive_offset_(archive_offset),
          sector_size_(sector_size),
          hashes_(std::move(hashes)),
          blocks_(std::move(blocks)) {}

    template <class Bytes>
    Result<void> read_named(std::string_view name, Bytes& out);
    template <class Bytes>
    Result<void> read_block_into(std::uint32_t index, std::string_view key_name, Bytes& out);
    template <class Bytes>
    Result<void> read_stored(const BlockEntry& block, std::optional<std::uint32_t> key, Bytes& out);
    // The `size` stored bytes of a compressed block at `position`, in block_buffer_ until the
    // next read.
    Result<std::span<std::uint8_t>> read_compressed(std::uint64_t position, std::uint32_t size);
    template <class Bytes>
    Result<void> read_sectors(const BlockEntry& block, std::span<const std::uint8_t> stored,
                              std::optional<std::uint32_t> key, std::string_view key_name,
                              Bytes& out) const;

    std::unique_ptr<Stream> stream_;
    std::uint64_t length_;  // of the stream when opened
    std::uint64_t archive_offset_;
    std::uint64_t sector_size_;
    std::vector<HashEntry> hashes_;
    std::vector<BlockEntry> blocks_;
    FileStorage block_buffer_;  // the compressed block being read
};

}  // namespace kh::mpq
