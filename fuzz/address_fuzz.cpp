// Reads arbitrary bytes as the address a joiner typed: never a crash; the text is kept, or
// gets the default port, bracketed or not.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "client/net/join.h"

using namespace kh;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string full = net::tcp::with_port(text);
    const std::string typed(text);
    if (full != typed && full != typed + ":6112" && full != "[" + typed + "]:6112")
        __builtin_trap();
    // A text that already names its port keeps it.
    if (full != typed && net::tcp::with_port(full) != full && !typed.starts_with('['))
        __builtin_trap();
    return 0;
}
