// Restores a world snapshot from arbitrary bytes into a fresh 16 × 16 world: no crash,
// hang or unbounded allocation; a refused snapshot leaves the world as it was, and a
// restored world saves to bytes that restore again.
#include <cstddef>
#include <cstdint>
#include <span>

#include "sim/save/snapshot.h"
#include "testkit/sim_world.h"

namespace {

using namespace kh;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

const world::World& fresh() {
    static const world::World w = testkit::sim_world(16, 16, 3);
    return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    world::World w = fresh();
    const auto result = save::restore_world(w, std::span(data, size), 7);
    if (!result) {
        check(w == fresh());
        return 0;
    }
    world::World again = fresh();
    check(save::restore_world(again, save::save_world(w), 7).has_value());
    return 0;
}
