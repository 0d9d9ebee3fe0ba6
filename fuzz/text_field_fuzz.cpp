// Types arbitrary bytes into a text field as the system's typed text, with Backspace and
// Tab among them: never a crash; the field never holds more than its characters, and only
// what its filter lets in.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "client/mp/text_field.h"

using namespace kh;

namespace {

bool allowed(mp::TextFilter filter, char c, bool first) {
    const auto u = static_cast<unsigned char>(c);
    switch (filter) {
        case mp::TextFilter::Name:
            return u >= 32 && u <= 126 && !(first && c == ' ');
        case mp::TextFilter::Address:
            return u >= 33 && u <= 126;
        case mp::TextFilter::Digits:
            return c >= '0' && c <= '9';
    }
    return false;
}

}  // namespace

// The first byte chooses the filter, the second the limit; the rest are events split at
// zero bytes: 0x08 alone is Backspace, 0x09 alone Tab, anything else typed text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const auto filter = static_cast<mp::TextFilter>(data[0] % 3);
    mp::TextField field = mp::TextField::create(data[1] % 80, filter);
    std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\0'), rest.size());
        const std::string_view chunk = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        mp::TypedEvent event;
        if (chunk == "\x08") {
            event = {std::nullopt, sdl::InputKey::of(sdl::KeyKind::Backspace), true};
        } else if (chunk == "\x09") {
            event = {std::nullopt, sdl::InputKey::of(sdl::KeyKind::Tab), true};
        } else {
            event = {std::string(chunk), {}, false};
        }
        const auto passed = field.handle_key(event, false);
        if (passed.has_value() != (chunk == "\x09")) __builtin_trap();
        if (field.char_count() > field.max_chars) __builtin_trap();
        for (std::size_t i = 0; i < field.text.size(); ++i)
            if (!allowed(filter, field.text[i], i == 0)) __builtin_trap();
    }
    return 0;
}
