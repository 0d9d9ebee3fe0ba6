// Reads arbitrary bytes as lines of innoextract's listing and as its error output: a name with
// a size or nothing, a summary of at most 300 characters, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/utf8.h"
#include "import/disc/inno.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The listing is read as lossy UTF-8 before its lines are parsed.
    const std::string text = kh::utf8::lossy(bytes);
    const auto file = kh::inno::parse_listed_file(text);
    const auto name = kh::inno::parse_listed_name(text);
    if (file.has_value() != name.has_value() || (file && file->name != *name)) __builtin_trap();
    const std::string summary = kh::inno::error_summary(bytes);
    if (kh::utf8::length(summary) > 300 || summary.empty()) __builtin_trap();
    return 0;
}
