// The allowance table reader on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/alow.h"

// Parsing must succeed exactly when the input has at least kSize bytes, whatever they hold, and a
// refusal must have a non-empty message.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto table = kh::alow::Alow::parse(bytes);
    if (table.has_value() != (size >= kh::alow::kSize)) __builtin_trap();
    if (!table && kh::alow::message(table.error()).empty()) __builtin_trap();
    return 0;
}
