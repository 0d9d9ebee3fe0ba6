// The game's .tbl string tables: numbered byte strings, one byte one character
// (ISO-8859-1).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kh::string_table {

struct TblError {
    enum class Kind : std::uint8_t { Truncated, BadString };
    Kind kind = Kind::Truncated;
    std::uint32_t index = 0;  // BadString: the string's index

    static TblError truncated() { return {Kind::Truncated, 0}; }
    static TblError bad_string(std::uint32_t index) { return {Kind::BadString, index}; }
    bool operator==(const TblError&) const = default;
};

std::string message(const TblError& e);
// The variant's name, with the index in parentheses: "BadString(4)".
std::string debug_text(const TblError& e);

class StringTable {
  public:
    StringTable() = default;

    static std::expected<StringTable, TblError> parse(std::span<const std::uint8_t> bytes);

    std::size_t size() const { return spans_.size(); }
    // String n as stored, without its NUL; nothing when n is past the end.
    std::optional<std::string_view> bytes(std::size_t n) const;
    // String n as text: every byte becomes the character of that code point (ISO-8859-1),
    // so nothing is dropped or replaced; nothing when n is past the end.
    std::optional<std::string> get(std::size_t n) const;

  private:
    struct Span {
        std::size_t offset;
        std::size_t length;
    };
    // Strings may overlap, so they are kept as places in one copy of the file: memory
    // grows with the file, not with the count times the string lengths.
    std::string data_;
    std::vector<Span> spans_;
};

}  // namespace kh::string_table
