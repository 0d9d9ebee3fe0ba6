// Test fixture: a core whose storage serves the synthetic game folder, so that a test
// starts a game as the program does; saves are kept in memory.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/core/screen.h"
#include "client/core/test_core.h"
#include "client/game/game_fixture.h"
#include "client/game/game_start.h"
#include "formats/install.h"

namespace kh::game::fixture {

using Bytes = std::vector<std::uint8_t>;
using core::Core;

// The synthetic game folder as the game's files, maps as a table of paths (every read
// recorded), replays and the save folder kept in memory, and an optional mod.
class StartStorage final : public core::testing::FakeStorage {
  public:
    explicit StartStorage(const std::map<std::string, Bytes>& mod_files = {}) {
        if (!mod_files.empty()) mods_ = testing::mod_of(mods_dir_, mod_files);
    }

    std::map<std::string, Bytes> files;
    mutable std::vector<std::string> reads;
    mutable std::map<std::string, Bytes> replays;
    mutable std::map<std::string, Bytes, std::less<>> saves;  // the save folder
    // Failed: the write stops half-way, and the file of the name stays as it was.
    std::optional<storage::WriteOutcome> save_outcome;

    IoResult<std::unique_ptr<Stream>> load_game_files(std::string_view name) const override {
        return install::open_in_folder(testing::synthetic_folder(), name);
    }
    IoResult<std::optional<storage::Bytes>> read_if_exists(
        const std::filesystem::path& path) const override {
        reads.push_back(path.string());
        const auto it = files.find(path.string());
        if (it == files.end()) return std::nullopt;
        return it->second;
    }
    std::shared_ptr<const mods::ModSet> mod_set() const override { return mods_; }
    IoResult<void> write_replay(std::string_view name,
                                std::span<const std::uint8_t> bytes) const override {
        replays[std::string(name)] = Bytes(bytes.begin(), bytes.end());
        return {};
    }
    std::vector<std::string> list_folder() const override {
        std::vector<std::string> names;
        for (const auto& entry : saves) names.push_back(entry.first);
        return names;
    }
    IoResult<storage::Bytes> read_data_file(std::string_view name) const override {
        const auto it = saves.find(name);
        if (it == saves.end())
            return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
        return it->second;
    }
    // As the disk's: only single names, and a file is replaced only by a whole one.
    storage::WriteOutcome write_data_file(std::string_view name,
                                          std::span<const std::uint8_t> bytes) const override {
        if (!storage::is_single_name(name)) return storage::WriteOutcome::NotCreated;
        if (save_outcome) return *save_outcome;
        saves[std::string(name)] = Bytes(bytes.begin(), bytes.end());
        return storage::WriteOutcome::Written;
    }

  private:
    testkit::TempDir mods_dir_;
    std::shared_ptr<const mods::ModSet> mods_ = std::make_shared<const mods::ModSet>();
};

struct Fixture {
    std::shared_ptr<StartStorage> storage;
    std::unique_ptr<Core> core;
};

inline Fixture make_fixture(cli::Args args = core::testing::offline_args(),
                            const std::map<std::string, Bytes>& mod_files = {}) {
    auto storage = std::make_shared<StartStorage>(mod_files);
    core::testing::CoreInputs in;
    in.args = std::move(args);
    in.storage = storage;
    return {storage, core::testing::make_core(std::move(in))};
}

// The start's standard output and standard error.
struct Lines {
    std::optional<error::Error> error;
    std::string out;
    std::string err;
};

inline Lines start(Core& core, std::string_view map,
                   std::optional<setup::GameSpec> spec = std::nullopt) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    Lines lines;
    lines.error = session_start(core, map, std::move(spec));
    lines.out = ::testing::internal::GetCapturedStdout();
    lines.err = ::testing::internal::GetCapturedStderr();
    return lines;
}

// A start through the enter handlers, the deferred tasks run.
inline Lines enter(Core& core, std::string_view map,
                   std::optional<setup::GameSpec> spec = std::nullopt) {
    core.flow.pending_game = frontend::StartRequest{std::string(map), std::move(spec)};
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    enter_start(core);
    enter_install(core);
    core::drain_deferred(core);
    Lines lines;
    lines.out = ::testing::internal::GetCapturedStdout();
    lines.err = ::testing::internal::GetCapturedStderr();
    return lines;
}

}  // namespace kh::game::fixture
