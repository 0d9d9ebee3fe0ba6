// Reads arbitrary bytes as a command line, one word per NUL-separated piece: never a crash,
// always Args or an exit with status 0 or 2 and a message, and a command line that gives
// Args gives the same Args again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/host/cli.h"

using namespace kh;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> argv{"keelhaven"};
    for (std::size_t start = 0; start <= bytes.size() && argv.size() < 64;) {
        const auto end = std::min(bytes.find('\0', start), bytes.size());
        argv.emplace_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    const auto first = cli::try_parse(argv);
    if (!first) {
        const auto& exit = first.error();
        if ((exit.status != 0 && exit.status != cli::kUsageError) || exit.text.empty()) {
            __builtin_trap();
        }
        return 0;
    }
    const auto second = cli::try_parse(argv);
    if (!second || !(*second == *first)) __builtin_trap();
    static_cast<void>(cli::parse_tile_point(bytes));
    return 0;
}
