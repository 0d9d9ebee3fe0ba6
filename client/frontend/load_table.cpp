/*
 * Reads a named file from the game data, parses it as a string table and copies the texts out in
 * index order; a failure of either step comes back as message text.
 */
#include "client/frontend/load_table.h"

#include "formats/string_table.h"

namespace kh::frontend {

std::expected<std::vector<std::string>, std::string> load_table(install::GameData& data,
                                                                std::string_view name) {
    auto bytes = data.read(name);
    if (!bytes) return std::unexpected(install::message(bytes.error()));
    auto table = string_table::StringTable::parse(*bytes);
    if (!table) return std::unexpected(string_table::message(table.error()));
    std::vector<std::string> texts;
    texts.reserve(table->size());
    // The index stays below the table's size, which the unchecked dereference relies on.
    for (std::size_t i = 0; i < table->size(); ++i) texts.push_back(*table->get(i));
    return texts;
}

}  // namespace kh::frontend
