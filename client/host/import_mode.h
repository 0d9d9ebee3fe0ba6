// `keelhaven --import PATH`: the import from the command line, its progress lines and its
// exit status.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "import/check.h"
#include "import/manifest.h"
#include "import/source.h"

namespace kh::host {

// Where import mode's texts go: each call gets whole lines with their line feeds.
using TextSink = std::function<void(std::string_view)>;

// The import operations import mode runs, in their order; tests hand fakes.
struct ImportApi {
    std::function<std::expected<import::Source, import::ImportError>(
        const std::filesystem::path&, const import::ProgressCallback&)>
        detect;
    std::function<import::CheckReport(const import::Source&)> check;
    std::function<std::expected<import::Manifest, import::ImportError>(
        const import::Source&, const import::CheckReport&, const std::filesystem::path&,
        const import::ProgressCallback&)>
        run;

    static ImportApi real();
};

// Runs the import into the data folder (--data-dir, else the per-user one, else ".") and
// gives the process's exit status: 0, or 10 to 19 by what went wrong.
int import_mode(const std::filesystem::path& path,
                const std::optional<std::filesystem::path>& data_dir);

// The same over `api`, with the report and the summary on `out`, progress and the error
// on `err`. When both go to one terminal, a failed check's error, which the report shows
// already, is not printed a second time.
int import_mode(const std::filesystem::path& path, const std::filesystem::path& data_folder,
                const ImportApi& api, const TextSink& out, const TextSink& err,
                bool on_one_terminal = false);

// The exit status of an import error: by variant, a failed check by its finding's kind.
int exit_status(const import::ImportError& error);

// A progress callback printing "  {stage}... {n}%" at each change of stage or tenth, or
// "  {stage}..." once per stage when the stage has no measure.
import::ProgressCallback print_import_progress(TextSink err);

}  // namespace kh::host
