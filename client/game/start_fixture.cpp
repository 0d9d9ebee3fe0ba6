/*
 * Builds a core over a storage kept in memory, apart from the synthetic folder and an optional
 * mod, and starts games on it in two ways. start() calls session_start() and returns its error,
 * while enter() leaves a request in the core's flow, runs both enter handlers and then the
 * deferred tasks. Both capture what is printed, and the storage returned beside the core lets a
 * test inspect its tables.
 */
#include "client/game/start_fixture.h"

#include <system_error>

namespace kh::game::fixture {

StartStorage::StartStorage(const std::map<std::string, Bytes>& mod_files) {
    // Without files mods_ keeps its empty default set, so mod_set() doesn't return null.
    if (!mod_files.empty()) mods_ = testing::mod_of(mods_dir_, mod_files);
}

StartStorage::~StartStorage() = default;

IoResult<std::unique_ptr<Stream>> StartStorage::load_game_files(std::string_view name) const {
    return install::open_in_folder(testing::synthetic_folder(), name);
}
IoResult<std::optional<storage::Bytes>> StartStorage::read_if_exists(
    const std::filesystem::path& path) const {
    // Noted before the lookup, so that reads of missing files are listed too.
    reads.push_back(path.string());
    const auto it = files.find(path.string());
    // A missing file is a success without a value here, whereas read_data_file() reports an error.
    if (it == files.end()) return std::nullopt;
    return it->second;
}
std::shared_ptr<const mods::ModSet> StartStorage::mod_set() const { return mods_; }
IoResult<void> StartStorage::write_replay(std::string_view name,
                                          std::span<const std::uint8_t> bytes) const {
    replays[std::string(name)] = Bytes(bytes.begin(), bytes.end());
    return {};
}
std::vector<std::string> StartStorage::list_folder() const {
    std::vector<std::string> names;
    for (const auto& entry : saves) names.push_back(entry.first);
    return names;
}
IoResult<storage::Bytes> StartStorage::read_data_file(std::string_view name) const {
    const auto it = saves.find(name);
    if (it == saves.end())
        return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    return it->second;
}
storage::WriteOutcome StartStorage::write_data_file(std::string_view name,
                                                    std::span<const std::uint8_t> bytes) const {
    // The name is checked first, so a bad one gives NotCreated whatever save_outcome holds. A
    // preset outcome returns before the table is touched, which keeps the old file whole.
    if (!storage::is_single_name(name)) return storage::WriteOutcome::NotCreated;
    if (save_outcome) return *save_outcome;
    saves[std::string(name)] = Bytes(bytes.begin(), bytes.end());
    return storage::WriteOutcome::Written;
}

Fixture make_fixture(cli::Args args, const std::map<std::string, Bytes>& mod_files) {
    auto storage = std::make_shared<StartStorage>(mod_files);
    core::testing::CoreInputs in;
    in.args = std::move(args);
    in.storage = storage;
    return {storage, core::testing::make_core(std::move(in))};
}

Lines start(Core& core, std::string_view map, std::optional<setup::GameSpec> spec) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    Lines lines;
    lines.error = session_start(core, map, std::move(spec));
    lines.out = ::testing::internal::GetCapturedStdout();
    lines.err = ::testing::internal::GetCapturedStderr();
    return lines;
}

Lines enter(Core& core, std::string_view map, std::optional<setup::GameSpec> spec) {
    core.flow.pending_game = frontend::StartRequest{std::string(map), std::move(spec)};
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    enter_start(core);
    enter_install(core);
    // Run before the captures end, so that the output of the tasks is included. The error field
    // stays empty on this path.
    core::drain_deferred(core);
    Lines lines;
    lines.out = ::testing::internal::GetCapturedStdout();
    lines.err = ::testing::internal::GetCapturedStderr();
    return lines;
}

}  // namespace kh::game::fixture
