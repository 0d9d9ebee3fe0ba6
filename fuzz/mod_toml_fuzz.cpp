// Reads arbitrary bytes as mod.toml, first as they are and then as the text read_mod would
// make of them: never a crash; no control character survives in a value; UTF-8 text gives
// UTF-8 values. The bytes also go through the mod-name rule and its error texts.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/codec.h"
#include "base/utf8.h"
#include "formats/mods.h"

using namespace kh;

namespace {

void check_value(std::string_view v, bool utf8) {
    for (const char c : v) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7f) __builtin_trap();
    }
    if (utf8 && !codec::is_utf8({reinterpret_cast<const std::uint8_t*>(v.data()), v.size()}))
        __builtin_trap();
}

void check(std::string_view text, bool utf8) {
    const mods::ModInfo info = mods::parse_mod_toml("f", text);
    if (info.folder_name != "f") __builtin_trap();
    check_value(info.name, utf8);
    check_value(info.version, utf8);
    check_value(info.description, utf8);
    for (const auto& author : info.authors) check_value(author, utf8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    check(raw, false);
    check(utf8::lossy(std::span(data, size)), true);

    const bool valid = mods::is_valid_name(raw);
    if (valid && (size == 0 || size > mods::kMaxNameBytes)) __builtin_trap();
    const std::string name(raw.substr(0, 64));
    (void)mods::message({mods::ModError::Kind::BadName, name});
    (void)mods::message({mods::ModError::Kind::NotFound, name});
    return 0;
}
