// `keelhaven --import PATH`: the import from the command line, its progress lines and its
// exit status.
#pragma once

#include <filesystem>
#include <optional>

namespace kh::host {

// Runs the import into the data folder and gives the process's exit status: 0, or 10 to 19
// by what went wrong. Stand-in: the launch options' issue brings it.
int import_mode(const std::filesystem::path& path,
                const std::optional<std::filesystem::path>& data_dir);

}  // namespace kh::host
