#include "client/core/test_core.h"
#include "client/frontend/flow.h"     // upward: the flow state the core holds
#include "client/script/scene_run.h"  // upward: the scene run the core holds

#include <system_error>

namespace kh::core::testing {
namespace {

// Converts to any IoResult, whatever its value type, so each failing method can return it
// directly.
std::unexpected<std::error_code> missing() {
    return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
}

}  // namespace

// The log is borrowed and must outlive the storage, which may be held by shared pointers and go
// late.
FakeStorage::~FakeStorage() {
    if (log_) log_->push_back("storage dropped");
}

// Success with a null stream, not an error.
IoResult<std::unique_ptr<Stream>> FakeStorage::load_game_files(std::string_view) const {
    return nullptr;
}
IoResult<std::optional<storage::Bytes>> FakeStorage::read_if_exists(
    const std::filesystem::path&) const {
    // Absence is a success here, whereas read_data_file reports it as an error.
    return std::nullopt;
}
std::vector<std::string> FakeStorage::list_maps() const { return {}; }
std::shared_ptr<const mods::ModSet> FakeStorage::mod_set() const { return nullptr; }
std::vector<mods::ModInfo> FakeStorage::mods() const { return {}; }
// The names come out sorted, since the map is ordered.
std::vector<std::string> FakeStorage::list_folder() const {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : data_files) names.push_back(name);
    return names;
}
IoResult<storage::Bytes> FakeStorage::read_data_file(std::string_view name) const {
    const auto it = data_files.find(name);
    if (it == data_files.end()) return missing();
    return it->second;
}
storage::WriteOutcome FakeStorage::write_data_file(std::string_view,
                                                   std::span<const std::uint8_t>) const {
    // Nothing is added to data_files, so a later read does not find the bytes.
    return storage::WriteOutcome::NotCreated;
}
IoResult<void> FakeStorage::remove_data_file(std::string_view) const { return missing(); }
// Text that write_settings recorded is not read back: without a set error this still reports a
// missing file.
IoResult<storage::Bytes> FakeStorage::read_settings() const {
    if (settings_read_error) return std::unexpected(*settings_read_error);
    return missing();
}
IoResult<void> FakeStorage::write_settings(std::span<const std::uint8_t> bytes) const {
    // Checked first, so a failed write leaves neither a record nor a log entry.
    if (settings_error) return std::unexpected(*settings_error);
    settings_written.emplace_back(bytes.begin(), bytes.end());
    if (log_) log_->push_back("settings written");
    return {};
}
std::filesystem::path FakeStorage::make_settings_folder() const {
    // Only the request is recorded; no folder is created.
    settings_folders_made.push_back(settings_folder);
    return settings_folder;
}
bool FakeStorage::user_file_exists(std::string_view) const { return false; }
IoResult<void> FakeStorage::write_user_file(std::string_view, std::span<const std::uint8_t>) const {
    return missing();
}
IoResult<void> FakeStorage::write_replay(std::string_view, std::span<const std::uint8_t>) const {
    return missing();
}
IoResult<std::string> FakeStorage::save_received_map(std::string_view, std::uint64_t,
                                                     std::span<const std::uint8_t>) const {
    return missing();
}
std::uint64_t FakeStorage::now_unix() const { return storage::kScriptedNow; }

cli::Args offline_args() {
    cli::Args args;
    args.no_update_check = true;
    return args;
}

std::unique_ptr<Core> make_core(CoreInputs in) {
    return Core::create(std::move(in.args), std::move(in.storage), ResourceCache::create(),
                        std::move(in.flow), std::move(in.settings), std::move(in.scene));
}

std::unique_ptr<Core> make_core() { return make_core(CoreInputs{}); }

}  // namespace kh::core::testing
