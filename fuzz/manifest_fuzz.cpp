// Reads arbitrary bytes as manifest.json: a manifest or nothing, never a crash, and memory
// bounded by the reader's depth limit however deep the input nests.
#include <cstddef>
#include <cstdint>
#include <span>

#include "import/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto manifest = kh::import::Manifest::from_json(std::span(data, size));
    if (manifest) {
        // What was read writes and reads back the same.
        const std::string text = manifest->to_json();
        const auto again = kh::import::Manifest::from_json(
            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        if (!again || *again != *manifest) __builtin_trap();
    }
    return 0;
}
