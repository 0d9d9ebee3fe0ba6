// CD images for tests and benchmarks: ISO 9660/Joliet images made by xorriso (an independent
// writer) with its own listing of them, the raw sector forms, audio tracks and NRG files
// around them, and a small writer of our own for the crafted trees xorriso won't make.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kh::testkit {

using Bytes = std::vector<std::uint8_t>;

struct TreeFile {
    std::string path;  // "Dir/Sub/Name.ext"
    Bytes data;
};

// Writes the files below `folder`, creating its folders.
void write_tree(const std::filesystem::path& folder, std::span<const TreeFile> files);

// Runs `xorriso -as mkisofs [-J] -o image folder`; throws std::runtime_error when it fails.
void xorriso_image(const std::filesystem::path& folder, const std::filesystem::path& image,
                   bool joliet);

struct ListedFile {
    std::string path;  // from the root, without the leading '/'
    std::uint64_t size;
    bool operator==(const ListedFile&) const = default;
};

// xorriso's own listing of an image's files, sorted by path: its Joliet tree (`-read_fs
// norock`) or its ISO 9660 tree (`-read_fs ecma119`).
std::vector<ListedFile> xorriso_listing(const std::filesystem::path& image, bool joliet);

// Extracts an image's files into `folder` with xorriso, from its Joliet or its ISO 9660 tree.
void xorriso_extract(const std::filesystem::path& image, const std::filesystem::path& folder,
                     bool joliet);

// How each 2048-byte sector is stored.
enum class SectorForm : std::uint8_t {
    Plain,            // 2048: user data only
    Mode1Raw,         // 2352: sync, header, data, EDC/ECC
    Mode2Form1Raw,    // 2352: sync, header, subheader, data, EDC/ECC
    Mode1Subchannel,  // 2448: Mode1Raw and 96 subchannel bytes
    Mode2Subchannel,  // 2448: Mode2Form1Raw and 96 subchannel bytes
    Mode2Headerless,  // 2336: subheader, data, EDC/ECC
};

struct StoredForm {
    std::uint32_t sector_size;
    std::uint32_t data_offset;
};
StoredForm stored_form(SectorForm form);

// The 2048-byte sectors of an ISO image stored in another form; `first_lba` numbers the
// headers' addresses.
Bytes store_sectors(std::span<const std::uint8_t> iso, SectorForm form,
                    std::uint32_t first_lba = 0);

// `count` raw 2352-byte audio sectors of a tone-like pattern.
Bytes audio_sectors(std::size_t count);

enum class NrgFooter : std::uint8_t { Ner5, Nero };
enum class NrgChunk : std::uint8_t { Etnf, Etn2 };

// An NRG file: `body` (the tracks), then a chunk area with one track chunk listing
// `track_offsets` and "END!", then the footer pointing at the area.
Bytes nrg_image(std::span<const std::uint8_t> body, std::span<const std::uint64_t> track_offsets,
                NrgFooter footer, NrgChunk chunk);

// A Joliet identifier: UTF-16 code units, big-endian.
Bytes joliet_identifier(std::u16string_view name);

// ISO 9660 images put together record by record, for trees xorriso won't make: multi-extent
// files, loops, deep trees, damaged records, odd names, hundreds of thousands of files.
class IsoBuilder {
  public:
    static constexpr std::uint8_t kDirectory = 0x02;
    static constexpr std::uint8_t kMultiExtent = 0x80;
    // Sectors 16 to 31 are kept for the volume descriptors; data starts at sector 32.
    static constexpr std::uint32_t kFirstDataSector = 32;

    struct Record {
        Bytes identifier;
        std::uint32_t sector = 0;
        std::uint32_t length = 0;
        std::uint8_t flags = 0;
        std::optional<std::uint8_t> record_length;  // written in place of the true length
    };
    struct Extent {
        std::uint32_t sector;
        std::uint32_t length;
    };

    static Record file(std::string_view name, Extent extent, std::uint8_t flags = 0);
    static Record directory(std::string_view name, Extent extent);
    static Bytes record_bytes(const Record& record);

    // Appends sectors holding `data` (padded to whole sectors).
    Extent add_data(std::span<const std::uint8_t> data);
    Extent add_data(std::string_view text);
    // A directory of "." and ".." and the records, none crossing a sector boundary.
    Extent add_directory(std::span<const Record> records);
    // Directory bytes exactly as given.
    Extent add_raw_directory(std::span<const std::uint8_t> bytes);

    // Volume descriptors, in the order they are added.
    void add_primary(Extent root);
    void add_joliet(Extent root, std::uint8_t level = 0x45);
    // A supplementary descriptor that is not Joliet (no escape sequence).
    void add_supplementary(Extent root);

    // The image: the descriptors with a terminator after them, and the data.
    Bytes finish() const;

  private:
    void add_descriptor(std::uint8_t type, Extent root, std::optional<std::uint8_t> joliet);

    std::vector<Bytes> descriptors_;
    Bytes data_;  // from sector kFirstDataSector on
};

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
Bytes read_file(const std::filesystem::path& path);

}  // namespace kh::testkit
