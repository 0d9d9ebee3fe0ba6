/*
 * Imports game files from an Inno Setup installer by running the external innoextract program
 * twice: first to list the contents, then to unpack the chosen archives and the Maps folder into a
 * new unpack folder. import_installer checks the file, finds the program and passes both to
 * unpack_installer. While the second child runs, a thread drains its error output and the calling
 * thread polls it, reporting the folder's size as progress. The remaining functions parse the
 * program's output, word its failures, and match an installer with its .bin files.
 */
#include "import/disc/inno.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "base/ascii.h"
#include "base/thread.h"
#include "base/utf8.h"
#include "import/detect.h"

namespace kh::inno {
namespace {

namespace fs = std::filesystem;
using import::ImportError;
using import::ImportProgress;
using import::ImportStage;

// The signature counts only if it lies wholly within this many bytes from the start; the whole
// buffer is allocated for each check.
constexpr std::size_t kScanLimit = 8 * 1024 * 1024;
constexpr std::string_view kMagic = "Inno Setup Setup Data (";
// Counted in Unicode scalar values, not bytes.
constexpr std::size_t kSummaryLength = 300;
// Also the longest sleep between the child's end and the next look at it.
constexpr auto kPollEvery = std::chrono::milliseconds(200);
// Starts with a full stop because it is appended directly to the error detail.
constexpr std::string_view kBinHint =
    ". The installer's .bin file or files must be in the same folder as the .exe";
#ifdef _WIN32
constexpr std::string_view kProgramName = "innoextract.exe";
#else
constexpr std::string_view kProgramName = "innoextract";
#endif

// A failed status query counts as no file, so callers simply move on to the next place or give up.
bool names_regular_file(const fs::path& path) {
    auto info = import::real_file_system().status(path);
    return info && info->type == import::EntryType::File;
}

bool is_text(std::string_view s) {
    return utf8::is_valid(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

std::string_view trim_start(std::string_view s) {
    while (!s.empty()) {
        const auto point = utf8::decode_at(s, 0);
        // Stops at the first byte that doesn't decode, leaving it in place.
        if (!point || !utf8::is_white_space(point->value)) break;
        s.remove_prefix(point->length);
    }
    return s;
}

// The lines of a child's output: lossy UTF-8, split at "\n", one "\r" before it removed.
std::vector<std::string> output_lines(std::string_view bytes) {
    const std::string text = utf8::lossy(bytes);
    std::vector<std::string> lines;
    std::size_t start = 0;
    // `<=` lets the loop run once more after a final newline: "a\n" gives "a" and then an empty
    // line, and empty input gives one empty line. Callers must therefore tolerate blank lines.
    while (start <= text.size()) {
        const auto end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        std::string line = text.substr(start, end - start);
        if (line.ends_with('\r')) line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// The size of "1.5 KiB": the number by the unit, 0 when either is unusable.
std::uint64_t parse_size(std::string_view number, std::string_view unit) {
    double multiplier = 0;
    if (unit == "bytes" || unit == "B") multiplier = 1;
    if (unit == "KiB") multiplier = 1024.0;
    if (unit == "MiB") multiplier = 1048576.0;
    if (unit == "GiB") multiplier = 1073741824.0;
    if (multiplier == 0) return 0;
    // from_chars takes a minus sign but no plus sign.
    if (number.starts_with('+')) number.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The whole text must be a number, so "1.5x" gives 0 rather than 1.5.
    if (error != std::errc() || end != number.data() + number.size()) return 0;
    // from_chars also reads "inf" and "nan", which must not reach the conversion to an integer.
    if (!std::isfinite(value) || value < 0) return 0;
    // "1.5 KiB" becomes 1.5 * 1024 = 1536.
    const double product = value * multiplier;
    constexpr double kTwoTo64 = 18446744073709551616.0;
    // Converting a double of 2^64 or more to uint64_t is undefined, so such sizes stop at the
    // largest value.
    if (product >= kTwoTo64) return UINT64_MAX;
    const double rounded = std::round(product);  // halves away from zero
    return rounded >= kTwoTo64 ? UINT64_MAX : static_cast<std::uint64_t>(rounded);
}

// Whether the word "space" stands alone in the text (ASCII case ignored): "No space left on
// device", but not "Workspace".
bool mentions_space(std::string_view text) {
    const std::string lower = ascii::to_lower(text);
    const auto is_word = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    for (auto at = lower.find("space"); at != std::string::npos; at = lower.find("space", at + 1)) {
        // The text's start and end count as word borders. "disk space." matches, while "spaces"
        // fails on the letter after the word; the search then goes on from the next character.
        const bool before = at > 0 && is_word(lower[at - 1]);
        const bool after = at + 5 < lower.size() && is_word(lower[at + 5]);
        if (!before && !after) return true;
    }
    return false;
}

// The listed archives to unpack, in byte order, and the bytes of what will be unpacked.
struct Choice {
    std::vector<std::string> archives;
    std::uint64_t total = 0;
};

// Two passes are needed: the first settles which archives to take, the second adds up sizes. With
// "War3.mpq" (100 bytes), "app/x.mpq" (50) and "Maps/a.w3m" (20) listed, only the first is an
// archive, since the second has a slash, and the total is 100 + 20 = 120. Files that are neither
// archives nor maps add nothing, so progress is measured against the wanted bytes alone.
Choice choose(std::string_view listing) {
    Choice choice;
    std::vector<ListedFile> files;
    for (const std::string& line : output_lines(listing)) {
        if (auto file = parse_listed_file(line)) files.push_back(std::move(*file));
    }
    for (const ListedFile& file : files) {
        // A name that begins with "-" could pass for one of innoextract's options.
        if (file.name.find('/') == std::string::npos && !file.name.starts_with('-') &&
            ascii::to_lower(file.name).ends_with(".mpq")) {
            choice.archives.push_back(file.name);
        }
    }
    // Sorting brings equal names together for unique and is what the binary_search below relies
    // on.
    std::sort(choice.archives.begin(), choice.archives.end());
    choice.archives.erase(std::unique(choice.archives.begin(), choice.archives.end()),
                          choice.archives.end());
    for (const ListedFile& file : files) {
        const bool archive =
            std::binary_search(choice.archives.begin(), choice.archives.end(), file.name);
        if (archive || ascii::to_lower(file.name).starts_with("maps/")) choice.total += file.size;
    }
    return choice;
}

// Each archive gets its own --include, followed by one for Maps, whether or not any map was
// listed. The arguments go over as separate strings, so spaces in names need no quoting.
std::vector<std::string> extraction_arguments(const Choice& choice, const fs::path& folder,
                                              const fs::path& installer) {
    std::vector<std::string> args{"--silent"};
    for (const std::string& archive : choice.archives) {
        args.push_back("--include");
        args.push_back(archive);
    }
    args.insert(args.end(),
                {"--include", "Maps", "--output-dir", folder.string(), installer.string()});
    return args;
}

// The extraction while it runs: on any way out the child is killed and reaped and the drain
// thread joined, before the unpack folder (declared earlier, so dropped later) goes.
struct Running {
    process::Child child;
    std::thread drain;
    std::string err;

    // The order matters: the drain thread reads until the pipe's writing end closes, so the child
    // has to die before the join or the join could wait as long as the child runs. After a normal
    // end the thread is already joined, and joinable() skips it.
    ~Running() {
        (void)child.kill();
        (void)child.wait();
        if (drain.joinable()) drain.join();
    }
};

void report(const import::ProgressCallback& progress, std::uint64_t done, std::uint64_t total) {
    progress(ImportProgress{{}, done, total, ImportStage::UnpackingInstaller});
}

// The usual StatusQuery: it asks without waiting, so the polling loop can report progress between
// calls.
IoResult<std::optional<process::ExitStatus>> ask_child(process::Child& child) {
    return child.try_wait();
}

}  // namespace

std::expected<import::Source, ImportError> import_installer(
    const fs::path& installer, const import::ProgressCallback& progress) {
    // Checked before looking for innoextract, so a file that is no installer is reported as such
    // even where the program isn't installed.
    if (!is_inno_installer(installer)) {
        return std::unexpected(ImportError::UnreadableInstaller{installer});
    }
    const auto innoextract = find_innoextract();
    if (!innoextract) return std::unexpected(ImportError::InnoextractMissing{installer});
    return unpack_installer(installer, *innoextract, progress);
}

// Tells an installer by its content: the file must begin with "MZ" and hold the Inno Setup
// signature somewhere in the scanned part. A file that can't be opened or read gives false, the
// same as one that doesn't match.
bool is_inno_installer(const fs::path& path) {
    auto file = import::real_file_system().open_read(path);
    if (!file) return false;
    std::string bytes(kScanLimit, '\0');
    std::size_t filled = 0;
    // A read may return fewer bytes than asked, so the loop goes on until the buffer is full or
    // the file ends.
    while (filled < bytes.size()) {
        auto got = (*file)->read(std::span(reinterpret_cast<std::uint8_t*>(bytes.data()) + filled,
                                           bytes.size() - filled));
        if (!got) return false;
        if (*got == 0) break;
        filled += *got;
    }
    // Drops the unused zero bytes of a file shorter than the limit.
    bytes.resize(filled);
    return bytes.size() >= kMagic.size() && bytes.starts_with("MZ") &&
           bytes.find(kMagic) != std::string::npos;
}

fs::path candidate_path(const fs::path& folder) { return folder / kProgramName; }

// Looks for the program in order: the environment variable, the folders of PATH, then a fixed
// list. The first regular file wins.
std::optional<fs::path> find_innoextract() {
    if (const char* chosen = std::getenv("KEELHAVEN_INNOEXTRACT")) {
        if (names_regular_file(chosen)) return fs::path(chosen);
        // A variable that is set but names no regular file ends the search; falling back to
        // another copy would hide the wrong setting.
        return std::nullopt;
    }
    std::vector<fs::path> folders;
    if (const char* path = std::getenv("PATH")) {
        std::string_view rest = path;
        for (;;) {
            // For "bin::/usr/bin" the loop sees "bin", an empty entry and "/usr/bin", and keeps
            // only the last. Without a colon, substr takes all that remains.
            const auto colon = rest.find(':');
            const fs::path folder(rest.substr(0, colon));
            // A relative entry would run a program planted in the current folder.
            if (folder.is_absolute()) folders.push_back(folder);
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    // Tried after PATH, and the only places tried when PATH isn't set.
    for (const char* fixed : {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/snap/bin"})
        folders.emplace_back(fixed);
    for (const fs::path& folder : folders) {
        if (auto candidate = candidate_path(folder); names_regular_file(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::expected<import::Source, ImportError> unpack_installer(
    const fs::path& installer, const fs::path& innoextract,
    const import::ProgressCallback& progress) {
    return unpack_installer(installer, innoextract, progress, ask_child);
}

// Does the whole unpacking, with `query` deciding how the child's state is asked for. It checks
// the installer itself because it can be called without import_installer. Every failure after the
// folder is made returns through the destructors, which stop the child first and then let go of
// the folder.
std::expected<import::Source, ImportError> unpack_installer(
    const fs::path& installer, const fs::path& innoextract,
    const import::ProgressCallback& progress, const StatusQuery& query) {
    if (!is_inno_installer(installer)) {
        return std::unexpected(ImportError::UnreadableInstaller{installer});
    }
    // Absolute, so that the path can never pass for one of innoextract's options.
    std::error_code ignored;
    const fs::path program = fs::absolute(installer, ignored);

    const std::vector<std::string> list_args{"--list", program.string()};
    auto listed = process::run(innoextract, list_args);
    if (!listed) return std::unexpected(run_error(installer, listed.error()));
    if (!listed->status.success()) {
        return std::unexpected(installer_failed(installer, error_summary(listed->err)));
    }
    const Choice choice = choose(listed->out);
    // Stops before anything is written to disk when the listing holds no archive at the top level.
    if (choice.archives.empty()) return std::unexpected(ImportError::NoGameFiles{installer});

    auto made = import::make_unpack_folder();
    if (!made) {
        return std::unexpected(ImportError::from_io("creating the staging folder", made.error()));
    }
    // Shared so that the returned source can keep the unpack folder after this function ends; on
    // an early return this is the only owner.
    const auto folder = std::make_shared<import::UnpackFolder>(*made);

    auto child = process::Child::start(innoextract, extraction_arguments(choice, *made, program),
                                       process::Output::Null, process::Output::Pipe);
    if (!child) return std::unexpected(run_error(installer, child.error()));
    // Must stay where it is while the thread runs, because the lambda holds a reference to it.
    Running running{std::move(*child), {}, {}};
    const int err_fd = running.child.take_stderr();
    // The error output has to be read while the child runs: a full pipe would block the child's
    // writes, and the loop below would then wait for an end that never comes.
    running.drain =
        spawn_thread("inno-drain", [&running, err_fd] { running.err = drain_pipe(err_fd); });

    report(progress, 0, choice.total);
    process::ExitStatus status;
    for (;;) {
        auto ended = query(running.child);
        // Two layers: the outer one says whether the query worked, the inner one is empty while
        // the child still runs.
        if (!ended) {
            return std::unexpected(ImportError::from_io("running innoextract", ended.error()));
        }
        if (*ended) {
            status = **ended;
            break;
        }
        // Capped, because the files on disk can add up to more than the listed sizes, which are
        // rounded when given in KiB or larger units.
        report(progress, std::min(folder_size(*made), choice.total), choice.total);
        std::this_thread::sleep_for(kPollEvery);
    }
    // Only after the join is running.err complete and free to read from this thread.
    running.drain.join();
    if (!status.success()) {
        std::string detail = error_summary(running.err);
        // A full disk gets its own error, recognised only by the wording of the last error lines.
        if (mentions_space(detail)) return std::unexpected(ImportError::NotEnoughSpace{0});
        return std::unexpected(installer_failed(installer, std::move(detail)));
    }
    report(progress, choice.total, choice.total);
    import::Source source = import::source_from_folder(installer, *made);
    source.kind = import::SourceKind::GogInstaller;
    source.unpack_folder = folder;
    // The listing promised archives, but what counts is what source_from_folder finds in the
    // unpacked folder.
    if (source.archives.empty()) return std::unexpected(ImportError::NoGameFiles{installer});
    return source;
}

// Takes the text between the first two quotes of a line such as `- "Maps/a.w3m" (20 bytes)`, here
// "Maps/a.w3m". Other lines, a missing closing quote and names that end in a slash give nothing.
std::optional<std::string> parse_listed_name(std::string_view line) {
    line = trim_start(line);
    if (!line.starts_with("- \"")) return std::nullopt;
    line.remove_prefix(3);
    const auto quote = line.find('"');
    if (quote == std::string_view::npos) return std::nullopt;
    const std::string_view name = line.substr(0, quote);
    if (name.ends_with('/')) return std::nullopt;
    return std::string(name);
}

// The name decides whether the line counts; a missing or unusable size only leaves the size at 0.
// For `- "War3.mpq" (1.5 KiB)` the group is "1.5 KiB", split at its first space into "1.5" and
// "KiB", which gives 1536.
std::optional<ListedFile> parse_listed_file(std::string_view line) {
    auto name = parse_listed_name(line);
    if (!name) return std::nullopt;
    ListedFile file{std::move(*name), 0};
    std::string_view rest = utf8::trim(line);
    if (!rest.ends_with(')')) return file;
    rest.remove_suffix(1);
    // Searched from the end, so that brackets inside the file name aren't taken for the size.
    const auto open = rest.rfind('(');
    if (open == std::string_view::npos) return file;
    const std::string_view group = utf8::trim(rest.substr(open + 1));
    const auto space = group.find(' ');
    if (space == std::string_view::npos) return file;
    file.size = parse_size(group.substr(0, space), group.substr(space + 1));
    return file;
}

// A program that vanished after it was found, or was never there, is reported as missing rather
// than as an I/O error.
ImportError run_error(const fs::path& installer, std::error_code error) {
    if (process::is_not_found(error)) return ImportError::InnoextractMissing{installer};
    return ImportError::from_io("running innoextract", error);
}

// Keeps the last two lines that aren't blank, joined by a space: "a", "", "b", "c" gives "b c".
// With no such line a fixed text stands in, so the detail is never empty.
std::string error_summary(std::string_view bytes) {
    std::vector<std::string> kept;
    for (const std::string& line : output_lines(bytes)) {
        const std::string_view trimmed = utf8::trim(line);
        if (!trimmed.empty()) kept.emplace_back(trimmed);
    }
    if (kept.empty()) return "it reported an error";
    std::string joined = kept.back();
    if (kept.size() >= 2) joined = kept[kept.size() - 2] + " " + joined;
    // Cut after 300 scalar values; the text is valid UTF-8 here.
    std::size_t at = 0;
    for (std::size_t count = 0; at < joined.size() && count < kSummaryLength; ++count) {
        // Stepping by whole characters keeps the cut from splitting one, which would leave invalid
        // UTF-8.
        at += utf8::decode_at(joined, at)->length;
    }
    joined.resize(at);
    return joined;
}

// Adds the hint about .bin files unless one lies beside the installer: for "setup_game.exe" a file
// "Setup_Game-1.bin" is enough, as case is ignored. When the folder can't be listed, or the path
// names none, the hint is added as well.
ImportError installer_failed(const fs::path& installer, std::string detail) {
    const auto has_data_part = [&] {
        const fs::path folder = installer.parent_path();
        const std::string stem = installer.stem().native();
        if (folder.empty() || stem.empty() || !is_text(stem)) return false;
        auto entries = import::real_file_system().list(folder);
        if (!entries) return false;
        const std::string prefix = ascii::to_lower(stem);
        return std::any_of(entries->begin(), entries->end(), [&](const import::FolderEntry& e) {
            const std::string name = ascii::to_lower(utf8::lossy(e.name));
            return name.starts_with(prefix) && name.ends_with(".bin");
        });
    };
    if (!has_data_part()) detail += kBinHint;
    return ImportError::InstallerFailed{installer, std::move(detail)};
}

// Finds the .exe that belongs to a chosen .bin file. "setup_game-1.bin" loses "-1" and matches
// "setup_game.exe"; "setup-beta.bin" keeps its ending, since "beta" isn't a number. The stems must
// match exactly, case included, unlike in installer_failed.
std::optional<fs::path> installer_for_bin(const fs::path& bin) {
    const std::string stem = bin.stem().native();
    if (!is_text(stem)) return std::nullopt;
    std::string_view prefix = stem;
    if (const auto dash = prefix.rfind('-'); dash != std::string_view::npos) {
        const std::string_view after = prefix.substr(dash + 1);
        // all_of is true for an empty range, so a bare dash at the end is cut off too.
        if (std::all_of(after.begin(), after.end(), [](char c) { return c >= '0' && c <= '9'; }))
            prefix = prefix.substr(0, dash);
    }
    const fs::path folder = bin.parent_path();
    if (folder.empty()) return std::nullopt;
    auto entries = import::real_file_system().list(folder);
    if (!entries) return std::nullopt;
    for (const import::FolderEntry& entry : *entries) {
        if (!entry.info) continue;
        const std::string entry_stem = fs::path(entry.name).stem().native();
        if (import::has_extension(entry.name, "exe") && is_text(entry_stem) &&
            entry_stem == prefix) {
            return folder / entry.name;
        }
    }
    return std::nullopt;
}

// Walks the tree with a list of pending folders instead of recursion. It runs while innoextract is
// still writing, so folders that can't be listed and entries without info are skipped; the sum is
// a snapshot for the progress display.
std::uint64_t folder_size(const fs::path& folder) {
    std::uint64_t total = 0;
    std::vector<fs::path> pending{folder};
    while (!pending.empty()) {
        const fs::path at = std::move(pending.back());
        pending.pop_back();
        auto entries = import::real_file_system().list(at);
        if (!entries) continue;
        for (const import::FolderEntry& entry : *entries) {
            if (!entry.info) continue;
            if (entry.info->type == import::EntryType::Folder) {
                pending.push_back(at / entry.name);
            } else {
                total += entry.info->size;  // wraps, as unsigned sums do
            }
        }
    }
    return total;
}

// Takes over the descriptor: it reads until the writing end closes, then closes its own end, so
// the caller must not use it again.
std::string drain_pipe(int fd) {
    std::string bytes;
    std::array<char, 65536> buffer;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n > 0) {
            // Only interrupted reads are repeated; another error ends the loop and what has been
            // read so far is returned.
            bytes.append(buffer.data(), static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fd);
    return bytes;
}

}  // namespace kh::inno
