/*
 * Builds the game data that tests read from a generated folder instead of a real installation. The
 * folder is written once and shared, while mod files go to a temporary folder owned by each
 * fixture object and are layered over the opened data.
 */
#include "client/game/game_fixture.h"

namespace kh::testing {

const std::filesystem::path& synthetic_folder() {
    static const testkit::TempDir dir;
    static std::once_flag written;
    // Later calls, from other threads too, wait for the one write and then reuse the folder.
    std::call_once(written, [] { testkit::write_game_folder(dir.path()); });
    return dir.path();
}

std::shared_ptr<const mods::ModSet> mod_of(
    const testkit::TempDir& dir, const std::map<std::string, std::vector<std::uint8_t>>& files) {
    for (const auto& [name, bytes] : files) {
        std::string relative = "extra/" + name;
        std::ranges::replace(relative, '\\', '/');
        dir.write(relative, bytes);
    }
    std::vector<mods::Mod> mods{mods::read_mod("extra", dir / "extra")};
    return std::make_shared<const mods::ModSet>(std::move(mods));
}

string_table::StringTable text_table(const std::map<std::size_t, std::string>& entries,
                                     std::size_t count) {
    std::vector<std::uint8_t> bytes(2 + 2 * count);
    const auto put16 = [&](std::size_t at, std::size_t v) {
        bytes[at] = static_cast<std::uint8_t>(v);
        bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    put16(0, count);
    for (std::size_t i = 0; i < count; ++i) {
        // The offset is taken before the string is appended. With two strings and "ab" first, the
        // header fills 6 bytes, so the offsets are 6 and 9. They are 16 bits wide, so the table
        // must stay below 64 KiB.
        put16(2 + 2 * i, bytes.size());
        auto it = entries.find(i);
        if (it != entries.end()) bytes.insert(bytes.end(), it->second.begin(), it->second.end());
        bytes.push_back(0);
    }
    auto table = string_table::StringTable::parse(bytes);
    KH_VERIFY_THAT(table.has_value(), "the text table parses");
    return std::move(*table);
}

GameFolder::GameFolder(const std::map<std::string, std::vector<std::uint8_t>>& mod_files) {
    auto source = std::make_unique<RecordingSource>(synthetic_folder());
    // Shares the log before the source is moved away, as it cannot be reached afterwards.
    opened_ = source->opened;
    auto data = install::GameData::open(std::move(source));
    KH_VERIFY_THAT(data.has_value(), "the synthetic game folder opens");
    data_ = std::make_unique<install::GameData>(std::move(*data));
    if (!mod_files.empty()) *data_ = std::move(*data_).with_mods(mod_of(mods_, mod_files));
}

GameFolder::~GameFolder() = default;

}  // namespace kh::testing
