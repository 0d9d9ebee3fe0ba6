#include "client/frontend/lobby_extras.h"

namespace kh::lobby {

extras::ExtraValues extras_from_pairs(std::span<const std::pair<std::string, std::uint8_t>> pairs) {
    extras::ExtraValues values = extras::defaults();
    for (const auto& [name, value] : pairs) {
        const extras::Row* row = extras::find_row(name);
        if (row == nullptr || row->scope != extras::Scope::Shared) continue;
        // A value is the row's when its text reads back as itself.
        if (extras::parse_value(*row, extras::value_text(*row, value)) == value)
            values[row->index] = value;
    }
    return values;
}

}  // namespace kh::lobby
