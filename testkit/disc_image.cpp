/*
 * Makes disc images for tests in two ways and wraps their sectors in the layouts that image files
 * use. One way drives the xorriso program as a child process to build, list or extract a real
 * image. The other, IsoBuilder, lays an image out byte by byte, so that a test can choose each
 * field. Its callers add data first, then the directories that point at it, from the deepest up to
 * the root, and then descriptors for the root, because each step needs the extent the previous one
 * returned; finish joins the parts. The resulting bytes can go through store_sectors for raw
 * sectors and nrg_image for a container with a footer.
 */
#include "testkit/disc_image.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kh::testkit {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSector = 2048;

// Runs a program with its standard output collected; standard error is dropped.
std::string run_program(const std::vector<std::string>& args) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Standard input comes from the null device too, so the tool cannot sit waiting for a
        // terminal.
        const int null_fd = ::open("/dev/null", O_RDWR);
        ::dup2(null_fd, 0);
        ::dup2(pipe_fds[1], 1);
        ::dup2(null_fd, 2);
        ::close(pipe_fds[0]);
        std::vector<char*> argv;
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    std::string out;
    char chunk[4096];
    // Read returns 0 only once no write end is open, which is why the parent closes its own copy
    // first; otherwise this loop would never end.
    for (ssize_t n; (n = ::read(pipe_fds[0], chunk, sizeof chunk)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        out.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    // The wait comes after the pipe is drained: a child with more output than the pipe holds would
    // block in its write and never exit.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program that could not be executed ends with 127, so a missing tool arrives here as a
    // failure as well.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(args[0] + " failed");
    }
    return out;
}

void put_be32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_be64(Bytes& out, std::uint64_t v) {
    put_be32(out, static_cast<std::uint32_t>(v >> 32));
    put_be32(out, static_cast<std::uint32_t>(v));
}

// A both-endian 32-bit field: little-endian, then big-endian.
void put_both32(std::uint8_t* at, std::uint32_t v) {
    // Both halves are filled in one pass, from the outside in: 0x01020304 gives 04 03 02 01 and
    // then 01 02 03 04. The caller provides eight bytes.
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<std::uint8_t>(v >> (8 * i));
        at[7 - i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// One decimal digit per half byte, so 59 becomes 0x59. The value has to be below 100.
std::uint8_t bcd(unsigned v) { return static_cast<std::uint8_t>((v / 10) << 4 | (v % 10)); }

// Appends 16 bytes: a 12-byte sync pattern, the sector's address as minute, second and frame, and
// the mode. The data offset of 16 in stored_form relies on this size.
void put_sync_and_header(Bytes& out, std::uint32_t lba, std::uint8_t mode) {
    out.push_back(0x00);
    out.insert(out.end(), 10, 0xFF);
    out.push_back(0x00);
    // Disc addresses start two seconds in, at 75 frames a second: sector 0 is stored as 00:02:00
    // and sector 16 as 00:02:16.
    const unsigned frames = lba + 150;
    out.push_back(bcd(frames / (75 * 60)));
    out.push_back(bcd(frames / 75 % 60));
    out.push_back(bcd(frames % 75));
    out.push_back(mode);
}

// The four bytes are stored twice, eight in all, which moves the data from offset 16 to 24, or to
// 8 where there is no header.
void put_form1_subheader(Bytes& out) {
    const std::uint8_t subheader[4] = {0, 0, 0x08, 0};  // data, form 1
    out.insert(out.end(), subheader, subheader + 4);
    out.insert(out.end(), subheader, subheader + 4);
}

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace

void write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("writing " + path.string() + " failed");
}

Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("reading " + path.string() + " failed");
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_tree(const fs::path& folder, std::span<const TreeFile> files) {
    // Made before the loop, so that an empty list still leaves an empty folder.
    fs::create_directories(folder);
    for (const auto& file : files) {
        const auto target = folder / file.path;
        fs::create_directories(target.parent_path());
        write_file(target, file.data);
    }
}

void xorriso_image(const fs::path& folder, const fs::path& image, bool joliet) {
    std::vector<std::string> args = {"xorriso", "-as", "mkisofs"};
    if (joliet) args.push_back("-J");
    args.insert(args.end(), {"-o", image.string(), folder.string()});
    run_program(args);
}

std::vector<ListedFile> xorriso_listing(const fs::path& image, bool joliet) {
    // With "norock" the names come from the Joliet tree where there is one; "ecma119" reads the
    // plain ISO 9660 names.
    const auto text = run_program({"xorriso", "-read_fs", joliet ? "norock" : "ecma119", "-indev",
                                   image.string(), "-find", "/", "-type", "f", "-exec", "lsdl"});
    // Lines such as: -r-xr-xr-x    1 0        0            5000 Dec 27 07:17 '/Sub/File.dat'
    std::vector<ListedFile> files;
    std::size_t at = 0;
    while (at < text.size()) {
        // A last line without a newline ends at the end of the text; the next start then lies past
        // it and the loop stops.
        const auto end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const auto open = line.find('\'');
        // Searched from the right, so a quote inside a file name does not cut the name short.
        const auto close = line.rfind('\'');
        if (open == std::string::npos || close <= open) continue;
        char mode[16];
        unsigned long long links = 0, size = 0;
        char owner[32], group[32];
        // The widths leave room for the terminating zero in each array. The fifth field is the
        // size, and a line that lacks one of the five is skipped.
        if (std::sscanf(line.c_str(), "%15s %llu %31s %31s %llu", mode, &links, owner, group,
                        &size) != 5) {
            continue;
        }
        // Skips the opening quote and the leading slash: '/Sub/File.dat' is listed as
        // Sub/File.dat, relative like the paths write_tree takes.
        files.push_back({line.substr(open + 2, close - open - 2), size});
    }
    std::sort(files.begin(), files.end(),
              [](const ListedFile& a, const ListedFile& b) { return a.path < b.path; });
    return files;
}

void xorriso_extract(const fs::path& image, const fs::path& folder, bool joliet) {
    run_program({"xorriso", "-osirrox", "on", "-read_fs", joliet ? "norock" : "ecma119", "-indev",
                 image.string(), "-extract", "/", folder.string()});
}

// Gives the stored size of a sector and where its 2048 data bytes begin. 2448 is a raw sector of
// 2352 with 96 subchannel bytes after it; 2336 is a raw sector without its first 16 bytes.
StoredForm stored_form(SectorForm form) {
    switch (form) {
        case SectorForm::Plain:
            return {2048, 0};
        case SectorForm::Mode1Raw:
            return {2352, 16};
        case SectorForm::Mode2Form1Raw:
            return {2352, 24};
        case SectorForm::Mode1Subchannel:
            return {2448, 16};
        case SectorForm::Mode2Subchannel:
            return {2448, 24};
        case SectorForm::Mode2Headerless:
            return {2336, 8};
    }
    return {2048, 0};
}

Bytes store_sectors(std::span<const std::uint8_t> iso, SectorForm form, std::uint32_t first_lba) {
    // Plain input is returned as it is, without filling up a last partial sector.
    if (form == SectorForm::Plain) return Bytes(iso.begin(), iso.end());
    const auto [sector_size, data_offset] = stored_form(form);
    // Rounded up: 5000 bytes take three sectors, the last with 904 bytes of data and zeros after
    // them.
    const std::size_t sectors = (iso.size() + kSector - 1) / kSector;
    Bytes out;
    out.reserve(sectors * sector_size);
    for (std::size_t i = 0; i < sectors; ++i) {
        const std::size_t start = out.size();
        const auto lba = static_cast<std::uint32_t>(first_lba + i);
        const bool mode2 = form == SectorForm::Mode2Form1Raw ||
                           form == SectorForm::Mode2Subchannel ||
                           form == SectorForm::Mode2Headerless;
        if (form != SectorForm::Mode2Headerless) put_sync_and_header(out, lba, mode2 ? 2 : 1);
        if (mode2) put_form1_subheader(out);
        const auto data = iso.subspan(i * kSector, std::min(kSector, iso.size() - i * kSector));
        out.insert(out.end(), data.begin(), data.end());
        out.resize(start + data_offset + kSector);
        out.resize(start + sector_size);  // EDC/ECC and subchannel bytes stay zero
    }
    return out;
}

Bytes audio_sectors(std::size_t count) {
    Bytes out(count * 2352);
    // A repeatable pattern with a period of 251 bytes. As 2352 is not a multiple of 251,
    // neighbouring sectors differ: the first starts with 0, the second with 149.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 7 % 251);
    return out;
}

// Appends a chunk list and a footer to the body. The footer holds the offset of the first chunk,
// which equals the body's size, so a reader starts from the end of the file. Footer and chunk
// kinds are chosen independently.
Bytes nrg_image(std::span<const std::uint8_t> body, std::span<const std::uint64_t> track_offsets,
                NrgFooter footer, NrgChunk chunk) {
    Bytes out(body.begin(), body.end());
    const std::uint64_t area = out.size();
    Bytes records;
    for (const auto offset : track_offsets) {
        // An ETNF record is 20 bytes with a 32-bit offset, an ETN2 record 32 bytes with a 64-bit
        // one. Apart from the offset, the fields stay zero.
        if (chunk == NrgChunk::Etnf) {
            put_be32(records, static_cast<std::uint32_t>(offset));
            records.resize(records.size() + 16);  // length, mode, start sector, reserved
        } else {
            put_be64(records, offset);
            records.resize(records.size() + 24);
        }
    }
    const auto id = chunk == NrgChunk::Etnf ? "ETNF" : "ETN2";
    out.insert(out.end(), id, id + 4);
    put_be32(out, static_cast<std::uint32_t>(records.size()));
    out.insert(out.end(), records.begin(), records.end());
    out.insert(out.end(), {'E', 'N', 'D', '!', 0, 0, 0, 0});
    if (footer == NrgFooter::Ner5) {
        out.insert(out.end(), {'N', 'E', 'R', '5'});
        put_be64(out, area);
    } else {
        out.insert(out.end(), {'N', 'E', 'R', 'O'});
        put_be32(out, static_cast<std::uint32_t>(area));
    }
    return out;
}

// Two bytes per unit, high byte first, as Joliet stores names: "A" becomes 00 41.
Bytes joliet_identifier(std::u16string_view name) {
    Bytes out;
    for (const char16_t unit : name) {
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
        out.push_back(static_cast<std::uint8_t>(unit));
    }
    return out;
}

// ---- IsoBuilder

IsoBuilder::Record IsoBuilder::file(std::string_view name, Extent extent, std::uint8_t flags) {
    return {bytes_of(name), extent.sector, extent.length, flags, std::nullopt};
}

IsoBuilder::Record IsoBuilder::directory(std::string_view name, Extent extent) {
    return {bytes_of(name), extent.sector, extent.length, kDirectory, std::nullopt};
}

Bytes IsoBuilder::record_bytes(const Record& record) {
    const std::size_t id_length = record.identifier.size();
    // 33 fixed bytes come before the identifier. A 7-byte name gives 40; an 8-byte name gives 41,
    // padded to 42.
    std::size_t length = 33 + id_length;
    length += length % 2;  // padded to an even length
    Bytes out(length, 0);
    // A given record_length replaces only the stored length byte, not the number of bytes
    // produced, so a test can make a record that lies about its size.
    out[0] = record.record_length.value_or(static_cast<std::uint8_t>(length));
    put_both32(&out[2], record.sector);
    put_both32(&out[10], record.length);
    out[25] = record.flags;
    out[28] = 1;  // volume sequence number
    out[32] = static_cast<std::uint8_t>(id_length);
    std::copy(record.identifier.begin(), record.identifier.end(), out.begin() + 33);
    return out;
}

// data_ is kept at whole sectors, so each extent starts on a sector boundary, while the returned
// length stays the exact byte count. Empty data takes no sector, and the next extent then gets the
// same number.
IsoBuilder::Extent IsoBuilder::add_data(std::span<const std::uint8_t> data) {
    const auto sector = static_cast<std::uint32_t>(kFirstDataSector + data_.size() / kSector);
    data_.insert(data_.end(), data.begin(), data.end());
    data_.resize((data_.size() + kSector - 1) / kSector * kSector);
    return {sector, static_cast<std::uint32_t>(data.size())};
}

IsoBuilder::Extent IsoBuilder::add_data(std::string_view text) { return add_data(bytes_of(text)); }

IsoBuilder::Extent IsoBuilder::add_directory(std::span<const Record> records) {
    // The directory's own sector, needed inside its records before it is stored. It holds because
    // nothing else is added to data_ before add_raw_directory.
    const auto own = static_cast<std::uint32_t>(kFirstDataSector + data_.size() / kSector);
    Bytes bytes;
    auto append = [&](const Bytes& record) {
        // A record may not cross a sector boundary: with 2040 bytes used, a 34-byte record moves
        // to offset 2048 and the gap stays zero.
        const std::size_t room = kSector - bytes.size() % kSector;
        if (record.size() > room) bytes.resize(bytes.size() + room);  // next sector
        bytes.insert(bytes.end(), record.begin(), record.end());
    };
    // Identifiers 0 and 1 are "." and "..". Both point at this directory, whatever its parent is,
    // and the length is not known yet.
    append(record_bytes({{0}, own, 0, kDirectory, std::nullopt}));
    append(record_bytes({{1}, own, 0, kDirectory, std::nullopt}));
    for (const auto& record : records) append(record_bytes(record));
    const auto length =
        static_cast<std::uint32_t>((bytes.size() + kSector - 1) / kSector * kSector);
    bytes.resize(length);
    // "." gives its own length like a real directory.
    put_both32(&bytes[10], length);
    return add_raw_directory(bytes);
}

IsoBuilder::Extent IsoBuilder::add_raw_directory(std::span<const std::uint8_t> bytes) {
    return add_data(bytes);
}

void IsoBuilder::add_descriptor(std::uint8_t type, Extent root,
                                std::optional<std::uint8_t> joliet) {
    Bytes d(kSector, 0);
    d[0] = type;
    std::memcpy(&d[1], "CD001", 5);
    d[6] = 1;
    // These three bytes are the escape sequence that marks a type 2 descriptor as Joliet; without
    // them it is merely supplementary.
    if (joliet) {
        d[88] = 0x25;
        d[89] = 0x2F;
        d[90] = *joliet;
    }
    // The root's record has a one-byte identifier, so it takes 34 bytes, from 156 to 189.
    auto root_record = record_bytes({{0}, root.sector, root.length, kDirectory, std::nullopt});
    std::copy(root_record.begin(), root_record.end(), d.begin() + 156);
    descriptors_.push_back(std::move(d));
}

void IsoBuilder::add_primary(Extent root) { add_descriptor(1, root, std::nullopt); }
void IsoBuilder::add_joliet(Extent root, std::uint8_t level) { add_descriptor(2, root, level); }
void IsoBuilder::add_supplementary(Extent root) { add_descriptor(2, root, std::nullopt); }

Bytes IsoBuilder::finish() const {
    // Sixteen empty sectors come first, as ISO 9660 puts the descriptors from sector 16 on, in the
    // order they were added.
    Bytes out(16 * kSector, 0);
    for (const auto& d : descriptors_) out.insert(out.end(), d.begin(), d.end());
    Bytes terminator(kSector, 0);
    terminator[0] = 255;
    std::memcpy(&terminator[1], "CD001", 5);
    terminator[6] = 1;
    out.insert(out.end(), terminator.begin(), terminator.end());
    // Brings the data to the sector numbers add_data has already handed out. The descriptors and
    // the terminator must fit below kFirstDataSector, as the resize would cut off what goes beyond
    // it.
    out.resize(kFirstDataSector * kSector);
    out.insert(out.end(), data_.begin(), data_.end());
    return out;
}

}  // namespace kh::testkit
