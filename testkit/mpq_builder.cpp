/*
 * Writes MPQ archives from a specification and gives access to StormLib's reader and compressors,
 * turning the library's failures into std::runtime_error. write_mpq passes the files to
 * write_archive, going through a temporary archive when bytes must stand before it. StormArchive
 * holds an open archive for its lifetime and reads files by name. The compression functions work
 * on memory alone and need no archive. The functions that open, use or close an archive hold a
 * KeepDescriptorZero, whose destructor also runs when they throw.
 */
#include "testkit/mpq_builder.h"

#include <StormLib.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

// StormLib's PKWARE DCL implode (exported, but not declared in its header).
extern "C" unsigned int implode(unsigned int (*read_buf)(char* buf, unsigned int* size,
                                                         void* param),
                                void (*write_buf)(char* buf, unsigned int* size, void* param),
                                char* work_buf, void* param, unsigned int* type,
                                unsigned int* dsize);

namespace kh::testkit {
namespace {

// Takes the error code from GetLastError. It does not return, so callers go on after it as if the
// step had succeeded.
[[noreturn]] void storm_failed(const std::string& what) {
    throw std::runtime_error("StormLib: " + what + " failed with error " +
                             std::to_string(GetLastError()));
}

// StormLib closes descriptor 0 after a failed open and when it closes an archive (its
// stream's empty handle is 0), which takes whatever the process holds there: standard
// input, a captured stream's saved descriptor, a socket. Each call into the library is
// made under this guard, which gives descriptor 0 back when the library closed it.
class KeepDescriptorZero {
  public:
    // The copy gets the lowest free number from 3 up, so it cannot itself land on a standard
    // descriptor. When descriptor 0 is not open, fcntl gives -1 and there is nothing to restore.
    KeepDescriptorZero() : kept_(::fcntl(0, F_DUPFD_CLOEXEC, 3)) {}
    ~KeepDescriptorZero() {
        if (kept_ < 0) return;  // nothing was open there
        // Closed by the library: given back. A file the library still holds there stays.
        if (::fcntl(0, F_GETFD) < 0) ::dup2(kept_, 0);
        ::close(kept_);
    }
    // A copied guard would close the same kept descriptor twice.
    KeepDescriptorZero(const KeepDescriptorZero&) = delete;
    KeepDescriptorZero& operator=(const KeepDescriptorZero&) = delete;

  private:
    int kept_;
};

// How the file is marked in the archive's block table. Implode and compress exclude each other:
// compress means that a mask names the method, so the packings other than Stored and Imploded
// share that flag and differ in compression_mask.
DWORD block_flags(const MpqFileSpec& f) {
    DWORD flags = 0;
    switch (f.packing) {
        case MpqPacking::Stored:
            break;
        case MpqPacking::Imploded:
            flags |= MPQ_FILE_IMPLODE;
            break;
        default:
            flags |= MPQ_FILE_COMPRESS;
            break;
    }
    if (f.encrypted) flags |= MPQ_FILE_ENCRYPTED;
    if (f.key_adjusted) flags |= MPQ_FILE_FIX_KEY;
    if (f.single_unit) flags |= MPQ_FILE_SINGLE_UNIT;
    return flags;
}

// The methods for SFileWriteFile as a bit mask; a combination is the OR of its parts, such as 0x40
// | 0x01 = 0x41 for AdpcmMono. Stored and Imploded give 0, as block_flags alone describes them.
DWORD compression_mask(MpqPacking p) {
    switch (p) {
        case MpqPacking::Pkware:
            return MPQ_COMPRESSION_PKWARE;
        case MpqPacking::Huffman:
            return MPQ_COMPRESSION_HUFFMANN;
        case MpqPacking::HuffmanPkware:
            return MPQ_COMPRESSION_HUFFMANN | MPQ_COMPRESSION_PKWARE;
        case MpqPacking::AdpcmMono:
            return MPQ_COMPRESSION_ADPCM_MONO | MPQ_COMPRESSION_HUFFMANN;
        case MpqPacking::AdpcmStereo:
            return MPQ_COMPRESSION_ADPCM_STEREO | MPQ_COMPRESSION_HUFFMANN;
        case MpqPacking::AdpcmMonoAlone:
            return MPQ_COMPRESSION_ADPCM_MONO;
        case MpqPacking::AdpcmStereoAlone:
            return MPQ_COMPRESSION_ADPCM_STEREO;
        default:
            return 0;
    }
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_archive(const std::filesystem::path& path, const MpqArchiveSpec& contents) {
    const KeepDescriptorZero keep;
    SFILE_CREATE_MPQ info{};
    info.cbSize = sizeof(info);
    info.dwMpqVersion = MPQ_FORMAT_VERSION_1;
    // The default shift of 3 gives 512 << 3 = 4096 bytes a sector.
    info.dwSectorSize = 512u << contents.sector_shift;
    info.dwMaxFileCount = static_cast<DWORD>(std::max<std::size_t>(contents.files.size(), 4));
    std::filesystem::remove(path);  // StormLib would write into an existing file
    HANDLE mpq = nullptr;
    if (!SFileCreateArchive2(path.c_str(), &info, &mpq)) storm_failed("creating " + path.string());
    for (const MpqFileSpec& f : contents.files) {
        HANDLE file = nullptr;
        const auto size = static_cast<DWORD>(f.data.size());
        // StormLib wants the full size before the data, which then follows in a single write.
        if (!SFileCreateFile(mpq, f.name.c_str(), 0, size, 0, block_flags(f), &file)) {
            SFileCloseArchive(mpq);
            storm_failed("adding " + f.name);
        }
        // An empty file has nothing to write; creating and finishing it is enough to give it an
        // entry.
        const bool written =
            size == 0 || SFileWriteFile(file, f.data.data(), size, compression_mask(f.packing));
        // SFileFinishFile stands first so that it also runs after a failed write, since it
        // releases the file handle.
        if (!SFileFinishFile(file) || !written) {
            SFileCloseArchive(mpq);
            storm_failed("writing " + f.name);
        }
    }
    // Closing writes the archive's tables, so a failure here means an unusable archive and must be
    // reported.
    if (!SFileCloseArchive(mpq)) storm_failed("closing " + path.string());
}

// The state shared by the two callbacks of implode, which reaches them through its untyped param:
// the input still to be read and the output so far.
struct ImplodeIo {
    std::span<const std::uint8_t> in;
    std::vector<std::uint8_t> out;
};

// Hands over at most *size bytes and moves the input forward; returning 0 tells implode that the
// input has ended. If 4096 bytes are asked for at a time, 5000 bytes go out as 4096, 904 and 0.
unsigned int implode_read(char* buf, unsigned int* size, void* param) {
    auto& io = *static_cast<ImplodeIo*>(param);
    const auto n = std::min<std::size_t>(*size, io.in.size());
    if (n > 0) std::memcpy(buf, io.in.data(), n);
    io.in = io.in.subspan(n);
    return static_cast<unsigned int>(n);
}

// Here *size is the number of bytes ready in buf, appended in the order they come.
void implode_write(char* buf, unsigned int* size, void* param) {
    auto& io = *static_cast<ImplodeIo*>(param);
    io.out.insert(io.out.end(), buf, buf + *size);
}

}  // namespace

void write_mpq(const std::filesystem::path& path, const MpqArchiveSpec& contents) {
    if (contents.prefix.empty()) {
        write_archive(path, contents);
        return;
    }
    // StormLib writes its archive from the start of a file, so it goes to a neighbouring file
    // first and is then copied behind the prefix. The positions inside an MPQ count from its
    // header, so the shift leaves them valid. Readers look for that header at multiples of 512
    // bytes, so a prefix of 512 bytes lets them find it and one of 100 does not.
    const auto bare = std::filesystem::path(path.string() + ".bare");
    write_archive(bare, contents);
    auto bytes = read_file(bare);
    std::filesystem::remove(bare);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(contents.prefix.data()),
              static_cast<std::streamsize>(contents.prefix.size()));
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("writing " + path.string() + " failed");
}

StormArchive::StormArchive(const std::filesystem::path& path) {
    const KeepDescriptorZero keep;
    HANDLE mpq = nullptr;
    // The internal list of names is not loaded; files are found by the name the caller gives.
    const DWORD flags = STREAM_FLAG_READ_ONLY | MPQ_OPEN_NO_LISTFILE | MPQ_OPEN_NO_ATTRIBUTES;
    if (!SFileOpenArchive(path.c_str(), 0, flags, &mpq)) storm_failed("opening " + path.string());
    handle_ = mpq;
}

StormArchive::~StormArchive() {
    const KeepDescriptorZero keep;
    SFileCloseArchive(static_cast<HANDLE>(handle_));
}

std::vector<std::uint8_t> StormArchive::read(std::string_view name) const {
    std::vector<std::uint8_t> bytes;
    // read_into grows the empty vector to the file's size, and the outer resize sets that same
    // length.
    bytes.resize(read_into(name, bytes));
    return bytes;
}

// The buffer may be longer than the file: one of 1000 bytes keeps that length for a file of 300,
// and only the first 300 bytes, the returned count, belong to the file.
std::size_t StormArchive::read_into(std::string_view name,
                                    std::vector<std::uint8_t>& buffer) const {
    const KeepDescriptorZero keep;
    // A string_view need not end in a zero byte, which the library's C interface requires.
    const std::string n(name);
    HANDLE file = nullptr;
    if (!SFileOpenFileEx(static_cast<HANDLE>(handle_), n.c_str(), SFILE_OPEN_FROM_MPQ, &file)) {
        storm_failed("opening " + n);
    }
    const DWORD size = SFileGetFileSize(file, nullptr);
    if (buffer.size() < size) buffer.resize(size);
    DWORD got = 0;
    const bool ok = size == 0 || SFileReadFile(file, buffer.data(), size, &got, nullptr);
    // Closed before the result is checked, so a failed read does not leave the handle open.
    SFileCloseFile(file);
    if (!ok || got != size) storm_failed("reading " + n);
    return size;
}

std::vector<std::uint8_t> storm_compress(std::uint8_t mask, std::span<const std::uint8_t> data,
                                         int type, int level) {
    // Copied because the library takes its input through a non-const pointer.
    std::vector<std::uint8_t> in(data.begin(), data.end());
    // Leaves room for output larger than the input, and 64 bytes even when there is none; 4096
    // bytes get 8256.
    std::vector<std::uint8_t> out(data.size() * 2 + 64);
    // Goes in as the room in the buffer and comes back as the length used, to which the output is
    // then cut.
    int size = static_cast<int>(out.size());
    if (!SCompCompress(out.data(), &size, in.data(), static_cast<int>(in.size()), mask, type,
                       level)) {
        storm_failed("compressing");
    }
    out.resize(static_cast<std::size_t>(size));
    return out;
}

std::vector<std::uint8_t> storm_decompress(std::span<const std::uint8_t> sector,
                                           std::size_t expected) {
    std::vector<std::uint8_t> in(sector.begin(), sector.end());
    // `expected` is the most that can come out; a sector that unpacks to less gives a shorter
    // result.
    std::vector<std::uint8_t> out(expected);
    int size = static_cast<int>(out.size());
    if (!SCompDecompress(out.data(), &size, in.data(), static_cast<int>(in.size()))) {
        storm_failed("decompressing");
    }
    out.resize(static_cast<std::size_t>(size));
    return out;
}

std::vector<std::uint8_t> storm_implode(std::span<const std::uint8_t> data, bool coded_literals,
                                        unsigned dictionary_bits) {
    ImplodeIo io{data, {}};
    std::vector<char> work(1 << 20);  // larger than the library's work area
    unsigned int type = coded_literals ? 1 : 0;
    // The library wants the dictionary in bytes: 4, 5 and 6 bits become 1024, 2048 and 4096.
    unsigned int dictionary = 64u << dictionary_bits;
    if (implode(implode_read, implode_write, work.data(), &io, &type, &dictionary) != 0) {
        throw std::runtime_error("StormLib: implode failed");
    }
    // A member is not moved implicitly on return, so without std::move the output would be copied.
    return std::move(io.out);
}

}  // namespace kh::testkit
