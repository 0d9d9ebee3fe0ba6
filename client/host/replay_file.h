// The replay named with --replay: read under the storage's bounds, decoded, and its game
// files compared with the ones this machine reads.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "client/host/error.h"
#include "formats/install.h"
#include "replay/replay.h"

namespace kh::host {

// Where the note about another simulation version and the forced-replay warning go, one
// line each (standard error in the program).
using ReplayNotes = std::function<void(std::string_view line)>;

// The decoded replay; a file that is no regular file or is over the saved games' limit is
// refused before it is read. Game files other than the recorded ones refuse the replay
// unless `force`, which plays it with a warning. Texts taken from the file reach the lines
// without control characters.
std::expected<std::shared_ptr<const replay::Replay>, error::Error> read_replay(
    const std::filesystem::path& file, install::GameData& data, bool force,
    const ReplayNotes& notes);

}  // namespace kh::host
