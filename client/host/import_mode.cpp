/*
 * Runs an import from the command line and turns its outcome into an exit status. The source is
 * detected, checked and then copied, each step needing the result of the one before, and the first
 * failure ends the run. Reports and the summary go to one sink, progress and errors to the other,
 * and the import functions come in through ImportApi.
 */
#include "client/host/import_mode.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <variant>

#include <fmt/core.h>

#include "client/host/folders.h"
#include "import/copy.h"
#include "import/detect.h"

namespace kh::host {

namespace {

// By the error's variant, in declaration order; a failed check is decided by its kind.
constexpr int kStatusByVariant[] = {10, 11, 12, 12, 12, 19, 19, 13, 14, 17, 18};
// Catches a variant added without a status, but not a change of order, which would silently shift
// the numbers.
static_assert(std::size(kStatusByVariant) == std::variant_size_v<import::ImportError::Value>);

// __extension__ keeps pedantic builds from complaining about the non-standard 128-bit type.
__extension__ typedef unsigned __int128 Wide;

void write_to(std::FILE* file, std::string_view text) {
    // Flushed at once so that progress shows while the work goes on, and so that text on the two
    // streams appears in the order written.
    std::fwrite(text.data(), 1, text.size(), file);
    std::fflush(file);
}

// Whether the two descriptors are the same terminal: what one prints, the player reads
// beside what the other does.
bool one_terminal(int a, int b) {
    if (::isatty(a) != 1 || ::isatty(b) != 1) return false;
    struct stat first = {};
    struct stat second = {};
    if (::fstat(a, &first) != 0 || ::fstat(b, &second) != 0) return false;
    // st_rdev names the terminal device itself, so two separately opened descriptors of one
    // terminal still match.
    return first.st_rdev == second.st_rdev;
}

}  // namespace

ImportApi ImportApi::real() {
    return {[](const std::filesystem::path& path, const import::ProgressCallback& progress) {
                return import::detect_source(path, progress);
            },
            [](const import::Source& source) { return import::check_source(source); },
            [](const import::Source& source, const import::CheckReport& report,
               const std::filesystem::path& data, const import::ProgressCallback& progress) {
                return import::run_import(source, report, data, progress);
            }};
}

int exit_status(const import::ImportError& error) {
    // A failed check is answered here, so its entry in the table is never used.
    if (const auto* failed = std::get_if<import::ImportError::CheckFailed>(&error.value)) {
        switch (failed->finding.kind) {
            case import::FindingKind::MissingMainArchive:
                return 14;
            case import::FindingKind::DamagedArchive:
                return 15;
            default:
                return 16;
        }
    }
    return kStatusByVariant[error.value.index()];
}

import::ProgressCallback print_import_progress(TextSink err) {
    struct Printed {
        std::uint8_t stage = 255;  // none yet
        std::uint64_t tenth = 0;
    };
    // Shared, so that copies of the callback go on from the same last printed step.
    auto printed = std::make_shared<Printed>();
    return [printed, err = std::move(err)](const import::ImportProgress& p) {
        // An unknown total would otherwise divide by zero.
        const std::uint64_t total = p.total == 0 ? 1 : p.total;
        // done × 10 in 128 bits: a count near 2^64 must not wrap into a smaller tenth.
        const auto tenth =
            static_cast<std::uint64_t>(static_cast<Wide>(p.done) * 10 / total);
        const auto stage = static_cast<std::uint8_t>(p.stage);
        // Prints on a new stage or a higher tenth. With a total of 200, a count of 20 prints 10%,
        // 25 prints nothing and 40 prints 20%. Without a total a stage is printed once.
        if (printed->stage == stage && (p.total == 0 || printed->tenth >= tenth)) return;
        printed->stage = stage;
        printed->tenth = tenth;
        const std::string_view words = import::stage_words(p.stage);
        err(p.total != 0 ? fmt::format("  {}... {}%\n", words, tenth * 10)
                         : fmt::format("  {}...\n", words));
    };
}

int import_mode(const std::filesystem::path& path, const std::filesystem::path& data_folder,
                const ImportApi& api, const TextSink& out, const TextSink& err,
                bool on_one_terminal) {
    const import::ProgressCallback progress = print_import_progress(err);
    const auto fail = [&](const import::ImportError& e) {
        err(e.fmt() + "\n");
        return exit_status(e);
    };
    auto source = api.detect(path, progress);
    if (!source) return fail(source.error());
    import::CheckReport report = api.check(*source);
    // Printed before the next line moves the report away, and whether or not the check passed.
    out(report.fmt(*source));
    auto importable = std::move(report).into_importable();
    // The status is the same either way. Only when both sinks reach one terminal is the error line
    // left out, as it would repeat the report.
    if (!importable) {
        // The report has just said why.
        return on_one_terminal ? exit_status(importable.error()) : fail(importable.error());
    }
    // Reached only with a report that into_importable() accepted.
    auto manifest = api.run(*source, *importable, data_folder, progress);
    if (!manifest) return fail(manifest.error());
    out(import::ImportSummary::fmt(*manifest, *importable, import::game_dir(data_folder)));
    return 0;
}

int import_mode(const std::filesystem::path& path,
                const std::optional<std::filesystem::path>& data_dir) {
    const std::filesystem::path data = host::data_dir(data_dir, SystemUserFolders{});
    // Descriptors 1 and 2 are standard output and standard error. With either sent to a file the
    // test is false, and a failed check is also explained on standard error.
    return import_mode(
        path, data, ImportApi::real(), [](std::string_view t) { write_to(stdout, t); },
        [](std::string_view t) { write_to(stderr, t); }, one_terminal(1, 2));
}

}  // namespace kh::host
