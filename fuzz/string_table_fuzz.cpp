// The string-table reader over arbitrary bytes: every string reads back as valid UTF-8
// with one character per stored byte, and nothing past the count.
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/codec.h"
#include "formats/string_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kh::string_table::StringTable;
    const auto table = StringTable::parse(std::span<const std::uint8_t>(data, size));
    if (!table) return 0;
    for (std::size_t i = 0; i < table->size(); ++i) {
        const auto stored = table->bytes(i);
        const auto text = table->get(i);
        if (!stored || !text) __builtin_trap();
        std::size_t high = 0;
        for (const char c : *stored) high += static_cast<std::uint8_t>(c) >= 0x80;
        if (text->size() != stored->size() + high) __builtin_trap();
        const auto* p = reinterpret_cast<const std::uint8_t*>(text->data());
        if (!kh::codec::is_utf8({p, text->size()})) __builtin_trap();
    }
    if (table->get(table->size())) __builtin_trap();
    return 0;
}
