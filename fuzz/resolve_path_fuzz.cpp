// Resolves arbitrary names in a small folder tree made once per run, beside a file outside
// it, with a FIFO, a link to a device and mixed-case names inside: a result is
// always a regular file inside the folder, and opening never waits.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "formats/path_resolution.h"

using namespace kh;
namespace fs = std::filesystem;

namespace {

struct Tree {
    fs::path root;
    fs::path game;

    Tree() {
        std::string pattern = (fs::temp_directory_path() / "keelhaven-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        root = fs::canonical(pattern);
        game = root / "game";
        for (const char* file : {"secret", "game/rez/unitdata.dat", "game/Rez/Other.DAT",
                                 "game/Maps/Big Lake.pud", "game/x"}) {
            fs::create_directories((root / file).parent_path());
            std::ofstream(root / file) << file;
        }
        fs::create_directories(game / "maps/folder.pud");
        if (::mkfifo((game / "Maps/fifo.pud").c_str(), 0600) != 0) std::abort();
        fs::create_symlink("/dev/zero", game / "Maps/zero.pud");
    }
    ~Tree() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

bool inside(const fs::path& folder, const fs::path& path) {
    std::error_code ec;
    const fs::path real = fs::canonical(path, ec);
    if (ec) return false;
    const auto [end, _] = std::mismatch(folder.begin(), folder.end(), real.begin(), real.end());
    return end == folder.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Tree tree;
    const std::string_view name(reinterpret_cast<const char*>(data), size);
    const auto found = install::resolve_path(tree.game, name);
    if (found && (!fs::is_regular_file(*found) || !inside(tree.game, *found))) __builtin_trap();
    auto opened = install::open_in_folder(tree.game, name);
    if (opened && *opened) {
        if (!found) __builtin_trap();
        (void)read_to_end(**opened);
    }
    return 0;
}
