// Game data over files held in memory, for the front end's tests; counts each file's opens.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fstream>
#include <iterator>

#include "base/ascii.h"
#include "base/stream.h"
#include "formats/install.h"
#include "testkit/mpq_builder.h"
#include "testkit/temp_dir.h"

namespace kh::frontend::testing {

// An archive with no files, written once by StormLib: game data needs one to open.
inline const std::vector<std::uint8_t>& empty_archive() {
    static const std::vector<std::uint8_t> bytes = [] {
        const testkit::TempDir dir;
        testkit::write_mpq(dir / "empty.mpq", {});
        std::ifstream in(dir / "empty.mpq", std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    }();
    return bytes;
}

class MemoryFiles final : public install::FileSource {
  public:
    MemoryFiles() { add("War2Dat.mpq", empty_archive()); }
    void add(std::string_view name, std::vector<std::uint8_t> bytes) {
        files_[ascii::to_lower(name)] = std::move(bytes);
    }
    int opens(std::string_view name) const {
        const std::lock_guard lock(mutex_);
        const auto hit = opens_.find(ascii::to_lower(name));
        return hit == opens_.end() ? 0 : hit->second;
    }
    IoResult<std::unique_ptr<Stream>> open(std::string_view name) const override {
        const std::string key = ascii::to_lower(name);
        const std::lock_guard lock(mutex_);
        ++opens_[key];
        const auto hit = files_.find(key);
        if (hit == files_.end()) return nullptr;
        return std::make_unique<MemoryStream>(hit->second);
    }

  private:
    std::map<std::string, std::vector<std::uint8_t>> files_;
    mutable std::mutex mutex_;
    mutable std::map<std::string, int> opens_;
};

// Game data reading the files; the files stay shared so a test can count their opens.
inline install::GameData game_data(std::shared_ptr<const MemoryFiles> files) {
    auto data = install::GameData::open_shared(std::move(files));
    if (!data) throw std::runtime_error(install::message(data.error()));
    return std::move(*data);
}

}  // namespace kh::frontend::testing
