// The front end's texts over arbitrary tables: every entry's Latin-1 form has one byte per
// character, and wrapping at any width keeps the words in order, one blank apart, each
// line within the width unless it is one word.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "client/frontend/text_tables.h"
#include "formats/string_table.h"
#include "fuzz/text_fuzz.h"

namespace {

using kh::fuzz::characters;

// The words of the text as the wrapper sees them: runs between blanks and line feeds.
std::string words(std::string_view text) {
    std::string out;
    bool blank = true;
    for (const char c : text) {
        const bool separator = c == ' ' || c == '\t' || c == '\n';
        if (!separator && static_cast<unsigned char>(c) < 0x20) continue;
        if (separator) {
            blank = true;
            continue;
        }
        if (blank && !out.empty()) out.push_back(' ');
        blank = false;
        out.push_back(c);
    }
    return out;
}

void check_wrap(std::string_view text, std::uint32_t width) {
    // Each byte of the Latin-1 form measures its code mod 7 plus 1.
    const kh::frontend::Measure measure = [](std::string_view line) {
        std::uint32_t sum = 0;
        for (const char c : kh::frontend::latin1(line)) sum += static_cast<std::uint8_t>(c) % 7 + 1;
        return sum;
    };
    std::string joined;
    for (const std::string& line : kh::frontend::wrap_text(text, width, measure)) {
        if (line.find('\n') != std::string::npos) __builtin_trap();
        if (!line.empty() && (line.front() == ' ' || line.back() == ' ')) __builtin_trap();
        if (line.find("  ") != std::string::npos) __builtin_trap();
        if (measure(line) > width && line.find(' ') != std::string::npos) __builtin_trap();
        if (!line.empty()) joined += (joined.empty() ? "" : " ") + line;
    }
    if (joined != words(text)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint32_t width = data[0];
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    // The raw bytes as a text, broken UTF-8 included.
    check_wrap({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, width);
    const auto table = kh::string_table::StringTable::parse(bytes);
    if (!table) return 0;
    for (std::size_t i = 0; i < table->size() && i < 64; ++i) {
        const std::string text = *table->get(i);
        if (kh::frontend::latin1(text).size() != characters(text)) __builtin_trap();
        check_wrap(text, width);
    }
    return 0;
}
