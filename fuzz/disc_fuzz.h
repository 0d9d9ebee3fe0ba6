// What the CD image fuzz targets share: a scratch folder for the files they write, and one
// pass over an image that lists it and reads every file (within a bound).
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "import/disc/iso.h"

namespace kh::fuzz {

inline const std::filesystem::path& scratch_folder() {
    static const std::filesystem::path folder = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "keelhaven-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) ::abort();
        std::atexit([] { std::filesystem::remove_all(scratch_folder()); });
        return std::filesystem::path(pattern);
    }();
    return folder;
}

inline std::filesystem::path write_scratch(std::string_view name,
                                           std::span<const std::uint8_t> bytes) {
    auto path = scratch_folder() / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Opens the image and reads its files, at most kMaxReadBytes in all, so that many entries
// sharing one extent keep the work proportional to the input.
inline void exercise_image(const std::filesystem::path& path) {
    constexpr std::uint64_t kMaxReadBytes = 8u << 20;
    auto image = disc::open_image(path);
    if (!image) {
        (void)image.error().text();
        return;
    }
    std::uint64_t budget = kMaxReadBytes;
    std::vector<std::uint8_t> buffer(40'000);
    for (const auto& entry : image->entries) {
        auto reader = disc::DiscFileReader::open(*image, entry);
        if (!reader) return;
        while (budget > 0) {
            const auto n = reader->read(
                std::span(buffer).first(std::min<std::uint64_t>(buffer.size(), budget)));
            if (!n || *n == 0) break;
            budget -= *n;
        }
        // A seek into the middle and one before the start.
        (void)reader->seek(disc::DiscFileReader::SeekOrigin::End,
                           -static_cast<std::int64_t>(entry.size / 2));
        std::uint8_t byte = 0;
        if (budget > 0) (void)reader->read({&byte, 1});
        (void)reader->seek(disc::DiscFileReader::SeekOrigin::Current, INT64_MIN);
        if (budget == 0) return;
    }
}

}  // namespace kh::fuzz
