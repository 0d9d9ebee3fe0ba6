// What passes between the import's steps: the source that detection found, the progress
// reports, and the one error of every import operation with its sentence for the player.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "import/finding.h"

namespace kh::import {

enum class SourceKind : std::uint8_t {
    InstallFolder = 0,
    SingleMpq = 1,
    MpqFolder = 2,
    GogInstaller = 3,
    CdImage = 4,
};

// "install-folder", "single-mpq", …: the kind as the manifest stores it.
std::string_view manifest_name(SourceKind kind);
// "a game folder", "a single archive file", …: the kind as the check report names it.
std::string_view report_words(SourceKind kind);

// A temporary folder that an installer or a CD image was unpacked into. It goes, with
// everything in it, when the last Source holding it goes; a failure to remove it is ignored.
class UnpackFolder {
  public:
    explicit UnpackFolder(std::filesystem::path path) : path_(std::move(path)) {}
    ~UnpackFolder();
    UnpackFolder(const UnpackFolder&) = delete;
    UnpackFolder& operator=(const UnpackFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// A fresh folder "keelhaven-installer-<pid>-<n>" in the system's temporary folder, made
// exclusively and for this user alone: a name that exists already is left alone and the next
// n taken. n comes from one counter of the whole process.
std::expected<std::filesystem::path, std::error_code> make_unpack_folder();

struct Source {
    std::filesystem::path path;  // as the player gave it
    SourceKind kind = SourceKind::MpqFolder;
    std::filesystem::path folder;                 // whose files are imported
    std::vector<std::filesystem::path> archives;  // the .mpq files directly in `folder`
    std::optional<std::filesystem::path> maps;
    std::shared_ptr<UnpackFolder> unpack_folder;  // installers and CD images only
    // What the unpacking left out of the source, a sentence each (CD images only).
    std::vector<std::string> left_out = {};
};

enum class ImportStage : std::uint8_t {
    ReadingCdImage = 0,
    UnpackingInstaller = 1,
    Checking = 2,
    Copying = 3,
};

// "reading the CD image", "unpacking the installer", "checking", "copying".
std::string_view stage_words(ImportStage stage);

struct ImportProgress {
    std::string file;  // empty when a report is not about one file
    std::uint64_t done = 0;
    std::uint64_t total = 0;  // 0 when the stage has no measure
    ImportStage stage = ImportStage::Copying;
};

// Called on the thread running the operation, any number of times.
using ProgressCallback = std::function<void(const ImportProgress&)>;

// A path shown to the player: its bytes as UTF-8, U+FFFD for what is not.
std::string path_text(const std::filesystem::path& path);

struct ImportError {
    struct NotFound {
        std::filesystem::path path;
    };
    struct DosEdition {};
    struct UnreadableInstaller {
        std::filesystem::path path;
    };
    struct InnoextractMissing {
        std::filesystem::path path;
    };
    struct InstallerFailed {
        std::filesystem::path path;
        std::string detail;
    };
    struct CdImageUnreadable {
        std::filesystem::path path;
        std::string detail;
    };
    struct CdHoldsInstaller {
        std::filesystem::path path;
    };
    struct NoGameFiles {
        std::filesystem::path path;
    };
    struct CheckFailed {
        Finding finding;
    };
    struct NotEnoughSpace {
        std::uint64_t bytes = 0;  // 0 when the amount is unknown
    };
    struct Io {
        std::error_code error;
        std::string context;    // the step, in lower case: "listing the game files"
        std::string text = {};  // shown in place of the error's own message when not empty
    };

    using Value = std::variant<NotFound, DosEdition, UnreadableInstaller, InnoextractMissing,
                               InstallerFailed, CdImageUnreadable, CdHoldsInstaller, NoGameFiles,
                               CheckFailed, NotEnoughSpace, Io>;
    Value value;

    // Only the variant's own cases convert: an open template would make an ImportError
    // constructible from anything, and std::expected's constraints then recurse.
    template <class V>
    requires std::is_constructible_v<Value, V> ImportError(V v)
        : value(std::move(v)) {}  // NOLINT: every variant is an ImportError

    // A system error of the step named by `context`: a full disk is NotEnoughSpace with
    // `needed` bytes, anything else Io.
    static ImportError from_io(std::string context, std::error_code error,
                               std::uint64_t needed = 0);

    // The sentence shown to the player.
    std::string fmt() const;

    template <class V>
    const V* get() const {
        return std::get_if<V>(&value);
    }
};

// Whether a system error means the disk (or the user's quota) is full.
bool is_disk_full(const std::error_code& error);

}  // namespace kh::import
