// Arbitrary bytes as the shell's texts from outside: the window size of
// KEELHAVEN_SCRIPT_WINDOW and typed text from the system. A size that parses prints back
// as itself; typed text comes out as UTF-8 without control characters.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/core.h>

#include "base/utf8.h"
#include "client/shell/queries.h"
#include "client/shell/window.h"

using namespace kh;

namespace {

void check_window_size(std::string_view text) {
    const auto size = sdl::parse_window_size(text);
    if (size) {
        const auto again = sdl::parse_window_size(fmt::format("{}x{}", size->w, size->h));
        if (!again || *again != *size) __builtin_trap();
    }
    for (const auto desktop : {std::optional<sdl::Size>{}, std::optional(sdl::Size{1920, 1080})}) {
        const auto window = sdl::script_window(text, desktop);
        if (window && (window->w == 0 || window->h == 0)) __builtin_trap();
        if (window && desktop && (window->w > desktop->w || window->h > desktop->h))
            __builtin_trap();
        if (!window && window.error().empty()) __builtin_trap();
    }
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

void check_printable(std::string_view bytes) {
    std::string text = "kept";
    sdl::append_printable(text, bytes);
    const std::span<const std::uint8_t> out(reinterpret_cast<const std::uint8_t*>(text.data()),
                                            text.size());
    if (!text.starts_with("kept") || !utf8::is_valid(out)) __builtin_trap();
    for (std::size_t at = 0; at < text.size();) {
        const auto c = utf8::decode_at(text, at);
        if (!c || is_control(c->value)) __builtin_trap();
        at += c->length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_window_size(text);
    check_printable(text);
    return 0;
}
