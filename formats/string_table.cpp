#include "formats/string_table.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/le.h"
#include "base/result.h"

namespace kh::string_table {

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint64_t kCountSize = 2;
constexpr std::uint64_t kEntrySize = 2;

// Appends the character of code point `byte` in UTF-8.
void append_latin1(std::string& out, std::uint8_t byte) {
    if (byte < 0x80) {
        out.push_back(static_cast<char>(byte));
        return;
    }
    out.push_back(static_cast<char>(0xC0 | byte >> 6));
    out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
}

// Where the string starting at each 16-bit offset ends: one backward pass, so that many
// strings sharing a long tail cost no more than one.
std::vector<std::size_t> terminators(Bytes bytes) {
    const std::size_t reach = std::min<std::size_t>(bytes.size(), 0x10000);
    std::vector<std::size_t> next_nul(reach);
    std::size_t nul = static_cast<std::size_t>(
        std::find(bytes.begin() + reach, bytes.end(), std::uint8_t{0}) - bytes.begin());
    for (std::size_t i = reach; i-- > 0;) {
        if (bytes[i] == 0) nul = i;
        next_nul[i] = nul;
    }
    return next_nul;
}

}  // namespace

std::string message(const TblError& e) {
    switch (e.kind) {
        case TblError::Kind::Truncated:
            return "string table truncated";
        case TblError::Kind::BadString:
            return fmt::format("string {} starts outside the table or has no terminator", e.index);
    }
    return {};
}

std::string debug_text(const TblError& e) {
    switch (e.kind) {
        case TblError::Kind::Truncated:
            return "Truncated";
        case TblError::Kind::BadString:
            return fmt::format("BadString({})", e.index);
    }
    return {};
}

std::expected<StringTable, TblError> StringTable::parse(Bytes bytes) {
    const std::uint16_t count = KH_TRY(le::u16_at(bytes, 0, TblError::truncated()));
    StringTable table;
    if (count == 0) return table;
    // Reserved for the entries the file really holds, not the header's count.
    table.spans_.reserve(std::min<std::uint64_t>(count, (bytes.size() - kCountSize) / kEntrySize));
    const std::vector<std::size_t> next_nul = terminators(bytes);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint16_t offset =
            KH_TRY(le::u16_at(bytes, kCountSize + kEntrySize * i, TblError::truncated()));
        // Past the end, or no NUL between the offset and the end.
        if (offset >= bytes.size() || next_nul[offset] == bytes.size()) {
            return std::unexpected(TblError::bad_string(i));
        }
        table.spans_.push_back({offset, next_nul[offset] - offset});
    }
    table.data_.assign(bytes.begin(), bytes.end());
    return table;
}

std::optional<std::string_view> StringTable::bytes(std::size_t n) const {
    if (n >= spans_.size()) return std::nullopt;
    return std::string_view(data_).substr(spans_[n].offset, spans_[n].length);
}

std::optional<std::string> StringTable::get(std::size_t n) const {
    const auto stored = bytes(n);
    if (!stored) return std::nullopt;
    std::string text;
    text.reserve(stored->size());
    for (const char c : *stored) append_latin1(text, static_cast<std::uint8_t>(c));
    return text;
}

}  // namespace kh::string_table
