// The unit data readers on arbitrary bytes: as a whole file and as a map section.
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/udta.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (auto rows = kh::udta::Udta::parse(bytes); rows && rows->size() != 110) __builtin_trap();
    if (auto rows = kh::udta::Udta::from_section(bytes); rows && *rows && (*rows)->size() != 110) {
        __builtin_trap();
    }
    return 0;
}
