// The archive of a CD's own installer: found among the disc's large .exe and .mpq files by
// an MPQ header near their start, listed for the game's archives and maps, and read through
// one lock, since the archive's reader moves as it reads.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/stream.h"
#include "formats/mpq.h"
#include "import/disc/error.h"
#include "import/disc/iso.h"

namespace kh::disc::installer {

// The maps the installer archive holds under "Maps\", in the order they are planned.
inline constexpr std::array<std::string_view, 26> INSTALLER_MAPS = {
    "All You Need BNE.pud",
    "Ant Trails BNE.pud",
    "Big Rock Candy Mountain BNE.pud",
    "Cramped BNE.pud",
    "Crosshair BNE.pud",
    "Dark Paths BNE.pud",
    "Dark Peninsula BNE.pud",
    "Forsaken Isles BNE.pud",
    "Frosty Fjords BNE.pud",
    "Gold Rush BNE.pud",
    "Great White North BNE.pud",
    "Isolation BNE.pud",
    "Kaboom BNE.pud",
    "More Precious than Gold BNE.pud",
    "Mud in Your Eye BNE.pud",
    "Murky River BNE.pud",
    "Rose Petal BNE.pud",
    "Schwartzwald BNE.pud",
    "Skirmish BNE.pud",
    "Stir Crazy BNE.pud",
    "Taiga BNE.pud",
    "The River Kwai BNE.pud",
    "Training Ground BNE.pud",
    "Widow's End BNE.pud",
    "Winding ways BNE.pud",
    "World Domination BNE.pud",
};

// The game's archives inside it, under "Files\".
inline constexpr std::array<std::string_view, 2> GAME_ARCHIVES = {"War2Dat.mpq", "War2Patch.mpq"};

// An opened installer archive, with its reader on the image file, behind a lock. A holder
// that leaves by an exception poisons the lock for the archive's life: the archive's reader
// may then be anywhere.
class Archive {
  public:
    Archive(mpq::Mpq mpq, std::uint64_t image_size)
        : mpq_(std::move(mpq)), image_size_(image_size) {}

    class Guard {
      public:
        explicit Guard(Archive& archive)
            : archive_(archive), lock_(archive.mutex_), exceptions_(std::uncaught_exceptions()) {}
        ~Guard() {
            if (std::uncaught_exceptions() > exceptions_) archive_.poisoned_ = true;
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

        bool poisoned() const { return archive_.poisoned_; }
        mpq::Mpq& mpq() { return archive_.mpq_; }
        // Of the image's data file: no member can honestly be larger.
        std::uint64_t image_size() const { return archive_.image_size_; }

      private:
        Archive& archive_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_;
    };

    Guard lock() { return Guard(*this); }

  private:
    std::mutex mutex_;
    bool poisoned_ = false;  // only touched while mutex_ is held
    mpq::Mpq mpq_;
    std::uint64_t image_size_;
};

// Entries of at least 1 MiB, at most six folders deep, ending ".exe" or ".mpq".
bool is_candidate(const DiscEntry& entry);
// The indices of the candidates in the image's list, largest first, equal sizes in list order.
std::vector<std::size_t> candidates(const DiscImage& image);

struct Found {
    std::unique_ptr<Archive> archive;
    std::size_t entry = 0;  // its index in the image's list
};

// The first of the 16 largest candidates that has an MPQ header in its first 4 MiB, opens as
// an archive and holds the game's data or patch archive.
std::optional<Found> find_archive(const DiscImage& image);

// Whether an MPQ signature starts at a multiple of 512 with room for it within `bytes`.
bool has_mpq_signature(std::span<const std::uint8_t> bytes);

struct ArchiveFile {
    std::string name;  // as it will be written: "War2Dat.mpq", "Maps/Taiga BNE.pud"
    std::string path;  // inside the archive: "Files\War2Dat.mpq", "Maps\Taiga BNE.pud"
    std::uint64_t size = 0;

    bool operator==(const ArchiveFile&) const = default;
};

// The game's archives, then the maps in table order, of those the archive holds. Nothing
// when the lock is poisoned.
std::vector<ArchiveFile> list_files(Archive& archive);

// One member, read whole into memory. A member larger than the image, a damaged one, or a
// poisoned lock is an error naming it.
DiscResult<std::unique_ptr<Stream>> read_file(Archive& archive, std::string_view path);

}  // namespace kh::disc::installer
