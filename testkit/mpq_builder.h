// MPQ archives written by an independent writer (StormLib), for tests and benchmarks, and
// StormLib's own reading and compressors to compare with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kh::testkit {

// How one file is stored.
enum class MpqPacking : std::uint8_t {
    Stored,            // no compression
    Pkware,            // sectors with mask 0x08 (PKWARE implode, binary literals)
    Huffman,           // mask 0x01
    AdpcmMono,         // mask 0x41: one-channel ADPCM, then Huffman (lossy)
    AdpcmStereo,       // mask 0x81: two-channel ADPCM, then Huffman (lossy)
    Imploded,          // block flag 0x100: every sector a PKWARE stream without a mask byte
    HuffmanPkware,     // mask 0x09: Huffman, then PKWARE implode, as archive tools write them
    AdpcmMonoAlone,    // mask 0x40: one-channel ADPCM alone (lossy)
    AdpcmStereoAlone,  // mask 0x80: two-channel ADPCM alone (lossy)
};

struct MpqFileSpec {
    std::string name;  // as stored, "dir\file.ext"
    std::vector<std::uint8_t> data;
    MpqPacking packing = MpqPacking::Stored;
    bool encrypted = false;
    bool key_adjusted = false;  // the key is adjusted by position and size (with `encrypted`)
    bool single_unit = false;
};

struct MpqArchiveSpec {
    std::vector<MpqFileSpec> files;
    std::uint32_t sector_shift = 3;    // sectors of 512 << shift bytes
    std::vector<std::uint8_t> prefix;  // other bytes written before the archive
};

// Writes a format-1 archive to `path`; throws std::runtime_error when StormLib fails.
void write_mpq(const std::filesystem::path& path, const MpqArchiveSpec& spec);

// An archive opened by StormLib: the reference for the lossy packings and the speed peer.
class StormArchive {
  public:
    explicit StormArchive(const std::filesystem::path& path);
    ~StormArchive();
    StormArchive(const StormArchive&) = delete;
    StormArchive& operator=(const StormArchive&) = delete;

    std::vector<std::uint8_t> read(std::string_view name) const;
    // The file into the front of `buffer`, which grows to hold it and never shrinks, as a
    // program reading many files keeps one buffer; gives the file's size.
    std::size_t read_into(std::string_view name, std::vector<std::uint8_t>& buffer) const;

  private:
    void* handle_ = nullptr;
};

// One sector compressed by StormLib with a compression mask; `type` picks the Huffman data
// type (mask 0x01) and `level` the ADPCM quality. Starts with the mask byte, or is the data
// itself when compressing would not make it smaller.
std::vector<std::uint8_t> storm_compress(std::uint8_t mask, std::span<const std::uint8_t> data,
                                         int type = 0, int level = 0);

// StormLib's decompression of one sector that starts with its mask byte.
std::vector<std::uint8_t> storm_decompress(std::span<const std::uint8_t> sector,
                                           std::size_t expected);

// A PKWARE DCL implode stream made by StormLib's implode with coded (ASCII) or plain (binary)
// literals and a dictionary of 4, 5 or 6 bits.
std::vector<std::uint8_t> storm_implode(std::span<const std::uint8_t> data, bool coded_literals,
                                        unsigned dictionary_bits);

}  // namespace kh::testkit
