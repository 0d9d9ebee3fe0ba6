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
    explicit StartStorage(const std::map<std::string, Bytes>& mod_files = {});
    ~StartStorage() override;

    std::map<std::string, Bytes> files;
    mutable std::vector<std::string> reads;
    mutable std::map<std::string, Bytes> replays;
    mutable std::map<std::string, Bytes, std::less<>> saves;  // the save folder
    // Failed: the write stops half-way, and the file of the name stays as it was.
    std::optional<storage::WriteOutcome> save_outcome;

    IoResult<std::unique_ptr<Stream>> load_game_files(std::string_view name) const override;
    IoResult<std::optional<storage::Bytes>> read_if_exists(
        const std::filesystem::path& path) const override;
    std::shared_ptr<const mods::ModSet> mod_set() const override;
    IoResult<void> write_replay(std::string_view name,
                                std::span<const std::uint8_t> bytes) const override;
    std::vector<std::string> list_folder() const override;
    IoResult<storage::Bytes> read_data_file(std::string_view name) const override;
    // As the disk's: only single names, and a file is replaced only by a whole one.
    storage::WriteOutcome write_data_file(std::string_view name,
                                          std::span<const std::uint8_t> bytes) const override;

  private:
    testkit::TempDir mods_dir_;
    std::shared_ptr<const mods::ModSet> mods_ = std::make_shared<const mods::ModSet>();
};

struct Fixture {
    std::shared_ptr<StartStorage> storage;
    std::unique_ptr<Core> core;
};

Fixture make_fixture(cli::Args args = core::testing::offline_args(),
                     const std::map<std::string, Bytes>& mod_files = {});

// The start's standard output and standard error.
struct Lines {
    std::optional<error::Error> error;
    std::string out;
    std::string err;
};

Lines start(Core& core, std::string_view map, std::optional<setup::GameSpec> spec = std::nullopt);

// A start through the enter handlers, the deferred tasks run.
Lines enter(Core& core, std::string_view map, std::optional<setup::GameSpec> spec = std::nullopt);

}  // namespace kh::game::fixture
