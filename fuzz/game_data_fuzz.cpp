// Arbitrary bytes as a data folder: a tree of folders, files and links (which may lead out
// of the tree) is laid out from the input, then the mods are loaded from its "mods" folder
// and the game data opened over its "game" files, with the maps walk over "game/Maps".
// Input records: a kind byte (0 file, 1 folder, 2 link), a name length byte, the name ("/"
// separated), a 32-bit little-endian length and the contents (a link's target).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "base/ascii.h"
#include "base/le.h"
#include "client/host/storage.h"
#include "formats/install.h"
#include "formats/mods.h"
#include "fuzz/memory_folder.h"

using namespace kh;
namespace fs = std::filesystem;

namespace {

struct Entry {
    std::uint8_t kind = 0;
    std::string name;
    std::vector<std::uint8_t> data;
};

// Names below the root only: no empty, ".", ".." or NUL pieces, not absolute.
bool inside(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos) {
        return false;
    }
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string_view piece = name.substr(start, end - start);
        if (piece.empty() || piece == "." || piece == "..") return false;
        start = end + 1;
    }
    return true;
}

std::vector<Entry> read_entries(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kMaxEntries = 48;
    std::vector<Entry> entries;
    std::size_t at = 0;
    while (entries.size() < kMaxEntries && at + 2 <= size) {
        Entry e;
        e.kind = data[at] % 3;
        const std::size_t name_length = data[at + 1];
        at += 2;
        if (at + name_length + 4 > size) break;
        e.name.assign(reinterpret_cast<const char*>(data + at), name_length);
        at += name_length;
        const std::uint32_t length = le::u32({data + at, 4}, 0);
        at += 4;
        const std::size_t taken = std::min<std::size_t>(length, size - at);
        e.data.assign(data + at, data + at + taken);
        at += taken;
        if (inside(e.name)) entries.push_back(std::move(e));
    }
    return entries;
}

// One folder per process, removed when the process ends.
const fs::path& root() {
    static const struct Root {
        fs::path path;
        Root() {
            const char* folder = std::getenv("TMPDIR");
            path = fs::path(folder ? folder : "/tmp") /
                   ("keelhaven-data-fuzz-" + std::to_string(::getpid()));
        }
        ~Root() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } root;
    return root.path;
}

// A link may lead anywhere inside the root, or to one of a few fixed places outside it: a
// link to "/" would have a mod's walk read the whole machine.
bool fair_target(const std::string& name, const std::string& target) {
    if (target.starts_with('/')) {
        return target == "/etc/hostname" || target == "/dev/zero" || target == "/nonexistent";
    }
    const fs::path resolved = (fs::path(name).parent_path() / target).lexically_normal();
    return !resolved.empty() && *resolved.begin() != "..";
}

void lay_out(const std::vector<Entry>& entries) {
    std::error_code ec;
    fs::remove_all(root(), ec);
    fs::create_directories(root() / "mods", ec);
    for (const Entry& e : entries) {
        const fs::path path = root() / e.name;
        fs::create_directories(path.parent_path(), ec);
        if (e.kind == 1) {
            fs::create_directories(path, ec);
        } else if (e.kind == 2) {
            const std::string target(e.data.begin(), e.data.end());
            if (fair_target(e.name, target)) fs::create_symlink(target, path, ec);
        } else {
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(e.data.data()),
                      static_cast<std::streamsize>(e.data.size()));
        }
    }
}

// The game files of the input in memory, by their names below "game/", ignoring case.
class MemorySource final : public install::FileSource {
  public:
    explicit MemorySource(const std::vector<Entry>& entries) {
        for (const Entry& e : entries) {
            if (e.kind == 0 && e.name.starts_with("game/")) files_[key(e.name.substr(5))] = e.data;
        }
    }
    IoResult<std::unique_ptr<Stream>> open(std::string_view name) const override {
        const auto it = files_.find(key(name));
        if (it == files_.end()) return nullptr;
        return std::make_unique<MemoryStream>(it->second);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& [name, bytes] : files_) out.push_back(name);
        return out;
    }

  private:
    static std::string key(std::string_view name) {
        std::string k = ascii::to_lower(name);
        for (char& c : k) c = c == '/' ? '\\' : c;
        return k;
    }
    std::map<std::string, std::vector<std::uint8_t>> files_;
};

std::shared_ptr<const mods::ModSet> load_mods() {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(root() / "mods", ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    names.push_back("missing");
    for (const auto& info : mods::list_mods(root() / "mods")) static_cast<void>(info);
    // The names in order until the first that does not load.
    for (std::size_t n = names.size(); n > 0; --n) {
        auto loaded = mods::load_mods(root() / "mods", std::span(names).first(n));
        if (!loaded) continue;
        auto set = std::make_shared<const mods::ModSet>(std::move(*loaded));
        for (const auto& name : set->map_names()) {
            if (!name.starts_with("Maps\\")) __builtin_trap();
        }
        static_cast<void>(set->fingerprint());
        return set;
    }
    return std::make_shared<const mods::ModSet>();
}

void open_game_data(const std::vector<Entry>& entries, std::shared_ptr<const mods::ModSet> set) {
    auto source = std::make_unique<MemorySource>(entries);
    const auto names = source->names();
    auto opened = install::GameData::open(std::move(source));
    if (!opened) return;
    install::GameData data = std::move(*opened).with_mods(std::move(set));
    for (const auto& name : names) {
        static_cast<void>(data.contains(name));
        static_cast<void>(data.read(name));
    }
    static_cast<void>(data.read("rez\\unitdata.dat"));
    for (std::uint8_t kind = 0; kind < 4; ++kind) static_cast<void>(data.load_tileset(kind));
}

void walk_maps() {
    std::vector<std::string> list;
    host::walk_maps(root() / "game" / "Maps", "Maps", list);
    for (const auto& name : list) {
        if (!name.starts_with("Maps\\")) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kh::fuzz::use_memory_folder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto entries = read_entries(data, size);
    lay_out(entries);
    auto set = load_mods();
    walk_maps();
    open_game_data(entries, std::move(set));
    return 0;
}
