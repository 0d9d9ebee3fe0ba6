// Reads saved games from arbitrary bytes under both rule sets: no crash, no unbounded
// allocation, and whatever loads survives a write and a load unchanged.
#include <cstddef>
#include <cstdint>
#include <span>

#include "client/savefile/savefile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kh::savefile;
    const std::span<const std::uint8_t> bytes(data, size);
    for (const bool enhanced : {true, false}) {
        auto loaded = load(bytes, enhanced);
        if (!loaded) continue;
        if (!enhanced) {  // a Classic save is written without these
            loaded->session.clock_ms.reset();
            loaded->session.pauses_left.reset();
        }
        const auto again = load(encode(loaded->header, loaded->session), enhanced);
        if (!again || !(*again == *loaded)) __builtin_trap();
    }
    return 0;
}
