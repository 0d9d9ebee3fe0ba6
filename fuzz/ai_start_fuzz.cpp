// Arbitrary bytes as rez\ai.bin for the computer players of a small world: the start, the
// script steps and the attack AI's passes never crash, never read past the tables and never
// hang, and a running script stays inside them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "formats/aiscript.h"
#include "sim/ai/ai_start.h"
#include "sim/ai/attack_ai.h"
#include "testkit/sim_world.h"

using namespace kh;

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto tables = aiscript::AiScripts::create(bytes);
    if (!tables) return 0;
    world::World w = testkit::sim_world(16, 16);
    for (std::uint8_t p = 0; p < world::kPlayableSlots; ++p) {
        w.players[p].ai_script = static_cast<std::uint8_t>(size > p ? data[size - 1 - p] : p);
        testkit::add_unit(w, testkit::kHall, p, 2 * p, 0);
        testkit::add_unit(w, testkit::kFootman, p, 2 * p, 4);
        testkit::add_unit(w, testkit::kWorker, p, 2 * p, 6);
    }
    ai_start::start_computer_players(w, std::make_shared<const aiscript::AiScripts>(*tables));
    for (int t = 0; t < 120; ++t) attack_ai::run(w);
    for (std::uint8_t p = 0; p < world::kPlayableSlots; ++p) {
        const auto& ai = w.ai_players[p];
        check(!ai.pc || *ai.pc <= size);
        check(ai_start::plan(w, p).size() <= ai_start::kPlanLimit);
    }
    return 0;
}
