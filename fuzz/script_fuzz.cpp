// Reads arbitrary bytes as rez\script.bin and walks its animations: no crash, no read
// past the end, no endless loop.
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/script.h"
#include "sim/animation.h"

using namespace kh;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    for (std::size_t pos = 0; pos < 8; ++pos) (void)script::decode_op(bytes, size - pos);
    (void)script::animation_entry(bytes, static_cast<std::uint8_t>(size), 6);
    const auto scripts = script::UnitScripts::parse(bytes);
    if (!scripts) {
        (void)message(scripts.error());
        return 0;
    }
    (void)script::collect_entries(*scripts, 0, script::kUnitTypes + 2);
    // The interpreter walks are long; one type per input keeps the fuzzer quick.
    const auto type = static_cast<std::uint8_t>(size % (script::kUnitTypes + 1));
    (void)animation::attack_interval(*scripts, type);
    (void)scripts->move_length(type);
    (void)animation::collect_animation_steps(*scripts, type, type + 1u);
    for (std::uint8_t a = 0; a < 7; ++a) {
        const auto start = script::animation_entry(bytes, type, a);
        animation::AnimationState state{start.value_or(0), 1, 0};
        for (int i = 0; i < 64; ++i)
            (void)animation::run_animation(state, bytes, a, static_cast<std::int16_t>(a - 3),
                                           a & 1);
    }
    return 0;
}
