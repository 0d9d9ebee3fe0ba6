// Reads arbitrary bytes as rez\ai.bin and looks up every entry: no crash, no read past
// the end, and every entry found lies inside the file.
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/aiscript.h"

using namespace kh;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto ai = aiscript::AiScripts::create(std::span<const std::uint8_t>(data, size));
    if (!ai) {
        (void)message(ai.error());
        return 0;
    }
    for (std::uint32_t n = 0; n <= aiscript::kEntries; ++n) {
        const auto entry = ai->entry(n);
        if (entry && entry->position > size) __builtin_trap();
    }
    return 0;
}
