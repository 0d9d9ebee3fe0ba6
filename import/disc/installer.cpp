/*
 * Finds the installer's archive on an opened disc image and reads from it. find_archive narrows
 * the image's entries by size, depth and extension, scans the start of each for an MPQ signature,
 * and opens those that pass until one holds a game archive; that one comes back wrapped in an
 * Archive. A candidate that fails at some step is skipped and the next one tried. list_files and
 * read_file then work on the Archive, holding its lock for the whole call and stopping at once
 * when the lock is poisoned.
 */
#include "import/disc/installer.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "base/ascii.h"
#include "base/result.h"

namespace kh::disc::installer {
namespace {

constexpr std::uint64_t kMinimumSize = 1'048'576;
constexpr std::size_t kMaximumDepth = 6;
constexpr std::size_t kScanBytes = 4'194'304;
constexpr std::size_t kHeaderStep = 512;
constexpr std::size_t kMostOpened = 16;  // a disc of many large .exe files costs bounded work
constexpr std::string_view kSignature = "MPQ\x1A";

// Fills as much of `out` as the reader gives.
IoResult<std::size_t> read_up_to(DiscFileReader& reader, std::span<std::uint8_t> out) {
    std::size_t filled = 0;
    // A read may give fewer bytes than asked, so this goes on until `out` is full or a read gives
    // 0, the end of the file. Past the returned count, `out` holds nothing from this reader.
    while (filled < out.size()) {
        const std::size_t got = KH_TRY(reader.read(out.subspan(filled)));
        if (got == 0) break;
        filled += got;
    }
    return filled;
}

// The archive of one candidate, or nothing when it is none.
std::unique_ptr<Archive> open_candidate(const DiscImage& image, const DiscEntry& entry,
                                        std::vector<std::uint8_t>& buffer,
                                        std::uint64_t image_size) {
    auto reader = DiscFileReader::open(image, entry);
    if (!reader) return nullptr;
    auto filled = read_up_to(*reader, buffer);
    // The buffer is shared between candidates, so past `filled` it may still hold bytes of a
    // larger one tried before. Searching the filled part alone keeps an old signature from
    // matching.
    if (!filled || !has_mpq_signature(std::span(buffer).first(*filled))) return nullptr;
    // The scan moved the reader, so it goes back to the start before the archive takes it over.
    if (!reader->seek(0)) return nullptr;
    auto mpq = mpq::Mpq::open(std::make_unique<DiscFileReader>(std::move(*reader)));
    if (!mpq) return nullptr;
    // Either game archive is enough.
    const bool holds_game = std::any_of(
        GAME_ARCHIVES.begin(), GAME_ARCHIVES.end(),
        [&](std::string_view name) { return mpq->contains("Files\\" + std::string(name)); });
    if (!holds_game) return nullptr;
    return std::make_unique<Archive>(std::move(*mpq), image_size);
}

// The block of a member that holds a file, or nothing.
std::optional<mpq::BlockEntry> member_block(const mpq::Mpq& mpq, std::string_view path) {
    const auto index = mpq.find(path);
    // The index is checked against the block table before it is used, and a block without
    // kFileExists counts as no file at all.
    if (!index || *index >= mpq.blocks().size()) return std::nullopt;
    const mpq::BlockEntry& block = mpq.blocks()[*index];
    if ((block.flags & mpq::kFileExists) == 0) return std::nullopt;
    return block;
}

}  // namespace

bool is_candidate(const DiscEntry& entry) {
    if (entry.size < kMinimumSize) return false;
    // The slashes in a path count its folders.
    if (static_cast<std::size_t>(std::count(entry.path.begin(), entry.path.end(), '/')) >
        kMaximumDepth) {
        return false;
    }
    const std::string lower = ascii::to_lower(entry.path);
    return lower.ends_with(".exe") || lower.ends_with(".mpq");
}

std::vector<std::size_t> candidates(const DiscImage& image) {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < image.entries.size(); ++i) {
        if (is_candidate(image.entries[i])) found.push_back(i);
    }
    std::stable_sort(found.begin(), found.end(), [&](std::size_t a, std::size_t b) {
        return image.entries[a].size > image.entries[b].size;
    });
    return found;
}

bool has_mpq_signature(std::span<const std::uint8_t> bytes) {
    // Adding on the left keeps a span shorter than the signature from wrapping below zero.
    for (std::size_t at = 0; at + kSignature.size() <= bytes.size(); at += kHeaderStep) {
        if (std::memcmp(bytes.data() + at, kSignature.data(), kSignature.size()) == 0) return true;
    }
    return false;
}

std::optional<Found> find_archive(const DiscImage& image) {
    std::error_code error;
    const std::uint64_t image_size = std::filesystem::file_size(image.path, error);
    // read_file later measures members against this size, so no archive is given without it.
    if (error) return std::nullopt;
    std::vector<std::size_t> order = candidates(image);
    if (order.empty()) return std::nullopt;
    // Cut after the sort, so the 16 that stay are the largest.
    if (order.size() > kMostOpened) order.resize(kMostOpened);
    // Largest first: the first candidate's size bounds every scan.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(
        std::min<std::uint64_t>(kScanBytes, image.entries[order[0]].size)));
    for (const std::size_t index : order) {
        if (auto archive = open_candidate(image, image.entries[index], buffer, image_size)) {
            return Found{std::move(archive), index};
        }
    }
    return std::nullopt;
}

std::vector<ArchiveFile> list_files(Archive& archive) {
    auto guard = archive.lock();
    if (guard.poisoned()) return {};
    std::vector<ArchiveFile> files;
    const auto add = [&](std::string name, std::string path) {
        // The size comes from the block table, so listing unpacks no member.
        if (auto block = member_block(guard.mpq(), path)) {
            files.push_back({std::move(name), std::move(path), block->file_size});
        }
    };
    for (const std::string_view name : GAME_ARCHIVES) {
        add(std::string(name), "Files\\" + std::string(name));
    }
    for (const std::string_view name : INSTALLER_MAPS) {
        add("Maps/" + std::string(name), "Maps\\" + std::string(name));
    }
    return files;
}

DiscResult<std::unique_ptr<Stream>> read_file(Archive& archive, std::string_view path) {
    auto guard = archive.lock();
    if (guard.poisoned()) return std::unexpected(DiscError(DiscErrc::ArchiveLockPoisoned));
    // A few stored bytes can claim gigabytes; nothing on a disc is larger than the disc.
    if (auto block = member_block(guard.mpq(), path);
        block && block->file_size > guard.image_size()) {
        return std::unexpected(
            DiscError::with_detail(DiscErrc::ArchiveMemberTooLarge, std::string(path)));
    }
    // A path without a block skips the size check and gets here; an error from this read is
    // reported as ArchiveMemberDamaged, with its message after the path.
    auto bytes = guard.mpq().read(path);
    if (!bytes) {
        return std::unexpected(
            DiscError::with_detail(DiscErrc::ArchiveMemberDamaged,
                                   std::string(path) + ": " + mpq::message(bytes.error())));
    }
    // The member is already in memory, so the stream can be read after the guard lets go of the
    // lock.
    return std::unique_ptr<Stream>(std::make_unique<MemoryStream>(std::move(*bytes)));
}

}  // namespace kh::disc::installer
