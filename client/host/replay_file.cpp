/*
 * Loads a recorded game and decides whether it may be played on the game files at hand. The file
 * is read under a size limit and decoded, then its program version and its data identity are
 * compared with the current ones. A different version only produces a note, whereas different game
 * files stop the replay unless it is forced.
 */
#include "client/host/replay_file.h"

#include <fmt/format.h>

#include "base/utf8.h"
#include "client/game/game_load.h"
#include "client/host/storage.h"
#include "formats/identity.h"
#include "sim/setup.h"

namespace kh::host {

std::expected<std::shared_ptr<const replay::Replay>, error::Error> read_replay(
    const std::filesystem::path& file, install::GameData& data, bool force,
    const ReplayNotes& notes) {
    // Used in error texts only; the file is opened by its real path, which may not be valid UTF-8.
    const std::string name = utf8::lossy(file.native());
    // A FIFO or a device never holds the open, and a huge file is never read.
    auto bytes = storage::read_regular_file(file, storage::ReadLimit::Save);
    if (!bytes)
        return std::unexpected(error::Error(bytes.error()).context(error::context::reading(name)));
    auto decoded = replay::Replay::from_bytes(*bytes);
    if (!decoded) {
        return std::unexpected(error::Error(replay::message(decoded.error())).context(name));
    }
    if (decoded->version != sim::version()) {
        notes(
            fmt::format("note: the recording is from {}, this is {}; the checkpoints will say "
                        "whether it still replays",
                        game::console_text(decoded->version), sim::version()));
    }
    // A recording that carries no data identity skips this comparison altogether.
    if (decoded->data) {
        auto current = identity::DataIdentity::compute(data);
        // Forcing does not help here: if the current tables cannot be read there is nothing to
        // compare, and the replay fails.
        if (!current) return std::unexpected(error::Error(install::message(current.error())));
        if (auto mismatch = identity::DataIdentity::compare(*decoded->data, *current)) {
            // The recorded mod tags are the file's.
            const std::string what = game::console_text(identity::message(*mismatch));
            // Forcing turns the same mismatch from an error into a warning.
            if (!force) {
                return std::unexpected(error::Error(fmt::format(
                    "this replay was recorded with different game files: {} (--force-replay "
                    "plays it anyway, but expect it to go out of sync)",
                    what)));
            }
            notes(fmt::format(
                "warning: this replay was recorded with different game files: {}; playing it "
                "anyway",
                what));
        }
    }
    return std::make_shared<const replay::Replay>(std::move(*decoded));
}

}  // namespace kh::host
