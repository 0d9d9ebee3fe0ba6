// Test fixture: the synthetic art in a game folder, with files left out, replaced, or
// added by a mod.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/install.h"
#include "formats/mods.h"
#include "testkit/game_art.h"
#include "testkit/mpq_builder.h"
#include "testkit/temp_dir.h"

namespace kh::testing {

using Bytes = std::vector<std::uint8_t>;

// A name in both removed and replaced ends up in the archive with its replaced bytes.
struct ArtChanges {
    std::set<std::string> removed;
    std::map<std::string, Bytes> replaced;  // or added
    std::map<std::string, Bytes> mod;       // files of a mod, by game-data name
};

// This helper and the two after it each fill one field; a test that mixes kinds of change fills
// ArtChanges itself.
inline ArtChanges removing(std::set<std::string> names) {
    ArtChanges c;
    c.removed = std::move(names);
    return c;
}
inline ArtChanges replacing(std::map<std::string, Bytes> files) {
    ArtChanges c;
    c.replaced = std::move(files);
    return c;
}
inline ArtChanges modding(std::map<std::string, Bytes> files) {
    ArtChanges c;
    c.mod = std::move(files);
    return c;
}

// Writes a real archive into a temporary folder and opens it as game data, so tests read the art
// through install::GameData.
class ArtFolder {
  public:
    explicit ArtFolder(const ArtChanges& changes = {}) {
        testkit::MpqArchiveSpec spec;
        for (auto& [name, bytes] : art_files()) {
            // Replaced names are left out here and added below, so none enters the archive twice.
            if (changes.removed.contains(name) || changes.replaced.contains(name)) continue;
            spec.files.push_back({name, bytes});
        }
        for (const auto& [name, bytes] : changes.replaced) spec.files.push_back({name, bytes});
        testkit::write_mpq(dir_ / "War2Dat.mpq", spec);
        auto opened = install::GameData::open(std::make_unique<install::FolderSource>(dir_.path()));
        if (!opened) throw std::runtime_error("the art folder does not open");
        data_ = std::make_unique<install::GameData>(std::move(*opened));
        if (changes.mod.empty()) return;
        for (const auto& [name, bytes] : changes.mod) {
            // The mod's files lie in real subfolders, so a name like a\b becomes mods/extra/a/b.
            std::string relative = "mods/extra/" + name;
            std::ranges::replace(relative, '\\', '/');
            dir_.write(relative, bytes);
        }
        // The mod is read only now, once its files are all on disk.
        std::vector<mods::Mod> mods{mods::read_mod("extra", dir_ / "mods/extra")};
        *data_ = std::move(*data_).with_mods(std::make_shared<const mods::ModSet>(std::move(mods)));
    }

    install::GameData& data() { return *data_; }

    static const std::vector<std::pair<std::string, Bytes>>& art_files() {
        static const auto files = testkit::game_art_files();
        return files;
    }
    // The reference points into the list built once for the whole run, so it outlives the
    // ArtFolder objects of single tests.
    static const Bytes& art_file(std::string_view name) {
        for (const auto& [n, bytes] : art_files())
            if (n == name) return bytes;
        throw std::runtime_error("no art file " + std::string(name));
    }

  private:
    // Declared before data_ and so destroyed after it: the game data is gone before its folder is.
    testkit::TempDir dir_;
    std::unique_ptr<install::GameData> data_;
};

}  // namespace kh::testing
