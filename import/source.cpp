/*
 * Supplies the import's shared pieces: the fixed words for source kinds and stages, the temporary
 * folders that installers and CD images are unpacked into, and the player's sentence for each
 * error. make_unpack_folder first clears out folders of dead processes, then creates a new one and
 * returns a bare path; removal is up to the UnpackFolder that is built on it. System errors enter
 * through from_io, which separates a full disk from the rest, and leave as text through fmt.
 */
#include "import/source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <type_traits>

#include <fmt/format.h>

#include "base/utf8.h"
#include "import/check.h"
#include "import/fs.h"

namespace kh::import {
namespace {

// The innoextract project's home, as Debian's package names it.
constexpr std::string_view kInnoextractHome = "https://constexpr.org/innoextract/";

// Names already taken before the unpack folder gives up.
constexpr int kUnpackTries = 100;
// Used both to name new folders and to recognise old ones, so after a change, folders left under
// the former prefix are no longer cleared.
constexpr std::string_view kUnpackPrefix = "keelhaven-installer-";

// The unpack folders that imports of this user's processes, since gone (killed), left in the
// temporary folder: real folders of this user only, never a link or another user's folder.
void remove_dead_unpack_folders(const std::filesystem::path& temp) {
    // Collected first and removed after the loop, because deleting entries during a directory
    // iteration leaves it unspecified what the iterator still sees.
    std::vector<std::filesystem::path> dead;
    std::error_code error;
    for (std::filesystem::directory_iterator it(temp, error), end; !error && it != end;
         it.increment(error)) {
        const auto pid = litter_process(it->path().filename().native(), kUnpackPrefix);
        // A folder with this process's own number may belong to a live Source, so it stays. A
        // number that the system has since given to another running process also keeps its folder
        // for now.
        if (!pid || *pid == static_cast<std::uint32_t>(::getpid()) || process_running(*pid)) {
            continue;
        }
        // lstat doesn't follow links, so a link to a folder fails the S_ISDIR test and is passed
        // over.
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::geteuid()) {
            continue;
        }
        dead.push_back(it->path());
    }
    // The error is overwritten and never read: a folder that can't be removed doesn't stop the
    // others or the import.
    for (const auto& path : dead) std::filesystem::remove_all(path, error);
}

// Joins several lambdas into one visitor. The using declaration brings their call operators into
// one overload set; without it a call would be ambiguous between the bases.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

}  // namespace

// These names end up in saved manifests, so a changed one no longer matches manifests already on
// disk. The switch has no default, which lets the compiler warn about a kind without a name; the
// return after it serves values outside the enum.
std::string_view manifest_name(SourceKind kind) {
    switch (kind) {
        case SourceKind::InstallFolder:
            return "install-folder";
        case SourceKind::SingleMpq:
            return "single-mpq";
        case SourceKind::MpqFolder:
            return "mpq-folder";
        case SourceKind::GogInstaller:
            return "gog-installer";
        case SourceKind::CdImage:
            return "cd-image";
    }
    return "mpq-folder";
}

// Each phrase carries its article, ready to stand inside a sentence.
std::string_view report_words(SourceKind kind) {
    switch (kind) {
        case SourceKind::InstallFolder:
            return "a game folder";
        case SourceKind::SingleMpq:
            return "a single archive file";
        case SourceKind::MpqFolder:
            return "a folder of archive files";
        case SourceKind::GogInstaller:
            return "a GOG installer";
        case SourceKind::CdImage:
            return "a CD image";
    }
    return "a folder of archive files";
}

std::string_view stage_words(ImportStage stage) {
    switch (stage) {
        case ImportStage::ReadingCdImage:
            return "reading the CD image";
        case ImportStage::UnpackingInstaller:
            return "unpacking the installer";
        case ImportStage::Checking:
            return "checking";
        case ImportStage::Copying:
            return "copying";
    }
    return "copying";
}

UnpackFolder::~UnpackFolder() {
    std::error_code ignored;
    // The overload with an error code is needed because an exception leaving a destructor would
    // end the program.
    std::filesystem::remove_all(path_, ignored);
}

std::expected<std::filesystem::path, std::error_code> make_unpack_folder() {
    // Shared by all calls and atomic, so two threads unpacking at once never try the same name.
    static std::atomic<std::uint32_t> counter{0};
    std::error_code error;
    const auto temp = std::filesystem::temp_directory_path(error);
    if (error) return std::unexpected(error);
    // Runs before the first name is tried, on each call. Its failures don't show, as a leftover
    // folder is no reason to refuse an import.
    remove_dead_unpack_folders(temp);
    for (int tries = 0; tries < kUnpackTries; ++tries) {
        // Taken anew on each try, so a used name isn't tried again. If process 4242 finds
        // keelhaven-installer-4242-0 left by an earlier process of that number, which the clearing
        // above skips as its own, it goes on to -1.
        const std::uint32_t n = counter.fetch_add(1);
        auto path = temp / fmt::format("{}{}-{}", kUnpackPrefix, ::getpid(), n);
        // Exclusive: a folder or link someone else made under this name is never used.
        if (::mkdir(path.c_str(), 0700) == 0) return path;
        // Only a taken name is worth another try; a missing permission or a full disk would fail
        // for the next number too.
        if (errno != EEXIST)
            return std::unexpected(std::error_code(errno, std::generic_category()));
    }
    return std::unexpected(std::make_error_code(std::errc::file_exists));
}

std::string path_text(const std::filesystem::path& path) { return utf8::lossy(path.native()); }

bool is_disk_full(const std::error_code& error) {
#ifdef _WIN32
    // ERROR_HANDLE_DISK_FULL and ERROR_DISK_FULL.
    if (error.category() == std::system_category() && (error.value() == 39 || error.value() == 112))
        return true;
#endif
    // Turns a platform's own code into the portable condition where one exists. The category is
    // checked before the value because the same number means something else in another category.
    const auto condition = error.default_error_condition();
    if (condition.category() != std::generic_category()) return false;
    return condition.value() == ENOSPC || condition.value() == EDQUOT;
}

// The full disk has to be tested first, since Io would take any error. On that path `context` is
// dropped, because the sentence doesn't name the step; on the other, `needed` is.
ImportError ImportError::from_io(std::string context, std::error_code error, std::uint64_t needed) {
    if (is_disk_full(error)) return NotEnoughSpace{needed};
    return Io{error, std::move(context)};
}

std::string ImportError::fmt() const {
    // std::visit compiles only if every alternative of Value has a matching lambda, so a new kind
    // of error can't be added without its sentence.
    return std::visit(
        Overloaded{
            [](const NotFound& e) {
                return fmt::format("Couldn't find {}. Check the path and try again.",
                                   path_text(e.path));
            },
            [](const DosEdition&) {
                return std::string(
                    "This looks like the 1995 DOS edition (it has .WAR files). Keelhaven needs "
                    "the Battle.net Edition, such as the GOG release.");
            },
            [](const UnreadableInstaller& e) {
                return fmt::format(
                    "{} is an installer Keelhaven can't read. Install the game with it, then "
                    "choose the installed folder.",
                    path_text(e.path));
            },
            [](const InnoextractMissing& e) {
                return fmt::format(
                    "Reading {} needs the free innoextract program, which wasn't found. Install "
                    "it ({}; `brew install innoextract` on macOS, your package manager on Linux) "
                    "and try again, or install the game with the installer and choose the "
                    "installed folder.",
                    path_text(e.path), kInnoextractHome);
            },
            [](const InstallerFailed& e) {
                // `detail` is set between a colon and a full stop, so it should be a phrase
                // without closing punctuation.
                return fmt::format(
                    "Couldn't read the installer {}: {}. Install the game with it and choose the "
                    "installed folder instead.",
                    path_text(e.path), e.detail);
            },
            [](const CdImageUnreadable& e) {
                return fmt::format(
                    "Couldn't read the CD image {}: {}. Mount the image (or copy its files to a "
                    "folder) and choose the mounted disc or the folder instead.",
                    path_text(e.path), e.detail);
            },
            [](const CdHoldsInstaller& e) {
                return fmt::format(
                    "{} is a CD image, but the game's files aren't stored on it as plain files: "
                    "this disc holds an installer. Keelhaven can't read installers on discs yet. "
                    "Install the game from the disc, then choose the installed folder.",
                    path_text(e.path));
            },
            [](const NoGameFiles& e) {
                return fmt::format(
                    "No Warcraft II game files (War2Dat.mpq) found in {}. Choose the folder "
                    "where the game is installed.",
                    path_text(e.path));
            },
            [](const CheckFailed& e) { return e.finding.text; },
            [](const NotEnoughSpace& e) {
                // With 0 bytes, the unknown amount, the sentence reads "about some space needed".
                return fmt::format(
                    "Not enough free space: about {} needed. Free some space and try again.",
                    size_text(e.bytes));
            },
            [](const Io& e) {
                // Gives for example "writing the manifest: Input/output error". A non-empty `text`
                // replaces the system's message, but the step in front stays.
                return fmt::format("{}: {}", e.context,
                                   e.text.empty() ? e.error.message() : e.text);
            },
        },
        value);
}

}  // namespace kh::import
