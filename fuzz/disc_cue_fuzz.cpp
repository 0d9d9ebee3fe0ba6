// Bytes as a cue sheet beside fixed files: a raw Mode 1 image with an audio track before its
// data track, and a plain 2048-byte image, both holding a small ISO 9660 tree.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/disc_fuzz.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the value twice in eight bytes, little-endian and then big-endian, as ISO 9660 stores
// such numbers: 18 becomes 12 00 00 00 00 00 00 12 in hex.
void put_both32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<std::uint8_t>(v >> (8 * i));
        at[7 - i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

void put_record(std::uint8_t* at, std::string_view name, std::uint32_t sector, std::uint32_t length,
                std::uint8_t flags) {
    // A record is 33 bytes plus the name, rounded up to an even length: a 1-byte name gives 34, a
    // 10-byte name 43 and so 44.
    at[0] = static_cast<std::uint8_t>(34 + (name.size() & ~std::size_t{1}));
    put_both32(at + 2, sector);
    put_both32(at + 10, length);
    at[25] = flags;
    at[32] = static_cast<std::uint8_t>(name.size());
    std::memcpy(at + 33, name.data(), name.size());
}

// Sectors 16 (primary), 17 (terminator), 18 (root: one file), 19 (the file's bytes).
Bytes small_volume() {
    Bytes iso(20 * 2048, 0);
    auto* pvd = &iso[16 * 2048];
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001\x01", 6);
    // The root's name is one zero byte, so the view is given its length; from the literal alone it
    // would be empty. Flag 2 marks a folder.
    put_record(pvd + 156, std::string_view("\0", 1), 18, 2048, 2);
    auto* end = &iso[17 * 2048];
    end[0] = 255;
    std::memcpy(end + 1, "CD001\x01", 6);
    put_record(&iso[18 * 2048], "GAME.TXT;1", 19, 11, 0);
    std::memcpy(&iso[19 * 2048], "hello, disc", 11);
    return iso;
}

Bytes raw_mode1(const Bytes& iso, std::size_t audio_sectors) {
    Bytes out(audio_sectors * 2352, 0x55);
    for (std::size_t s = 0; s < iso.size() / 2048; ++s) {
        const std::size_t start = out.size();
        out.resize(start + 2352, 0);
        // The sync pattern is ten FF bytes between two zeros. The sector address and the check
        // bytes after the data stay zero.
        std::memset(&out[start + 1], 0xFF, 10);
        out[start + 15] = 1;
        std::memcpy(&out[start + 16], &iso[s * 2048], 2048);
    }
    return out;
}

void write_fixed_files() {
    static const bool written = [] {
        const auto iso = small_volume();
        // The data track starts at byte 150 * 2352 = 352800, which a sheet writes as 00:02:00 at
        // 75 frames a second.
        kh::fuzz::write_scratch("game.bin", raw_mode1(iso, 150));
        kh::fuzz::write_scratch("Track 2.iso", iso);
        return true;
    }();
    (void)written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    write_fixed_files();
    const auto sheet = kh::fuzz::write_scratch("disc.cue", {data, size});
    (void)kh::disc::parse_cue_sheet(sheet);
    kh::fuzz::exercise_image(sheet);
    return 0;
}
