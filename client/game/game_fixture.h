// Test fixture: the synthetic game folder, written once per test program, read through a
// file source that records every name it is asked for; optionally with a mod's files.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "formats/install.h"
#include "formats/mods.h"
#include "formats/string_table.h"
#include "testkit/game_data.h"
#include "testkit/temp_dir.h"

namespace kh::testing {

// The folder of testkit::write_game_folder, kept for the whole program.
const std::filesystem::path& synthetic_folder();

// A folder's files, and a log of the names opened.
class RecordingSource final : public install::FileSource {
  public:
    explicit RecordingSource(std::filesystem::path folder) : folder_(std::move(folder)) {}
    IoResult<std::unique_ptr<Stream>> open(std::string_view name) const override {
        opened->emplace_back(name);
        return folder_.open(name);
    }
    std::shared_ptr<std::vector<std::string>> opened = std::make_shared<std::vector<std::string>>();

  private:
    install::FolderSource folder_;
};

// One active mod of the files, by game-data name ("rez\\ai.bin"), written below `dir`.
std::shared_ptr<const mods::ModSet> mod_of(
    const testkit::TempDir& dir, const std::map<std::string, std::vector<std::uint8_t>>& files);

// A text table file of `count` strings, the given ones by index and the others empty: the
// count, the offsets, then the NUL-ended strings.
string_table::StringTable text_table(const std::map<std::size_t, std::string>& entries,
                                     std::size_t count);

class GameFolder {
  public:
    // `mod_files` by game-data name ("rez\ai.bin") make one active mod.
    explicit GameFolder(const std::map<std::string, std::vector<std::uint8_t>>& mod_files = {});
    ~GameFolder();

    install::GameData& data() { return *data_; }
    // The names the game data looked for among the loose files, in order.
    const std::vector<std::string>& opened() const { return *opened_; }
    bool opened(std::string_view name) const {
        return std::ranges::find(*opened_, name) != opened_->end();
    }

  private:
    testkit::TempDir mods_;
    std::unique_ptr<install::GameData> data_;
    std::shared_ptr<std::vector<std::string>> opened_;
};

}  // namespace kh::testing
