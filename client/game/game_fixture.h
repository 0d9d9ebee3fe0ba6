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
inline const std::filesystem::path& synthetic_folder() {
    static const testkit::TempDir dir;
    static std::once_flag written;
    std::call_once(written, [] { testkit::write_game_folder(dir.path()); });
    return dir.path();
}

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
inline std::shared_ptr<const mods::ModSet> mod_of(
    const testkit::TempDir& dir, const std::map<std::string, std::vector<std::uint8_t>>& files) {
    for (const auto& [name, bytes] : files) {
        std::string relative = "extra/" + name;
        std::ranges::replace(relative, '\\', '/');
        dir.write(relative, bytes);
    }
    std::vector<mods::Mod> mods{mods::read_mod("extra", dir / "extra")};
    return std::make_shared<const mods::ModSet>(std::move(mods));
}

// A text table file of `count` strings, the given ones by index and the others empty: the
// count, the offsets, then the NUL-ended strings.
inline string_table::StringTable text_table(const std::map<std::size_t, std::string>& entries,
                                            std::size_t count) {
    std::vector<std::uint8_t> bytes(2 + 2 * count);
    const auto put16 = [&](std::size_t at, std::size_t v) {
        bytes[at] = static_cast<std::uint8_t>(v);
        bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    put16(0, count);
    for (std::size_t i = 0; i < count; ++i) {
        put16(2 + 2 * i, bytes.size());
        auto it = entries.find(i);
        if (it != entries.end()) bytes.insert(bytes.end(), it->second.begin(), it->second.end());
        bytes.push_back(0);
    }
    auto table = string_table::StringTable::parse(bytes);
    KH_VERIFY_THAT(table.has_value(), "the text table parses");
    return std::move(*table);
}

class GameFolder {
  public:
    // `mod_files` by game-data name ("rez\ai.bin") make one active mod.
    explicit GameFolder(const std::map<std::string, std::vector<std::uint8_t>>& mod_files = {}) {
        auto source = std::make_unique<RecordingSource>(synthetic_folder());
        opened_ = source->opened;
        auto data = install::GameData::open(std::move(source));
        KH_VERIFY_THAT(data.has_value(), "the synthetic game folder opens");
        data_ = std::make_unique<install::GameData>(std::move(*data));
        if (!mod_files.empty()) *data_ = std::move(*data_).with_mods(mod_of(mods_, mod_files));
    }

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
