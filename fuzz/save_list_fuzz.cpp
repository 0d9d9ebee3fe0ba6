// Arbitrary bytes as a file of the save folder under each kind's name, listed the way the
// load and save dialogs list them: no crash, at most the one file listed, every save that
// loads (with a header inside what the listing reads) listed with its header's facts, and
// nothing listed whose header does not read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "client/host/storage.h"
#include "client/savefile/savefile.h"

using namespace kh;

namespace {

void check(bool holds) {
    if (!holds) std::abort();
}

// The unexpected error code converts to an IoResult of whatever type a method returns, void
// included, so one helper serves every refusal below.
std::unexpected<std::error_code> missing() {
    return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
}

// A save folder of one file in memory; everything else is absent or refused.
class OneFile final : public storage::Storage {
  public:
    // The input is copied, so the folder owns its bytes and does not depend on the fuzzer's
    // buffer.
    OneFile(std::string name, std::span<const std::uint8_t> bytes)
        : name_(std::move(name)), bytes_(bytes.begin(), bytes.end()) {}

    std::vector<std::string> list_folder() const override { return {name_}; }
    // Opens on an exact match with the name list_folder gives, and then yields the whole input;
    // another name fails as not found.
    IoResult<storage::Bytes> read_data_file(std::string_view name) const override {
        if (name != name_) return missing();
        return bytes_;
    }

    // The null pointer is a successful result holding no stream, not an error. In the same way the
    // empty optional of read_if_exists below reports absence without a failure.
    IoResult<std::unique_ptr<Stream>> load_game_files(std::string_view) const override {
        return nullptr;
    }
    IoResult<std::optional<storage::Bytes>> read_if_exists(
        const std::filesystem::path&) const override {
        return std::nullopt;
    }
    std::vector<std::string> list_maps() const override { return {}; }
    std::shared_ptr<const mods::ModSet> mod_set() const override { return nullptr; }
    std::vector<mods::ModInfo> mods() const override { return {}; }
    storage::WriteOutcome write_data_file(std::string_view,
                                          std::span<const std::uint8_t>) const override {
        return storage::WriteOutcome::NotCreated;
    }
    IoResult<void> remove_data_file(std::string_view) const override { return missing(); }
    IoResult<storage::Bytes> read_settings() const override { return missing(); }
    IoResult<void> write_settings(std::span<const std::uint8_t>) const override {
        return missing();
    }
    std::filesystem::path make_settings_folder() const override { return {}; }
    bool user_file_exists(std::string_view) const override { return false; }
    IoResult<void> write_user_file(std::string_view, std::span<const std::uint8_t>) const override {
        return missing();
    }
    IoResult<void> write_replay(std::string_view, std::span<const std::uint8_t>) const override {
        return missing();
    }
    IoResult<std::string> save_received_map(std::string_view, std::uint64_t,
                                            std::span<const std::uint8_t>) const override {
        return missing();
    }
    // A constant instead of the real clock, so that a repeated input sees the same time.
    std::uint64_t now_unix() const override { return storage::kScriptedNow; }

  private:
    std::string name_;
    storage::Bytes bytes_;
};

// Compares the facts a listing takes from the header. The file name and stem come from the folder,
// so the caller checks those separately.
bool lists(const savefile::SaveListEntry& entry, const savefile::SaveHeader& header) {
    return entry.name == header.name && entry.saved_at == header.saved_at &&
           entry.world_flag == header.world_flag;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace savefile;
    const std::span<const std::uint8_t> bytes(data, size);
    for (const SaveKind kind : {SaveKind::Single, SaveKind::Multi, SaveKind::Net}) {
        const std::string name = "fuzz." + std::string(extension(kind));
        const OneFile folder(name, bytes);
        for (const bool enhanced : {true, false}) {
            const auto listed = list_saves(folder, kind, enhanced);
            check(listed.size() <= 1);
            const auto loaded = load(bytes, enhanced);
            // First direction: what loads must be listed. The same bytes appear under all three
            // names but their header states one kind, so the other two names promise nothing. The
            // whole size is compared, not the header's length, so a longer file is passed over
            // here even if its header would fit.
            if (loaded && loaded->header.kind == kind && size <= kHeaderReadBytes) {
                check(listed.size() == 1 && lists(listed[0], loaded->header));
            }
            if (listed.empty()) continue;
            check(listed[0].file_name == name && listed[0].stem == "fuzz");
            // Second direction: what is listed must parse to the same kind and facts. This asks
            // for parse and not load, so a listed file that fails to load is accepted.
            const auto parsed = parse(bytes, enhanced);
            check(parsed && parsed->header.kind == kind && lists(listed[0], parsed->header));
        }
    }
    return 0;
}
