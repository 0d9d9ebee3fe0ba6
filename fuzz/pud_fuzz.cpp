// The map reader on arbitrary bytes: no crash, no unbounded allocation, and a map that
// parses keeps the promises its readers rely on.
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/pud.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kh::pud;
    const std::span<const std::uint8_t> bytes(data, size);
    const auto pud = Pud::parse(bytes);
    if (!pud) {
        check(!message(pud.error()).empty());
        return 0;
    }
    check(pud->width >= 1 && pud->width <= 128 && pud->width == pud->height);
    check(pud->version == 17 || pud->version == 19);
    check(pud->era <= 3);
    check(pud->tiles.size() == std::size_t{pud->width} * pud->height);
    if (auto squares = pud->square_grid()) check(squares->size() == pud->tiles.size());
    if (auto regions = pud->region_grid()) check(regions->size() == pud->tiles.size());
    check(pud->owners().size() == 16 && pud->side().size() == 16);
    for (std::size_t slot = 0; slot < 17; ++slot) (void)pud->starting_resources(slot);
    (void)pud->description();
    (void)pud->aipl();
    return 0;
}
