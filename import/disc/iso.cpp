/*
 * Reads the ISO 9660 file system of a disc image, with Joliet names where the disc has them.
 * open_image finds the data track, takes a root directory from the volume descriptors and walks
 * the tree into a sorted list of entries, each with its extents. A DiscFileReader then delivers
 * one entry's bytes as a stream, crossing from extent to extent. Both sides go through
 * read_sectors, which hides how the image stores its sectors. Sizes and positions come from the
 * image itself, so the walk limits depth, directory bytes and file count and refuses a directory
 * it has already visited.
 */
#include "import/disc/iso.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "base/result.h"

namespace kh::disc {
namespace {

// The user data of one sector. A stored sector may be longer; that length is the layout's
// sector_size.
constexpr std::uint64_t kSector = 2048;
constexpr std::uint64_t kFirstDescriptor = 16;
constexpr std::uint64_t kLastDescriptor = 79;
constexpr std::uint64_t kDirectoryLimit = 16'777'216;
// One walk reads at most this many directory bytes in all, so overlapping directory extents
// cannot make a small crafted image cost gigabytes of reads.
constexpr std::uint64_t kWalkDirectoryLimit = 256ull * 1024 * 1024;
constexpr unsigned kMaxDepth = 32;
constexpr std::size_t kMaxFiles = 200'000;
// One read covers 64 KiB of user data, for directories and files alike.
constexpr std::uint64_t kFetchSectors = 32;

constexpr std::uint8_t kFlagDirectory = 0x02;
constexpr std::uint8_t kFlagMultiExtent = 0x80;

std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 |
           std::uint32_t{bytes[at + 2]} << 16 | std::uint32_t{bytes[at + 3]} << 24;
}

// Reads `count` consecutive sectors from `first` with one read of the stored bytes into
// `raw`, and gives their user data in `out` (count * 2048 bytes).
DiscResult<void> read_sectors(const ImageFile& file, const SectorLayout& layout,
                              std::uint64_t first, std::uint64_t count,
                              std::vector<std::uint8_t>& raw, std::vector<std::uint8_t>& out) {
    const auto start = KH_TRY(sector_position(layout, first));
    const auto stride = std::uint64_t{layout.sector_size};
    // `count` must be at least 1. What follows the last sector's user data is not read, so an
    // image that ends right there still works: with a stride of 2352, 32 sectors take 31 * 2352 +
    // 2048 = 74,960 bytes.
    raw.resize(static_cast<std::size_t>((count - 1) * stride + kSector));
    KH_TRY(file.read_exact_at(start, raw));
    // The stored bytes are already plain user data, so the buffers trade places and nothing is
    // copied. `raw` is left with the old storage of `out` for the next call.
    if (stride == kSector) {
        std::swap(raw, out);
        return {};
    }
    out.resize(static_cast<std::size_t>(count * kSector));
    for (std::uint64_t i = 0; i < count; ++i) {
        std::memcpy(out.data() + i * kSector, raw.data() + i * stride, kSector);
    }
    return {};
}

struct Root {
    std::uint64_t sector;
    std::uint64_t length;
};

Root descriptor_root(std::span<const std::uint8_t> descriptor) {
    // The root's directory record starts at byte 156 of the descriptor, and these are its fields
    // at 2 and 10, the same offsets parse_records uses.
    return {le32(descriptor, 158), le32(descriptor, 166)};
}

// Tells a Joliet descriptor from other supplementary ones, which share type 2, by its escape
// sequence: "%/" and then "@", "C" or "E".
bool is_joliet_escape(std::span<const std::uint8_t> descriptor) {
    const auto level = descriptor[90];
    return descriptor[88] == 0x25 && descriptor[89] == 0x2F &&
           (level == 0x40 || level == 0x43 || level == 0x45);
}

struct Roots {
    std::optional<Root> primary;
    std::optional<Root> joliet;
};

// The first primary root and the first Joliet root of the descriptors in sectors 16 to 79.
DiscResult<Roots> read_descriptors(const ImageFile& file, const SectorLayout& layout) {
    Roots roots;
    std::vector<std::uint8_t> raw;
    std::vector<std::uint8_t> sector;
    for (std::uint64_t n = kFirstDescriptor; n <= kLastDescriptor; ++n) {
        // A sector that can't be read fails the whole call, while one without the "CD001" mark
        // merely ends the list and keeps the roots found so far.
        KH_TRY(read_sectors(file, layout, n, 1, raw, sector));
        if (std::memcmp(sector.data() + 1, "CD001", 5) != 0) break;
        const auto type = sector[0];
        if (type == 255) break;
        if (type == 1 && !roots.primary) roots.primary = descriptor_root(sector);
        if (type == 2 && !roots.joliet && is_joliet_escape(sector)) {
            roots.joliet = descriptor_root(sector);
        }
    }
    return roots;
}

struct Record {
    std::uint64_t sector;
    std::uint64_t length;
    bool directory;
    bool multi_extent;
    std::string name;
};

// Splits a directory's bytes into records, in disc order. One malformed record fails the whole
// directory, since the position of the next depends on its length.
DiscResult<std::vector<Record>> parse_records(std::span<const std::uint8_t> data, bool joliet) {
    std::vector<Record> records;
    std::size_t at = 0;
    while (at < data.size()) {
        const std::size_t length = data[at];
        if (length == 0) {  // no further record in this sector
            // Moves to the start of the next sector: from 2000 to 2048, and from 2048 to 4096.
            // This may pass the end of the data, which ends the loop.
            at = (at / kSector + 1) * kSector;
            continue;
        }
        // The order of the tests matters: the name length at byte 32 is read after the first two
        // have shown that the record has at least 34 bytes and lies inside the data. The last test
        // keeps the name inside its record.
        if (length < 34 || length > data.size() - at || 33u + data[at + 32] > length) {
            return std::unexpected(DiscErrc::RecordDamaged);
        }
        const auto record = data.subspan(at, length);
        const auto identifier = record.subspan(33, record[32]);
        at += length;
        if (identifier.size() == 1 && identifier[0] <= 1) continue;  // "." and ".."
        const auto flags = record[25];
        records.push_back({le32(record, 2), le32(record, 10), (flags & kFlagDirectory) != 0,
                           (flags & kFlagMultiExtent) != 0, normalise_name(identifier, joliet)});
    }
    return records;
}

// Expects a code point up to 0x10FFFF that is no surrogate; the callers see to that. The ranges
// give one to four bytes, so 0xE9 becomes C3 A9.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Each byte is the Latin-1 character of its code.
std::string latin1_name(std::span<const std::uint8_t> identifier) {
    std::string out;
    for (const auto byte : identifier) append_utf8(out, byte);
    return out;
}

// Removes ";" and a version of ASCII digits after the last ';' (GAME.EXE;1 is GAME.EXE).
void strip_version(std::string& name) {
    const auto semicolon = name.rfind(';');
    // A name without ';' or with nothing after the last one stays as it is. Without the second
    // test "NAME;" would count as all digits and lose its semicolon.
    if (semicolon == std::string::npos || semicolon + 1 == name.size()) return;
    // Just the last part is looked at, so "A;B;1" becomes "A;B" and "A;B" is kept.
    const bool digits = std::all_of(name.begin() + static_cast<std::ptrdiff_t>(semicolon) + 1,
                                    name.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits) name.resize(semicolon);
}

// The file's extents: its own record and the records that continue it (multi-extent), from
// records[i] on; `i` ends at the last record consumed.
std::vector<Extent> file_extents(const std::vector<Record>& records, std::size_t& i) {
    std::vector<Extent> extents{{records[i].sector, records[i].length}};
    // A following record is joined when the current one says it continues and the next is a file
    // of the same name. Advancing `i` keeps the caller from listing the later parts as files of
    // their own.
    while (records[i].multi_extent && i + 1 < records.size() &&
           records[i + 1].name == records[i].name && !records[i + 1].directory) {
        ++i;
        extents.push_back({records[i].sector, records[i].length});
    }
    return extents;
}

// A directory's records; its bytes are let go before the walk goes deeper.
DiscResult<std::vector<Record>> read_records(DirectoryWalk& walk, std::uint64_t first_sector,
                                             std::uint64_t length) {
    const auto bytes = KH_TRY(read_directory_extent(walk.file, walk.layout, first_sector, length));
    // Counted after a successful read; walk_directory checks the total before it starts the next
    // one.
    walk.directory_bytes += length;
    return parse_records(bytes, walk.joliet);
}

}  // namespace

std::string decode_joliet_name(std::span<const std::uint8_t> identifier) {
    std::string out;
    // Joliet names are two-byte units, high byte first. An odd byte at the end is dropped.
    const std::size_t units = identifier.size() / 2;
    auto unit_at = [&](std::size_t i) -> char32_t {
        return char32_t{identifier[2 * i]} << 8 | identifier[2 * i + 1];
    };
    for (std::size_t i = 0; i < units; ++i) {
        const auto unit = unit_at(i);
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (high && i + 1 < units && unit_at(i + 1) >= 0xDC00 && unit_at(i + 1) <= 0xDFFF) {
            // Joins a surrogate pair into one character: D83D DE00 gives 0x10000 + 0xF400 + 0x200
            // = 0x1F600. The extra step of `i` passes over the second half.
            append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (unit_at(i + 1) - 0xDC00));
            ++i;
        } else if (high || low) {
            // Half a pair has no UTF-8 form, so the replacement character takes its place.
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

std::string normalise_name(std::span<const std::uint8_t> identifier, bool joliet) {
    auto name = joliet ? decode_joliet_name(identifier) : latin1_name(identifier);
    // The version must go first: "README.;1" becomes "README." here, and the next line can then
    // remove the dot.
    strip_version(name);
    // The length test keeps a name that is just "." from becoming empty.
    if (!joliet && name.size() > 1 && name.back() == '.') name.pop_back();
    // Afterwards a '/' in an entry's path can only be a separator put there by walk_directory, so
    // a name can't add folders of its own.
    std::replace(name.begin(), name.end(), '/', '_');
    std::replace(name.begin(), name.end(), '\\', '_');
    return name;
}

DiscResult<std::vector<std::uint8_t>> read_directory_extent(const ImageFile& file,
                                                            const SectorLayout& layout,
                                                            std::uint64_t first_sector,
                                                            std::uint64_t length) {
    // Checked before anything is read, and it also keeps the rounding below from overflowing.
    if (length > kDirectoryLimit) return std::unexpected(DiscErrc::ImpossibleSize);
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> raw;
    std::vector<std::uint8_t> chunk;
    // Rounded up to whole sectors: 5000 bytes take 3 sectors, and the final resize cuts the 6144
    // bytes read back to 5000.
    const std::uint64_t sectors = (length + kSector - 1) / kSector;
    for (std::uint64_t done = 0; done < sectors;) {
        std::uint64_t sector = 0;
        if (__builtin_add_overflow(first_sector, done, &sector)) {
            return std::unexpected(DiscErrc::SectorOutOfRange);
        }
        const auto count = std::min(kFetchSectors, sectors - done);
        KH_TRY(read_sectors(file, layout, sector, count, raw, chunk));
        bytes.insert(bytes.end(), chunk.begin(), chunk.end());
        done += count;
    }
    bytes.resize(static_cast<std::size_t>(length));
    return bytes;
}

DiscResult<void> walk_directory(DirectoryWalk& walk, std::uint64_t first_sector,
                                std::uint64_t length, const std::string& parent_path,
                                unsigned depth) {
    // The root is at depth 0, so 32 levels below it are accepted.
    if (depth > kMaxDepth) return std::unexpected(DiscErrc::NestedTooDeeply);
    // Directories are known by their first sector and stay in the set after they are done. A
    // second record pointing at one is refused even when it forms no cycle.
    if (!walk.visited.insert(first_sector).second) return std::unexpected(DiscErrc::TreeLoops);
    // Compares with what is left of the budget, which can't wrap: after 250 MiB, 6 MiB remain. The
    // min holds the remainder at zero.
    if (length > kWalkDirectoryLimit - std::min(walk.directory_bytes, kWalkDirectoryLimit)) {
        return std::unexpected(DiscErrc::ImpossibleSize);
    }
    const auto records = KH_TRY(read_records(walk, first_sector, length));
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& record = records[i];
        // The root passes an empty path, so top-level names get no leading slash.
        const auto path = parent_path.empty() ? record.name : parent_path + "/" + record.name;
        if (record.directory) {
            KH_TRY(walk_directory(walk, record.sector, record.length, path, depth + 1));
            continue;
        }
        // Moves `i` to the file's last record. `record` still refers to the first, and `path` was
        // already made from it.
        auto extents = file_extents(records, i);
        if (walk.entries.size() >= kMaxFiles) return std::unexpected(DiscErrc::TooManyFiles);
        std::uint64_t size = 0;
        for (const auto& extent : extents) {
            if (__builtin_add_overflow(size, extent.length, &size)) {
                return std::unexpected(DiscErrc::FileTooLarge);
            }
        }
        walk.entries.push_back({path, std::move(extents), size});
    }
    return {};
}

DiscResult<DiscImage> open_image(const std::filesystem::path& image) {
    // The track's path may differ from the one given; it is the one kept in the DiscImage for
    // later readers.
    auto track = KH_TRY(locate_data_track(image));
    const auto file = KH_TRY(ImageFile::open(track.path));
    const auto roots = KH_TRY(read_descriptors(file, track.layout));
    const bool joliet = roots.joliet.has_value();
    if (!joliet && !roots.primary) return std::unexpected(DiscErrc::NoPrimary);
    // The Joliet tree is preferred for its longer names. Just one tree is walked, so files are not
    // listed twice.
    const auto root = joliet ? *roots.joliet : *roots.primary;
    DirectoryWalk walk{file, track.layout, joliet, {}, 0, {}};
    KH_TRY(walk_directory(walk, root.sector, root.length, "", 0));
    // Compares paths byte by byte; entries with equal paths keep the order in which the walk met
    // them.
    std::stable_sort(walk.entries.begin(), walk.entries.end(),
                     [](const DiscEntry& a, const DiscEntry& b) { return a.path < b.path; });
    return DiscImage{std::move(track.path), std::move(walk.entries), track.layout, joliet};
}

// ---- DiscFileReader

DiscResult<DiscFileReader> DiscFileReader::open(const DiscImage& image, const DiscEntry& entry) {
    // Each reader opens the image file for itself, so several can be in use without moving one
    // another.
    auto file = KH_TRY(ImageFile::open(image.path));
    return DiscFileReader(std::move(file), image, entry);
}

// Delivers what the buffer holds and refills it when it runs out, so one call may give fewer bytes
// than asked. A result of 0 for a non-empty `out` means the end of the file.
IoResult<std::size_t> DiscFileReader::read(std::span<std::uint8_t> out) {
    if (out.empty()) return 0;
    while (buffer_pos_ == buffer_.size()) {
        if (bytes_left_ == 0) {
            // Empty extents are passed over here, because fetch needs at least one byte left to
            // read.
            while (next_extent_ < extents_.size() && extents_[next_extent_].length == 0) {
                ++next_extent_;
            }
            if (next_extent_ == extents_.size()) return 0;
            current_sector_ = extents_[next_extent_].first_sector;
            bytes_left_ = extents_[next_extent_].length;
            ++next_extent_;
        }
        KH_TRY(fetch());
    }
    const auto n = std::min(buffer_.size() - buffer_pos_, out.size());
    std::memcpy(out.data(), buffer_.data() + buffer_pos_, n);
    buffer_pos_ += n;
    position_ += n;
    return n;
}

IoResult<void> DiscFileReader::fetch() {
    // `bytes_left_` counts what the current extent has not yet delivered to the buffer. It is
    // above zero here, so at least one sector is asked for.
    const auto sectors = std::min(kFetchSectors, (bytes_left_ + kSector - 1) / kSector);
    std::vector<std::uint8_t> data;
    std::swap(data, buffer_);  // reuse its storage; buffer_ is fully delivered
    auto fetched = read_sectors(file_, layout_, current_sector_, sectors, raw_, data);
    if (!fetched) {
        // After a failure the buffer counts as used up, while the sector, the bytes left and the
        // skip are unchanged. The next read therefore tries the same sectors again.
        std::swap(data, buffer_);
        buffer_pos_ = buffer_.size();
        return std::unexpected(fetched.error().code());
    }
    // Cuts the padding after the extent's last byte, so that it never reaches the caller or runs
    // into the next extent.
    data.resize(static_cast<std::size_t>(std::min(sectors * kSector, bytes_left_)));
    buffer_ = std::move(data);
    bytes_left_ -= buffer_.size();
    current_sector_ += sectors;
    // After a seek into the middle of a sector, the bytes before the target are fetched but not
    // delivered. The skip counts for one fetch.
    buffer_pos_ = static_cast<std::size_t>(std::min<std::uint64_t>(skip_, buffer_.size()));
    skip_ = 0;
    return {};
}

// Reads nothing; it sets the state from which the next read fetches. The old buffer is dropped
// even if it holds the target.
void DiscFileReader::reposition(std::uint64_t target) {
    position_ = target;
    buffer_.clear();
    buffer_pos_ = 0;
    skip_ = 0;
    std::uint64_t start = 0;
    for (std::size_t i = 0; i < extents_.size(); ++i) {
        const auto& extent = extents_[i];
        // `start` never passes `target`, because it grows by an extent's length only when the
        // target lies at or beyond that extent's end. The subtraction therefore can't wrap.
        if (target - start < extent.length) {
            const auto into = target - start;
            // Starts at the sector that holds the target. For an extent at sector 100 with 5000
            // bytes and a target 3000 bytes in, that is sector 101, with 2952 bytes left and 952
            // to skip, which leaves the 2000 wanted.
            current_sector_ = extent.first_sector + into / kSector;
            bytes_left_ = extent.length - (into - into % kSector);
            skip_ = into % kSector;
            next_extent_ = i + 1;
            return;
        }
        start += extent.length;
    }
    // At or past the end there is nothing left to fetch, so reads give 0. `position_` still keeps
    // the target.
    bytes_left_ = 0;
    next_extent_ = extents_.size();
}

IoResult<void> DiscFileReader::seek(std::uint64_t position) {
    reposition(position);
    return {};
}

IoResult<std::uint64_t> DiscFileReader::seek(SeekOrigin origin, std::int64_t offset) {
    const std::uint64_t base = origin == SeekOrigin::Start ? 0
                               : origin == SeekOrigin::End ? size_
                                                           : position_;
    std::uint64_t target = 0;
    // Adding 1 before the sign change and again after it gives the size of a negative offset
    // without overflow, even for the lowest 64-bit value: -3 becomes 2 and then 3. Moving back
    // exactly to 0 is allowed.
    const bool out_of_range =
        offset < 0 ? static_cast<std::uint64_t>(-(offset + 1)) + 1 > base
                   : __builtin_add_overflow(base, static_cast<std::uint64_t>(offset), &target);
    // Returned before reposition, so a refused seek leaves the reader where it was. A forward seek
    // that overflows gives the same error.
    if (out_of_range) return std::unexpected(make_error_code(DiscErrc::SeekBeforeStart));
    if (offset < 0) target = base - (static_cast<std::uint64_t>(-(offset + 1)) + 1);
    reposition(target);
    return target;
}

}  // namespace kh::disc
