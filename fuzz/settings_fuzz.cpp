// Reads arbitrary bytes as a settings file: never a crash, and writing what was read then
// reading it again gives the same settings. The first lines also go straight to the [keys]
// parser, and a binding of the first line's name is tried on them (three key parses of a
// whole file would cost more than the rest of the input).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "client/core/keymap.h"
#include "client/core/settings.h"

using namespace kh;

namespace {

// The lines the key parser and the rebinding are given.
constexpr std::size_t kMaxKeyLines = 32;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = utf8::lossy(std::span(data, size));
    const settings::Settings first = settings::Settings::parse(text);
    const std::string written = first.to_text();
    const settings::Settings second = settings::Settings::parse(written);
    if (!(second == first)) __builtin_trap();
    if (second.to_text() != written) __builtin_trap();

    std::vector<std::string> lines;
    for (std::size_t start = 0; start <= text.size() && lines.size() < kMaxKeyLines;) {
        const auto end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    const auto keys = keymap::parse(lines);
    if (keys.map.bindings.size() > keys.map.lines.size()) __builtin_trap();
    const auto name = lines.front().substr(0, lines.front().find('='));
    (void)keymap::rebind(keys.map.lines, name, keymap::Chord{keymap::ChordKey::f(5), true});
    return 0;
}
